// The player tick against the fake host's clock: when frames are due, lateness and its cap,
// the clock wrapping at 2^31, stream-sound and forceframerate pacing, restart, the event
// pass and the statuses a tick returns.
#include "TestPlayer.h"

#include "core/CoreGlobals.h"
#include "core/MovieClipLoaderRecord.h"
#include "media/PlatformSoundMix.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Drives a player one tick at a time against a host clock that the tests set by hand, then reads
// back the frames advanced, the due time, the carried lateness and the returned status. Most tests
// first get the movie running, which spends one tick on the event pass, and then move the clock
// and tick again. The due time left by one tick decides whether the next may advance, so the order
// of the times passed in is part of each test. The stream-sound and device-sound tests put a
// second clock beside the host's and check which of the two sets the pace.
constexpr uint32_t kWrap = 0x80000000u;

// Frames are measured as a difference of the running total, so a test can tick repeatedly without
// resetting the player. StreamSoundTickTest derives from this class to add a sound channel.
class PlayerTickTest : public PlayerFixture {
 protected:
  // One timed tick at the given host time; the frames it advanced.
  uint32_t TickAt(uint32_t time, uint16_t* status = nullptr) {
    host.SetTime(time);
    uint32_t before = player->Clock().TotalFramesAdvanced();
    // The first argument makes the tick timed, so it obeys the clock. The second, when true, would
    // forbid screen updates and the event pass.
    uint16_t result = player->DoPlay(true, false);
    if (status) *status = result;
    return player->Clock().TotalFramesAdvanced() - before;
  }
};

TEST_F(PlayerTickTest, FirstTickSetsUpTheMovieAndTakesTheEventPass) {
  host.SetTime(5000);
  SetRootFrameInterval(player, kInterval);
  // Interval and started mark are set by hand before any tick, so that the very first DoPlay is
  // the one under test.
  MarkMovieStarted(player);
  EXPECT_EQ(player->DoPlay(true, false), 0);
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 0u) << "the event pass advances no frame";
  EXPECT_FALSE(player->Tick().EventPending());
  EXPECT_EQ(player->Clock().LastFrameTime(), 5000u);
  // The schedule starts from the time of the event pass: 5000 plus the interval of 100 gives 5100.
  EXPECT_EQ(player->Clock().NextFrameDue(), 5100u);
  EXPECT_EQ(player->Clock().Lateness(), 0);
}

TEST_F(PlayerTickTest, CreationFlagMakesTheNextTickFinishTheActionQueue) {
  // The flag has to be in the globals before the movie starts, because the request is already
  // expected right after StartMovie.
  block.globals->SetCreationFlags(CorePlayer::kCreateFinishFirstActions);
  StartMovie();
  EXPECT_TRUE(player->Tick().FinishActions());
  // While a call context is open the tick stops early and keeps the request.
  OpenContext();
  host.SetTime(10100);
  EXPECT_EQ(player->DoPlay(true, false), TickState::kStatusContextActive);
  EXPECT_TRUE(player->Tick().FinishActions());
  CloseContexts();
  // The same host time is used again on purpose: the tick that stopped early must not have used up
  // the frame due at 10100. Only this completed tick clears the request.
  EXPECT_EQ(TickAt(10100), 1u);
  EXPECT_FALSE(player->Tick().FinishActions());
}

