// PlatformEDevice's device mode: formats selected with a host font made on demand (the first
// creatable name of a comma list), widths measured word by word, metrics and runs from the
// host, complex line breaks checked before they are believed, and the generic font names.
#include "core/text/PlatformEDevice.h"

#include "core/text/ETextOwner.h"
#include "core/text/PlatformEDeviceText.h"
#include "core/text/TextDeviceHost.h"
#include "core/text/TextFieldHost.h"
#include "foundation/Allocator.h"
#include "foundation/ELocal.h"
#include "render/PlatformBitBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kEngineDrawsTextFlag = 0x2;
constexpr uint16_t kLF = 10;
constexpr uint16_t kCR = 13;

// The Shift-JIS forms of the generic names.
const char kSansShiftJIS[] = "\x5F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kSerifShiftJIS[] = "\x5F\x96\xBE\x92\xA9";
const char kTypewriterShiftJIS[] = "\x5F\x93\x99\x95\x9D";

// A zero ends a word as a line feed or carriage return does, so these three codes stay out of the
// runs sent to the host for measuring.
bool IsWordEnd(uint16_t unit) { return unit == kLF || unit == kCR || unit == 0; }

// Caps the top alone, so the argument must not be negative. A height of 70000 becomes 65535, where
// a bare cast to 16 bits would wrap it to 4464.
int32_t ClampTo16(int64_t value) { return value > 0xFFFF ? 0xFFFF : int32_t(value); }

// The scale of the owner's transform along y in 16.16.
int64_t VerticalScale(const ETextOwner* owner) {
  // Without an owner the text is measured at its own size, a scale of one.
  if (!owner) return 0x10000;
  MATRIX m = owner->Transform();
  // With no rotation or skew the scale is |d| exactly, so a field flipped by d = -0x10000 still
  // scales by one.
  if (m.b == 0 && m.c == 0) return std::llabs(int64_t(m.d));
  double b = m.b, d = m.d;
  // Under a quarter turn d is 0 and b is 0x10000; the root of the squares still gives 0x10000,
  // where d alone would give a font of height 0.
  return int64_t(std::lround(std::sqrt(b * b + d * d)));
}

// While the host draws device text, perhaps into the frame buffer, the rasteriser's bit
// buffer hands the plane back; it takes it again when the guard ends.
class HostTextGuard {
 public:
  // A missing host or a host without a raster buffer leaves the guard empty, and both ends then do
  // nothing.
  explicit HostTextGuard(TextFieldHost* host) : bits_(host ? host->RasterBits() : nullptr) {
    if (bits_) bits_->Interrupt();
  }
  ~HostTextGuard() {
    if (bits_) bits_->Resume();
  }
  // A copy would call Resume a second time for a single Interrupt.
  HostTextGuard(const HostTextGuard&) = delete;
  HostTextGuard& operator=(const HostTextGuard&) = delete;

 private:
  PlatformBitBuffer* bits_;
};

}  // namespace

// The device learns its field's player side from the field that owns it (SetOwner).
PlatformEDevice::PlatformEDevice(Allocator* allocator, TextDeviceHost* host)
    : EDevice(allocator), current_(allocator), host_(host) {
  // An empty rectangle stands for "no clip" in the drawing methods, so nothing is clipped until
  // ClipRect stores one.
  RectSetEmpty(&clip_);
  if (host_) current_.codePage = host_->NativeCodePage() ? host_->NativeCodePage() : 1;
}

// Gives up the reference of the device's own format. A wrapper still shared with one of the
// field's formats lives on until that format lets go of it too.
PlatformEDevice::~PlatformEDevice() { current_.ReleaseFont(); }

bool PlatformEDevice::EngineDrawsText() const { return host_ && (host_->CreationFlags() & kEngineDrawsTextFlag) != 0; }

SRGB PlatformEDevice::OwnerColour(SRGB colour) const { return owner() ? owner()->TransformColour(colour) : colour; }

void PlatformEDevice::PlatformLock(ETextTool* tool) {
  tool_ = tool;
  if (lockMode() == kDeviceMode && host_) host_->BeginDeviceText();
}

// A host font is shared by the format it was made for and by current_, which copied it, so both
// sides must let go before the wrapper's count can reach zero.
void PlatformEDevice::ReleaseFonts() {
  ETextOwner* field = owner();
  for (int i = 0; field && i < field->CharFormatCount(); ++i) {
    if (ECharFormat* format = field->CharFormatAt(i)) static_cast<PlatformECharFormat*>(format)->ReleaseFont();
  }
  current_.ReleaseFont();
}

