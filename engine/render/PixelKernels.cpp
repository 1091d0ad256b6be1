// The row kernels of PixelKernels.h: the portable forms, and the SSE2 forms that compute the
// same sums in 16-bit lanes (every sum they keep stays below 65536, so it comes out exact
// even where a product on the way wraps).
#include "render/PixelKernels.h"

#include "render/PixelMath.h"
#include "render/SpanWriters.h"

#include <cstring>

#ifdef VIREO_PIXELS_SSE2
#include <emmintrin.h>
#endif
#ifdef VIREO_PIXELS_AVX2
#include <immintrin.h>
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

void CopyPixels(const uint8_t* src, uint32_t* dst, int32_t n) {
  if (n > 0) std::memcpy(dst, src, 4 * size_t(n));
}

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

void CompositeRow(const RGBI* src, uint32_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = CompositeOver32(src[i], dst[i]);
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
// multiply instead of the 32-bit sums. Four pixels are mapped whole in two planes of 16-bit
// lanes, blue and red in the low one and green and alpha in the high one. A channel with
// multiplier 256 is c itself, and its term is added to its byte of the pixel with unsigned
// saturation before the planes are split: that is the clamp to 0..255.
//
// What a plane needs is part of its code (the map's lane forms): a multiplier other than 256,
// and a term on a scaled channel (without one no sum leaves 0..255).
constexpr int kPlaneScales = RColorMapLanes::kLanesScale;
constexpr int kPlaneClamps = RColorMapLanes::kLanesClamp;

class MapPlanes {
 public:
  explicit MapPlanes(const RColorMapLanes& lanes)
      : lowMul_(Word(lanes.lowMul)),
        lowRaise_(Word(lanes.lowRaise)),
        lowLower_(Word(lanes.lowLower)),
        highMul_(Word(lanes.highMul)),
        highRaise_(Word(lanes.highRaise)),
        highLower_(Word(lanes.highLower)),
        byteRaise_(Word(lanes.byteRaise)),
        byteLower_(Word(lanes.byteLower)) {}
  void SetFactor(uint8_t factor) {
    factor_ = _mm_set1_epi16(int16_t(uint16_t(factor << 8)));
    lowFactor_ = _mm_set1_epi16(int16_t(factor));
  }
  template <int kLowForm, int kHighForm, bool kBytesClamp>
  __m128i Apply(__m128i pixels) const {
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    if (kBytesClamp) pixels = _mm_subs_epu8(_mm_adds_epu8(pixels, byteRaise_), byteLower_);
    const __m128i lowScaled = (kLowForm & kPlaneScales) ? _mm_mulhi_epu16(_mm_slli_epi16(pixels, 8), lowMul_)
                                                        : _mm_and_si128(lowByte, pixels);
    const __m128i highScaled = (kHighForm & kPlaneScales) ? _mm_mulhi_epu16(_mm_andnot_si128(lowByte, pixels), highMul_)
                                                          : _mm_srli_epi16(pixels, 8);
    const __m128i lowClamped = (kLowForm & kPlaneClamps) ? Clamped(lowScaled, lowRaise_, lowLower_) : lowScaled;
    const __m128i highClamped = (kHighForm & kPlaneClamps) ? Clamped(highScaled, highRaise_, highLower_) : highScaled;
    const __m128i low = _mm_mulhi_epu16(lowClamped, factor_);
    // v x factor >> 8 is the high byte of the low product, where the high plane belongs.
    const __m128i high = _mm_mullo_epi16(highClamped, lowFactor_);
    return _mm_or_si128(low, _mm_andnot_si128(lowByte, high));
  }

 private:
  static __m128i Word(uint32_t w) { return _mm_set1_epi32(int32_t(w)); }
  // v: c x mul >> 8 in each lane's low byte, clamped with the terms.
  static __m128i Clamped(__m128i v, __m128i raise, __m128i lower) {
    return _mm_subs_epu16(_mm_adds_epu16(v, raise), lower);
  }

  __m128i lowMul_, lowRaise_, lowLower_, highMul_, highRaise_, highLower_, byteRaise_, byteLower_;
  __m128i factor_, lowFactor_;  // the alpha factor in the high byte and in the low one
};

// The whole groups of four pixels of a run; the index after them.
template <int kLowForm, int kHighForm, bool kBytesClamp>
int32_t MapPlanesRun(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  MapPlanes planes(map->lanes);
  planes.SetFactor(map->alpha[0]);
  int32_t i = 0;
  // Sixteen pixels loaded before any is stored: a target at a whole number of pages from the
  // source would otherwise hold each load up behind the store before it.
  for (; i + 16 <= n; i += 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(src + i);
    __m128i* to = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, planes.Apply<kLowForm, kHighForm, kBytesClamp>(a));
    _mm_storeu_si128(to + 1, planes.Apply<kLowForm, kHighForm, kBytesClamp>(b));
    _mm_storeu_si128(to + 2, planes.Apply<kLowForm, kHighForm, kBytesClamp>(c));
    _mm_storeu_si128(to + 3, planes.Apply<kLowForm, kHighForm, kBytesClamp>(d));
  }
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), planes.Apply<kLowForm, kHighForm, kBytesClamp>(p));
  }
  return i;
}

