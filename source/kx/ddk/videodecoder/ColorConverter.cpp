// The converters. One template per shape serves the 8-bit and the 16-bit sample variants; the
// pixel arithmetic itself is in ColorPixel.h.
#include "ColorConverter.h"

#include <stddef.h>

#include "ColorPixel.h"
#include "VP6Lib.h"

#if defined(__SSE2__) && !defined(VIREO_PORTABLE_PIXELS)
// Turns planar YUV frames with halved chroma into 32-bit, 24-bit or 16-bit pixels. WalkFrame clips
// a frame to the image and gives out its rows; SpanTo32 and SpanTo16 pick the widest form the
// processor has. SpanAs then runs whole vector steps from an even column and leaves the odd first
// pixel and the tail to WalkSpan, which uses the lookup tables. Tables and vector arithmetic
// follow the same rule, so a change to one has to be made in the others or seams appear within a
// row. A table is opened before converting and closed with the matching call.
#define VIREO_YUV_SSE2 1
#include <emmintrin.h>
// GCC and Clang build single functions for AVX2, taken only where the processor reports it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VIREO_YUV_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace {

using namespace colorpixel;

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// Luma of the conversion rule for table index i.
int32_t LumaOf(int32_t i) { return (298 * Clamp(i, 16, 235) - 4767) >> 8; }

// Three 10-bit lanes starting at bits 22, 12 and 2. One y, one u and one v entry can be added as
// plain 32-bit words: the largest lane sum is red with 254 + 256 + 435 = 945, below 1024, so no
// lane carries into its neighbour.
uint32_t PackLanes(int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint32_t>(red) << 22 | static_cast<uint32_t>(green) << 12 | static_cast<uint32_t>(blue) << 2;
}

// Where the chroma sample of pixel (x, row) sits.
template <typename Sample>
struct ChromaRow {
  const Sample* u;
  const Sample* v;

  // Two rows share a chroma row and two columns a chroma sample: pixel (7, 5) reads chroma row 2,
  // column 3. The row offset is multiplied in ptrdiff_t so that a large plane does not overflow 32
  // bits.
  ChromaRow(const Sample* uPlane, const Sample* vPlane, int32_t uvStride, int32_t row)
      : u(uPlane + static_cast<ptrdiff_t>(row / 2) * uvStride),
        v(vPlane + static_cast<ptrdiff_t>(row / 2) * uvStride) {}
  uint32_t At(const ColorConverter_t* table, int32_t x) const { return Chroma(table, u[x / 2], v[x / 2]); }
};

// Walks a span: an odd first pixel alone, then pairs sharing one chroma sum, then an odd last
// pixel alone. `put` receives (index in span, packed sum).
template <typename Sample, typename Put>
void WalkSpan(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* yPlane,
              const Sample* uPlane, const Sample* vPlane, int32_t count, int32_t x, int32_t row, Put put) {
  if (count <= 0) return;
  const Sample* luma = yPlane + static_cast<ptrdiff_t>(row) * yStride;
  ChromaRow<Sample> chroma(uPlane, vPlane, uvStride, row);
  int32_t index = 0;
  // From x = 3 with count 4, column 3 goes alone with chroma sample 1, columns 4 and 5 share
  // sample 2, and column 6 is left for the last line with sample 3. Without this step the pairs
  // would straddle two chroma samples.
  if (x & 1) {
    put(index++, Sum(table, chroma.At(table, x), luma[x]));
  }
  for (; index + 1 < count; index += 2) {
    int32_t column = x + index;
    uint32_t shared = chroma.At(table, column);
    put(index, Sum(table, shared, luma[column]));
    put(index + 1, Sum(table, shared, luma[column + 1]));
  }
  if (index < count) put(index, Sum(table, chroma.At(table, x + index), luma[x + index]));
}

template <typename Sample>
void PortableSpanTo32(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y,
                      const Sample* u, const Sample* v, uint32_t* destination, int32_t count, int32_t x, int32_t row) {
  WalkSpan(table, yStride, uvStride, y, u, v, count, x, row,
           [destination](int32_t i, uint32_t sum) { destination[i] = ToARGB(sum); });
}

template <typename Sample>
void PortableSpanTo16(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y,
                      const Sample* u, const Sample* v, uint16_t* destination, int32_t count, int32_t x, int32_t row,
                      int32_t format) {
  WalkSpan(table, yStride, uvStride, y, u, v, count, x, row,
           [destination, format](int32_t i, uint32_t sum) { destination[i] = To16(sum, format); });
}

// The vector forms compute the rule itself rather than reading the tables (which hold the same
// rule, fix-ups included): in 16-bit lanes, luma as (298 x Yc - 4767) >> 8, whose sum stays in
// 1..65263 so that wrapping products still give it exactly; the chroma products with their
// rounding in 32-bit lanes; and the clamp to 0..255 as a saturating pack. Each chroma sample
// serves two neighbouring pixels, so a step starts at an even column and covers whole pairs.
#ifdef VIREO_YUV_SSE2
namespace sse2 {

// Reads exactly eight bytes, so a step stays within the samples it converts, and widens them to
// 16-bit lanes.
inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
// A 16-bit sample indexes the tables by its low byte.
inline __m128i Load8(const uint16_t* p) {
  return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(0xFF));
}

// The comparison is signed, which fits both uses: samples of 0 to 255 and chroma differences that
// can be negative.
inline __m128i Clamp16(__m128i value, int16_t low, int16_t high) {
  return _mm_max_epi16(_mm_min_epi16(value, _mm_set1_epi16(high)), _mm_set1_epi16(low));
}

