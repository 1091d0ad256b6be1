// The video frames handed to a host that plays and shows the stream itself (external
// buffering), until the host's playback position passes them: the host shows a frame when its
// clock reaches the frame's time, so each then counts as shown, at the moment the position
// passed it, in the stream's current fps. The engine draws none of them and would otherwise
// count no frame at all.
#ifndef VIREO_CORE_STREAM_HOSTSHOWNFRAMES_H
#define VIREO_CORE_STREAM_HOSTSHOWNFRAMES_H

#include "media/StreamStatistics.h"

#include <cstdint>

class HostShownFrames {
 public:
  // More frames than a host buffers ahead; past it the oldest are forgotten.
  static constexpr uint32_t kKept = 128;
  // A frame whose time the position passed longer ago than this was skipped, not shown.
  static constexpr uint32_t kMaxLateMs = 1000;

  // A frame with a picture went to the host.
  void Handed(uint32_t timeMs) {
    if (count == kKept) {
      first = (first + 1) % kKept;
      --count;
    }
    times[(first + count) % kKept] = timeMs;
    ++count;
  }
  // The host dropped what it held (a seek, a new stream, the end of the playback).
  void Clear() {
    first = 0;
    count = 0;
  }
  // Once a tick: the frames the host's position (ms; negative once the host played the stream
  // to its end) has passed are shown; without any, the fps hears of a tick without a frame.
  void CountInto(CurrentFps* fps, int32_t position, uint32_t now) {
    bool any = false;
    while (count > 0) {
      const uint32_t time = times[first];
      uint32_t late = 0;
      if (position >= 0) {
        const int32_t past = int32_t(uint32_t(position) - time);
        if (past < 0) break;
        late = uint32_t(past);
      }
      first = (first + 1) % kKept;
      --count;
      // Passed long ago: the host went past it (a jump of its position), it showed nothing.
      if (late > kMaxLateMs) continue;
      // In the order shown and never after now: the fps keeps its frames' times rising.
      uint32_t shownAt = now - late;
      if (recorded && int32_t(shownAt - lastShownAt) < 0) shownAt = lastShownAt;
      lastShownAt = shownAt;
      recorded = true;
      fps->CalculateCurrentFps(true, shownAt);
      any = true;
    }
    if (!any) fps->CalculateCurrentFps(false, now);
  }
  uint32_t Pending() const { return count; }

 private:
  uint32_t times[kKept] = {};
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t lastShownAt = 0;
  bool recorded = false;
};

#endif
