// The action fuzz target's body in the ordinary build: every assembled seed, cuts of each,
// and deterministic byte mutations, all under the sanitizers.
#include "fuzz/ActionsFuzz.h"
#include "support/FuzzReplay.h"
#include "asm/ActionAsm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The rig is worth something only if its clock ends endless loops, and real code plays
// without an error.
TEST(ActionsFuzzReplayTest, SeedsPlayAndTheEndlessLoopMeetsTheTimeOut) {
  Bytes loop = ReadFuzzSeed("actions_corpus", "loop.bin");
  ASSERT_FALSE(loop.empty());
  EXPECT_EQ(actionsfuzz::FuzzActions(loop.data(), loop.size()), std::vector<int>{ZI_ErrorScriptTooLong});
  Bytes arithmetic = ReadFuzzSeed("actions_corpus", "arithmetic.bin");
  ASSERT_FALSE(arithmetic.empty());
  EXPECT_TRUE(actionsfuzz::FuzzActions(arithmetic.data(), arithmetic.size()).empty());
}

// The harness looks at the clock every few thousand actions: a loop that only the time-out
// ends stops after two looks, a small part of the 131070 actions the player's own spacing
// would let it run, so that a loop of costly actions stays within the fuzzer's time per input.
TEST(ActionsFuzzReplayTest, ALoopThatOnlyTheTimeOutEndsStopsAfterAFewThousandActions) {
  actionasm::AssembleResult loop = actionasm::Assemble(
      "push 0\nstoreRegister r0\npop\nl:\npush r0\n"
      "increment\nstoreRegister r0\ntrace\njump l\nend\n");
  ASSERT_TRUE(loop.ok) << loop.ErrorText();
  const actionsfuzz::ActionsOutcome outcome = actionsfuzz::PlayActions(loop.bytes.data(), loop.bytes.size());
  EXPECT_EQ(outcome.errors, std::vector<int>{ZI_ErrorScriptTooLong});
  // Five actions a round.
  const size_t most = 2 * actionsfuzz::ActionLimits::kActionsPerTimeCheck / 5 + 1;
  EXPECT_GT(outcome.traces.size(), most / 4);
  EXPECT_LE(outcome.traces.size(), most);
}

// The differential check compares traces, so both plays must see the same clock: getTime
// counts from the stepping clock's start, never from the wall clock the player was made at.
TEST(ActionsFuzzReplayTest, GetTimeCountsFromTheSteppingClock) {
  const Bytes getTimeTrace = {0x34, 0x26};
  const actionsfuzz::ActionsOutcome first = actionsfuzz::PlayActions(getTimeTrace.data(), getTimeTrace.size());
  ASSERT_FALSE(first.traces.empty());
  for (const std::string& line : first.traces) {
    double milliseconds = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "trace(\"%lf\")", &milliseconds), 1) << line;
    EXPECT_LT(milliseconds, 60000.0) << "a few frames of the stepping clock, not the wall clock: " << line;
  }
  EXPECT_EQ(actionsfuzz::PlayActions(getTimeTrace.data(), getTimeTrace.size()).traces, first.traces);
}

// Where the build can switch the interpreter's fast paths off (the sanitizer build), every
// seed and a few mutations of each play the same both ways: errors, traces and variables.
TEST(ActionsFuzzReplayTest, SeedsPlayTheSameWithoutFastPaths) {
  SetActionFastPaths(false);
  const bool switchable = !ActionFastPaths();
  SetActionFastPaths(true);
  if (!switchable) GTEST_SKIP() << "this build cannot switch the fast paths off";
  std::vector<Bytes> seeds = ReadFuzzCorpus("actions_corpus");
  ASSERT_GE(seeds.size(), 10u);
  ReplayRandom random;
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (int round = 0; round < 2; ++round) {
      Bytes input = seeds[i];
      if (round > 0 && !input.empty()) input[random.Next() % input.size()] ^= uint8_t(1u << (random.Next() % 8));
      actionsfuzz::ActionsOutcome fast;
      actionsfuzz::ActionsOutcome general;
      EXPECT_TRUE(actionsfuzz::SameWithoutFastPaths(input.data(), input.size(), &fast, &general))
          << "seed " << i << " round " << round;
    }
  }
}

// The two plays of a differential run agree on everything, except that a play that ran out of
// memory is compared only as far as the shorter one got.
TEST(ActionsFuzzReplayTest, PlaysThatRunOutOfMemoryAgreeUpToWhereTheShorterStopped) {
  using Outcome = actionsfuzz::ActionsOutcome;
  const int kOut = ZI_ErrorOutOfMemory;
  const int kTooLong = ZI_ErrorScriptTooLong;
  struct Case {
    const char* name;
    Outcome fast, general;
    bool agree;
  } cases[] = {
      {"both ran out, one further", {{kOut}, {"a", "b", "c"}, {"x=1"}}, {{kOut}, {"a", "b"}, {}}, true},
      {"time-out against running out", {{kTooLong}, {"a", "b"}, {}}, {{kOut}, {"a"}, {}}, true},
      {"ran out after a different line", {{kOut}, {"a", "b"}, {}}, {{kOut}, {"a", "c", "d"}, {}}, false},
      {"no error, one line more", {{}, {"a", "b"}, {}}, {{}, {"a"}, {}}, false},
      {"no error, other variables", {{}, {"a"}, {"x=1"}}, {{}, {"a"}, {"x=2"}}, false},
      {"time-out against none", {{kTooLong}, {"a"}, {}}, {{}, {"a"}, {}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(actionsfuzz::AgreeUntilMemoryRanOut(c.fast, c.general), c.agree) << c.name;
  }
}

TEST(ActionsFuzzReplayTest, SeedsCutsAndMutations) {
  std::vector<Bytes> seeds = ReadFuzzCorpus("actions_corpus");
  ASSERT_GE(seeds.size(), 10u);
  ReplayRandom random;
  for (const Bytes& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) {
      Bytes prefix(seed.begin(), seed.begin() + long(n));
      actionsfuzz::FuzzActions(prefix.data(), prefix.size());
    }
    for (int round = 0; round < 40; ++round) {
      Bytes mutated = seed;
      const int edits = 1 + int(random.Next() % 3);
      for (int e = 0; e < edits && !mutated.empty(); ++e) {
        const size_t at = random.Next() % mutated.size();
        if (random.Next() % 2) {
          mutated[at] = uint8_t(random.Next());
        } else {
          mutated[at] ^= uint8_t(1u << (random.Next() % 8));
        }
      }
      actionsfuzz::FuzzActions(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
