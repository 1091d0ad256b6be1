// A NetStream's statistics over tables of entries whose figures are worked out by hand: the
// bandwidth over the last two seconds, the bandwidth without the server's idle intervals,
// the playback rate, the published audio times and the displayed frame rate.
#include "media/StreamStatistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace stream_statistics_test {

struct Logged {
  uint32_t time;
  uint32_t bytes;
  int16_t code;  // 0: a transfer; otherwise a control entry
};

// Entries are logged in table order without sorting, so a row can present times that run
// backwards. The bytes of a control entry are ignored.
BpsTracker Tracker(const std::vector<Logged>& entries) {
  BpsTracker t;
  for (const Logged& e : entries) {
    if (e.code) {
      t.LogControlMessage(e.time, e.code);
    } else {
      t.LogDataTransfer(e.time, e.bytes, 9);
    }
  }
  return t;
}

// Bytes up to a second old count in full, and older ones fade out to nothing at two seconds. The
// sum is divided by the age of the oldest counted entry, but by no less than a second. In the
// third row, 1000 bytes aged 1500 ms count as 500, which with 2000 newer bytes gives 2500 over
// 1500 ms.
TEST(StreamStatisticsTest, GetBpsWeighsTheLastTwoSeconds) {
  struct Case {
    const char* what;
    uint32_t now;
    std::vector<Logged> entries;
    uint32_t bps;
  } cases[] = {
      {"nothing", 10000, {}, 0},
      {"one recent entry over a second", 10000, {{9500, 1000, 0}}, 1000},
      {"an older entry counts in part and widens the span",
       10000,
       {{8500, 1000, 0}, {9800, 2000, 0}},
       2500 * 1000 / 1500},
      {"two seconds old is gone", 10000, {{8000, 1000, 0}}, 0},
      {"1999 ms old keeps a thousandth", 10000, {{8001, 1000, 0}, {9999, 1999, 0}}, (1 + 1999) * 1000 / 1999},
      {"idle controls do not count", 10000, {{9900, 0, 31}, {9950, 500, 0}, {9960, 0, 32}}, 500},
      {"time 0 is an empty place", 1500, {{0, 700, 0}, {1400, 300, 0}}, 300},
      {"across the clock's wrap", 500, {{0xFFFFFF00u, 1000, 0}}, 1000},
      {"entries after now are not counted", 10000, {{10500, 1000, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tracker(c.entries).GetBps(c.now), c.bps);
  }
}

// All bytes are divided by the span from first to last entry, less the idle time between a 31 and
// the 32 that ends it. Pairing goes by time rather than by logging order: in the fourth row the 32
// at 2000 closes the 31 at 1200 logged after it, so 800 of the 2000 ms drop out.
TEST(StreamStatisticsTest, GetMaxBpsLeavesOutTheIdleIntervals) {
  struct Case {
    const char* what;
    std::vector<Logged> entries;
    uint32_t bps;
  } cases[] = {
      {"no bytes", {{1000, 0, 31}, {2000, 0, 32}}, 0},
      {"a plain span", {{1000, 100, 0}, {2000, 100, 0}, {3000, 100, 0}}, 300 * 1000 / 2000},
      {"an empty-to-ready interval", {{1000, 100, 0}, {1500, 0, 31}, {2500, 0, 32}, {3000, 100, 0}}, 200 * 1000 / 1000},
      {"ready before an earlier empty",
       {{1000, 100, 0}, {2000, 0, 32}, {1200, 0, 31}, {3000, 100, 0}},
       200 * 1000 / 1200},
      {"ready before a later empty: the empty opens an interval",
       {{1000, 100, 0}, {1100, 0, 32}, {1200, 0, 31}, {1700, 0, 32}, {3000, 100, 0}},
       200 * 1000 / 1500},
      {"an interval left open excludes nothing", {{1000, 100, 0}, {1500, 0, 31}, {3000, 100, 0}}, 200 * 1000 / 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tracker(c.entries).GetMaxBps(3000), c.bps);
  }
  // A span of no time falls back to the two-second figure.
  EXPECT_EQ(Tracker({{2500, 800, 0}}).GetMaxBps(3000), 800u);
  // The running total counts transfers only.
  EXPECT_EQ(Tracker({{1, 5, 0}, {2, 0, 31}, {3, 7, 0}}).GetBytes(), 12u);
}

TEST(StreamStatisticsTest, GetMaxBpsKeepsTheLast128Entries) {
  BpsTracker t;
  t.LogDataTransfer(100, 1000000, 9);  // overwritten below
  for (uint32_t i = 1; i <= 128; ++i) t.LogDataTransfer(1000 + i * 10, 100, 9);
  // The 128 remaining entries run from 1010 to 2280, hence 1270 ms; the span ends at the last
  // entry, not at the time passed in. The running total still includes the overwritten million.
  EXPECT_EQ(t.GetMaxBps(3000), 128u * 100 * 1000 / 1270);
  EXPECT_EQ(t.GetBytes(), 1000000u + 12800u);
}

// Unlike in GetBps, an entry at time 0 counts here: 64 entries 40 ms apart span 63 * 40 = 2520 ms.
TEST(StreamStatisticsTest, GetPlaybackBpsNeeds64EntriesOfMessageTime) {
  BpsTracker t;
  for (uint32_t i = 0; i < 63; ++i) t.LogPlaybackData(500, i * 40, 8);
  EXPECT_EQ(t.GetPlaybackBps(), 0u);
  t.LogPlaybackData(500, 63 * 40, 8);
  EXPECT_EQ(t.GetPlaybackBps(), 64u * 500 * 1000 / 2520);
  // The window slides to 40 through 2560, so the span stays 2520 while one 500 becomes 1500.
  t.LogPlaybackData(1500, 64 * 40, 8);  // replaces the entry at time 0
  EXPECT_EQ(t.GetPlaybackBps(), (63u * 500 + 1500) * 1000 / 2520);
  BpsTracker same;
  for (uint32_t i = 0; i < 64; ++i) same.LogPlaybackData(10, 7000, 8);
  EXPECT_EQ(same.GetPlaybackBps(), 640u) << "all at one time: over a second";
}

TEST(StreamStatisticsTest, PublishedAudioTimes) {
  AudioPublishTime p;
  EXPECT_EQ(p.GetAudioTime(5000, 0), 5000u) << "the first capture time is the base";
  EXPECT_EQ(p.GetAudioTime(5100, 0), 5100u);
  p.SetAudioTime(20000, 1000);
  // The capture time 9999 is ignored while an explicit time is set: 20000 + (1250 - 1000) = 20250.
  EXPECT_EQ(p.GetAudioTime(9999, 1250), 20250u) << "an explicit time runs with the wall clock";
  // Unsetting at 1300 freezes the time reached, 20300. The next capture time, 700, becomes the
  // base for it, so 800 gives 20400 whatever the wall clock says.
  p.SetAudioTime(AudioPublishTime::kUnset, 1300);
  EXPECT_EQ(p.GetAudioTime(700, 1400), 20300u) << "capture times continue from the explicit time";
  EXPECT_EQ(p.GetAudioTime(800, 1500), 20400u);
}

// Sixteen frames enclose fifteen intervals, so the rate is 15000 divided by the span in
// milliseconds: 15 * 40 = 600 ms gives 25.
TEST(StreamStatisticsTest, CurrentFpsFromTheLastSixteenFrames) {
  CurrentFps fps;
  for (uint32_t i = 0; i < 15; ++i) fps.CalculateCurrentFps(true, 1000 + i * 40);
  EXPECT_EQ(fps.Fps(), 0u) << "fewer than sixteen frames";
  fps.CalculateCurrentFps(true, 1000 + 15 * 40);
  EXPECT_EQ(fps.Fps(), 15000u / 600);
  fps.CalculateCurrentFps(true, 1000 + 16 * 40);
  EXPECT_EQ(fps.Span(), 600u) << "the oldest time left the ring";
  // The span now runs from the oldest kept frame, 1040, to this tick at 2040, which is 1000 ms.
  fps.CalculateCurrentFps(false, 1000 + 16 * 40 + 400);
  EXPECT_EQ(fps.Fps(), 15000u / 1000) << "a tick without a frame stretches the span";
  fps.CalculateCurrentFps(false, 1000 + 16 * 40 + 4001);
  EXPECT_EQ(fps.Fps(), 0u) << "four seconds without frames";
  CurrentFps still;
  for (uint32_t i = 0; i < 16; ++i) still.CalculateCurrentFps(true, 5000);
  EXPECT_EQ(still.Fps(), 15u) << "sixteen frames at one time: over a second";
}

}  // namespace stream_statistics_test
