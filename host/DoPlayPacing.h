// The pacing of a stage instance's tick loop: how long the player thread waits before the next
// engine tick, and the tick statistics it keeps.
#ifndef VIREO_HOST_DOPLAYPACING_H
#define VIREO_HOST_DOPLAYPACING_H

#include <stdint.h>

namespace glint {

const int64_t kPacingInfinite = INT64_MAX;
const int64_t kNanosPerMilli = 1000000;

struct DoPlayStats {
  int64_t time = 0;
  uint32_t doPlays = 0;
  uint32_t glintFrames = 0;
  uint32_t skippedFrames = 0;
  uint32_t frameBufUpdates = 0;
  uint32_t actsPending = 0;
  uint32_t zeroTOs = 0;
  uint32_t longDoPlays = 0;

  void Subtract(const DoPlayStats& other);
};

struct DoPlayPacing {
  // I1: the tick interval the engine asks for; I2: the root movie's frame interval.
  int64_t tickInterval = 0;
  int64_t frameInterval = 0;
  int64_t deadline = 0;        // D
  int64_t iterationStart = 0;  // T0
  int64_t serviceEnd = 0;      // N
  uint32_t framesSeen = 0;
  bool catchUp = false;
  uint32_t zeroWaits = 0;
  bool actionsPending = false;
  bool engineWaiting = false;

  // The wait before the next tick, given the running totals (their frame count is read; a
  // zero wait granted while actions are pending is counted in them).
  int64_t CalculateTimeout(bool freeRunning, bool paused, DoPlayStats* totals);

 private:
  int64_t TickModeWait();
  int64_t FrameModeWait(bool frameAdvanced);
  int64_t ApplyZeroRule(int64_t wait, DoPlayStats* totals);
};

}  // namespace glint

#endif
