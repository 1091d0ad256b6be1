// Gradients and strokes painted by our rasteriser compared with cairo on the same
// geometry: linear, radial and focal gradients over the whole canvas, and open, closed,
// curved, thin and self-crossing strokes with round joins and caps.
#include "PictureCompare.h"
#include "RasterRig.h"
#include "render/SStroker.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 100;
constexpr int kH = 80;
constexpr uint32_t kClear = 0xFF202020u;

// ---- Gradients ----

struct Stop {
  int ratio;
  SRGB colour;
};

struct GradientCase {
  const char* name;
  uint8_t type;
  uint8_t spread;
  // Linear: from (x0, y0) (ramp position 0) to (x1, y1) (position 256). Radial and focal:
  // centre (x0, y0), radius x1; focal in 1/256 of the radius along x.
  double x0, y0, x1, y1;
  int16_t focal;
  std::vector<Stop> stops;
};

constexpr double kRadius = double(kGradientRadius);

// Device point in 1/256 pixel to gradient space.
MATRIX DeviceMatrix(const GradientCase& g) {
  if (g.type == kGradientLinear) {
    const double dx = g.x1 - g.x0, dy = g.y1 - g.y0;
    const double len2 = dx * dx + dy * dy;
    // gx = 2R t - R with t the position along the gradient, 0 at (x0, y0) and 1 at (x1, y1).
    const double ka = 2 * kRadius * dx / len2, kc = 2 * kRadius * dy / len2;
    return MATRIX{int32_t(std::lround(ka * 256)),
                  0,
                  int32_t(std::lround(kc * 256)),
                  0,
                  int32_t(std::lround(-ka * g.x0 - kc * g.y0 - kRadius)),
                  0};
  }
  const double k = kRadius / g.x1;  // gradient units per pixel
  const int32_t a = int32_t(std::lround(k * 256));
  return MATRIX{a, 0, 0, a, int32_t(std::lround(-k * g.x0)), int32_t(std::lround(-k * g.y0))};
}

// Cairo samples pixel centres, we sample pixel corners: the cairo geometry moves by half a
// pixel. Stops sit at ratio / 256 so that both ramps repeat over the same length.
cairo_pattern_t* CairoPattern(const GradientCase& g) {
  cairo_pattern_t* p;
  if (g.type == kGradientLinear) {
    p = cairo_pattern_create_linear(g.x0 + 0.5, g.y0 + 0.5, g.x1 + 0.5, g.y1 + 0.5);
  } else {
    const double focal = (g.type == kGradientFocal ? std::min<int>(g.focal, 255) : 0) / 256.0 * g.x1;
    p = cairo_pattern_create_radial(g.x0 + 0.5 + focal, g.y0 + 0.5, 0, g.x0 + 0.5, g.y0 + 0.5, g.x1);
  }
  for (const Stop& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(p, s.ratio / 256.0, s.colour.red / 255.0, s.colour.green / 255.0,
                                      s.colour.blue / 255.0, s.colour.alpha / 255.0);
  }
  cairo_pattern_set_extend(p, g.spread == kGradientSpreadRepeat    ? CAIRO_EXTEND_REPEAT
                              : g.spread == kGradientSpreadReflect ? CAIRO_EXTEND_REFLECT
                                                                   : CAIRO_EXTEND_PAD);
  return p;
}

std::vector<uint32_t> PaintGradient(const GradientCase& g, int factor) {
  RasterRig rig(kW, kH, factor, kClear);
  rig.fills.emplace_back();
  RColor* fill = &rig.fills.back();
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(rig.raster.get());
  RColorGradInfo* info = rig.raster->CreateColorGradInfo();
  EXPECT_NE(info, nullptr);
  info->fillType = g.type;
  info->flags = g.spread;
  info->focal = g.focal;
  info->deviceMatrix = DeviceMatrix(g);
  for (const Stop& s : g.stops) {
    info->ramp.ratios[info->ramp.nStops] = uint8_t(s.ratio);
    info->ramp.colors[info->ramp.nStops++] = s.colour;
    if (s.colour.alpha < 255) fill->transparent = 1;
  }
  fill->SetGradient(info);
  RigShape rect;
  rect.Rect(0, 0, kW, kH);
  rig.Paint({{rig.Edges(rect, fill, kFillRuleWinding), fill}}, true);
  EXPECT_TRUE(rig.WritePng(std::string("fills_cmp_") + g.name + "_ours_f" + std::to_string(factor)));
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + kW * kH);
}

