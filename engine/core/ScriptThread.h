// One timeline: its frame position, its playing state and its stream sound; for now the
// fields the player tick reads and the frame operations it calls.
#ifndef VIREO_CORE_SCRIPTTHREAD_H
#define VIREO_CORE_SCRIPTTHREAD_H

#include <cstdint>

class CSoundChannel;
class ScriptPlayer;

class ScriptThread {
 public:
  // Timeline flags.
  static constexpr uint32_t kPlaying = 0x1;
  static constexpr uint32_t kHasDeviceSound = 0x8;
  static constexpr uint32_t kSoundPaced = 0x10;

  ScriptThread() = default;
  virtual ~ScriptThread() {}

  // Runs the next frame of the timeline.
  void DoFrame(int advance, int flags);
  // Moves to a frame; for now only the frame number changes.
  void Seek(int32_t frame);
  void Play() { flags |= kPlaying; }
  void StopStream() {}

  ScriptThread* next = nullptr;  // the display list's timeline list
  ScriptPlayer* movie = nullptr;
  int32_t curFrame = 0;
  int32_t numFramesLoaded = 0;
  uint32_t flags = 0;
  CSoundChannel* sndChannel = nullptr;
  int32_t deviceSoundTimeBase = -1;  // ms; -1 when no device sound runs
  int32_t deviceSoundFrameBase = 0;

 private:
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;
};

#endif
