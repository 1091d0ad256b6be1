// The platform side of the mixer: what the host announced about its sound device (one output
// format per sample rate, the buffer geometry, the decoders it offers), the output rate in
// use and the ring of buffers handed to the host. The mixing itself, choosing a rate and
// sending buffers come with the sound subsystem, which extends this class; until then no
// rate is ever chosen and no buffer is ever handed out.
#ifndef VIREO_MEDIA_PLATFORMSOUNDMIX_H
#define VIREO_MEDIA_PLATFORMSOUNDMIX_H

#include "media/CoreSoundMix.h"

#include <cstdint>

struct ZI_StreamSoundInfo;
struct ZI_StreamSoundSetupInfo;
// What the mixer tells the player it serves: which audio it can play. The platform player
// implements it.
class SoundMixPlayer {
 public:
  virtual void SetAudioCapability(uint32_t bit, bool on) = 0;

 protected:
  ~SoundMixPlayer() = default;
};

class PlatformSoundMix : public CoreSoundMix {
 public:
  static constexpr int kRateSlotCount = 7;
  static constexpr int kRingSize = 32;
  static constexpr uint16_t kNoSampleRate = 65535;
  // Player audio capability bits this part sets.
  static constexpr uint32_t kCapabilityMP3 = 0x10;
  static constexpr uint32_t kCapabilityStreamSound = 0x8000;
  static constexpr uint32_t kCodecMP3 = 0x1010001;

  PlatformSoundMix() = default;
  ~PlatformSoundMix();
  PlatformSoundMix(const PlatformSoundMix&) = delete;
  PlatformSoundMix& operator=(const PlatformSoundMix&) = delete;

  // Status 3 tells the host that restricted mode ended under forceframerate.
  void NotifyDeviceSoundStatus(CorePlayer* player, int status) {
    (void)player;
    (void)status;
  }
  // Keeps the device-sound ids of the sound types the device plays, in the host's order of
  // preference, and tells the content which kinds it can play.
  void SetupDeviceSound(SoundMixPlayer* owner, const uint32_t* ids, uint16_t count);
  uint16_t DeviceSoundIdCount() const { return deviceSoundIdCount_; }
  const uint32_t* DeviceSoundIds() const { return deviceSoundIds_; }
  bool DeviceOpen() const { return deviceState == kDeviceOpen; }

  // Stores an output format the host offers, in the slot of its rate; 1 when stored, 0
  // while a rate is in use, for a type outside 1..7 or without memory. The first call keeps
  // the host's decoder list.
  int SetupStreamSound(SoundMixPlayer* player, const ZI_StreamSoundInfo* format, const ZI_StreamSoundSetupInfo* setup);
  // The type (1..7) of the output rate in use, or 65535 while none is chosen.
  uint16_t GetCurrentSampleRate() const;
  // The host finished playing the oldest buffer it was given.
  void BufferComplete();
  // The host dropped every buffer it held.
  void Reset();
  void SetNoCurrentRate() {
    previousSlot = currentSlot;
    currentSlot = -1;
  }

  // The slot's copy of the host's format, or null when the host did not offer that rate.
  const ZI_StreamSoundInfo* RateFormat(int slot) const;
  uint16_t codecCount = 0;
  const uint32_t* Codecs() const { return codecs_; }

  static constexpr uint8_t kDeviceClosed = 0;
  static constexpr uint8_t kDevicePaused = 1;
  static constexpr uint8_t kDeviceOpen = 2;
  uint8_t deviceState = kDeviceClosed;
  int32_t streamConfigured = 0;
  int32_t deviceSoundConfigured = 0;
  int16_t currentSlot = -1;
  int16_t previousSlot = -1;
  // Buffer indexes mixed and not yet sent, and those handed to the host, oldest first.
  int32_t pending[kRingSize] = {};
  int32_t pendingHead = 0;
  int32_t pendingCount = 0;
  int32_t playing[kRingSize] = {};
  int32_t playHead = 0;
  int32_t playCount = 0;
  int32_t sentTotal = 0;
  // Set when the host finished the last buffer it held: the mixer may close the device.
  uint8_t closeRequested = 0;
  SoundMixPlayer* player = nullptr;

 private:
  struct RateSlot {
    ZI_StreamSoundInfo* format;
    uint16_t bufferBytes;
    uint16_t bufferCount;
  };
  // Marks a buffer index as no longer held by the host; the channels that wrote into it
  // count it as played once the mixer keeps channels.
  void BufferComplete(int32_t index) { (void)index; }
  void KeepCodecs(const ZI_StreamSoundSetupInfo* setup);

  uint32_t* codecs_ = nullptr;
  uint32_t* deviceSoundIds_ = nullptr;
  uint16_t deviceSoundIdCount_ = 0;
  RateSlot rates_[kRateSlotCount] = {};
};

#endif
