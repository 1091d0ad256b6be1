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

  // No time asked for: samples play straight after what is written before them.
  static const int64_t kNotDue = INT64_MIN;

  // Interleaved 16-bit samples. The first call opens an output of that format; samples of
  // another format later, or of a format the module refuses, are dropped. Samples that start a
  // new run of sound (nothing else waits to be played) are heard at their due time: the run waits
  // for it, and what is already late by then is dropped. Times are nanoseconds of the clock the
  // output plays by (now).
  void Write(const int16_t* samples, size_t frames, int32_t sampleRate, int32_t channels, int64_t due, int64_t now);
  // Takes back played buffers and queues what the backlog fills.
  void Pump(int64_t now);
  // When the run of sound that waits to start is due; kNotDue when none waits for a time.
  int64_t RunDue() const { return m_runDue; }
  // Sample frames written and not yet played (0 without an output).
  size_t PendingFrames() const;
  // Milliseconds of sound PendingFrames stands for.
  int64_t PendingMilliseconds() const;
  // No more samples come: the last part buffer is filled up with silence and queued.
  void Finish(int64_t now);
  // Everything written has been played.
  bool Drained() const { return PendingFrames() == 0; }
  // Holds or continues the sound (a run that waits for its time waits as long again); a flush
  // drops what waits and has not played.
  void Hold(bool held, int64_t now);
  void Drop();
  // Plays by the owner's clock from now on (nanoseconds, never going back), as the sound output
  // does for an owner that runs faster than real time.
  void FollowClock(int64_t now);

 private:
  bool OpenFor(int32_t sampleRate, int32_t channels);
  // Starts the run that waits for its time once it is due, dropping what is late; false while
  // it waits.
  bool StartRunAt(int64_t now);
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
  int64_t m_runDue = kNotDue;
  int64_t m_heldAt = 0;
};

}  // namespace vireo_platform

#endif