// The largest change of any channel between neighbouring ramp positions: our ramp has 257
// steps where cairo interpolates continuously.
int RampStep(const GradientCase& g) {
  double worst = 0;
  for (size_t i = 0; i + 1 < g.stops.size(); ++i) {
    const SRGB a = g.stops[i].colour, b = g.stops[i + 1].colour;
    const double span = std::max(1, g.stops[i + 1].ratio - g.stops[i].ratio);
    for (int d : {a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha})
      worst = std::max(worst, std::abs(d) / span);
  }
  return int(std::ceil(worst));
}

TEST(FillsCairoCompare, GradientsAgreeWithinOneRampStep) {
  const SRGB red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 220, 40, 255}, white{255, 255, 255, 255};
  const SRGB clearYellow{250, 230, 0, 96};
  const std::vector<GradientCase> cases = {
      {"linear_pad", kGradientLinear, kGradientSpreadPad, 20, 10, 80, 50, 0, {{0, red}, {255, blue}}},
      {"linear_reflect",
       kGradientLinear,
       kGradientSpreadReflect,
       30,
       40,
       55,
       30,
       0,
       {{0, red}, {128, green}, {255, blue}}},
      {"linear_repeat", kGradientLinear, kGradientSpreadRepeat, 10, 10, 10, 40, 0, {{0, white}, {255, blue}}},
      {"linear_transparent", kGradientLinear, kGradientSpreadPad, 0, 0, 100, 0, 0, {{0, clearYellow}, {255, blue}}},
      {"radial_pad", kGradientRadial, kGradientSpreadPad, 50, 40, 35, 0, 0, {{0, white}, {100, green}, {255, red}}},
      {"radial_repeat", kGradientRadial, kGradientSpreadRepeat, 40, 35, 20, 0, 0, {{0, blue}, {255, white}}},
      {"focal", kGradientFocal, kGradientSpreadPad, 50, 40, 36, 0, 160, {{0, white}, {255, blue}}},
      {"focal_left", kGradientFocal, kGradientSpreadPad, 45, 40, 30, 0, -200, {{0, red}, {128, green}, {255, blue}}},
  };
  for (const GradientCase& g : cases) {
    CairoCanvas cairo(kW, kH, kClear);
    cairo_pattern_t* pattern = CairoPattern(g);
    cairo_rectangle(cairo.cr, 0, 0, kW, kH);
    cairo_set_source(cairo.cr, pattern);
    cairo_fill(cairo.cr);
    cairo_pattern_destroy(pattern);
    const std::vector<uint32_t> reference = cairo.Pixels();
    EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath(std::string("fills_cmp_") + g.name + "_cairo"), reference.data(),
                                      kW, kH));
    // One ramp step for our whole-position ramp, one more for the matrix's rounding, and 2
    // for premultiplying and blending by 256 rather than 255.
    const int tolerance = 2 * RampStep(g) + 2;
    // Where a repeating ramp wraps, neighbouring positions jump from one end colour to the
    // other; a pixel there may fall on either side.
    const bool wraps = g.spread == kGradientSpreadRepeat;
    for (int f : {1, 4}) {
      const std::vector<uint32_t> ours = PaintGradient(g, f);
      int worst = 0, wrapPixels = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const int d = ChannelDiff(ours[size_t(y) * kW + x], reference[size_t(y) * kW + x]);
          if (wraps && d > tolerance) {
            ++wrapPixels;
            continue;
          }
          worst = std::max(worst, d);
        }
      }
      EXPECT_LE(worst, tolerance) << g.name << " factor " << f;
      EXPECT_LE(wrapPixels * 100, kW * kH * 4) << g.name << " factor " << f;  // at most 4% at the wraps
      std::printf("%s factor %d: largest channel difference %d (tolerance %d)%s\n", g.name, f, worst, tolerance,
                  wraps ? (", " + std::to_string(wrapPixels) + " pixels at wraps").c_str() : "");
    }
  }
}

