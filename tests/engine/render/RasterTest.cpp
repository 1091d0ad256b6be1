// Scan conversion, fill rules and anti-alias runs, checked on hand-built edge lists painted
// at factors 1, 2 and 4 (each written as a PNG into the build tree for inspection).
#include "RasterRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kFactors[] = {1, 2, 4};

std::string Name(const char* what, int factor) { return std::string(what) + "_f" + std::to_string(factor); }

TEST(RasterTest, EdgeAtHalfPixelGivesHalfCoverage) {
  for (int f : kFactors) {
    SCOPED_TRACE(f);
    RasterRig rig(16, 8, f);
    RColor* white = rig.Solid(255, 255, 255);
    // A vertical edge at x = 6.5 pixels (13 half or 26 quarter units; 6 whole at f = 1) and
    // one at 12, both over whole pixel rows 2..6, even-odd.
    const int left = f == 1 ? 6 : 13 * f / 2;
    REdge* edges = RasterRig::Join(rig.HandEdge(left, 2 * f, left, 6 * f, white, nullptr, kFillRuleEvenOdd, true),
                                   rig.HandEdge(12 * f, 2 * f, 12 * f, 6 * f, white, nullptr, kFillRuleEvenOdd, false));
    rig.Paint({{edges, white}});
    EXPECT_TRUE(rig.WritePng(Name("half_coverage", f)));
    // f x f samples: (f - t) of f sub-columns in each sub-row, averaged as sums >> f.
    const uint32_t half = f == 1 ? kWhite : 0x7F7F7F7Fu;
    for (int y = 2; y < 6; ++y) {
      EXPECT_EQ(rig.At(5, y), 0u);
      EXPECT_EQ(rig.At(6, y), half) << y;
      EXPECT_EQ(rig.At(7, y), kWhite);
      EXPECT_EQ(rig.At(11, y), kWhite);
      EXPECT_EQ(rig.At(12, y), 0u);
    }
    EXPECT_EQ(rig.At(8, 1), 0u);
    EXPECT_EQ(rig.At(8, 6), 0u);
  }
}

TEST(RasterTest, TwoOfFourSubRowsGiveHalfAlpha) {
  for (int f : {2, 4}) {
    SCOPED_TRACE(f);
    RasterRig rig(8, 8, f);
    RColor* white = rig.Solid(255, 255, 255);
    // Rows 2.0 .. 2.5: half the sub-rows of pixel row 2, fully across pixels 1..5.
    RigShape shape;
    shape.Rect(1, 2, 6, 2.5);
    rig.Paint({{rig.Edges(shape, white, kFillRuleWinding), white}});
    EXPECT_EQ(rig.At(3, 2), 0x7F7F7F7Fu);  // (2 x 255) >> 2 = 127, premultiplied
    EXPECT_EQ(rig.At(3, 3), 0u);
  }
}

TEST(RasterTest, EvenOddCancelsWhereWindingDoesNot) {
  for (int f : kFactors) {
    SCOPED_TRACE(f);
    for (uint32_t rule : {kFillRuleEvenOdd, kFillRuleWinding}) {
      RasterRig rig(24, 24, f);
      RColor* red = rig.Solid(255, 0, 0);
      // The same square twice over itself, and a smaller one drawn the other way inside.
      RigShape shape;
      shape.Rect(2, 2, 22, 22).Rect(2, 2, 22, 22).Rect(8, 8, 16, 16, true);
      rig.Paint({{rig.Edges(shape, red, rule), red}});
      EXPECT_TRUE(rig.WritePng(Name(rule == kFillRuleEvenOdd ? "evenodd" : "winding", f)));
      if (rule == kFillRuleEvenOdd) {
        EXPECT_EQ(rig.At(4, 4), 0u);             // covered twice: cancelled
        EXPECT_EQ(rig.At(12, 12), 0xFFFF0000u);  // three times: filled
      } else {
        EXPECT_EQ(rig.At(4, 4), 0xFFFF0000u);    // winding 2
        EXPECT_EQ(rig.At(12, 12), 0xFFFF0000u);  // winding 1
      }
      EXPECT_EQ(rig.At(0, 0), 0u);
    }
  }
}