inline __m128i Luma(__m128i y) {
  // For y = 235 the product 70030 wraps to 4494, and taking off 4767 wraps back to 65263; the
  // shift then gives 254. The shift has to be the logical one, since 65263 would count as negative
  // in an arithmetic one.
  __m128i product = _mm_mullo_epi16(Clamp16(y, 16, 235), _mm_set1_epi16(298));
  return _mm_srli_epi16(_mm_sub_epi16(product, _mm_set1_epi16(4767)), 8);
}

// (factor x c + rounding) >> 8, arithmetic, on eight lanes.
inline __m128i Scaled(__m128i c, int16_t factor, int16_t rounding) {
  // Each 32-bit weight holds the factor in its low half and the rounding in its high half. The
  // multiply-add against the pair (c, 1) then gives factor x c + rounding in one step: 409 x 112 +
  // 128 = 45936, which shifts down to 179. The product alone is too large for a signed 16-bit
  // lane.
  __m128i weights = _mm_set1_epi32(static_cast<int32_t>(uint32_t(uint16_t(rounding)) << 16 | uint16_t(factor)));
  __m128i one = _mm_set1_epi16(1);
  __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), weights), 8);
  __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), weights), 8);
  return _mm_packs_epi32(low, high);
}

// What eight chroma samples add to the luma of their pixels, one value a sample; Run doubles them
// to cover sixteen pixels.
struct ChromaTerms {
  __m128i red;
  __m128i green;
  __m128i blue;
};

inline ChromaTerms Terms(__m128i u, __m128i v) {
  // Chroma is centred on 128 and held to -112..112, the same limits SetUVImpact uses. This also
  // keeps every term small enough for 16-bit lanes: blue, the widest, runs from -226 to 225.
  __m128i uc = Clamp16(_mm_sub_epi16(u, _mm_set1_epi16(128)), -112, 112);
  __m128i vc = Clamp16(_mm_sub_epi16(v, _mm_set1_epi16(128)), -112, 112);
  ChromaTerms terms;
  terms.red = Scaled(vc, 409, 128);
  terms.green = _mm_add_epi16(Scaled(uc, -100, 128), Scaled(vc, -208, 128));
  // (516 x uc) >> 8 is 2 x uc + (uc >> 6) exactly.
  terms.blue = _mm_add_epi16(_mm_add_epi16(uc, uc), _mm_srai_epi16(uc, 6));
  return terms;
}

// Eight pixels' unclamped channels.
struct Channels {
  __m128i red;
  __m128i green;
  __m128i blue;
};

struct Put32 {
  uint32_t* destination;
  void operator()(int32_t i, const Channels& first, const Channels& second) const {
    // The pack saturates, so a red of 433 becomes 255 and one of -179 becomes 0; this is the clamp
    // for the 32-bit form. The first eight pixels land in the low half and the second eight in the
    // high half.
    __m128i red = _mm_packus_epi16(first.red, second.red);
    __m128i green = _mm_packus_epi16(first.green, second.green);
    __m128i blue = _mm_packus_epi16(first.blue, second.blue);
    __m128i alpha = _mm_set1_epi8(-1);
    // Two rounds of interleaving, first bytes and then byte pairs, put blue, green, red and alpha
    // next to each other in memory. Read as a little-endian word that is 0xAARRGGBB.
    __m128i blueGreen0 = _mm_unpacklo_epi8(blue, green);
    __m128i blueGreen1 = _mm_unpackhi_epi8(blue, green);
    __m128i redAlpha0 = _mm_unpacklo_epi8(red, alpha);
    __m128i redAlpha1 = _mm_unpackhi_epi8(red, alpha);
    __m128i* out = reinterpret_cast<__m128i*>(destination + i);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(blueGreen0, redAlpha0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(blueGreen0, redAlpha0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(blueGreen1, redAlpha1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(blueGreen1, redAlpha1));
  }
};

// Cuts eight pixels down to 16-bit words. The shifts drop low bits without rounding, and the clamp
// must come first because a negative lane would spill ones into the other channels. kFormat is
// fixed at compile time, so only one of the branches is left in each instance.
template <int32_t kFormat>
inline __m128i Pack16(const Channels& c) {
  __m128i r = Clamp16(c.red, 0, 255);
  __m128i g = Clamp16(c.green, 0, 255);
  __m128i b = Clamp16(c.blue, 0, 255);
  if (kFormat == EPixelFormat_RGB555)
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10), _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
                        _mm_srli_epi16(b, 3));
  // Green keeps five bits and sits one place higher than in RGB555, which leaves bit 5 at zero:
  // full green is 31 << 6 = 0x07C0.
  if (kFormat == EPixelFormat_RGB565Gap)
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11), _mm_slli_epi16(_mm_srli_epi16(g, 3), 6)),
                        _mm_srli_epi16(b, 3));
  // Four bits a channel under an alpha of 15, so full red gives 0xFF00.
  return _mm_or_si128(
      _mm_or_si128(_mm_set1_epi16(static_cast<int16_t>(0xF000)), _mm_slli_epi16(_mm_srli_epi16(r, 4), 8)),
      _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g, 4), 4), _mm_srli_epi16(b, 4)));
}

template <int32_t kFormat>
struct Put16 {
  uint16_t* destination;
  void operator()(int32_t i, const Channels& first, const Channels& second) const {
    __m128i* out = reinterpret_cast<__m128i*>(destination + i);
    _mm_storeu_si128(out, Pack16<kFormat>(first));
    _mm_storeu_si128(out + 1, Pack16<kFormat>(second));
  }
};

