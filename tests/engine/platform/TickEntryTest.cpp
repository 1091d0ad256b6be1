// The tick entry and the entry guard over a player made by ZI_CreatePlayer, with its
// inner state set by hand where the interface has no entry for it yet.
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Also a multiple of the 16-byte alignment, as aligned_alloc requires.
constexpr uint32_t kBlockSize = 256 * 1024;

// The player lives inside a raw block that the test owns, and the tests reach it both through the
// public handle and directly. hostPause serves as the probe throughout: a tick that runs clears
// it, so a value still at 1 means that no tick ran.
class TickEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = std::aligned_alloc(16, kBlockSize);
    handle = ZI_CreatePlayer(block_, kBlockSize, host.HostObject(), host.Table(), ZI_CreateExtendedInterface);
    ASSERT_NE(handle, nullptr);
    player = handle->player;
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    // The hook goes first because it may refer to locals of a finished test and destroying the
    // player may still call the host. The block is freed last, since the player and its handle
    // live in it.
    host.onCall = nullptr;
    ZI_DestroyPlayer(handle);
    std::free(block_);
  }
  // A movie whose data has arrived, as loading leaves it.
  void SetMovie() {
    SetRootVersion(player, 8);
    // The interval query in the last test reads this 50 back.
    SetRootFrameInterval(player, 50);
    SetRootFramesLoaded(player, 10);
    SetRootFrame(player, 1);
    MarkMovieStarted(player);
  }

  FakeHost host;
  PX_Object* handle = nullptr;
  PlatformPlayer* player = nullptr;

 private:
  void* block_ = nullptr;
};

TEST_F(TickEntryTest, WithoutAMovieOnlyTheFlagsAreReturned) {
  player->hostPause = 1;
  SetStateFlags(player, TickState::kStateDelayedEventsPending | TickState::kStateLate);
  EXPECT_EQ(ZI_DoPlay(handle, 0), ZI_DOPLAY_PENDING | ZI_DOPLAY_LATE);
  EXPECT_EQ(player->hostPause, 1u) << "no tick ran";
  // Each of these state bits alone is enough for the pending flag.
  for (uint32_t state : {0x1u, 0x2u, 0x8u}) {
    SetStateFlags(player, state);
    EXPECT_EQ(ZI_DoPlay(handle, 0), ZI_DOPLAY_PENDING) << state;
  }
  SetStateFlags(player, 0);
  EXPECT_EQ(ZI_DoPlay(handle, 0), 0u);
}

TEST_F(TickEntryTest, AMovieTicksUnderTheGuardAndClearsTheHostPause) {
  SetMovie();
  player->hostPause = 1;
  // A value the tick is expected to replace, so a changed status shows that it ran.
  SetTickStatus(player, 77);
  uint32_t result = ZI_DoPlay(handle, 0);
  EXPECT_EQ(player->hostPause, 0u);
  EXPECT_NE(player->Tick().Status(), 77u) << "the tick ran";
  // The tick's status travels in the low 16 bits of the result; the mask keeps any flags above
  // them out of the comparison.
  EXPECT_EQ(result & 0xFFFFu, player->Tick().Status());
  EXPECT_EQ(player->nesting, 0);
  EXPECT_FALSE(player->Tick().InsideTick());
}

TEST_F(TickEntryTest, EntriesFromInsideAnotherEntryAreRefused) {
  SetMovie();
  player->hostPause = 1;
  // Wait state 4 makes the status query answer waiting, but only from outside, so the two answers
  // below can be told apart.
  SetWaitState(player, 4);
  {
    // Stands for an entry already in progress. While it lives, the play entries return 0 without
    // ticking; once its scope ends, the same calls work again.
    RecursiveZI_FuncGuard outer(player);
    EXPECT_EQ(ZI_DoPlay(handle, 0), 0u);
    EXPECT_EQ(player->hostPause, 1u) << "the nested tick did not run";
    EXPECT_EQ(ZI_DoPlayNoUpdate(handle), 0);
    EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning) << "a fixed answer from inside";
    EXPECT_NE(ZI_GetInterruptVariable(handle), nullptr) << "halted check only";
  }
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerWaiting);
  SetWaitState(player, 0);
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning);
  ZI_DoPlay(handle, 0);
  EXPECT_EQ(player->hostPause, 0u);
}

TEST_F(TickEntryTest, AFatalErrorInTheTickHaltsAndADestroyFromItsCallbackWaits) {
  SetMovie();
  // Run before the stream state is spoiled, so that the error arises in a later tick of a movie
  // already under way.
  ZI_DoPlay(handle, 0);            // the movie's first tick
  SetRootStream(player, true, 3);  // a state the root stream never reaches
  int32_t statusInside = -1;
  host.onCall = [&](PX_Object* h, int group, int slot) {
    if (group != SI_Group_MainStageError || slot != 0) return;
    statusInside = ZI_GetPlayerStatus(h);
    // The tick is still on the stack when the host asks for the destruction, so the player must
    // survive until that outer call returns. Only then does handle->player become null.
    ZI_DestroyPlayer(h);
    EXPECT_NE(h->player, nullptr) << "deferred";
  };
  uint32_t result = ZI_DoPlay(handle, 0);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorMovieStream});
  EXPECT_EQ(result & 0xFFFFu, ZI_DoPlayErrorReported) << "the tick's status is still delivered";
  EXPECT_EQ(statusInside, ZI_PlayerHalted);
  EXPECT_EQ(handle->player, nullptr) << "destroyed when the tick returned";
  // A handle without a player still answers: its status is halted and a further play returns 0.
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerHalted);
  EXPECT_EQ(ZI_DoPlay(handle, 0), 0u);
}

TEST_F(TickEntryTest, AHaltedPlayerRefusesAndReportsNoMore) {
  SetMovie();
  player->NotifyError(ZI_ErrorCorruptData);
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerHalted);
  EXPECT_EQ(ZI_DoPlay(handle, 0), 0u);
  // 1 here, while a nested call gets 0, so the host can tell a halted player from a busy one.
  EXPECT_EQ(ZI_DoPlayNoUpdate(handle), 1);
  EXPECT_EQ(ZI_GetInterruptVariable(handle), nullptr);
  EXPECT_EQ(Marquee_ZI_GetRootLevelFrameInterval(handle), 0u);
  // The first error stands: once halted, the player passes no second one to the host.
  player->NotifyError(ZI_ErrorMovieStream);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorCorruptData});
}

TEST_F(TickEntryTest, QueriesReadTheRunningPlayer) {
  SetMovie();
  SetTotalFramesAdvanced(player, 12);
  EXPECT_EQ(Marquee_ZI_TotalFramesAdvanced(handle, 1, 2, 3), 12u);
  EXPECT_EQ(Marquee_ZI_GetRootLevelFrameInterval(handle), 50u);
  int16_t* interrupt = ZI_GetInterruptVariable(handle);
  // The host gets the address of the tick's own variable, not of a copy.
  ASSERT_EQ(interrupt, player->Tick().InterruptVariable());
}

}  // namespace
