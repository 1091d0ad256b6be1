// Tick pacing: deadlines on the engine's tick interval, or on the movie's frame interval with a
// catch-up mode, and a limit on back-to-back zero waits.
#include "DoPlayPacing.h"

namespace glint {

namespace {
// Works out the wait before the next tick in nanoseconds. CalculateTimeout settles the
// free-running, waiting and paused cases itself, then takes tick or frame pacing and passes the
// result through the zero rule. Deadline, catch-up flag and zero count carry over between calls.
const int64_t kMaxSlack = 20 * kNanosPerMilli;
const int64_t kZeroWaitFloor = 10 * kNanosPerMilli;
const int64_t kShortestCatchUpWait = 10 * kNanosPerMilli;
const uint32_t kMaxZeroWaits = 15;

// An eighth of the interval, capped: 40 ms gives 5 ms, and 160 ms or more gives 20 ms.
int64_t Slack(int64_t interval) {
  int64_t eighth = interval / 8;
  return eighth < kMaxSlack ? eighth : kMaxSlack;
}
}  // namespace

void DoPlayStats::Subtract(const DoPlayStats& other) {
  time -= other.time;
  doPlays -= other.doPlays;
  glintFrames -= other.glintFrames;
  skippedFrames -= other.skippedFrames;
  frameBufUpdates -= other.frameBufUpdates;
  actsPending -= other.actsPending;
  zeroTOs -= other.zeroTOs;
  longDoPlays -= other.longDoPlays;
}

int64_t DoPlayPacing::CalculateTimeout(bool freeRunning, bool paused, DoPlayStats* totals) {
  uint32_t previouslySeen = framesSeen;
  // Stored ahead of the early returns, so frames counted while paused do not look new later.
  framesSeen = totals->glintFrames;
  if (freeRunning || engineWaiting) return 0;
  if (paused) return kPacingInfinite;
  int64_t wait = 0;
  if (tickInterval != 0)
    wait = tickInterval < frameInterval ? TickModeWait() : FrameModeWait(framesSeen != previouslySeen);
  return ApplyZeroRule(wait, totals);
}

int64_t DoPlayPacing::TickModeWait() {
  int64_t next = deadline + tickInterval;
  bool missed = false;
  // An interval of 0 would loop forever here, so the caller rules it out. With a 10 ms interval,
  // deadline 0 and service ending at 25 ms, the deadline moves to 20 and the wait is 0.
  while (serviceEnd > next) {
    deadline = next;
    next += tickInterval;
    if (next > serviceEnd) missed = true;
  }
  if (missed) return 0;
  return (next - serviceEnd) + Slack(tickInterval);
}

int64_t DoPlayPacing::FrameModeWait(bool frameAdvanced) {
  if (frameAdvanced) {
    if (catchUp) {
      catchUp = false;
      deadline = iterationStart;
    } else {
      deadline += frameInterval;
      if (serviceEnd > deadline + frameInterval) catchUp = true;
    }
  }
  if (actionsPending) catchUp = true;
  if (catchUp) {
    // A 40 ms frame waits 10 ms; a 32 ms frame waits 8, or 0 with actions pending.
    int64_t wait = frameInterval / 4;
    if (actionsPending && wait < kShortestCatchUpWait) wait = 0;
    return wait;
  }
  int64_t next = deadline + frameInterval;
  if (serviceEnd > next) {
    catchUp = true;
    return 0;
  }
  return (next - serviceEnd) + Slack(frameInterval);
}

// Zero waits let the engine work off pending actions at once, but never more than 14 in a row.
int64_t DoPlayPacing::ApplyZeroRule(int64_t wait, DoPlayStats* totals) {
  if (wait != 0) {
    zeroWaits = 0;
    return wait;
  }
  if (actionsPending) {
    ++zeroWaits;
    if (zeroWaits < kMaxZeroWaits) {
      ++totals->zeroTOs;
      return 0;
    }
  }
  // The fifteenth zero in a row, or a zero with nothing pending, becomes 10 ms and the count
  // restarts.
  zeroWaits = 0;
  return kZeroWaitFloor;
}

}  // namespace glint
