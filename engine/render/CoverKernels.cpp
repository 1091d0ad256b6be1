// The row kernels of CoverKernels.h: the portable forms, and the SSE2 forms that do the same
// byte arithmetic in 16-bit lanes (a byte times a keep of at most 256 stays below 65536).
#include "render/CoverKernels.h"

#ifdef VIREO_PIXELS_SSE2
#include <emmintrin.h>
#endif
#ifdef VIREO_PIXELS_AVX2
#include <immintrin.h>
#endif

namespace coverkernels {

namespace {

inline uint32_t WordBits(uint32_t w) {
  w = w - ((w >> 1) & 0x5555u);
  w = (w & 0x3333u) + ((w >> 2) & 0x3333u);
  w = (w + (w >> 4)) & 0x0F0Fu;
  return (w + (w >> 8)) & 0x1Fu;
}

inline uint32_t ResolvePixel(uint32_t pixel, uint32_t source, uint32_t keep) {
  const uint32_t redBlue = (((pixel & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu;
  const uint32_t alphaGreen = ((((pixel >> 8) & 0x00FF00FFu) * keep) >> 8) & 0x00FF00FFu;
  return source + (redBlue | (alphaGreen << 8));
}

}  // namespace

namespace portable {

void CombineWords(uint16_t* row, const uint16_t* words, int32_t n, bool exclusive) {
  if (exclusive) {
    for (int32_t i = 0; i < n; ++i) row[i] = uint16_t(row[i] ^ words[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) row[i] = uint16_t(row[i] | words[i]);
  }
}

void CountWords(uint16_t* words, uint8_t* cells, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    cells[i] = uint8_t(WordBits(words[i]));
    words[i] = 0;
  }
}

void ResolveCells(const uint8_t* cells, int32_t n, const CellPixels& table, uint32_t* row) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t count = cells[i] & uint32_t(CellPixels::kCounts - 1);
    if (count != 0) row[i] = ResolvePixel(row[i], table.source[count], table.keep[count]);
  }
}

void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t count = WordBits(words[i]);
    words[i] = 0;
    if (count != 0) row[i] = ResolvePixel(row[i], table.source[count], table.keep[count]);
  }
}

}  // namespace portable

