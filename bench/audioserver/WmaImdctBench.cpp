// The cost of the WMA Pro fixed-point inverse transform: one inverse MDCT per subframe length,
// and the windowed overlap of two 2048-sample subframes. The counter "ns_per_sample" is the time
// per output value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wmapro/WmaImdct.h"

namespace {

std::vector<int32_t> benchCoefficients(size_t count) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> value(-(1 << 28), 1 << 28);
  std::vector<int32_t> values(count);
  for (int32_t& v : values) v = value(random);
  return values;
}

void BM_WmaInverseMdct(benchmark::State& state) {
  const int32_t length = static_cast<int32_t>(state.range(0));
  const std::vector<int32_t> input = benchCoefficients(static_cast<size_t>(length));
  std::vector<int32_t> buffer(input.size());
  for (auto _ : state) {
    buffer = input;
    audiosrv::wmaInverseMdct(buffer.data(), length, length, false);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * length,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WmaInverseMdct)->RangeMultiplier(4)->Range(32, 2048);

void BM_WmaOverlap(benchmark::State& state) {
  const std::vector<int32_t> input = benchCoefficients(1024 + 2048);
  std::vector<int32_t> buffer(input.size());
  for (auto _ : state) {
    buffer = input;
    audiosrv::wmaOverlap(buffer.data(), 2048, 2048);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2048,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WmaOverlap);

}  // namespace