typedef int32_t (*MapPlanesRunProc)(const RColorMap*, const uint32_t*, uint32_t*, int32_t);

// The runs of every pair of plane forms with and without the byte clamp: the low plane's form
// in bits 3-4 of the index, the high plane's in bits 1-2, the byte clamp in bit 0.
template <int... kForms>
struct MapPlanesRunTable {
  static constexpr MapPlanesRunProc kRuns[sizeof...(kForms)] = {
      MapPlanesRun<(kForms >> 3), ((kForms >> 1) & 3), (kForms & 1) != 0>...};
};
using MapPlanesRuns = MapPlanesRunTable<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;

// The index of a map's run in the tables of runs.
inline int MapPlanesForm(const RColorMapLanes& lanes) {
  return (lanes.lowForm << 3) | (lanes.highForm << 1) | lanes.bytesClamp;
}

void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  int32_t i = 0;
  const RColorMapLanes& lanes = map->lanes;
  if (lanes.fits) {
    i = MapPlanesRuns::kRuns[MapPlanesForm(lanes)](map, src, dst, n);
    if (i < n) portable::MapPixels(map, src + i, dst + i, n - i);
    return;
  }
  // Split pixels have lanes 0..255 and mapped lanes stay so: the pack needs no masking.
  const __m128i zero = _mm_setzero_si128();
  const MapLanes map2(map);
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i low = map2(_mm_unpacklo_epi8(p, zero)), high = map2(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
  }
  portable::MapPixels(map, src + i, dst + i, n - i);
}

void CopyPixels(const uint8_t* src, uint32_t* dst, int32_t n) {
  int32_t i = 0;
  // Pixels up to the destination's first sixteen-byte boundary go first, so that the stores
  // after them do not straddle cache lines (none if it is not even word-aligned).
  const int32_t head = int32_t((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15) / 4;
  if (head < n && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
    portable::CopyPixels(src, dst, head);
    i = head;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i* from = reinterpret_cast<const __m128i*>(src + 4 * size_t(i));
    __m128i* to = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, a);
    _mm_storeu_si128(to + 1, b);
    _mm_storeu_si128(to + 2, c);
    _mm_storeu_si128(to + 3, d);
  }
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * size_t(i))));
  }
  portable::CopyPixels(src + 4 * size_t(i), dst + i, n - i);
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