void PlatformEDevice::PlatformUnlock() {
  // When the request is refused, the fonts, the tool and the host's text state stay as they are.
  if (!UnlockRequest()) return;
  // The fonts go while the host's device text is still open, before EndDeviceText. With current_
  // left without a wrapper, the next SetCharFormat can't take its early return and selects a font
  // afresh.
  ReleaseFonts();
  if (lockMode() == kDeviceMode) {
    tool_ = nullptr;
    if (host_) host_->EndDeviceText();
  } else {
    UnlockStroker();
  }
  Unlock();
}

// Makes format the current one: works out the pixel height, creates a host font if the format has
// none, copies the format into current_ and selects the font. A repeated call with an equal format
// returns early as long as current_ still holds a wrapper.
void PlatformEDevice::SetCharFormat(PlatformECharFormat* format, int version) {
  if (!format) return;
  const bool sameFormat = format == &current_ || format->IsEqual(current_);
  if (formatSelected_ && sameFormat && current_.fontWrapper()) return;
  // The product is 16.16 and is rounded to the nearest whole, with exact halves going down: size
  // -240 at scale 0x10000 gives 240, and size -241 at 0x8000 is 120.5 and gives 120. The height
  // must be set before CreatePlatformFont, because RequestFont reads it.
  deviceFontHeight_ = uint16_t(ClampTo16((VerticalScale(owner()) * std::llabs(int64_t(format->size)) + 0x7FFF) >> 16));
  formatSelected_ = true;
  if (lockMode() == kDeviceMode && !format->fontWrapper()) CreatePlatformFont(format, version);
  // Copied after the font is made, so that current_ shares the new wrapper and takes the name that
  // won from a comma list.
  if (format != &current_) current_ = *format;
  if (lockMode() == kDeviceMode && current_.fontWrapper()) current_.fontWrapper()->SelectFont();
}

// Asks the host for one font of this name at the current device height. The result is null when
// there is no host or the host leaves the handle unset, which is how CreatePlatformFont knows to
// try the next name.
void* PlatformEDevice::RequestFont(const char* name, const PlatformECharFormat& format, int version) {
  ZI_FontInfo info = {};
  info.name = {const_cast<char*>(name), uint16_t(version >= 6 ? ZI_UTF8EncodingForm : ZI_CStringEncodingForm),
               uint32_t(std::strlen(name))};
  info.height = deviceFontHeight_;
  info.bold = (format.style & ECharFormat::kStyleBold) ? 1 : 0;
  info.italic = (format.style & ECharFormat::kStyleItalic) ? 1 : 0;
  void* font = nullptr;
  HostTextGuard guard(fieldHost());
  if (host_) host_->CreateDeviceFont(&info, &font);
  return font;
}

void PlatformEDevice::CreatePlatformFont(PlatformECharFormat* format, int version) {
  if (!format) return;
  // A copy: the list is cut into names in place, and the winning name replaces the list.
  char names[ECharFormat::kMaxNameBytes + 1];
  std::strncpy(names, format->FontName(version), sizeof(names) - 1);
  names[sizeof(names) - 1] = 0;
  void* font = nullptr;
  if (!std::strchr(names, ',')) {
    font = RequestFont(names, *format, version);
  } else {
    // For "A,B" the comma becomes a zero and "A" is requested. If that fails, name moves on to
    // "B"; if "B" succeeds, the format is renamed "B", and later requests for it skip the list.
    for (char* name = names; name && !font;) {
      char* comma = std::strchr(name, ',');
      if (comma) *comma = 0;
      font = RequestFont(name, *format, version);
      if (font) format->SetFontNameOfVersion(name, version);
      name = comma ? comma + 1 : nullptr;
    }
  }
  // A wrapper is made even when no name gave a font. The format then counts as having one, so
  // SetCharFormat doesn't search the names again, and SelectFont does nothing for the null handle.
  FontWrapper* wrapper = FontWrapper::Create(allocator(), host_, font);
  if (!wrapper) {
    // Without a wrapper nothing owns the new font, so it is destroyed here.
    if (font && host_) host_->DestroyDeviceFont(font);
    return;
  }
  format->SetFontWrapper(wrapper);
}

const char* PlatformEDevice::ResolveFontName(const char* name) const {
  if (!name || !vectorFontMode() || !host_) return name;
  struct Generic {
    const char* plain;
    // The position in this table is the index passed to DeviceFontName, so the order of the rows
    // must match the host's.
    const char* shiftJIS;
  } const generics[3] = {{"_sans", kSansShiftJIS}, {"_serif", kSerifShiftJIS}, {"_typewriter", kTypewriterShiftJIS}};
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(name, generics[i].plain) != 0 && std::strcmp(name, generics[i].shiftJIS) != 0) continue;
    const char* device = host_->DeviceFontName(i);
    return device ? device : name;
  }
  return name;
}