TEST_F(PlayerTickTest, ASecondTimedTickWithinOneIntervalAdvancesNothing) {
  StartMovie();
  EXPECT_EQ(TickAt(10100), 1u);
  uint16_t status = 99;
  EXPECT_EQ(TickAt(10150, &status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(player->Tick().WaitedForClock());
  // 10199 and 10200 pin the boundary. A frame on time at 10100 schedules the next for 10200, and a
  // frame counts as due at exactly that millisecond.
  EXPECT_EQ(TickAt(10199), 0u);
  EXPECT_EQ(TickAt(10200), 1u);
  EXPECT_FALSE(player->Tick().WaitedForClock());
}

TEST_F(PlayerTickTest, AnUntimedTickAdvancesWithoutConsultingTheClock) {
  StartMovie();
  // 10010 is well before the frame due at 10100, so a timed tick would wait here. Both untimed
  // ticks advance although the clock does not move between them.
  host.SetTime(10010);
  player->DoPlay(false, false);
  player->DoPlay(false, false);
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 2u);
  EXPECT_EQ(player->Tick().StateFlags() & TickState::kStateLate, 0u) << "an early frame is not late";
}

TEST_F(PlayerTickTest, ATick300MsLateSetsTheLateBitAndCapsTheCarriedLateness) {
  StartMovie();
  // The frame was due at 10100, so 10400 is 300 ms late. One interval on from the old due time
  // would be 10200, already past, so the next is set a quarter interval from now, at 10425. The
  // gap of 225 between those two is what would be carried before the cap.
  EXPECT_EQ(TickAt(10100 + 300), 1u) << "one frame per timed tick however late";
  EXPECT_NE(player->Tick().StateFlags() & TickState::kStateLate, 0u);
  EXPECT_EQ(player->Clock().Lateness(), kInterval) << "225 ms carried, capped at the interval";
  EXPECT_EQ(player->Clock().NextFrameDue(), 10400u + kInterval / 4) << "never scheduled in the past";
  // The carried lateness shortens the next steps until it is used up.
  EXPECT_EQ(TickAt(10425), 1u);
  EXPECT_EQ(player->Tick().StateFlags() & TickState::kStateLate, TickState::kStateLate) << "0 + 100 carried > 50";
}

TEST_F(PlayerTickTest, LatenessStaysWithinItsCapWhateverTheTicks) {
  // The lateness cap has a floor of 20 ms, which only the interval of 5 reaches; for the other
  // three the interval itself is the cap.
  for (int32_t interval : {5, 40, 100, 1000}) {
    SCOPED_TRACE(interval);
    // Each interval gets its own player, so no lateness or due time carries over from the previous
    // round. The fake host is shared, and its clock is set back to 1000.
    PlayerHost other(&host);
    ASSERT_TRUE(other.InitGlobals());
    TestPlayer* p = other.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    host.SetTime(1000);
    SetRootFrameInterval(p, interval);
    MarkMovieStarted(p);
    p->DoPlay(true, false);
    uint32_t seed = 12345;
    uint32_t frames = 0;
    for (int i = 0; i < 2000; ++i) {
      // A fixed seed and a linear congruential step make the jumps irregular but identical on each
      // run, so a failure can be repeated. For interval 100 a jump is 0 to 339 ms, which mixes
      // early, punctual and very late ticks.
      seed = seed * 1103515245u + 12345u;
      host.Advance((seed >> 16) % uint32_t(3 * interval + 40));
      uint32_t before = p->Clock().TotalFramesAdvanced();
      p->DoPlay(true, false);
      frames += p->Clock().TotalFramesAdvanced() - before;
      ASSERT_LE(p->Clock().TotalFramesAdvanced() - before, 1u);
      ASSERT_GE(p->Clock().Lateness(), 0);
      ASSERT_LE(p->Clock().Lateness(), interval > 20 ? interval : 20);
      // The difference is taken modulo the clock's range. A due time lying behind the clock would
      // therefore come out as a huge number and fail the same check as one too far ahead.
      uint32_t ahead = (p->Clock().NextFrameDue() - (host.GetTime() & CorePlayer::kClockMask)) & CorePlayer::kClockMask;
      ASSERT_LE(ahead, uint32_t(interval) + 1) << "the next frame is never far off";
    }
    EXPECT_GT(frames, 0u);
  }
}

TEST_F(PlayerTickTest, FramesStayDueAcrossTheClockWrap) {
  // Starting 450 ms before the wrap puts the fourth step at 50 ms before it and the fifth at 50 ms
  // after it, so the crossing falls between two frames.
  host.SetTime(kWrap - 450);
  StartMovie();
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(TickAt(kWrap - 450 + uint32_t(i) * kInterval), 1u);
    // The extra tick 30 ms later catches the opposite fault, a due time that looks long past after
    // the wrap and lets frames through early.
    ASSERT_EQ(TickAt(kWrap - 450 + uint32_t(i) * kInterval + 30), 0u);
  }
  // The last frame comes 550 ms after the wrap, so the next is due at 650.
  EXPECT_LT(player->Clock().NextFrameDue(), 1000u) << "the due time wrapped with the clock";
}

