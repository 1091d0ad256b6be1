// A sound record (what a DefineSound declares) and one playing sound of the mixer: an event
// sound pulled from one data block with in point, out point and loops, or a streaming sound
// fed block by block through its pull callback.
#ifndef VIREO_MEDIA_SOUNDCHANNEL_H
#define VIREO_MEDIA_SOUNDCHANNEL_H

#include "media/SoundEnvelope.h"
#include "media/SoundRateConversion.h"

#include <cstdint>

class CoreSoundMix;
class SoundMixPlayer;
class ScriptThread;

struct CSound {
  uint8_t format = 0;         // as defined
  uint8_t decodedFormat = 0;  // as the mixer decodes it (low nibble chosen by the mixer)
  uint32_t sampleCount = 0;   // samples of the sound; of a stream, samples per frame
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  uint32_t seekSamples = 0;  // leading samples to drop
  uint32_t cacheHandle = 0;
  int16_t cacheStatus = 0;
  int32_t deviceKind = 0;  // device-sound id the host plays; negative: cacheable
  int32_t nativeRate = 0;  // Hz the decoder produces
  // Of MP3 data: the rate its frame headers give, 0 when not known. A rate code cannot say
  // 32,000 or 48,000 Hz (nor the MPEG-2 and 2.5 rates beside 22,050 and 11,025 Hz).
  int32_t mp3Rate = 0;
  uint8_t ownsData = 0;  // data belongs to a loaded file and goes back through the player
  uint8_t activeDevice = 0;
};

class CSoundChannel {
 public:
  using PullProc = int (*)(CSoundChannel* channel, int argument);
  static constexpr int kMaxBuffers = 32;
  static constexpr uint32_t kNoMultiple = 0x1;
  static constexpr uint32_t kStopSound = 0x2;

  explicit CSoundChannel(SoundMixPlayer* owner = nullptr);
  ~CSoundChannel();
  CSoundChannel(const CSoundChannel&) = delete;
  CSoundChannel& operator=(const CSoundChannel&) = delete;

  void AddRef() { ++refCount; }
  // Drops one reference; the last one destroys the channel and frees its memory.
  void Release();
  void Stop();
  bool IsPlaying() const;
  bool IsStreaming() const { return pull != nullptr; }
  // Stream frames played so far, by the buffers the host completed and the one it plays.
  int32_t ElapsedFrames() const;

  SoundMixPlayer* player = nullptr;
  CoreSoundMix* mixer = nullptr;
  CSoundChannel* next = nullptr;
  int32_t refCount = 0;
  int32_t stopped = 0;
  int32_t inFlight = 0;
  int32_t finished = 0;
  const void* tag = nullptr;  // owner that RemoveTagged matches
  ScriptThread* xformThread = nullptr;
  const void* character = nullptr;
  const char* exportName = nullptr;
  CSound* sound = nullptr;
  SoundEnvelope envelope;
  uint32_t flags = 0;
  int32_t loops = 0;
  int32_t inPoint = 0;
  int32_t outPoint = 0x7FFFFFFF;
  PullProc pull = nullptr;
  ScriptThread* streamThread = nullptr;
  void* queue = nullptr;
  int32_t delivered[kMaxBuffers] = {};
  int32_t completed = 0;
  uint32_t lastComplete = 0;
  int32_t available = 0;
  int32_t latency = 0;
  uint8_t latencyPending = 0;
  uint8_t rampPending = 1;
  uint8_t inGap = 0;
  uint8_t ended = 0;
  uint8_t paused = 0;
  // The sound came to its own end (an event sound out of loops, a stream past its last block):
  // the buffers that carry its last samples play out, even when it leaves the list before.
  uint8_t ranOut = 0;
  int32_t envelopePos = 0;
  int32_t position = 0;
  int32_t end = 0;
  PreviousFrame previous;
  void* decompressor = nullptr;
  void* soundObject = nullptr;
  // The block the pull callback handed over last, reported consumed after decoding.
  const void* blockData = nullptr;
};

#endif
