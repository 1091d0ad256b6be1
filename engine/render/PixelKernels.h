// Row kernels under the blitters and span writers: 32-bit pixels copied, split into RGBI
// values and packed back, mapped through a colour map, and the bilinear blend of a row.
// Each has a portable form and, where the target has SSE2 (and the build does not ask for
// the portable pixels only), an SSE2 form that gives the same bytes; the renderer calls the
// plain names, which pick one.
#ifndef VIREO_RENDER_PIXELKERNELS_H
#define VIREO_RENDER_PIXELKERNELS_H

#include "render/ColorMap.h"
#include "render/ColorTransform.h"

#include <cstdint>

#if defined(__SSE2__) && !defined(VIREO_PORTABLE_PIXELS)
#define VIREO_PIXELS_SSE2 1
// GCC and Clang build single functions for AVX2, which are taken only where the processor
// reports it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VIREO_PIXELS_AVX2 1
#endif
#endif

namespace pixelkernels {

// n pixels 0xAARRGGBB into RGBI values.
typedef void (*SplitProc)(const uint32_t* src, RGBI* dst, int32_t n);
// n RGBI values into pixels, each channel's low byte (as RGBIToPixel32).
typedef void (*PackProc)(const RGBI* src, uint32_t* dst, int32_t n);
// n pixels of a smoothed row: pixel i samples source x = x + i x step (16.16) between its
// column and the next of the rows top and bottom, at the row fraction fy (0..255); every
// column x >> 16 must lie in [0, width - 2] so that both neighbours are inside.
typedef void (*BlendRowProc)(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                             uint32_t* dst);

namespace portable {
// n pixels copied from src to dst (which do not overlap); src need not be word-aligned.
void CopyPixels(const uint8_t* src, uint32_t* dst, int32_t n);
// A colour map of mode 2 (tables, then the alpha factor) or 3 (the factor only) on n values.
void MapThenScale(const RColorMap* map, RGBI* colors, int32_t n);
// n pixels split, through a colour map of mode 2 or 3, and packed (as the three kernels in turn).
void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n);
void SplitPixels(const uint32_t* src, RGBI* dst, int32_t n);
void PackPixels(const RGBI* src, uint32_t* dst, int32_t n);
// n values composited over the pixels of dst, each as CompositeOver32.
void CompositeRow(const RGBI* src, uint32_t* dst, int32_t n);
void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst);
}  // namespace portable

#ifdef VIREO_PIXELS_SSE2
namespace sse2 {
// Sixteen-byte moves to a destination made aligned: as fast as the libc copy at large sizes,
// without the string-move start-up some processors pay on rows of a few kilobytes.
void CopyPixels(const uint8_t* src, uint32_t* dst, int32_t n);
// A colour map of mode 2 (tables, then the alpha factor) or 3 (the factor only) on n values.
void MapThenScale(const RColorMap* map, RGBI* colors, int32_t n);
// n pixels split, through a colour map of mode 2 or 3, and packed, four at a time in registers.
void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n);
void SplitPixels(const uint32_t* src, RGBI* dst, int32_t n);
void PackPixels(const RGBI* src, uint32_t* dst, int32_t n);
void CompositeRow(const RGBI* src, uint32_t* dst, int32_t n);
void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst);
}  // namespace sse2
#ifdef VIREO_PIXELS_AVX2
namespace avx2 {
// Whether the processor reports AVX2: the AVX2 forms (here and in other kernels) are taken
// only where it does.
bool HasAvx2();
// MapPixels and BlendRow32 eight pixels a step where the processor has AVX2, else the SSE2
// forms.
void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n);
void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst);
}  // namespace avx2
#endif
namespace chosen = sse2;
#else
namespace chosen = portable;
#endif

inline void CopyPixels(const uint8_t* src, uint32_t* dst, int32_t n) { chosen::CopyPixels(src, dst, n); }
// rows of n pixels each from src (srcRowBytes apart) to dst (dstRowBytes apart), not
// overlapping. Rows that lie back to back in both go as one copy.
inline void CopyRows(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t n,
                     int32_t rows) {
  const int64_t rowBytes = 4 * int64_t(n);
  if (rowBytes == srcRowBytes && rowBytes == dstRowBytes && int64_t(n) * rows <= INT32_MAX) {
    CopyPixels(src, reinterpret_cast<uint32_t*>(dst), n * rows);
    return;
  }
  for (int32_t y = 0; y < rows; ++y) {
    CopyPixels(src + int64_t(y) * srcRowBytes, reinterpret_cast<uint32_t*>(dst + int64_t(y) * dstRowBytes), n);
  }
}
inline void SplitPixels(const uint32_t* src, RGBI* dst, int32_t n) { chosen::SplitPixels(src, dst, n); }
inline void MapThenScale(const RColorMap* map, RGBI* colors, int32_t n) { chosen::MapThenScale(map, colors, n); }
inline void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
#ifdef VIREO_PIXELS_AVX2
  avx2::MapPixels(map, src, dst, n);
#else
  chosen::MapPixels(map, src, dst, n);
#endif
}
inline void PackPixels(const RGBI* src, uint32_t* dst, int32_t n) { chosen::PackPixels(src, dst, n); }
inline void CompositeRow(const RGBI* src, uint32_t* dst, int32_t n) { chosen::CompositeRow(src, dst, n); }
inline void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                       uint32_t* dst) {
#ifdef VIREO_PIXELS_AVX2
  avx2::BlendRow32(top, bottom, x, step, fy, n, dst);
#else
  chosen::BlendRow32(top, bottom, x, step, fy, n, dst);
#endif
}

}  // namespace pixelkernels

#endif