inline Channels Add(__m128i y, __m128i red, __m128i green, __m128i blue) {
  // For Y 81, U 90, V 240 the luma is 75 and the terms are 179 red, 15 - 91 = -76 green and -77
  // blue. The sums 254, -1 and -2 are left as they are here, and the writers clamp them to 254, 0
  // and 0.
  return Channels{_mm_add_epi16(y, red), _mm_add_epi16(y, green), _mm_add_epi16(y, blue)};
}

// Sixteen pixels a step from an even column; answers the pixels written (a multiple of 16).
template <typename Sample, typename Put>
int32_t Run(const Sample* luma, const Sample* u, const Sample* v, int32_t count, Put put) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // Eight chroma samples serve this step's sixteen pixels, hence i / 2. The halving is exact
    // because i moves in sixteens from an even column.
    ChromaTerms t = Terms(Load8(u + i / 2), Load8(v + i / 2));
    __m128i y0 = Luma(Load8(luma + i));
    __m128i y1 = Luma(Load8(luma + i + 8));
    // Unpacking a register with itself repeats each lane, so chroma sample k reaches pixels 2k and
    // 2k + 1. The low half goes with y0 and the high half with y1.
    put(i,
        Add(y0, _mm_unpacklo_epi16(t.red, t.red), _mm_unpacklo_epi16(t.green, t.green),
            _mm_unpacklo_epi16(t.blue, t.blue)),
        Add(y1, _mm_unpackhi_epi16(t.red, t.red), _mm_unpackhi_epi16(t.green, t.green),
            _mm_unpackhi_epi16(t.blue, t.blue)));
  }
  return i;
}

}  // namespace sse2
#endif  // VIREO_YUV_SSE2

#ifdef VIREO_YUV_AVX2
namespace avx2 {

// Lets these functions use AVX2 instructions while the rest of the file is built for the base
// processor. A call on a processor without AVX2 would fault, so callers test HasAvx2 first.
#define VIREO_AVX2 __attribute__((target("avx2")))

// A step's 32 luma samples go in two registers as pixels 0-7 | 16-23 and 8-15 | 24-31, the
// order in which in-lane unpacking doubles the 16 chroma samples (0-7 | 8-15) and in which a
// saturating pack of the two puts the bytes back in pixel order; nothing crosses 128-bit lanes
// until the stores.
struct Luma32 {
  __m256i first;
  __m256i second;
};

VIREO_AVX2 inline Luma32 LoadLuma(const uint8_t* p) {
  // The byte unpack works within each 128-bit lane, which by itself gives the 0-7 | 16-23 and 8-15
  // | 24-31 split.
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return Luma32{_mm256_unpacklo_epi8(bytes, _mm256_setzero_si256()),
                _mm256_unpackhi_epi8(bytes, _mm256_setzero_si256())};
}
VIREO_AVX2 inline Luma32 LoadLuma(const uint16_t* p) {
  __m256i mask = _mm256_set1_epi16(0xFF);
  __m256i low = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), mask);
  __m256i high = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), mask);
  // Two plain loads hold pixels 0-7 | 8-15 and 16-23 | 24-31. Selector 0x20 joins their low lanes
  // and 0x31 their high lanes, giving the same order as the 8-bit form.
  return Luma32{_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31)};
}

VIREO_AVX2 inline __m256i LoadChroma(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
VIREO_AVX2 inline __m256i LoadChroma(const uint16_t* p) {
  return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi16(0xFF));
}

VIREO_AVX2 inline __m256i Clamp16(__m256i value, int16_t low, int16_t high) {
  return _mm256_max_epi16(_mm256_min_epi16(value, _mm256_set1_epi16(high)), _mm256_set1_epi16(low));
}

VIREO_AVX2 inline __m256i Luma(__m256i y) {
  // The same wrapping product and logical shift as the SSE2 form, on sixteen lanes.
  __m256i product = _mm256_mullo_epi16(Clamp16(y, 16, 235), _mm256_set1_epi16(298));
  return _mm256_srli_epi16(_mm256_sub_epi16(product, _mm256_set1_epi16(4767)), 8);
}

// (factor x c + 128) >> 8 for c given as c x 128: the rounding multiply's (product + 2^14) >> 15.
VIREO_AVX2 inline __m256i Scaled(__m256i c128, int16_t factor) {
  // With c = 112 and factor 409, 14336 x 409 + 16384 = 5879808, and >> 15 gives 179, as the SSE2
  // form and the table do.
  return _mm256_mulhrs_epi16(c128, _mm256_set1_epi16(factor));
}

struct Channels {
  __m256i red;
  __m256i green;
  __m256i blue;
};

struct Put32 {
  uint32_t* destination;
  VIREO_AVX2 void operator()(int32_t i, const Channels& first, const Channels& second) const {
    __m256i red = _mm256_packus_epi16(first.red, second.red);  // pixels 0-15 | 16-31
    __m256i green = _mm256_packus_epi16(first.green, second.green);
    __m256i blue = _mm256_packus_epi16(first.blue, second.blue);
    __m256i alpha = _mm256_set1_epi8(-1);
    __m256i blueGreen0 = _mm256_unpacklo_epi8(blue, green);  // pixels 0-7 | 16-23
    __m256i blueGreen1 = _mm256_unpackhi_epi8(blue, green);  // pixels 8-15 | 24-31
    __m256i redAlpha0 = _mm256_unpacklo_epi8(red, alpha);
    __m256i redAlpha1 = _mm256_unpackhi_epi8(red, alpha);
    __m256i a = _mm256_unpacklo_epi16(blueGreen0, redAlpha0);  // pixels 0-3 | 16-19
    __m256i b = _mm256_unpackhi_epi16(blueGreen0, redAlpha0);  // pixels 4-7 | 20-23
    __m256i c = _mm256_unpacklo_epi16(blueGreen1, redAlpha1);  // pixels 8-11 | 24-27
    __m256i d = _mm256_unpackhi_epi16(blueGreen1, redAlpha1);  // pixels 12-15 | 28-31
    __m256i* out = reinterpret_cast<__m256i*>(destination + i);
    // The four registers hold the pixels out of order across lanes. Joining the low lanes of a and
    // b gives pixels 0-7 and those of c and d 8-15; the high lanes then give 16-23 and 24-31.
    // Storing a to d directly would swap blocks of the row.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(c, d, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(a, b, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(c, d, 0x31));
  }
};

