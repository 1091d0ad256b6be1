// The blitters of every bitmap type into 32-bit pixels and RGBI values, and the tables that
// hold them. Source positions are 16.16; the integer part indexes the bitmap and is kept
// inside it, so a run that strays past an edge repeats the edge pixel instead of reading
// outside the pixels.
#include "render/Blitters.h"

#include "foundation/Allocator.h"
#include "render/PixelKernels.h"
#include "render/PixelMath.h"
#include "render/VideoFrameSource.h"

#include <cstring>

namespace {

inline int32_t ClampIndex(int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }
inline int32_t Step(int32_t v, int32_t step) { return int32_t(uint32_t(v) + uint32_t(step)); }

inline void Advance(const BltInfo* s, SPOINT* pt, int32_t count) {
  pt->x = int32_t(uint32_t(pt->x) + uint32_t(count) * uint32_t(s->xStep));
  pt->y = int32_t(uint32_t(pt->y) + uint32_t(count) * uint32_t(s->yStep));
}

inline uint32_t Load32(const uint8_t* row, int32_t x) {
  uint32_t p;
  std::memcpy(&p, row + 4 * size_t(x), 4);
  return p;
}

inline uint32_t Load16(const uint8_t* row, int32_t x) {
  uint16_t p;
  std::memcpy(&p, row + 2 * size_t(x), 2);
  return p;
}

inline const uint8_t* RowAt(const BltInfo* s, int32_t y) {
  return s->pixels + size_t(ClampIndex(y >> 16, s->height)) * size_t(s->rowBytes);
}

inline bool HasSource(const BltInfo* s) { return s->pixels && s->width > 0 && s->height > 0 && s->rowBytes > 0; }

inline void ClearRun(uint32_t*, int32_t) {}  // a direct blitter without source paints nothing
inline void ClearRun(RGBI* dst, int32_t count) { std::memset(dst, 0, sizeof(RGBI) * size_t(count)); }

// A run over a bitmap without pixels leaves nothing to read: it is cleared (RGBI) or left
// alone (direct) and the position moves past it. True when the run was skipped so.
template <class T>
bool SkippedWithoutSource(const BltInfo* s, SPOINT* pt, int32_t count, T* dst) {
  if (HasSource(s)) return false;
  ClearRun(dst, count);
  Advance(s, pt, count);
  return true;
}

// The run's source pixels lie side by side in one row: x advances exactly one pixel per
// destination pixel over the run and stays inside the bitmap.
inline bool IsOneToOne(const BltInfo* s, const SPOINT* pt, int32_t count) {
  if (s->yStep != 0) return false;
  int64_t first = pt->x >> 16;
  int64_t end = (int64_t(pt->x) + int64_t(count) * s->xStep) >> 16;
  return first + count == end && first >= 0 && end <= s->width;
}

// Pixels from i that stay inside columns [0, last] while x steps (x >> 16 is inside at the
// start), at most n.
inline int32_t InsideRun(int32_t x, int32_t step, int32_t last, int32_t n) {
  int64_t k = n;
  if (step > 0) k = ((int64_t(last + 1) << 16) - 1 - x) / step + 1;
  if (step < 0) k = int64_t(x) / -int64_t(step) + 1;
  return k < n ? int32_t(k) : n;
}

// The three loops every plain blitter has: 1:1 copy, x only, general. fetch(row, x, old)
// gives the destination value for source pixel x of row.
template <class T, class Fetch>
void StepRun(const BltInfo* s, SPOINT* pt, int32_t count, T* dst, Fetch fetch) {
  if (count <= 0 || SkippedWithoutSource(s, pt, count, dst)) return;
  const int32_t w = s->width;
  int32_t x = pt->x;
  int32_t y = pt->y;
  if (IsOneToOne(s, pt, count)) {
    const uint8_t* row = RowAt(s, y);
    const int32_t first = x >> 16;
    for (int32_t i = 0; i < count; ++i) dst[i] = fetch(row, first + i, dst[i]);
  } else if (s->yStep == 0) {
    const uint8_t* row = RowAt(s, y);
    for (int32_t i = 0; i < count;) {
      const int32_t ix = x >> 16;
      if (ix < 0 || ix >= w) {
        dst[i] = fetch(row, ClampIndex(ix, w), dst[i]);
        x = Step(x, s->xStep);
        ++i;
        continue;
      }
      // Inside the bitmap no column needs clamping.
      const int32_t end = i + InsideRun(x, s->xStep, w - 1, count - i);
      // Four positions from one x, so that the columns do not wait on each other's step.
      const uint32_t step = uint32_t(s->xStep);
      for (; i + 4 <= end; i += 4, x = int32_t(uint32_t(x) + 4 * step)) {
        const uint32_t ux = uint32_t(x);
        dst[i] = fetch(row, x >> 16, dst[i]);
        dst[i + 1] = fetch(row, int32_t(ux + step) >> 16, dst[i + 1]);
        dst[i + 2] = fetch(row, int32_t(ux + 2 * step) >> 16, dst[i + 2]);
        dst[i + 3] = fetch(row, int32_t(ux + 3 * step) >> 16, dst[i + 3]);
      }
      for (; i < end; ++i, x = Step(x, s->xStep)) dst[i] = fetch(row, x >> 16, dst[i]);
    }
  } else {
    for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep), y = Step(y, s->yStep)) {
      dst[i] = fetch(RowAt(s, y), ClampIndex(x >> 16, w), dst[i]);
    }
  }
  Advance(s, pt, count);
}

