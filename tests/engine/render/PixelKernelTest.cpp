// The row kernels' two forms give the same bytes: the portable form (the device's) and the
// one the build chose (SSE2 on x86_64), on copies at every alignment, random pixels, values
// with lanes beyond 255, every run length around the vector width, and smoothed rows at
// random fractions and steps. The portable form is also held to the per-pixel formulas it
// stands for.
#include "render/ColorMap.h"
#include "render/PixelKernels.h"
#include "render/PixelMath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

bool Same(const RGBI& a, const RGBI& b) { return std::memcmp(&a, &b, sizeof(RGBI)) == 0; }

std::vector<RGBI> RandomValues(std::mt19937& random, size_t n, bool wide) {
  std::vector<RGBI> v(n);
  for (RGBI& c : v) {
    auto lane = [&]() { return uint16_t(wide && random() % 7 == 0 ? random() : random() & 0xFF); };
    c = RGBI{lane(), lane(), lane(), lane()};
  }
  return v;
}

TEST(PixelKernelTest, SplitAndPackAgreeWithThePixelFormulas) {
  std::mt19937 random(7);
  for (int32_t n = 0; n < 19; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> pixels(size_t(n) + 1);
    for (uint32_t& p : pixels) p = uint32_t(random());
    std::vector<RGBI> portable(size_t(n) + 1, RGBI{9, 9, 9, 9}), chosen = portable;
    pixelkernels::portable::SplitPixels(pixels.data(), portable.data(), n);
    pixelkernels::SplitPixels(pixels.data(), chosen.data(), n);
    for (int32_t i = 0; i <= n; ++i) {
      RGBI want{9, 9, 9, 9};
      if (i < n) Pixel32ToRGBI(pixels[size_t(i)], &want);
      EXPECT_TRUE(Same(portable[size_t(i)], want)) << i;
      EXPECT_TRUE(Same(chosen[size_t(i)], want)) << i;
    }
    const std::vector<RGBI> values = RandomValues(random, size_t(n), true);
    std::vector<uint32_t> packedPortable(size_t(n) + 1, 7u), packedChosen = packedPortable;
    pixelkernels::portable::PackPixels(values.data(), packedPortable.data(), n);
    pixelkernels::PackPixels(values.data(), packedChosen.data(), n);
    for (int32_t i = 0; i <= n; ++i) {
      const uint32_t want = i < n ? RGBIToPixel32(values[size_t(i)]) : 7u;
      EXPECT_EQ(packedPortable[size_t(i)], want) << i;
      EXPECT_EQ(packedChosen[size_t(i)], want) << i;
    }
  }
}

// Composites of every length around the vector width, over random pixels, with alphas of 0,
// 255, above 255 and in between, and lanes beyond 255: both forms give the per-pixel formula.
TEST(PixelKernelTest, CompositeRowsAgreeWithThePixelFormula) {
  std::mt19937 random(13);
  const uint16_t kAlphas[] = {0, 1, 128, 254, 255, 256, 300, 0xFFFF};
  for (int32_t n = 0; n < 19; ++n) {
    SCOPED_TRACE(n);
    std::vector<RGBI> values = RandomValues(random, size_t(n), true);
    for (RGBI& c : values) {
      if (random() % 2) c.alpha = kAlphas[random() % 8];
    }
    std::vector<uint32_t> under(size_t(n) + 1);
    for (uint32_t& p : under) p = uint32_t(random());
    std::vector<uint32_t> portable = under, chosen = under;
    pixelkernels::portable::CompositeRow(values.data(), portable.data(), n);
    pixelkernels::CompositeRow(values.data(), chosen.data(), n);
    for (int32_t i = 0; i <= n; ++i) {
      const uint32_t old = under[size_t(i)];
      uint32_t want = old;
      if (i < n && values[size_t(i)].alpha != 0) {
        const uint32_t src = RGBIToPixel32(values[size_t(i)]);
        want = values[size_t(i)].alpha >= 255 ? src : OverPixel32(src, old);
      }
      EXPECT_EQ(portable[size_t(i)], want) << i;
      EXPECT_EQ(chosen[size_t(i)], want) << i;
    }
  }
}

