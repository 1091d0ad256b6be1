// Gradient fills: ramp entries, the shared ramp cache, spread modes, and linear, radial and
// focal spans checked against independent floating-point formulas, with spans and single
// pixels agreeing exactly.
#include "render/RColor.h"

#include "FillTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

SRGB Rgb(int r, int g, int b, int a = 255) { return SRGB{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)}; }

// Stops are stored in the order given, unsorted, so the ramp tests can pass equal or falling
// ratios. The ramp starts zeroed, which lets nStops serve as the write index.
GradColorRamp Stops(std::initializer_list<std::pair<int, SRGB>> stops) {
  GradColorRamp ramp{};
  for (const auto& s : stops) {
    ramp.ratios[ramp.nStops] = uint8_t(s.first);
    ramp.colors[ramp.nStops] = s.second;
    ++ramp.nStops;
  }
  return ramp;
}

struct Channels {
  int a, r, g, b;
};
// Pixels are 0xAARRGGBB words: 0xFF7F0080 splits into alpha 255, red 127, green 0 and blue 128.
Channels Split(uint32_t p) {
  return Channels{int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// The ramp colour at a position by plain interpolation between the stops, premultiplied.
Channels ExpectedRampColour(const GradColorRamp& ramp, double pos) {
  auto at = [&](int i) { return ramp.colors[i]; };
  // A position before the first stop matches no span below, so lo and hi both stay the first
  // stop's colour and t stays 0.
  SRGB lo = at(0), hi = at(0);
  double t = 0;
  // Taken before the span search, so the last stop's own ratio and all positions past it hold the
  // last colour, and a ramp of one stop reads no second one.
  if (pos >= ramp.ratios[ramp.nStops - 1]) {
    lo = hi = at(ramp.nStops - 1);
  } else {
    // The first span that contains the position wins. With stops at 0, 100 and 255, position 100
    // belongs to 0-100 with t = 1, which gives the same colour as 100-255 with t = 0.
    for (int i = 0; i + 1 < ramp.nStops; ++i) {
      if (pos >= ramp.ratios[i] && pos <= ramp.ratios[i + 1]) {
        lo = at(i);
        hi = at(i + 1);
        t = (pos - ramp.ratios[i]) / double(ramp.ratios[i + 1] - ramp.ratios[i]);
        break;
      }
    }
  }
  auto mix = [&](int a, int b) { return a + (b - a) * t; };
  double alpha = mix(lo.alpha, hi.alpha);
  // Colour and alpha are interpolated straight and multiplied only afterwards, unrounded until the
  // end. Half way from opaque red to green at alpha 128, alpha is 191.5 and red 127.5, so the
  // result is alpha 192 and red 127.5 x 191.5 / 255 = 95.75, rounded to 96.
  auto pre = [&](double c) { return int(std::floor(c * alpha / 255.0 + 0.5)); };
  return Channels{int(std::floor(alpha + 0.5)), pre(mix(lo.red, hi.red)), pre(mix(lo.green, hi.green)),
                  pre(mix(lo.blue, hi.blue))};
}

// The tolerance applies to each channel separately; where and x only label a failure.
void ExpectNear(uint32_t pixel, Channels want, int tolerance, const char* where, int x) {
  Channels got = Split(pixel);
  EXPECT_NEAR(got.a, want.a, tolerance) << where << " x=" << x;
  EXPECT_NEAR(got.r, want.r, tolerance) << where << " x=" << x;
  EXPECT_NEAR(got.g, want.g, tolerance) << where << " x=" << x;
  EXPECT_NEAR(got.b, want.b, tolerance) << where << " x=" << x;
}

// Builds gradient fills on the shared fixture. A test makes a fill with Gradient and one of the
// two matrices, adjusts it if needed, calls BuildCache, and only then reads spans or draws.
class GradientFillTest : public FillFixture {
 protected:
  GradientFillTest() : FillFixture(600, 100) {}

  // A gradient fill whose device matrix maps pixel x to gradient x = (x - 128) x 0x8000,
  // so that linear ramp position equals x.
  RColor* Gradient(uint8_t type, const GradColorRamp& ramp, const MATRIX& m, uint8_t flags = 0, int16_t focal = 0) {
    // The cache is left for the caller to build, so a test can still change the fallback colour,
    // the transparent flag or the allocator's behaviour between this call and BuildCache.
    RColor* fill = NewFill();
    RColorGradInfo* info = context->CreateColorGradInfo();
    EXPECT_NE(info, nullptr);
    info->fillType = type;
    info->flags = flags;
    info->focal = focal;
    info->ramp = ramp;
    info->deviceMatrix = m;
    fill->SetGradient(info);
    return fill;
  }

  // The scale entry carries 8 more fraction bits than the offset: 0x800000 / 256 = 0x8000 units
  // per pixel, while -0x400000 is already -128 x 0x8000. Pixel 128 therefore lands on gradient x
  // 0. The zero entries keep gradient y at 0, so every row looks the same.
  static MATRIX LinearByPixel() { return MATRIX{0x800000, 0, 0, 0, -0x400000, 0}; }

  // Gradient space with the circle of radius `radius` pixels around (cx, cy).
  static MATRIX Circle(double cx, double cy, double radius) {
    double scale = double(kGradientRadius) / radius;  // gradient units per pixel
    // The scale is stored times 256, as in LinearByPixel; dividing and multiplying by 65536 cancel
    // out. The offsets below are in plain gradient units, so pixel (cx, cy) maps to the origin
    // within rounding.
    int32_t a = int32_t(std::lround(scale * 256.0 / 65536.0 * 65536.0));
    return MATRIX{a, 0, 0, a, int32_t(std::lround(-cx * scale)), int32_t(std::lround(-cy * scale))};
  }
};

TEST(GradientRamp, TwoStopRampFromRedToBlue) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 0, 0)}, {255, Rgb(0, 0, 255)}});
  uint32_t built[kGradRampEntries];
  InitGradientRamp(&ramp, built);
  // The stops lie 255 positions apart, so each entry moves red and blue by exactly one: entry 1 is
  // 254 and 1, entry 128 is 127 and 128. Entry 256 lies past the last stop and repeats its colour.
  EXPECT_EQ(built[0], 0xFFFF0000u);
  EXPECT_EQ(built[1], 0xFFFE0001u);
  EXPECT_EQ(built[128], 0xFF7F0080u);
  EXPECT_EQ(built[255], 0xFF0000FFu);
  EXPECT_EQ(built[256], 0xFF0000FFu);
}

