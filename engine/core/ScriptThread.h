// One timeline: its tag stream, frame position, playing state and stream sound; for now the
// fields the player tick and movie loading use and the frame operations they call.
#ifndef VIREO_CORE_SCRIPTTHREAD_H
#define VIREO_CORE_SCRIPTTHREAD_H

#include "core/SParser.h"

#include <cstdint>

class CSoundChannel;
class ScriptPlayer;

class ScriptThread {
 public:
  // Timeline flags.
  static constexpr uint32_t kPlaying = 0x1;
  static constexpr uint32_t kLoadEventAtPlace = 0x4;
  static constexpr uint32_t kHasDeviceSound = 0x8;
  static constexpr uint32_t kSoundPaced = 0x10;

  // Results of DrawFrame.
  static constexpr int kDrawDone = 0;
  static constexpr int kDrawWaiting = 1;
  static constexpr int kDrawNewerScriptEngine = -5;

  ScriptThread() = default;
  virtual ~ScriptThread() {}

  // Runs the next frame of the timeline.
  void DoFrame(int advance, int flags);
  // Builds the given frame. Until the timeline runs its tags this only tells whether the
  // frame's tags are all present (kDrawDone) or not yet (kDrawWaiting).
  int DrawFrame(int32_t frame, bool seek);
  // Moves to a frame; for now only the frame number changes.
  void Seek(int32_t frame);
  void Play() { flags |= kPlaying; }
  void StopStream() {}

  ScriptThread* next = nullptr;  // the display list's timeline list
  SParser parser;                // reader over the tag stream
  ScriptPlayer* movie = nullptr;
  int32_t tagStart = 0;           // offset of the first tag
  int32_t tagLimit = 0;           // offset up to which tags are present (a movie's loaded bytes)
  int32_t curFrame = 0;
  int32_t frameCount = 0;         // frames the header or sprite declares
  int32_t numFramesLoaded = 0;    // frames whose tags are complete (0-based), 16000 when all are
  int32_t errorState = 0;         // the load error of a movie, 0 when none
  uint32_t flags = 0;
  CSoundChannel* sndChannel = nullptr;
  int32_t deviceSoundTimeBase = -1;  // ms; -1 when no device sound runs
  int32_t deviceSoundFrameBase = 0;

 private:
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;
};

#endif