// ---- Strokes ----

struct StrokeCase {
  std::vector<std::pair<double, double>> points;  // pixels; a curve takes (control, end) pairs
  bool curves;
  bool closed;
  double width;  // pixels
  SRGB colour;
};

std::vector<uint32_t> PaintStrokes(const std::vector<StrokeCase>& strokes, int factor, const char* name) {
  RasterRig rig(kW, kH, factor, kClear);
  std::vector<RasterRig::Object> objects;
  for (const StrokeCase& s : strokes) {
    RColor* fill = rig.Solid(s.colour.red, s.colour.green, s.colour.blue, s.colour.alpha);
    REdge* head = nullptr;
    SStroker stroker(&rig.edgePool, &head, factor);
    stroker.BeginStroke(int32_t(std::lround(s.width * factor)), fill);
    auto sp = [&](std::pair<double, double> p) {
      return SPOINT{int32_t(std::lround(p.first * factor)), int32_t(std::lround(p.second * factor))};
    };
    SPOINT from = sp(s.points[0]);
    for (size_t i = 1; i < s.points.size(); i += s.curves ? 2 : 1) {
      CURVE c;
      if (s.curves) {
        SPOINT control = sp(s.points[i]), to = sp(s.points[i + 1]);
        CurveSet(&from, &control, &to, &c);
      } else {
        SPOINT to = sp(s.points[i]);
        CurveSetLine(&from, &to, &c);
      }
      stroker.AddStrokeCurve(&c);
      from = c.anchor2;
    }
    stroker.EndStroke();
    objects.push_back({head, fill});
  }
  rig.Paint(objects, true);
  EXPECT_TRUE(rig.WritePng(std::string("fills_cmp_") + name + "_ours_f" + std::to_string(factor)));
  return std::vector<uint32_t>(rig.Pixels(), rig.Pixels() + kW * kH);
}

std::vector<uint32_t> CairoStrokes(const std::vector<StrokeCase>& strokes) {
  CairoCanvas cairo(kW, kH, kClear);
  cairo_set_line_cap(cairo.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cairo.cr, CAIRO_LINE_JOIN_ROUND);
  for (const StrokeCase& s : strokes) {
    cairo_new_path(cairo.cr);
    cairo_move_to(cairo.cr, s.points[0].first, s.points[0].second);
    double fx = s.points[0].first, fy = s.points[0].second;
    for (size_t i = 1; i < s.points.size(); i += s.curves ? 2 : 1) {
      if (s.curves) {
        const double cx = s.points[i].first, cy = s.points[i].second;
        const double x = s.points[i + 1].first, y = s.points[i + 1].second;
        cairo_curve_to(cairo.cr, fx + 2.0 / 3.0 * (cx - fx), fy + 2.0 / 3.0 * (cy - fy), x + 2.0 / 3.0 * (cx - x),
                       y + 2.0 / 3.0 * (cy - y), x, y);
        fx = x;
        fy = y;
      } else {
        fx = s.points[i].first;
        fy = s.points[i].second;
        cairo_line_to(cairo.cr, fx, fy);
      }
    }
    if (s.closed) cairo_close_path(cairo.cr);
    cairo_set_line_width(cairo.cr, s.width);
    cairo_set_source_rgba(cairo.cr, s.colour.red / 255.0, s.colour.green / 255.0, s.colour.blue / 255.0,
                          s.colour.alpha / 255.0);
    cairo_stroke(cairo.cr);
  }
  return cairo.Pixels();
}