// Smoothing: emit(top row, lower row, x, right neighbour x, weights) per pixel. The
// neighbours of the last column and row come from the edge offsets, kept inside the bitmap.
// A smoothed row whose columns and right neighbours all lie inside the bitmap, written by
// the blend kernel; false where a type has no such row form.
struct NoInsideRow {
  template <class T>
  bool operator()(const uint8_t*, const uint8_t*, int32_t, int32_t, uint32_t, int32_t, T*) const {
    return false;
  }
};

template <class T, class Emit, class InsideRow = NoInsideRow>
void StepSmooth(const BltInfo* s, SPOINT* pt, int32_t count, T* dst, Emit emit, InsideRow insideRow = InsideRow()) {
  if (count <= 0 || SkippedWithoutSource(s, pt, count, dst)) return;
  const int32_t w = s->width;
  const int32_t h = s->height;
  const int32_t lastColumnNeighbour = ClampIndex(int32_t(int64_t(w) - 1 + s->rightEdgeOffset), w);
  const int32_t lastRowNeighbour = ClampIndex(int32_t(int64_t(h) - 1 + s->bottomEdgeOffset / s->rowBytes), h);
  auto lowerRow = [&](int32_t iy) {
    int32_t below = iy == h - 1 ? lastRowNeighbour : iy + 1;
    return s->pixels + size_t(below) * size_t(s->rowBytes);
  };
  int32_t x = pt->x;
  int32_t y = pt->y;
  if (s->yStep == 0) {
    int32_t iy = ClampIndex(y >> 16, h);
    const uint8_t* top = s->pixels + size_t(iy) * size_t(s->rowBytes);
    const uint8_t* bottom = lowerRow(iy);
    const uint32_t fy = (uint32_t(y) >> 8) & 0xFF;
    for (int32_t i = 0; i < count;) {
      const int32_t column = x >> 16;
      if (column >= 0 && column <= w - 2) {
        const int32_t k = InsideRun(x, s->xStep, w - 2, count - i);
        if (insideRow(top, bottom, x, s->xStep, fy, k, dst + i)) {
          x = int32_t(uint32_t(x) + uint32_t(k) * uint32_t(s->xStep));
          i += k;
          continue;
        }
      }
      int32_t ix = ClampIndex(column, w);
      int32_t rx = ix == w - 1 ? lastColumnNeighbour : ix + 1;
      dst[i] = emit(top, bottom, ix, rx, MakeBilinearWeights(x, y));
      x = Step(x, s->xStep);
      ++i;
    }
  } else {
    for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep), y = Step(y, s->yStep)) {
      int32_t iy = ClampIndex(y >> 16, h);
      int32_t ix = ClampIndex(x >> 16, w);
      int32_t rx = ix == w - 1 ? lastColumnNeighbour : ix + 1;
      dst[i] = emit(s->pixels + size_t(iy) * size_t(s->rowBytes), lowerRow(iy), ix, rx, MakeBilinearWeights(x, y));
    }
  }
  Advance(s, pt, count);
}

inline uint32_t TableEntry(const BltInfo* s, const uint8_t* row, int32_t x) {
  return s->colorTable ? s->colorTable[row[x]] : 0;
}