TEST(GradientRamp, EntriesArePremultipliedAndEndsHold) {
  // Inner stops: positions before the first stop take its colour, after the last hold it.
  GradColorRamp ramp = Stops({{64, Rgb(200, 100, 50, 0)}, {192, Rgb(255, 255, 255, 255)}});
  uint32_t built[kGradRampEntries];
  InitGradientRamp(&ramp, built);
  EXPECT_EQ(built[0], 0x00000000u);  // alpha 0 clears the colour channels
  EXPECT_EQ(built[64], 0x00000000u);
  EXPECT_EQ(built[256], 0xFFFFFFFFu);
  EXPECT_EQ(built[192], 0xFFFFFFFFu);
  // Half way: straight colour about (227, 177, 152) at alpha 127/128, premultiplied.
  Channels mid = Split(built[128]);
  EXPECT_NEAR(mid.a, 128, 1);
  EXPECT_NEAR(mid.r, 227 * 128 / 255, 1);
  EXPECT_NEAR(mid.b, 152 * 128 / 255, 1);
  // Premultiplied colour may never exceed its alpha. Compositing adds the source to the
  // scaled-down destination, and a larger channel could push that sum past 255.
  for (int i = 0; i < kGradRampEntries; ++i) {
    Channels c = Split(built[i]);
    EXPECT_LE(c.r, c.a);
    EXPECT_LE(c.g, c.a);
    EXPECT_LE(c.b, c.a);
  }
}

