// The engine's own drawing of device text (creation flag 0x2): the host describes and
// renders each character's bitmap, and the engine sets the pixels inside the clip and the
// buffer. A bitmap description that does not hold together ends the run.
#include "core/text/PlatformEDevice.h"

#include "core/text/TextDeviceHost.h"
#include "foundation/Allocator.h"
#include "render/PlatformBitBuffer.h"

#include <cmath>
#include <cstring>

namespace {

// Radians in one degree; the run's rotation is given in degrees.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
// Larger glyph bitmaps than this are taken as a host fault, not a glyph.
constexpr uint32_t kMaxGlyphBytes = 1u << 22;

// Where a run may set pixels: the buffer, the run's clip already cut to the buffer's size, and the
// colour for one-bit glyphs. DrawBitmap relies on that cut to stay inside the buffer.
struct DrawArea {
  PlatformBitBuffer* bits;
  int32_t left, top, right, bottom;  // right and bottom exclusive
  uint32_t colour;                   // 0xAARRGGBB
};

bool InArea(const DrawArea& area, int32_t x, int32_t y) {
  return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

// False for a description that cannot be a bitmap of its kind.
bool BitmapFits(const ZI_CharacterInfo& info) {
  if (info.kind != ZI_CharacterBitmap1Bit && info.kind != ZI_CharacterBitmap32Bit) return false;
  // The least bytes a row can take: a one-bit glyph 10 pixels wide needs (10 + 7) / 8 = 2, a
  // 32-bit one needs 40. Shorter rows would have DrawBitmap read past the end of a row.
  uint32_t minimum = info.kind == ZI_CharacterBitmap1Bit ? (uint32_t(info.width) + 7) / 8 : uint32_t(info.width) * 4;
  if (info.rowBytes < minimum) return false;
  return uint32_t(info.rowBytes) * info.height <= kMaxGlyphBytes;
}

void DrawBitmap(const DrawArea& area, const ZI_CharacterInfo& info, const uint8_t* pixels, int32_t x, int32_t y) {
  for (int32_t row = 0; row < info.height; ++row) {
    const uint8_t* line = pixels + size_t(row) * info.rowBytes;
    for (int32_t col = 0; col < info.width; ++col) {
      int32_t px = x + col, py = y + row;
      if (!InArea(area, px, py)) continue;
      if (info.kind == ZI_CharacterBitmap1Bit) {
        // The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20. Clear bits leave
        // the background as it was.
        if (line[col >> 3] & (0x80 >> (col & 7))) area.bits->RowAddress(py)[px] = area.colour;
        continue;
      }
      uint32_t pixel = 0;
      // Copied bytewise because a row need not start on a four-byte boundary.
      std::memcpy(&pixel, line + size_t(col) * 4, 4);
      // A 32-bit glyph brings its own colours and doesn't use the run's; pixels equal to the key
      // colour are left transparent.
      if (pixel != info.keyColor) area.bits->RowAddress(py)[px] = pixel;
    }
  }
}

}  // namespace

// Walks the run with a pen in 16.16 pixels. After LockBits succeeds, the loop is left by break and
// not by return, so the glyph buffer is freed and the bits are unlocked on each way out.
void PlatformEDevice::DrawDeviceText(const ZI_Text& text, const ZI_TextInfo& info) {
  PlatformBitBuffer* bits = tool_ ? tool_->bits : nullptr;
  if (!bits || !host_ || !bits->LockBits()) return;
  DrawArea area = {bits,
                   info.clipLeft > 0 ? info.clipLeft : 0,
                   info.clipTop > 0 ? info.clipTop : 0,
                   info.clipRight < bits->width ? info.clipRight : bits->width,
                   info.clipBottom < bits->height ? info.clipBottom : bits->height,
                   uint32_t(info.alpha) << 24 | uint32_t(info.red) << 16 | uint32_t(info.green) << 8 | info.blue};
  const bool rotated = info.rotation != 0;
  // The rotation turns the path of the pen, while the glyph bitmaps are drawn as the host delivers
  // them. Unrotated text uses exact factors, one and zero.
  const int64_t cosine = rotated ? std::lround(std::cos(info.rotation * kDegrees) * 65536) : 0x10000;
  const int64_t sine = rotated ? std::lround(std::sin(info.rotation * kDegrees) * 65536) : 0;
  int64_t penX = int64_t(info.x) << 16, penY = int64_t(info.y) << 16;
  const int32_t space = current_.third > 0 ? current_.third : 0;
  const bool utf16 = text.encoding == ZI_UTF16EncodingForm;
  uint8_t* buffer = nullptr;
  uint32_t bufferSize = 0;
  for (uint32_t i = 0; i < text.length;) {
    uint32_t step = utf16 ? 1 : uint32_t(AdvanceChar(static_cast<const uint8_t*>(text.text) + i));
    if (i + step > text.length) break;
    // A double-byte character is joined high byte first, so bytes 0x81 0x40 become 0x8140 and can
    // be compared with the wide spaces below.
    uint16_t code = utf16 ? static_cast<const uint16_t*>(text.text)[i]
                          : uint16_t(step == 2 ? static_cast<const uint8_t*>(text.text)[i] << 8 |
                                                     static_cast<const uint8_t*>(text.text)[i + 1]
                                               : static_cast<const uint8_t*>(text.text)[i]);
    ZI_Text one = {static_cast<uint8_t*>(text.text) + i * (utf16 ? 2 : 1), text.encoding, step};
    // Moved on before the glyph is looked up, since the continue below would otherwise repeat the
    // same character forever.
    i += step;
    int32_t advance = 0;
    // Spaces move the pen without asking the host for a glyph, by the same third metric that the
    // width methods add for a line feed.
    if (code == ' ' || code == 0xA0 || code == '\n') {
      advance = space;
    } else if (code == 0x3000 || (!utf16 && (code == 0x8140 || code == 0xA1A1))) {
      advance = space * 2;
    } else if (code != '\r') {
      ZI_CharacterInfo glyph = {};
      if (!host_->DeviceCharacterInfo(deviceFontHeight_, &one, &glyph)) continue;
      if (!BitmapFits(glyph)) break;
      uint32_t needed = uint32_t(glyph.rowBytes) * glyph.height;
      // One buffer serves the whole run and grows when a larger glyph comes. On failure it is null
      // with size 0, and the run ends.
      if (needed > bufferSize) {
        AllocatorFree(buffer);
        buffer = static_cast<uint8_t*>(AllocatorAlloc(allocator(), needed));
        bufferSize = buffer ? needed : 0;
        if (!buffer) break;
      }
      ZI_BitmapInfo pixels = {buffer, bufferSize};
      if (needed > 0 && host_->DeviceGlyphBitmap(deviceFontHeight_, &one, &pixels)) {
        // Rounded to the nearest pixel, so a pen at 2.5 draws at 3. The origin's y counts upwards,
        // hence the subtraction below.
        int32_t x = int32_t((penX + 0x8000) >> 16) + glyph.originX;
        int32_t y = int32_t((penY + 0x8000) >> 16) - glyph.originY;
        DrawBitmap(area, glyph, buffer, x, y);
      }
      // The pen moves even when the glyph has no pixels or the host failed to render it.
      advance = glyph.advance;
    }
    // The fraction is kept between characters. At 45 degrees an advance of 10 adds about 7.07;
    // after ten characters the pen rounds to 71, where rounding at each step would give 70.
    penX += advance * cosine;
    penY += advance * sine;
    int32_t pen = int32_t((penX + 0x8000) >> 16);
    // Stops once the pen has left the area in its horizontal direction of travel: past the right
    // edge when moving right, past the left edge otherwise.
    if (cosine > 0 ? pen > area.right : pen < area.left) break;
  }
  AllocatorFree(buffer);
  bits->UnlockBits();
}