#ifdef VIREO_PIXELS_SSE2
namespace sse2 {

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The bits set in each 16-bit lane.
inline __m128i LaneBits(__m128i w) {
  w = _mm_sub_epi16(w, _mm_and_si128(_mm_srli_epi16(w, 1), _mm_set1_epi16(0x5555)));
  w = _mm_add_epi16(_mm_and_si128(w, _mm_set1_epi16(0x3333)),
                    _mm_and_si128(_mm_srli_epi16(w, 2), _mm_set1_epi16(0x3333)));
  w = _mm_and_si128(_mm_add_epi16(w, _mm_srli_epi16(w, 4)), _mm_set1_epi16(0x0F0F));
  return _mm_and_si128(_mm_add_epi16(w, _mm_srli_epi16(w, 8)), _mm_set1_epi16(0x1F));
}

// The colour's channels as 16-bit lanes of two pixels, and what the pass does with them.
struct CellLanes {
  explicit CellLanes(const CellPixels& t)
      : colour(_mm_setr_epi16(int16_t(t.word0 & 0xFF), int16_t(t.word0 >> 16), int16_t(t.word1 & 0xFF),
                              int16_t(t.word1 >> 16), int16_t(t.word0 & 0xFF), int16_t(t.word0 >> 16),
                              int16_t(t.word1 & 0xFF), int16_t(t.word1 >> 16))),
        bits(_mm_cvtsi32_si128(t.sampleBits)),
        composite(t.composite) {}
  __m128i colour;
  __m128i bits;
  bool composite;
};

// Two pixels' sources and keeps from their counts, each count in four lanes.
inline void TwoPixels(const CellLanes& lanes, __m128i counts, __m128i* source, __m128i* keep) {
  const __m128i bytes = _mm_set1_epi16(0xFF), whole = _mm_set1_epi16(256);
  __m128i s = _mm_and_si128(_mm_srl_epi16(_mm_mullo_epi16(lanes.colour, counts), lanes.bits), bytes);
  if (!lanes.composite) {
    // Every count replaces the pixel; a count of 0 leaves it.
    *keep = _mm_and_si128(_mm_cmpeq_epi16(counts, _mm_setzero_si128()), whole);
    *source = s;
    return;
  }
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i over = _mm_cmplt_epi16(alpha, _mm_set1_epi16(255));
  const __m128i clear = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
  *keep = _mm_and_si128(_mm_sub_epi16(whole, alpha), over);
  *source = _mm_andnot_si128(clear, s);
}

// Four pixels from four cells (counts already without the cut bit), the first in the low byte.
inline void ResolveFour(uint32_t four, const CellLanes& lanes, uint32_t* row) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i counts = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), zero);
  const __m128i pairs = _mm_unpacklo_epi16(counts, counts);
  __m128i sourceLow, keepLow, sourceHigh, keepHigh;
  TwoPixels(lanes, _mm_unpacklo_epi32(pairs, pairs), &sourceLow, &keepLow);
  TwoPixels(lanes, _mm_unpackhi_epi32(pairs, pairs), &sourceHigh, &keepHigh);
  const __m128i pixels = Load(row);
  __m128i low = _mm_unpacklo_epi8(pixels, zero), high = _mm_unpackhi_epi8(pixels, zero);
  low = _mm_srli_epi16(_mm_mullo_epi16(low, keepLow), 8);
  high = _mm_srli_epi16(_mm_mullo_epi16(high, keepHigh), 8);
  Store(row, _mm_add_epi32(_mm_packus_epi16(sourceLow, sourceHigh), _mm_packus_epi16(low, high)));
}

}  // namespace

void CombineWords(uint16_t* row, const uint16_t* words, int32_t n, bool exclusive) {
  int32_t i = 0;
  if (exclusive) {
    for (; i + 8 <= n; i += 8) Store(row + i, _mm_xor_si128(Load(row + i), Load(words + i)));
  } else {
    for (; i + 8 <= n; i += 8) Store(row + i, _mm_or_si128(Load(row + i), Load(words + i)));
  }
  portable::CombineWords(row + i, words + i, n - i, exclusive);
}

void CountWords(uint16_t* words, uint8_t* cells, int32_t n) {
  int32_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i first = LaneBits(Load(words + i)), second = LaneBits(Load(words + i + 8));
    Store(cells + i, _mm_packus_epi16(first, second));
    Store(words + i, zero);
    Store(words + i + 8, zero);
  }
  portable::CountWords(words + i, cells + i, n - i);
}

namespace {

// Sixteen counts (a byte each) written into their pixels; blank fours are left unread.
inline void ResolveSixteen(__m128i sixteen, const CellLanes& lanes, uint32_t* row) {
  const uint32_t blank = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_setzero_si128())));
  if (blank == 0xFFFFu) return;
  alignas(16) uint32_t counts[4];
  Store(counts, sixteen);
  for (int32_t q = 0; q < 4; ++q) {
    if (((blank >> (4 * q)) & 0xFu) != 0xFu) ResolveFour(counts[q], lanes, row + 4 * q);
  }
}

}  // namespace

void ResolveCells(const uint8_t* cells, int32_t n, const CellPixels& table, uint32_t* row) {
  const __m128i countBits = _mm_set1_epi8(CellPixels::kCounts - 1);
  const CellLanes lanes(table);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) ResolveSixteen(_mm_and_si128(Load(cells + i), countBits), lanes, row + i);
  portable::ResolveCells(cells + i, n - i, table, row + i);
}