// The SSE2 packing on sixteen lanes. The two must stay bit for bit alike, because VectorRun can
// use both within one row.
template <int32_t kFormat>
VIREO_AVX2 inline __m256i Pack16(const Channels& c) {
  __m256i r = Clamp16(c.red, 0, 255);
  __m256i g = Clamp16(c.green, 0, 255);
  __m256i b = Clamp16(c.blue, 0, 255);
  if (kFormat == EPixelFormat_RGB555)
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 10), _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 5)),
        _mm256_srli_epi16(b, 3));
  if (kFormat == EPixelFormat_RGB565Gap)
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 11), _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 6)),
        _mm256_srli_epi16(b, 3));
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_set1_epi16(static_cast<int16_t>(0xF000)), _mm256_slli_epi16(_mm256_srli_epi16(r, 4), 8)),
      _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(g, 4), 4), _mm256_srli_epi16(b, 4)));
}

template <int32_t kFormat>
struct Put16 {
  uint16_t* destination;
  VIREO_AVX2 void operator()(int32_t i, const Channels& first, const Channels& second) const {
    __m256i a = Pack16<kFormat>(first);   // pixels 0-7 | 16-23
    __m256i b = Pack16<kFormat>(second);  // pixels 8-15 | 24-31
    __m256i* out = reinterpret_cast<__m256i*>(destination + i);
    // Each register holds pixels from both halves of the step, so the low lanes of a and b make
    // pixels 0-15 and the high lanes 16-31.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(a, b, 0x31));
  }
};

// Thirty-two pixels a step from an even column; answers the pixels written (a multiple of 32).
template <typename Sample, typename Put>
VIREO_AVX2 int32_t Run(const Sample* luma, const Sample* u, const Sample* v, int32_t count, Put put) {
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i uc = Clamp16(_mm256_sub_epi16(LoadChroma(u + i / 2), _mm256_set1_epi16(128)), -112, 112);
    __m256i vc = Clamp16(_mm256_sub_epi16(LoadChroma(v + i / 2), _mm256_set1_epi16(128)), -112, 112);
    // Scaled expects its input times 128. The clamp before it matters: 112 x 128 = 14336 fits a
    // signed 16-bit lane, while an input of 256 or more would not.
    __m256i uc128 = _mm256_slli_epi16(uc, 7);
    __m256i vc128 = _mm256_slli_epi16(vc, 7);
    __m256i red = Scaled(vc128, 409);
    // Red and green use the rounding multiply. Blue cannot, because its rule has no rounding: 516
    // x 112 = 57792 gives 225, but with 128 added it would give 226 and differ from the table.
    __m256i green = _mm256_add_epi16(Scaled(uc128, -100), Scaled(vc128, -208));
    // (516 x uc) >> 8 is 2 x uc + (uc >> 6) exactly.
    __m256i blue = _mm256_add_epi16(_mm256_add_epi16(uc, uc), _mm256_srai_epi16(uc, 6));
    Luma32 y = LoadLuma(luma + i);
    __m256i y0 = Luma(y.first);
    __m256i y1 = Luma(y.second);
    // The in-lane unpack doubles chroma samples 0-3 and 8-11 for the first register and 4-7 and
    // 12-15 for the second, which matches the pixel order LoadLuma produced.
    put(i,
        Channels{_mm256_add_epi16(y0, _mm256_unpacklo_epi16(red, red)),
                 _mm256_add_epi16(y0, _mm256_unpacklo_epi16(green, green)),
                 _mm256_add_epi16(y0, _mm256_unpacklo_epi16(blue, blue))},
        Channels{_mm256_add_epi16(y1, _mm256_unpackhi_epi16(red, red)),
                 _mm256_add_epi16(y1, _mm256_unpackhi_epi16(green, green)),
                 _mm256_add_epi16(y1, _mm256_unpackhi_epi16(blue, blue))});
  }
  return i;
}

#undef VIREO_AVX2

