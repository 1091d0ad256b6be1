// Shared pieces of the host adapter tests: the kernel handed to the module's linked-in parts, a
// stand-in stage instance behind a player handle, and a result record that keeps what it is given.
#ifndef VIREO_TESTS_HOST_HOSTTESTSUPPORT_H
#define VIREO_TESTS_HOST_HOSTTESTSUPPORT_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MainstageServices.h"
#include "SI_Fncs.h"
#include "kx/core/KXKernelHost.h"

// The bytes of a file in this folder's data directory; empty when it cannot be read.
std::vector<uint8_t> ReadHostData(const char* name);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Little-endian 16-bit samples of the bytes.
std::vector<int16_t> AsSamples(const uint8_t* bytes, size_t count);
// The samples of a WAV file the sound output wrote (its header is 44 bytes); empty when missing.
std::vector<int16_t> WavSamples(const std::string& path);
// Signal to noise of got (as long as expected) against expected, in dB; infinite when equal.
double SignalToNoise(const std::vector<int16_t>& expected, const int16_t* got);

// Hands the process's kernel to the module parts linked into the test, as the kernel does at load.
kx::core::IKXKernel* HostTestKernel();

// Records every call the callbacks make on their instance.
class FakeStage : public glint::MainstageServices {
 public:
  FakeStage() : handle_{nullptr, glint::AsHostObject(this)} {}

  PX_Object* player() { return reinterpret_cast<PX_Object*>(&handle_); }

  void* WatchdogAlloc(size_t bytes) override {
    requestedBytes.push_back(bytes);
    return refuseMemory ? nullptr : &memory;
  }
  void WatchdogFree(void* block) override { freedBlocks.push_back(block); }
  uint32_t GetRootLevelFrameInterval(PX_Object* player) override {
    intervalPlayer = player;
    return rootFrameIntervalMs;
  }
  void SetGlintTimingIntervals(int64_t tick, int64_t frame) override {
    tickInterval = tick;
    frameInterval = frame;
  }
  uint32_t GetTraceAndStatisticsFlags() override { return traceFlags; }
  void* GetTickPixelAddress() override { return tickPixels; }
  void* LockRenderPlaneForTick() override {
    ++planeLocks;
    tickPixels = planePixels;
    return tickPixels;
  }
  void OnVireoErrorCode(int16_t code) override { errorCodes.push_back(code); }
  PluginInfo* GetPluginInfo() override { return pluginInfo; }
  void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override {
    *width = maxWidth;
    *height = maxHeight;
  }
  glint::StageSound* GetStageSound() override { return sound; }

  bool refuseMemory = false;
  int memory = 0;
  std::vector<size_t> requestedBytes;
  std::vector<void*> freedBlocks;
  uint32_t rootFrameIntervalMs = 0;
  PX_Object* intervalPlayer = nullptr;
  int64_t tickInterval = -1;
  int64_t frameInterval = -1;
  uint32_t traceFlags = 1;
  void* tickPixels = nullptr;
  void* planePixels = nullptr;
  int planeLocks = 0;
  std::vector<int16_t> errorCodes;
  PluginInfo* pluginInfo = nullptr;
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  glint::StageSound* sound = nullptr;

 private:
  PX_ObjectHead handle_;
};

// A ZI_ReturnString that keeps each text it is handed.
struct CapturedReturnString {
  CapturedReturnString() {
    record.SetCString = &SetC;
    record.SetUTF16String = &SetUTF16;
    record.engine = this;
  }
  static int SetC(ZI_ReturnString* record, const char* text) {
    auto* self = static_cast<CapturedReturnString*>(record->engine);
    self->cStrings.push_back(text);
    return 1;
  }
  static int SetUTF16(ZI_ReturnString* record, const uint16_t* text) {
    auto* self = static_cast<CapturedReturnString*>(record->engine);
    std::vector<uint16_t> units;
    for (size_t i = 0; text[i] != 0; ++i) units.push_back(text[i]);
    self->utf16Strings.push_back(units);
    return 1;
  }
  int calls() const { return int(cStrings.size() + utf16Strings.size()); }

  ZI_ReturnString record;
  std::vector<std::string> cStrings;
  std::vector<std::vector<uint16_t>> utf16Strings;
};

// Collects the kernel's trace lines while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    kx::core::KXKernel_SetTraceSink(
        [](void* context, const char* text) { *static_cast<std::string*>(context) += text; }, &text_);
  }
  ~TraceCapture() { kx::core::KXKernel_SetTraceSink(nullptr, nullptr); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A kernel clock that stands still until a test moves it; sleeping moves it by the time slept, so
// timed code runs at once (each sleep may yield the real thread a moment, so that code that
// sleeps in an endless loop cannot outrun the test watching it). Installed for its lifetime.
class TestKernelClock {
 public:
  explicit TestKernelClock(std::chrono::microseconds realPausePerSleep = std::chrono::microseconds(0))
      : realPause_(realPausePerSleep) {
    record_.now = [](void* context) { return static_cast<TestKernelClock*>(context)->time_.load(); };
    record_.sleep = [](void* context, kx::core::KXTime duration) {
      auto* clock = static_cast<TestKernelClock*>(context);
      clock->time_.fetch_add(duration);
      if (clock->realPause_.count() > 0) std::this_thread::sleep_for(clock->realPause_);
    };
    record_.context = this;
    kx::core::KXKernel_SetClock(&record_);
  }
  ~TestKernelClock() { kx::core::KXKernel_SetClock(nullptr); }
  TestKernelClock(const TestKernelClock&) = delete;
  TestKernelClock& operator=(const TestKernelClock&) = delete;

  void Advance(kx::core::KXTime by) { time_.fetch_add(by); }
  kx::core::KXTime Now() const { return time_.load(); }

 private:
  std::chrono::microseconds realPause_;
  std::atomic<kx::core::KXTime> time_{int64_t(1000) * 1000000000};
  kx::core::KXClockOverride record_;
};

#endif
