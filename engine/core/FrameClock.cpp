// The player's frame clock: how many frames a tick is due and when the next one is, and the
// cursor's blinking.
//
// Clocks are host milliseconds modulo 2^31. Differences are taken in unsigned arithmetic
// and masked; where the order of two times matters, the masked difference is read as a
// signed 31-bit value, so the comparison stays right across the wrap.
#include "core/FrameClock.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/display/SObject.h"
#include "core/swf/SCharacter.h"
#include "core/text/RichEdit.h"
#include "core/stream/SoundStreamProcessor.h"

namespace {

// Milliseconds of one frame of a sound: samples per frame in 44.1 kHz units (by the rate
// code in bits 2-3 of the format) at 44.1 samples per millisecond.
int32_t SoundFrameLength(const CSound* sound) {
  if (!sound) return 0;
  unsigned shift = 3u - ((sound->format >> 2) & 3u);
  uint64_t units = uint64_t(sound->sampleCount) << shift;
  return int32_t(units * 10 / 441 > 0x7FFFFFFF ? 0x7FFFFFFF : units * 10 / 441);
}

}  // namespace

void FrameClock::Start(uint32_t now) {
  blinkInterval_ = kBlinkInterval;
  latencySampleCount_ = kLatencySampleCount;
  startTime_ = now;
}

void FrameClock::Reset() {
  blinkLastTime_ = 0;
  forceFrameRate_ = false;
  totalFramesAdvanced_ = 0;
}

void FrameClock::Reschedule(uint32_t lastFrameTime, uint32_t nextFrameDue, int32_t lateness) {
  lastFrameTime_ = lastFrameTime;
  nextFrameDue_ = nextFrameDue;
  lateness_ = lateness;
}

void FrameClock::FillLatencySamples(int32_t late) {
  for (int32_t& sample : latencySamples_) sample = late;
}

int32_t FrameClock::FramesDueByForceFrameRate(uint32_t now, bool* wait) {
  int32_t framesDue = 1;
  int64_t interval = player_->FrameInterval() > 0 ? player_->FrameInterval() : 1;
  for (ScriptThread* thread = player_->DisplayObjects().threads; thread; thread = thread->next) {
    bool qualifies = (thread->flags & ScriptThread::kHasDeviceSound) && thread->curFrame > 0 &&
                     (thread->flags & ScriptThread::kPlaying) && thread->deviceSoundTimeBase != -1;
    if (!qualifies) continue;
    int64_t elapsed = ClockDiff(now, uint32_t(thread->deviceSoundTimeBase));
    int64_t n = int64_t(thread->deviceSoundFrameBase) + elapsed / interval - thread->curFrame;
    int64_t loadedAhead = int64_t(thread->numFramesLoaded) - thread->curFrame;
    if (n > loadedAhead) n = loadedAhead;
    if (n < 0) {
      *wait = true;
      return 0;
    }
    framesDue = int32_t(n);
  }
  return framesDue;
}

ScriptThread* FrameClock::StreamSoundTimeline() const {
  for (ScriptThread* thread = player_->DisplayObjects().threads; thread; thread = thread->next) {
    CSoundChannel* channel = thread->sndChannel;
    if (!channel || !channel->IsPlaying() || channel->paused) continue;
    if (thread->movie && (thread->movie->movieFlags & ScriptPlayer::kNoStreamSync)) continue;
    return thread;
  }
  return nullptr;
}

int32_t FrameClock::FramesDueByStreamSound(ScriptThread* thread, uint32_t now) {
  CSoundChannel* channel = thread->sndChannel;
  int64_t due = int64_t(channel->ElapsedFrames()) - thread->curFrame;
  if (player_->Version() > 5) {
    latencySamples_[latencySampleIndex_] = SignedClockDiff(now, nextFrameDue_);
    latencySampleIndex_ = (latencySampleIndex_ + 1) % kLatencySampleCount;
    int64_t sum = 0;
    int32_t max = 0;
    for (int32_t sample : latencySamples_) {
      sum += sample;
      if (sample > max) max = sample;
    }
    int64_t average = (sum - max) / 4;
    if (average >= 11 && average <= 999) {
      int64_t frameLength = SoundFrameLength(channel->sound);
      int64_t interval = player_->FrameInterval();
      if (frameLength > 0) due += (interval + interval / 2 + average) / frameLength;
    } else if (max > 0) {
      for (int32_t& sample : latencySamples_) sample = 0;
    }
  }
  if (due > 0x7FFFFFFF) due = 0x7FFFFFFF;
  return int32_t(due);
}

bool FrameClock::HoldsBackTimeline(ScriptThread* thread, ScriptThread* soundPaced) const {
  CSoundChannel* channel = thread->sndChannel;
  if (!channel || thread == soundPaced || !channel->IsPlaying()) return false;
  if (thread->movie && (thread->movie->movieFlags & ScriptPlayer::kNoStreamSync)) return false;
  return channel->ElapsedFrames() < thread->curFrame && !(thread->flags & ScriptThread::kStreamFinished);
}

void FrameClock::AdvanceFrameClock(uint32_t now) {
  player_->Requests().StartFrame();
  lastFrameTime_ = now;
  int64_t interval = player_->FrameInterval();
  int64_t late = int64_t(SignedClockDiff(now, nextFrameDue_)) + lateness_;
  if (late > interval / 2) {
    player_->Tick().RaiseStateFlags(TickState::kStateLate);
  } else {
    player_->Tick().LowerStateFlags(TickState::kStateLate);
  }
  int64_t step = interval;
  if (lateness_ > 0) {
    if (interval > lateness_) {
      step = interval - lateness_;
      lateness_ = 0;
    } else {
      lateness_ = int32_t(lateness_ - interval);
      step = 0;
    }
  }
  uint32_t candidate = (nextFrameDue_ + uint32_t(step)) & kClockMask;
  uint32_t floor = (now + uint32_t(interval / 4)) & kClockMask;
  if (SignedClockDiff(floor, candidate) > 0) {
    // Never schedule the next frame in the past: the gap is carried as lateness, capped.
    nextFrameDue_ = floor;
    int64_t carried = int64_t(lateness_) + ClockDiff(floor, candidate);
    int64_t cap = interval > 20 ? interval : 20;
    lateness_ = int32_t(carried < cap ? carried : cap);
  } else {
    nextFrameDue_ = candidate;
  }
  ++player_->Globals()->bitmapCacheList.tick;
}

void FrameClock::BlinkCursorIfDue(uint32_t now) {
  if (ClockDiff(now, blinkLastTime_) > blinkInterval_) {
    BlinkCursor();
    blinkLastTime_ = now;
  }
}

void FrameClock::BlinkCursor() {
  cursorVisible_ = !cursorVisible_;
  // The field being edited draws its caret again.
  SObject* focused = player_->Navigation().SelectedObject();
  const RichEdit* field = focused && focused->Kind() == kCharacterEditText ? focused->text : nullptr;
  if (field && !field->IsReadOnly() && player_->Navigation().focusState == SControl::kStateEditorSelectedActive) {
    focused->Modify();
  }
}
