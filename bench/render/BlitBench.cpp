// Blitting a 1280 x 720 32-bit bitmap (plain and scaled through the engine's whole-image
// path, colour-transformed and smoothed row by row as a fill's runs paint them) against a plain memcpy of the same
// buffer, in pixels per second, and against pixman doing the same composites: BM_RatioOursToPixman times both in one
// run and reports our time over pixman's for each kind (below 1: ours is faster).
#include "render/BitmapBlt.h"
#include "render/Blitters.h"
#include "render/ColorMap.h"
#include "render/SpanWriters.h"
#include "support/SideTimer.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Frame {
  Frame() : source(size_t(kWidth) * kHeight), target(size_t(kWidth) * kHeight) {
    for (size_t i = 0; i < source.size(); ++i) {
      uint32_t alpha = 0xFF;
      uint32_t v = uint32_t(i * 2654435761u);
      source[i] = (alpha << 24) | (v & 0x00FFFFFF);
    }
    info.pixels = reinterpret_cast<const uint8_t*>(source.data());
    info.rowBytes = kWidth * 4;
    info.width = kWidth;
    info.height = kHeight;
    info.xStep = 0x10000;
    info.rightEdgeOffset = 0;
    info.bottomEdgeOffset = 0;
  }
  uint32_t* Row(int y) { return target.data() + size_t(y) * kWidth; }
  std::vector<uint32_t> source;
  std::vector<uint32_t> target;
  BltInfo info;
};

