// The engine's software mixer and its channels; for now what the player core drives: the
// per-tick poll, pausing, resuming and stopping a player's sounds, and the channel fields
// the tick reads to pace a timeline by its stream sound.
#ifndef VIREO_MEDIA_CORESOUNDMIX_H
#define VIREO_MEDIA_CORESOUNDMIX_H

#include "media/SoundXform.h"

#include <cstdint>

class EngineMemory;
class CorePlayer;
class PlatformSoundMix;
class ScriptThread;


// The sound record a DefineSound fills; the tick reads the format (rate code in bits 2-3)
// and, for stream sounds, the samples of one frame.
struct CSound {
  uint8_t format = 0;
  uint32_t sampleCount = 0;
};

class CSoundChannel {
 public:
  bool IsPlaying() const { return playing; }
  // Sound frames played so far.
  int32_t ElapsedFrames() const { return elapsedFrames; }

  CSound* sound = nullptr;
  uint8_t paused = 0;
  bool playing = false;
  int32_t elapsedFrames = 0;
};

class CoreSoundMix {
 public:
  void Construct(EngineMemory* owner) { globals = owner; }
  void Destruct() {}

  PlatformSoundMix* Platform();
  void PollSound() {}
  void PlayerPause(CorePlayer* player) { (void)player; }
  void PlayerResume(CorePlayer* player) { (void)player; }
  void PlayerStop() {}
  // Stops the sounds a movie started (all of them when name is null).
  void RemoveTagged(const void* tag, const char* name) {
    (void)tag;
    (void)name;
  }

  EngineMemory* globals = nullptr;
};

#endif
