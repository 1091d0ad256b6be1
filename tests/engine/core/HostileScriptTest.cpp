// Small hostile movies: natives that call back into script without end (text conversions,
// sort comparators, getters), each of which must end with the script recursion error and a
// player that still answers; timers that re-arm themselves at 0 ms; array natives applied to
// plain objects at the largest length.
#include "public/ZI_Fncs.h"

#include "ScriptMovieFixture.h"
#include "support/RecursionScripts.h"

#include <cstring>
#include <string>
#include <vector>

namespace hostilescript {

// Ten thousand nested arrays need more than the usual block.
class HostileScriptTest : public ScriptMovieFixture {
 protected:
  HostileScriptTest() : ScriptMovieFixture(size_t(16) << 20) {}
};

class NativeRecursionTest : public HostileScriptTest,
                            public ::testing::WithParamInterface<recursionscripts::RecursionScript> {};

// The first frame builds the trap and springs it; nothing after the recursion error runs,
// neither the rest of the frame nor later frames, and the halted player still answers the
// host's calls.
TEST_P(NativeRecursionTest, EndsWithTheRecursionErrorAndThePlayerStillAnswers) {
  const recursionscripts::RecursionScript& c = GetParam();
  const std::string first = std::string("push \"before\"\ntrace\n") + c.setup + c.use + "trace\npush \"after\"\ntrace";
  Feed(FramesMovie(8, {first, "push \"frame two\"\ntrace", "stop"}));
  Tick(3);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
  const Lines traces = Traces();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.front(), "before");
  for (const std::string& line : traces) {
    EXPECT_NE(line, "after");
    EXPECT_NE(line, "frame two");
  }
  EXPECT_TRUE(player->Tick().Halted());
  // The host goes on asking: ticks, the frame, a variable (whose text conversion is the trap
  // again, now refused).
  Tick(2);
  // The timeline stays on the frame that sprang the trap; the host's question of a halted
  // player is refused.
  EXPECT_EQ(player->RootMovie().curFrame, 0);
  EXPECT_EQ(ZI_FrameNumber(handle), 0);
  for (const char* name : {"a", "o", "i"}) {
    char* text = ZI_GetVariable(handle, "_root", name);
    if (text) ZI_ReleaseVariable(handle, text);
  }
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
}

