// The one-colour pass's row kernels: both forms (the portable one and the one the build chose)
// give the per-cell formulas they stand for (words written straight as pixels give what their
// counted cells give), at every length around the vector width, on
// random words and cells (cut bits included), for pixel tables that replace, composite and
// leave pixels, and they touch nothing past their n.
#include "render/CoverKernels.h"
#include "render/PixelMath.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using coverkernels::CellPixels;

uint32_t Bits(uint32_t w) { return uint32_t(__builtin_popcount(w)); }

// What a cell writes over a pixel, as the pass wrote it cell by cell: nothing for a count of
// 0, the table's pixel where it replaces, the pixel composited over it otherwise.
uint32_t CellOver(uint8_t cell, uint32_t pixel, uint32_t source, bool over) {
  const uint32_t n = cell & 0x7Fu;
  if (n == 0) return pixel;
  if (!over) return source;
  return source == 0 ? pixel : OverPixel32(source, pixel);
}

// A table as the rasteriser sets it up for a colour: with compositing, counts whose alpha is
// below 255 go over the pixel (alpha 0 leaves it); without, every count replaces it.
struct Table {
  CellPixels pixels;
  uint32_t source[CellPixels::kCounts];
  bool over[CellPixels::kCounts];
};

Table MakeTable(uint32_t colour, bool composite, int32_t factor) {
  Table t{};
  const uint32_t word0 = PixelWord0(colour), word1 = PixelWord1(colour);
  for (uint32_t n = 0; n < uint32_t(CellPixels::kCounts); ++n) {
    const uint32_t pixel = WordsToPixel32(((word0 * n) >> factor) & kLaneMask, ((word1 * n) >> factor) & kLaneMask);
    t.over[n] = composite && (pixel >> 24) < 255;
    t.source[n] = t.over[n] && (pixel >> 24) == 0 ? 0 : pixel;
    t.pixels.source[n] = n == 0 ? 0 : t.source[n];
    t.pixels.keep[n] = uint16_t(n == 0 ? 256 : !t.over[n] ? 0 : 256 - (t.source[n] >> 24));
  }
  t.pixels.word0 = word0;
  t.pixels.word1 = word1;
  t.pixels.sampleBits = factor;
  t.pixels.composite = composite;
  return t;
}

// The colours and passes the pixel tables are made for.
struct ColourCase {
  const char* name;
  uint32_t colour;
  bool composite;
  int32_t factor;
};
const ColourCase kColourCases[] = {
    {"opaque black composited, factor 4", 0xFF000000u, true, 4},
    {"opaque colour composited, factor 2", 0xFF3080C0u, true, 2},
    {"half-transparent colour composited", 0x80402010u, true, 4},
    {"opaque colour replacing", 0xFF3080C0u, false, 4},
    {"colour brighter than its alpha", 0x40FFFFFFu, true, 4},
};

TEST(CoverKernelTest, CellsWriteWhatEachCellWroteAlone) {
  std::mt19937 random(29);
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(c.name);
    const Table table = MakeTable(c.colour, c.composite, c.factor);
    const uint32_t full = uint32_t(1) << c.factor;
    for (int32_t n = 0; n < 70; ++n) {
      SCOPED_TRACE(n);
      std::vector<uint8_t> cells(size_t(n) + 1);
      for (uint8_t& cell : cells) {
        // Blank stretches, whole pixels and edges, as text leaves them; now and then a cut.
        const uint32_t pick = random() % 4;
        cell = uint8_t(pick == 0 ? 0 : pick == 1 ? full : random() % (full + 1));
        if (random() % 9 == 0) cell = uint8_t(random() % 128);  // any count a cell can hold
        if (random() % 5 == 0) cell = uint8_t(cell | 0x80);
      }
      if (n >= 16 && random() % 2) std::fill(cells.begin(), cells.begin() + 16, uint8_t(0));
      std::vector<uint32_t> below(size_t(n) + 1);
      for (uint32_t& p : below) p = random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random());
      std::vector<uint32_t> portable = below, chosen = below;
      coverkernels::portable::ResolveCells(cells.data(), n, table.pixels, portable.data());
      coverkernels::ResolveCells(cells.data(), n, table.pixels, chosen.data());
      for (int32_t i = 0; i <= n; ++i) {
        const uint32_t n8 = cells[size_t(i)] & 0x7Fu;
        const uint32_t want =
            i < n ? CellOver(cells[size_t(i)], below[size_t(i)], table.source[n8], table.over[n8]) : below[size_t(i)];
        EXPECT_EQ(portable[size_t(i)], want) << i;
        EXPECT_EQ(chosen[size_t(i)], want) << i;
      }
    }
  }
}

