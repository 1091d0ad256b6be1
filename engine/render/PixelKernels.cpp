// The row kernels of PixelKernels.h: the portable forms, and the SSE2 forms that compute the
// same sums in 16-bit lanes (every product and sum stays below 65536, so nothing wraps).
#include "render/PixelKernels.h"

#include "render/PixelMath.h"
#include "render/SpanWriters.h"

#include <cstring>

#ifdef VIREO_PIXELS_SSE2
#include <emmintrin.h>
#endif

namespace pixelkernels {

namespace {

// The four weights of pixel x's fraction at the row fraction fy, as MakeBilinearWeights.
inline BilinearWeights RowWeights(int32_t x, uint32_t fy) {
  return BilinearWeightsOfFractions((uint32_t(x) >> 8) & 0xFF, fy);
}

inline uint32_t Load(const uint8_t* row, int32_t x) {
  uint32_t p;
  std::memcpy(&p, row + 4 * size_t(x), 4);
  return p;
}

// Table lookups take a channel that is 0..255 by contract; a malformed value takes entry 255.
inline int Index(int v) { return v > 255 ? 255 : v; }

}  // namespace

namespace portable {

void MapThenScale(const RColorMap* map, RGBI* colors, int32_t n) {
  const uint32_t factor = map->alpha[0];
  const bool tables = map->mode == RColorMap::kTablesThenFactor;
  for (int32_t i = 0; i < n; ++i) {
    RGBI& c = colors[i];
    uint32_t w0 = RGBIWord0(c), w1 = RGBIWord1(c);
    if (tables) {
      w0 = uint32_t(map->blue[Index(c.blue)]) | uint32_t(map->green[Index(c.green)]) << 16;
      w1 = uint32_t(map->red[Index(c.red)]) | uint32_t(c.alpha) << 16;
    }
    RGBISetWords(&c, ((w0 * factor) >> 8) & kLaneMask, ((w1 * factor) >> 8) & kLaneMask);
  }
}

void SplitPixels(const uint32_t* src, RGBI* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Pixel32ToRGBI(src[i], &dst[i]);
}

void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  RGBI batch[kSpanBatch];
  for (int32_t done = 0; done < n;) {
    const int32_t k = n - done < kSpanBatch ? n - done : kSpanBatch;
    SplitPixels(src + done, batch, k);
    MapThenScale(map, batch, k);
    PackPixels(batch, dst + done, k);
    done += k;
  }
}

void PackPixels(const RGBI* src, uint32_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = RGBIToPixel32(src[i]);
}

void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst) {
  for (int32_t i = 0; i < n; ++i, x = int32_t(uint32_t(x) + uint32_t(step))) {
    const int32_t ix = x >> 16;
    dst[i] = BlendPixels32(Load(top, ix), Load(top, ix + 1), Load(bottom, ix), Load(bottom, ix + 1), RowWeights(x, fy));
  }
}

}  // namespace portable

#ifdef VIREO_PIXELS_SSE2
namespace sse2 {

// Two values at a time, each lane (add x 256 + c x mul) >> 8 clamped to 0..255, then times the
// factor >> 8: the tables' and the word arithmetic's result while every lane is at most 255
// (the factor is at most 255, so no product leaves its 16 bits). Pairs with a larger lane go
// the portable way.
namespace {

// The lane arithmetic of a mode 2 or 3 colour map on two RGBI values whose lanes are 0..255.
class MapLanes {
 public:
  explicit MapLanes(const RColorMap* map) {
    const bool tables = map->mode == RColorMap::kTablesThenFactor;
    const int16_t blueMul = tables ? map->blueMul : 256, greenMul = tables ? map->greenMul : 256;
    const int16_t redMul = tables ? map->redMul : 256;
    const int32_t blueAdd = tables ? map->blueAdd * 256 : 0, greenAdd = tables ? map->greenAdd * 256 : 0;
    const int32_t redAdd = tables ? map->redAdd * 256 : 0;
    mul_ = _mm_setr_epi16(blueMul, greenMul, redMul, 256, blueMul, greenMul, redMul, 256);
    add_ = _mm_setr_epi32(blueAdd, greenAdd, redAdd, 0);
    factor_ = _mm_set1_epi16(int16_t(map->alpha[0]));
  }
  __m128i operator()(__m128i c) const {
    const __m128i low = _mm_mullo_epi16(c, mul_), high = _mm_mulhi_epi16(c, mul_);
    const __m128i first = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), add_), 8);
    const __m128i second = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), add_), 8);
    __m128i v = _mm_packs_epi32(first, second);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    return _mm_srli_epi16(_mm_mullo_epi16(v, factor_), 8);
  }

 private:
  __m128i mul_, add_, factor_;
};

}  // namespace

