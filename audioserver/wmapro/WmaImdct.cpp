// Fixed-point inverse MDCT and windowed overlap of WMA Pro subframes. The FFT is self-sorting
// (each stage reads one buffer and writes the other), so no bit reversal is needed, and it scales
// as it goes: a radix-2 stage halves, each twiddled radix-4 stage quarters, the final radix-4
// stage keeps the scale. All intermediates are 64-bit and stores saturate.
#include "wmapro/WmaImdct.h"

#include <cstdio>

#if defined(__SSE2__) && !defined(VIREO_PORTABLE_WMA_TRANSFORM)
#include <emmintrin.h>
#define WMA_IMDCT_SSE2 1
// GCC and Clang build single functions for AVX2, taken only where the processor reports it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define WMA_IMDCT_AVX2 1
#endif
#endif

#include "wmapro/WmaFixedPoint.h"
#include "wmapro/WmaFixedTables.h"

namespace audiosrv {
namespace {

constexpr int32_t kImdctLargestLength = 2048;

struct ImdctComplex {
  int64_t re;
  int64_t im;
};

ImdctComplex loadComplex(const int32_t* buffer, int32_t index) {
  return ImdctComplex{buffer[2 * index], buffer[2 * index + 1]};
}

void storeComplex(int32_t* buffer, int32_t index, int64_t re, int64_t im) {
  buffer[2 * index] = wmaSaturate32(re);
  buffer[2 * index + 1] = wmaSaturate32(im);
}

// (value x factor) >> shift, the factor being a 16-bit fraction pair.
ImdctComplex rotateComplex(const ImdctComplex& value, const WmaQ15Pair& factor, int shift) {
  return ImdctComplex{(value.re * factor.re - value.im * factor.im) >> shift,
                      (value.re * factor.im + value.im * factor.re) >> shift};
}

int32_t imdctLog2(int32_t length) {
  int32_t bits = 0;
  while ((int32_t{1} << bits) < length) ++bits;
  return bits;
}

const WmaQ15Pair* imdctRotationFor(int32_t length) {
  switch (length) {
    case 32:
      return kWmaRotation32;
    case 64:
      return kWmaRotation64;
    case 128:
      return kWmaRotation128;
    case 256:
      return kWmaRotation256;
    case 512:
      return kWmaRotation512;
    case 1024:
      return kWmaRotation1024;
    case 2048:
      return kWmaRotation2048;
    default:
      return nullptr;
  }
}

const WmaQ15Pair* radix4TwiddlesFor(int32_t points) {
  switch (points) {
    case 1024:
      return kWmaRadix4Twiddle1024;
    case 256:
      return kWmaRadix4Twiddle256;
    case 64:
      return kWmaRadix4Twiddle64;
    default:
      return kWmaRadix4Twiddle16;
  }
}

const WmaQ15Pair* radix2TwiddlesFor(int32_t points) {
  switch (points) {
    case 512:
      return kWmaRadix2Twiddle512;
    case 128:
      return kWmaRadix2Twiddle128;
    default:
      return kWmaRadix2Twiddle32;
  }
}

// Pairs value 2m with value N-1-2m as one complex value and rotates it; values m and M-1-m are
// done together so that the rotation can write over its own input.
void imdctPreRotate(const int32_t* coefficients, int32_t* out, int32_t length, const WmaQ15Pair* table, int shift) {
  const int32_t points = length / 2;
  for (int32_t m = 0; m < points / 2; ++m) {
    const int32_t mirror = points - 1 - m;
    const ImdctComplex first{coefficients[2 * m], coefficients[length - 1 - 2 * m]};
    const ImdctComplex second{coefficients[2 * mirror], coefficients[length - 1 - 2 * mirror]};
    const ImdctComplex a = rotateComplex(first, table[m], shift);
    const ImdctComplex b = rotateComplex(second, table[mirror], shift);
    storeComplex(out, m, a.re, a.im);
    storeComplex(out, mirror, b.re, b.im);
  }
}

void imdctPostRotate(int32_t* values, int32_t length, const WmaQ15Pair* table) {
  const int32_t points = length / 2;
  for (int32_t q = 0; q < points / 2; ++q) {
    const int32_t mirror = points - 1 - q;
    const ImdctComplex a = rotateComplex(loadComplex(values, q), table[q], 16);
    const ImdctComplex b = rotateComplex(loadComplex(values, mirror), table[mirror], 16);
    values[2 * q] = wmaSaturate32(a.im);
    values[length - 1 - 2 * q] = wmaSaturate32(-a.re);
    values[2 * mirror] = wmaSaturate32(b.im);
    values[length - 1 - 2 * mirror] = wmaSaturate32(-b.re);
  }
}

#if defined(__GNUC__)
#define WMA_IMDCT_INLINE inline __attribute__((always_inline))
#else
#define WMA_IMDCT_INLINE inline
#endif

// Stores (re, im) rotated by a 16-bit factor pair and shifted right by 16, saturated.
WMA_IMDCT_INLINE void storeRotated(int32_t* out, int64_t re, int64_t im, int64_t factorRe, int64_t factorIm) {
  out[0] = wmaSaturate32((re * factorRe - im * factorIm) >> 16);
  out[1] = wmaSaturate32((re * factorIm + im * factorRe) >> 16);
}

// Pointers walk interleaved (re, im) pairs; `in` and `out` are different buffers.
void radix2Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix2TwiddlesFor(points);
  const int32_t half = points / 2;
  const int32_t across = 2 * stride * half;
  for (int32_t p = 0; p < half; ++p) {
    const int64_t factorRe = twiddles[p].re;
    const int64_t factorIm = twiddles[p].im;
    const int32_t* from = in + 2 * stride * p;
    int32_t* to = out + 4 * stride * p;
    for (int32_t q = 0; q < 2 * stride; q += 2) {
      const int64_t aRe = from[q], aIm = from[q + 1];
      const int64_t bRe = from[q + across], bIm = from[q + across + 1];
      to[q] = wmaSaturate32((aRe + bRe) >> 1);
      to[q + 1] = wmaSaturate32((aIm + bIm) >> 1);
      storeRotated(to + 2 * stride + q, aRe - bRe, aIm - bIm, factorRe, factorIm);
    }
  }
}

// One radix-4 butterfly over the four values at `from`, `from + step`, `from + 2 step` and
// `from + 3 step` (step in int32 units), before any twiddle or scaling: y[2k] and y[2k+1] are
// output k's real and imaginary parts.
WMA_IMDCT_INLINE void radix4Butterfly(const int32_t* from, int32_t step, int64_t* y) {
  const int64_t aRe = from[0], aIm = from[1];
  const int64_t bRe = from[step], bIm = from[step + 1];
  const int64_t cRe = from[2 * step], cIm = from[2 * step + 1];
  const int64_t dRe = from[3 * step], dIm = from[3 * step + 1];
  const int64_t apcRe = aRe + cRe, apcIm = aIm + cIm;
  const int64_t amcRe = aRe - cRe, amcIm = aIm - cIm;
  const int64_t bpdRe = bRe + dRe, bpdIm = bIm + dIm;
  const int64_t jbmdRe = dIm - bIm, jbmdIm = bRe - dRe;
  y[0] = apcRe + bpdRe;
  y[1] = apcIm + bpdIm;
  y[2] = amcRe - jbmdRe;
  y[3] = amcIm - jbmdIm;
  y[4] = apcRe - bpdRe;
  y[5] = apcIm - bpdIm;
  y[6] = amcRe + jbmdRe;
  y[7] = amcIm + jbmdIm;
}

// The first output is quartered by a shift, the others by their twiddles in units of 2^-14.
void radix4Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix4TwiddlesFor(points);
  const int32_t quarter = points / 4;
  const int32_t step = 2 * stride * quarter;
  const int32_t outStep = 2 * stride;
  for (int32_t p = 0; p < quarter; ++p) {
    const WmaQ15Pair* w = twiddles + 3 * p;
    const int64_t w1Re = w[0].re, w1Im = w[0].im;
    const int64_t w2Re = w[1].re, w2Im = w[1].im;
    const int64_t w3Re = w[2].re, w3Im = w[2].im;
    const int32_t* from = in + 2 * stride * p;
    int32_t* to = out + 8 * stride * p;
    for (int32_t q = 0; q < 2 * stride; q += 2) {
      int64_t y[8];
      radix4Butterfly(from + q, step, y);
      int32_t* o = to + q;
      o[0] = wmaSaturate32(y[0] >> 2);
      o[1] = wmaSaturate32(y[1] >> 2);
      storeRotated(o + outStep, y[2], y[3], w1Re, w1Im);
      storeRotated(o + 2 * outStep, y[4], y[5], w2Re, w2Im);
      storeRotated(o + 3 * outStep, y[6], y[7], w3Re, w3Im);
    }
  }
}

