// The rasteriser against cairo on one scene: a few hundred random quadratic shapes with
// solid (opaque and transparent) and gradient fills, a third of them stroked with round
// joins, 1280 x 720, anti-aliased. Each side
// is timed alone, and BM_RatioOursToCairo times both in the same run and reports the ratio
// of their times (below 1: ours is faster).
#include "core/CoreGlobals.h"
#include "platform/PlatformGlobals.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/SStroker.h"

#include "support/BenchArena.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kShapes = 300;
constexpr uint32_t kClear = 0xFF000000u;


struct Point {
  double x, y;
};

struct Shape {
  Point start;
  std::vector<Point> controls, ends;  // one quadratic per pair
  uint8_t red, green, blue, alpha;
  int gradient;  // 0 solid, 1 linear, 2 radial
  double strokeWidth;  // pixels; 0: not stroked
  Point centre;
  double radius;
};

std::vector<Shape> MakeScene() {
  std::mt19937 random(12345);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<Shape> shapes;
  for (int i = 0; i < kShapes; ++i) {
    Shape s;
    s.centre = {uniform(0, kWidth), uniform(0, kHeight)};
    s.radius = uniform(15, 110);
    const int sides = 3 + int(random() % 4);
    const double turn = uniform(0, 6.283);
    auto at = [&](double angle, double r) { return Point{s.centre.x + r * std::cos(angle), s.centre.y + r * std::sin(angle)}; };
    s.start = at(turn, s.radius * uniform(0.6, 1.0));
    for (int k = 1; k <= sides; ++k) {
      const double a = turn + 6.283 * k / sides;
      const double mid = a - 3.1416 / sides;
      s.controls.push_back(at(mid, s.radius * uniform(0.9, 1.5)));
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

SRGB Stop(const Shape& s, int i) {
  if (i == 0) return SRGB{s.red, s.green, s.blue, s.alpha};
  if (i == 1) return SRGB{uint8_t(255 - s.red), s.blue, s.green, s.alpha};
  return SRGB{s.green, s.red, uint8_t(255 - s.blue), 255};
}
constexpr uint8_t kRatios[3] = {0, 128, 255};

// Our side: globals, a wrapped frame buffer, a rasteriser at factor 4 and one fill per shape.
class Ours {
 public:
  explicit Ours(const std::vector<Shape>& scene, int factor)
      : shapes(scene), f(factor), globals(arena.Arena(), false), pixels(size_t(kWidth) * kHeight) {
    globals.InitMem();
    globals.Init();
    InitBlitTables(&tables);
    buffer.reset(new PlatformBitBuffer(nullptr, pixels.data(), 0, kWidth, kHeight, kWidth * 4));
    raster.reset(new CRaster(&globals, &tables, &player));
    raster->Attach(buffer.get(), nullptr, f);
    edgePool.Init(&globals.chunkMediator, sizeof(REdge), 2048, true);
    for (const Shape& s : shapes) {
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
        const int32_t a = int32_t(std::lround(scale * 256.0));
        const bool linear = s.gradient == 1;
        info->deviceMatrix = MATRIX{a, 0, 0, linear ? 0 : a, int32_t(std::lround(-s.centre.x * scale)),
                                    linear ? 0 : int32_t(std::lround(-s.centre.y * scale))};
        fill->SetGradient(info);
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
  ~Ours() {
    for (RColor& fill : fills) fill.FreeCache();
    for (RColor& fill : strokeFills) fill.FreeCache();
    raster.reset();
    edgePool.FreeAll();
    globals.Destroy();
    globals.DestroyMem();
  }

  void Render() {
    std::fill(pixels.begin(), pixels.end(), kClear);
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
      auto sp = [&](Point p) { return SPOINT{int32_t(std::lround(p.x * f)), int32_t(std::lround(p.y * f))}; };
      SPOINT from = sp(s.start);
      for (size_t k = 0; k < s.ends.size(); ++k) {
        SPOINT control = sp(s.controls[k]), to = sp(s.ends[k]);
        CURVE curve;
        CurveSet(&from, &control, &to, &curve);
        adder.AddCurve(&curve);
        from = to;
      }
      fill->next = nullptr;
      raster->AddEdges(head, fill, nullptr);
      if (s.strokeWidth > 0) {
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
    edgePool.FreeAll();
  }

  const std::vector<Shape>& shapes;
  int f;
  BenchArena arena;
  PlatformGlobals globals;
  RenderBlitTables tables;
  RasterPlayer player;
  std::vector<uint32_t> pixels;
  std::unique_ptr<PlatformBitBuffer> buffer;
  std::unique_ptr<CRaster> raster;
  ChunkAllocator edgePool;
  std::deque<RColor> fills;
  std::deque<RColor> strokeFills;
};

class Cairo {
 public:
  explicit Cairo(const std::vector<Shape>& scene) : shapes(scene) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  }
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Render() {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Shape& s : shapes) {
      cairo_new_path(cr);
      cairo_move_to(cr, s.start.x, s.start.y);
      Point from = s.start;
      for (size_t k = 0; k < s.ends.size(); ++k) {
        const Point c = s.controls[k], to = s.ends[k];
        cairo_curve_to(cr, from.x + 2.0 / 3.0 * (c.x - from.x), from.y + 2.0 / 3.0 * (c.y - from.y),
                       to.x + 2.0 / 3.0 * (c.x - to.x), to.y + 2.0 / 3.0 * (c.y - to.y), to.x, to.y);
        from = to;
      }
      cairo_close_path(cr);
      cairo_pattern_t* pattern = nullptr;
      if (s.gradient == 0) {
        cairo_set_source_rgba(cr, s.red / 255.0, s.green / 255.0, s.blue / 255.0, s.alpha / 255.0);
      } else {
        pattern = s.gradient == 1 ? cairo_pattern_create_linear(s.centre.x - s.radius, 0, s.centre.x + s.radius, 0)
                                  : cairo_pattern_create_radial(s.centre.x, s.centre.y, 0, s.centre.x, s.centre.y, s.radius);
        for (int i = 0; i < 3; ++i) {
          const SRGB c = Stop(s, i);
          cairo_pattern_add_color_stop_rgba(pattern, kRatios[i] / 255.0, c.red / 255.0, c.green / 255.0,
                                            c.blue / 255.0, c.alpha / 255.0);
        }
        cairo_set_source(cr, pattern);
      }
      if (s.strokeWidth > 0) {
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, s.blue / 255.0, s.red / 255.0, s.green / 255.0, 1.0);
        cairo_set_line_width(cr, s.strokeWidth);
        cairo_stroke(cr);
      } else {
        cairo_fill(cr);
      }
      if (pattern) cairo_pattern_destroy(pattern);
    }
    cairo_surface_flush(surface);
  }

  const std::vector<Shape>& shapes;
  cairo_surface_t* surface;
  cairo_t* cr;
};

const std::vector<Shape>& Scene() {
  static const std::vector<Shape> scene = MakeScene();
  return scene;
}

void BM_Ours(benchmark::State& state) {
  Ours ours(Scene(), int(state.range(0)));
  for (auto _ : state) {
    ours.Render();
    benchmark::DoNotOptimize(ours.pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_Ours)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Cairo(benchmark::State& state) {
  Cairo cairo(Scene());
  for (auto _ : state) cairo.Render();
  state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

// Both in the same iteration, timed apart: the counters give the mean time of each side
// and their ratio.
void BM_RatioOursToCairo(benchmark::State& state) {
  Ours ours(Scene(), int(state.range(0)));
  Cairo cairo(Scene());
  double oursSeconds = 0, cairoSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours.Render();
    auto t1 = Clock::now();
    cairo.Render();
    auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    cairoSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSeconds / n * 1000.0;
  state.counters["cairo_ms"] = cairoSeconds / n * 1000.0;
  state.counters["ratio_ours_to_cairo"] = cairoSeconds > 0 ? oursSeconds / cairoSeconds : 0;
  // How far the two pictures are apart: the mean difference per channel over the frame.
  const auto* theirs = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(cairo.surface));
  const int stride = cairo_image_surface_get_stride(cairo.surface) / 4;
  double total = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t a = ours.pixels[size_t(y) * kWidth + size_t(x)], b = theirs[size_t(y) * size_t(stride) + size_t(x)];
      for (int shift = 0; shift < 32; shift += 8) total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    }
  }
  state.counters["mean_channel_diff"] = total / (4.0 * kWidth * kHeight);
}
BENCHMARK(BM_RatioOursToCairo)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
