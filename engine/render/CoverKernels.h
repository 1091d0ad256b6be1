// Row kernels of the one-colour pass: glyph mask words combined into a pixel row's words, the
// words counted into cells, and cells written as 32-bit pixels (or the words written as pixels
// at once, when no cell needs keeping). Each has a portable form and,
// where PixelKernels.h picks SSE2, an SSE2 form that gives the same bytes; the rasteriser
// calls the plain names.
#ifndef VIREO_RENDER_COVERKERNELS_H
#define VIREO_RENDER_COVERKERNELS_H

#include "render/PixelKernels.h"

#include <cstdint>

namespace coverkernels {

// What a cell of each count writes: the pixel becomes source[n] plus each of its bytes times
// keep[n] / 256 (rounded down), n being the cell's count (its low seven bits). keep 256 with
// source 0 leaves the pixel; keep 0 replaces it; anything between composites source over it.
// The table follows from the colour: source[n] is each channel c of the two colour words
// (lanes of 0..255) as ((c x n) >> sampleBits) & 255, and with compositing a count whose
// alpha is below 255 goes over the pixel (alpha 0 leaves it); n = 0 leaves the pixel.
struct CellPixels {
  static constexpr int kCounts = 0x80;
  uint32_t source[kCounts];
  uint16_t keep[kCounts];
  uint32_t word0;  // blue | green << 16
  uint32_t word1;  // red | alpha << 16
  int32_t sampleBits;
  bool composite;
};

namespace portable {
// row[i] |= words[i] (exclusive: ^=) for n words.
void CombineWords(uint16_t* row, const uint16_t* words, int32_t n, bool exclusive);
// cells[i] = the bits set in words[i], and words[i] = 0, for n words.
void CountWords(uint16_t* words, uint8_t* cells, int32_t n);
// n cells written into the n pixels of row.
void ResolveCells(const uint8_t* cells, int32_t n, const CellPixels& table, uint32_t* row);
// CountWords and ResolveCells in one: each word's count written as its pixel, the word cleared.
void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row);
}  // namespace portable

#ifdef VIREO_PIXELS_SSE2
namespace sse2 {
void CombineWords(uint16_t* row, const uint16_t* words, int32_t n, bool exclusive);
void CountWords(uint16_t* words, uint8_t* cells, int32_t n);
// Sixteen cells at a time, the pixels worked out from the colour in the lanes; a blank
// sixteen leaves its pixels unread.
void ResolveCells(const uint8_t* cells, int32_t n, const CellPixels& table, uint32_t* row);
// Sixteen words at a time; a blank sixteen leaves its words and pixels alone, the pixels of
// any other are read and written whole.
void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row);
}  // namespace sse2
#ifdef VIREO_PIXELS_AVX2
namespace avx2 {
// The SSE2 form where the processor has AVX2, the plain background's pixels looked up sixteen
// at a time; else the SSE2 form.
void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row);
}  // namespace avx2
#endif
namespace chosen = sse2;
#else
namespace chosen = portable;
#endif

inline void CombineWords(uint16_t* row, const uint16_t* words, int32_t n, bool exclusive) {
  chosen::CombineWords(row, words, n, exclusive);
}
inline void CountWords(uint16_t* words, uint8_t* cells, int32_t n) { chosen::CountWords(words, cells, n); }
inline void ResolveCells(const uint8_t* cells, int32_t n, const CellPixels& table, uint32_t* row) {
  chosen::ResolveCells(cells, n, table, row);
}
inline void ResolveWords(uint16_t* words, int32_t n, const CellPixels& table, uint32_t* row) {
#ifdef VIREO_PIXELS_AVX2
  avx2::ResolveWords(words, n, table, row);
#else
  chosen::ResolveWords(words, n, table, row);
#endif
}

}  // namespace coverkernels

#endif