void finalRadix4Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t stride) {
  const int32_t step = 2 * stride;
  for (int32_t q = 0; q < 2 * stride; q += 2) {
    int64_t y[8];
    radix4Butterfly(in + q, step, y);
    for (int32_t k = 0; k < 4; ++k) {
      out[q + k * step] = wmaSaturate32(y[2 * k]);
      out[q + k * step + 1] = wmaSaturate32(y[2 * k + 1]);
    }
  }
}

#if defined(WMA_IMDCT_SSE2)
// The same stages with one complex value per SSE2 register of two doubles. Every value the integer
// form holds in 64 bits is an integer below 2^50 here, so sums and products are exact; the right
// shifts become an exact floor, and the saturating stores a clamp before the conversion back, so
// each stored value is the integer form's bit for bit.
namespace exact {

inline __m128d load(const int32_t* from) {
  return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}

// Clamps integer-valued lanes to 32 bits and stores them.
inline void store(int32_t* to, __m128d value) {
  value = _mm_min_pd(_mm_max_pd(value, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_cvtpd_epi32(value));
}

// floor(value / 2^bits) of integer-valued lanes: scaled, moved down by just under a half so that
// rounding to nearest gives the floor, rounded by adding and taking away 1.5 x 2^52.
inline __m128d shiftRight(__m128d value, __m128d scale, __m128d belowHalf) {
  const __m128d round = _mm_set1_pd(6755399441055744.0);
  const __m128d moved = _mm_sub_pd(_mm_mul_pd(value, scale), belowHalf);
  return _mm_sub_pd(_mm_add_pd(moved, round), round);
}

struct Shift {
  __m128d scale;
  __m128d belowHalf;
};

inline Shift shiftBy(int bits) {
  const double scale = 1.0 / static_cast<double>(int64_t{1} << bits);
  return Shift{_mm_set1_pd(scale), _mm_set1_pd(0.5 - scale / 2)};
}

inline __m128d swapLanes(__m128d value) { return _mm_shuffle_pd(value, value, 1); }

// (re x factorRe - im x factorIm, re x factorIm + im x factorRe), before the shift.
struct Factor {
  __m128d re;
  __m128d im;  // (-factorIm, factorIm)
};

inline Factor factorOf(const WmaQ15Pair& pair) {
  return Factor{_mm_set1_pd(pair.re), _mm_set_pd(pair.im, -static_cast<double>(pair.im))};
}

inline __m128d rotate(__m128d value, const Factor& factor) {
  return _mm_add_pd(_mm_mul_pd(value, factor.re), _mm_mul_pd(swapLanes(value), factor.im));
}

// The butterfly of four complex values: y0 = (a+c) + (b+d), y1 = (a-c) - j(b-d) in the integer
// form's terms, y2 = (a+c) - (b+d), y3 = (a-c) + j(b-d).
inline void butterfly(__m128d a, __m128d b, __m128d c, __m128d d, __m128d* y) {
  const __m128d apc = _mm_add_pd(a, c);
  const __m128d amc = _mm_sub_pd(a, c);
  const __m128d bpd = _mm_add_pd(b, d);
  // (d.im - b.im, b.re - d.re)
  const __m128d bmd = _mm_sub_pd(b, d);
  const __m128d jbmd = _mm_xor_pd(swapLanes(bmd), _mm_set_pd(0.0, -0.0));
  y[0] = _mm_add_pd(apc, bpd);
  y[1] = _mm_sub_pd(amc, jbmd);
  y[2] = _mm_sub_pd(apc, bpd);
  y[3] = _mm_add_pd(amc, jbmd);
}

void radix2Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix2TwiddlesFor(points);
  const int32_t half = points / 2;
  const int32_t across = 2 * stride * half;
  const Shift one = shiftBy(1);
  const Shift sixteen = shiftBy(16);
  for (int32_t p = 0; p < half; ++p) {
    const Factor factor = factorOf(twiddles[p]);
    const int32_t* from = in + 2 * stride * p;
    int32_t* to = out + 4 * stride * p;
    for (int32_t q = 0; q < 2 * stride; q += 2) {
      const __m128d a = load(from + q);
      const __m128d b = load(from + q + across);
      store(to + q, shiftRight(_mm_add_pd(a, b), one.scale, one.belowHalf));
      store(to + 2 * stride + q, shiftRight(rotate(_mm_sub_pd(a, b), factor), sixteen.scale, sixteen.belowHalf));
    }
  }
}

void radix4Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix4TwiddlesFor(points);
  const int32_t quarter = points / 4;
  const int32_t step = 2 * stride * quarter;
  const int32_t outStep = 2 * stride;
  const Shift two = shiftBy(2);
  const Shift sixteen = shiftBy(16);
  for (int32_t p = 0; p < quarter; ++p) {
    const WmaQ15Pair* w = twiddles + 3 * p;
    const Factor w1 = factorOf(w[0]);
    const Factor w2 = factorOf(w[1]);
    const Factor w3 = factorOf(w[2]);
    const int32_t* from = in + 2 * stride * p;
    int32_t* to = out + 8 * stride * p;
    for (int32_t q = 0; q < 2 * stride; q += 2) {
      __m128d y[4];
      butterfly(load(from + q), load(from + q + step), load(from + q + 2 * step), load(from + q + 3 * step), y);
      int32_t* o = to + q;
      store(o, shiftRight(y[0], two.scale, two.belowHalf));
      store(o + outStep, shiftRight(rotate(y[1], w1), sixteen.scale, sixteen.belowHalf));
      store(o + 2 * outStep, shiftRight(rotate(y[2], w2), sixteen.scale, sixteen.belowHalf));
      store(o + 3 * outStep, shiftRight(rotate(y[3], w3), sixteen.scale, sixteen.belowHalf));
    }
  }
}