TEST(FillsCairoCompare, StrokesAgreeWithinTolerance) {
  const std::vector<StrokeCase> strokes = {
      {{{10, 10}, {50, 14}, {40, 50}}, false, false, 6, SRGB{240, 200, 30, 255}},                  // open, right turn
      {{{62, 8}, {90, 8}, {90, 36}, {62, 36}, {62, 8}}, false, true, 4, SRGB{40, 160, 240, 255}},  // closed square
      {{{8, 62}, {40, 26}, {70, 66}}, true, false, 5, SRGB{230, 60, 90, 255}},                     // curve
      {{{10, 74.5}, {80, 74.5}}, false, false, 1, SRGB{255, 255, 255, 255}},  // 1-pixel line on a row
      {{{95, 44}, {95, 76}}, false, false, 2, SRGB{120, 255, 120, 255}},      // 2-pixel vertical line
      {{{56, 44}, {84.5, 70}, {84.5, 44}, {56, 70}},
       false,
       false,
       3,
       SRGB{255, 255, 255, 128}},  // transparent, crosses itself
  };
  const std::vector<uint32_t> reference = CairoStrokes(strokes);
  EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath("fills_cmp_strokes_cairo"), reference.data(), kW, kH));
  for (int f : {2, 4}) {
    const std::vector<uint32_t> ours = PaintStrokes(strokes, f, "strokes");
    // Inside: rounding of premultiplying and blending, 2 per channel.
    // Edge pixels: cairo integrates exact areas of the exact offset curves; we count f x f
    // samples (one coverage step, 256 / f^2), take a slanted edge's x at the top of its
    // sub-row (up to one sub-row, 256 / f), and build the outline from whole supersampled
    // units: offset points are rounded, the round arcs' radius FixedDiv(w / 2, cos) is
    // truncated to a whole unit, and caps of strokes at most 4 units wide are flat (at
    // f = 4 a 1-pixel line ends square, half a pixel short of cairo's round cap). That is up
    // to one more unit, 256 / f. So at f = 4 every edge pixel is within one step plus two
    // units (146); at f = 2 that bound says nothing. At both, at most 12 in 100 edge pixels
    // are beyond one coverage step (measured 3 at f = 2, 8 at f = 4) and the mean
    // difference on edge pixels stays below 12 (measured 7.6 and 3.8).
    const int insideTolerance = 2;
    const int stepTolerance = 256 / (f * f) + 2;
    const int edgeTolerance = stepTolerance + 2 * 256 / f;
    const CompareResult r = ComparePictures(ours, reference, kW, kH, f);
    EXPECT_LE(r.worstInside, insideTolerance) << "factor " << f;
    if (f == 4) {
      EXPECT_LE(r.worstEdge, edgeTolerance);
    }
    EXPECT_LE(r.overStep * 100, r.edgeCount * 12) << "factor " << f;
    EXPECT_LE(r.edgeSum, r.edgeCount * 12) << "factor " << f;
    std::printf(
        "strokes factor %d: largest channel difference inside %d, on edge pixels %d (mean %.1f); %ld of %ld edge "
        "pixels beyond one coverage step\n",
        f, r.worstInside, r.worstEdge, double(r.edgeSum) / double(r.edgeCount), r.overStep, r.edgeCount);
  }
}

// Painted for real: a 1-pixel line given anywhere inside pixel row 20 (thin strokes at
// factors 1 and 2 take the pixel centre, thick ones at factor 4 are snapped to it) fills
// that row from x = 10 to 59 with the stroke colour and touches nothing else.
TEST(FillsCairoCompare, OnePixelLineFillsExactlyItsPixelRow) {
  struct Case {
    int factor;
    int y;  // supersampled
  } cases[] = {{1, 20}, {2, 41}, {4, 80}, {4, 81}, {4, 83}};
  for (const Case& c : cases) {
    RasterRig rig(kW, kH, c.factor, kClear);
    RColor* fill = rig.Solid(200, 100, 50);
    REdge* head = nullptr;
    SStroker stroker(&rig.edgePool, &head, c.factor);
    stroker.BeginStroke(c.factor, fill);
    CURVE line;
    SPOINT from{10 * c.factor, c.y}, to{60 * c.factor, c.y};
    CurveSetLine(&from, &to, &line);
    stroker.AddStrokeCurve(&line);
    stroker.EndStroke();
    rig.Paint({{head, fill}});
    for (int y = 17; y < 24; ++y) {
      for (int x = 5; x < 65; ++x) {
        const bool on = y == 20 && x >= 10 && x < 60;
        ASSERT_EQ(rig.At(x, y), on ? 0xFFC86432u : kClear)
            << "factor " << c.factor << " y " << c.y << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
