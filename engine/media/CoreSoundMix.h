// The engine's software mixer: the list of playing channels and, once per player tick, the
// filling of the free buffers of the output ring. Each channel's sound is decoded by the
// host into a scratch block, converted to the output rate and format, shaped by its
// envelope and its timeline's sound transform, and summed with saturation into the buffer
// that the platform part hands to the host.
#ifndef VIREO_MEDIA_CORESOUNDMIX_H
#define VIREO_MEDIA_CORESOUNDMIX_H

#include "media/SoundChannel.h"
#include "media/SoundRateConversion.h"
#include "media/SoundXform.h"

#include <cstdint>

class Allocator;
struct ZI_StreamSoundInfo;
class EngineMemory;
class PlatformSoundMix;
class ScriptThread;
class SoundMixPlayer;

struct WaveHeader {
  int32_t state;  // 0 free, 1 handed to the host
  uint8_t* data;
  int32_t size;
  int32_t index;
};

class CoreSoundMix {
 public:
  static constexpr int kMaxBuffers = 32;
  static constexpr int kScratchCount = 8;
  // Each scratch block holds samplesPerBuffer x 4 bytes (a whole buffer of the widest decoded
  // frames, 16-bit stereo) and one such frame more behind them: the silence the rate
  // conversion across families interpolates towards at the end of a block.
  static constexpr int32_t kScratchTailBytes = 4;
  static constexpr int kMaxPlaying = 8;
  static constexpr int32_t kDefaultBufferBytes = 4096;

  virtual ~CoreSoundMix();
  PlatformSoundMix* Platform();
  virtual void LockAudioCallback() {}
  virtual void UnlockAudioCallback() {}
  // Index of the buffer the host plays now, -1 when none is queued.
  virtual int32_t CurrentPlaybackBufferIndex() const = 0;
  virtual int GetFirstOutputDeviceFormat(int32_t* samplesPerBuffer, int32_t* bufferCount, int32_t* rate) const = 0;

  void Construct(EngineMemory* owner);
  void Destruct();

  // 1 when the channel now plays; the mixer then holds a reference to it.
  int AddSound(CSoundChannel* channel, ScriptThread* thread);
  void PollSound();
  int BuildBuffer(int32_t index);
  int SendBuffer(int32_t index, bool silent);

  void OpenDevice();
  void CloseDevice(bool removeChannels);
  void AllocBuffers();
  void FreeBuffers();

  // Unlinks and releases stopped channels; an empty list closes the device and forgets the rate.
  void PurgeList();
  void RemoveSound(CSoundChannel* channel);
  void RemoveTagged(const void* tag, const char* name);
  void RemoveAll();
  void FreeSound(CSound* sound);
  int SoundPlaying(const CSound* sound) const;
  int IsSoundPlaying() const;
  // The timeline is going: every channel whose transform, tag or stream was that timeline's
  // takes the fallback (the root timeline of its movie; null when the timeline is a root),
  // so that no channel keeps the timeline's address.
  void ClearXform(ScriptThread* thread, ScriptThread* fallback);
  int PauseSound(CSoundChannel* channel);
  void ResumeDeviceSound(SoundMixPlayer* player);
  void PlayerPause(SoundMixPlayer* player);
  void PlayerResume(SoundMixPlayer* player);
  void PlayerStop();

  int32_t GetNumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) const;
  int32_t SamplesInPlayingBuffer(const CSoundChannel* channel) const;
  // A format record to a format word and a rate in Hz; 0 for a bad record.
  static int SetSoundFormat(const ZI_StreamSoundInfo* info, uint32_t* word, int32_t* rate);

  Allocator* Heap() const;

  CSoundChannel* channels = nullptr;
  int32_t samplesPerBuffer = 0;
  int32_t bufferCount = 4;
  int32_t frames = 0;
  int32_t bufferBytes = 0;
  uint8_t* buffers[kMaxBuffers] = {};
  int32_t scratchBytes = 0;
  int32_t scratchUsed = 0;
  uint8_t* scratch[kScratchCount] = {};
  int32_t outputRate = 0;
  WaveHeader headers[kMaxBuffers] = {};
  EngineMemory* globals = nullptr;
  uint32_t outputFormat = 0;
  ResampleTables tables;
  int32_t closeRequested = 0;
  uint8_t devicePaused = 0;
  uint8_t playerPaused = 0;
  uint8_t polling = 0;
  // The list emptied while the host still held the last samples of a sound that came to its
  // own end: the device stays open until the host has played them.
  uint8_t playingOut = 0;

 protected:
  CoreSoundMix() = default;

 private:
  int StartEventChannel(CSoundChannel* channel);
  void SetUpDecoder(CSoundChannel* channel, uint32_t skip);
  void DecodeStream(CSoundChannel* channel, int32_t index, uint8_t* block, int32_t needed);
  void DecodeEvent(CSoundChannel* channel, uint8_t* block, int32_t needed);
  int MixChannel(CSoundChannel* channel, int32_t index, uint8_t* block);
  void ApplyTimelineXform(CSoundChannel* channel, uint8_t* block);
  uint8_t* GetScratch();
  int32_t PlayingCount();
};

#endif