void finalRadix4Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t stride) {
  const int32_t step = 2 * stride;
  for (int32_t q = 0; q < 2 * stride; q += 2) {
    __m128d y[4];
    butterfly(load(in + q), load(in + q + step), load(in + q + 2 * step), load(in + q + 3 * step), y);
    for (int32_t k = 0; k < 4; ++k) store(out + q + k * step, y[k]);
  }
}

void preRotate(const int32_t* coefficients, int32_t* out, int32_t length, const WmaQ15Pair* table, int bits) {
  const int32_t points = length / 2;
  const Shift shift = shiftBy(bits);
  for (int32_t m = 0; m < points / 2; ++m) {
    const int32_t mirror = points - 1 - m;
    const __m128d first = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, coefficients[length - 1 - 2 * m], coefficients[2 * m]));
    const __m128d second =
        _mm_cvtepi32_pd(_mm_set_epi32(0, 0, coefficients[length - 1 - 2 * mirror], coefficients[2 * mirror]));
    const __m128d a = shiftRight(rotate(first, factorOf(table[m])), shift.scale, shift.belowHalf);
    const __m128d b = shiftRight(rotate(second, factorOf(table[mirror])), shift.scale, shift.belowHalf);
    store(out + 2 * m, a);
    store(out + 2 * mirror, b);
  }
}

