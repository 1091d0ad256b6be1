// The tick loop's pacing on a simulated clock: the waits it asks for, the rate it gives a movie,
// and how it catches up after a slow tick.
#include <gtest/gtest.h>

#include "DoPlayPacing.h"

using glint::DoPlayPacing;
using glint::DoPlayStats;
using glint::kNanosPerMilli;
using glint::kPacingInfinite;

namespace {

const int64_t kMs = kNanosPerMilli;

// Plays the loop on a simulated clock: every tick takes tickCost (or slowCost for the tick
// numbered slowTick) and advances one frame; the clock then moves on by the wait.
struct SimulatedLoop {
  DoPlayPacing pacing;
  DoPlayStats totals;
  int64_t now = 0;
  std::vector<int64_t> tickTimes;
  std::vector<int64_t> waits;

  SimulatedLoop(int64_t tickInterval, int64_t frameInterval) {
    pacing.tickInterval = tickInterval;
    pacing.frameInterval = frameInterval;
  }

  void Run(int64_t until, int64_t tickCost, int slowTick = -1, int64_t slowCost = 0) {
    while (now < until) {
      pacing.iterationStart = now;
      tickTimes.push_back(now);
      now += int(tickTimes.size()) - 1 == slowTick ? slowCost : tickCost;
      ++totals.glintFrames;
      pacing.serviceEnd = now;
      int64_t wait = pacing.CalculateTimeout(false, false, &totals);
      waits.push_back(wait);
      now += wait;
    }
  }
};

TEST(DoPlayPacingTest, ATwelveFramesPerSecondMovieTicksAboutTwelveTimesASecond) {
  for (int64_t cost : {1 * kMs, 5 * kMs, 30 * kMs}) {
    SimulatedLoop loop(83 * kMs, 83 * kMs);
    loop.Run(10000 * kMs, cost);
    size_t ticks = loop.tickTimes.size();
    EXPECT_GE(ticks, 115u) << "tick cost " << cost / kMs << " ms";
    EXPECT_LE(ticks, 125u) << "tick cost " << cost / kMs << " ms";
    EXPECT_EQ(loop.totals.zeroTOs, 0u);
  }
}

// In tick mode a wake-up past the deadline ticks again after the 10 ms floor, so the engine is
// ticked at least at its interval and never left longer than the interval and its slack.
TEST(DoPlayPacingTest, TickModeTicksAtLeastAtTheEngineInterval) {
  SimulatedLoop loop(20 * kMs, 40 * kMs);
  loop.Run(1000 * kMs, 2 * kMs);
  EXPECT_GE(loop.tickTimes.size(), 48u);
  for (size_t i = 1; i < loop.tickTimes.size(); ++i)
    EXPECT_LE(loop.tickTimes[i] - loop.tickTimes[i - 1], 20 * kMs + 2500000) << "tick " << i;
}

// A tick that overruns several frame intervals sets the catch-up mode: the next wait is a quarter
// interval, the frame that follows restarts the schedule from its own tick, and the regular
// wait (interval plus slack) resumes.
TEST(DoPlayPacingTest, ASlowTickIsCaughtUpAndTheScheduleRestartsFromTheNextFrame) {
  SimulatedLoop loop(80 * kMs, 80 * kMs);
  loop.Run(2000 * kMs, 2 * kMs, 3, 300 * kMs);
  ASSERT_GT(loop.waits.size(), 6u);
  EXPECT_EQ(loop.waits[3], 20 * kMs);  // I2 / 4 after the slow tick
  EXPECT_FALSE(loop.pacing.catchUp);
  int64_t catchUpTick = loop.tickTimes[4];
  EXPECT_EQ(loop.tickTimes[5], catchUpTick + 80 * kMs + 10 * kMs);
  EXPECT_EQ(loop.tickTimes[6], catchUpTick + 160 * kMs + 10 * kMs);
}

// A frame that ends more than one interval past its deadline starts the catch-up mode and
// waits a quarter interval; up to exactly one interval late it keeps the schedule.
TEST(DoPlayPacingTest, CatchUpStartsOnceAFrameIsMoreThanOneIntervalLate) {
  const int64_t interval = 80 * kMs;
  const int64_t deadline = 1000 * kMs + interval;  // the frame's deadline once it advanced
  struct Case {
    const char* name;
    int64_t late;
    bool catchUp;
    int64_t wait;
  };
  const Case cases[] = {
      {"half an interval late", interval / 2, false, interval / 2 + 10 * kMs},
      {"exactly one interval late", interval, false, 10 * kMs},
      {"a millisecond more", interval + 1 * kMs, true, interval / 4},
      {"an interval and a quarter late", interval + interval / 4, true, interval / 4},
      {"three and three quarter intervals late", 3 * interval + 3 * interval / 4, true, interval / 4},
  };
  for (const Case& c : cases) {
    DoPlayPacing pacing;
    DoPlayStats totals;
    pacing.tickInterval = interval;
    pacing.frameInterval = interval;
    pacing.deadline = deadline - interval;
    pacing.serviceEnd = deadline + c.late;
    totals.glintFrames = 1;  // the tick advanced a frame
    EXPECT_EQ(pacing.CalculateTimeout(false, false, &totals), c.wait) << c.name;
    EXPECT_EQ(pacing.catchUp, c.catchUp) << c.name;
    EXPECT_EQ(pacing.deadline, deadline) << c.name;
  }
}

struct WaitCase {
  const char* name;
  int64_t tickInterval;
  int64_t frameInterval;
  int64_t deadline;
  int64_t serviceEnd;
  bool freeRunning;
  bool paused;
  bool actionsPending;
  bool engineWaiting;
  int64_t expected;
};

TEST(DoPlayPacingTest, SingleWaits) {
  const WaitCase cases[] = {
      {"free running", 20 * kMs, 40 * kMs, 0, 500 * kMs, true, false, false, false, 0},
      {"engine waiting", 20 * kMs, 40 * kMs, 0, 500 * kMs, false, false, false, true, 0},
      {"paused", 20 * kMs, 40 * kMs, 0, 5 * kMs, false, true, false, false, kPacingInfinite},
      {"no interval yet", 0, 0, 0, 5 * kMs, false, false, false, false, 10 * kMs},
      {"tick mode, 5 ms early", 20 * kMs, 40 * kMs, 100 * kMs, 115 * kMs, false, false, false, false,
       5 * kMs + 2500000},
      {"tick mode, deadline missed", 20 * kMs, 40 * kMs, 100 * kMs, 145 * kMs, false, false, false, false, 10 * kMs},
      {"slack capped", 400 * kMs, 400 * kMs, 0, 0, false, false, false, false, 400 * kMs + 20 * kMs},
  };
  for (const WaitCase& c : cases) {
    DoPlayPacing pacing;
    DoPlayStats totals;
    pacing.tickInterval = c.tickInterval;
    pacing.frameInterval = c.frameInterval;
    pacing.deadline = c.deadline;
    pacing.serviceEnd = c.serviceEnd;
    pacing.actionsPending = c.actionsPending;
    pacing.engineWaiting = c.engineWaiting;
    EXPECT_EQ(pacing.CalculateTimeout(c.freeRunning, c.paused, &totals), c.expected) << c.name;
  }
}

TEST(DoPlayPacingTest, PendingActionsGetFourteenZeroWaitsThenTenMilliseconds) {
  DoPlayPacing pacing;
  DoPlayStats totals;
  pacing.tickInterval = 33 * kMs;
  pacing.frameInterval = 33 * kMs;
  pacing.actionsPending = true;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 14; ++i)
      EXPECT_EQ(pacing.CalculateTimeout(false, false, &totals), 0) << "round " << round << " wait " << i;
    EXPECT_EQ(pacing.CalculateTimeout(false, false, &totals), 10 * kMs) << "round " << round;
  }
  EXPECT_EQ(totals.zeroTOs, 28u);
}

TEST(DoPlayPacingTest, StatisticsSubtractFieldByField) {
  DoPlayStats later;
  later.time = 7000;
  later.doPlays = 10;
  later.glintFrames = 9;
  later.frameBufUpdates = 4;
  DoPlayStats earlier;
  earlier.time = 2000;
  earlier.doPlays = 3;
  earlier.glintFrames = 2;
  earlier.frameBufUpdates = 1;
  later.Subtract(earlier);
  EXPECT_EQ(later.time, 5000);
  EXPECT_EQ(later.doPlays, 7u);
  EXPECT_EQ(later.glintFrames, 7u);
  EXPECT_EQ(later.frameBufUpdates, 3u);
}

}  // namespace
