// Blitting a 1280 x 720 32-bit bitmap row by row (plain, through a colour transform,
// smoothed, and scaled) against a plain memcpy of the same buffer, in pixels per second.
#include "render/Blitters.h"
#include "render/ColorMap.h"
#include "render/SpanWriters.h"

#include <benchmark/benchmark.h>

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

// Plain: the direct 32-bit blitter, one call per row, 1:1.
void BM_BlitPlain(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      SPOINT pt{0, y << 16};
      Blt32to32(&f.info, &pt, kWidth, f.Row(y));
    }
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

// Through a colour transform: RGBI batches, colour map, RGBI slab writer, as a bitmap fill
// with a colour transform paints.
void BM_BlitColorTransform(benchmark::State& state) {
  Frame f;
  ColorTransform transform;
  transform.redMul = 200;
  transform.greenAdd = 20;
  transform.alphaMul = 255;
  transform.CalcFlags();
  RColorMap map;
  BuildColorMap(&map, transform, false);
  RGBI batch[kSpanBatch];
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      SPOINT pt{0, y << 16};
      for (int x = 0; x < kWidth; x += kSpanBatch) {
        int n = kWidth - x < kSpanBatch ? kWidth - x : kSpanBatch;
        Blt32toI(&f.info, &pt, n, batch);
        ApplyColorMap(&map, batch, n);
        DrawRGBSlab32A(f.Row(y), x, x + n, batch);
      }
    }
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

// Smoothed: the bilinear blitter at a slight fractional offset and step.
void BM_BlitSmoothed(benchmark::State& state) {
  Frame f;
  BltInfo info = f.info;
  info.xStep = 0xFF00;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      SPOINT pt{0x8000, (y << 16) | 0x8000};
      Blt32to32Smooth(&info, &pt, kWidth, f.Row(y));
    }
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

// Scaled: the source stretched 1.5 times (x-only stepping, no smoothing).
void BM_BlitScaled(benchmark::State& state) {
  Frame f;
  BltInfo info = f.info;
  info.xStep = 0xAAAA;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      SPOINT pt{0, (y * 2 / 3) << 16};
      Blt32to32(&info, &pt, kWidth, f.Row(y));
    }
    benchmark::ClobberMemory();
  }
  Finish(state, f);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitColorTransform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitSmoothed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitScaled)->Unit(benchmark::kMicrosecond);
