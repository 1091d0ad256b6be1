// Plays queued buffers in real time: a buffer completes once its frames' playing time has passed
// on the kernel clock (or the owner's, once the owner keeps it), counted from the start of the
// run of buffers it belongs to; or, when the setting asks for it, as soon as it is queued.
#include "PlayingOutput.h"

#include "ModuleKernel.h"

namespace vireo_platform {

namespace {
const int64_t kNanosPerSecond = 1000000000;
}

PlayingOutput::PlayingOutput(const OutputFormat& format, WavRecorder* recorder, const std::atomic<uint32_t>* volume)
    : format_(format),
      bufferBytes_(format.framesPerBuffer * format.channels * format.bits / 8),
      recorder_(recorder),
      volume_(volume) {}

// The time from the last buffer to the end is the recording's too (a paused output's time stands).
PlayingOutput::~PlayingOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TimedLocked()) RecordSilenceUntilLocked(open_ && paused_ ? pausedAt_ : NowLocked(), 0);
}

void PlayingOutput::StartRecordingAt(int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  recordingStart_ = time;
  recordedFrames_ = 0;
  keepsTime_ = true;
}

void PlayingOutput::EndRecordingAt(int64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!keepsTime_ || recordingEnded_ || recorder_ == nullptr) return;
  RecordSilenceUntilLocked(time, 0);
  const uint64_t due =
      time > recordingStart_ ? uint64_t(time - recordingStart_) * format_.rate / uint64_t(kNanosPerSecond) : 0;
  if (due < recordedFrames_) {
    recorder_->Truncate(due * format_.channels * format_.bits / 8);
    recordedFrames_ = due;
  }
  recordingEnded_ = true;
}

// The recording's frames are its time from the start: a buffer that plays at a time beyond the
// frames recorded so far follows silence up to it. A shortfall under the slack is left out, so
// that buffers a late pass queued a few milliseconds after the last one ran out stay back to back
// (the slack bounds how far any sound lies from its time).
void PlayingOutput::RecordSilenceUntilLocked(kx::core::KXTime time, uint64_t slackFrames) {
  if (recorder_ == nullptr || time <= recordingStart_) return;
  const uint64_t due = uint64_t(time - recordingStart_) * format_.rate / uint64_t(kNanosPerSecond);
  if (due <= recordedFrames_ + slackFrames) return;
  recorder_->AppendSilence((due - recordedFrames_) * format_.channels * format_.bits / 8);
  recordedFrames_ = due;
}

kx::core::KXTime PlayingOutput::NowLocked() const {
  if (ownerClock_) return ownerNow_;
  kx::core::IKXKernel* kernel = ModuleKernel();
  return kernel != nullptr ? kernel->Now() : 0;
}

void PlayingOutput::FollowClock(int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ownerClock_) {
    // A run under way goes on from here by the owner's clock.
    ownerClock_ = true;
    ownerNow_ = now;
    runStart_ = now;
    // The recording goes on from here: its start moves to the owner's clock.
    recordingStart_ = now - kx::core::KXTime(recordedFrames_ * uint64_t(kNanosPerSecond) / format_.rate);
    framesInRun_ = 0;
    if (paused_) pausedAt_ = now;
    NoteRunLocked();
  }
  if (now > ownerNow_) ownerNow_ = now;
  AdvanceLocked(ownerNow_);
}

int32_t PlayingOutput::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return 1;
  open_ = true;
  paused_ = false;
  queue_.clear();
  completed_ = 0;
  return 1;
}

int32_t PlayingOutput::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return 1;
  AdvanceLocked(NowLocked());
  queue_.clear();
  open_ = false;
  paused_ = false;
  return 1;
}

int32_t PlayingOutput::QueueBuffer(const void* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || buffer == nullptr || queue_.size() >= format_.maxQueued) return 0;
  kx::core::KXTime now = NowLocked();
  AdvanceLocked(now);
  if (queue_.empty()) {
    // A new run starts now (or where the pause holds the clock).
    runStart_ = paused_ ? pausedAt_ : now;
    framesInRun_ = 0;
    NoteRunLocked();
  }
  queue_.push_back(buffer);
  return 1;
}

uint32_t PlayingOutput::GetCompletedBufferCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(NowLocked());
  uint32_t count = completed_;
  completed_ = 0;
  return count;
}

int32_t PlayingOutput::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return 0;
  if (paused_) return 1;
  kx::core::KXTime now = NowLocked();
  AdvanceLocked(now);
  paused_ = true;
  pausedAt_ = now;
  return 1;
}

int32_t PlayingOutput::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return 0;
  if (!paused_) return 1;
  const kx::core::KXTime held = NowLocked() - pausedAt_;
  runStart_ += held;
  // The time held is no time of the recording.
  recordingStart_ += held;
  paused_ = false;
  NoteRunLocked();
  return 1;
}

void PlayingOutput::NoteRunLocked() {
  if (recorder_ == nullptr) return;
  recorder_->NoteRun(runStart_ + kx::core::KXTime(framesInRun_ * uint64_t(kNanosPerSecond) / format_.rate));
}

kx::core::KXTime PlayingOutput::EndOfHeadLocked() const {
  uint64_t frames = framesInRun_ + format_.framesPerBuffer;
  return runStart_ + kx::core::KXTime(frames * uint64_t(kNanosPerSecond) / format_.rate);
}

void PlayingOutput::AdvanceLocked(kx::core::KXTime now) {
  if (!open_ || paused_) return;
  bool atOnce = format_.atOnce && !ownerClock_;
  while (!queue_.empty() && (atOnce || EndOfHeadLocked() <= now)) {
    if (TimedLocked()) {
      const kx::core::KXTime start =
          runStart_ + kx::core::KXTime(framesInRun_ * uint64_t(kNanosPerSecond) / format_.rate);
      const uint64_t recordedBefore = recordedFrames_;
      RecordSilenceUntilLocked(start, format_.framesPerBuffer);
      // The times file follows the silence: the buffer after it is heard at its start.
      if (recordedFrames_ != recordedBefore) NoteRunLocked();
      recordedFrames_ += format_.framesPerBuffer;
    }
    if (recorder_ != nullptr && !recordingEnded_) recorder_->Append(queue_.front(), bufferBytes_, volume_->load());
    queue_.pop_front();
    framesInRun_ += format_.framesPerBuffer;
    ++completed_;
  }
}

}  // namespace vireo_platform
