// Times the two sides of a ratio benchmark run in one iteration: the wall time of each
// side, and the processor time this thread spent in it. On a machine shared with other
// work the wall time also holds the time the thread waited for a core; the thread's own
// time does not, so its ratio is the steadier one.
#ifndef VIREO_BENCH_SUPPORT_SIDETIMER_H
#define VIREO_BENCH_SUPPORT_SIDETIMER_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

class SideTimer {
 public:
  template <class Run>
  void Time(Run&& run) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ThreadSeconds();
    run();
    benchmark::ClobberMemory();
    cpuSeconds_ += ThreadSeconds() - cpu0;
    wallSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  double WallSeconds() const { return wallSeconds_; }
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  static double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  double wallSeconds_ = 0;
  double cpuSeconds_ = 0;
};

// Sets the counters of a ratio: each side's mean wall time in `unit` seconds (1e3: ms,
// 1e6: us) named ours_<suffix> and <other>_<suffix>, the wall ratio ratio_ours_to_<other>
// and the processor-time ratio cpu_ratio_ours_to_<other>.
inline void SetRatioCounters(benchmark::State& state, const SideTimer& ours, const SideTimer& other,
                             const char* otherName, const char* suffix, double unit) {
  const double n = double(state.iterations());
  const std::string o(otherName), s(suffix);
  state.counters["ours_" + s] = ours.WallSeconds() / n * unit;
  state.counters[o + "_" + s] = other.WallSeconds() / n * unit;
  state.counters["ratio_ours_to_" + o] = other.WallSeconds() > 0 ? ours.WallSeconds() / other.WallSeconds() : 0;
  state.counters["cpu_ratio_ours_to_" + o] = other.CpuSeconds() > 0 ? ours.CpuSeconds() / other.CpuSeconds() : 0;
}

#endif
