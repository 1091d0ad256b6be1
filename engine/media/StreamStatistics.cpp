#include "media/StreamStatistics.h"

namespace {

// A span of no time counts as a second, so that no figure divides by zero.
constexpr uint32_t kDefaultSpanMs = 1000;

}  // namespace

void BpsTracker::Clear() {
  count = 0;
  totalBytes = 0;
  for (Entry& e : entries) e = Entry{0, 0, 0};
  type = 0;
  lastTime = 0;
}

void BpsTracker::Add(uint32_t time, uint32_t bytes, int16_t code, int places) {
  entries[count % uint32_t(places)] = Entry{time, bytes, code};
  ++count;
}

void BpsTracker::LogDataTransfer(uint32_t now, uint32_t bytes, int messageType) {
  type = messageType;
  Add(now, bytes, 0, kEntries);
  totalBytes += bytes;
}

void BpsTracker::LogControlMessage(uint32_t now, int16_t code) { Add(now, 0, code, kEntries); }

void BpsTracker::LogPlaybackData(uint32_t bytes, uint32_t messageTime, int messageType) {
  type = messageType;
  Add(messageTime, bytes, 0, kPlaybackEntries);
  lastTime = messageTime;
}

uint32_t BpsTracker::GetBps(uint32_t now) const {
  uint64_t counted = 0;
  bool any = false;
  uint32_t oldestAge = 0;
  for (const Entry& e : entries) {
    if (e.time == 0 || IsIdleCode(e.code)) continue;
    const uint32_t age = now - e.time;
    if (age > 1999) continue;
    counted += age <= 1000 ? e.bytes : e.bytes - uint64_t(age - 1000) * e.bytes / 1000;
    if (!any || age > oldestAge) oldestAge = age;
    any = true;
  }
  if (!any) return 0;
  // Ages keep the arithmetic right across the clock's wrap. The span starts at the oldest
  // counted entry (a second before now when that one is more recent) and ends at now: no
  // counted entry is later than now, or its age would have wrapped past two seconds.
  const uint32_t span = oldestAge < kDefaultSpanMs ? kDefaultSpanMs : oldestAge;
  return uint32_t(counted * 1000 / span);
}

uint32_t BpsTracker::GetMaxBps(uint32_t now) const {
  const uint32_t used = count < uint32_t(kEntries) ? count : uint32_t(kEntries);
  const uint32_t first = count < uint32_t(kEntries) ? 0 : count % uint32_t(kEntries);
  uint64_t bytes = 0;
  bool anyTime = false;
  uint32_t earliest = 0;
  uint32_t latest = 0;
  bool idleOpen = false;
  uint32_t idleStart = 0;
  bool readyPending = false;
  uint32_t readyTime = 0;
  uint64_t excluded = 0;
  for (uint32_t i = 0; i < used; ++i) {
    const Entry& e = entries[(first + i) % uint32_t(kEntries)];
    if (e.time == 0) continue;
    if (e.code == kBufferEmpty) {
      if (readyPending && int32_t(readyTime - e.time) > 0) {
        excluded += readyTime - e.time;
        readyPending = false;
        continue;
      }
      readyPending = false;
      idleOpen = true;
      idleStart = e.time;
    } else if (e.code == kBufferReady) {
      if (idleOpen) {
        const int32_t length = int32_t(e.time - idleStart);
        if (length > 0) excluded += uint32_t(length);
        idleOpen = false;
      } else {
        readyPending = true;
        readyTime = e.time;
      }
    } else {
      bytes += e.bytes;
      // Earliest and latest relative to the first counted entry, so a wrap of the clock
      // inside the kept span does not turn the span around.
      if (!anyTime) {
        earliest = latest = e.time;
        anyTime = true;
      } else {
        if (int32_t(e.time - earliest) < 0) earliest = e.time;
        if (int32_t(e.time - latest) > 0) latest = e.time;
      }
    }
  }
  if (bytes == 0) return 0;
  const uint32_t span = latest - earliest;
  if (span == 0 || span == excluded || excluded > span) return GetBps(now);
  return uint32_t(bytes * 1000 / (span - excluded));
}

uint32_t BpsTracker::GetPlaybackBps() const {
  if (count < uint32_t(kPlaybackEntries)) return 0;
  uint64_t bytes = 0;
  uint32_t earliest = entries[0].time;
  uint32_t latest = entries[0].time;
  for (int i = 0; i < kPlaybackEntries; ++i) {
    const Entry& e = entries[i];
    bytes += e.bytes;
    if (int32_t(e.time - earliest) < 0) earliest = e.time;
    if (int32_t(e.time - latest) > 0) latest = e.time;
  }
  uint32_t span = latest - earliest;
  if (span == 0) span = kDefaultSpanMs;
  return uint32_t(bytes * 1000 / span);
}

uint32_t AudioPublishTime::GetAudioTime(uint32_t t, uint32_t now) {
  if (audioTime != kUnset) return audioTime + (now - setWallTime);
  if (base == kUnset) base = t;
  if (firstTime == kUnset) firstTime = t;
  return base + (t - firstTime);
}

void AudioPublishTime::SetAudioTime(uint32_t x, uint32_t now) {
  if (x == kUnset) {
    base = GetAudioTime(now, now);
    firstTime = kUnset;
  } else {
    setWallTime = now;
  }
  audioTime = x;
}

void CurrentFps::CalculateCurrentFps(bool frameShown, uint32_t now) {
  if (frameShown) {
    times[count % kFrames] = now;
    ++count;
    const uint32_t kept = count < uint32_t(kFrames) ? count : uint32_t(kFrames);
    // The oldest kept time is the one the next frame will overwrite once the ring is full.
    earliest = count < uint32_t(kFrames) ? times[0] : times[count % kFrames];
    latest = now;
    if (kept >= uint32_t(kFrames)) {
      uint32_t span = latest - earliest;
      if (span == 0) span = kDefaultSpanMs;
      fps = 15000 / span;
    }
    return;
  }
  if (count < uint32_t(kFrames)) return;
  if (now - latest > kIdleResetMs) {
    count = 0;
    fps = 0;
    return;
  }
  uint32_t span = now - earliest;
  if (span == 0) span = kDefaultSpanMs;
  fps = 15000 / span;
}
