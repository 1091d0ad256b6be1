// The player's error report: which codes halt, which are turned soft or deferred, and that
// a halted player reports nothing more.
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fields from code to rootStreamState are the situation; the rest is the outcome. An empty
// reported list means that the host hears nothing.
struct ErrorCase {
  const char* name;
  int code;
  uint32_t jpegDecoding;
  uint32_t networkLoading;
  uint16_t rootStreamState;
  std::vector<int> reported;
  bool halts;
  bool outOfMemoryHalt;
  bool deferred;
};

// The same code can end differently: 1 halts by default, is deferred during a JPEG decode, and
// goes out as 11 without a halt when the network loads and the root stream is in state 2. In state
// 1 it halts as usual.
TEST(NotifyErrorTest, CodesReachTheHostAndHaltAsTheirRulesSay) {
  const ErrorCase cases[] = {
      {"out of memory", 1, 0, 0, 0, {1}, true, true, false},
      {"out of memory in a JPEG decode", 1, 1, 0, 0, {}, false, false, true},
      {"out of memory while the network loads", 1, 0, 1, 2, {11}, false, false, false},
      {"out of memory while the root stream is in state 1", 1, 0, 1, 1, {1}, true, true, false},
      {"image out of memory", 9, 0, 0, 0, {9}, false, false, false},
      {"image out of memory in a JPEG decode", 9, 1, 0, 0, {}, false, false, true},
      {"script stack", 2, 0, 0, 0, {2}, true, false, false},
      {"corrupt data", 3, 0, 0, 0, {3}, true, false, false},
      {"movie stream", 8, 0, 0, 0, {8}, true, false, false},
      {"script too long", 4, 0, 0, 0, {4}, false, false, false},
      {"illegal key", 5, 0, 0, 0, {5}, false, false, false},
      {"image", 6, 1, 0, 0, {6}, false, false, false},
      {"sound", 7, 0, 0, 0, {7}, false, false, false},
      {"version", 10, 0, 0, 0, {10}, false, false, false},
      {"offset frame buffer", 12, 0, 0, 0, {12}, false, false, false},
      {"no such frame", 13, 0, 0, 0, {13}, false, false, false},
      {"URL stream memory", 14, 0, 0, 0, {14}, false, false, false},
      {"newer script engine", 15, 0, 0, 0, {15}, false, false, false},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own host and player, because a halted player would stay silent in the next
    // row.
    FakeHost host;
    PlayerHost block(&host);
    PlatformPlayer* player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    // The state must be in place before the report, since NotifyError chooses the outcome from it.
    player->SetJPEGBeingDecoded(c.jpegDecoding);
    player->SetNetworkDataLoading(c.networkLoading);
    SetRootStreamState(player, c.rootStreamState);
    player->NotifyError(c.code);
    EXPECT_EQ(host.errors(), c.reported);
    EXPECT_EQ(player->Tick().Halted() != 0, c.halts);
    EXPECT_EQ(player->outOfMemoryHalt(), c.outOfMemoryHalt);
    EXPECT_EQ(player->Tick().DeferredError() != 0, c.deferred);
    EXPECT_TRUE(player->errorReported()) << "the tick adds 2 to its status even for a deferred error";
    // A second error probes the halt: the list stays as it was after a halting row and grows by
    // one after the others, from 0 to 1 after a deferred error.
    player->NotifyError(3);
    EXPECT_EQ(host.errors().size(), c.reported.size() + (c.halts ? 0 : 1)) << "a halted player reports nothing more";
  }
}

TEST(NotifyErrorTest, AbortReportsAndHalts) {
  FakeHost host;
  PlayerHost block(&host);
  PlatformPlayer* player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  // Code 6 does not halt in the table above, so the halt here comes from the abort itself.
  player->AbortPlayer(6);
  EXPECT_EQ(host.errors(), std::vector<int>{6});
  EXPECT_TRUE(player->Tick().Halted());
}

}  // namespace
