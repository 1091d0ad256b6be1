// Paragraph formats of text fields: tab stops, alignment, margins, indents, leading and
// bullets, with the per-line margins that flow text around inline images.
#ifndef VIREO_CORE_TEXT_EPARAFORMAT_H
#define VIREO_CORE_TEXT_EPARAFORMAT_H

#include "foundation/GlintString.h"

#include <cstdint>

class Allocator;

class ETabStops {
 public:
  explicit ETabStops(Allocator* allocator) : allocator_(allocator) {}
  ~ETabStops();
  ETabStops(const ETabStops&) = delete;
  ETabStops& operator=(const ETabStops&) = delete;

  // Comma-separated decimal stops in points; characters other than digits are ignored.
  bool ParseTabs(const char* text);
  // The stops joined by ",".
  void TabString(GlintString& out) const;
  bool SetTabs(const int32_t* stops, int32_t count);
  bool SameTabs(const ETabStops& other) const;

  int32_t* tabs = nullptr;  // points
  int32_t tabCount = 0;

 protected:
  Allocator* allocator_;
};

class EParaFormat : public ETabStops {
 public:
  enum Align : uint8_t { kLeft = 0, kRight = 1, kCentre = 2, kJustify = 3 };

  explicit EParaFormat(Allocator* allocator);
  ~EParaFormat();
  bool CopyFrom(const EParaFormat& other);

  bool IsDefaults() const;
  bool IsEqual(const EParaFormat& other) const;
  // The paragraph's margin or the line's own one when it has a larger one (twips).
  int32_t GetLeftMargin(int32_t line) const;
  int32_t GetRightMargin(int32_t line) const;
  // Room for at least n per-line entries; false without memory.
  bool GrowMarginArrays(int32_t n);
  void SetLineMargins(int32_t line, uint16_t left, uint16_t right);
  void ClearLineMargins();

  uint8_t align = kLeft;
  int32_t lineMarginCount = 0;
  uint16_t* leftMargins = nullptr;
  uint16_t* rightMargins = nullptr;
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  int32_t indent = 0;
  int32_t leading = 0;
  int32_t blockIndent = 0;
  bool bullet = false;
  GlintString text;
};

#endif