bool HasAvx2() {
  // The processor is asked once; later calls read the stored answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace avx2
#endif  // VIREO_YUV_AVX2

#ifdef VIREO_YUV_SSE2
// Whole steps of the vector form from an even column; answers the pixels written. The widest
// form goes first and the next narrower one takes what is left of a step.
template <typename Sample, typename PutSse2, typename PutAvx2>
int32_t VectorRun(ColorConverterForm form, const Sample* luma, const Sample* u, const Sample* v, int32_t count,
                  PutSse2 putSse2, PutAvx2 putAvx2) {
  int32_t done = 0;
#ifdef VIREO_YUV_AVX2
  // With 50 pixels the AVX2 form writes 32, the SSE2 form the next 16, and 2 are left for the
  // caller. With 47 pixels the 15 left after AVX2 are too few for an SSE2 step.
  if (form == ColorConverterForm_AVX2 && avx2::HasAvx2()) done = avx2::Run(luma, u, v, count, putAvx2);
#else
  (void)putAvx2;
#endif
  if (form != ColorConverterForm_Portable && count - done >= 16) {
    // Run counts from 0 again, so the writer and the sample pointers all have to move on by what
    // is done. Chroma moves by half, which is exact since done is 0 or a multiple of 32.
    putSse2.destination += done;
    done += sse2::Run(luma + done, u + done / 2, v + done / 2, count - done, putSse2);
  }
  return done;
}

// Stands for the AVX2 writer where the build has none.
struct NoPut {
  uint32_t* destination;
  void operator()(int32_t, ...) const {}
};
#endif

// Converts a span with a vector form where it can: the odd first pixel and the tail go the
// portable way. `vector(luma, u, v, n, start)` runs the vector form over n pixels from an even
// column, writing from span index `start`, and answers the pixels it wrote.
template <typename Sample, typename Vector, typename Portable>
void SpanAs(int32_t yStride, int32_t uvStride, const Sample* yPlane, const Sample* uPlane, const Sample* vPlane,
            int32_t count, int32_t x, int32_t row, Vector vector, Portable portable) {
  if (count <= 0) return;
  // Negative coordinates skip the split and go whole to the portable form.
  if (x < 0 || row < 0) {
    portable(0, count, x);
    return;
  }
  // With x = 5 and count = 40, start is 1 and the vector form gets 39 pixels from column 6. It
  // writes 32; then pixel 0 is done for column 5, and the last 7 from span index 33 at column 38.
  int32_t start = x & 1;
  int32_t column = x + start;
  const Sample* luma = yPlane + static_cast<ptrdiff_t>(row) * yStride + column;
  // Both chroma planes share one stride, so one offset serves u and v. column is even here, so
  // column / 2 is the first sample of a whole pair.
  ptrdiff_t chromaAt = static_cast<ptrdiff_t>(row / 2) * uvStride + column / 2;
  int32_t done = vector(luma, uPlane + chromaAt, vPlane + chromaAt, count - start, start);
  // Nothing written means the span was too short or the form unavailable. The whole span, odd
  // first pixel included, then goes in one portable call.
  if (done == 0) {
    portable(0, count, x);
    return;
  }
  if (start) portable(0, 1, x);
  // column + done is still even, so the portable pairs line up with the chroma samples just as
  // they would in an unsplit span.
  if (start + done < count) portable(start + done, count - start - done, column + done);
}

ColorConverterForm FormOf(ColorConverterForm form) {
  // A form the build or the processor lacks falls back to the portable one instead of failing, so
  // a caller can ask for any form.
  return ColorConverterHasForm(form) ? form : ColorConverterForm_Portable;
}

template <typename Sample>
int32_t VectorRun32(ColorConverterForm form, const Sample* luma, const Sample* u, const Sample* v, int32_t n,
                    uint32_t* destination) {
#ifdef VIREO_YUV_SSE2
#ifdef VIREO_YUV_AVX2
  avx2::Put32 wide{destination};
#else
  NoPut wide{nullptr};
#endif
  // Both writers start at the same destination; VectorRun moves the SSE2 one past what AVX2 wrote.
  return VectorRun(form, luma, u, v, n, sse2::Put32{destination}, wide);
#else
  (void)form;
  (void)luma;
  (void)u;
  (void)v;
  (void)n;
  (void)destination;
  return 0;
#endif
}

template <typename Sample>
void SpanTo32As(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                const Sample* y, const Sample* u, const Sample* v, uint32_t* destination, int32_t count, int32_t x,
                int32_t row) {
  form = FormOf(form);
  SpanAs(
      yStride, uvStride, y, u, v, count, x, row,
      [form, destination](const Sample* luma, const Sample* uRow, const Sample* vRow, int32_t n, int32_t at) {
        // n counts from the even column, and destination + at leaves room for the odd first pixel
        // that SpanAs writes later.
        return form == ColorConverterForm_Portable ? 0 : VectorRun32(form, luma, uRow, vRow, n, destination + at);
      },
      [=](int32_t at, int32_t n, int32_t column) {
        // Takes the original plane pointers with a column and a row, not the shifted pointers the
        // vector form gets, because WalkSpan does its own addressing.
        PortableSpanTo32(table, yStride, uvStride, y, u, v, destination + at, n, column, row);
      });
}

template <typename Sample, int32_t kFormat>
int32_t VectorRun16(ColorConverterForm form, const Sample* luma, const Sample* u, const Sample* v, int32_t n,
                    uint16_t* destination) {
#ifdef VIREO_YUV_SSE2
#ifdef VIREO_YUV_AVX2
  avx2::Put16<kFormat> wide{destination};
#else
  NoPut wide{nullptr};
#endif
  sse2::Put16<kFormat> narrow{destination};
  return VectorRun(form, luma, u, v, n, narrow, wide);
#else
  (void)form;
  (void)luma;
  (void)u;
  (void)v;
  (void)n;
  (void)destination;
  return 0;
#endif
}

template <typename Sample>
void SpanTo16As(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                const Sample* y, const Sample* u, const Sample* v, uint16_t* destination, int32_t count, int32_t x,
                int32_t row, int32_t format) {
  form = FormOf(form);
  SpanAs(
      yStride, uvStride, y, u, v, count, x, row,
      [form, format, destination](const Sample* luma, const Sample* uRow, const Sample* vRow, int32_t n, int32_t at) {
        if (form == ColorConverterForm_Portable) return 0;
        // Turns the run-time format into a template argument here, once a span, so that the
        // packing loop has no format test in it.
        switch (format) {
          case EPixelFormat_RGB555:
            return VectorRun16<Sample, EPixelFormat_RGB555>(form, luma, uRow, vRow, n, destination + at);
          case EPixelFormat_RGB565Gap:
            return VectorRun16<Sample, EPixelFormat_RGB565Gap>(form, luma, uRow, vRow, n, destination + at);
          case EPixelFormat_ARGB4444:
            return VectorRun16<Sample, EPixelFormat_ARGB4444>(form, luma, uRow, vRow, n, destination + at);
          default:
            // No vector form exists for other formats. Answering 0 makes SpanAs hand the whole
            // span to the portable form, which passes the format on to To16.
            return 0;
        }
      },
      [=](int32_t at, int32_t n, int32_t column) {
        PortableSpanTo16(table, yStride, uvStride, y, u, v, destination + at, n, column, row, format);
      });
}

template <typename Sample>
void SpanTo32(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y, const Sample* u,
              const Sample* v, uint32_t* destination, int32_t count, int32_t x, int32_t row) {
  SpanTo32As(ColorConverterBestForm(), table, yStride, uvStride, y, u, v, destination, count, x, row);
}

template <typename Sample>
void SpanTo16(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const Sample* y, const Sample* u,
              const Sample* v, uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format) {
  SpanTo16As(ColorConverterBestForm(), table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

// Row r of the frame in the image, honouring bottom-up storage.
uint8_t* ImageRow(const SMImage_t* image, int32_t row) {
  // In a bottom-up image of 480 rows, frame row 0 is stored as row 479 and row 479 as row 0.
  int32_t stored = image->bottomUp ? image->height - 1 - row : row;
  return image->pixels + static_cast<ptrdiff_t>(stored) * image->rowBytes;
}

// Calls convertRow(row, imageRowStart, width) for every row of the frame that fits the image;
// rows go two per pass, sharing one chroma row.
template <typename ConvertRow>
void WalkFrame(const DecodedFrameRecord* record, SMImage_t* image, ConvertRow convertRow) {
  // Only the area both have in common is converted. Image pixels beyond the frame keep what they
  // held, and nothing is scaled.
  int32_t width = record->width < image->width ? record->width : image->width;
  int32_t height = record->height < image->height ? record->height : image->height;
  if (width <= 0 || height <= 0) return;
  for (int32_t row = 0; row < height; row += 2) {
    convertRow(row, ImageRow(image, row), width);
    // With an odd height the last pass has only one row; the test keeps the walk from going one
    // row past the end.
    if (row + 1 < height) convertRow(row + 1, ImageRow(image, row + 1), width);
  }
}

template <typename Sample>
const Sample* Plane(const DecodedFrameRecord* record, int index) {
  return static_cast<const Sample*>(record->planes[index]);
}

template <typename Sample>
void FrameToBGRA(const DecodedFrameRecord* record, SMImage_t* image) {
  WalkFrame(record, image, [record](int32_t row, uint8_t* out, int32_t width) {
    // Each row starts at column 0, so there is no odd first pixel and the vector form starts at
    // once. A converted row takes width x 4 bytes of the image row.
    SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
             Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), reinterpret_cast<uint32_t*>(out), width, 0,
             row);
  });
}

// Premultiplied form: no colour channel above the pixel's alpha.
uint32_t ClampAlpha(uint32_t alpha, uint32_t argb) {
  uint32_t red = (argb >> 16) & 0xFF;
  uint32_t green = (argb >> 8) & 0xFF;
  uint32_t blue = argb & 0xFF;
  // The channels are limited to alpha, not multiplied by it: alpha 0x40 over 0xFFC02010 gives
  // 0x40402010, where only red had to come down.
  red = red < alpha ? red : alpha;
  green = green < alpha ? green : alpha;
  blue = blue < alpha ? blue : alpha;
  return alpha << 24 | red << 16 | green << 8 | blue;
}

// What a conversion needs before it starts: the three colour planes and the table. The alpha plane
// is optional and is tested by CreateBGRAFromYUV.
bool HasPlanes(const DecodedFrameRecord* record) {
  return record->planes != nullptr && record->planes[kPlaneY] != nullptr && record->planes[kPlaneU] != nullptr &&
         record->planes[kPlaneV] != nullptr && record->colorTable != nullptr;
}

}  // namespace