void MapThenScale(const RColorMap* map, RGBI* colors, int32_t n) {
  const MapLanes map2(map);
  const __m128i limit = _mm_set1_epi16(255);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* at = reinterpret_cast<__m128i*>(colors + i);
    const __m128i c0 = _mm_loadu_si128(at), c1 = _mm_loadu_si128(at + 1);
    // Lanes are unsigned: one above 32767 reads as negative, above 255 as greater.
    const __m128i any = _mm_or_si128(c0, c1);
    const __m128i big = _mm_or_si128(_mm_cmpgt_epi16(any, limit), _mm_cmplt_epi16(any, zero));
    if (_mm_movemask_epi8(big) != 0) {
      portable::MapThenScale(map, colors + i, 4);
      continue;
    }
    _mm_storeu_si128(at, map2(c0));
    _mm_storeu_si128(at + 1, map2(c1));
  }
  portable::MapThenScale(map, colors + i, n - i);
}

// (c x mul + add x 256) >> 8 is (c x mul >> 8) + add, and with mul in 0..256 the product
// of c held in a lane's high byte and mul has c x mul >> 8 as its high 16 bits: one
// multiply instead of the 32-bit sums. A sum that saturates is clamped all the same.
class MapLanesHigh {
 public:
  explicit MapLanesHigh(const RColorMap* map) {
    const bool tables = map->mode == RColorMap::kTablesThenFactor;
    const int16_t blueMul = tables ? map->blueMul : 256, greenMul = tables ? map->greenMul : 256;
    const int16_t redMul = tables ? map->redMul : 256;
    const int16_t blueAdd = tables ? map->blueAdd : 0, greenAdd = tables ? map->greenAdd : 0;
    const int16_t redAdd = tables ? map->redAdd : 0;
    mul_ = _mm_setr_epi16(blueMul, greenMul, redMul, 256, blueMul, greenMul, redMul, 256);
    add_ = _mm_setr_epi16(blueAdd, greenAdd, redAdd, 0, blueAdd, greenAdd, redAdd, 0);
    factor_ = _mm_set1_epi16(int16_t(map->alpha[0]));
  }
  static bool Fits(const RColorMap* map) {
    if (map->mode != RColorMap::kTablesThenFactor) return true;
    return InRange(map->blueMul) && InRange(map->greenMul) && InRange(map->redMul);
  }
  static bool InRange(int mul) { return mul >= 0 && mul <= 256; }
  // high: the channels in the high byte of each lane.
  __m128i operator()(__m128i high) const {
    __m128i v = _mm_adds_epi16(_mm_mulhi_epu16(high, mul_), add_);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    return _mm_srli_epi16(_mm_mullo_epi16(v, factor_), 8);
  }

 private:
  __m128i mul_, add_, factor_;
};

// Split pixels have lanes 0..255 and mapped lanes stay so: the pack needs no masking.
void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  if (MapLanesHigh::Fits(map)) {
    const MapLanesHigh map2(map);
    for (; i + 4 <= n; i += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i low = map2(_mm_unpacklo_epi8(zero, p)), high = map2(_mm_unpackhi_epi8(zero, p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
    portable::MapPixels(map, src + i, dst + i, n - i);
    return;
  }
  const MapLanes map2(map);
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i low = map2(_mm_unpacklo_epi8(p, zero)), high = map2(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
  }
  portable::MapPixels(map, src + i, dst + i, n - i);
}

void SplitPixels(const uint32_t* src, RGBI* dst, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Byte b, g, r, a of each pixel widened in place is the RGBI layout.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 2), _mm_unpackhi_epi8(p, zero));
  }
  portable::SplitPixels(src + i, dst + i, n - i);
}

void PackPixels(const RGBI* src, uint32_t* dst, int32_t n) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), lowByte);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 2)), lowByte);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
  portable::PackPixels(src + i, dst + i, n - i);
}

void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < n; ++i, x = int32_t(uint32_t(x) + uint32_t(step))) {
    const int32_t ix = x >> 16;
    const BilinearWeights w = RowWeights(x, fy);
    // Lanes 0-3 the left pixel's channels, 4-7 the right one's, each times its weight.
    __m128i wt = _mm_cvtsi32_si128(int32_t(w.topLeft | (w.topRight << 16)));
    __m128i wb = _mm_cvtsi32_si128(int32_t(w.bottomLeft | (w.bottomRight << 16)));
    wt = _mm_unpacklo_epi16(wt, wt);
    wb = _mm_unpacklo_epi16(wb, wb);
    wt = _mm_unpacklo_epi32(wt, wt);
    wb = _mm_unpacklo_epi32(wb, wb);
    const __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + 4 * size_t(ix))), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + 4 * size_t(ix))), zero);
    __m128i s = _mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb));
    s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
    s = _mm_srli_epi16(s, 8);
    dst[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
  }
}

}  // namespace sse2
#endif

}  // namespace pixelkernels
