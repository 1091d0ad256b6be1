// The rasteriser against cairo on one scene: random quadratic shapes with solid (opaque and
// transparent) and gradient fills, a third of them stroked with round joins, 1280 x 720,
// anti-aliased. The second argument is the number of shapes (300, the scene the pixel test
// paints, to 4,800: a busy scene must not cost more per shape than a light one). Each side
// is timed alone, and BM_RatioOursToCairo times both in the same run and reports the ratio
// of their times (below 1: ours is faster).
#include "platform/PlatformGlobals.h"
#include "rasterscene/RasterScene.h"

#include "support/BenchArena.h"
#include "support/SideTimer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using rasterscene::kHeight;
using rasterscene::kRatios;
using rasterscene::kWidth;
using rasterscene::Point;
using rasterscene::Scene;
using rasterscene::Shape;
using rasterscene::Stop;

// Our side: globals over an arena, the pixels, and the scene's painter at a factor.
class Ours {
 public:
  Ours(const std::vector<Shape>& scene, int factor) : globals(arena.Arena(), false), pixels(size_t(kWidth) * kHeight) {
    globals.InitMem();
    globals.Init();
    painter.reset(new rasterscene::ScenePainter(&globals, scene, factor, pixels.data()));
  }
  ~Ours() {
    painter.reset();
    globals.Destroy();
    globals.DestroyMem();
  }
  void Render() { painter->Render(); }

  BenchArena arena;
  PlatformGlobals globals;
  std::vector<uint32_t> pixels;
  std::unique_ptr<rasterscene::ScenePainter> painter;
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
        pattern = s.gradient == 1
                      ? cairo_pattern_create_linear(s.centre.x - s.radius, 0, s.centre.x + s.radius, 0)
                      : cairo_pattern_create_radial(s.centre.x, s.centre.y, 0, s.centre.x, s.centre.y, s.radius);
        for (int i = 0; i < 3; ++i) {
          const SRGB c = Stop(s, i);
          cairo_pattern_add_color_stop_rgba(pattern, kRatios[i] / 255.0, c.red / 255.0, c.green / 255.0, c.blue / 255.0,
                                            c.alpha / 255.0);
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

// The shape counts every benchmark runs: the default scene, then doubling up to 4,800.
void ShapeCounts(benchmark::internal::Benchmark* b, std::vector<int64_t> factors) {
  for (int64_t factor : factors)
    for (int64_t shapes = 300; shapes <= 4800; shapes *= 2) b->Args({factor, shapes});
}

void BM_Ours(benchmark::State& state) {
  const int shapes = int(state.range(1));
  Ours ours(Scene(shapes), int(state.range(0)));
  for (auto _ : state) {
    ours.Render();
    benchmark::DoNotOptimize(ours.pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * shapes);
}
BENCHMARK(BM_Ours)
    ->Apply([](benchmark::internal::Benchmark* b) {
      ShapeCounts(b, {4, 2});
    })
    ->Unit(benchmark::kMillisecond);

// The first argument (the factor) is ours alone; it keeps the names in step with BM_Ours.
void BM_Cairo(benchmark::State& state) {
  const int shapes = int(state.range(1));
  Cairo cairo(Scene(shapes));
  for (auto _ : state) cairo.Render();
  state.SetItemsProcessed(int64_t(state.iterations()) * shapes);
}
BENCHMARK(BM_Cairo)
    ->Apply([](benchmark::internal::Benchmark* b) { ShapeCounts(b, {0}); })
    ->Unit(benchmark::kMillisecond);

// Both in the same iteration, timed apart: the counters give the mean time of each side
// and their ratio.
void BM_RatioOursToCairo(benchmark::State& state) {
  const std::vector<Shape>& scene = Scene(int(state.range(1)));
  Ours ours(scene, int(state.range(0)));
  Cairo cairo(scene);
  SideTimer oursTime, cairoTime;
  for (auto _ : state) {
    oursTime.Time([&] { ours.Render(); });
    cairoTime.Time([&] { cairo.Render(); });
  }
  SetRatioCounters(state, oursTime, cairoTime, "cairo", "ms", 1e3);
  // How far the two pictures are apart: the mean difference per channel over the frame.
  const auto* theirs = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(cairo.surface));
  const int stride = cairo_image_surface_get_stride(cairo.surface) / 4;
  double total = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t a = ours.pixels[size_t(y) * kWidth + size_t(x)],
                     b = theirs[size_t(y) * size_t(stride) + size_t(x)];
      for (int shift = 0; shift < 32; shift += 8)
        total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    }
  }
  state.counters["mean_channel_diff"] = total / (4.0 * kWidth * kHeight);
}
BENCHMARK(BM_RatioOursToCairo)
    ->Apply([](benchmark::internal::Benchmark* b) {
      ShapeCounts(b, {4, 2});
    })
    ->Unit(benchmark::kMillisecond);

}  // namespace