void SetYImpact(ColorConverter_t* table) {
  // Luma adds equally to all three channels, so each entry repeats it in every lane: 0 for indexes
  // up to 16, 254 from 235 on.
  for (int32_t i = 0; i < 256; ++i) {
    int32_t y = LumaOf(i);
    table->y[i] = PackLanes(y, y, y);
  }
}

void SetUVImpact(ColorConverter_t* table) {
  for (int32_t i = -128; i < 128; ++i) {
    // The table index is the raw sample, i + 128, while the arithmetic uses its distance from 128,
    // held to -112..112.
    int32_t a = Clamp(i, -112, 112);
    // The 256 added to each lane keeps negative terms from borrowing from the lane next to them:
    // at a = -112 blue is -226 + 256 = 30. A u and a v entry together put 512 on top of each
    // channel, and whatever unpacks the sum has to take it off. The channel a plane does not
    // affect gets the bare 256, so that the offset is 512 in all three.
    table->u[i + 128] = PackLanes(256, ((-100 * a + 128) >> 8) + 256, ((516 * a) >> 8) + 256);
    table->v[i + 128] = PackLanes(((409 * a + 128) >> 8) + 256, ((-208 * a + 128) >> 8) + 256, 256);
  }
}

namespace {

ColorConverter_t* FillTable(void* block) {
  ColorConverter_t* table = static_cast<ColorConverter_t*>(block);
  // A failed allocation passes through as null, so the Open functions report it that way.
  if (table != nullptr) {
    SetYImpact(table);
    SetUVImpact(table);
  }
  return table;
}

}  // namespace

ColorConverter_t* OpenColorConverter(IAllocator* allocator) {
  return FillTable(IAllocator_Malloc(allocator, sizeof(ColorConverter_t)));
}

void CloseColorConverter(ColorConverter_t* table) { IAllocator_Free(table); }

