// One line of a text field: its characters (owned, or a view into the field's shared
// buffer), the widths of its runs and its metrics, both cached until the line changes.
#ifndef VIREO_CORE_TEXT_ELINE_H
#define VIREO_CORE_TEXT_ELINE_H

#include "core/text/ECharFormat.h"

#include <cstdint>

class Allocator;

// The widths of a line's runs of equal character format; a tab is a run of its own.
class RunList {
 public:
  struct Run {
    int32_t count;
    int32_t width;
  };
  static constexpr int32_t kInPlace = 16;

  explicit RunList(Allocator* allocator) : allocator_(allocator) {}
  ~RunList();
  RunList(const RunList&) = delete;
  RunList& operator=(const RunList&) = delete;

  // False when the list could not grow; the run is then lost.
  bool Add(int32_t count, int32_t width);
  int32_t count() const { return count_; }
  const Run& at(int32_t i) const { return runs_[i]; }
  int32_t TotalWidth() const;

 private:
  Allocator* allocator_;
  Run inPlace_[kInPlace];
  Run* runs_ = inPlace_;
  int32_t count_ = 0;
  int32_t capacity_ = kInPlace;
};

struct ELineMetrics {
  int16_t ascent = 0;
  int16_t descent = 0;
  int16_t leading = 0;
  int16_t height = 0;
};

class ELine {
 public:
  ELine(Allocator* allocator, int32_t* fieldLength) : allocator_(allocator), fieldLength_(fieldLength) {}
  ~ELine() {
    Free();
    SetFormat(nullptr);
  }
  ELine(const ELine&) = delete;
  ELine& operator=(const ELine&) = delete;

  // Points the line at other characters (a view: not owned).
  void Set(EChar* newChars, int32_t newCount);
  // Copies characters in at the position (clamped); false without memory.
  bool Insert(int32_t at, const EChar* text, int32_t textCount, bool overwrite);
  void Delete(int32_t at, int32_t deleteCount);
  void Free();
  // Forgets the cached runs and metrics.
  void Flush();

  bool IsView() const { return capacity == 0; }
  bool EndsInBreak() const { return count > 0 && IsBreak(chars[count - 1].code); }
  // The characters that are measured and drawn: all but a final CR or LF.
  int32_t VisibleCount() const { return EndsInBreak() ? count - 1 : count; }
  static bool IsBreak(uint16_t code) { return code == '\r' || code == '\n'; }

  EChar* chars = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // 0: chars is a view into the field's shared buffer
  RunList* runs = nullptr;
  ELineMetrics metrics;
  bool metricsValid = false;
  // Margins carried over from inline images, in the field's units (0: none).
  int32_t imageLeftMargin = 0;
  int32_t imageRightMargin = 0;
  // Complex script laid out by the host: the characters in visual order, cut into visual
  // lines of these lengths (owned; empty when the line is laid out as ordinary text).
  EChar* visual = nullptr;
  int32_t visualCount = 0;
  uint16_t* visualLengths = nullptr;
  int32_t visualLines = 0;
  // Takes over the host's answer (both arrays), dropping an earlier one.
  void SetVisual(EChar* chars, int32_t charCount, uint16_t* lengths, int32_t lineCount);
  void ClearVisual();
  bool IsComplex() const { return visualLines > 0; }
  // The format the host measures and draws a complex line in, as a whole (owned; null until
  // the line is first laid out by the host). It outlives the host's answer, so that colours
  // and formats given to the line stay with it when the host lays it out again.
  ECharFormat* format = nullptr;
  // Takes over the format (may be null), dropping the one held.
  void SetFormat(ECharFormat* newFormat);

 private:
  bool Reserve(int32_t needed);
  void AdjustLength(int32_t delta) {
    if (fieldLength_) *fieldLength_ += delta;
  }

  Allocator* allocator_;
  int32_t* fieldLength_;
};

#endif