TEST(RasterTest, EdgesAtTheSameXPaintNothingBetweenThem) {
  for (int f : kFactors) {
    RasterRig rig(8, 8, f);
    RColor* white = rig.Solid(255, 255, 255);
    REdge* edges = RasterRig::Join(rig.HandEdge(3 * f, 0, 3 * f, 8 * f, white, nullptr, kFillRuleEvenOdd, true),
                                   rig.HandEdge(3 * f, 0, 3 * f, 8 * f, white, nullptr, kFillRuleEvenOdd, false));
    rig.Paint({{edges, white}});
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(rig.At(x, y), 0u) << f << " " << x << "," << y;
    }
  }
}

// Two overlapping pixel-aligned rectangles, the upper one half transparent, painted at f = 4
// with pixel rows at once; then the same with a thin slanted sliver far to the right that
// forces every row to be painted sub-row by sub-row; and at f = 1.
std::vector<uint32_t> PaintAlignedRects(int factor, bool withSliver, const char* name) {
  RasterRig rig(40, 24, factor, 0xFF102030u);
  RColor* blue = rig.Solid(0, 0, 255);
  RColor* glass = rig.Solid(255, 255, 0, 128);
  RigShape lower, upper;
  lower.Rect(2, 2, 20, 20);
  upper.Rect(10, 6, 28, 14);
  std::vector<RasterRig::Object> objects = {{rig.Edges(lower, blue, kFillRuleWinding), blue},
                                            {rig.Edges(upper, glass, kFillRuleWinding), glass}};
  if (withSliver) {
    RColor* grey = rig.Solid(128, 128, 128);
    RigShape sliver;
    sliver.MoveTo(34.1, 0).LineTo(35.3, 24).LineTo(34.9, 24).LineTo(34.1, 0);
    objects.push_back({rig.Edges(sliver, grey, kFillRuleWinding), grey});
  }
  rig.Paint(objects, true);
  EXPECT_TRUE(rig.WritePng(name));
  std::vector<uint32_t> out;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) out.push_back(rig.At(x, y));
  }
  return out;
}

TEST(RasterTest, WholePixelRowsMatchSubRows) {
  std::vector<uint32_t> rows = PaintAlignedRects(4, false, "aligned_pixel_rows_f4");
  std::vector<uint32_t> subRows = PaintAlignedRects(4, true, "aligned_sub_rows_f4");
  std::vector<uint32_t> plain = PaintAlignedRects(1, false, "aligned_f1");
  EXPECT_EQ(rows, subRows);
  EXPECT_EQ(rows, plain);
  EXPECT_EQ(rows[5 * 32 + 5], 0xFF0000FFu);
  EXPECT_NE(rows[8 * 32 + 15], 0xFF0000FFu);  // the glass covers it
}

// Eight half-transparent squares stacked at an unaligned place: a run keeps six levels, the
// seventh and eighth overwrite the last one. The result equals the stack of the top five
// over the eighth, and nothing is written past the grid (AddressSanitizer watches).
std::vector<uint32_t> PaintStack(const std::vector<int>& which) {
  static const uint8_t kColors[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                        {0, 255, 255}, {255, 0, 255}, {128, 64, 32}, {32, 200, 90}};
  RasterRig rig(16, 16, 4, 0xFF000000u);
  std::vector<RColor*> fills;
  for (int i = 0; i < 8; ++i) fills.push_back(rig.Solid(kColors[i][0], kColors[i][1], kColors[i][2], 160));
  std::vector<RasterRig::Object> objects;
  // Bottom first: the eighth colour is the lowest layer.
  for (auto it = which.rbegin(); it != which.rend(); ++it) {
    RigShape square;
    square.Rect(2.25, 2.25, 13.75, 13.75);
    objects.push_back({rig.Edges(square, fills[size_t(*it)], kFillRuleEvenOdd), fills[size_t(*it)]});
  }
  rig.Paint(objects, true);
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + 16 * 16);
}