inline RGBI ToRGBI(uint32_t pixel) {
  RGBI c;
  Pixel32ToRGBI(pixel, &c);
  return c;
}

inline uint32_t OverPixel(uint32_t src, uint32_t dst) {
  uint32_t alpha = src >> 24;
  if (alpha == 0) return dst;
  if (alpha == 255) return src;
  uint32_t keep = 256 - alpha;
  uint32_t redBlue = (((dst & kLaneMask) * keep) >> 8) & kLaneMask;
  uint32_t alphaGreen = ((((dst >> 8) & kLaneMask) * keep) >> 8) & kLaneMask;
  return src + (redBlue | (alphaGreen << 8));
}

// Source pixels the blitter leaves without a value: transparent black, position advanced.
void BlankRun(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  if (count <= 0) return;
  ClearRun(dst, count);
  Advance(s, pt, count);
}

// Video rows are fetched whole: the covered source pixels of a run with a non-negative x
// step and no y step. Larger spans than any frame go pixel by pixel.
constexpr int64_t kMaxVideoRow = 32768;

int32_t VideoRowLength(const SPOINT* pt, int32_t count, int32_t step) {
  int64_t first = pt->x >> 16;
  int64_t end = (int64_t(pt->x) + int64_t(count) * step + 0xFFFF) >> 16;
  int64_t n = end - first;
  if (n < 1) n = 1;
  return n > kMaxVideoRow ? 0 : int32_t(n);
}

uint32_t VideoLineKey(const SPOINT* pt) { return (uint32_t(pt->x) & ~0xFFFFu) | (uint32_t(pt->y) >> 16); }

// Requests stay inside the frame when its size is known: a stray position repeats the edge.
void ClampVideoRow(const BltInfo* s, int32_t* first, int32_t* row, int32_t* n) {
  if (s->height > 0) *row = ClampIndex(*row, s->height);
  if (s->width <= 0) return;
  *first = ClampIndex(*first, s->width);
  if (*n > s->width - *first) *n = s->width - *first;
}

inline void ClampVideoPixel(const BltInfo* s, int32_t* x, int32_t* y) {
  if (s->width > 0) *x = ClampIndex(*x, s->width);
  if (s->height > 0) *y = ClampIndex(*y, s->height);
}

}  // namespace

// ---- direct 32-bit blitters ----

void Blt8to32(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  StepRun(s, pt, count, dst,
          [s](const uint8_t* row, int32_t x, uint32_t) { return TableEntry(s, row, x) | 0xFF000000u; });
}

void Blt16to32(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  StepRun(s, pt, count, dst, [](const uint8_t* row, int32_t x, uint32_t) { return Pixel565To32(Load16(row, x)); });
}

void Blt32to32(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  if (count > 0 && HasSource(s) && IsOneToOne(s, pt, count)) {
    pixelkernels::CopyPixels(RowAt(s, pt->y) + 4 * size_t(pt->x >> 16), dst, count);
    Advance(s, pt, count);
    return;
  }
  StepRun(s, pt, count, dst, [](const uint8_t* row, int32_t x, uint32_t) { return Load32(row, x); });
}

void Blt32to32Smooth(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  StepSmooth(
      s, pt, count, dst,
      [](const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t rx, const BilinearWeights& w) {
        return BlendPixels32(Load32(top, x), Load32(top, rx), Load32(bottom, x), Load32(bottom, rx), w);
      },
      [](const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n, uint32_t* out) {
        pixelkernels::BlendRow32(top, bottom, x, step, fy, n, out);
        return true;
      });
}

void CompositeBlt8To32A(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  StepRun(s, pt, count, dst,
          [s](const uint8_t* row, int32_t x, uint32_t old) { return OverPixel(TableEntry(s, row, x), old); });
}

void CompositeBlt32To32A(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  StepRun(s, pt, count, dst,
          [](const uint8_t* row, int32_t x, uint32_t old) { return OverPixel(Load32(row, x), old); });
}