// Four values a step: packed as PackPixels does, dst's lanes scaled by 256 minus each alpha
// byte in 16-bit lanes (no product leaves them), src added as whole words (carries and all),
// and the result chosen per pixel by the full 16-bit alpha: dst for 0, src for 255 and above.
void CompositeRow(const RGBI* src, uint32_t* dst, int32_t n) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  const __m128i lanes = _mm_set1_epi32(int32_t(kLaneMask));
  const __m128i full = _mm_set1_epi16(256);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 2));
    const __m128i pixels = _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte));
    // Each value's 16-bit alpha in a 32-bit lane, in pixel order.
    const __m128i alphaA = _mm_shuffle_epi32(_mm_srli_epi64(a, 48), _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i alphaB = _mm_shuffle_epi32(_mm_srli_epi64(b, 48), _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i alpha = _mm_unpacklo_epi64(alphaA, alphaB);
    const __m128i none = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
    const __m128i opaque = _mm_cmpgt_epi32(alpha, _mm_set1_epi32(254));
    // 256 - alpha byte in both 16-bit lanes of each pixel.
    const __m128i alphaByte = _mm_srli_epi32(pixels, 24);
    const __m128i keep = _mm_sub_epi16(full, _mm_or_si128(alphaByte, _mm_slli_epi32(alphaByte, 16)));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i redBlue = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(old, lanes), keep), 8);
    const __m128i alphaGreen = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(old, 8), lanes), keep), 8);
    const __m128i over = _mm_add_epi32(pixels, _mm_or_si128(redBlue, _mm_slli_epi16(alphaGreen, 8)));
    const __m128i chosen = _mm_or_si128(_mm_and_si128(opaque, pixels), _mm_andnot_si128(opaque, over));
    const __m128i out = _mm_or_si128(_mm_and_si128(none, old), _mm_andnot_si128(none, chosen));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
  }
  portable::CompositeRow(src + i, dst + i, n - i);
}

namespace {

// Four smoothed pixels go through two planes: blue and red in the low bytes of the 16-bit
// lanes, green and alpha in the high bytes. Pixel k owns lanes 2k and 2k + 1 of a plane, and
// each of its four weights fills both of them.
struct PlaneWeights {
  __m128i topLeft, topRight, bottomLeft, bottomRight;
};

// The weights of the four pixels whose 16.16 positions are the 32-bit lanes of xs, as
// BilinearWeightsOfFractions, from the one product fx fy: with p its floor and q its ceiling
// in 256ths, (256 - fy)(256 - fx) >> 8 is 256 - fx - fy + p, fx (256 - fy) >> 8 is fx - q,
// (256 - fx) fy >> 8 is fy - q, and the fourth weight, the rest of 256, is 2q - p.
inline PlaneWeights WeightsOfPositions(__m128i xs, __m128i fy, __m128i restY) {
  // Each position's low half in both of its lanes, shifted down to the fraction.
  const __m128i lowHalves =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(xs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i fx = _mm_srli_epi16(lowHalves, 8);
  const __m128i product = _mm_mullo_epi16(fx, fy);
  const __m128i floor = _mm_srli_epi16(product, 8);
  const __m128i ceiling = _mm_srli_epi16(_mm_add_epi16(product, _mm_set1_epi16(255)), 8);
  PlaneWeights w;
  w.topLeft = _mm_add_epi16(_mm_sub_epi16(restY, fx), floor);
  w.topRight = _mm_sub_epi16(fx, ceiling);
  w.bottomLeft = _mm_sub_epi16(fy, ceiling);
  w.bottomRight = _mm_sub_epi16(_mm_add_epi16(ceiling, ceiling), floor);
  return w;
}

// The columns of four pixels from one row: each pixel's own column and its right neighbour.
struct ColumnPairs {
  __m128i left, right;
};

// The column pairs of two pixels in one register, the second loaded straight into the high
// half.
inline __m128 LoadColumnPairs(const uint8_t* row, uint32_t first, uint32_t second) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * size_t(first)));
  return _mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(row + 4 * size_t(second)));
}

inline ColumnPairs GatherColumnPairs(const uint8_t* row, const uint32_t* ix) {
  const __m128 first = LoadColumnPairs(row, ix[0], ix[1]);
  const __m128 second = LoadColumnPairs(row, ix[2], ix[3]);
  ColumnPairs c;
  c.left = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  c.right = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  return c;
}

// One plane's weighted sum: every product and the sum stay below 65536 (channels 0..255,
// weights adding up to 256), so the 16-bit lanes hold them exactly, and products that wrap
// still add up to the right sum modulo 65536.
inline __m128i PlaneSum(__m128i tl, __m128i tr, __m128i bl, __m128i br, const PlaneWeights& w) {
  const __m128i top = _mm_add_epi16(_mm_mullo_epi16(tl, w.topLeft), _mm_mullo_epi16(tr, w.topRight));
  const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(bl, w.bottomLeft), _mm_mullo_epi16(br, w.bottomRight));
  return _mm_add_epi16(top, bottom);
}