TEST_F(PlayerTickTest, ALateFrameJustBeforeTheWrapKeepsTheNextFrameDue) {
  StartMovie();
  // The step from the old due time stays before the wrap; the floor from now lies after it.
  SetFrameClock(player, kWrap - 300, kWrap - 200, 0);
  EXPECT_EQ(TickAt(kWrap - 20), 1u);
  EXPECT_EQ(player->Clock().NextFrameDue(), 5u) << "now + interval/4, past the wrap";
  EXPECT_EQ(TickAt(kWrap + 80), 1u) << "the next frame comes after one interval, not after 2^31 ms";
}

TEST_F(PlayerTickTest, StatusFoldsInDrawingAndErrors) {
  // Each row gives what happens while the second tick draws and the status that must come out of
  // it.
  struct Case {
    bool dirty;
    int error;
    uint16_t status;
  } cases[] = {
      {false, 0, 0},  // nothing drawn
      {true, 0, 1},   // drawn
      {true, 4, 3},   // an error reported while drawing turns 1 into 3
      {true, 1, 2},   // after running out of memory it stays 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dirty << " " << c.error);
    PlayerHost other(&host);
    ASSERT_TRUE(other.InitGlobals());
    TestPlayer* p = other.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    SetRootFrameInterval(p, kInterval);
    MarkMovieStarted(p);
    host.SetTime(1000);
    p->DoPlay(true, false);
    // Set only after the first tick, so that the event pass neither draws nor raises the error and
    // the status belongs to the tick at 1100 alone.
    p->dirty = c.dirty;
    p->errorWhileDrawing = c.error;
    host.SetTime(1100);
    EXPECT_EQ(p->DoPlay(true, false), c.status);
    EXPECT_EQ(p->Tick().Status(), c.status);
    EXPECT_FALSE(p->Tick().Drawn()) << "the final status clears drawn";
  }
}

TEST_F(PlayerTickTest, ATickWithoutUpdateNeverDrawsNorTakesTheEventPass) {
  StartMovie();
  player->dirty = true;
  // With the event pass pending, an ordinary tick would take it and advance nothing. The frame
  // counted below shows that the pass was put off, not dropped.
  SetEventPending(player, true);
  host.SetTime(10100);
  EXPECT_EQ(player->DoPlay(true, true), 0);
  EXPECT_EQ(player->screenUpdates, 1) << "only the first tick drew";
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 1u) << "it advanced a frame instead of the event pass";
  EXPECT_TRUE(player->Tick().EventPending());
}

TEST_F(PlayerTickTest, AHaltedPlayerKeepsItsLastStatus) {
  StartMovie();
  player->dirty = true;
  // Gives the player a status of 1 to hold on to; a status of 0 could not be told from one that
  // had been reset.
  EXPECT_EQ(TickAt(10100), 1u);
  player->AbortPlayer(ZI_ErrorCorruptData);
  EXPECT_EQ(host.errors(), std::vector<int>{3});
  EXPECT_EQ(player->GetPlayerStatus(), 1);
  uint16_t status = 0;
  // At 10500 a frame is long overdue, so it is the halt and not the clock that keeps the count at
  // 0.
  EXPECT_EQ(TickAt(10500, &status), 0u);
  EXPECT_EQ(status, 1);
}

TEST_F(PlayerTickTest, ARootStreamInAnUnknownStateIsError8) {
  StartMovie();
  // The stream is pending with state 3, which the tick does not recognise; the next test uses 2
  // for a stream that has opened.
  SetRootStream(player, true, 3);
  host.SetTime(10100);
  EXPECT_EQ(player->DoPlay(true, false), 2);
  EXPECT_EQ(host.errors(), std::vector<int>{8});
  EXPECT_TRUE(player->Tick().Halted());
}

