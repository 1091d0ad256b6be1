// IQV31NativeSoundOutput: the rate probe and buffer geometry of the stand-in sound hardware,
// and the outputs it hands out, each recording to its own WAV file when the setting names one.
#include <new>

#include "PlayingOutput.h"
#include "SoundOutputSettings.h"
#include "ModuleKernel.h"

namespace vireo_platform {
namespace {

using kx::ddk::ISoundOutput;

// About 46 ms a buffer at 44,100 Hz; four keep a device fed for a little under 0.2 s.
const uint32_t kFramesPerBuffer = 2048;
const uint32_t kBufferCount = 4;
const uint32_t kMaxQueuedPerOutput = kBufferCount * 4;

class SoundOutputModule final : public kx::ddk::IQV31NativeSoundOutput {
 public:
  bool IsSampleRateSupported(uint32_t rate) override { return IsAllowedOutputRate(rate); }

  void GetBufferGeometry(uint32_t* framesPerBuffer, uint32_t* bufferCount) override {
    if (framesPerBuffer != nullptr) *framesPerBuffer = kFramesPerBuffer;
    if (bufferCount != nullptr) *bufferCount = kBufferCount;
  }

  ISoundOutput* CreateOutput(uint32_t rate, uint32_t bits, uint32_t channels) override {
    if (!IsAllowedOutputRate(rate) || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return nullptr;
    if (liveOutputs_.fetch_add(1) >= OutputLimit()) {
      liveOutputs_.fetch_sub(1);
      return nullptr;
    }
    OutputFormat format = {rate, bits, channels, kFramesPerBuffer, kMaxQueuedPerOutput, PlaysAtOnce()};
    return new PlayingOutput(format, OpenRecording(rate, bits, channels), &volume_);
  }

  void DestroyOutput(ISoundOutput* output) override {
    if (output == nullptr) return;
    std::lock_guard<std::mutex> lock(focusMutex_);
    if (focused_ == output) focused_ = nullptr;
    delete static_cast<PlayingOutput*>(output);
    liveOutputs_.fetch_sub(1);
  }

  void SetFocus(ISoundOutput* output) override {
    std::lock_guard<std::mutex> lock(focusMutex_);
    if (focused_ != nullptr) focused_->SetFocus(false);
    focused_ = static_cast<PlayingOutput*>(output);
    if (focused_ != nullptr) focused_->SetFocus(true);
  }

  void SetVolume(uint32_t percent) override { volume_.store(percent > 100 ? 100 : percent); }
  uint32_t GetVolume() override { return volume_.load(); }

 private:
  // Null when no recording is asked for or the file cannot be made (the output then plays nowhere).
  WavRecorder* OpenRecording(uint32_t rate, uint32_t bits, uint32_t channels) {
    if (RecordingName(1).empty()) return nullptr;
    std::string path = RecordingName(recordings_.fetch_add(1) + 1);
    WavRecorder* recorder = WavRecorder::Create(path, rate, bits, channels, RecordingTimesName(path));
    if (recorder == nullptr && ModuleKernel() != nullptr)
      ModuleKernel()->Trace("IQV31NativeSoundOutput: cannot record to %s\n", path.c_str());
    return recorder;
  }

  std::atomic<uint32_t> liveOutputs_{0};
  std::atomic<uint32_t> recordings_{0};
  std::atomic<uint32_t> volume_{100};
  std::mutex focusMutex_;
  PlayingOutput* focused_ = nullptr;
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IQV31NativeSoundOutput_ModuleLoad() {
  return new (std::nothrow) vireo_platform::SoundOutputModule();
}

KX_MODULE_EXPORT void IKXModule_IQV31NativeSoundOutput_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
