// A script drawing redrawn every frame: a closed path of a few thousand lines and curves
// under a linear gradient, recorded once as drawing commands and built into edges and
// painted on each frame, against cairo filling the same path with the same gradient. The
// ratio benchmark times both in one run (below 1: ours is faster).
#include "core/display/DrawInfo.h"
#include "core/display/SObject.h"
#include "core/swf/ShapeParser.h"
#include "foundation/ChunkAllocator.h"
#include "platform/PlatformGlobals.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/RColor.h"

#include "support/BenchArena.h"
#include "support/SideTimer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times two painters on one 640 x 480 picture. The path is computed once as pixel coordinates; one
// class records it as engine drawing commands in its constructor, the other keeps a reference and
// replays it through cairo. Each rendering clears its frame and goes from path to pixels again, so
// building the geometry is part of both timings. The two solo benchmarks time one painter each,
// and the last one runs both in every iteration and reports counters.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSegments = 3000;
constexpr int kFactor = 4;
// Opaque black, used both to clear the frame and to recognise untouched pixels afterwards; a pixel
// that the gradient turned into exactly this value would count as unpainted.
constexpr uint32_t kClear = 0xFF000000u;

// A star-like closed path around the centre: every other segment a curve, in pixels.
struct PathPoint {
  double x, y;
  // Describes the segment that arrives at this point. The control point cx, cy is filled in for
  // lines too, but is read only when this is true.
  bool curve;
  double cx, cy;
};

// Walks once round the circle with a radius that two waves keep between 160 and 240 pixels. The
// loop includes kSegments itself, so the last point falls back on the first and closes the
// outline: 3001 points give 3000 segments.
std::vector<PathPoint> Path() {
  std::vector<PathPoint> points;
  const double pi = std::acos(-1.0);
  for (int i = 0; i <= kSegments; ++i) {
    const double t = 2 * pi * i / kSegments;
    const double r = 200 + 30 * std::sin(t * 37) + 10 * std::cos(t * 11);
    const double x = 320 + r * std::cos(t), y = 240 + r * std::sin(t);
    // The control point sits half a step back, midway in angle between the previous point and this
    // one, and 15 pixels further out, so each curve bulges outwards.
    const double tc = 2 * pi * (i - 0.5) / kSegments;
    points.push_back({x, y, i % 2 == 1, 320 + (r + 15) * std::cos(tc), 240 + (r + 15) * std::sin(tc)});
  }
  return points;
}

// Rounds to the nearest twentieth of a pixel instead of truncating: 100.03 pixels is 2000.6 and
// becomes 2001.
int32_t Twips(double pixels) { return int32_t(std::lround(pixels * 20)); }

// Owns the engine state for one recorded drawing. The arena is declared before globals because
// members are constructed in declaration order and globals takes the arena in its initialiser.
class Ours {
 public:
  explicit Ours(const std::vector<PathPoint>& path) : globals(arena.Arena(), false), pixels(size_t(kWidth) * kHeight) {
    globals.InitMem();
    globals.Init();
    InitBlitTables(&tables);
    // The buffer is given the vector's own storage, so pixels must not be resized while the buffer
    // is in use.
    buffer.reset(new PlatformBitBuffer(nullptr, pixels.data(), 0, kWidth, kHeight, kWidth * 4));
    raster.reset(new CRaster(&globals, &tables, &player));
    raster->Attach(buffer.get(), nullptr, kFactor);
    edgePool.Init(&globals.chunkMediator, sizeof(REdge), 2048, true);
    fillPool.Init(&globals.chunkMediator, sizeof(RColor), 512, true);
    drawing.reset(new DrawInfo(nullptr, globals.MainAllocator()));
    // The stage in twips, as a clip on a 1:1 stage is drawn: twips to supersampled units.
    transform.Init();
    // The integer division gives 13107 in 16.16, just under 0.2: one pixel, 20 twips, maps to
    // about 4 supersampled units.
    transform.mat = MATRIX{kFactor * 65536 / 20, 0, 0, kFactor * 65536 / 20, 0, 0};
    const int32_t colours[3] = {0xFF2010, 0x20E040, 0x3040FF};
    const int32_t alphas[3] = {100, 100, 80};
    const int32_t ratios[3] = {0, 128, 255};
    // The box from x 100 to 540: 440 pixels over the 32768-twip square.
    const MATRIX box{440 * 20 * 65536 / 32768, 0, 0, 440 * 20 * 65536 / 32768, Twips(320), Twips(240)};
    // The matrix scale works out as 17600, so 32768 units cover 32768 * 17600 / 65536 = 8800
    // twips, which is 440 pixels, centred on (320, 240).
    drawing->BeginGradFill(true, 3, colours, alphas, ratios, box, false);
    drawing->MoveTo(Twips(path[0].x), Twips(path[0].y));
    for (size_t i = 1; i < path.size(); ++i) {
      const PathPoint& p = path[i];
      if (p.curve) {
        drawing->CurveTo(Twips(p.cx), Twips(p.cy), Twips(p.x), Twips(p.y));
      } else {
        drawing->LineTo(Twips(p.x), Twips(p.y), true);
      }
    }
    drawing->EndFill();
  }
  // Tears down in reverse dependency order: the drawing came from the main allocator and the
  // raster is attached to the buffer, so these go before globals, whose memory is released last.
  ~Ours() {
    drawing.reset();
    FreeShapeEdges(&edgePool, &edges);
    FreeShapeFills(&fillPool, &fills);
    raster.reset();
    buffer.reset();
    globals.Destroy();
    globals.DestroyMem();
  }