TEST_F(PlayerTickTest, ANegativeRootFrameAfterTheStreamOpenedIsError8) {
  StartMovie();
  SetRootStream(player, true, 2);
  // Opening the stream clears the pending mark, and the frame number is then found to be negative.
  // The mark therefore stays cleared even though the tick ends in an error.
  SetRootFrame(player, -1);
  host.SetTime(10100);
  EXPECT_EQ(player->DoPlay(true, false), 2);
  EXPECT_FALSE(player->Loads().RootStreamPending());
  EXPECT_EQ(host.errors(), std::vector<int>{8});
}

TEST_F(PlayerTickTest, ARestartRewindsEveryTimelineButFontMoviesAndDoesNotWait) {
  // Frames are loaded first so that frame 40, set below, lies inside the movie and the rewind has
  // somewhere to come back from.
  LoadEmptyFrames(50);
  StartMovie();
  ScriptPlayer font(1);
  font.movieFlags = ScriptPlayer::kFontMovie;
  font.curFrame = 7;
  player->DisplayObjects().AddThread(&font);
  SetRootFrame(player, 40);
  // Clearing the flags removes kPlaying, so finding it set afterwards proves that the restart
  // turned it back on.
  SetRootFlags(player, 0);
  SetRestartRequested(player, true);
  host.SetTime(10010);  // long before the next frame is due
  uint32_t before = player->Clock().TotalFramesAdvanced();
  player->DoPlay(true, false);
  EXPECT_EQ(player->RootMovie().curFrame, 0) << "sought to the start";
  EXPECT_NE(player->RootMovie().flags & ScriptThread::kPlaying, 0u);
  EXPECT_EQ(font.curFrame, 7);
  EXPECT_FALSE(player->Tick().RestartRequested());
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), before) << "may-advance was cleared by the restart";
  EXPECT_FALSE(player->Tick().WaitedForClock());
  // The font movie is a local of this test, so it has to leave the thread list before it goes out
  // of scope.
  player->DisplayObjects().RemoveThread(&font);
}

TEST_F(PlayerTickTest, OnLoadInitIsSentOnceAfterTheFrameInWhichTheLoaderCompleted) {
  StartMovie();
  ScriptPlayer loaded(1);
  // A load record without a loader object: its presence is what the tick reads.
  loaded.movieClipLoader = MovieClipLoaderRecord::Create(player->MainAllocator(), nullptr, -1, nullptr);
  ASSERT_NE(loaded.movieClipLoader, nullptr);
  ScriptPlayer plain(2);
  player->DisplayObjects().AddThread(&loaded);
  player->DisplayObjects().AddThread(&plain);
  // The tick looks through the threads for finished loaders only when asked to, so the request is
  // raised after both movies are in the list.
  SetLoaderPending(player, true);
  EXPECT_EQ(TickAt(10100), 1u);
  EXPECT_NE(loaded.movieFlags & ScriptPlayer::kOnLoadInitSent, 0u);
  EXPECT_EQ(plain.movieFlags & ScriptPlayer::kOnLoadInitSent, 0u) << "a movie without a loader";
  // No thread is left as the place to continue from, so the walk ran to the end of the list within
  // this one tick.
  EXPECT_EQ(player->Tick().LoaderNextThread(), nullptr);
  player->DisplayObjects().RemoveThread(&loaded);
  player->DisplayObjects().RemoveThread(&plain);
}

TEST_F(PlayerTickTest, TheCursorBlinksWhenMoreThanItsIntervalPassed) {
  StartMovie();
  uint32_t visible = player->Clock().CursorVisible();
  // The last blink dates from the start at 10000, so 10400 is exactly 400 ms on and 10401 is the
  // first time past it. The new blink time is the time of the tick, not 10400.
  TickAt(10000 + 400);
  EXPECT_EQ(player->Clock().CursorVisible(), visible) << "exactly the interval is not more";
  TickAt(10000 + 401);
  EXPECT_NE(player->Clock().CursorVisible(), visible);
  EXPECT_EQ(player->Clock().LastBlinkTime(), 10401u);
}