int PlatformEDevice::AdvanceChar(const uint8_t* bytes) const {
  int codePage = host_ && host_->NativeCodePage() ? host_->NativeCodePage() : 1;
  // A lead byte followed by zero counts as a single byte, which keeps a walk from stepping over
  // the terminator. The second byte is read just after a lead byte.
  return bytes[0] && ELocal::IsLeadByte(bytes[0], codePage) && bytes[1] ? 2 : 1;
}

// Fills the metrics cache of current_ when it is empty and returns its third value, with negatives
// taken as 0.
int32_t PlatformEDevice::ThirdMetric(int version) {
  if (!current_.MetricsCached()) current_.CalcMetrics(this, version);
  return current_.third > 0 ? current_.third : 0;
}

// Adds up the advances the host reports character by character. A character the host can't
// describe adds nothing, and a double-byte character cut off by the word's end stops the sum.
int32_t PlatformEDevice::WordWidthFromCharacterInfo(const ZI_Text& word) {
  int64_t width = 0;
  const size_t unit = word.encoding == ZI_UTF16EncodingForm ? 2 : 1;
  for (uint32_t i = 0; i < word.length;) {
    uint32_t step = unit == 2 ? 1 : uint32_t(AdvanceChar(static_cast<const uint8_t*>(word.text) + i));
    if (i + step > word.length) break;
    ZI_Text one = {static_cast<uint8_t*>(word.text) + i * unit, word.encoding, step};
    ZI_CharacterInfo info = {};
    if (host_ && host_->DeviceCharacterInfo(deviceFontHeight_, &one, &info)) width += info.advance;
    i += step;
  }
  return int32_t(width);
}

int32_t PlatformEDevice::WordWidth(const ZI_Text& word) {
  if (word.length == 0) return 0;
  uint32_t width = 0;
  HostTextGuard guard(fieldHost());
  if (host_ && host_->DeviceTextWidth(deviceFontHeight_, const_cast<ZI_Text*>(&word), &width)) {
    // The host's width is unsigned; larger values are capped so that the cast can't turn them
    // negative.
    return width > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(width);
  }
  return EngineDrawsText() ? WordWidthFromCharacterInfo(word) : 0;
}

int32_t PlatformEDevice::DeviceModeTextWidth_UTF16(const uint16_t* units, int count) {
  int64_t width = 0;
  int start = 0;
  // The loop runs one step past the last unit so that a final word without an end character is
  // measured too. For "ab", line feed, "cd" the sum is the width of "ab", plus the third metric
  // for the line feed, plus the width of "cd".
  for (int i = 0; i <= count; ++i) {
    if (i < count && !IsWordEnd(units[i])) continue;
    ZI_Text word = {const_cast<uint16_t*>(units + start), ZI_UTF16EncodingForm, uint32_t(i - start)};
    width += WordWidth(word);
    if (i < count && units[i] == kLF) width += current_.third > 0 ? current_.third : 0;
    start = i + 1;
  }
  return width > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(width);
}

int32_t PlatformEDevice::DeviceModeTextWidth_MBCS(const uint8_t* bytes, int count) {
  int64_t width = 0;
  int start = 0;
  for (int i = 0; i <= count;) {
    if (i < count && !IsWordEnd(bytes[i])) {
      // Steps by whole characters, so a trail byte isn't tested as a word end. A two-byte step
      // needs i + 1 < count, so i lands exactly on count and the last word is still measured.
      i += i + 1 < count ? AdvanceChar(bytes + i) : 1;
      continue;
    }
    ZI_Text word = {const_cast<uint8_t*>(bytes + start), ZI_CStringEncodingForm, uint32_t(i - start)};
    width += WordWidth(word);
    if (i < count && bytes[i] == kLF) width += current_.third > 0 ? current_.third : 0;
    start = ++i;
  }
  return width > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(width);
}

int32_t PlatformEDevice::DeviceModeTextWidth(const EChar* chars, int count, int version) {
  HostDeviceText text(allocator(), chars, count, version);
  if (!text.text.text) return 0;
  // Called for its side effect: the two width methods read current_.third directly and need the
  // metrics calculated first.
  ThirdMetric(version);
  if (text.utf16()) return DeviceModeTextWidth_UTF16(text.units(), int(text.text.length));
  return DeviceModeTextWidth_MBCS(text.bytes(), int(text.text.length));
}

void PlatformEDevice::DeviceModeFontMetrics(int32_t& ascent, int32_t& descent, int32_t& leading) {
  // These zeros are the metrics reported when there is no host.
  int16_t up = 0, down = 0;
  uint16_t gap = 0;
  HostTextGuard guard(fieldHost());
  if (host_) host_->DeviceFontMetrics(deviceFontHeight_, &up, &down, &gap);
  ascent = up;
  descent = down;
  leading = gap;
}

