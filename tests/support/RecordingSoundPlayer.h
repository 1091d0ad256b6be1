// A player whose host serves the SoundControl group with the audio decoder module (acquired
// by name through the stand-in kernel) and whose stream device records every buffer it is
// handed and completes it once its length has passed on the test's clock. The sound tests
// of the mixer, of Sound objects and of NetStreams share it; their test programs link the
// kernel and the module (tests/engine/media/playback/links.cmake).
#ifndef VIREO_TESTS_SUPPORT_RECORDINGSOUNDPLAYER_H
#define VIREO_TESTS_SUPPORT_RECORDINGSOUNDPLAYER_H

#include "public/ZI_Fncs.h"

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace soundrig {

using namespace kx::ddk::audiodecoder;

inline constexpr uint32_t kBlockSize = 2 * 1024 * 1024;
inline constexpr uint16_t kBufferBytes = 2048;

// The sound device of the test host.
struct SoundDevice {
  IAudioDecoder* module = nullptr;
  std::vector<std::vector<uint8_t>> played;
  std::deque<double> ends;  // when each buffer handed over and not yet completed finishes, ms
  double bufferMs = 0;      // one buffer's length at the offered rate
  int opens = 0;
  // What the host was asked to play as device sounds, in order.
  std::vector<std::vector<uint8_t>> deviceSounds;
  // The host's device-sound calls after the first play: "pause", "resume", "stop".
  std::vector<std::string> deviceCalls;
  uint32_t now = 1000;  // the player's clock, ms
};
inline SoundDevice* gDevice = nullptr;

inline uint32_t TestClock(PX_Object*) { return gDevice ? gDevice->now : 0; }

inline uint32_t RateOfType(uint16_t type) {
  static const uint32_t kRates[8] = {0, 5512, 11025, 22050, 44100, 8000, 16000, 32000};
  return type < 8 ? kRates[type] : 0;
}

inline void* CreateDecompressor(PX_Object*, ZI_StreamSoundInfo* info, uint32_t codec) {
  DecoderType type;
  switch (codec) {
    case 0x1030000:
      type = kDecoderPcmNative;
      break;
    case 0x1030001:
      type = kDecoderPcmLittleEndian;
      break;
    case 0x1020000:
      type = kDecoderAdpcm;
      break;
    case 0x1010001:
      type = kDecoderMp3;
      break;
    case 0x1040000:
      type = kDecoderAac;
      break;
    default:
      return nullptr;
  }
  return gDevice->module->CreateDecoder(type, RateOfType(info->type), info->bits * 8u, info->channels);
}
inline void SetupDecompressor(PX_Object*, void* decoder, ZI_StreamSoundDecompressorInfo* info) {
  static_cast<IDecoder*>(decoder)->Setup(info->data, info->length, info->skipSamples, info->restart != 0);
}
inline int32_t Decompress(PX_Object*, void* decoder, void* destination, uint32_t samples) {
  return static_cast<IDecoder*>(decoder)->Decode(destination, samples);
}
inline void DestroyDecompressor(PX_Object*, void* decoder) {
  gDevice->module->DestroyDecoder(static_cast<IDecoder*>(decoder));
}
inline uint16_t OpenDevice(PX_Object*) {
  ++gDevice->opens;
  return 1;
}
inline uint16_t CloseDevice(PX_Object*) { return 1; }
inline uint16_t PauseDeviceSound(PX_Object*) {
  gDevice->deviceCalls.push_back("pause");
  return 1;
}
inline uint16_t ResumeDeviceSound(PX_Object*) {
  gDevice->deviceCalls.push_back("resume");
  return 1;
}
inline void StopDeviceSound(PX_Object*) { gDevice->deviceCalls.push_back("stop"); }
inline int16_t PlayDeviceSound(PX_Object*, const void* data, uint32_t length, uint32_t) {
  auto* bytes = static_cast<const uint8_t*>(data);
  gDevice->deviceSounds.emplace_back(bytes, bytes + length);
  return 1;
}
inline int32_t PlayBuffer(PX_Object*, void* buffer) {
  auto* bytes = static_cast<const uint8_t*>(buffer);
  gDevice->played.emplace_back(bytes, bytes + kBufferBytes);
  double start = gDevice->ends.empty() ? double(gDevice->now) : gDevice->ends.back();
  gDevice->ends.push_back(start + gDevice->bufferMs);
  return 0;
}

class SoundPlayer {
 public:
  // The host offers the first codecCount decoders of kCodecs.
  explicit SoundPlayer(uint16_t type, uint16_t channels = 1, uint16_t codecCount = 5)
      : memory_(std::aligned_alloc(16, kBlockSize)) {
    kernel_ = kx::core::KXKernel_GetKernel();
    device.module = static_cast<IAudioDecoder*>(kernel_->AcquireModule("IAudioDecoder"));
    gDevice = &device;
    table_ = *host.Table();
    sound_.CreateSoundDecompressor = CreateDecompressor;
    sound_.SetupSoundDecompressor = SetupDecompressor;
    sound_.DecompressSound = Decompress;
    sound_.DestroySoundDecompressor = DestroyDecompressor;
    sound_.OpenStreamSoundDevice = OpenDevice;
    sound_.CloseStreamSoundDevice = CloseDevice;
    sound_.PlayStreamSoundBuffer = PlayBuffer;
    sound_.PlaySound = PlayDeviceSound;
    sound_.PauseSound = PauseDeviceSound;
    sound_.ResumeSound = ResumeDeviceSound;
    sound_.StopSound = StopDeviceSound;
    table_.groups[SI_Group_SoundControl] = &sound_;
    handle = ZI_CreatePlayer(memory_, kBlockSize, host.HostObject(), &table_, ZI_CreateExtendedInterface);
    // The frames follow the test's clock.
    if (handle && handle->player) handle->player->Platform()->SetClockForTesting(TestClock);
    device.bufferMs = double(kBufferBytes) / (2.0 * channels) * 1000.0 / RateOfType(type);
    ZI_StreamSoundInfo info = {type, 2, channels};
    ZI_StreamSoundSetupInfo setup = {kBufferBytes, 4, codecCount, kCodecs};
    ZI_SetupStreamSound(handle, &info, &setup);
  }
  ~SoundPlayer() {
    ZI_DestroyPlayer(handle);
    std::free(memory_);
    kernel_->ReleaseModule(device.module);
    gDevice = nullptr;
  }

  bool Feed(const swf::Bytes& movie, const char* url = nullptr) {
    int32_t id = ZI_CreateInitialStream(handle, url, 0);
    if (id <= 0) return false;
    bytes_ = movie;
    if (ZI_StreamPlayerBuffer(handle, id, bytes_.data(), int32_t(bytes_.size())) != 0) return false;
    ZI_DoPlay(handle, 0);
    return ZI_GetPlayerStatus(handle) != ZI_PlayerHalted;
  }
  // Ticks 20 ms apart, completing the buffers the device has finished playing by then.
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      while (!device.ends.empty() && device.ends.front() <= double(device.now)) {
        device.ends.pop_front();
        ZI_StreamSoundBufferComplete(handle);
      }
      device.now += 20;
      ZI_DoPlay(handle, 0);
    }
  }
  std::vector<int16_t> Samples() const {
    std::vector<int16_t> out;
    for (const auto& buffer : device.played) {
      for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, buffer.data() + i, 2);
        out.push_back(v);
      }
    }
    return out;
  }

  FakeHost host;
  SoundDevice device;
  PX_Object* handle = nullptr;

 private:
  static constexpr uint32_t kCodecs[5] = {0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000};
  void* memory_;
  kx::core::IKXKernel* kernel_ = nullptr;
  SI_Fncs table_;
  SI_SoundControlFncs sound_ = {};
  swf::Bytes bytes_;
};

}  // namespace soundrig

#endif