// Stores (im, -re) of a rotated value at values[low] and values[high].
inline void storeTurned(int32_t* values, int32_t low, int32_t high, __m128d rotated) {
  __m128d turned = _mm_xor_pd(swapLanes(rotated), _mm_set_pd(-0.0, 0.0));
  turned = _mm_min_pd(_mm_max_pd(turned, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
  const __m128i whole = _mm_cvtpd_epi32(turned);
  values[low] = _mm_cvtsi128_si32(whole);
  values[high] = _mm_cvtsi128_si32(_mm_srli_si128(whole, 4));
}

void postRotate(int32_t* values, int32_t length, const WmaQ15Pair* table) {
  const int32_t points = length / 2;
  const Shift sixteen = shiftBy(16);
  for (int32_t q = 0; q < points / 2; ++q) {
    const int32_t mirror = points - 1 - q;
    const __m128d a = shiftRight(rotate(load(values + 2 * q), factorOf(table[q])), sixteen.scale, sixteen.belowHalf);
    const __m128d b =
        shiftRight(rotate(load(values + 2 * mirror), factorOf(table[mirror])), sixteen.scale, sixteen.belowHalf);
    storeTurned(values, 2 * q, length - 1 - 2 * q, a);
    storeTurned(values, 2 * mirror, length - 1 - 2 * mirror, b);
  }
}

}  // namespace exact

#if defined(WMA_IMDCT_AVX2)
// The radix-4 stage with two neighbouring butterflies (same twiddles) per AVX2 register of four
// doubles; the same exact arithmetic as the two-lane form. Stages with stride 1 stay there.
namespace wide {

#define WMA_IMDCT_AVX2_FUNCTION __attribute__((target("avx2")))

WMA_IMDCT_AVX2_FUNCTION inline __m256d load(const int32_t* from) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

WMA_IMDCT_AVX2_FUNCTION inline void store(int32_t* to, __m256d value) {
  value = _mm256_min_pd(_mm256_max_pd(value, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvtpd_epi32(value));
}

WMA_IMDCT_AVX2_FUNCTION inline __m256d shiftRight(__m256d value, __m256d scale, __m256d belowHalf) {
  const __m256d round = _mm256_set1_pd(6755399441055744.0);
  const __m256d moved = _mm256_sub_pd(_mm256_mul_pd(value, scale), belowHalf);
  return _mm256_sub_pd(_mm256_add_pd(moved, round), round);
}

WMA_IMDCT_AVX2_FUNCTION inline __m256d swapPairs(__m256d value) { return _mm256_permute_pd(value, 5); }

struct Factor {
  __m256d re;
  __m256d im;  // (-factorIm, factorIm) twice
};

WMA_IMDCT_AVX2_FUNCTION inline Factor factorOf(const WmaQ15Pair& pair) {
  const double im = pair.im;
  return Factor{_mm256_set1_pd(pair.re), _mm256_set_pd(im, -im, im, -im)};
}

WMA_IMDCT_AVX2_FUNCTION inline __m256d rotate(__m256d value, const Factor& factor) {
  return _mm256_add_pd(_mm256_mul_pd(value, factor.re), _mm256_mul_pd(swapPairs(value), factor.im));
}

WMA_IMDCT_AVX2_FUNCTION void radix4Stage(const int32_t* __restrict in, int32_t* __restrict out, int32_t points,
                                         int32_t stride) {
  const WmaQ15Pair* twiddles = radix4TwiddlesFor(points);
  const int32_t quarter = points / 4;
  const int32_t step = 2 * stride * quarter;
  const int32_t outStep = 2 * stride;
  const __m256d twoScale = _mm256_set1_pd(0.25);
  const __m256d twoBelowHalf = _mm256_set1_pd(0.5 - 0.125);
  const __m256d sixteenScale = _mm256_set1_pd(1.0 / 65536.0);
  const __m256d sixteenBelowHalf = _mm256_set1_pd(0.5 - 1.0 / 131072.0);
  const __m256d lowSign = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  for (int32_t p = 0; p < quarter; ++p) {
    const WmaQ15Pair* w = twiddles + 3 * p;
    const Factor w1 = factorOf(w[0]);
    const Factor w2 = factorOf(w[1]);
    const Factor w3 = factorOf(w[2]);
    const int32_t* from = in + 2 * stride * p;
    int32_t* to = out + 8 * stride * p;
    for (int32_t q = 0; q < 2 * stride; q += 4) {
      const __m256d a = load(from + q);
      const __m256d b = load(from + q + step);
      const __m256d c = load(from + q + 2 * step);
      const __m256d d = load(from + q + 3 * step);
      const __m256d apc = _mm256_add_pd(a, c);
      const __m256d amc = _mm256_sub_pd(a, c);
      const __m256d bpd = _mm256_add_pd(b, d);
      const __m256d jbmd = _mm256_xor_pd(swapPairs(_mm256_sub_pd(b, d)), lowSign);
      int32_t* o = to + q;
      store(o, shiftRight(_mm256_add_pd(apc, bpd), twoScale, twoBelowHalf));
      store(o + outStep, shiftRight(rotate(_mm256_sub_pd(amc, jbmd), w1), sixteenScale, sixteenBelowHalf));
      store(o + 2 * outStep, shiftRight(rotate(_mm256_sub_pd(apc, bpd), w2), sixteenScale, sixteenBelowHalf));
      store(o + 3 * outStep, shiftRight(rotate(_mm256_add_pd(amc, jbmd), w3), sixteenScale, sixteenBelowHalf));
    }
  }
}

bool available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace wide

// Stride 1 has one butterfly per twiddle set; the wide form takes the others.
void radix4StageBest(const int32_t* in, int32_t* out, int32_t points, int32_t stride) {
  if (stride >= 2 && wide::available()) {
    wide::radix4Stage(in, out, points, stride);
    return;
  }
  exact::radix4Stage(in, out, points, stride);
}
#endif
#endif

int32_t fftStageCount(int32_t points) {
  const int32_t bits = imdctLog2(points);
  return (bits & 1) + bits / 2;
}

// FFT of `points` complex values from `first` (which the pre-rotation filled); the result ends
// in the other buffer when the stage count is odd, so the caller picks `first` accordingly.
void selfSortingFft(int32_t* first, int32_t* second, int32_t points, WmaTransformForm form) {
#if defined(WMA_IMDCT_SSE2)
  const bool portable = form == WmaTransformForm::kInteger;
  void (*const twoPoint)(const int32_t*, int32_t*, int32_t, int32_t) = portable ? radix2Stage : exact::radix2Stage;
  void (*fourPoint)(const int32_t*, int32_t*, int32_t, int32_t) = portable ? radix4Stage : exact::radix4Stage;
#if defined(WMA_IMDCT_AVX2)
  if (form == WmaTransformForm::kBest) fourPoint = radix4StageBest;
#endif
  void (*const lastFourPoint)(const int32_t*, int32_t*, int32_t) =
      portable ? finalRadix4Stage : exact::finalRadix4Stage;
#else
  (void)form;
  void (*const twoPoint)(const int32_t*, int32_t*, int32_t, int32_t) = radix2Stage;
  void (*const fourPoint)(const int32_t*, int32_t*, int32_t, int32_t) = radix4Stage;
  void (*const lastFourPoint)(const int32_t*, int32_t*, int32_t) = finalRadix4Stage;
#endif
  int32_t* in = first;
  int32_t* out = second;
  int32_t size = points;
  int32_t stride = 1;
  if (imdctLog2(points) & 1) {
    twoPoint(in, out, size, stride);
    int32_t* swap = in;
    in = out;
    out = swap;
    size /= 2;
    stride *= 2;
  }
  while (size > 4) {
    fourPoint(in, out, size, stride);
    int32_t* swap = in;
    in = out;
    out = swap;
    size /= 4;
    stride *= 4;
  }
  lastFourPoint(in, out, stride);
}

bool isOverlapLength(int32_t length) {
  return length >= 2 && length <= kImdctLargestLength && (length & (length - 1)) == 0;
}

void passThroughHalf(int32_t* values, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) values[i] >>= 5;
}

void overlapChannels(int32_t* const* kept, int32_t channels, int32_t previousLength, int32_t currentLength) {
  const int32_t previousHalf = previousLength / 2;
  const int32_t currentHalf = currentLength / 2;
  const int32_t overlap = previousLength < currentLength ? previousLength : currentLength;
  if (!isOverlapLength(overlap)) {
    for (int32_t c = 0; c < channels; ++c) passThroughHalf(kept[c], 0, previousHalf + currentHalf);
    return;
  }
  const int32_t half = overlap / 2;
  const WmaQ15Pair* window = kWmaSineWindows + (half - 1);
  for (int32_t c = 0; c < channels; ++c) {
    int32_t* values = kept[c];
    passThroughHalf(values, 0, previousHalf - half);
    int32_t v = 0;
#if defined(WMA_IMDCT_SSE2)
    // Two window positions at a time, exact in doubles as in the transform.
    const exact::Shift nineteen = exact::shiftBy(19);
    for (; v + 2 <= half; v += 2) {
      const __m128d previous = exact::swapLanes(exact::load(values + previousHalf - 2 - v));
      const __m128d current = exact::load(values + previousHalf + v);
      const __m128d rising = _mm_set_pd(window[v + 1].im, window[v].im);
      const __m128d falling = _mm_set_pd(window[v + 1].re, window[v].re);
      const __m128d down = _mm_sub_pd(_mm_mul_pd(rising, previous), _mm_mul_pd(falling, current));
      const __m128d up = _mm_add_pd(_mm_mul_pd(falling, previous), _mm_mul_pd(rising, current));
      exact::store(values + previousHalf - 2 - v,
                   exact::swapLanes(exact::shiftRight(down, nineteen.scale, nineteen.belowHalf)));
      exact::store(values + previousHalf + v, exact::shiftRight(up, nineteen.scale, nineteen.belowHalf));
    }
#endif
    for (; v < half; ++v) {
      const int64_t previous = values[previousHalf - 1 - v];
      const int64_t current = values[previousHalf + v];
      const int64_t rising = window[v].im;
      const int64_t falling = window[v].re;
      values[previousHalf - 1 - v] = wmaSaturate32((rising * previous - falling * current) >> 19);
      values[previousHalf + v] = wmaSaturate32((falling * previous + rising * current) >> 19);
    }
    passThroughHalf(values, previousHalf + half, previousHalf + currentHalf);
  }
}

}  // namespace

bool wmaImdctSupports(int32_t length) { return imdctRotationFor(length) != nullptr; }

bool wmaInverseMdctAs(int32_t* coefficients, int32_t length, int32_t codedLength, bool halfRate,
                      WmaTransformForm form) {
  const WmaQ15Pair* rotation = imdctRotationFor(length);
  if (rotation == nullptr) {
    std::printf("mdct %d: not support\n", static_cast<int>(length));
    return false;
  }
  for (int32_t i = codedLength < 0 ? 0 : codedLength; i < length; ++i) coefficients[i] = 0;
  int32_t work[kImdctLargestLength];
  const int32_t points = length / 2;
  const bool startInWork = (fftStageCount(points) & 1) != 0;
  int32_t* first = startInWork ? work : coefficients;
  int32_t* second = startInWork ? coefficients : work;
#if defined(WMA_IMDCT_SSE2)
  if (form != WmaTransformForm::kInteger) {
    exact::preRotate(coefficients, first, length, rotation, halfRate ? 16 : 15);
    selfSortingFft(first, second, points, form);
    exact::postRotate(coefficients, length, rotation);
    return true;
  }
#endif
  imdctPreRotate(coefficients, first, length, rotation, halfRate ? 16 : 15);
  selfSortingFft(first, second, points, form);
  imdctPostRotate(coefficients, length, rotation);
  return true;
}

bool wmaInverseMdct(int32_t* coefficients, int32_t length, int32_t codedLength, bool halfRate) {
  return wmaInverseMdctAs(coefficients, length, codedLength, halfRate, WmaTransformForm::kBest);
}

void wmaOverlap(int32_t* kept, int32_t previousLength, int32_t currentLength) {
  int32_t* channels[1] = {kept};
  overlapChannels(channels, 1, previousLength, currentLength);
}

void wmaOverlapPair(int32_t* keptFirst, int32_t* keptSecond, int32_t previousLength, int32_t currentLength) {
  int32_t* channels[2] = {keptFirst, keptSecond};
  overlapChannels(channels, 2, previousLength, currentLength);
}

}  // namespace audiosrv
