// The platform side of the mixer: what the host announced about its sound device (one output
// format per sample rate, the buffer geometry, the decoders and device-sound kinds it
// offers), the choice of the output rate for the sounds that start, the ring of buffers
// between the mixer and the host's stream-sound device, and device sounds: blobs only the
// host can render, handed over whole instead of being mixed.
#ifndef VIREO_MEDIA_PLATFORMSOUNDMIX_H
#define VIREO_MEDIA_PLATFORMSOUNDMIX_H

#include "media/CoreSoundMix.h"
#include "media/SoundMixPlayer.h"

#include <cstdint>

struct ZI_StreamSoundInfo;
struct ZI_StreamSoundSetupInfo;

class PlatformSoundMix : public CoreSoundMix {
 public:
  static constexpr int kRateSlotCount = 7;
  static constexpr int kRingSize = 32;
  static constexpr uint16_t kNoSampleRate = 65535;
  // Player audio capability bits this part sets.
  static constexpr uint32_t kCapabilityMP3 = 0x10;
  static constexpr uint32_t kCapabilityStreamSound = 0x8000;
  static constexpr uint32_t kCodecMP3 = 0x1010001;
  // Device-sound kinds (bits 16-30 of an id) and marks.
  static constexpr uint32_t kKindMfi = 0x10000;
  static constexpr uint32_t kKindMidi = 0x20000;
  static constexpr uint32_t kKindCompactMidi = 0x30000;
  static constexpr uint32_t kKindSmaf = 0x40000;
  static constexpr uint32_t kKindMp3 = 0x50000;
  static constexpr uint32_t kKindCompound = 0x1000;
  static constexpr uint32_t kUnrecognised = 0x2000000;
  static constexpr uint32_t kCacheable = 0x80000000u;
  static constexpr int kErrorDeviceSound = 7;
  static constexpr int kAbortCorrupt = 3;

  PlatformSoundMix() = default;
  ~PlatformSoundMix() override;
  PlatformSoundMix(const PlatformSoundMix&) = delete;
  PlatformSoundMix& operator=(const PlatformSoundMix&) = delete;

  int32_t CurrentPlaybackBufferIndex() const override;
  int GetFirstOutputDeviceFormat(int32_t* perBuffer, int32_t* count, int32_t* rate) const override;

  void PlatformConstruct();
  bool DeviceOpen() const { return deviceState == kDeviceOpen; }

  // Stores an output format the host offers, in the slot of its rate; 1 when stored, 0
  // while a rate is in use, for a type outside 1..7 or without memory. The first call keeps
  // the host's decoder list.
  int SetupStreamSound(SoundMixPlayer* player, const ZI_StreamSoundInfo* format, const ZI_StreamSoundSetupInfo* setup);
  // The type (1..7) of the output rate in use, or 65535 while none is chosen.
  uint16_t GetCurrentSampleRate() const;
  // The decoder code of a format byte when the host lists it, else 0.
  uint32_t CheckIfSoundFormatSupported(uint32_t formatByte) const;
  // 1 when an output rate is (or already was) chosen for a sound of this format.
  int InitializeWithDesiredRate(uint32_t formatByte);
  void SetNoCurrentRate() {
    previousSlot = currentSlot;
    currentSlot = -1;
  }

  void QueueInsertOutputBuffer(WaveHeader* header);
  void StreamData();
  // The host finished playing the oldest buffer it was given.
  void BufferComplete();
  // That buffer was played: its channels count its samples as played.
  void BufferComplete(int32_t index);
  // The host dropped every buffer it held.
  void Reset();

  int PlatformOpenDevice();
  void PlatformCloseDevice();
  void PlayerPaused();
  void PlayerResumed();

  // Device sounds.
  void SetupDeviceSound(SoundMixPlayer* owner, const uint32_t* ids, uint16_t count);
  uint16_t DeviceSoundIdCount() const { return deviceSoundIdCount_; }
  const uint32_t* DeviceSoundIds() const { return deviceSoundIds_; }
  uint32_t GetSupportedDeviceSound(SoundMixPlayer* owner, const uint8_t* blob, uint32_t length, const uint8_t** part,
                                   uint32_t* partLength);
  void AddDeviceSound(SoundMixPlayer* owner, CSoundChannel* channel, ScriptThread* thread);
  void SetActiveDeviceSound(CSound* sound, CSoundChannel* channel, ScriptThread* thread);
  void StopActiveDeviceSound();
  void PauseActiveDeviceSound();
  void ResumeActiveDeviceSound();
  void NotifyDeviceSoundStatus(SoundMixPlayer* owner, int status);
  void RemoveThread(ScriptThread* thread);

  static uint32_t CheckDeviceSoundFormat(const uint8_t* blob, uint32_t length);
  static uint32_t FindCompoundSound(SoundMixPlayer* owner, const uint8_t* blob, uint32_t length, const uint32_t* ids,
                                    uint16_t count, const uint8_t** part, uint32_t* partLength);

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
  // Whether buffers are mixed and not yet reported played by the host.
  bool HoldsBuffers() const { return pendingCount > 0 || playCount > 0; }
  CSound* activeDeviceSound = nullptr;
  CSoundChannel* activeDeviceChannel = nullptr;
  WaveHeader* headerByIndex[kRingSize] = {};
  SoundMixPlayer* player = nullptr;

 private:
  struct RateSlot {
    ZI_StreamSoundInfo* format;
    uint16_t bufferBytes;
    uint16_t bufferCount;
  };
  void KeepCodecs(const ZI_StreamSoundSetupInfo* setup);
  int ChooseSlot(int desired) const;
  int ApplySlot(int slot);
  void PlayDeviceSound(SoundMixPlayer* owner, CSoundChannel* channel, ScriptThread* thread);
  uint32_t DeviceLoops(SoundMixPlayer* owner, const CSoundChannel* channel) const;

  uint32_t* codecs_ = nullptr;
  uint32_t* deviceSoundIds_ = nullptr;
  uint16_t deviceSoundIdCount_ = 0;
  RateSlot rates_[kRateSlotCount] = {};
};

#endif
