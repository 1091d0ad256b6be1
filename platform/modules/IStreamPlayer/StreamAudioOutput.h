// Where the raw stream player's decoded audio goes: an output of the platform's sound output
// module, fed from a backlog of samples so that the player's thread never waits for it.
#ifndef VIREO_PLATFORM_STREAMAUDIOOUTPUT_H
#define VIREO_PLATFORM_STREAMAUDIOOUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

#include "kx/ddk/IQV31NativeSoundOutput.h"

namespace vireo_platform {

// Used by one thread (the player's). The sound output's buffers play in real time; samples wait
// in the backlog until a buffer is free.
class StreamAudioOutput {
 public:
  StreamAudioOutput() = default;
  ~StreamAudioOutput();
  StreamAudioOutput(const StreamAudioOutput&) = delete;
  StreamAudioOutput& operator=(const StreamAudioOutput&) = delete;

  // Interleaved 16-bit samples. The first call opens an output of that format; samples of
  // another format later, or of a format the module refuses, are dropped.
  void Write(const int16_t* samples, size_t frames, int32_t sampleRate, int32_t channels);
  // Takes back played buffers and queues what the backlog fills.
  void Pump();
  // Sample frames written and not yet played (0 without an output).
  size_t PendingFrames() const;
  // Milliseconds of sound PendingFrames stands for.
  int64_t PendingMilliseconds() const;
  // No more samples come: the last part buffer is filled up with silence and queued.
  void Finish();
  // Everything written has been played.
  bool Drained() const { return PendingFrames() == 0; }
  // Holds or continues the sound; a flush drops what waits and has not played.
  void Hold(bool held);
  void Drop();
  // Plays by the owner's clock from now on (nanoseconds, never going back), as the sound output
  // does for an owner that runs faster than real time.
  void FollowClock(int64_t now);

 private:
  bool OpenFor(int32_t sampleRate, int32_t channels);
  void Close();

  kx::ddk::IQV31NativeSoundOutput* m_module = nullptr;
  kx::ddk::ISoundOutput* m_output = nullptr;
  bool m_failed = false;
  bool m_held = false;
  bool m_followsClock = false;
  int64_t m_clockNow = 0;
  int32_t m_rate = 0;
  int32_t m_channels = 0;
  uint32_t m_framesPerBuffer = 0;
  std::vector<std::vector<int16_t>> m_buffers;
  std::deque<size_t> m_queued;  // indexes of buffers the output holds, oldest first
  std::vector<size_t> m_free;
  std::deque<int16_t> m_backlog;
  size_t m_queuedFrames = 0;
};

}  // namespace vireo_platform

#endif