TEST(RasterTest, SeventhFillInTheGridTakesTheLastLevel) {
  std::vector<uint32_t> eight = PaintStack({0, 1, 2, 3, 4, 5, 6, 7});
  std::vector<uint32_t> six = PaintStack({0, 1, 2, 3, 4, 7});
  EXPECT_EQ(eight, six);
  std::vector<uint32_t> seven = PaintStack({0, 1, 2, 3, 4, 5, 6});
  std::vector<uint32_t> topSix = PaintStack({0, 1, 2, 3, 4, 6});
  EXPECT_EQ(seven, topSix);
  EXPECT_NE(eight, seven);
}

TEST(RasterTest, CurvesAndSlantedEdgesStayInsideTheirBounds) {
  for (int f : kFactors) {
    RasterRig rig(64, 64, f);
    RColor* green = rig.Solid(0, 160, 0);
    RigShape blob;
    blob.MoveTo(32, 4).QuadTo(62, 4, 60, 32).QuadTo(58, 60, 32, 60).QuadTo(4, 60, 6, 32).QuadTo(2, 4, 32, 4);
    rig.Paint({{rig.Edges(blob, green, kFillRuleWinding), green}});
    EXPECT_TRUE(rig.WritePng(Name("blob", f)));
    EXPECT_EQ(rig.At(32, 32), 0xFF00A000u);
    EXPECT_EQ(rig.At(1, 1), 0u);
    EXPECT_EQ(rig.At(62, 62), 0u);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(rig.At(x, 2), 0u) << x;
  }
}

TEST(RasterTest, TheFillTableStopsAtItsLimit) {
  RasterRig rig(4, 4, 1);
  std::deque<RColor> many(CRaster::kMaxFillSlots + 2);
  int withSlot = 0;
  for (RColor& fill : many) {
    fill.SetUp(rig.raster.get());
    withSlot += fill.slot != 0;
  }
  // Slot 0 is reserved: 16382 fills get a slot; the rest keep 0 and the player is stopped.
  EXPECT_EQ(withSlot, CRaster::kMaxFillSlots - 1);
  EXPECT_EQ(rig.player.abortCode, ZI_ErrorOutOfMemory);
  // A released slot is handed out again.
  const uint16_t slot = many[5].slot;
  rig.raster->RemoveActiveColor(&many[5]);
  EXPECT_EQ(rig.raster->FillInSlot(slot), nullptr);
  RColor again{};
  rig.raster->AddActiveColor(&again);
  EXPECT_EQ(again.slot, slot);
  EXPECT_EQ(rig.raster->FillInSlot(slot), &again);
  for (RColor& fill : many) rig.raster->RemoveActiveColor(&fill);
  rig.raster->RemoveActiveColor(&again);
}

TEST(RasterTest, AClipChainEndingOnAFillAbortsThePaint) {
  RasterRig rig(8, 8, 1);
  RColor* white = rig.Solid(255, 255, 255);
  RigShape shape;
  shape.Rect(1, 1, 7, 7);
  REdge* edges = rig.Edges(shape, white, kFillRuleWinding);
  white->next = nullptr;
  rig.raster->Attach(rig.buffer.get(), nullptr, 1);
  white->BuildCache();
  rig.raster->BeginPaint();
  rig.raster->AddEdges(edges, white, RColor::ClipChainEnd());
  rig.raster->PaintBits();
  EXPECT_EQ(rig.player.abortCode, ZI_ErrorCorruptData);
  EXPECT_EQ(rig.At(4, 4), 0u);
}