// Words written straight as pixels: what counting them into cells and writing the cells
// gives, with every word cleared and nothing past n touched; over pixels of any colour, and
// over a plain background (text's usual one) with a few others on it.
TEST(CoverKernelTest, WordsWriteWhatTheirCountedCellsWrite) {
  const struct {
    const char* name;
    uint32_t plain;  // 0: pixels of any colour
    int others;      // one pixel in this many is not the plain one
  } kBackgrounds[] = {{"any pixels", 0, 0}, {"plain white", 0xFFFFFFFFu, 23}, {"plain colour", 0xFF204080u, 7}};
  for (const auto& background : kBackgrounds) {
    SCOPED_TRACE(background.name);
    std::mt19937 random(37);
    for (const ColourCase& c : kColourCases) {
      SCOPED_TRACE(c.name);
      const Table table = MakeTable(c.colour, c.composite, c.factor);
      const uint32_t lanes = (uint32_t(1) << (c.factor * c.factor)) - 1;
      for (int32_t n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint16_t> words(size_t(n) + 1);
        for (uint16_t& w : words) {
          const uint32_t pick = random() % 4;
          w = uint16_t(pick == 0 ? 0 : pick == 1 ? lanes : random() & lanes);
        }
        if (n >= 16 && random() % 2) std::fill(words.begin(), words.begin() + 16, uint16_t(0));
        std::vector<uint32_t> below(size_t(n) + 1);
        for (uint32_t& p : below) {
          if (background.plain != 0)
            p = random() % uint32_t(background.others) == 0 ? uint32_t(random()) : background.plain;
          else
            p = random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random());
        }
        std::vector<uint8_t> cells(size_t(n) + 1);
        for (int32_t i = 0; i < n; ++i) cells[size_t(i)] = uint8_t(Bits(words[size_t(i)]));
        std::vector<uint32_t> want = below, portable = below, chosen = below;
        coverkernels::portable::ResolveCells(cells.data(), n, table.pixels, want.data());
        std::vector<uint16_t> portableWords = words, chosenWords = words;
        coverkernels::portable::ResolveWords(portableWords.data(), n, table.pixels, portable.data());
        coverkernels::ResolveWords(chosenWords.data(), n, table.pixels, chosen.data());
        for (int32_t i = 0; i <= n; ++i) {
          EXPECT_EQ(portable[size_t(i)], want[size_t(i)]) << i;
          EXPECT_EQ(chosen[size_t(i)], want[size_t(i)]) << i;
          const uint16_t left = i < n ? 0 : words[size_t(i)];
          EXPECT_EQ(portableWords[size_t(i)], left) << i;
          EXPECT_EQ(chosenWords[size_t(i)], left) << i;
        }
#ifdef VIREO_PIXELS_AVX2
        // Where the processor has AVX2 the plain name takes the shuffling form: the SSE2 one
        // must still give the same.
        std::vector<uint32_t> sse2 = below;
        std::vector<uint16_t> sse2Words = words;
        coverkernels::sse2::ResolveWords(sse2Words.data(), n, table.pixels, sse2.data());
        for (int32_t i = 0; i <= n; ++i) {
          EXPECT_EQ(sse2[size_t(i)], want[size_t(i)]) << i;
          EXPECT_EQ(sse2Words[size_t(i)], i < n ? 0 : words[size_t(i)]) << i;
        }
#endif
      }
    }
  }
}

TEST(CoverKernelTest, WordsCombineAndCountAsTheirBits) {
  std::mt19937 random(31);
  for (const bool exclusive : {false, true}) {
    for (int32_t n = 0; n < 40; ++n) {
      SCOPED_TRACE(n);
      std::vector<uint16_t> row(size_t(n) + 1), words(size_t(n) + 1);
      for (uint16_t& w : row) w = uint16_t(random());
      for (uint16_t& w : words) w = uint16_t(random());
      std::vector<uint16_t> portable = row, chosen = row;
      coverkernels::portable::CombineWords(portable.data(), words.data(), n, exclusive);
      coverkernels::CombineWords(chosen.data(), words.data(), n, exclusive);
      for (int32_t i = 0; i <= n; ++i) {
        const uint16_t want =
            i < n ? uint16_t(exclusive ? row[size_t(i)] ^ words[size_t(i)] : row[size_t(i)] | words[size_t(i)])
                  : row[size_t(i)];
        EXPECT_EQ(portable[size_t(i)], want) << i;
        EXPECT_EQ(chosen[size_t(i)], want) << i;
      }
      const std::vector<uint16_t> combined = chosen;
      std::vector<uint8_t> portableCells(size_t(n) + 1, 0xEE), chosenCells = portableCells;
      coverkernels::portable::CountWords(portable.data(), portableCells.data(), n);
      coverkernels::CountWords(chosen.data(), chosenCells.data(), n);
      for (int32_t i = 0; i <= n; ++i) {
        const bool in = i < n;
        EXPECT_EQ(portableCells[size_t(i)], in ? Bits(combined[size_t(i)]) : 0xEEu) << i;
        EXPECT_EQ(chosenCells[size_t(i)], portableCells[size_t(i)]) << i;
        EXPECT_EQ(portable[size_t(i)], in ? 0u : combined[size_t(i)]) << i;
        EXPECT_EQ(chosen[size_t(i)], portable[size_t(i)]) << i;
      }
    }
  }
}

}  // namespace