ColorConverter_t* OpenColorConverterVP6(CVP6Lib* lib) {
  // The block comes from lib and has to go back to it through CloseColorConverterVP6.
  return lib == nullptr ? nullptr : FillTable(lib->Allocate(sizeof(ColorConverter_t)));
}

void CloseColorConverterVP6(CVP6Lib* lib, ColorConverter_t* table) {
  // Without a lib nothing is released.
  if (lib != nullptr) lib->Release(table);
}

bool ColorConverterHasForm(ColorConverterForm form) {
  switch (form) {
    case ColorConverterForm_Portable:
      return true;
#ifdef VIREO_YUV_SSE2
    case ColorConverterForm_SSE2:
      return true;
#endif
#ifdef VIREO_YUV_AVX2
    case ColorConverterForm_AVX2:
      return avx2::HasAvx2();
#endif
    // Forms that were left out of this build end up here as well, since their cases are compiled
    // away.
    default:
      return false;
  }
}

ColorConverterForm ColorConverterBestForm() {
  // Chosen at the first call and kept, from the widest form to the narrowest. The spans ask for it
  // on every row, so the choice has to be cheap.
  static const ColorConverterForm best = ColorConverterHasForm(ColorConverterForm_AVX2)   ? ColorConverterForm_AVX2
                                         : ColorConverterHasForm(ColorConverterForm_SSE2) ? ColorConverterForm_SSE2
                                                                                          : ColorConverterForm_Portable;
  return best;
}

// The As functions let the caller name the form, while the ones without it take the best
// available. The overloads differ in sample type: 16-bit samples count by their low byte only, and
// strides are in samples, not bytes.
void ConvertYUV12ToRGBASpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                              const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* destination,
                              int32_t count, int32_t x, int32_t row) {
  SpanTo32As(form, table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertYUV12ToRGBASpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride, int32_t uvStride,
                              const uint16_t* y, const uint16_t* u, const uint16_t* v, uint32_t* destination,
                              int32_t count, int32_t x, int32_t row) {
  SpanTo32As(form, table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertYUV12ToRGB16SpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride,
                               int32_t uvStride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format) {
  SpanTo16As(form, table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

void ConvertYUV12ToRGB16SpanAs(ColorConverterForm form, const ColorConverter_t* table, int32_t yStride,
                               int32_t uvStride, const uint16_t* y, const uint16_t* u, const uint16_t* v,
                               uint16_t* destination, int32_t count, int32_t x, int32_t row, int32_t format) {
  SpanTo16As(form, table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

// The two unnamed numbers after the table are ignored; the span is given by count, x and row
// alone.
void ConvertCharYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* destination,
                                int32_t count, int32_t x, int32_t row) {
  SpanTo32(table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertShortYUV12ToRGBASpan(const ColorConverter_t* table, int32_t, int32_t, int32_t yStride, int32_t uvStride,
                                 const uint16_t* y, const uint16_t* u, const uint16_t* v, uint32_t* destination,
                                 int32_t count, int32_t x, int32_t row) {
  SpanTo32(table, yStride, uvStride, y, u, v, destination, count, x, row);
}

void ConvertCharYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                  const uint8_t* u, const uint8_t* v, uint32_t* destination, int32_t x, int32_t row) {
  // A single pixel is too short for a vector step, so it ends in the portable form. For long runs
  // the span functions avoid repeating the set-up for each pixel.
  SpanTo32(table, yStride, uvStride, y, u, v, destination, 1, x, row);
}

void ConvertShortYUV12ToRGBASingle(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                   const uint16_t* u, const uint16_t* v, uint32_t* destination, int32_t x,
                                   int32_t row) {
  SpanTo32(table, yStride, uvStride, y, u, v, destination, 1, x, row);
}

void ConvertCharYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                 const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t count, int32_t x,
                                 int32_t row, int32_t format) {
  SpanTo16(table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

void ConvertShortYUV12ToRGB16Span(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                  const uint16_t* u, const uint16_t* v, uint16_t* destination, int32_t count, int32_t x,
                                  int32_t row, int32_t format) {
  SpanTo16(table, yStride, uvStride, y, u, v, destination, count, x, row, format);
}

void ConvertCharYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint8_t* y,
                                   const uint8_t* u, const uint8_t* v, uint16_t* destination, int32_t x, int32_t row,
                                   int32_t format) {
  SpanTo16(table, yStride, uvStride, y, u, v, destination, 1, x, row, format);
}

void ConvertShortYUV12ToRGB16Single(const ColorConverter_t* table, int32_t yStride, int32_t uvStride, const uint16_t* y,
                                    const uint16_t* u, const uint16_t* v, uint16_t* destination, int32_t x, int32_t row,
                                    int32_t format) {
  SpanTo16(table, yStride, uvStride, y, u, v, destination, 1, x, row, format);
}

void ConvertCharYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image) { FrameToBGRA<uint8_t>(record, image); }

void ConvertShortYUV12ToBGRA(const DecodedFrameRecord* record, SMImage_t* image) {
  FrameToBGRA<uint16_t>(record, image);
}

void ConvertCharYUV12AToBGRA(const DecodedFrameRecord* record, SMImage_t* image) {
  // The alpha plane is read without a null test, so the caller has to make sure it is there, as
  // CreateBGRAFromYUV does.
  const uint8_t* alphaPlane = Plane<uint8_t>(record, kPlaneAlpha);
  WalkFrame(record, image, [record, alphaPlane](int32_t row, uint8_t* out, int32_t width) {
    uint32_t* pixels = reinterpret_cast<uint32_t*>(out);
    SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<uint8_t>(record, kPlaneY),
             Plane<uint8_t>(record, kPlaneU), Plane<uint8_t>(record, kPlaneV), pixels, width, 0, row);
    // Alpha has a full-size plane with its own stride: one sample a pixel, not one for each pair.
    const uint8_t* alpha = alphaPlane + static_cast<ptrdiff_t>(row) * record->alphaStride;
    // Works over the row just written, replacing its alpha. A fully transparent pixel becomes 0 as
    // a whole, colour included.
    for (int32_t x = 0; x < width; ++x) pixels[x] = alpha[x] == 0 ? 0 : ClampAlpha(alpha[x], pixels[x]);
  });
}

namespace {

template <typename Sample>
void FrameToBGR24(const DecodedFrameRecord* record, SMImage_t* image) {
  WalkFrame(record, image, [record](int32_t row, uint8_t* out, int32_t width) {
    // Through the 32-bit span a piece at a time, keeping B, G and R of each pixel.
    const int32_t kPiece = 256;
    // The span writers store four bytes a pixel, which would overrun a three-byte row, so the
    // pixels pass through this buffer. Its length is even, which keeps every piece starting on a
    // whole chroma pair.
    uint32_t pixels[kPiece];
    for (int32_t x = 0; x < width; x += kPiece) {
      // A width of 600 goes as pieces of 256, 256 and 88 pixels.
      int32_t n = width - x < kPiece ? width - x : kPiece;
      SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
               Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), pixels, n, x, row);
      // The place in the row is worked out from x, at three bytes a pixel; the image's padding at
      // the end of a row is not touched.
      uint8_t* pixel = out + static_cast<ptrdiff_t>(x) * 3;
      for (int32_t i = 0; i < n; ++i, pixel += 3) {
        pixel[0] = static_cast<uint8_t>(pixels[i]);
        pixel[1] = static_cast<uint8_t>(pixels[i] >> 8);
        pixel[2] = static_cast<uint8_t>(pixels[i] >> 16);
      }
    }
  });
}

}  // namespace

void ConvertShortYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image) {
  FrameToBGR24<uint16_t>(record, image);
}

void ConvertCharYUV12ToBGR24(const DecodedFrameRecord* record, SMImage_t* image) {
  FrameToBGR24<uint8_t>(record, image);
}

namespace {

template <typename Sample>
void RecordSpanTo32(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  // The blit calls pass (x, y, count) while the spans take (count, x, row), so y goes last here.
  SpanTo32(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
           Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), destination, count, x, y);
}

template <typename Sample>
void RecordSpanTo16(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint16_t* destination,
                    int32_t format) {
  SpanTo16(record->colorTable, record->yStride, record->uvStride, Plane<Sample>(record, kPlaneY),
           Plane<Sample>(record, kPlaneU), Plane<Sample>(record, kPlaneV), destination, count, x, y, format);
}

const uint32_t kOpaqueBlack = 0xFF000000u;

}  // namespace