TEST(GradientRamp, StopAtTheSameRatioTakesOverFromTheNextPositions) {
  GradColorRamp ramp =
      Stops({{0, Rgb(255, 0, 0)}, {100, Rgb(0, 255, 0)}, {100, Rgb(0, 0, 255)}, {255, Rgb(255, 255, 255)}});
  uint32_t built[kGradRampEntries];
  InitGradientRamp(&ramp, built);
  // The first stop at 100 ends the span from red, and its green also fills entry 101. Blue shows
  // from 102, already 2 of the 155 positions towards white: 255 x 2 / 155 = 3.29, hence 3 in red
  // and green.
  EXPECT_EQ(built[100], 0xFF00FF00u);
  EXPECT_EQ(built[101], 0xFF00FF00u);
  EXPECT_EQ(built[102], 0xFF0303FFu);
  EXPECT_EQ(built[256], 0xFFFFFFFFu);
}

TEST(GradientRamp, StopBelowItsPredecessorHoldsAndTheNextSpanStaysBetweenItsColours) {
  // 100, then 50 (held at once), then 51: the span 50-51 lies behind the position it starts at.
  GradColorRamp ramp =
      Stops({{100, Rgb(255, 0, 0)}, {50, Rgb(0, 255, 0)}, {51, Rgb(0, 0, 255)}, {255, Rgb(255, 255, 255)}});
  uint32_t built[kGradRampEntries];
  InitGradientRamp(&ramp, built);
  // Each stop that lies behind the position already reached still gets one entry: green at 101,
  // blue at 102. From 103 on only the last span, blue to white, is left.
  EXPECT_EQ(built[100], 0xFFFF0000u);
  EXPECT_EQ(built[101], 0xFF00FF00u);
  EXPECT_EQ(built[102], 0xFF0000FFu);
  EXPECT_EQ(built[256], 0xFFFFFFFFu);
  for (int i = 103; i < kGradRampEntries; ++i) {
    Channels c = Split(built[i]);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(c.r, c.g);  // from blue towards white
    EXPECT_LE(c.r, c.b);
  }
}

TEST(GradientRamp, SpreadModesFoldPositions) {
  // Pad clamps to 0..256, so it alone reaches entry 256. Repeat keeps the low 8 bits: 300 gives 44
  // and -1 gives 255. Reflect has a period of 512 and shows the end entries twice: 255 and 256
  // both give 255, and 300 gives 511 - 300 = 211.
  struct Case {
    uint8_t spread;
    int32_t in, out;
  } cases[] = {
      {kGradientSpreadPad, -5, 0},        {kGradientSpreadPad, 300, 256},     {kGradientSpreadPad, 256, 256},
      {kGradientSpreadRepeat, 256, 0},    {kGradientSpreadRepeat, 300, 44},   {kGradientSpreadRepeat, -1, 255},
      {kGradientSpreadReflect, 255, 255}, {kGradientSpreadReflect, 256, 255}, {kGradientSpreadReflect, 300, 211},
      {kGradientSpreadReflect, 511, 0},   {kGradientSpreadReflect, 512, 0},   {kGradientSpreadReflect, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GradientSpreadIndex(c.in, c.spread), c.out) << int(c.spread) << " " << c.in;
}

TEST_F(GradientFillTest, IdenticalGradientsShareOneRampUntilCleanup) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 0, 0)}, {255, Rgb(0, 0, 255)}});
  GradColorRamp other = Stops({{0, Rgb(255, 0, 0)}, {255, Rgb(0, 255, 0)}});
  RColor* a = Gradient(kGradientLinear, ramp, LinearByPixel());
  // Differs from the first fill only in its spread, which is not part of the key, so both share
  // one entry. Four fills thus make three entries.
  RColor* b = Gradient(kGradientLinear, ramp, LinearByPixel(), kGradientSpreadRepeat);
  RColor* c = Gradient(kGradientLinear, other, LinearByPixel());
  RColor* d = Gradient(kGradientRadial, ramp, LinearByPixel());
  for (RColor* f : {a, b, c, d}) ASSERT_EQ(f->BuildCache(), 1);
  EXPECT_EQ(a->cache.gradient->rampEntry, b->cache.gradient->rampEntry);
  EXPECT_NE(a->cache.gradient->rampEntry, c->cache.gradient->rampEntry);
  EXPECT_NE(a->cache.gradient->rampEntry, d->cache.gradient->rampEntry);  // the fill type is part of the key
  EXPECT_EQ(a->cache.gradient->rampEntry->useCount, 2);
  EXPECT_EQ(context->rampCache.count(), 3u);

  a->FreeCache();
  context->CleanupUnusedRamps();
  EXPECT_EQ(context->rampCache.count(), 3u);  // b still uses it
  b->FreeCache();
  EXPECT_EQ(context->rampCache.count(), 3u);  // released, kept until the next clean-up
  RColor* e = Gradient(kGradientLinear, ramp, LinearByPixel());
  ASSERT_EQ(e->BuildCache(), 1);  // picks the released entry up again
  // The count restarts at 1 because both earlier users have released the entry. Once this fill
  // lets go as well, the clean-up drops it and leaves the two entries still held by c and d.
  EXPECT_EQ(e->cache.gradient->rampEntry->useCount, 1);
  e->FreeCache();
  context->CleanupUnusedRamps();
  EXPECT_EQ(context->rampCache.count(), 2u);
}

