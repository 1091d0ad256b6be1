// ECharFormat: setters that keep the cached metrics honest, equality for merging runs, and
// names cut where a character ends.
#include "core/text/ECharFormat.h"

#include "core/text/EDevice.h"
#include "foundation/ELocal.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr int kVersionWithUTF8 = 6;

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// An empty name and a name never set are the same name.
bool SameText(const GlintString& a, const GlintString& b) { return std::strcmp(a.CStr(), b.CStr()) == 0; }

}  // namespace

int CutAtCharacterBoundary(const char* text, int maxBytes, bool utf8, int codePage) {
  if (!text || maxBytes <= 0) return 0;
  int length = int(strnlen(text, size_t(maxBytes) + 1));
  if (length <= maxBytes) return length;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  if (!utf8 && ELocal::IsMultiByte(codePage)) {
    int end = 0;
    while (end < maxBytes) {
      int step = ELocal::IsLeadByte(bytes[end], codePage) ? 2 : 1;
      if (end + step > maxBytes) break;
      end += step;
    }
    return end;
  }
  if (!utf8) return maxBytes;
  int end = maxBytes;
  while (end > 0 && IsContinuation(bytes[end])) --end;
  return end;
}

ECharFormat::ECharFormat(Allocator* alloc) : allocator(alloc) {
  oldFontName.Init(alloc, 16);
  fontName.Init(alloc, 16);
  linkUrl.Init(alloc, 16);
  imageMarkup.Init(alloc, 16);
  std::memset(window, 0, sizeof(window));
}

ECharFormat::~ECharFormat() = default;

ECharFormat& ECharFormat::operator=(const ECharFormat& other) {
  if (this == &other) return *this;
  codePage = other.codePage;
  oldFontName.Set(other.oldFontName.CStr());
  fontName.Set(other.fontName.CStr());
  std::memcpy(window, other.window, sizeof(window));
  linkUrl.Set(other.linkUrl.CStr());
  imageMarkup.Set(other.imageMarkup.CStr());
  style = other.style;
  colour = other.colour;
  size = other.size;
  ascent = other.ascent;
  descent = other.descent;
  third = other.third;
  useDefaultColour = other.useDefaultColour;
  cachedFont = other.cachedFont;
  cachedCodeTableOffset = other.cachedCodeTableOffset;
  return *this;
}

void ECharFormat::SetCut(GlintString& target, const char* text, int maxBytes, bool utf8) {
  int length = CutAtCharacterBoundary(text, maxBytes, utf8, codePage);
  if (length == 0) {
    target.Set("");
    return;
  }
  target.SetN(text, length);
}

void ECharFormat::SetFontNameOfVersion(const char* name, int version) {
  if (version >= kVersionWithUTF8) {
    SetCut(fontName, name, kMaxNameBytes, true);
    oldFontName.Set("");
  } else {
    SetCut(oldFontName, name, kMaxNameBytes, false);
    fontName.Set("");
  }
}

const char* ECharFormat::FontName(int version) const {
  return version >= kVersionWithUTF8 ? fontName.CStr() : oldFontName.CStr();
}

void ECharFormat::Init(const char* name, int32_t newSize, uint32_t newStyle, SRGB newColour, int version) {
  SetFontNameOfVersion(name, version);
  size = newSize;
  style = newStyle;
  colour = newColour;
  std::memset(window, 0, sizeof(window));
  linkUrl.Set("");
  imageMarkup.Set("");
  FlushCachedMetrics();
}

void ECharFormat::SetFont(const char* name, int version) {
  SetFontNameOfVersion(name, version);
  FlushCachedMetrics();
}

void ECharFormat::SetSize(int32_t newSize) {
  if (newSize == size) return;
  size = newSize;
  FlushCachedMetrics();
}

void ECharFormat::SetLink(const char* url) {
  SetCut(linkUrl, url, kMaxNameBytes, !ELocal::IsMultiByte(codePage));
  FlushCachedMetrics();
}

void ECharFormat::SetWindow(const char* target) {
  std::memset(window, 0, sizeof(window));
  int length = CutAtCharacterBoundary(target, kWindowBytes - 1, !ELocal::IsMultiByte(codePage), codePage);
  if (length > 0) std::memcpy(window, target, size_t(length));
  FlushCachedMetrics();
}

void ECharFormat::FlushCachedMetrics() {
  ascent = descent = third = kUnset;
  style &= ~kStyleMetricsCached;
  cachedFont = nullptr;
  cachedCodeTableOffset = 0;
}

bool ECharFormat::IsEqual(const ECharFormat& other) const {
  return SameText(oldFontName, other.oldFontName) && SameText(fontName, other.fontName) &&
         std::memcmp(window, other.window, sizeof(window)) == 0 && SameText(linkUrl, other.linkUrl) &&
         SameText(imageMarkup, other.imageMarkup) && size == other.size &&
         std::memcmp(&colour, &other.colour, sizeof(SRGB)) == 0 && useDefaultColour == other.useDefaultColour &&
         (style & ~kStyleMetricsCached) == (other.style & ~kStyleMetricsCached);
}

void ECharFormat::SetChunkAllocator(Allocator* alloc) {
  allocator = alloc;
  for (GlintString* text : {&oldFontName, &fontName, &linkUrl, &imageMarkup}) {
    text->Init(alloc, 16);
  }
}

void ECharFormat::CalcMetrics(EDevice* device, int version) {
  if (MetricsCached() || !device) return;
  SetPlatformCharFormat(device, version);
  if (MetricsCached()) return;
  device->GetFontMetrics(ascent, descent, third);
  style |= kStyleMetricsCached;
}