// Adds a stream sound whose position the tests set directly. The sound and its channel belong to
// the fixture and the player only points at them.
class StreamSoundTickTest : public PlayerTickTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the sound mixer is reached through the globals it
    // prepares.
    PlayerTickTest::SetUp();
    block.globals->soundMix->deviceState = PlatformSoundMix::kDeviceOpen;
    sound.format = 3 << 2;  // 44 kHz
    // 4410 samples at 44.1 kHz last 100 ms, so one frame of sound matches one frame interval of
    // the movie.
    sound.sampleCount = 4410;
    channel.sound = &sound;
    // Playing: in the mixer, whose device is open.
    channel.mixer = block.globals->soundMix;
    SetRootSoundChannel(player, &channel);
  }
  void TearDown() override {
    // Members of a derived fixture are destroyed before those of its base, so the player must let
    // go of the channel here.
    SetRootSoundChannel(player, nullptr);
    channel.mixer = nullptr;
  }
  // The host has completed n frames of the stream and plays no buffer now.
  void SetElapsedFrames(int32_t n) { channel.completed = n * int32_t(sound.sampleCount); }

  CSound sound;
  CSoundChannel channel;
};

TEST_F(StreamSoundTickTest, ASoundAheadAdvancesAsManyFramesWithoutTheClock) {
  StartMovie(5);
  SetRootFrame(player, 10);
  // The sound is at frame 13 and the timeline at 10, so one tick makes up all 3 frames, though the
  // clock has none due before 10100. Version 5 keeps latency compensation out of the sum.
  SetElapsedFrames(13);
  host.SetTime(10010);
  player->DoPlay(true, false);
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 3u);
}

// An untimed tick is the host's free run: one frame a tick whatever the stream sound's clock
// says, ahead or behind, since that host moves its sound on with the frames it plays.
TEST_F(StreamSoundTickTest, AFreeRunPlaysOneFrameATickWhateverTheSound) {
  StartMovie(5);
  uint32_t now = 10010;
  for (int32_t elapsed : {13, 9, 10}) {
    SCOPED_TRACE(elapsed);
    // The tick has just moved the timeline, so it goes back to frame 10 each round to make 13, 9
    // and 10 mean ahead, behind and level.
    SetRootFrame(player, 10);
    SetElapsedFrames(elapsed);
    host.SetTime(now += 10);
    uint32_t before = player->Clock().TotalFramesAdvanced();
    player->DoPlay(false, false);
    EXPECT_EQ(player->Clock().TotalFramesAdvanced() - before, 1u);
    EXPECT_FALSE(player->Tick().WaitedForClock());
  }
}

TEST_F(StreamSoundTickTest, ASoundBehindAdvancesNothingAndKeepsAnErrorOfTheTick) {
  StartMovie(5);
  SetRootFrame(player, 10);
  // The sound is one frame behind the timeline, and it wins over the clock, which does have a
  // frame due at 10100.
  SetElapsedFrames(9);
  host.SetTime(10100);
  EXPECT_EQ(player->DoPlay(true, false), 0);
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 0u);
  EXPECT_TRUE(player->Tick().WaitedForClock());
  // An error raised earlier in the same tick is still reported in the status.
  ASSERT_TRUE(
      player->Events().AddDelayedEvent(Call("error", [this](TestCallEvent*) { player->NotifyError(4); }), false));
  host.SetTime(10200);
  // The delayed event runs before the sound makes the tick wait. Nothing is drawn, so the error
  // gives 2 here and not the 3 of a tick that drew.
  EXPECT_EQ(player->DoPlay(true, false), 2);
  EXPECT_EQ(player->Tick().Status(), 2);
}

TEST_F(StreamSoundTickTest, LatencyCompensationFromVersion6) {
  struct Case {
    int32_t late;  // every sample
    uint32_t frames;
  } cases[] = {
      {0, 3},     // no latency: no compensation
      {10, 3},    // average below 11: none, and the window is cleared
      {1000, 3},  // average above 999: none
      {200, 6},   // (100 + 50 + 200) / 100 ms per sound frame = 3 more
  };
  StartMovie(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late);
    SetRootFrame(player, 10);
    SetElapsedFrames(13);
    uint32_t now = 20000;
    // The window is refilled each round because the 10 ms case leaves it cleared. The due time is
    // moved back by the same amount, so the sample this tick adds agrees with the rest and the
    // average stays put.
    FillLatencySamples(player, c.late);
    SetNextFrameDue(player, now - uint32_t(c.late));
    host.SetTime(now);
    uint32_t before = player->Clock().TotalFramesAdvanced();
    player->DoPlay(true, false);
    EXPECT_EQ(player->Clock().TotalFramesAdvanced() - before, c.frames);
    if (c.late == 10) {
      for (int32_t sample : player->Clock().LatencySamples()) EXPECT_EQ(sample, 0);
    }
  }
}