// Copies of every length around the block and alignment steps, from sources at every byte
// offset to targets at every word offset, touch exactly their own pixels.
TEST(PixelKernelTest, CopiesMoveExactlyTheirPixelsAtEveryAlignment) {
  std::mt19937 random(5);
  std::vector<uint8_t> source(4 * 80 + 4);
  for (uint8_t& b : source) b = uint8_t(random());
  for (int32_t n = 0; n < 70; ++n) {
    for (size_t from = 0; from < 4; ++from) {
      for (size_t to = 0; to < 4; ++to) {
        std::vector<uint32_t> portable(80 + 8, 0xA5A5A5A5u), chosen = portable;
        pixelkernels::portable::CopyPixels(source.data() + from, portable.data() + to, n);
        pixelkernels::CopyPixels(source.data() + from, chosen.data() + to, n);
        std::vector<uint32_t> want(portable.size(), 0xA5A5A5A5u);
        if (n > 0) std::memcpy(want.data() + to, source.data() + from, 4 * size_t(n));
        ASSERT_EQ(portable, want) << n << " " << from << " " << to;
        ASSERT_EQ(chosen, want) << n << " " << from << " " << to;
      }
    }
  }
}

TEST(PixelKernelTest, MapThenScaleAgreesWithTheTablesForEveryValue) {
  std::mt19937 random(11);
  struct Terms {
    int alphaMul, redMul, redAdd, greenMul, greenAdd, blueMul, blueAdd;
  };
  const Terms cases[] = {
      {255, 200, 0, 256, 20, 256, 0},                                             // tables then factor
      {128, 256, 0, 256, 0, 256, 0},                                              // factor only
      {0, 256, 0, 256, 0, 256, 0},                                                // factor 0
      {-40, 128, 0, 256, 0, 256, 0},                                              // negative alpha multiplier: factor 0
      {200, -300, 255, 32767, -32768, 0, 0},                                      // extreme terms
      {255, 300, -40, 10, 100, -256, 255},   {180, 100, -40, 0, 300, 256, -255},  // multipliers 0..256 with large terms
      {255, 128, 60, 256, 0, 200, -30},                                           // terms on red and blue only
      {128, 256, 0, 100, 0, 256, 0},                                              // green scaled alone
      {255, 256, 40, 256, 0, 256, -20},                                           // terms without multipliers
  };
  for (const Terms& t : cases) {
    ColorTransform transform;
    transform.alphaMul = int16_t(t.alphaMul);
    transform.redMul = int16_t(t.redMul);
    transform.redAdd = int16_t(t.redAdd);
    transform.greenMul = int16_t(t.greenMul);
    transform.greenAdd = int16_t(t.greenAdd);
    transform.blueMul = int16_t(t.blueMul);
    transform.blueAdd = int16_t(t.blueAdd);
    transform.CalcFlags();
    RColorMap map;
    BuildColorMap(&map, transform, false);
    ASSERT_TRUE(map.mode == RColorMap::kTablesThenFactor || map.mode == RColorMap::kFactorOnly);
    for (bool wide : {false, true}) {
      const std::vector<RGBI> values = RandomValues(random, 203, wide);
      std::vector<RGBI> portable = values, chosen = values;
      pixelkernels::portable::MapThenScale(&map, portable.data(), int32_t(values.size()));
      pixelkernels::MapThenScale(&map, chosen.data(), int32_t(values.size()));
      for (size_t i = 0; i < values.size(); ++i) {
        const RGBI& c = values[i];
        auto index = [](uint16_t v) { return v > 255 ? 255 : v; };
        const bool tables = map.mode == RColorMap::kTablesThenFactor;
        const uint32_t w0 =
            tables ? uint32_t(map.blue[index(c.blue)]) | uint32_t(map.green[index(c.green)]) << 16 : RGBIWord0(c);
        const uint32_t w1 = tables ? uint32_t(map.red[index(c.red)]) | uint32_t(c.alpha) << 16 : RGBIWord1(c);
        RGBI want;
        RGBISetWords(&want, ((w0 * map.alpha[0]) >> 8) & kLaneMask, ((w1 * map.alpha[0]) >> 8) & kLaneMask);
        ASSERT_TRUE(Same(portable[i], want)) << t.redMul << " value " << i;
        ASSERT_TRUE(Same(chosen[i], want)) << t.redMul << " value " << i;
      }
    }
    // Pixels mapped straight: as split, mapped and packed in turn (203: a tail of three).
    std::vector<uint32_t> pixels(203), portable(203), chosen(203);
    for (uint32_t& p : pixels) p = uint32_t(random());
    std::vector<RGBI> split(pixels.size());
    pixelkernels::portable::SplitPixels(pixels.data(), split.data(), int32_t(split.size()));
    pixelkernels::portable::MapThenScale(&map, split.data(), int32_t(split.size()));
    pixelkernels::portable::MapPixels(&map, pixels.data(), portable.data(), int32_t(pixels.size()));
    pixelkernels::MapPixels(&map, pixels.data(), chosen.data(), int32_t(pixels.size()));
    // The four-pixel form as well where the chosen one takes eight at a time.
    std::vector<uint32_t> narrow = portable;
#ifdef VIREO_PIXELS_SSE2
    pixelkernels::sse2::MapPixels(&map, pixels.data(), narrow.data(), int32_t(pixels.size()));
#endif
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(portable[i], RGBIToPixel32(split[i])) << t.redMul << " pixel " << i;
      ASSERT_EQ(chosen[i], portable[i]) << t.redMul << " pixel " << i;
      ASSERT_EQ(narrow[i], portable[i]) << t.redMul << " pixel " << i;
    }
  }
}