// The high plane is each lane shifted down a byte. The whole lanes' sum is the low plane's
// sum plus 256 times the high plane's (modulo 65536), so the low plane's sum is that less the
// high sum shifted up, with no masking of the four sources.
inline __m128i BlendFour(const ColumnPairs& t, const ColumnPairs& b, const PlaneWeights& w) {
  const __m128i greenAlpha = PlaneSum(_mm_srli_epi16(t.left, 8), _mm_srli_epi16(t.right, 8), _mm_srli_epi16(b.left, 8),
                                      _mm_srli_epi16(b.right, 8), w);
  const __m128i whole = PlaneSum(t.left, t.right, b.left, b.right, w);
  const __m128i blueRed = _mm_sub_epi16(whole, _mm_slli_epi16(greenAlpha, 8));
  // The high plane's sum >> 8 belongs in the high byte: the sum with its low byte cleared.
  return _mm_or_si128(_mm_srli_epi16(blueRed, 8), _mm_andnot_si128(_mm_set1_epi16(0xFF), greenAlpha));
}

}  // namespace

void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst) {
  const __m128i fyLanes = _mm_set1_epi16(int16_t(fy)), restY = _mm_set1_epi16(int16_t(256 - fy));
  const uint32_t ustep = uint32_t(step);
  __m128i xs = _mm_setr_epi32(x, int32_t(uint32_t(x) + ustep), int32_t(uint32_t(x) + 2 * ustep),
                              int32_t(uint32_t(x) + 3 * ustep));
  const __m128i fourSteps = _mm_set1_epi32(int32_t(4 * ustep));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t ux = uint32_t(x);
    // Positions inside the bitmap are not negative: unsigned columns need no sign extension.
    const uint32_t ix[4] = {ux >> 16, (ux + ustep) >> 16, (ux + 2 * ustep) >> 16, (ux + 3 * ustep) >> 16};
    const __m128i pixels =
        BlendFour(GatherColumnPairs(top, ix), GatherColumnPairs(bottom, ix), WeightsOfPositions(xs, fyLanes, restY));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), pixels);
    x = int32_t(ux + 4 * ustep);
    xs = _mm_add_epi32(xs, fourSteps);
  }
  portable::BlendRow32(top, bottom, x, step, fy, n - i, dst + i);
}

}  // namespace sse2

#ifdef VIREO_PIXELS_AVX2
namespace avx2 {

namespace {

#define VIREO_AVX2 __attribute__((target("avx2")))

using sse2::kPlaneClamps;
using sse2::kPlaneScales;

// The SSE2 MapPlanes on eight pixels: the same lane arithmetic in registers twice as wide.
class MapPlanes8 {
 public:
  VIREO_AVX2 MapPlanes8(const RColorMapLanes& lanes, uint8_t factor)
      : lowMul_(Word(lanes.lowMul)),
        lowRaise_(Word(lanes.lowRaise)),
        lowLower_(Word(lanes.lowLower)),
        highMul_(Word(lanes.highMul)),
        highRaise_(Word(lanes.highRaise)),
        highLower_(Word(lanes.highLower)),
        byteRaise_(Word(lanes.byteRaise)),
        byteLower_(Word(lanes.byteLower)),
        factor_(_mm256_set1_epi16(int16_t(uint16_t(factor << 8)))),
        lowFactor_(_mm256_set1_epi16(int16_t(factor))) {}
  template <int kLowForm, int kHighForm, bool kBytesClamp>
  VIREO_AVX2 __m256i Apply(__m256i pixels) const {
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    if (kBytesClamp) pixels = _mm256_subs_epu8(_mm256_adds_epu8(pixels, byteRaise_), byteLower_);
    const __m256i lowScaled = (kLowForm & kPlaneScales) ? _mm256_mulhi_epu16(_mm256_slli_epi16(pixels, 8), lowMul_)
                                                        : _mm256_and_si256(lowByte, pixels);
    const __m256i highScaled = (kHighForm & kPlaneScales)
                                   ? _mm256_mulhi_epu16(_mm256_andnot_si256(lowByte, pixels), highMul_)
                                   : _mm256_srli_epi16(pixels, 8);
    const __m256i lowClamped = (kLowForm & kPlaneClamps) ? Clamped(lowScaled, lowRaise_, lowLower_) : lowScaled;
    const __m256i highClamped = (kHighForm & kPlaneClamps) ? Clamped(highScaled, highRaise_, highLower_) : highScaled;
    const __m256i low = _mm256_mulhi_epu16(lowClamped, factor_);
    const __m256i high = _mm256_mullo_epi16(highClamped, lowFactor_);
    return _mm256_or_si256(low, _mm256_andnot_si256(lowByte, high));
  }

