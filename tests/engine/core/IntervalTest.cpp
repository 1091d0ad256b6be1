// Script timers as content sees them: ids, firing once per tick at most, one-shot timers,
// clearing from inside a callback, targets that die, bad arguments, and sandboxes that may
// not clear each other's timers, and timers that multiply until the time-out stops them; in a
// free run, timers and getTimer keep the time of the frames played.
#include "core/IntervalMgr.h"
#include "core/natives/IntervalNatives.h"
#include "foundation/ChunkMalloc.h"
#include "platform/PlatformGlobals.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "swf/ControlTags.h"

#include "ScriptMovieFixture.h"

namespace {

class IntervalTest : public ScriptMovieFixture {};

// Binds the timer natives to the names content uses.
const char kBindTimers[] =
    "push \"setInterval\", 0, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
    "push \"clearInterval\", 1, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
    "push \"setTimeout\", 2, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n";

struct TimerCase {
  const char* name;
  std::string program;  // runs once, in the first frame; the movie then stops
  int ticks;
  std::vector<std::string> traces;
};

class TimerScriptTest : public IntervalTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerScriptTest, FiresAsContentExpects) {
  const TimerCase& c = GetParam();
  EXPECT_EQ(Play(FramesMovie(7, {std::string(kBindTimers) + c.program + "\nstop"}), c.ticks), c.traces);
  EXPECT_TRUE(host.errors().empty());
}

const char kTraceCount[] =
    "push \"n\", 0\nsetVariable\n"
    "push \"f\"\nfunction () {\npush \"n\", \"n\"\ngetVariable\nincrement\nsetVariable\npush \"n\"\n"
    "getVariable\ntrace\n}\nsetVariable\n";

const TimerCase kTimerCases[] = {
    {"IdsCountUpAndAreNeverReused",
     std::string(kTraceCount) +
         "push 1000, \"f\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\nstoreRegister r1\ntrace\n"
         "push r1, 1, \"clearInterval\"\ncallFunction\npop\n"
         "push 1000, \"f\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\ntrace",
     2,
     {"1", "2"}},
    {"PeriodZeroFiresOncePerTick",
     std::string(kTraceCount) + "push 0, \"f\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\npop",
     4,
     {"1", "2", "3"}},
    {"TimeoutFiresOnce",
     std::string(kTraceCount) + "push 0, \"f\"\ngetVariable\npush 2, \"setTimeout\"\ncallFunction\npop",
     4,
     {"1"}},
    {"ClearingItselfInItsCallbackStopsIt",
     "push \"g\"\nfunction () {\npush \"fired\"\ntrace\npush \"id\"\ngetVariable\npush 1, \"clearInterval\"\n"
     "callFunction\npop\n}\nsetVariable\n"
     "push \"id\", 0, \"g\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\nsetVariable",
     4,
     {"fired"}},
    {"TooFewArgumentsGiveUndefined",
     std::string(kTraceCount) + "push \"f\"\ngetVariable\npush 1, \"setInterval\"\ncallFunction\ntrace\n"
                                "push undefined, \"f\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\ntrace\n"
                                "push 0, \"o\"\npush 2, \"setInterval\"\ncallFunction\ntrace",
     2,
     {"undefined", "undefined", "undefined"}},
    {"MethodFormCallsTheNamedMethodWithItsArguments",
     "push \"o\", \"m\"\nfunction (a, b) {\npush \"a\"\ngetVariable\npush \"b\"\ngetVariable\nadd2\ntrace\n}\n"
     "push 1\ninitObject\nsetVariable\n"
     "push \"y\", \"x\", 0, \"m\", \"o\"\ngetVariable\npush 5, \"setTimeout\"\ncallFunction\npop",
     2,
     {"xy"}},
};

INSTANTIATE_TEST_SUITE_P(Timers, TimerScriptTest, ::testing::ValuesIn(kTimerCases),
                         [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

// Every reading of the host clock moves it on 5 ms, as if each took that long.
uint32_t SlowClock(PX_Object* handle) {
  FakeHost* host = FakeHost::From(handle);
  host->Advance(5);
  return host->GetTime();
}

// A 0 ms timer whose callback arms another doubles the timers every tick. The callbacks of a
// pass are one script for the time-out (lowered to a second): after a few ticks they stop with
// the time-out's error, the timers are let go and the frames go on.
TEST_F(IntervalTest, TimersThatMultiplyMeetTheTimeOutAsOneScriptAndTheFramesGoOn) {
  handle->globals->SetClockForTesting(SlowClock);
  const std::string arm = "push 0, \"cb\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\npop\n";
  std::vector<std::string> frames(40, "");
  frames[0] = std::string(kBindTimers) + "function cb() {\n" + arm + "}\n" + arm;
  Feed(scriptrig::FramesMovie(7, frames, {swf::ScriptLimits(256, 1)}));
  Tick(16);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptTooLong});
  IntervalMgr* timers = player->Scripts().Intervals();
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ(timers->First(), nullptr) << "no timer can run again";
  EXPECT_GE(player->RootMovie().curFrame, 14);
}

