// Fills and scaled copies on memory planes. Sources of any 32-bit or palette format are read as
// premultiplied words and drawn in that form; straight ARGB destinations are converted.
#include "SoftwareBlitter.h"

namespace vireo_platform {

using kx::core::KXError;
using kx::core::KXError_OK;
using namespace kx::marquee;

namespace {

// Fills rectangles and copies scaled pixels between planes on the CPU, passing each colour through
// one common form, a premultiplied 0xAARRGGBB word. A copy runs per destination pixel:
// SourceReader fetches the nearest source pixel, the alpha multiplier and then the tint change it,
// and DestinationPixel blends or stores it in the target's own format. A fill skips the reading
// and puts one word everywhere. Both clip first in 64-bit coordinates, and hold the plane locks
// only while they draw.
uint32_t Scale255(uint32_t value, uint32_t factor) { return (value * factor + 127) / 255; }

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

uint32_t Word(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The rectangle left of (x, y, width, height) inside a plane, as [left, right) x [top, bottom).
struct Span {
  int64_t left, top, right, bottom;
  // A rectangle wholly outside the plane leaves its edges crossed, not equal: x 120 and width 10
  // on a plane 100 wide give left 120 and right 100. Hence the test is <= and not ==.
  bool Empty() const { return right <= left || bottom <= top; }
};

// The far edges are summed in 64 bits, since x + width may exceed int32_t. With x -5 and width 20
// on a plane 100 wide the span is [0, 15).
Span Clip(int32_t x, int32_t y, int32_t width, int32_t height, Plane* plane) {
  Span span = {x, y, int64_t(x) + width, int64_t(y) + height};
  if (span.left < 0) span.left = 0;
  if (span.top < 0) span.top = 0;
  if (span.right > plane->GetWidth()) span.right = plane->GetWidth();
  if (span.bottom > plane->GetHeight()) span.bottom = plane->GetHeight();
  return span;
}

// Reads source pixels as premultiplied words; false for a format it cannot read.
class SourceReader {
 public:
  // On success the source stays locked, because Read uses the pixel pointer directly; Blit unlocks
  // it after the last Read.
  bool Open(Plane* plane) {
    m_format = plane->GetColorFormat();
    m_stride = plane->GetStride();
    m_bits = ColorFormatBitsPerPixel(m_format);
    if (PaletteSize(m_format) != 0) {
      uint32_t count = 0;
      m_palette = plane->GetPalette(&count);
      // A full table is demanded so that any index Read can extract from the packed bits has an
      // entry.
      if (m_palette == nullptr || count != PaletteSize(m_format)) return false;
    } else if (m_format != kColorFormat_ARGB8888 && m_format != kColorFormat_ARGB8888_PM) {
      return false;
    }
    m_pixels = static_cast<const uint8_t*>(plane->Lock());
    return m_pixels != nullptr;
  }

  uint32_t Read(uint32_t x, uint32_t y) const {
    const uint8_t* row = m_pixels + size_t(y) * m_stride;
    if (m_palette != nullptr) {
      // Pixels are packed from the high bits down. For CLUT2 and x = 5, bit is 10, so the pixel is
      // in byte 1 with shift 8 - 2 - 2 = 4, and the mask is 3.
      uint32_t bit = x * m_bits;
      uint32_t shift = 8 - m_bits - bit % 8;
      uint32_t index = (row[bit / 8] >> shift) & ((1u << m_bits) - 1);
      return PremultipliedWord(m_palette[index]);
    }
    uint32_t word = reinterpret_cast<const uint32_t*>(row)[x];
    if (m_format == kColorFormat_ARGB8888_PM) return word;
    BlitColor straight = {uint8_t(Channel(word, 16)), uint8_t(Channel(word, 8)), uint8_t(Channel(word, 0)),
                          uint8_t(Channel(word, 24))};
    return PremultipliedWord(straight);
  }

 private:
  ColorFormat m_format = kColorFormat_Unknown;
  uint32_t m_stride = 0;
  uint32_t m_bits = 0;
  const BlitColor* m_palette = nullptr;
  const uint8_t* m_pixels = nullptr;
};

// The tint's colour replaces the pixel's by the tint's alpha, within the pixel's own coverage.
uint32_t Tinted(uint32_t word, const BlitColor& tint) {
  uint32_t alpha = Channel(word, 24);
  uint32_t keep = 255 - tint.a;
  uint32_t r = Scale255(Channel(word, 16), keep) + Scale255(Scale255(tint.r, alpha), tint.a);
  uint32_t g = Scale255(Channel(word, 8), keep) + Scale255(Scale255(tint.g, alpha), tint.a);
  uint32_t b = Scale255(Channel(word, 0), keep) + Scale255(Scale255(tint.b, alpha), tint.a);
  return Word(alpha, r > alpha ? alpha : r, g > alpha ? alpha : g, b > alpha ? alpha : b);
}

// All four channels are scaled, not alpha alone, because the colour already contains the alpha. A
// multiplier of 128 turns 255 into 255 * 128 >> 8 = 127; 256 and above leave the word as it is.
uint32_t MultipliedAlpha(uint32_t word, uint32_t multiplier) {
  if (multiplier >= 256) return word;
  auto scale = [multiplier](uint32_t value) { return (value * multiplier) >> 8; };
  return Word(scale(Channel(word, 24)), scale(Channel(word, 16)), scale(Channel(word, 8)), scale(Channel(word, 0)));
}

// Divides the alpha back out, rounding to nearest: value 64 at alpha 128 gives (16320 + 64) / 128
// = 128. Alpha 0 has no colour to recover and returns 0, which also avoids the division by zero.
uint32_t Unpremultiplied(uint32_t word) {
  uint32_t alpha = Channel(word, 24);
  if (alpha == 255 || alpha == 0) return alpha == 0 ? 0 : word;
  auto straight = [alpha](uint32_t value) {
    uint32_t result = (value * 255 + alpha / 2) / alpha;
    return result > 255 ? 255u : result;
  };
  return Word(alpha, straight(Channel(word, 16)), straight(Channel(word, 8)), straight(Channel(word, 0)));
}

// A destination word drawn on: read and written premultiplied, converted for straight planes.
class DestinationPixel {
 public:
  explicit DestinationPixel(Plane* plane) : m_straight(plane->GetColorFormat() == kColorFormat_ARGB8888) {}
  // Without blend the old pixel is not read, and its alpha is replaced along with its colour.
  void Put(uint32_t* pixel, uint32_t word, bool blend) const {
    if (blend) word = BlendOver(word, m_straight ? StraightToPremultiplied(*pixel) : *pixel);
    *pixel = m_straight ? Unpremultiplied(word) : word;
  }

 private:
  static uint32_t StraightToPremultiplied(uint32_t word) {
    BlitColor color = {uint8_t(Channel(word, 16)), uint8_t(Channel(word, 8)), uint8_t(Channel(word, 0)),
                       uint8_t(Channel(word, 24))};
    return PremultipliedWord(color);
  }

  bool m_straight;
};

}  // namespace

// The palette, straight pixel and fill colour paths all come through here, so they round alike:
// 255 at alpha 128 becomes 128.
uint32_t PremultipliedWord(BlitColor color) {
  return Word(color.a, Scale255(color.r, color.a), Scale255(color.g, color.a), Scale255(color.b, color.a));
}

// Alpha is blended by the same formula as the colours. The source's channels must not exceed its
// alpha: then each sum is at most alpha + (255 - alpha) = 255 and cannot carry into the next
// channel. Black at alpha 128 over opaque white gives alpha 128 + 127 = 255 and colour 127.
uint32_t BlendOver(uint32_t source, uint32_t destination) {
  uint32_t keep = 255 - Channel(source, 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= (Channel(source, shift) + Scale255(Channel(destination, shift), keep)) << shift;
  return out;
}

KXError SoftwareBlitter::Fill(int32_t x, int32_t y, int32_t width, int32_t height, BlitColor color, bool blend) {
  // A size of zero or less is an error, but a valid rectangle that lies outside the plane is a
  // success that draws nothing.
  if (width <= 0 || height <= 0) return kx::core::KXError_InvalidParameters;
  Span span = Clip(x, y, width, height, m_target);
  if (span.Empty()) return KXError_OK;
  uint32_t word = PremultipliedWord(color);
  DestinationPixel put(m_target);
  uint8_t* pixels = static_cast<uint8_t*>(m_target->Lock());
  for (int64_t row = span.top; row < span.bottom; ++row) {
    uint32_t* line = reinterpret_cast<uint32_t*>(pixels + size_t(row) * m_target->GetStride());
    for (int64_t column = span.left; column < span.right; ++column) put.Put(&line[column], word, blend);
  }
  m_target->Unlock(0);
  return KXError_OK;
}

KXError SoftwareBlitter::Blit(Plane* source, int32_t sourceX, int32_t sourceY, int32_t scaleX, int32_t scaleY,
                              const BlitDestination& destination, const BlitOptions& options, const BlitColor* tint) {
  // The target cannot be its own source, as the loop would read pixels it had already overwritten.
  // Refusing negative source positions keeps u and v from going below zero.
  if (source == nullptr || source == m_target || scaleX <= 0 || scaleY <= 0 || sourceX < 0 || sourceY < 0)
    return kx::core::KXError_InvalidParameters;
  SourceReader reader;
  if (!reader.Open(source)) {
    source->Unlock(0);
    return kx::core::KXError_Usage;
  }
  Span span = Clip(destination.x, destination.y, destination.width, destination.height, m_target);
  DestinationPixel put(m_target);
  uint8_t* pixels = static_cast<uint8_t*>(m_target->Lock());
  // Of the flags, only kBlitBlend changes the result here; sampling is nearest-pixel whatever the
  // others say.
  bool blend = (options.flags & kBlitBlend) != 0;
  for (int64_t row = span.top; !span.Empty() && row < span.bottom; ++row) {
    // Steps back from destination to source in 16.16. At double size scaleY is 131072, so the
    // fourth row (offset 3) reads source row 3 * 65536 / 131072 = 1. The offset counts from
    // destination.y and not from the clipped top, so clipping does not shift the picture.
    int64_t v = sourceY + (row - destination.y) * 65536 / scaleY;
    // v never decreases from row to row, so once it passes the source's last row the remaining
    // rows have nothing to copy and keep their pixels.
    if (v >= source->GetHeight()) break;
    uint32_t* line = reinterpret_cast<uint32_t*>(pixels + size_t(row) * m_target->GetStride());
    for (int64_t column = span.left; column < span.right; ++column) {
      int64_t u = sourceX + (column - destination.x) * 65536 / scaleX;
      if (u >= source->GetWidth()) break;
      uint32_t word = MultipliedAlpha(reader.Read(uint32_t(u), uint32_t(v)), options.alphaMultiplier);
      if (tint != nullptr) word = Tinted(word, *tint);
      put.Put(&line[column], word, blend);
    }
  }
  m_target->Unlock(0);
  source->Unlock(0);
  return KXError_OK;
}

}  // namespace vireo_platform