 private:
  VIREO_AVX2 static __m256i Word(uint32_t w) { return _mm256_set1_epi32(int32_t(w)); }
  VIREO_AVX2 static __m256i Clamped(__m256i v, __m256i raise, __m256i lower) {
    return _mm256_subs_epu16(_mm256_adds_epu16(v, raise), lower);
  }

  __m256i lowMul_, lowRaise_, lowLower_, highMul_, highRaise_, highLower_, byteRaise_, byteLower_;
  __m256i factor_, lowFactor_;
};

template <int kLowForm, int kHighForm, bool kBytesClamp>
VIREO_AVX2 int32_t MapPlanesRun8(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  const MapPlanes8 planes(map->lanes, map->alpha[0]);
  int32_t i = 0;
  // As in the SSE2 run, a group's loads all come before its stores.
  for (; i + 32 <= n; i += 32) {
    const __m256i* from = reinterpret_cast<const __m256i*>(src + i);
    __m256i* to = reinterpret_cast<__m256i*>(dst + i);
    const __m256i a = _mm256_loadu_si256(from), b = _mm256_loadu_si256(from + 1);
    const __m256i c = _mm256_loadu_si256(from + 2), d = _mm256_loadu_si256(from + 3);
    _mm256_storeu_si256(to, planes.Apply<kLowForm, kHighForm, kBytesClamp>(a));
    _mm256_storeu_si256(to + 1, planes.Apply<kLowForm, kHighForm, kBytesClamp>(b));
    _mm256_storeu_si256(to + 2, planes.Apply<kLowForm, kHighForm, kBytesClamp>(c));
    _mm256_storeu_si256(to + 3, planes.Apply<kLowForm, kHighForm, kBytesClamp>(d));
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), planes.Apply<kLowForm, kHighForm, kBytesClamp>(p));
  }
  return i;
}

// The SSE2 smoothed row on eight pixels. Every step of it stays inside 128-bit lanes, so the
// low lane holds the first four pixels and the high lane the next four, each as in SSE2.
struct PlaneWeights8 {
  __m256i topLeft, topRight, bottomLeft, bottomRight;
};

VIREO_AVX2 inline PlaneWeights8 WeightsOfPositions8(__m256i xs, __m256i fy, __m256i restY) {
  const __m256i lowHalves =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(xs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  const __m256i fx = _mm256_srli_epi16(lowHalves, 8);
  const __m256i product = _mm256_mullo_epi16(fx, fy);
  const __m256i floor = _mm256_srli_epi16(product, 8);
  const __m256i ceiling = _mm256_srli_epi16(_mm256_add_epi16(product, _mm256_set1_epi16(255)), 8);
  PlaneWeights8 w;
  w.topLeft = _mm256_add_epi16(_mm256_sub_epi16(restY, fx), floor);
  w.topRight = _mm256_sub_epi16(fx, ceiling);
  w.bottomLeft = _mm256_sub_epi16(fy, ceiling);
  w.bottomRight = _mm256_sub_epi16(_mm256_add_epi16(ceiling, ceiling), floor);
  return w;
}

struct ColumnPairs8 {
  __m256i left, right;
};

// Pixels 0-3 of ix in the low lane, 4-7 in the high one.
VIREO_AVX2 inline ColumnPairs8 GatherColumnPairs8(const uint8_t* row, const uint32_t* ix) {
  const __m256 first = _mm256_insertf128_ps(_mm256_castps128_ps256(sse2::LoadColumnPairs(row, ix[0], ix[1])),
                                            sse2::LoadColumnPairs(row, ix[4], ix[5]), 1);
  const __m256 second = _mm256_insertf128_ps(_mm256_castps128_ps256(sse2::LoadColumnPairs(row, ix[2], ix[3])),
                                             sse2::LoadColumnPairs(row, ix[6], ix[7]), 1);
  ColumnPairs8 c;
  c.left = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  c.right = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  return c;
}

VIREO_AVX2 inline __m256i PlaneSum8(__m256i tl, __m256i tr, __m256i bl, __m256i br, const PlaneWeights8& w) {
  const __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(tl, w.topLeft), _mm256_mullo_epi16(tr, w.topRight));
  const __m256i bottom = _mm256_add_epi16(_mm256_mullo_epi16(bl, w.bottomLeft), _mm256_mullo_epi16(br, w.bottomRight));
  return _mm256_add_epi16(top, bottom);
}