TEST(RasterTest, AnAbortedPlayerPaintsNoFurtherRows) {
  RasterRig rig(8, 8, 2);
  RColor* white = rig.Solid(255, 255, 255);
  RigShape shape;
  shape.Rect(1, 1, 7, 7);
  rig.player.abortWord = 1;
  rig.Paint({{rig.Edges(shape, white, kFillRuleWinding), white}});
  EXPECT_EQ(rig.At(4, 4), 0u);
}

}  // namespace

namespace {

// A gradient square painted through the coverage runs (f = 4, unaligned edges) gives the
// interior the same pixels as the span producers give it without anti-aliasing.
TEST(RasterTest, GradientRunsAgreeWithGradientSpans) {
  std::vector<uint32_t> pictures[2];
  int i = 0;
  for (int f : {1, 4}) {
    RasterRig rig(48, 16, f);
    RColor* ramp = rig.LinearGradient(SRGB{255, 0, 0, 255}, SRGB{0, 0, 255, 255});
    RColor* glass = rig.LinearGradient(SRGB{0, 255, 0, 200}, SRGB{255, 255, 255, 60});
    RigShape square, band;
    square.Rect(2.25, 2.25, 45.75, 13.75);
    band.Rect(10.25, 5.25, 30.75, 9.75);
    rig.Paint({{rig.Edges(square, ramp, kFillRuleEvenOdd), ramp}, {rig.Edges(band, glass, kFillRuleEvenOdd), glass}},
              true);
    EXPECT_TRUE(rig.WritePng(Name("gradient", f)));
    for (int y = 3; y < 13; ++y) {
      for (int x = 3; x < 45; ++x) {
        if (y >= 5 && y <= 10 && (x == 10 || x == 30)) continue;  // the band's edge pixels
        if ((y == 5 || y == 9) && x >= 10 && x <= 30) continue;
        pictures[i].push_back(rig.At(x, y));
      }
    }
    ++i;
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  for (size_t k = 0; k < pictures[0].size(); ++k) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int((pictures[0][k] >> shift) & 0xFF), b = int((pictures[1][k] >> shift) & 0xFF);
      // Four sub-rows averaged by a shift may lose one unit.
      ASSERT_LE(std::abs(a - b), 1) << k;
    }
  }
}

TEST(RasterTest, ALineOneRowTallIsPainted) {
  RasterRig rig(16, 8, 1);
  RColor* white = rig.Solid(255, 255, 255);
  REdge* edges = RasterRig::Join(rig.HandEdge(3, 2, 9, 3, white, nullptr, kFillRuleEvenOdd, true),
                                 rig.HandEdge(12, 2, 12, 3, white, nullptr, kFillRuleEvenOdd, false));
  rig.Paint({{edges, white}});
  EXPECT_EQ(rig.At(2, 2), 0u);
  EXPECT_EQ(rig.At(3, 2), kWhite);
  EXPECT_EQ(rig.At(11, 2), kWhite);
  EXPECT_EQ(rig.At(12, 2), 0u);
  EXPECT_EQ(rig.At(5, 3), 0u);
}

// A fill whose clip chain is bad data stops the player part-way: the rows painted before it
// stay in the buffer and nothing is painted after.
TEST(RasterTest, AnAbortDuringThePaintKeepsTheRowsAlreadyPainted) {
  RasterRig rig(8, 12, 1);
  RColor* white = rig.Solid(255, 255, 255);
  RColor* bad = rig.Solid(255, 0, 0);
  RigShape all, lower;
  all.Rect(0, 0, 8, 12);
  lower.Rect(2, 6, 6, 12);
  REdge* good = rig.Edges(all, white, kFillRuleWinding);
  REdge* late = rig.Edges(lower, bad, kFillRuleWinding);
  rig.raster->Attach(rig.buffer.get(), nullptr, 1);
  white->BuildCache();
  bad->BuildCache();
  white->next = bad->next = nullptr;
  rig.raster->BeginPaint();
  rig.raster->AddEdges(good, white, nullptr);
  rig.raster->AddEdges(late, bad, RColor::ClipChainEnd());
  rig.raster->PaintBits();
  EXPECT_EQ(rig.player.abortCode, ZI_ErrorCorruptData);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(rig.At(0, y), kWhite) << y;
  for (int y = 7; y < 12; ++y) EXPECT_EQ(rig.At(0, y), 0u) << y;
}