TEST_F(GradientFillTest, WithoutMemoryForTheRampTheGradientPaintsItsColour) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 0, 0)}, {255, Rgb(0, 0, 255)}});
  RColor* fill = Gradient(kGradientLinear, ramp, LinearByPixel());
  fill->colour = RGBI{10, 20, 30, 255};
  // Refusal starts only after the fill and its gradient info exist, so it strikes BuildCache
  // alone. It ends before drawing, which must work from the plain colour.
  memory.main.RefuseAll(true);
  EXPECT_EQ(fill->BuildCache(), 0);
  memory.main.RefuseAll(false);
  EXPECT_EQ(fill->prepared, 0);
  EXPECT_EQ(fill->drawIndex, 1);
  context->SetRow(3);
  fill->DrawSlab(5, 8);
  // RGBI lists blue first, so {10, 20, 30, 255} reads back as 0xFF1E140A. The end of a slab is
  // exclusive: pixels 5 to 7 are painted and 8 stays clear.
  EXPECT_EQ(context->At(5, 3), 0xFF1E140Au);
  EXPECT_EQ(context->At(7, 3), 0xFF1E140Au);
  EXPECT_EQ(context->At(8, 3), 0u);
}

TEST_F(GradientFillTest, LinearSpansFollowTheRampWithEachSpread) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 0, 0)}, {100, Rgb(0, 255, 0, 128)}, {255, Rgb(0, 0, 255)}});
  struct Case {
    uint8_t spread;
    double (*position)(int x);
  } cases[] = {
      {kGradientSpreadPad, [](int x) { return double(x > 255 ? 255 : x); }},
      {kGradientSpreadRepeat, [](int x) { return double(x & 255); }},
      {kGradientSpreadReflect, [](int x) { return double((x & 256) ? 255 - (x & 255) : (x & 255)); }},
  };
  for (const Case& c : cases) {
    RColor* fill = Gradient(kGradientLinear, ramp, LinearByPixel(), c.spread);
    ASSERT_EQ(fill->BuildCache(), 1);
    std::vector<uint32_t> span = Span(fill, 7, 0, 600);
    // The samples sit on both sides of the stop at 100 and of the folds at 256 and 512. At x =
    // 300, pad gives position 255, repeat 44 and reflect 211.
    for (int x : {0, 1, 50, 99, 100, 101, 128, 200, 254, 255, 256, 300, 400, 511, 512, 599}) {
      ExpectNear(span[size_t(x)], ExpectedRampColour(ramp, c.position(x)), 1, "linear", x);
    }
  }
}