void BltCodecto32(const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst) {
  VideoFrameSource* video = s->videoDecompressor;
  if (count <= 0) return;
  if (!video) {
    Advance(s, pt, count);
    return;
  }
  int32_t n = (s->yStep == 0 && s->xStep >= 0) ? VideoRowLength(pt, count, s->xStep) : 0;
  if (n > 0) {
    const int32_t start = pt->x >> 16;
    int32_t first = start;
    int32_t row = pt->y >> 16;
    ClampVideoRow(s, &first, &row, &n);
    if (first == start && int64_t(first) + count == (int64_t(pt->x) + int64_t(count) * s->xStep) >> 16 && n >= count) {
      video->BlitTo32(first, row, count, dst);
      Advance(s, pt, count);
      return;
    }
    auto* buffer = static_cast<uint32_t*>(video->BlitBuffer(size_t(n) * 4));
    if (!buffer) {
      Advance(s, pt, count);
      return;
    }
    if (video->BlitNewLine(VideoLineKey(pt), n)) video->BlitTo32(first, row, n, buffer);
    int32_t x = pt->x;
    for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep)) dst[i] = buffer[ClampIndex((x >> 16) - first, n)];
    Advance(s, pt, count);
    return;
  }
  int32_t x = pt->x;
  int32_t y = pt->y;
  for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep), y = Step(y, s->yStep)) {
    int32_t px = x >> 16;
    int32_t py = y >> 16;
    ClampVideoPixel(s, &px, &py);
    video->BlitTo32Single(px, py, &dst[i]);
  }
  Advance(s, pt, count);
}

// Hands a 1:1 run of 32-bit source pixels to `kernel` as words: straight from the row when it
// is word-aligned, else copied through a batch on the stack.
template <typename Out, typename Kernel>
void ForEachSourceWords(const uint8_t* row, int32_t count, Out* dst, Kernel kernel) {
  if ((reinterpret_cast<uintptr_t>(row) & 3) == 0) {
    kernel(reinterpret_cast<const uint32_t*>(row), dst, count);
    return;
  }
  uint32_t words[kSpanBatch];
  for (int32_t done = 0; done < count;) {
    const int32_t k = count - done < kSpanBatch ? count - done : kSpanBatch;
    std::memcpy(words, row + 4 * size_t(done), 4 * size_t(k));
    kernel(words, dst + done, k);
    done += k;
  }
}

// ---- RGBI blitters ----

void BltXtoI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) { BlankRun(s, pt, count, dst); }
void Blt24toI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) { BlankRun(s, pt, count, dst); }
void Blt24toISmooth(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) { BlankRun(s, pt, count, dst); }

void Blt8toI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  StepRun(s, pt, count, dst, [s](const uint8_t* row, int32_t x, RGBI) { return ToRGBI(TableEntry(s, row, x)); });
}

void Blt16toI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  StepRun(s, pt, count, dst, [](const uint8_t* row, int32_t x, RGBI) { return ToRGBI(Pixel565To32(Load16(row, x))); });
}

void Blt32toI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  if (count > 0 && HasSource(s) && IsOneToOne(s, pt, count)) {
    ForEachSourceWords(RowAt(s, pt->y) + 4 * size_t(pt->x >> 16), count, dst,
                       [](const uint32_t* words, RGBI* out, int32_t n) { pixelkernels::SplitPixels(words, out, n); });
    Advance(s, pt, count);
    return;
  }
  StepRun(s, pt, count, dst, [](const uint8_t* row, int32_t x, RGBI) { return ToRGBI(Load32(row, x)); });
}

void BltMapped32(BltIProc blitter, const BltInfo* s, SPOINT* pt, int32_t count, uint32_t* dst, const RColorMap* map) {
  if (count <= 0) return;
  const bool mapsFromWords = map->mode == RColorMap::kTablesThenFactor || map->mode == RColorMap::kFactorOnly;
  if (blitter == Blt32toI && mapsFromWords && HasSource(s) && IsOneToOne(s, pt, count)) {
    ForEachSourceWords(
        RowAt(s, pt->y) + 4 * size_t(pt->x >> 16), count, dst,
        [map](const uint32_t* words, uint32_t* out, int32_t n) { pixelkernels::MapPixels(map, words, out, n); });
    Advance(s, pt, count);
    return;
  }
  RGBI batch[kSpanBatch];
  for (int32_t done = 0; done < count;) {
    const int32_t k = count - done < kSpanBatch ? count - done : kSpanBatch;
    blitter(s, pt, k, batch);
    ApplyColorMap(map, batch, k);
    pixelkernels::PackPixels(batch, dst + done, k);
    done += k;
  }
}