namespace {

// The counts a word can hold (0 to 16), their sources and their keeps in the four lanes of a
// pixel, looked up rather than worked out: the same bytes as ResolveFour's.
struct WordPixels {
  static constexpr int kCounts = 17;
  explicit WordPixels(const CellPixels& t) {
    for (int n = 0; n < kCounts; ++n) {
      source[n] = t.source[n];
      keep[n] = uint64_t(t.keep[n]) * 0x0001000100010001ull;
    }
  }
  uint32_t source[kCounts];
  uint64_t keep[kCounts];
};

inline __m128i KeepPair(const WordPixels& t, uint8_t first, uint8_t second) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.keep[first])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.keep[second])));
}

// Four pixels from the four counts at c.
inline void ResolveFourCounts(const uint8_t* c, const WordPixels& t, uint32_t* row) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i source = _mm_setr_epi32(int32_t(t.source[c[0]]), int32_t(t.source[c[1]]), int32_t(t.source[c[2]]),
                                        int32_t(t.source[c[3]]));
  const __m128i pixels = Load(row);
  const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), KeepPair(t, c[0], c[1])), 8);
  const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), KeepPair(t, c[2], c[3])), 8);
  Store(row, _mm_add_epi32(source, _mm_packus_epi16(low, high)));
}

}  // namespace

// The pixels every count makes of one background pixel, worked out as ResolveFourCounts does.
struct BackgroundPixels {
  void Make(uint32_t pixel, const WordPixels& t) {
    background = _mm_set1_epi32(int32_t(pixel));
    for (int32_t c = 0; c < WordPixels::kCounts; c += 4) {
      alignas(16) uint32_t four[4] = {pixel, pixel, pixel, pixel};
      const uint8_t counts[4] = {uint8_t(c), uint8_t(c + 1 < WordPixels::kCounts ? c + 1 : 0),
                                 uint8_t(c + 2 < WordPixels::kCounts ? c + 2 : 0),
                                 uint8_t(c + 3 < WordPixels::kCounts ? c + 3 : 0)};
      ResolveFourCounts(counts, t, four);
      for (int32_t k = 0; k < 4 && c + k < WordPixels::kCounts; ++k) made[c + k] = four[k];
    }
    ready = true;
  }
  __m128i background = _mm_setzero_si128();
  uint32_t made[WordPixels::kCounts] = {};
  bool ready = false;
};

void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row) {
  const __m128i zero = _mm_setzero_si128();
  const WordPixels pixels(table);
  // Text mostly lies on one plain background: four pixels of it take their results from the
  // counts alone.
  BackgroundPixels plain;
  alignas(16) uint8_t counts[16];
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i first = Load(words + i), second = Load(words + i + 8);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(first, second), zero)) == 0xFFFF) continue;
    Store(words + i, zero);
    Store(words + i + 8, zero);
    if (!plain.ready) plain.Make(row[i], pixels);
    // Blank fours among them are written too (a count of 0 keeps its pixel whole): text
    // leaves them at random, and a branch per four costs more than the four.
    Store(counts, _mm_packus_epi16(LaneBits(first), LaneBits(second)));
    for (int32_t q = 0; q < 4; ++q) {
      uint32_t* at = row + i + 4 * q;
      const uint8_t* c = counts + 4 * q;
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(Load(at), plain.background)) == 0xFFFF) {
        Store(at, _mm_setr_epi32(int32_t(plain.made[c[0]]), int32_t(plain.made[c[1]]), int32_t(plain.made[c[2]]),
                                 int32_t(plain.made[c[3]])));
      } else {
        ResolveFourCounts(c, pixels, at);
      }
    }
  }
  portable::ResolveWords(words + i, n - i, table, row + i);
}

}  // namespace sse2