void PlatformEDevice::DeviceModeTextOut(int32_t x, int32_t y, const SRECT* clip, const EChar* chars, int count,
                                        SRGB colour, int32_t rotation, int version, int useDefaultColour) {
  HostDeviceText text(allocator(), chars, count, version);
  if (!text.text.text) return;
  SRECT area = clip_;
  if (clip && !RectIsEmpty(clip)) area = RectIsEmpty(&clip_) ? *clip : area;
  SRGB shown = OwnerColour(colour);
  ZI_TextInfo info = {};
  info.x = int16_t(x);
  info.y = int16_t(y);
  info.clipLeft = int16_t(area.xmin);
  info.clipRight = int16_t(area.xmax);
  info.clipTop = int16_t(area.ymin);
  info.clipBottom = int16_t(area.ymax);
  info.alpha = shown.alpha;
  info.red = shown.red;
  info.green = shown.green;
  info.blue = shown.blue;
  info.rotation = rotation;
  info.useDefaultColor = uint16_t(useDefaultColour);
  // The engine's own drawing locks the bit buffer itself, so it branches off before the guard
  // interrupts the rasteriser.
  if (EngineDrawsText()) {
    DrawDeviceText(text.text, info);
    return;
  }
  PlatformBitBuffer* bits = tool_ && !tool_->mainFrameBuffer ? tool_->bits : nullptr;
  HostTextGuard guard(fieldHost());
  if (!host_) return;
  host_->DeviceTextOut(deviceFontHeight_, &text.text, &info, bits ? bits->Pixels() : nullptr, bits ? bits->width : 0,
                       bits ? bits->height : 0);
}

void PlatformEDevice::DeviceModeFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) {
  PlatformBitBuffer* bits = tool_ ? tool_->bits : nullptr;
  if (!bits) return;
  // SRECT holds both x edges before both y edges, hence the order of the arguments.
  SRECT rect = {x1, x2, y1, y2};
  if (!RectIsEmpty(&clip_)) RectIntersect(&rect, &clip_, &rect);
  if (RectIsEmpty(&rect)) return;
  bits->FillRect(&rect, OwnerColour(colour));
}

void PlatformEDevice::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour, bool border) {
  if (lockMode() == kGlyphMode) {
    GlyphModeLine(x1, y1, x2, y2, colour, border);
    return;
  }
  PlatformBitBuffer* bits = tool_ ? tool_->bits : nullptr;
  if (lockMode() != kDeviceMode || !bits) return;
  SRGB shown = OwnerColour(colour);
  const bool clipped = !RectIsEmpty(&clip_);
  if (y1 == y2) {
    if (clipped && (y1 < clip_.ymin || y1 >= clip_.ymax)) return;
    int32_t left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    if (clipped) {
      left = left < clip_.xmin ? clip_.xmin : left;
      right = right > clip_.xmax ? clip_.xmax : right;
    }
    // Clamping can push the ends past each other when the line lies wholly outside: with a clip
    // from 10 to 50, a line from 60 to 80 becomes 60 to 50 and is dropped.
    if (left <= right) bits->DrawHLine(left, right, y1, shown);
    return;
  }
  if (x1 == x2) {
    if (clipped && (x1 < clip_.xmin || x1 >= clip_.xmax)) return;
    int32_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    if (clipped) {
      top = top < clip_.ymin ? clip_.ymin : top;
      bottom = bottom > clip_.ymax ? clip_.ymax : bottom;
    }
    if (top <= bottom) bits->DrawVLine(top, bottom, x1, shown);
    return;
  }
  bits->DrawLine(x1, y1, x2, y2, shown);
}

// An empty rectangle lifts the clip for device-mode fills and lines.
void PlatformEDevice::ClipRect(const SRECT& rect) {
  clip_ = rect;
  if (lockMode() == kGlyphMode) GlyphModeClipRect(rect);
}

bool PlatformEDevice::DeviceModeLineBreak(const EChar* chars, int count, ELineBreakRequest& request, int version) {
  HostDeviceText text(allocator(), chars, count, version);
  // The converted text is freed on return, so the host has to finish with it during the call.
  // False means that there was no text or no host, or that the host gave no answer.
  if (!text.text.text || !host_) return false;
  return host_->DeviceComplexLineBreak(deviceFontHeight_, &text.text, request, allocator());
}

void PlatformEDevice::CalculateMetrics(int version) { current_.CalcMetrics(this, version); }

SCharacter* PlatformEDevice::GetPlatformFontChar(int32_t& codeTableOffset) {
  return GetFontChar(&current_, codeTableOffset);
}

uint16_t* PlatformEDevice::FindPlatformGlyphs(const EChar* chars, int count) {
  return FindGlyphs(&current_, chars, count);
}