  // Paints one frame from the recorded commands. BuildEdges delivers its results through the edges
  // and fills members, which the raster then takes, so it has to run before AddEdges, and
  // PaintBits after that.
  void Render() {
    std::fill(pixels.begin(), pixels.end(), kClear);
    const DrawTarget target{&edgePool, &fillPool, &edges, &fills, 8, nullptr};
    drawing->BuildEdges(&transform, false, raster.get(), target);
    raster->composite = 1;
    raster->BeginPaint();
    raster->AddEdges(edges, fills, nullptr);
    raster->PaintBits();
    // The lists are given back to their pools only once painting is over, and on every frame, so
    // that repeated frames do not pile up edges and fills.
    FreeShapeEdges(&edgePool, &edges);
    FreeShapeFills(&fillPool, &fills);
  }

  BenchArena arena;
  PlatformGlobals globals;
  std::vector<uint32_t> pixels;
  RenderBlitTables tables;
  RasterPlayer player;
  std::unique_ptr<PlatformBitBuffer> buffer;
  std::unique_ptr<CRaster> raster;
  ChunkAllocator edgePool;
  ChunkAllocator fillPool;
  std::unique_ptr<DrawInfo> drawing;
  STransform transform;
  REdge* edges = nullptr;
  RColor* fills = nullptr;
};

// Holds the path by reference, so the vector passed in must outlive this object; the benchmarks
// declare it first for that reason.
class Cairo {
 public:
  explicit Cairo(const std::vector<PathPoint>& path) : points(path) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  }
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Render() {
    // The SOURCE operator replaces whatever the previous frame left. OVER is then needed for the
    // fill, because the last gradient stop is only 80% opaque and must blend with the black.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    PathPoint from = points[0];
    for (size_t i = 1; i < points.size(); ++i) {
      const PathPoint& p = points[i];
      if (p.curve) {
        // cairo takes only cubic curves, so the quadratic is raised exactly: each cubic control
        // lies two thirds of the way from an end to the quadratic control. With ends 0 and 60 and
        // control 30, they are 20 and 40.
        cairo_curve_to(cr, from.x + 2.0 / 3.0 * (p.cx - from.x), from.y + 2.0 / 3.0 * (p.cy - from.y),
                       p.x + 2.0 / 3.0 * (p.cx - p.x), p.y + 2.0 / 3.0 * (p.cy - p.y), p.x, p.y);
      } else {
        cairo_line_to(cr, p.x, p.y);
      }
      from = p;
    }
    cairo_close_path(cr);
    // Runs from x 100 to 540, the span of the engine's gradient box, with the same three colours
    // and stop positions.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(100, 0, 540, 0);
    cairo_pattern_add_color_stop_rgba(pattern, 0, 1.0, 0x20 / 255.0, 0x10 / 255.0, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 128 / 255.0, 0x20 / 255.0, 0xE0 / 255.0, 0x40 / 255.0, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 0x30 / 255.0, 0x40 / 255.0, 1.0, 0.8);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    // Drops only this function's reference; the context holds its own for as long as the pattern
    // is its source.
    cairo_pattern_destroy(pattern);
    cairo_surface_flush(surface);
  }

  const std::vector<PathPoint>& points;
  cairo_surface_t* surface;
  cairo_t* cr;
};

void BM_DrawingOurs(benchmark::State& state) {
  const std::vector<PathPoint> path = Path();
  Ours ours(path);
  for (auto _ : state) {
    ours.Render();
    benchmark::DoNotOptimize(ours.pixels.data());
  }
}
BENCHMARK(BM_DrawingOurs)->Unit(benchmark::kMillisecond);

void BM_DrawingCairo(benchmark::State& state) {
  const std::vector<PathPoint> path = Path();
  Cairo cairo(path);
  for (auto _ : state) cairo.Render();
}
BENCHMARK(BM_DrawingCairo)->Unit(benchmark::kMillisecond);

void BM_DrawingRatioOursToCairo(benchmark::State& state) {
  const std::vector<PathPoint> path = Path();
  Ours ours(path);
  Cairo cairo(path);
  SideTimer oursTime, cairoTime;
  for (auto _ : state) {
    oursTime.Time([&] { ours.Render(); });
    cairoTime.Time([&] { cairo.Render(); });
  }
  SetRatioCounters(state, oursTime, cairoTime, "cairo", "ms", 1e3);
  // Both sides painted the path: the pixels they changed.
  state.counters["ours_painted"] =
      double(std::count_if(ours.pixels.begin(), ours.pixels.end(), [](uint32_t p) { return p != kClear; }));
  state.counters["commands"] = double(ours.drawing->Count());
}
BENCHMARK(BM_DrawingRatioOursToCairo)->Unit(benchmark::kMillisecond);

}  // namespace