#ifdef VIREO_PIXELS_AVX2
namespace avx2 {

namespace {

#define VIREO_AVX2 __attribute__((target("avx2")))

// The pixels every count makes of the plain background, a byte of each at a time: byte k of
// counts 0 to 15 in channel[k] (looked up with a byte shuffle), byte k of count 16 in full[k].
struct PlainBytes {
  VIREO_AVX2 void Make(const sse2::BackgroundPixels& plain) {
    for (int32_t k = 0; k < 4; ++k) {
      alignas(16) uint8_t bytes[16];
      for (int32_t c = 0; c < 16; ++c) bytes[c] = uint8_t(plain.made[c] >> (8 * k));
      channel[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
      full[k] = _mm_set1_epi8(char(uint8_t(plain.made[16] >> (8 * k))));
    }
  }
  __m128i channel[4] = {};
  __m128i full[4] = {};
};

// Sixteen pixels of the plain background from their counts (0 to 16), four to a register.
VIREO_AVX2 inline void PlainSixteen(const PlainBytes& bytes, __m128i counts, __m128i out[4]) {
  const __m128i whole = _mm_cmpeq_epi8(counts, _mm_set1_epi8(16));
  __m128i b[4];
  for (int32_t k = 0; k < 4; ++k) {
    b[k] = _mm_blendv_epi8(_mm_shuffle_epi8(bytes.channel[k], counts), bytes.full[k], whole);
  }
  const __m128i low01 = _mm_unpacklo_epi8(b[0], b[1]), high01 = _mm_unpackhi_epi8(b[0], b[1]);
  const __m128i low23 = _mm_unpacklo_epi8(b[2], b[3]), high23 = _mm_unpackhi_epi8(b[2], b[3]);
  out[0] = _mm_unpacklo_epi16(low01, low23);
  out[1] = _mm_unpackhi_epi16(low01, low23);
  out[2] = _mm_unpacklo_epi16(high01, high23);
  out[3] = _mm_unpackhi_epi16(high01, high23);
}

// The SSE2 form with the plain background's pixels looked up sixteen at a time by byte
// shuffles instead of one at a time.
VIREO_AVX2 void ShuffleWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row) {
  const __m128i zero = _mm_setzero_si128();
  const sse2::WordPixels pixels(table);
  sse2::BackgroundPixels plain;
  PlainBytes bytes;
  alignas(16) uint8_t counts[16];
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i first = sse2::Load(words + i), second = sse2::Load(words + i + 8);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(first, second), zero)) == 0xFFFF) continue;
    sse2::Store(words + i, zero);
    sse2::Store(words + i + 8, zero);
    if (!plain.ready) {
      plain.Make(row[i], pixels);
      bytes.Make(plain);
    }
    const __m128i sixteen = _mm_packus_epi16(sse2::LaneBits(first), sse2::LaneBits(second));
    __m128i made[4], same[4];
    PlainSixteen(bytes, sixteen, made);
    for (int32_t q = 0; q < 4; ++q) same[q] = _mm_cmpeq_epi32(sse2::Load(row + i + 4 * q), plain.background);
    const __m128i all = _mm_and_si128(_mm_and_si128(same[0], same[1]), _mm_and_si128(same[2], same[3]));
    if (_mm_movemask_epi8(all) == 0xFFFF) {
      for (int32_t q = 0; q < 4; ++q) sse2::Store(row + i + 4 * q, made[q]);
      continue;
    }
    sse2::Store(counts, sixteen);
    for (int32_t q = 0; q < 4; ++q) {
      if (_mm_movemask_epi8(same[q]) == 0xFFFF) {
        sse2::Store(row + i + 4 * q, made[q]);
      } else {
        sse2::ResolveFourCounts(counts + 4 * q, pixels, row + i + 4 * q);
      }
    }
  }
  portable::ResolveWords(words + i, n - i, table, row + i);
}

#undef VIREO_AVX2

}  // namespace

void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row) {
  if (pixelkernels::avx2::HasAvx2())
    ShuffleWords(words, n, table, row);
  else
    sse2::ResolveWords(words, n, table, row);
}

}  // namespace avx2
#endif  // VIREO_PIXELS_AVX2
#endif  // VIREO_PIXELS_SSE2

}  // namespace coverkernels