// The rectangle fast path: pairs of edges filled as pixel rectangles, last pair first,
// after the edges added so far are flushed; refused for fills it cannot paint.
TEST(RasterTest, RectanglesTakeTheFastPath) {
  for (int f : {1, 4}) {
    SCOPED_TRACE(f);
    RasterRig rig(16, 16, f, 0xFF000000u);
    RColor* red = rig.Solid(255, 0, 0);
    RColor* green = rig.Solid(0, 255, 0);
    RColor* glass = rig.Solid(0, 0, 255, 100);
    RColor* ramp = rig.LinearGradient(SRGB{255, 0, 0, 255}, SRGB{0, 0, 255, 255});
    RColor* bitmap = rig.BitmapFill(8, 8, true);
    ASSERT_NE(bitmap, nullptr);
    for (RColor& fill : rig.fills) fill.BuildCache();
    rig.raster->Attach(rig.buffer.get(), nullptr, f);
    rig.raster->BeginPaint();
    // Pending edges: a shape under everything, flushed before the rectangles are drawn.
    RigShape under;
    under.Rect(0, 0, 16, 1);
    red->next = nullptr;
    rig.raster->AddEdges(rig.Edges(under, red, kFillRuleWinding), red, nullptr);
    auto pair = [&](int x1, int x2, int y1, int y2, RColor* fill) {
      return RasterRig::Join(rig.HandEdge(x1 * f, y1 * f, x1 * f, y2 * f, fill, nullptr, kFillRuleEvenOdd, true),
                             rig.HandEdge(x2 * f, y1 * f, x2 * f, y2 * f, fill, nullptr, kFillRuleEvenOdd, false));
    };
    // The second pair is drawn first, so the first one ends on top.
    REdge* rects = RasterRig::Join(pair(2, 6, 2, 6, green), pair(4, 8, 4, 8, red));
    EXPECT_TRUE(rig.raster->PaintEdges(rects, nullptr));
    EXPECT_EQ(rig.At(5, 5), 0xFF00FF00u);
    EXPECT_EQ(rig.At(7, 7), 0xFFFF0000u);
    EXPECT_EQ(rig.At(3, 0), 0xFFFF0000u);  // flushed
    EXPECT_EQ(rig.raster->composite, 1);

    EXPECT_TRUE(rig.raster->PaintEdges(pair(5, 12, 5, 12, bitmap), nullptr));
    EXPECT_EQ(rig.At(5, 6), 0xFF050600u);
    EXPECT_EQ(rig.At(8, 8), 0xFF070700u);  // bitmap pixel (8, 8) clamped to (7, 7)
    EXPECT_EQ(rig.At(11, 11), 0xFF070700u);
    EXPECT_EQ(rig.At(12, 11), 0xFF000000u);

    EXPECT_FALSE(rig.raster->PaintEdges(pair(12, 14, 12, 14, glass), nullptr));
    EXPECT_FALSE(rig.raster->PaintEdges(pair(12, 14, 12, 14, ramp), nullptr));
    // A pair the path cannot paint stops the whole list before anything is drawn.
    EXPECT_FALSE(
        rig.raster->PaintEdges(RasterRig::Join(pair(0, 2, 12, 14, green), pair(12, 14, 12, 14, ramp)), nullptr));
    EXPECT_EQ(rig.At(1, 13), 0xFF000000u);
    // An odd edge count is no rectangle list.
    EXPECT_FALSE(rig.raster->PaintEdges(rig.HandEdge(0, 0, 0, 4, green, nullptr, kFillRuleEvenOdd, true), nullptr));
  }
}

}  // namespace