void Blt16toISmooth(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  StepSmooth(s, pt, count, dst,
             [](const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t rx, const BilinearWeights& w) {
               RGBI c;
               Blend565(Load16(top, x), Load16(top, rx), Load16(bottom, x), Load16(bottom, rx), w, &c);
               return c;
             });
}

void Blt32toISmooth(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  StepSmooth(
      s, pt, count, dst,
      [](const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t rx, const BilinearWeights& w) {
        return ToRGBI(BlendPixels32(Load32(top, x), Load32(top, rx), Load32(bottom, x), Load32(bottom, rx), w));
      },
      [](const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n, RGBI* out) {
        uint32_t pixels[kSpanBatch];
        for (int32_t done = 0; done < n;) {
          const int32_t k = n - done < kSpanBatch ? n - done : kSpanBatch;
          pixelkernels::BlendRow32(top, bottom, int32_t(uint32_t(x) + uint32_t(done) * uint32_t(step)), step, fy, k,
                                   pixels);
          pixelkernels::SplitPixels(pixels, out + done, k);
          done += k;
        }
        return true;
      });
}

void BltCodectoI(const BltInfo* s, SPOINT* pt, int32_t count, RGBI* dst) {
  VideoFrameSource* video = s->videoDecompressor;
  if (count <= 0) return;
  if (!video) {
    BlankRun(s, pt, count, dst);
    return;
  }
  int32_t n = (s->yStep == 0 && s->xStep >= 0) ? VideoRowLength(pt, count, s->xStep) : 0;
  if (n > 0) {
    auto* row = static_cast<uint32_t*>(AllocatorAlloc(video->GetAllocator(), size_t(n) * 4));
    if (!row) {
      BlankRun(s, pt, count, dst);
      return;
    }
    int32_t first = pt->x >> 16;
    int32_t line = pt->y >> 16;
    ClampVideoRow(s, &first, &line, &n);
    video->BlitTo32(first, line, n, row);
    int32_t x = pt->x;
    for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep)) dst[i] = ToRGBI(row[ClampIndex((x >> 16) - first, n)]);
    AllocatorFree(row);
    Advance(s, pt, count);
    return;
  }
  int32_t x = pt->x;
  int32_t y = pt->y;
  for (int32_t i = 0; i < count; ++i, x = Step(x, s->xStep), y = Step(y, s->yStep)) {
    uint32_t p = 0;
    int32_t px = x >> 16;
    int32_t py = y >> 16;
    ClampVideoPixel(s, &px, &py);
    video->BlitTo32Single(px, py, &p);
    dst[i] = ToRGBI(p);
  }
  Advance(s, pt, count);
}

// ---- tables ----

int PixelFormatDepth(int pixelFormat) { return pixelFormat == 0 ? 32 : 0; }

void InitBlitTables(RenderBlitTables* t) {
  std::memset(t, 0, sizeof(*t));
  t->direct32[kBitmap8Bit] = Blt8to32;
  t->direct32[kBitmap16Bit] = Blt16to32;
  t->direct32[kBitmap32Bit] = Blt32to32;
  t->direct32[kBitmapVideo] = BltCodecto32;
  t->smooth32[kBitmap32Bit] = Blt32to32Smooth;
  t->rgbi[kBitmap1Bit] = BltXtoI;
  t->rgbi[kBitmap2Bit] = BltXtoI;
  t->rgbi[kBitmap4Bit] = BltXtoI;
  t->rgbi[kBitmap8Bit] = Blt8toI;
  t->rgbi[kBitmap16Bit] = Blt16toI;
  t->rgbi[kBitmap32Bit] = Blt32toI;
  t->rgbi[kBitmapVideo] = BltCodectoI;
  t->rgbi[kBitmap24Bit] = Blt24toI;
  t->smoothRgbi[kBitmap16Bit] = Blt16toISmooth;
  t->smoothRgbi[kBitmap32Bit] = Blt32toISmooth;
  t->smoothRgbi[kBitmap24Bit] = Blt24toISmooth;
  t->background[0] = GetBackground32;
  RGBIRowWriters& w = t->rgbiWriters[0];
  w.solidAlpha = DrawRGBASolidSlab32A;
  w.slab = DrawRGBSlab32A;
  w.compositePixel = DrawCompositeRGBPixel32A;
  w.compositeSlab = DrawCompositeRGBSlab32A;
  w.oneColor = DrawRGBISlab32A;
}