TEST_F(PlayerTickTest, ForceFrameRateCatchesUpWithADeviceSound) {
  // The sound has played 1000 ms, or 10 frames, since frame 5 and so stands at frame 15, 5 ahead
  // of the timeline at 10. With only 12 frames loaded the catch-up stops after 2.
  struct Case {
    int32_t loaded;
    uint32_t frames;
  } cases[] = {{100, 5}, {12, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    PlayerHost other(&host);
    ASSERT_TRUE(other.InitGlobals());
    TestPlayer* p = other.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    host.SetTime(50000);
    SetRootFrameInterval(p, kInterval);
    MarkMovieStarted(p);
    // The event pass is taken before force-frame-rate is switched on, so the tick measured below
    // is an ordinary one.
    p->DoPlay(true, false);
    SetForceFrameRate(p, true);
    ScriptPlayer& root = p->RootMovie();
    root.flags = ScriptThread::kHasDeviceSound | ScriptThread::kPlaying;
    root.curFrame = 10;
    root.numFramesLoaded = c.loaded;
    root.deviceSoundFrameBase = 5;
    root.deviceSoundTimeBase = 49100;  // started 1000 ms ago at frame 5
    host.SetTime(50100);               // and the clock has a frame due
    p->DoPlay(true, false);
    EXPECT_EQ(p->Clock().TotalFramesAdvanced(), c.frames);
  }
}

TEST_F(PlayerTickTest, ForceFrameRateWaitsWhenTheTimelineIsAheadOfItsSound) {
  StartMovie();
  SetForceFrameRate(player, true);
  ScriptPlayer& root = player->RootMovie();
  root.flags = ScriptThread::kHasDeviceSound | ScriptThread::kPlaying;
  root.curFrame = 30;
  root.deviceSoundFrameBase = 5;
  // By 11000 the sound has reached frame 15, while the timeline is already at 30. The clock alone
  // would have advanced, as a frame was due at 10100.
  root.deviceSoundTimeBase = 10000;
  host.SetTime(11000);
  uint16_t before = player->Tick().Status();
  EXPECT_EQ(player->DoPlay(true, false), before);
  EXPECT_TRUE(player->Tick().WaitedForClock());
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 0u);
}

TEST_F(PlayerTickTest, TheFrameTimerStartsOnlyOnceThePlayerHasStarted) {
  host.ClearCalls();
  // The player has not started yet, so Run must leave both the host and the running mark alone.
  player->Run();
  EXPECT_TRUE(host.frameIntervals().empty());
  EXPECT_FALSE(player->TimerRunning());
  SetPlayerStarted(player, true);
  // An interval of 0 is replaced by 1 ms. As 1 differs from the movie's 0, the host is told, and
  // the first frame is due at once, at 777.
  SetRootFrameInterval(player, 0);
  host.SetTime(777);
  player->Run();
  EXPECT_EQ(host.frameIntervals(), std::vector<uint32_t>{1})
      << "an interval that is not positive starts a 1 ms timer, which differs from the movie's own";
  EXPECT_TRUE(player->TimerRunning());
  EXPECT_EQ(player->Clock().NextFrameDue(), 777u);
  player->Run();
  EXPECT_EQ(host.frameIntervals().size(), 1u) << "runs once";
  player->Suspend();
  EXPECT_FALSE(player->TimerRunning());
  EXPECT_EQ(host.frameIntervals().size(), 1u) << "stopping tells the host nothing";

  // Here the timer uses the movie's own 40 ms, so the host's list must stay at the single entry
  // from before.
  SetRootFrameInterval(player, 40);
  player->Run();
  EXPECT_EQ(host.frameIntervals().size(), 1u) << "the movie's own interval is not announced";
}

}  // namespace
