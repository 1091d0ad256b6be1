// The stage the host benchmarks give the callbacks: memory from the C library, a frame buffer
// always at hand, the largest output plane given at construction and the decoder module loaded
// by name on first use. Benchmarks that need more modules acquire them with Acquire.
#ifndef VIREO_BENCH_HOST_BENCHSTAGE_H
#define VIREO_BENCH_HOST_BENCHSTAGE_H

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "MainstageServices.h"
#include "ZI_Fncs.h"
#include "kx/core/KXKernelHost.h"

namespace benchhost {

class BenchStage : public glint::MainstageServices {
 public:
  BenchStage(uint32_t maxWidth, uint32_t maxHeight) : m_maxWidth(maxWidth), m_maxHeight(maxHeight) {}
  BenchStage(const BenchStage&) = delete;
  BenchStage& operator=(const BenchStage&) = delete;
  ~BenchStage() { Release(frameDecoder); }

  void* WatchdogAlloc(size_t bytes) override { return malloc(bytes); }
  void WatchdogFree(void* block) override { free(block); }
  uint32_t GetRootLevelFrameInterval(PX_Object* player) override {
    return Marquee_ZI_GetRootLevelFrameInterval(player);
  }
  void SetGlintTimingIntervals(int64_t, int64_t) override {}
  uint32_t GetTraceAndStatisticsFlags() override { return 0; }
  void* GetTickPixelAddress() override { return pixels.data(); }
  void* LockRenderPlaneForTick() override { return pixels.data(); }
  void OnVireoErrorCode(int16_t code) override { lastError = code; }
  PluginInfo* GetPluginInfo() override { return nullptr; }
  void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override {
    *width = m_maxWidth;
    *height = m_maxHeight;
  }
  kx::core::IKXModule* GetFrameDecoderModule() override { return Acquire(&frameDecoder, "IFrameDecoder"); }

  std::vector<uint32_t> pixels;
  int16_t lastError = 0;

 protected:
  // The module in slot, acquired from the kernel by name the first time.
  static kx::core::IKXModule* Acquire(kx::core::IKXModule** slot, const char* name) {
    if (*slot == nullptr) *slot = kx::core::IKXKernel::GetKernel()->AcquireModule(name);
    return *slot;
  }
  static void Release(kx::core::IKXModule* module) {
    if (module != nullptr) kx::core::IKXKernel::GetKernel()->ReleaseModule(module);
  }

 private:
  kx::core::IKXModule* frameDecoder = nullptr;
  uint32_t m_maxWidth;
  uint32_t m_maxHeight;
};

}  // namespace benchhost

#endif  // VIREO_BENCH_HOST_BENCHSTAGE_H
