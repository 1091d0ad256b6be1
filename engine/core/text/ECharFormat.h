// EChar, the text engine's unit of storage, and ECharFormat, the character format of a text
// run (font name, size, colour, style bits, link) with its cached font metrics.
#ifndef VIREO_CORE_TEXT_ECHARFORMAT_H
#define VIREO_CORE_TEXT_ECHARFORMAT_H

#include "foundation/ColorTypes.h"
#include "foundation/GlintString.h"

#include <cstdint>

class Allocator;
class EDevice;
struct SCharacter;

// A field holds at most 256 character formats and 256 paragraph formats.
struct EChar {
  uint16_t code;  // UTF-16 from version 6; before, local code-page units (lead x 256 + trail)
  uint8_t charFormat;
  uint8_t paraFormat;
};

class ECharFormat {
 public:
  static constexpr int kMaxNameBytes = 128;
  static constexpr int kWindowBytes = 32;
  static constexpr uint32_t kStyleBold = 0x1;
  static constexpr uint32_t kStyleItalic = 0x2;
  static constexpr uint32_t kStyleUnderline = 0x8;
  static constexpr uint32_t kStyleFieldFontFlag = 0x40;
  static constexpr uint32_t kStyleMetricsCached = 0x4000;
  static constexpr int32_t kUnset = -1;

  explicit ECharFormat(Allocator* allocator);
  virtual ~ECharFormat();
  // Selects this format into the device (PlatformECharFormat).
  virtual void SetPlatformCharFormat(EDevice* device, int version) = 0;

  ECharFormat& operator=(const ECharFormat& other);
  // Copies the other format, through the platform's own copy where it shares more.
  virtual void CopyFrom(const ECharFormat& other) { *this = other; }

  void Init(const char* name, int32_t size, uint32_t style, SRGB colour, int version);
  void SetFont(const char* name, int version);
  void SetSize(int32_t size);
  void SetLink(const char* url);
  void SetWindow(const char* target);
  void FlushCachedMetrics();
  bool IsEqual(const ECharFormat& other) const;
  void SetChunkAllocator(Allocator* allocator);
  void CalcMetrics(EDevice* device, int version);

  // The name of the version's form: the UTF-8 name from version 6, the local one before.
  const char* FontName(int version) const;
  void SetFontNameOfVersion(const char* name, int version);
  bool MetricsCached() const { return (style & kStyleMetricsCached) != 0; }

  // Names, links and windows are cut at a character boundary of this code page (a double-byte
  // character stays whole); UTF-8 sequences stay whole otherwise.
  int codePage = 1;

  GlintString oldFontName;  // version 5 and earlier, local code page
  GlintString fontName;     // version 6 and later, UTF-8
  char window[kWindowBytes];
  GlintString linkUrl;
  GlintString imageMarkup;
  uint32_t style = 0;
  SRGB colour = {0, 0, 0, 0xFF};
  int32_t size = kUnset;  // -h: an em of h twips
  int32_t ascent = kUnset;
  int32_t descent = kUnset;
  int32_t third = kUnset;  // glyph mode: mean of ascent and descent; device mode: the leading
  int8_t useDefaultColour = -1;
  Allocator* allocator;
  SCharacter* cachedFont = nullptr;
  int32_t cachedCodeTableOffset = 0;

 private:
  void SetCut(GlintString& target, const char* text, int maxBytes, bool utf8);
};

// The length of text's first maxBytes bytes or fewer, ending on a character boundary: never
// inside a UTF-8 sequence (utf8) or a double-byte character of the code page.
int CutAtCharacterBoundary(const char* text, int maxBytes, bool utf8, int codePage);

#endif
