// Our rasteriser against an independent one (cairo) on the same paths: exact for opaque
// axis-aligned rectangles on whole pixels; elsewhere within a stated tolerance per channel
// inside shapes and on edge pixels.
#include "PictureCompare.h"
#include "RasterRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kW = 96;
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

struct Scene {
  const char* name;
  std::vector<CairoShape> shapes;
};

std::vector<uint32_t> PaintOurs(const Scene& scene, int factor) {
  RasterRig rig(kW, kH, factor, kClear);
  std::vector<RasterRig::Object> objects;
  for (const CairoShape& s : scene.shapes) {
    RColor* fill = rig.Solid(s.red, s.green, s.blue, s.alpha);
    objects.push_back({rig.Edges(s.shape, fill, s.evenOdd ? kFillRuleEvenOdd : kFillRuleWinding), fill});
  }
  rig.Paint(objects, true);
  EXPECT_TRUE(rig.WritePng(std::string("cairo_cmp_") + scene.name + "_ours_f" + std::to_string(factor)));
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + kW * kH);
}

TEST(CairoCompareTest, OpaqueRectanglesOnWholePixelsAreExact) {
  Scene scene{"rects", {}};
  CairoShape a{RigShape(), 255, 0, 0, 255, false};
  a.shape.Rect(4, 4, 40, 30);
  CairoShape b{RigShape(), 0, 200, 50, 255, false};
  b.shape.Rect(20, 10, 90, 70, true);
  CairoShape c{RigShape(), 10, 20, 250, 255, true};
  c.shape.Rect(50, 2, 60, 78).Rect(52, 20, 58, 40);
  scene.shapes = {a, b, c};
  const std::vector<uint32_t> reference = RenderWithCairo(kW, kH, kClear, scene.shapes, true);
  EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath("cairo_cmp_rects_cairo"), reference.data(), kW, kH));
  for (int f : {1, 2, 4}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(PaintOurs(scene, f), reference);
  }
}

TEST(CairoCompareTest, CurvedAndSlantedShapesAgreeWithinTolerance) {
  Scene scene{"shapes", {}};
  CairoShape blob{RigShape(), 30, 140, 220, 255, false};
  blob.shape.MoveTo(30, 6).QuadTo(58, 4, 56, 30).QuadTo(54, 58, 30, 56).QuadTo(4, 56, 6, 30).QuadTo(2, 4, 30, 6);
  CairoShape diamond{RigShape(), 240, 200, 20, 255, false};
  diamond.shape.MoveTo(70, 4).LineTo(92, 30).LineTo(70, 56).LineTo(48, 30).LineTo(70, 4);
  CairoShape star{RigShape(), 200, 30, 60, 255, true};
  star.shape.MoveTo(48, 40).LineTo(58, 76).LineTo(28, 54).LineTo(68, 54).LineTo(38, 76).LineTo(48, 40);
  CairoShape glass{RigShape(), 255, 255, 255, 96, false};
  glass.shape.MoveTo(10, 44).QuadTo(40, 20, 88, 50).QuadTo(60, 78, 10, 44);
  scene.shapes = {blob, diamond, star, glass};
  const std::vector<uint32_t> reference = RenderWithCairo(kW, kH, kClear, scene.shapes, true);
  EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath("cairo_cmp_shapes_cairo"), reference.data(), kW, kH));

  for (int f : {2, 4}) {
    SCOPED_TRACE(f);
    const std::vector<uint32_t> ours = PaintOurs(scene, f);
    // Inside: premultiplying rounds differently (ours (c x (a + 1)) >> 8, cairo c x a / 255)
    // and blending divides by 256 rather than 255: 2 per channel.
    // Edge pixels (those with an edge in their 3 x 3 neighbourhood): cairo integrates the
    // exact area, we count f x f samples, so a pixel may differ by one coverage step
    // (256 / f^2, plus the 2 of rounding). Besides, we take a line's x at the top of its
    // sub-row, and step curves by forward differences whose first step leaves out half the
    // second difference and lands past the row: a slanted or curved edge moves by up to one
    // sub-row, 256 / f more. So: 90 in 100 edge pixels within one coverage step (measured:
    // 93 at f = 4, 98 at f = 2), and every one within one step plus one sub-row.
    const int insideTolerance = 2;
    const int stepTolerance = 256 / (f * f) + 2;
    const int edgeTolerance = stepTolerance + 256 / f;
    const CompareResult r = ComparePictures(ours, reference, kW, kH, f);
    EXPECT_LE(r.worstInside, insideTolerance);
    EXPECT_LE(r.worstEdge, edgeTolerance);
    EXPECT_LE(r.overStep * 100, r.edgeCount * 10);
    std::printf(
        "factor %d: largest channel difference inside %d, on edge pixels %d (mean %.1f); %ld of %ld edge pixels beyond "
        "one coverage step\n",
        f, r.worstInside, r.worstEdge, double(r.edgeSum) / double(r.edgeCount), r.overStep, r.edgeCount);
  }
}

}  // namespace
