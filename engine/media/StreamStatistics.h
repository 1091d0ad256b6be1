// A NetStream's statistics: byte and time samples for its bandwidth figures (BpsTracker),
// the timestamps of the audio it publishes (AudioPublishTime) and the displayed frame rate
// (CurrentFps). Times are the player's 32-bit millisecond clock and wrap with it.
#ifndef VIREO_MEDIA_STREAMSTATISTICS_H
#define VIREO_MEDIA_STREAMSTATISTICS_H

#include <cstdint>

class BpsTracker {
 public:
  static constexpr int kEntries = 128;
  static constexpr int kPlaybackEntries = 64;
  // Control codes of the server's stream events: buffer empty and buffer ready.
  static constexpr int16_t kBufferEmpty = 31;
  static constexpr int16_t kBufferReady = 32;

  struct Entry {
    uint32_t time;
    uint32_t bytes;
    int16_t code;
  };

  BpsTracker() { Clear(); }
  void Clear();
  void LogDataTransfer(uint32_t now, uint32_t bytes, int type);
  void LogControlMessage(uint32_t now, int16_t code);
  void LogPlaybackData(uint32_t bytes, uint32_t messageTime, int type);
  uint64_t GetBytes() const { return totalBytes; }
  // Bytes per second over the last two seconds, recent entries weighing fully.
  uint32_t GetBps(uint32_t now) const;
  // Bytes per second over the whole kept span, without the server's idle intervals.
  uint32_t GetMaxBps(uint32_t now) const;
  // Bytes per second of message time over the last 64 playback entries.
  uint32_t GetPlaybackBps() const;
  uint32_t Count() const { return count; }

 private:
  void Add(uint32_t time, uint32_t bytes, int16_t code, int places);
  static bool IsIdleCode(int16_t code) { return code == kBufferEmpty || code == kBufferReady; }

  uint32_t count = 0;
  uint64_t totalBytes = 0;
  Entry entries[kEntries];
  int type = 0;
  uint32_t lastTime = 0;
};

class AudioPublishTime {
 public:
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;
  // The timestamp for audio captured at t.
  uint32_t GetAudioTime(uint32_t t, uint32_t now);
  // kUnset goes back to capture times (continuing from the time now).
  void SetAudioTime(uint32_t x, uint32_t now);

 private:
  uint32_t audioTime = kUnset;
  uint32_t setWallTime = kUnset;
  uint32_t base = kUnset;
  uint32_t firstTime = kUnset;
};

class CurrentFps {
 public:
  static constexpr int kFrames = 16;
  static constexpr uint32_t kIdleResetMs = 4000;
  // Once per tick: frameShown tells whether a new frame was displayed at now.
  void CalculateCurrentFps(bool frameShown, uint32_t now);
  uint32_t Fps() const { return fps; }
  // Latest minus earliest of the kept frame times (0 before two frames).
  uint32_t Span() const { return count < 2 ? 0 : latest - earliest; }

 private:
  uint32_t times[kFrames] = {};
  uint32_t count = 0;
  uint32_t earliest = 0;
  uint32_t latest = 0;
  uint32_t fps = 0;
};

#endif