INSTANTIATE_TEST_SUITE_P(Movies, NativeRecursionTest, ::testing::ValuesIn(recursionscripts::kRecursionScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Nested arrays well within the limit still convert: the limit counts nesting, not work.
TEST_F(HostileScriptTest, NestedArraysBelowTheLimitConvert) {
  const std::string build =
      "push \"a\", 1, 1\ninitArray\nsetVariable\npush \"i\", 0\nsetVariable\n"
      "loop:\npush \"i\"\ngetVariable\npush 100\nless2\nnot\nif done\n"
      "push \"a\", \"a\"\ngetVariable\npush 1\ninitArray\nsetVariable\n"
      "push \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\njump loop\ndone:\n"
      "push \"a\"\ngetVariable\ntrace\npush \"after\"\ntrace\nstop";
  EXPECT_EQ(Play(FramesMovie(8, {build})), (Lines{"1", "after"}));
  EXPECT_TRUE(host.errors().empty());
}

// Binds the timer natives to the names content uses.
const char kBindTimers[] =
    "push \"setInterval\", 0, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
    "push \"setTimeout\", 2, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n";

struct RearmCase {
  const char* name;
  const char* timer;  // setInterval or setTimeout
  int maxCalls;       // callbacks over the five ticks
};

class RearmingTimerTest : public HostileScriptTest, public ::testing::WithParamInterface<RearmCase> {};

// function cb() { trace("cb"); setX(cb, 0); } setX(cb, 0): each pass fires only the timers
// made before it began, so the tick ends and the frames advance.
TEST_P(RearmingTimerTest, LetsFramesAdvance) {
  const RearmCase& c = GetParam();
  const std::string timer = c.timer;
  const std::string arm = "push 0, \"cb\"\ngetVariable\npush 2, \"" + timer + "\"\ncallFunction\npop\n";
  const std::string first = std::string(kBindTimers) + "function cb() {\npush \"cb\"\ntrace\n" + arm + "}\n" + arm;
  Feed(FramesMovie(8, {first, "push \"frame two\"\ntrace", "push \"frame three\"\ntrace\nstop"}));
  Tick(5);
  const Lines traces = Traces();
  int calls = 0;
  bool two = false;
  bool three = false;
  for (const std::string& line : traces) {
    calls += line == "cb" ? 1 : 0;
    two = two || line == "frame two";
    three = three || line == "frame three";
  }
  EXPECT_TRUE(two);
  EXPECT_TRUE(three);
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, c.maxCalls) << "a timer made during a pass waits for the next pass";
  EXPECT_TRUE(host.errors().empty());
}

const RearmCase kRearm[] = {
    // One timer per tick, each replacing the last.
    {"Timeout", "setTimeout", 5},
    // Every timer makes another each tick: at most 1 + 2 + 4 + 8 + 16 over five ticks.
    {"Interval", "setInterval", 31},
};
INSTANTIATE_TEST_SUITE_P(Timers, RearmingTimerTest, ::testing::ValuesIn(kRearm),
                         [](const auto& info) { return std::string(info.param.name); });

// A callback that unloads level 0 (the unload is queued for the tick's requests) ends the
// timers without leaving the pass a freed one.
TEST_F(HostileScriptTest, ACallbackThatUnloadsTheRootEndsThePassSafely) {
  const std::string arm = "push 0, \"cb\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\npop\n";
  const std::string first = std::string(kBindTimers) + "function cb() {\npush \"cb\"\ntrace\n" + arm +
                            "getUrl \"\" \"_level0\"\n}\n" + arm + arm + arm;
  Feed(FramesMovie(8, {first, "push \"frame two\"\ntrace"}));
  Tick(4);
  const Lines traces = Traces();
  EXPECT_FALSE(traces.empty());
}

// Array natives on plain objects whose length is the largest: push, unshift, splice, concat
// and reverse keep their lengths without overflow (the sanitizer build reports any).
TEST_F(HostileScriptTest, ArrayNativesOnAPlainObjectAtTheLargestLength) {
  std::string program = "push \"o\", 0\ninitObject\nsetVariable\n";
  for (const char* method : {"push", "unshift", "splice", "concat", "reverse", "pop", "shift", "join", "slice"}) {
    program += std::string("push \"o\"\ngetVariable\npush \"") + method +
               "\", \"Array\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"" + method +
               "\"\ngetMember\nsetMember\n";
  }
  auto setLength = [](const char* length) {
    return std::string("push \"o\"\ngetVariable\npush \"length\", ") + length + "\nsetMember\n";
  };
  program += setLength("2147483647") + "push 1, 1, \"o\"\ngetVariable\npush \"push\"\ncallMethod\ntrace\n";
  program += "push \"o\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n";
  program += setLength("2147483647") + "push 7, 1, \"o\"\ngetVariable\npush \"unshift\"\ncallMethod\ntrace\n";
  program +=
      setLength("2147483647") + "push 9, 1, 2147483646, 3, \"o\"\ngetVariable\npush \"splice\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 0, \"o\"\ngetVariable\npush \"pop\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 0, \"o\"\ngetVariable\npush \"shift\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 2147483646, 1, \"o\"\ngetVariable\npush \"slice\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 0, \"o\"\ngetVariable\npush \"reverse\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 5, 1, \"o\"\ngetVariable\npush \"concat\"\ncallMethod\npop\n";
  program += setLength("2147483647") + "push 0, \"o\"\ngetVariable\npush \"join\"\ncallMethod\npop\n";
  program += "push \"done\"\ntrace\nstop";
  const Lines traces = Play(FramesMovie(8, {program}));
  ASSERT_GE(traces.size(), 3u);
  EXPECT_EQ(traces[0], "2147483647");
  EXPECT_EQ(traces[1], "2147483647");
  EXPECT_EQ(traces.back(), "done");
}

}  // namespace hostilescript