// A host that runs the player free (untimed ticks, a frame each) gets the same times whatever its
// own clock does meanwhile (the parameter: its milliseconds a tick): getTimer reads the frames
// played at 12 fps, counted from the player's start, and a 250 ms timer fires once the frames
// reach 250 ms (in the frame pass, before the frame's own actions run).
class FreeRunTimerTest : public IntervalTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FreeRunTimerTest, TimesTheMovieByItsFrames) {
  const std::string traceTime = "push \"frame \"\ngetTime\nadd2\ntrace";
  const std::string first = std::string(kBindTimers) +
                            "push 250\nfunction () {\npush \"timer \"\ngetTime\nadd2\ntrace\npush \"id\"\n"
                            "getVariable\npush 1, \"clearInterval\"\ncallFunction\npop\n}\n"
                            "push 2, \"setInterval\"\ncallFunction\npush \"id\"\nstackSwap\nsetVariable\n" +
                            traceTime;
  Feed(FramesMovie(7, {first, traceTime, traceTime, traceTime, traceTime + "\nstop"}));
  for (int i = 0; i < 6; ++i) {
    host.Advance(GetParam());
    ZI_DoPlay(handle, 1);
  }
  EXPECT_EQ(Traces(), (Lines{"frame 0", "frame 83", "frame 166", "timer 250", "frame 250", "frame 333"}));
  EXPECT_TRUE(host.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(HostPaces, FreeRunTimerTest, ::testing::Values(0u, 1000u));

TEST_F(IntervalTest, AMethodTimerWhoseObjectDiesStopsSilently) {
  const std::string first = std::string(kBindTimers) +
                            "push \"o\", \"m\"\nfunction () {\npush \"m\"\ntrace\n}\npush 1\ninitObject\nsetVariable\n"
                            "push 0, \"m\", \"o\"\ngetVariable\npush 3, \"setInterval\"\ncallFunction\npop";
  EXPECT_EQ(Play(FramesMovie(7, {first, "push \"o\"\ndelete2\npop\nstop"}), 4), Lines{"m"});
  IntervalMgr* timers = player->Scripts().Intervals();
  ASSERT_NE(timers, nullptr);
  EXPECT_EQ(timers->First(), nullptr) << "the timer was removed and freed";
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(IntervalTest, Version8ContentCannotClearATimerOfASandboxItMayNotReach) {
  Play(FramesMovie(8, {"push 1\ntrace\nstop"}));
  SecurityContext* mine = player->RootMovie().securityContext;
  SecurityContext* other = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://other.example.org/b.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_TRUE(mine && other);
  ScriptRuntime* runtime = player->Scripts().Runtime();
  ScriptAtom target;
  ASSERT_TRUE(target.NewObject(runtime, false));
  IntervalMgr* timers = player->Scripts().Intervals();
  int32_t id = 0;
  ASSERT_EQ(timers->AddInterval(target.GetScriptObject(), "m", 1000, true, 0, nullptr, &id, mine, false), 1);
  EXPECT_TRUE(timers->RemoveIntervalForbidden(id, other));
  EXPECT_FALSE(timers->RemoveIntervalForbidden(id, mine));

  ScriptAtom idValue;
  idValue.SetNumber(runtime->chunkMalloc, id);
  NativeInfo info(runtime->chunkMalloc);
  info.context = &player->Natives();
  info.argc = 1;
  info.argv = &idValue;
  info.userData = 1;
  SecurityContext* saved = runtime->currentSecurityContext;
  runtime->SetCurrentSecurityContext(other);
  IntervalFunc::DispatchProc(&info);
  EXPECT_FALSE(timers->Find(id)->removed) << "refused";
  runtime->SetCurrentSecurityContext(mine);
  IntervalFunc::DispatchProc(&info);
  EXPECT_TRUE(timers->Find(id)->removed);
  runtime->SetCurrentSecurityContext(saved);
  idValue.Reset(runtime->chunkMalloc);
  target.Reset(runtime->chunkMalloc);
}

}  // namespace
