// Colour transforms and colour maps: flags, concatenation, clamping at the limits, and the
// four colour-map modes on premultiplied pixels.
#include "render/ColorMap.h"
#include "render/ColorTransform.h"

#include <gtest/gtest.h>

namespace {

// A multiplier of 256 stands for one, and each term is narrowed to 16 bits, so arguments must lie
// in -32768 to 32767. CalcFlags has to come after the terms, since it derives the flags from them.
ColorTransform Make(int aMul, int aAdd, int rMul, int rAdd, int gMul, int gAdd, int bMul, int bAdd) {
  ColorTransform t;
  t.alphaMul = int16_t(aMul);
  t.alphaAdd = int16_t(aAdd);
  t.redMul = int16_t(rMul);
  t.redAdd = int16_t(rAdd);
  t.greenMul = int16_t(gMul);
  t.greenAdd = int16_t(gAdd);
  t.blueMul = int16_t(bMul);
  t.blueAdd = int16_t(bAdd);
  t.CalcFlags();
  return t;
}

// Braced RGBI values in these tests run blue, green, red, alpha, while braced SRGB values run red,
// green, blue, alpha.
bool SameRGBI(const RGBI& a, const RGBI& b) {
  return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

// One channel off its neutral value is enough to set a flag: red + 1 alone gives kNeedAdd. In the
// last case the two flags come from different channels, the offset from alpha and the multiplier
// from red.
TEST(ColorTransformTest, FlagsFollowTheTerms) {
  struct Case {
    ColorTransform t;
    uint32_t flags;
  } cases[] = {
      {Make(256, 0, 256, 0, 256, 0, 256, 0), 0},
      {Make(128, 0, 128, 0, 128, 0, 128, 0), ColorTransform::kNeedMul},
      {Make(256, 0, 256, 1, 256, 0, 256, 0), ColorTransform::kNeedAdd},
      {Make(256, -5, 0, 0, 256, 0, 256, 0), ColorTransform::kNeedMul | ColorTransform::kNeedAdd},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t.flags, c.flags);
  // Every term starts away from its neutral value, so one that Clear left alone would differ from
  // the default.
  ColorTransform cleared = Make(3, 4, 5, 6, 7, 8, 9, 10);
  cleared.Clear();
  EXPECT_TRUE(Equal(cleared, ColorTransform()));
}

TEST(ColorTransformTest, IdentityChangesNothing) {
  ColorTransform identity;
  SRGB c{10, 20, 30, 40};
  SRGB out = identity.Apply(c);
  EXPECT_EQ(out.red, 10);
  EXPECT_EQ(out.alpha, 40);
  RGBI px{1, 2, 3, 4};
  identity.Apply(&px, 1);
  EXPECT_TRUE(SameRGBI(px, RGBI{1, 2, 3, 4}));
}

// The result is (value x mul >> 8) + add, clamped to 0..255 only at the end. At the extremes 255 x
// 32767 >> 8 is 32639, and adding 32767 gives 65406, so the sum needs more than 16 bits.
TEST(ColorTransformTest, ApplyChannelClampsAtTheLimits) {
  struct Case {
    int value, mul, add, expected;
  } cases[] = {
      {255, -32768, -32768, 0}, {255, 32767, 32767, 255}, {0, 0, 255, 255},   {200, 256, -255, 0},
      {128, 128, 0, 64},        {255, 256, 0, 255},       {100, 512, 0, 200}, {10, 256, -11, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyChannel(c.value, c.mul, c.add), c.expected) << c.value << " " << c.mul << " " << c.add;
  }
  // ApplyChannelB ignores the multiplier: with 0 passed, 200 still counts in full, giving 300
  // clamped to 255, then 100.
  EXPECT_EQ(ApplyChannelB(200, 0, 100), 255);
  EXPECT_EQ(ApplyChannelB(200, 0, -100), 100);
}

// SRGB colours are straight, not premultiplied: alpha falls to 255 - 255 = 0 while green and blue
// keep their values.
TEST(ColorTransformTest, RedFromOffsetAndAlphaRemoved) {
  ColorTransform t = Make(256, -255, 0, 255, 256, 0, 256, 0);
  SRGB out = t.Apply(SRGB{0, 50, 60, 255});
  EXPECT_EQ(out.red, 255);
  EXPECT_EQ(out.green, 50);
  EXPECT_EQ(out.blue, 60);
  EXPECT_EQ(out.alpha, 0);
}

TEST(ColorTransformTest, ConcatOfTwoHalvings) {
  ColorTransform a = Make(128, 0, 256, 0, 256, 0, 256, 0);
  ColorTransform b = a;
  a.Concat(b);
  EXPECT_EQ(a.alphaMul, 64);
  EXPECT_EQ(a.redMul, 256);
  EXPECT_EQ(a.flags, ColorTransform::kNeedMul);
}

// The argument acts first and the receiver second, so the argument's offset is scaled by the
// receiver's multiplier: 100 x 128 >> 8 = 50, plus the receiver's own 10.
TEST(ColorTransformTest, ConcatScalesTheOtherOffsetAndHandlesIdentities) {
  ColorTransform outer = Make(256, 0, 128, 10, 256, 0, 256, 0);
  ColorTransform inner = Make(256, 0, 256, 100, 256, 0, 256, 0);
  outer.Concat(inner);
  EXPECT_EQ(outer.redAdd, 10 + 50);
  EXPECT_EQ(outer.redMul, 128);

  ColorTransform identity;
  ColorTransform copy = identity;
  copy.Concat(inner);
  EXPECT_TRUE(Equal(copy, inner));
  ColorTransform unchanged = inner;
  unchanged.Concat(identity);
  EXPECT_TRUE(Equal(unchanged, inner));
}

// 4096 x 4096 >> 8 is 65536, which would wrap to 0 in 16 bits.
TEST(ColorTransformTest, ConcatSaturatesInsteadOfWrapping) {
  ColorTransform a = Make(4096, 0, 256, 0, 256, 0, 256, 0);
  a.Concat(a);
  EXPECT_EQ(a.alphaMul, 32767);
  ColorTransform b = Make(256, 0, -32768, -32768, 256, 0, 256, 0);
  // The offset must be worked out with the old multiplier: -32768 x -32768 >> 8 is 4194304, which
  // outweighs the -32768 added to it. With the multiplier already saturated to 32767 the product
  // would be negative and the offset would end at the other limit.
  b.Concat(b);
  EXPECT_EQ(b.redMul, 32767);
  EXPECT_EQ(b.redAdd, 32767);
}

TEST(ColorTransformTest, RGBIArrayUsesOffsetOnlyFormWithoutMultipliers) {
  ColorTransform addOnly = Make(256, 0, 256, 20, 256, 0, 256, -20);
  RGBI px[2] = {{10, 10, 10, 255}, {250, 0, 250, 0}};
  addOnly.Apply(px, 2);
  // Blue 10 - 20 stops at 0, and in the second pixel red 250 + 20 stops at 255. That pixel's
  // colours change although its alpha is 0.
  EXPECT_TRUE(SameRGBI(px[0], RGBI{0, 10, 30, 255}));
  EXPECT_TRUE(SameRGBI(px[1], RGBI{230, 0, 255, 0}));
  ColorTransform half = Make(128, 0, 128, 0, 128, 0, 128, 0);
  RGBI q{200, 100, 50, 255};
  half.Apply(&q, 1);
  // The shift drops the fraction: 255 x 128 >> 8 is 127, not 128.
  EXPECT_TRUE(SameRGBI(q, RGBI{100, 50, 25, 127}));
}

TEST(ColorTransformTest, RampOfTwentyStopsKeepsSixteen) {
  GradColorRamp ramp{};
  ramp.nStops = 20;
  for (int i = 0; i < 16; ++i) ramp.colors[i] = SRGB{uint8_t(i), 0, 0, 255};
  ColorTransform t = Make(256, 0, 256, 100, 256, 0, 256, 0);
  t.Apply(&ramp);
  EXPECT_EQ(ramp.nStops, 16);
  EXPECT_EQ(ramp.colors[15].red, 115);
  // The stop count is cut to 16 even when the transform is an identity and has no colours to
  // change.
  GradColorRamp untouched{};
  untouched.nStops = 20;
  ColorTransform().Apply(&untouched);
  EXPECT_EQ(untouched.nStops, 16);
}

// Each entry is 65280 / alpha, that is 255 x 256 / alpha, so alpha 255 gives a factor of exactly
// one (256). Entry 0 is set to 0 because there is nothing to divide by.
TEST(ColorMapTest, UnpremultiplyTable) {
  EXPECT_EQ(kUnpremultiplyTable.entry[0], 0);
  EXPECT_EQ(kUnpremultiplyTable.entry[1], 65280);
  EXPECT_EQ(kUnpremultiplyTable.entry[255], 256);
  EXPECT_EQ(kUnpremultiplyTable.entry[128], 65280 / 128);
}

TEST(ColorMapTest, BuildMapChannelClamps) {
  uint8_t table[256];
  BuildMapChannel(512, -10, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[10], 10);
  EXPECT_EQ(table[100], 190);
  EXPECT_EQ(table[200], 255);
  // A multiplier of -256 with offset 255 inverts the channel: 255 becomes -255 + 255 = 0.
  BuildMapChannel(-256, 255, table);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[255], 0);
}

// Opaque pixels already hold straight colours, so they can go through the tables without
// unpremultiplying. A lone alpha multiplier below 256 scales premultiplied pixels directly,
// transparent or not. Colour changes on transparent pixels, and the alpha offsets here, even -1 on
// opaque ones, take the full path.
TEST(ColorMapTest, ModesChosenFromTheTransform) {
  struct Case {
    ColorTransform t;
    bool transparent;
    uint8_t mode;
  } cases[] = {
      {Make(512, 0, 256, 0, 256, 0, 256, 0), false, RColorMap::kFullOpaque},
      {Make(512, 0, 256, 0, 256, 0, 256, 0), true, RColorMap::kFullAlpha},
      {Make(512, -1, 256, 0, 256, 0, 256, 0), false, RColorMap::kFullAlpha},
      {Make(128, 0, 256, 0, 256, 0, 256, 0), false, RColorMap::kFactorOnly},
      {Make(128, 0, 256, 0, 256, 0, 256, 0), true, RColorMap::kFactorOnly},
      {Make(128, 0, 128, 0, 256, 0, 256, 0), false, RColorMap::kTablesThenFactor},
      {Make(128, 0, 128, 0, 256, 0, 256, 0), true, RColorMap::kFullAlpha},
      {Make(200, 5, 256, 0, 256, 0, 256, 0), false, RColorMap::kFullAlpha},
  };
  for (const Case& c : cases) {
    RColorMap map;
    BuildColorMap(&map, c.t, c.transparent);
    EXPECT_EQ(map.mode, c.mode) << c.t.alphaMul << " " << c.t.alphaAdd << " " << c.transparent;
  }
}

// In a premultiplied pixel the colours must shrink along with alpha, so one factor serves all four
// channels.
TEST(ColorMapTest, FactorOnlyHalvesAllFourChannels) {
  RColorMap map;
  BuildColorMap(&map, Make(128, 0, 256, 0, 256, 0, 256, 0), true);
  RGBI px{200, 100, 50, 255};
  ApplyColorMap(&map, &px);
  EXPECT_TRUE(SameRGBI(px, RGBI{100, 50, 25, 127}));
}

TEST(ColorMapTest, NegativeAlphaMultiplierMakesPixelsTransparent) {
  RColorMap map;
  BuildColorMap(&map, Make(-1, 0, 128, 0, 256, 0, 256, 0), false);
  // The values below hold for this path only, so the test stops if another mode was chosen.
  ASSERT_EQ(map.mode, RColorMap::kTablesThenFactor);
  RGBI px{200, 100, 50, 255};
  ApplyColorMap(&map, &px);
  EXPECT_TRUE(SameRGBI(px, RGBI{0, 0, 0, 0}));
}

TEST(ColorMapTest, FullOpaqueMapsEveryChannel) {
  RColorMap map;
  BuildColorMap(&map, Make(512, 0, 0, 255, 256, 0, 256, -10), false);
  RGBI px{5, 100, 0, 255};
  ApplyColorMap(&map, &px);
  // Blue 5 - 10 clamps to 0, red comes from its offset alone, and alpha 255 x 2 clamps back to
  // 255.
  EXPECT_TRUE(SameRGBI(px, RGBI{0, 100, 255, 255}));
}

TEST(ColorMapTest, FullAlphaUnpremultipliesMapsAndPremultipliesAgain) {
  // Half-transparent grey (straight 200) through red + 55, alpha x 2.
  RColorMap map;
  BuildColorMap(&map, Make(512, 0, 256, 55, 256, 0, 256, 0), true);
  ASSERT_EQ(map.mode, RColorMap::kFullAlpha);
  RGBI px{100, 100, 100, 128};
  ApplyColorMap(&map, &px);
  // Straight value = 100 x (65280 / 128) >> 8 = 199; new alpha = 255.
  EXPECT_EQ(px.alpha, 255);
  // 254 is the straight 199 + 55, and 256 is the new alpha + 1, so premultiplying at full alpha
  // leaves the colour as it is.
  EXPECT_EQ(px.red, (256 * 254) >> 8);
  EXPECT_EQ(px.green, (256 * 199) >> 8);
  // Alpha 0 stays 0 even with a positive alpha offset in the table.
  RColorMap offset;
  BuildColorMap(&offset, Make(256, 50, 256, 0, 256, 0, 256, 0), true);
  RGBI clear{0, 0, 0, 0};
  ApplyColorMap(&offset, &clear);
  EXPECT_TRUE(SameRGBI(clear, RGBI{0, 0, 0, 0}));
  // A malformed pixel whose colour exceeds its alpha stays inside the tables.
  RGBI bad{255, 255, 255, 1};
  // Unpremultiplying gives 255 x 65280 >> 8 = 65025, which has to be limited to 255 before it can
  // index a 256-entry table.
  ApplyColorMap(&offset, &bad);
  EXPECT_EQ(bad.alpha, 51);
  // Alpha is 1 + 50 = 51, so the colour is 52 x 255 >> 8 = 51 and no longer exceeds it.
  EXPECT_EQ(bad.red, (52 * 255) >> 8);
}

}  // namespace
