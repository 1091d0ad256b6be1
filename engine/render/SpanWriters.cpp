// Span writers and compositing for 32-bit rows; colour lanes are handled two per word.
#include "render/SpanWriters.h"

#include "render/PixelKernels.h"
#include "render/PixelMath.h"

#include <cstring>

namespace {

// One multiplication scales both lanes. With keep at most 256 a lane of 255 gives 65280, which
// fits in 16 bits, so nothing carries into the upper lane; the mask drops the fraction bits
// shifted down from it.
inline uint32_t ScaleWord(uint32_t word, uint32_t keep) { return ((word * keep) >> 8) & kLaneMask; }

}  // namespace

void GetBackground32(const uint32_t* row, int32_t x1, int32_t x2, RGBI* out) {
  if (x2 > x1) pixelkernels::SplitPixels(row + x1, out, x2 - x1);
}

void GetBackgroundWhite(const uint32_t* row, int32_t x1, int32_t x2, RGBI* out) {
  (void)row;
  for (int32_t x = x1; x < x2; ++x) *out++ = RGBI{255, 255, 255, 0};
}

void DrawRGBSlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors) {
  if (x2 > x1) pixelkernels::PackPixels(colors, row + x1, x2 - x1);
}

void DrawRGBISlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* color) {
  uint32_t pixel = RGBIToPixel32(*color);
  for (int32_t x = x1; x < x2; ++x) row[x] = pixel;
}

void DrawRGBASolidSlab32A(uint32_t* row, int32_t x, const RGBI* color, int32_t count) {
  uint32_t src = RGBIToPixel32(*color);
  uint32_t* p = row + x;
  for (int32_t i = 0; i < count; ++i) p[i] = OverPixel32(src, p[i]);
}

void DrawCompositeRGBPixel32A(uint32_t* row, int32_t x, const RGBI* color) {
  if (color->alpha == 0) return;
  row[x] = CompositeOver32(*color, row[x]);
}

void DrawCompositeRGBSlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors) {
  if (x2 > x1) pixelkernels::CompositeRow(colors, row + x1, x2 - x1);
}

void DrawSolidRect32(SRGB color, uint8_t* firstPixel, int32_t width, int32_t height, int32_t rowBytes) {
  if (!firstPixel || width <= 0 || height <= 0) return;
  uint32_t pixel =
      (uint32_t(color.alpha) << 24) | (uint32_t(color.red) << 16) | (uint32_t(color.green) << 8) | uint32_t(color.blue);
  // A pixel of four equal bytes (white, black, greys) is a byte fill, which the C library does
  // with its widest stores; rows that lie back to back go as one.
  if ((pixel & 0xFFu) * 0x01010101u == pixel) {
    // Alpha counts among the four bytes: opaque white 0xFFFFFFFF gets here, while opaque black
    // 0xFF000000 goes to the word loop below.
    const size_t bytes = size_t(width) * 4;
    if (int64_t(rowBytes) == int64_t(bytes)) {
      std::memset(firstPixel, int(pixel & 0xFFu), bytes * size_t(height));
      return;
    }
    // Padding between rows stays untouched: at width 10 and rowBytes 48 the last 8 bytes of a row
    // are not written. The signed 64-bit offset also allows a negative rowBytes.
    for (int32_t y = 0; y < height; ++y) std::memset(firstPixel + int64_t(y) * rowBytes, int(pixel & 0xFFu), bytes);
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* p = reinterpret_cast<uint32_t*>(firstPixel + int64_t(y) * rowBytes);
    for (int32_t x = 0; x < width; ++x) p[x] = pixel;
  }
}

void CompositeRGB(const RGBI* src, RGBI* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // The source is added whole to what its alpha lets through of the destination: at alpha 128 a
    // destination lane of 200 adds 100, and at 255 a lane of 255 adds 0. The sum is not clamped,
    // so source lanes must not exceed alpha.
    uint32_t keep = src[i].alpha >= 256 ? 0 : 256 - src[i].alpha;
    RGBISetWords(&dst[i], RGBIWord0(src[i]) + ScaleWord(RGBIWord0(dst[i]), keep),
                 RGBIWord1(src[i]) + ScaleWord(RGBIWord1(dst[i]), keep));
  }
}

void CompositeRGBSolid(const RGBI* color, RGBI* dst, int32_t n) {
  uint32_t keep = color->alpha >= 256 ? 0 : 256 - color->alpha;
  uint32_t w0 = RGBIWord0(*color);
  uint32_t w1 = RGBIWord1(*color);
  for (int32_t i = 0; i < n; ++i) {
    RGBISetWords(&dst[i], w0 + ScaleWord(RGBIWord0(dst[i]), keep), w1 + ScaleWord(RGBIWord1(dst[i]), keep));
  }
}

// Puts the colour underneath dst, so the weight comes from dst's own alpha and is worked out per
// pixel: alpha 0 takes the whole colour, 255 leaves the pixel as it is.
void CompositeRGBToColor(const RGBI* color, RGBI* dst, int32_t n) {
  uint32_t w0 = RGBIWord0(*color);
  uint32_t w1 = RGBIWord1(*color);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t keep = dst[i].alpha >= 256 ? 0 : 256 - dst[i].alpha;
    RGBISetWords(&dst[i], RGBIWord0(dst[i]) + ScaleWord(w0, keep), RGBIWord1(dst[i]) + ScaleWord(w1, keep));
  }
}

void DrawRGBISlabGeneric(const RGBIRowWriters* writers, uint32_t* row, int32_t x1, int32_t x2, const RGBI* color) {
  RGBI batch[kSpanBatch];
  int32_t filled = 0;
  while (x1 < x2) {
    int32_t n = x2 - x1 < kSpanBatch ? x2 - x1 : kSpanBatch;
    // filled is not reset, so the batch is built on the first pass and then reused. With a batch
    // of 64, 150 pixels would go out as 64, 64 and 22.
    for (; filled < n; ++filled) batch[filled] = *color;
    writers->slab(row, x1, x1 + n, batch);
    x1 += n;
  }
}