namespace {

// Without anti-aliasing at most 63 visible fills of one span take part: under 63 faint
// squares, opaque white ones would show through if a 64th layer were composited.
std::vector<uint32_t> PaintManyLayers(int count) {
  RasterRig rig(8, 8, 1, 0xFF000000u);
  std::vector<RasterRig::Object> objects;
  std::vector<RColor*> fills;
  for (int i = 0; i < 70; ++i) {
    fills.push_back(i < 63 ? rig.Solid(uint8_t(i * 3), 0, uint8_t(i * 2), 4) : rig.Solid(255, 255, 255));
  }
  // Bottom first: fill 69 is the lowest; the list keeps the top `count`.
  for (int i = count - 1; i >= 0; --i) {
    RigShape square;
    square.Rect(1, 1, 7, 7);
    objects.push_back({rig.Edges(square, fills[size_t(i)], kFillRuleWinding), fills[size_t(i)]});
  }
  rig.Paint(objects, true);
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + 64);
}

TEST(RasterTest, A64thVisibleFillAddsNoLayer) { EXPECT_EQ(PaintManyLayers(70), PaintManyLayers(63)); }

// A caller's own RGBI values go into the current row: a span composited over what the row holds
// (longer than one batch, and reaching past both ends of the buffer, whose pixels alone are
// written), and single pixels, written as they are unless the pass composites.
TEST(RasterTest, ACallersRGBIValuesGoIntoTheCurrentRow) {
  constexpr int kWidth = 300;
  constexpr uint32_t kBlue = 0xFF0000FFu;
  auto value = [](uint16_t red, uint16_t alpha) {
    RGBI c{};
    c.red = red;
    c.alpha = alpha;
    return c;
  };
  const RGBI halfRed = value(0x40, 0x80);
  RasterRig rig(kWidth, 2, 1, kBlue);
  ASSERT_TRUE(rig.ready);
  rig.raster->Attach(rig.buffer.get(), nullptr, 1);
  rig.raster->rowBits = const_cast<uint32_t*>(rig.Pixels()) + kWidth;
  // Values for x = -5 up to 305: half red at even x, nothing at odd x.
  std::vector<RGBI> values;
  for (int x = -5; x < kWidth + 5; ++x) values.push_back(x % 2 == 0 ? halfRed : value(0, 0));
  rig.raster->DrawRGBASlab(-5, kWidth + 5, values.data());
  for (int x = 0; x < kWidth; ++x) {
    ASSERT_EQ(rig.At(x, 0), kBlue) << "the row above stays, " << x;
    ASSERT_EQ(rig.At(x, 1), x % 2 == 0 ? 0xFF40007Fu : kBlue) << x;
  }
  const struct {
    const char* what;
    uint8_t composite;
    uint32_t pixel;
  } passes[] = {{"a pass that writes", 0, 0x80400000u}, {"a compositing pass", 1, 0xFF40007Fu}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.what);
    rig.raster->composite = pass.composite;
    rig.raster->rowBits = const_cast<uint32_t*>(rig.Pixels());
    RGBI blue = value(0, 0xFF);
    blue.blue = 0xFF;
    rig.raster->DrawRGBAPixel(3, &blue);
    rig.raster->DrawRGBAPixel(3, &halfRed);
    EXPECT_EQ(rig.At(3, 0), pass.pixel);
    const RGBI opaque = value(0x33, 0xFF);
    rig.raster->DrawRGBAPixel(4, &opaque);
    EXPECT_EQ(rig.At(4, 0), 0xFF330000u);
    rig.raster->DrawRGBAPixel(-1, &opaque);
    rig.raster->DrawRGBAPixel(kWidth, &opaque);
    EXPECT_EQ(rig.At(kWidth - 1, 0), kBlue);
    EXPECT_EQ(rig.At(0, 1), 0xFF40007Fu) << "nothing is written past the row";
  }
}

}  // namespace