int32_t BlitYUVto32(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  if (record == nullptr) return 0;
  // A frame without planes still gives defined output, opaque black, so the caller need not clear
  // the destination. The answer is 0 in this case too and does not tell the two apart.
  if (!HasPlanes(record)) {
    for (int32_t i = 0; i < count; ++i) destination[i] = kOpaqueBlack;
    return 0;
  }
  // The sample width picks the pointer type the planes are read through. x, y and count are not
  // clipped here, so the caller keeps them within the frame.
  if (record->byteSamples)
    RecordSpanTo32<uint8_t>(record, x, y, count, destination);
  else
    RecordSpanTo32<uint16_t>(record, x, y, count, destination);
  return 0;
}

int32_t BlitYUVto32Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint32_t* destination) {
  return BlitYUVto32(record, x, y, 1, destination);
}

int32_t BlitYUVto16(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count, uint16_t* destination,
                    int32_t format) {
  if (record == nullptr) return 0;
  if (!HasPlanes(record)) {
    for (int32_t i = 0; i < count; ++i) destination[i] = 0;
    return 0;
  }
  if (record->byteSamples)
    RecordSpanTo16<uint8_t>(record, x, y, count, destination, format);
  else
    RecordSpanTo16<uint16_t>(record, x, y, count, destination, format);
  return 0;
}

int32_t BlitYUVto16Single(const DecodedFrameRecord* record, int32_t x, int32_t y, uint16_t* destination,
                          int32_t format) {
  return BlitYUVto16(record, x, y, 1, destination, format);
}

int32_t CreateBGRAFromYUV(const DecodedFrameRecord* record, SMImage_t* image) {
  // Missing input counts as nothing to do: the answer is 0 and the image stays as it was.
  if (record == nullptr || image == nullptr || !HasPlanes(record)) return 0;
  // This kind has no alpha channel, so an alpha plane in the record is left unread.
  if (image->kind == SMImageKind_BGR24) {
    // 8-bit samples read as 16-bit ones would run past the planes.
    if (record->byteSamples)
      ConvertCharYUV12ToBGR24(record, image);
    else
      ConvertShortYUV12ToBGR24(record, image);
    return 0;
  }
  // The only answer other than 0, given before any pixel is written.
  if (image->kind != SMImageKind_BGRA) return kUnsupportedImageKind;
  bool hasAlpha = record->planes[kPlaneAlpha] != nullptr;
  // Alpha is applied for 8-bit samples only. A 16-bit frame goes through the plain conversion even
  // when it has an alpha plane.
  if (hasAlpha && record->byteSamples)
    ConvertCharYUV12AToBGRA(record, image);
  else if (record->byteSamples)
    ConvertCharYUV12ToBGRA(record, image);
  else
    ConvertShortYUV12ToBGRA(record, image);
  return 0;
}