TEST_F(GradientFillTest, LinearOpaqueGradientDrawsItsSpanIntoTheRow) {
  GradColorRamp ramp = Stops({{0, Rgb(0, 0, 0)}, {255, Rgb(255, 255, 255)}});
  RColor* fill = Gradient(kGradientLinear, ramp, LinearByPixel());
  ASSERT_EQ(fill->BuildCache(), 1);
  EXPECT_EQ(fill->drawIndex, 3);
  EXPECT_EQ(fill->compositeIndex, 4);
  context->SetRow(2);
  fill->DrawSlab(10, 560);  // longer than one batch
  EXPECT_EQ(context->At(9, 2), 0u);
  // Black to white over 255 positions makes each channel equal to its position, so pixel 10 holds
  // 0x0A and pixel 250 holds 0xFA. Pixel 559 is past the last stop and stays white by padding.
  EXPECT_EQ(context->At(10, 2), 0xFF0A0A0Au);
  EXPECT_EQ(context->At(250, 2), 0xFFFAFAFAu);
  EXPECT_EQ(context->At(559, 2), 0xFFFFFFFFu);
  EXPECT_EQ(context->At(560, 2), 0u);
}

TEST_F(GradientFillTest, TransparentGradientCompositesOverTheBuffer) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 255, 255, 128)}, {255, Rgb(255, 255, 255, 128)}});
  RColor* fill = Gradient(kGradientLinear, ramp, LinearByPixel());
  // Must be set before BuildCache, which picks the compositor: index 3 here, against 4 for the
  // opaque gradient above.
  fill->transparent = 1;
  ASSERT_EQ(fill->BuildCache(), 1);
  EXPECT_EQ(fill->compositeIndex, 3);
  std::vector<RGBI> buf(300, RGBI{0, 0, 200, 255});  // opaque red below
  fill->CompositeSlab(0, 300, buf.data());
  // 128 + 200 x (256 - 128) >> 8 = 228 red; 128 in blue and green; alpha stays 255.
  for (int x : {0, 239, 240, 299}) EXPECT_EQ(PixelOf(buf[size_t(x)]), 0xFFE48080u) << x;
}

// Radial: index floor(256 d / r) of the distance d from the centre, radius r pixels.
TEST_F(GradientFillTest, RadialSpansMatchTheDistanceFromTheCentre) {
  GradColorRamp ramp = Stops({{0, Rgb(0, 0, 0)}, {255, Rgb(255, 255, 255)}});
  const double cx = 50, cy = 40, radius = 40;
  for (uint8_t spread : {kGradientSpreadPad, kGradientSpreadRepeat}) {
    RColor* fill = Gradient(kGradientRadial, ramp, Circle(cx, cy, radius), spread);
    ASSERT_EQ(fill->BuildCache(), 1);
    for (int row : {0, 20, 40, 41, 79}) {
      std::vector<uint32_t> span = Span(fill, row, 0, 120);
      for (int x = 0; x < 120; ++x) {
        // The black-to-white ramp makes the blue byte read as the ramp index. On row 40, pixel 60
        // is 10 pixels from the centre: 256 x 10 / 40 = 64. Pixel 90 lies on the circle at 256,
        // which pad shows as 255 and repeat as 0.
        double index = 256.0 * std::hypot(x - cx, row - cy) / radius;
        double want = spread == kGradientSpreadPad ? std::min(index, 255.0) : std::fmod(index, 256.0);
        // Near a repeat's wrap the rounding of the matrix may land either side of it.
        if (spread == kGradientSpreadRepeat && std::fabs(std::fmod(index + 1, 256.0) - 1) < 1.5) continue;
        EXPECT_NEAR(int(span[size_t(x)] & 0xFF), want, 1.5) << "row " << row << " x " << x;
      }
    }
  }
}