TEST(PixelKernelTest, SmoothedRowsAgreeWithTheBilinearFormula) {
  std::mt19937 random(13);
  const int32_t w = 37;
  std::vector<uint32_t> top(size_t(w) + 1), bottom(size_t(w) + 1);
  for (int round = 0; round < 200; ++round) {
    for (uint32_t& p : top) p = uint32_t(random());
    for (uint32_t& p : bottom) p = uint32_t(random());
    const uint32_t fy = random() & 0xFF;
    const int32_t step = int32_t(random() % 0x30000) - 0x18000;
    const int32_t n = 1 + int32_t(random() % 24);
    // A start from which all n columns stay inside [0, w - 2].
    const int64_t reach = int64_t(step) * (n - 1);
    const int64_t low = reach < 0 ? -reach : 0, high = (int64_t(w - 1) << 16) - 1 - (reach > 0 ? reach : 0);
    if (high < low) continue;
    const int32_t x = int32_t(low + int64_t(random() % uint64_t(high - low + 1)));
    std::vector<uint32_t> portable(static_cast<size_t>(n)), chosen(static_cast<size_t>(n));
    const auto* t = reinterpret_cast<const uint8_t*>(top.data());
    const auto* b = reinterpret_cast<const uint8_t*>(bottom.data());
    pixelkernels::portable::BlendRow32(t, b, x, step, fy, n, portable.data());
    pixelkernels::BlendRow32(t, b, x, step, fy, n, chosen.data());
    // The four-pixel form as well where the chosen one takes eight at a time.
    std::vector<uint32_t> narrow = portable;
#ifdef VIREO_PIXELS_SSE2
    pixelkernels::sse2::BlendRow32(t, b, x, step, fy, n, narrow.data());
#endif
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(narrow[size_t(i)], portable[size_t(i)]) << "round " << round << " pixel " << i;
      const int32_t px = x + i * step;
      const int32_t ix = px >> 16;
      const uint32_t want = BlendPixels32(top[size_t(ix)], top[size_t(ix) + 1], bottom[size_t(ix)],
                                          bottom[size_t(ix) + 1], MakeBilinearWeights(px, int32_t(fy << 8)));
      ASSERT_EQ(portable[size_t(i)], want) << "round " << round << " pixel " << i;
      ASSERT_EQ(chosen[size_t(i)], want) << "round " << round << " pixel " << i;
    }
  }
}

// Every pair of fractions: the rows are sampled at x fractions 0..255 in turn, at each row
// fraction, so that every weight of the lanes' form meets its formula.
TEST(PixelKernelTest, SmoothedRowsAgreeAtEveryPairOfFractions) {
  std::mt19937 random(17);
  std::vector<uint32_t> top(4), bottom(4);
  const auto* t = reinterpret_cast<const uint8_t*>(top.data());
  const auto* b = reinterpret_cast<const uint8_t*>(bottom.data());
  const int32_t n = 512;  // x = i x 256: fraction i & 255 in columns 0 and 1
  std::vector<uint32_t> chosen(static_cast<size_t>(n));
  for (uint32_t fy = 0; fy < 256; ++fy) {
    for (uint32_t& p : top) p = uint32_t(random());
    for (uint32_t& p : bottom) p = uint32_t(random());
    pixelkernels::BlendRow32(t, b, 0, 0x100, fy, n, chosen.data());
    std::vector<uint32_t> narrow = chosen;
#ifdef VIREO_PIXELS_SSE2
    pixelkernels::sse2::BlendRow32(t, b, 0, 0x100, fy, n, narrow.data());
#endif
    for (int32_t i = 0; i < n; ++i) {
      const size_t ix = size_t(i >> 8);
      const uint32_t want = BlendPixels32(top[ix], top[ix + 1], bottom[ix], bottom[ix + 1],
                                          BilinearWeightsOfFractions(uint32_t(i) & 0xFF, fy));
      ASSERT_EQ(chosen[size_t(i)], want) << "fy " << fy << " pixel " << i;
      ASSERT_EQ(narrow[size_t(i)], want) << "fy " << fy << " pixel " << i;
    }
  }
}

}  // namespace
