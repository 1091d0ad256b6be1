// The rasteriser's benchmark scene and its painter: see RasterScene.h.
#include "rasterscene/RasterScene.h"

#include "core/CoreGlobals.h"
#include "render/SStroker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace rasterscene {

namespace {

// Makes a repeatable scene of closed quadratic outlines and paints it through CRaster. Scene
// builds the shapes once for each count and keeps them; ScenePainter prepares a fill and a stroke
// colour for each shape in its constructor, so that Render only has to make edges. Render hands
// the edges of all shapes to the raster, bottom first, and paints them together at the end. Shapes
// and colours are matched by index, so the three sequences must keep the same order and length.
std::vector<Shape> MakeScene(int count) {
  // Every value comes from this one generator, so a draw added, removed or moved changes
  // everything drawn after it.
  std::mt19937 random(12345);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<Shape> shapes;
  for (int i = 0; i < count; ++i) {
    Shape s;
    // Braced initializers are evaluated left to right, so x is drawn before y with any compiler.
    s.centre = {uniform(0, kWidth), uniform(0, kHeight)};
    s.radius = uniform(15, 110);
    const int sides = 3 + int(random() % 4);
    const double turn = uniform(0, 6.283);
    auto at = [&](double angle, double r) {
      return Point{s.centre.x + r * std::cos(angle), s.centre.y + r * std::sin(angle)};
    };
    s.start = at(turn, s.radius * uniform(0.6, 1.0));
    for (int k = 1; k <= sides; ++k) {
      const double a = turn + 6.283 * k / sides;
      // The control point sits halfway between two corners: with 4 sides and k = 1 the corner is
      // at turn + 1.57 and the control at turn + 0.785.
      const double mid = a - 3.1416 / sides;
      s.controls.push_back(at(mid, s.radius * uniform(0.9, 1.5)));
      // The last corner is the start itself and not a new point, whose random radius would leave
      // the outline open.
      s.ends.push_back(k == sides ? s.start : at(a, s.radius * uniform(0.6, 1.0)));
    }
    s.red = uint8_t(random());
    s.green = uint8_t(random());
    s.blue = uint8_t(random());
    const int pick = int(random() % 3);
    s.alpha = pick == 0 ? 255 : (pick == 1 ? 180 : 100);
    s.gradient = int(random() % 4) == 0 ? 1 + int(random() % 2) : 0;
    s.strokeWidth = int(random() % 3) == 0 ? uniform(1.5, 6) : 0;
    shapes.push_back(s);
  }
  return shapes;
}

}  // namespace

const uint8_t kRatios[3] = {0, 128, 255};

const std::vector<Shape>& Scene(int count) {
  // Scenes stay made for the process: a benchmark compares the same shapes on both sides.
  static std::map<int, std::vector<Shape>> scenes;
  auto found = scenes.find(count);
  // Map nodes do not move when others are added, so references returned earlier stay valid.
  if (found == scenes.end()) found = scenes.emplace(count, MakeScene(count)).first;
  return found->second;
}

SRGB Stop(const Shape& s, int i) {
  if (i == 0) return SRGB{s.red, s.green, s.blue, s.alpha};
  if (i == 1) return SRGB{uint8_t(255 - s.red), s.blue, s.green, s.alpha};
  // The last stop is opaque whatever the shape's alpha: with alpha 100 the ramp runs 100, 100,
  // 255.
  return SRGB{s.green, s.red, uint8_t(255 - s.blue), 255};
}