// Focal: the position of a point is its distance from the focal point over the distance
// from the focal point to the circle along the same ray.
double FocalIndex(double px, double py, double focal) {
  // Works in units of the radius, with the circle at the origin and the focal point at (focal, 0).
  // The ray from the focal point through the point meets the circle at s times their distance,
  // where s is the positive root of |F + s d| = 1, and the index is 256 / s. For focal 0.5 and the
  // point (-0.25, 0), s is 1.5 / 0.75 = 2, giving 128.
  double dx = px - focal, dy = py;
  double dd = dx * dx + dy * dy;
  // At the focal point itself there is no ray direction and the division by dd would fail; its
  // index is 0.
  if (dd == 0) return 0;
  double fd = focal * dx;
  double s = (-fd + std::sqrt(fd * fd + dd * (1 - focal * focal))) / dd;
  return 256.0 / s;
}

TEST_F(GradientFillTest, FocalSpansPutTheFocalPointAtZeroAndTheCircleAt256) {
  GradColorRamp ramp = Stops({{0, Rgb(0, 0, 0)}, {255, Rgb(255, 255, 255)}});
  const double cx = 60, cy = 50, radius = 40;
  for (int16_t focal : {int16_t(128), int16_t(-192), int16_t(0), int16_t(256)}) {
    RColor* fill = Gradient(kGradientFocal, ramp, Circle(cx, cy, radius), kGradientSpreadPad, focal);
    ASSERT_EQ(fill->BuildCache(), 1);
    // The focal value counts 256ths of the radius, and 256 is held at 255. At exactly 1 the focal
    // point would lie on the circle, and s would be 0 for points to its right.
    const double f = (focal > 255 ? 255 : focal) / 256.0;
    for (int row : {10, 30, 50, 70, 89}) {
      std::vector<uint32_t> span = Span(fill, row, 0, 120);
      for (int x = 0; x < 120; ++x) {
        double want = std::min(FocalIndex((x - cx) / radius, (row - cy) / radius, f), 255.0);
        EXPECT_NEAR(int(span[size_t(x)] & 0xFF), want, 1.5) << "focal " << focal << " row " << row << " x " << x;
      }
    }
  }
  // The focal point itself is black.
  RColor* fill = Gradient(kGradientFocal, ramp, Circle(cx, cy, radius), kGradientSpreadPad, 128);
  ASSERT_EQ(fill->BuildCache(), 1);
  // Focal 128 is half the radius, so the focal point falls on pixel 60 + 40 / 2 = 80 in the centre
  // row 50.
  EXPECT_EQ(Span(fill, 50, 80, 81)[0], 0xFF000000u);
}

TEST_F(GradientFillTest, SpansAndSinglePixelsAgreeForEveryType) {
  GradColorRamp ramp = Stops({{0, Rgb(255, 0, 0)}, {128, Rgb(0, 255, 0)}, {255, Rgb(0, 0, 255)}});
  MATRIX rotated = Circle(30, 20, 25);
  rotated.b = rotated.a / 3;  // skewed, so both coordinates step along a row
  rotated.c = -rotated.a / 4;
  // Origin and sample shift are set away from zero before any cache is built, so a span and a
  // single pixel that applied them differently would disagree.
  context->originX = 7;
  context->originY = -5;
  context->sampleShift = 2;
  for (uint8_t type : {kGradientLinear, kGradientRadial, kGradientFocal}) {
    for (uint8_t spread : {kGradientSpreadPad, kGradientSpreadReflect}) {
      RColor* fill = Gradient(type, ramp, rotated, spread, 90);
      ASSERT_EQ(fill->BuildCache(), 1);
      for (int row : {0, 13, 33}) {
        std::vector<uint32_t> span = Span(fill, row, 3, 150);
        for (int x = 3; x < 150; ++x) {
          // Compared without tolerance, since a pixel fetched alone must equal the same pixel of a
          // span. The span starts at x = 3, hence the index x - 3.
          EXPECT_EQ(PixelOf(fill->PixelColor(x, row)), span[size_t(x - 3)])
              << int(type) << " row " << row << " x " << x;
        }
      }
    }
  }
}

}  // namespace
