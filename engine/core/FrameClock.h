// The player's frame clock: when the last frame ran, when the next one is due and how late the
// player runs, the stream-sound latency samples, the forceframerate property, the time the
// player started (the movie clock counts from it) and the frames advanced so far; and the text
// cursor's blinking. It works out how many frames a tick is due, by the clock, by a stream
// sound or by forceframerate, and which timelines wait for their sound. Clocks are host
// milliseconds modulo 2^31.
#ifndef VIREO_CORE_FRAMECLOCK_H
#define VIREO_CORE_FRAMECLOCK_H

#include <cstdint>

class CorePlayer;
class ScriptThread;

class FrameClock {
 public:
  // The clocks are milliseconds modulo 2^31.
  static constexpr uint32_t kClockMask = 0x7FFFFFFF;
  // Stream-sound latency samples kept.
  static constexpr int kLatencySampleCount = 5;
  // The cursor's blink interval in milliseconds.
  static constexpr uint32_t kBlinkInterval = 400;

  // later - earlier on the clock, masked.
  static uint32_t ClockDiff(uint32_t later, uint32_t earlier) { return (later - earlier) & kClockMask; }
  // later - earlier as a signed 31-bit value: negative when later is in fact earlier, so the
  // comparison stays right across the wrap.
  static int32_t SignedClockDiff(uint32_t later, uint32_t earlier) {
    uint32_t diff = ClockDiff(later, earlier);
    return (diff & 0x40000000u) ? -int32_t(0x80000000u - diff) : int32_t(diff);
  }

  explicit FrameClock(CorePlayer* player) : player_(player) {}

  // The player is made at the host time now: the movie clock counts from it.
  void Start(uint32_t now);
  // A new movie: the cursor blinks afresh, forceframerate is off and no frame was advanced.
  void Reset();
  // The clock starts over: the last frame ran at lastFrameTime, the next is due at
  // nextFrameDue, and the player runs that late.
  void Reschedule(uint32_t lastFrameTime, uint32_t nextFrameDue, int32_t lateness = 0);
  // A frame runs at now: schedules the next one an interval on, carrying lateness (capped)
  // rather than scheduling in the past, and notes in the player's state whether it runs late.
  void AdvanceFrameClock(uint32_t now);
  // One more frame advanced.
  void CountFrame() { ++totalFramesAdvanced_; }
  void SetTotalFramesAdvanced(uint32_t frames) { totalFramesAdvanced_ = frames; }
  // The forceframerate property: frames follow the device sounds' time.
  void SetForceFrameRate(bool on) { forceFrameRate_ = on; }
  // Every stream-sound latency sample set to late.
  void FillLatencySamples(int32_t late);

  // Frames due by forceframerate: the device sounds' time, bounded by the frames loaded;
  // *wait is set (and 0 returned) while a timeline is ahead of its sound.
  int32_t FramesDueByForceFrameRate(uint32_t now, bool* wait);
  // The first timeline whose stream sound plays and paces the frames; null when none.
  ScriptThread* StreamSoundTimeline() const;
  // Frames due by the sound of that timeline, plus what the measured latency calls for.
  int32_t FramesDueByStreamSound(ScriptThread* thread, uint32_t now);
  // Whether a timeline waits this frame for its own stream sound to catch up.
  bool HoldsBackTimeline(ScriptThread* thread, ScriptThread* soundPaced) const;

  // Toggles the cursor once the blink interval has passed since the last toggle.
  void BlinkCursorIfDue(uint32_t now);
  // Toggles the cursor; the field being edited draws its caret again.
  void BlinkCursor();
  void SetBlinkInterval(uint32_t interval) { blinkInterval_ = interval; }
  void ShowCursor(bool visible) { cursorVisible_ = visible; }

  uint32_t LastFrameTime() const { return lastFrameTime_; }
  uint32_t NextFrameDue() const { return nextFrameDue_; }
  int32_t Lateness() const { return lateness_; }
  const int32_t (&LatencySamples() const)[kLatencySampleCount] { return latencySamples_; }
  int32_t LatencySampleCount() const { return latencySampleCount_; }
  bool ForceFrameRate() const { return forceFrameRate_; }
  uint32_t StartTime() const { return startTime_; }
  uint32_t TotalFramesAdvanced() const { return totalFramesAdvanced_; }
  uint32_t LastBlinkTime() const { return blinkLastTime_; }
  uint32_t BlinkInterval() const { return blinkInterval_; }
  bool CursorVisible() const { return cursorVisible_; }

  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

 private:
  CorePlayer* player_;
  uint32_t lastFrameTime_ = 0;
  uint32_t nextFrameDue_ = 0;
  int32_t lateness_ = 0;
  int32_t latencySamples_[kLatencySampleCount] = {};
  int32_t latencySampleIndex_ = 0;
  int32_t latencySampleCount_ = kLatencySampleCount;
  bool forceFrameRate_ = false;
  uint32_t startTime_ = 0;
  uint32_t totalFramesAdvanced_ = 0;
  // The text cursor's blinking.
  uint32_t blinkLastTime_ = 0;
  uint32_t blinkInterval_ = kBlinkInterval;
  bool cursorVisible_ = false;
};

#endif