void Finish(benchmark::State& state, Frame& f) {
  benchmark::DoNotOptimize(f.target.data());
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_Memcpy(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    std::memcpy(f.target.data(), f.source.data(), f.source.size() * 4);
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

// The engine's whole-image path (the rectangle fast path of a clipped bitmap fill), given
// the frame as one composite call, as pixman is: device pixel to bitmap position by `scale`
// (16.16 source pixels per device pixel on both axes).
void OursImage(Frame& f, int32_t scale) {
  static const RenderBlitTables tables = [] {
    RenderBlitTables t;
    InitBlitTables(&t);
    return t;
  }();
  const BitmapBltTarget target{reinterpret_cast<uint8_t*>(f.target.data()), kWidth * 4, kWidth, kHeight, 0};
  BitmapBltSource source;
  source.info = &f.info;
  source.bitmapType = kBitmap32Bit;
  source.transparent = false;
  source.hasColorMap = false;
  source.smooth = false;
  source.clipped = true;
  source.deviceToBitmap = MATRIX{scale, 0, 0, scale, 0, 0};
  source.deviceOrigin = SPOINT{0, 0};
  const SRECT all{0, kWidth, 0, kHeight};
  BitmapBltRect(&tables, &target, &all, &source);
}

// The kinds, each one whole frame. Plain: 1:1.
void OursPlain(Frame& f) { OursImage(f, 0x10000); }

// The colour transform of the colour-transformed kind: red scaled by 200/256, green raised by
// 20, alpha by 255/256 (map mode 2, opaque).
struct TransformMap {
  TransformMap() {
    ColorTransform transform;
    transform.redMul = 200;
    transform.greenAdd = 20;
    transform.alphaMul = 255;
    transform.CalcFlags();
    BuildColorMap(&map, transform, false);
  }
  RColorMap map;
};

// Through a colour transform: stretches of kSpanBatch blitted through the colour map into
// the row, as a bitmap fill with a colour transform paints.
void OursColorTransform(Frame& f, const RColorMap* map) {
  for (int y = 0; y < kHeight; ++y) {
    SPOINT pt{0, y << 16};
    for (int x = 0; x < kWidth; x += kSpanBatch) {
      int n = kWidth - x < kSpanBatch ? kWidth - x : kSpanBatch;
      BltMapped32(Blt32toI, &f.info, &pt, n, f.Row(y) + x, map);
    }
  }
}

// Smoothed: the bilinear blitter at a slight fractional offset and step.
void OursSmoothed(Frame& f) {
  BltInfo info = f.info;
  info.xStep = 0xFF00;
  for (int y = 0; y < kHeight; ++y) {
    SPOINT pt{0x8000, (y << 16) | 0x8000};
    Blt32to32Smooth(&info, &pt, kWidth, f.Row(y));
  }
}

// Scaled: the source stretched 1.5 times on both axes, nearest pixel.
void OursScaled(Frame& f) { OursImage(f, 0xAAAA); }

// pixman on the same pixels: the source and target wrapped as a8r8g8b8 images (the same
// layout as ours), composited with the SRC operator so that, like our blitters, the target is
// replaced.
class Pixman {
 public:
  explicit Pixman(Frame& f) {
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, f.source.data(), kWidth * 4);
    target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, f.target.data(), kWidth * 4);
    // The colour transform's nearest form in pixman: the source through a solid mask that
    // multiplies every channel (red by 200/256, alpha by 255/256, component alpha).
    pixman_color_t multiply = {uint16_t(200 << 8), 0xFFFF, 0xFFFF, 0xFF00};
    mask = pixman_image_create_solid_fill(&multiply);
    pixman_image_set_component_alpha(mask, 1);
  }
  ~Pixman() {
    pixman_image_unref(mask);
    pixman_image_unref(target);
    pixman_image_unref(source);
  }
  void Plain() {
    SetTransform(nullptr, PIXMAN_FILTER_NEAREST);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  void ColorTransform() {
    SetTransform(nullptr, PIXMAN_FILTER_NEAREST);
    pixman_image_composite32(PIXMAN_OP_SRC, source, mask, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  // Bilinear, the source stepped 0xFF00 per pixel from half a pixel in, as ours.
  void Smoothed() {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, 0xFF00, 0x10000);
    t.matrix[0][2] = 0x8000;
    t.matrix[1][2] = 0x8000;
    SetTransform(&t, PIXMAN_FILTER_BILINEAR);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  // Nearest, stretched 1.5 times.
  void Scaled() {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, 0xAAAA, 0xAAAA);
    SetTransform(&t, PIXMAN_FILTER_NEAREST);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }

 private:
  void SetTransform(const pixman_transform_t* t, pixman_filter_t filter) {
    pixman_image_set_transform(source, t);
    pixman_image_set_filter(source, filter, nullptr, 0);
  }
  pixman_image_t* source;
  pixman_image_t* target;
  pixman_image_t* mask;
};

enum Kind { kPlain, kColorTransform, kSmoothed, kScaled };

void RunOurs(Kind kind, Frame& f, const TransformMap& transform) {
  switch (kind) {
    case kPlain:
      OursPlain(f);
      break;
    case kColorTransform:
      OursColorTransform(f, &transform.map);
      break;
    case kSmoothed:
      OursSmoothed(f);
      break;
    case kScaled:
      OursScaled(f);
      break;
  }
}

void RunPixman(Kind kind, Pixman& p) {
  switch (kind) {
    case kPlain:
      p.Plain();
      break;
    case kColorTransform:
      p.ColorTransform();
      break;
    case kSmoothed:
      p.Smoothed();
      break;
    case kScaled:
      p.Scaled();
      break;
  }
}

void BM_BlitPlain(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    OursPlain(f);
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

void BM_BlitColorTransform(benchmark::State& state) {
  Frame f;
  TransformMap transform;
  for (auto _ : state) {
    OursColorTransform(f, &transform.map);
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

void BM_BlitSmoothed(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    OursSmoothed(f);
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

void BM_BlitScaled(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    OursScaled(f);
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

// Both sides of one kind in the same iteration, timed apart (arg: plain, colour transform,
// smoothed, scaled).
void BM_RatioOursToPixman(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  Frame f;
  TransformMap transform;
  Pixman pixman(f);
  SideTimer ours, theirs;
  // The side that runs second finds the pixels in the cache: the order alternates.
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) ours.Time([&] { RunOurs(kind, f, transform); });
    theirs.Time([&] { RunPixman(kind, pixman); });
    if (!oursFirst) ours.Time([&] { RunOurs(kind, f, transform); });
    oursFirst = !oursFirst;
  }
  SetRatioCounters(state, ours, theirs, "pixman", "us", 1e6);
  static const char* const kNames[] = {"plain", "colour transform", "smoothed", "scaled"};
  state.SetLabel(kNames[kind]);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitColorTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitSmoothed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitScaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RatioOursToPixman)->DenseRange(kPlain, kScaled)->Unit(benchmark::kMicrosecond);