VIREO_AVX2 inline __m256i BlendEight(const ColumnPairs8& t, const ColumnPairs8& b, const PlaneWeights8& w) {
  const __m256i greenAlpha = PlaneSum8(_mm256_srli_epi16(t.left, 8), _mm256_srli_epi16(t.right, 8),
                                       _mm256_srli_epi16(b.left, 8), _mm256_srli_epi16(b.right, 8), w);
  const __m256i whole = PlaneSum8(t.left, t.right, b.left, b.right, w);
  const __m256i blueRed = _mm256_sub_epi16(whole, _mm256_slli_epi16(greenAlpha, 8));
  return _mm256_or_si256(_mm256_srli_epi16(blueRed, 8), _mm256_andnot_si256(_mm256_set1_epi16(0xFF), greenAlpha));
}

// The whole groups of eight pixels of a smoothed row; the number of pixels written.
VIREO_AVX2 int32_t BlendRow32Eights(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy,
                                    int32_t n, uint32_t* dst) {
  const __m256i fyLanes = _mm256_set1_epi16(int16_t(fy)), restY = _mm256_set1_epi16(int16_t(256 - fy));
  const uint32_t ustep = uint32_t(step), ux0 = uint32_t(x);
  __m256i xs = _mm256_setr_epi32(int32_t(ux0), int32_t(ux0 + ustep), int32_t(ux0 + 2 * ustep), int32_t(ux0 + 3 * ustep),
                                 int32_t(ux0 + 4 * ustep), int32_t(ux0 + 5 * ustep), int32_t(ux0 + 6 * ustep),
                                 int32_t(ux0 + 7 * ustep));
  const __m256i eightSteps = _mm256_set1_epi32(int32_t(8 * ustep));
  uint32_t ux = ux0;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint32_t ix[8];
    for (uint32_t k = 0; k < 8; ++k) ix[k] = (ux + k * ustep) >> 16;
    const __m256i pixels = BlendEight(GatherColumnPairs8(top, ix), GatherColumnPairs8(bottom, ix),
                                      WeightsOfPositions8(xs, fyLanes, restY));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), pixels);
    ux += 8 * ustep;
    xs = _mm256_add_epi32(xs, eightSteps);
  }
  return i;
}

#undef VIREO_AVX2

template <int... kForms>
struct MapPlanesRun8Table {
  static constexpr sse2::MapPlanesRunProc kRuns[sizeof...(kForms)] = {
      MapPlanesRun8<(kForms >> 3), ((kForms >> 1) & 3), (kForms & 1) != 0>...};
};
using MapPlanesRuns8 = MapPlanesRun8Table<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;

}  // namespace

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

void MapPixels(const RColorMap* map, const uint32_t* src, uint32_t* dst, int32_t n) {
  const RColorMapLanes& lanes = map->lanes;
  if (!lanes.fits || !HasAvx2()) {
    sse2::MapPixels(map, src, dst, n);
    return;
  }
  const int32_t i = MapPlanesRuns8::kRuns[sse2::MapPlanesForm(lanes)](map, src, dst, n);
  if (i < n) sse2::MapPixels(map, src + i, dst + i, n - i);
}

void BlendRow32(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, uint32_t fy, int32_t n,
                uint32_t* dst) {
  const int32_t i = HasAvx2() ? BlendRow32Eights(top, bottom, x, step, fy, n, dst) : 0;
  if (i < n)
    sse2::BlendRow32(top, bottom, int32_t(uint32_t(x) + uint32_t(i) * uint32_t(step)), step, fy, n - i, dst + i);
}

}  // namespace avx2
#endif  // VIREO_PIXELS_AVX2
#endif  // VIREO_PIXELS_SSE2

}  // namespace pixelkernels
