// One stand-in output: a queue of caller-owned buffers played back to back on the kernel clock.
#ifndef VIREO_PLATFORM_PLAYINGOUTPUT_H
#define VIREO_PLATFORM_PLAYINGOUTPUT_H

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "WavRecorder.h"
#include "kx/core/IKXKernel.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"

namespace vireo_platform {

struct OutputFormat {
  uint32_t rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t framesPerBuffer;
  uint32_t maxQueued;
  bool atOnce;  // buffers play as soon as queued, not in real time
};

class PlayingOutput final : public kx::ddk::ISoundOutput {
 public:
  // recorder may be null (the output then plays nowhere); volume is the module's master volume.
  PlayingOutput(const OutputFormat& format, WavRecorder* recorder, const std::atomic<uint32_t>* volume);
  ~PlayingOutput() override;

  int32_t Open() override;
  int32_t Close() override;
  int32_t QueueBuffer(const void* buffer) override;
  uint32_t GetCompletedBufferCount() override;
  int32_t Pause() override;
  int32_t Resume() override;
  bool HasFocus() override { return focus_.load(); }
  void FollowClock(int64_t now) override;
  void StartRecordingAt(int64_t time) override;
  void EndRecordingAt(int64_t time) override;

  void SetFocus(bool focus) { focus_.store(focus); }

 private:
  // The kernel's time, or the owner's once the owner keeps the clock.
  kx::core::KXTime NowLocked() const;
  // Plays every buffer whose time has passed by now: records it, then counts it complete.
  void AdvanceLocked(kx::core::KXTime now);
  kx::core::KXTime EndOfHeadLocked() const;
  // Tells the recording when the next frame it records is heard.
  void NoteRunLocked();
  // Records silence from where the recording ends to time, when it falls short of it by more
  // than slackFrames.
  void RecordSilenceUntilLocked(kx::core::KXTime time, uint64_t slackFrames);
  // Whether the recording follows a clock: not while buffers play at once without the owner's.
  bool TimedLocked() const { return keepsTime_ && !recordingEnded_ && (!format_.atOnce || ownerClock_); }

  const OutputFormat format_;
  const uint32_t bufferBytes_;
  std::unique_ptr<WavRecorder> recorder_;
  const std::atomic<uint32_t>* volume_;
  std::atomic<bool> focus_{false};

  std::mutex mutex_;
  std::deque<const void*> queue_;
  bool open_ = false;
  bool paused_ = false;
  kx::core::KXTime pausedAt_ = 0;
  // The current run of back-to-back buffers: its start and the frames played since.
  kx::core::KXTime runStart_ = 0;
  uint64_t framesInRun_ = 0;
  uint32_t completed_ = 0;
  bool ownerClock_ = false;
  kx::core::KXTime ownerNow_ = 0;
  // The time on the output's clock the recording starts at, and the sample frames it holds.
  kx::core::KXTime recordingStart_ = 0;
  uint64_t recordedFrames_ = 0;
  bool keepsTime_ = false;  // the owner named the recording's start: silence is recorded too
  bool recordingEnded_ = false;
};

}  // namespace vireo_platform

#endif
