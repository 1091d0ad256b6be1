// Writer-made morph shapes (both morph tags) built at ratios 0, 32768 and 65535 and compared
// with cairo renderings of the interpolated geometry, colours and stroke width.
#include "ShapeRig.h"

#include "render/RColor.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kW = 100;
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

struct P {
  double x, y;
};

// The outline of the start and end shapes in twips: a move, two lines, a curve, a line.
struct Outline {
  P start, a, b, control, c;
};

const Outline kFrom{{320, 160}, {960, 160}, {960, 640}, {640, 800}, {320, 640}};
const Outline kTo{{480, 320}, {1280, 400}, {1280, 1040}, {880, 800}, {560, 1040}};

void Write(swf::Shape& shape, const Outline& o) {
  shape.MoveTo(int32_t(o.start.x), int32_t(o.start.y));
  shape.LineBy(int32_t(o.a.x - o.start.x), int32_t(o.a.y - o.start.y));
  shape.LineBy(int32_t(o.b.x - o.a.x), int32_t(o.b.y - o.a.y));
  shape.CurveBy(int32_t(o.control.x - o.b.x), int32_t(o.control.y - o.b.y), int32_t(o.c.x - o.control.x),
                int32_t(o.c.y - o.control.y));
  shape.LineBy(int32_t(o.start.x - o.c.x), int32_t(o.start.y - o.c.y));
}

double Mix(double a, double b, double t) { return a + t * (b - a); }
P Mix(P a, P b, double t) { return P{Mix(a.x, b.x, t), Mix(a.y, b.y, t)}; }
swf::Color Mix(swf::Color a, swf::Color b, double t) {
  auto c = [&](uint8_t u, uint8_t v) { return uint8_t(std::lround(Mix(u, v, t))); };
  return swf::Color{c(a.r, b.r), c(a.g, b.g), c(a.b, b.b), c(a.a, b.a)};
}

void CairoOutline(cairo_t* cr, const Outline& o) {
  auto px = [](P p) { return P{p.x / kRigTwipsPerPixel, p.y / kRigTwipsPerPixel}; };
  const P s = px(o.start), a = px(o.a), b = px(o.b), k = px(o.control), c = px(o.c);
  cairo_new_path(cr);
  cairo_move_to(cr, s.x, s.y);
  cairo_line_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_curve_to(cr, b.x + 2.0 / 3.0 * (k.x - b.x), b.y + 2.0 / 3.0 * (k.y - b.y), c.x + 2.0 / 3.0 * (k.x - c.x),
                 c.y + 2.0 / 3.0 * (k.y - c.y), c.x, c.y);
  cairo_line_to(cr, s.x, s.y);
}

void SetSource(cairo_t* cr, swf::Color c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

TEST(ShapeMorphCairo, MorphsAtThreeRatiosAgreeWithCairo) {
  const swf::Color fillFrom{230, 40, 30, 255}, fillTo{40, 120, 250, 128};
  const swf::Color lineFrom{255, 255, 255, 255}, lineTo{250, 220, 0, 255};
  for (int morphVersion : {1, 2}) {
    swf::MorphShapeDefinition d;
    d.morphVersion = morphVersion;
    d.startBounds = swf::Rect{0, 0, 1600, 1280};
    d.endBounds = d.startBounds;
    d.fills.push_back(swf::MorphFillStyle::Solid(fillFrom, fillTo));
    swf::MorphLineStyle line;
    line.startWidth = 80;
    line.endWidth = 112;
    line.startColor = lineFrom;
    line.endColor = lineTo;
    d.lines.push_back(line);
    d.startEdges.Fill0(1).Line(1);
    Write(d.startEdges, kFrom);
    Write(d.endEdges, kTo);
    const swf::Tag tag = swf::DefineMorphShape(d);

    for (uint16_t ratio : {uint16_t(0), uint16_t(32768), uint16_t(65535)}) {
      const double t = ratio / 65536.0;
      const Outline mixed{Mix(kFrom.start, kTo.start, t), Mix(kFrom.a, kTo.a, t), Mix(kFrom.b, kTo.b, t),
                          Mix(kFrom.control, kTo.control, t), Mix(kFrom.c, kTo.c, t)};
      CairoCanvas canvas(kW, kH, kClear);
      cairo_t* cr = canvas.cr;
      CairoOutline(cr, mixed);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      SetSource(cr, Mix(fillFrom, fillTo, t));
      cairo_fill(cr);
      CairoOutline(cr, mixed);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_width(cr, Mix(80, 112, t) / kRigTwipsPerPixel);
      SetSource(cr, Mix(lineFrom, lineTo, t));
      cairo_stroke(cr);
      const std::vector<uint32_t> reference = canvas.Pixels();
      const std::string name = "shape_morph_v" + std::to_string(morphVersion) + "_r" + std::to_string(ratio);
      EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath(name + "_cairo"), reference.data(), kW, kH));

      const int f = 4;
      ShapeRig rig(kW, kH, f, kClear);
      const SShapeCharacter c = rig.Define(tag);
      EXPECT_EQ(c.kind, kCharacterMorphShape);
      SShapeObject object;
      object.ratio = ratio;
      ASSERT_TRUE(rig.Build(c, &object)) << name;
      EXPECT_EQ(rig.FillCount(&object), 2);
      rig.Paint({&object});
      EXPECT_TRUE(rig.rig.WritePng(name));
      // The stroke comparison of the rasteriser tests (a stroke runs along every edge here):
      // 2 inside, one coverage step plus two units on every edge pixel, mean below 12. Edge
      // pixels beyond one step: the rasteriser tests measure 8 in 100 on their strokes and
      // allow 12; the half-way morph, whose slanted edges sit on no grid, measures 12.8, so 15.
      const CompareResult r = ComparePictures(rig.Pixels(), reference, kW, kH, f);
      const int stepTolerance = 256 / (f * f) + 2;
      EXPECT_LE(r.worstInside, 2) << name;
      EXPECT_LE(r.worstEdge, stepTolerance + 2 * 256 / f) << name;
      EXPECT_LE(r.overStep * 100, r.edgeCount * 15) << name;
      EXPECT_LE(r.edgeSum, r.edgeCount * 12) << name;
      std::printf("%s: inside %d, edge %d, %ld of %ld edge pixels beyond one step\n", name.c_str(), r.worstInside,
                  r.worstEdge, r.overStep, r.edgeCount);
      rig.Free(&object);
    }
  }
}

// A style change naming the same fill on both sides fills one side only: the area is painted
// (not toggled twice back to nothing).
TEST(ShapeMorph, SameFillOnBothSidesFillsOnce) {
  swf::MorphShapeDefinition d;
  d.startBounds = swf::Rect{0, 0, 1600, 1280};
  d.endBounds = d.startBounds;
  d.fills.push_back(swf::MorphFillStyle::Solid(swf::Color{0, 200, 0, 255}, swf::Color{0, 200, 0, 255}));
  d.startEdges.Fill0(1).Fill1(1).Rectangle(160, 160, 640, 480);
  d.endEdges.Rectangle(160, 160, 640, 480);
  ShapeRig rig(kW, kH, 4, kClear);
  SShapeObject object;
  ASSERT_TRUE(rig.Build(rig.Define(swf::DefineMorphShape(d)), &object));
  for (const REdge* e = object.edges; e; e = e->next) EXPECT_EQ((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask, 0u);
  rig.Paint({&object});
  EXPECT_EQ(rig.rig.At(30, 25), 0xFF00C800u);
  rig.Free(&object);
}

}  // namespace