// The scene is held by reference and the pixels by pointer, so both must outlive the painter.
ScenePainter::ScenePainter(CoreGlobals* g, const std::vector<Shape>& scene, int factor, uint32_t* target)
    : shapes(scene), f(factor), globals(g), pixels(target) {
  InitBlitTables(&tables);
  buffer.reset(new PlatformBitBuffer(nullptr, pixels, 0, kWidth, kHeight, kWidth * 4));
  raster.reset(new CRaster(globals, &tables, &player));
  raster->Attach(buffer.get(), nullptr, f);
  edgePool.Init(&globals->chunkMediator, sizeof(REdge), 2048, true);
  for (const Shape& s : shapes) {
    // A deque does not move its elements when it grows at the end, so the addresses of earlier
    // colours stay good.
    fills.emplace_back();
    RColor* fill = &fills.back();
    fill->SetUp(raster.get());
    if (s.gradient == 0) {
      fill->SetSolid(SRGB{s.red, s.green, s.blue, s.alpha});
    } else {
      RColorGradInfo* info = raster->CreateColorGradInfo();
      info->fillType = s.gradient == 1 ? kGradientLinear : kGradientRadial;
      info->ramp.nStops = 3;
      for (int i = 0; i < 3; ++i) {
        info->ramp.ratios[i] = kRatios[i];
        info->ramp.colors[i] = Stop(s, i);
      }
      // Device point in 1/256 pixel to gradient space: the ramp spans the shape's radius
      // (linear: from centre - radius to centre + radius along x).
      const double scale = double(kGradientRadius) / s.radius;
      // The matrix scale is taken as 16.16 fixed point: pixel p arrives as 256p, and 256p * (scale
      // * 256) / 65536 is p * scale. With the offset below, centre + radius lands on
      // kGradientRadius.
      const int32_t a = int32_t(std::lround(scale * 256.0));
      const bool linear = s.gradient == 1;
      info->deviceMatrix = MATRIX{a,
                                  0,
                                  0,
                                  linear ? 0 : a,
                                  int32_t(std::lround(-s.centre.x * scale)),
                                  linear ? 0 : int32_t(std::lround(-s.centre.y * scale))};
      fill->SetGradient(info);
      // The first two stops carry the shape's alpha, so below 255 the gradient has to be blended
      // with what lies under it.
      fill->transparent = s.alpha < 255;
    }
    fill->BuildCache();
    strokeFills.emplace_back();
    RColor* stroke = &strokeFills.back();
    stroke->SetUp(raster.get());
    stroke->SetSolid(SRGB{s.blue, s.red, s.green, 255});
    stroke->BuildCache();
  }
}

// The colours were set up with the raster, so their caches are freed while it still exists; the
// edge pool goes last.
ScenePainter::~ScenePainter() {
  for (RColor& fill : fills) fill.FreeCache();
  for (RColor& fill : strokeFills) fill.FreeCache();
  raster.reset();
  edgePool.FreeAll();
}

void ScenePainter::Render() {
  std::fill(pixels, pixels + size_t(kWidth) * kHeight, kClear);
  raster->composite = 1;
  raster->BeginPaint();
  size_t i = 0;
  for (const Shape& s : shapes) {
    RColor* fill = &fills[i++];
    REdge* head = nullptr;
    REdgeAdder adder;
    adder.edgePool = &edgePool;
    adder.clamp = 1;
    adder.rule = kFillRuleWinding;
    adder.fill1 = fill;
    adder.head = &head;
    // Scales pixels to the anti-aliased grid: at factor 4, 10.3 becomes 41.2 and rounds to 41.
    auto sp = [&](Point p) { return SPOINT{int32_t(std::lround(p.x * f)), int32_t(std::lround(p.y * f))}; };
    SPOINT from = sp(s.start);
    for (size_t k = 0; k < s.ends.size(); ++k) {
      SPOINT control = sp(s.controls[k]), to = sp(s.ends[k]);
      CURVE curve;
      CurveSet(&from, &control, &to, &curve);
      adder.AddCurve(&curve);
      // Each curve starts at the very rounded point where the last one ended, so rounding opens no
      // gap in the outline.
      from = to;
    }
    // The colour is used again by each Render, so a link left from the last paint is cut before it
    // is handed over.
    fill->next = nullptr;
    raster->AddEdges(head, fill, nullptr);
    if (s.strokeWidth > 0) {
      // i was already advanced when the fill was taken, so this shape's stroke is at i - 1.
      RColor* stroke = &strokeFills[i - 1];
      REdge* outline = nullptr;
      SStroker stroker(&edgePool, &outline, f);
      stroker.BeginStroke(int32_t(std::lround(s.strokeWidth * f)), stroke);
      SPOINT at = sp(s.start);
      for (size_t k = 0; k < s.ends.size(); ++k) {
        SPOINT control = sp(s.controls[k]), to = sp(s.ends[k]);
        CURVE curve;
        CurveSet(&at, &control, &to, &curve);
        stroker.AddStrokeCurve(&curve);
        at = to;
      }
      stroker.EndStroke();
      stroke->next = nullptr;
      raster->AddEdges(outline, stroke, nullptr);
    }
  }
  raster->PaintBits();
  // The edges handed over above live in this pool, so it can be emptied only after PaintBits.
  edgePool.FreeAll();
}

}  // namespace rasterscene
