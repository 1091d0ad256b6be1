// The engine's exported interface as a host sees it: only the public header and a host
// behind a complete callback table.
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Small on purpose for the requests below: 300 KB, 400 KB and 1 MB cannot fit in a 256 KB block,
// so they must be borrowed from the host or fail.
constexpr uint32_t kBlockSize = 256 * 1024;

// A host memory block for one player, freed when the test ends.
class HostBlock {
 public:
  // Rounds the size up to a multiple of 16, as std::aligned_alloc requires: 100 becomes 115, then
  // 112 after masking. The player is still told the unrounded size, so a block one byte under the
  // minimum stays under it.
  explicit HostBlock(size_t size) : memory_(std::aligned_alloc(16, (size + 15) & ~size_t(15))) {}
  ~HostBlock() { std::free(memory_); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  void* get() const { return memory_; }

 private:
  void* memory_;
};

// Keeps the players and blocks made through Create until the test body is over. A player made
// directly with ZI_CreatePlayer is not recorded, so such a test destroys it itself and keeps its
// own block.
class ZI_PlayerTest : public ::testing::Test {
 protected:
  // A null table here means the fake host's complete one. To hand the engine a null table, a test
  // has to call ZI_CreatePlayer directly.
  PX_Object* Create(uint32_t flags = 0, const SI_Fncs* table = nullptr, uint32_t size = kBlockSize) {
    blocks_.emplace_back(new HostBlock(size));
    PX_Object* made =
        ZI_CreatePlayer(blocks_.back()->get(), size, host.HostObject(), table ? table : host.Table(), flags);
    // The block is recorded in either case, the player just when creation succeeded.
    if (made) players_.push_back(made);
    return made;
  }
  void TearDown() override {
    // Players first, because they live inside the blocks. A test may have destroyed one already;
    // its block still exists at this point, so the repeated call has memory to look at.
    for (PX_Object* player : players_) ZI_DestroyPlayer(player);
    for (HostBlock* block : blocks_) delete block;
  }

  FakeHost host;

 private:
  std::vector<HostBlock*> blocks_;
  std::vector<PX_Object*> players_;
};

// Tries the minimum size from both sides, then tables with one defect each. The call count at the
// end also covers the one creation that succeeded, so that one made no host call either.
TEST_F(ZI_PlayerTest, CreationRefusesASmallBlockOrABadTable) {
  EXPECT_EQ(Create(0, nullptr, ZI_MIN_PLAYER_BLOCK_SIZE - 1), nullptr);
  EXPECT_NE(Create(0, nullptr, ZI_MIN_PLAYER_BLOCK_SIZE), nullptr);
  HostBlock block(kBlockSize);
  EXPECT_EQ(ZI_CreatePlayer(block.get(), kBlockSize, host.HostObject(), nullptr, 0), nullptr);
  EXPECT_EQ(ZI_CreatePlayer(nullptr, kBlockSize, host.HostObject(), host.Table(), 0), nullptr);

  SI_Fncs small = *host.Table();
  // One byte short of the base size is enough for the table to be refused.
  small.size = uint16_t(SI_FNCS_BASE_SIZE - 1);
  EXPECT_EQ(Create(0, &small), nullptr);
  SI_Fncs noMainStage = *host.Table();
  noMainStage.groups[SI_Group_MainStage] = nullptr;
  EXPECT_EQ(Create(0, &noMainStage), nullptr) << "the MainStage group is required";
  EXPECT_TRUE(host.calls().empty()) << "a refused creation calls nothing of the host";
  EXPECT_EQ(host.blocksOutstanding(), 0u);
}

// Two players on one host show that the creation flags choose the table: the plain one reports the
// base size, the extended one the extended size, with the Update and Timeline groups filled.
TEST_F(ZI_PlayerTest, TheHandleCarriesTheHostObjectAndTheEngineFunctionTable) {
  PX_Object* player = Create();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(PX_GetHostObject(player), host.HostObject());
  const auto* head = reinterpret_cast<const PX_ObjectHead*>(player);
  const auto* functions = static_cast<const ZI_Fncs*>(head->engineFunctions);
  ASSERT_NE(functions, nullptr);
  EXPECT_EQ(functions->version, 1);
  EXPECT_EQ(functions->size, ZI_FNCS_BASE_SIZE);
  ASSERT_NE(functions->groups[ZI_Group_Player], nullptr);
  EXPECT_EQ(functions->groups[ZI_Group_Player][17], reinterpret_cast<ZI_GenericFunc>(&ZI_DoPlay));
  for (int word : {8, 10, 14, 18, 19, 20, 21, 22, 23, 24}) EXPECT_EQ(functions->groups[word], nullptr) << word;

  PX_Object* extended = Create(ZI_CreateExtendedInterface);
  ASSERT_NE(extended, nullptr);
  functions = static_cast<const ZI_Fncs*>(reinterpret_cast<const PX_ObjectHead*>(extended)->engineFunctions);
  EXPECT_EQ(functions->size, ZI_FNCS_EXTENDED_SIZE);
  ASSERT_NE(functions->groups[ZI_Group_Update], nullptr);
  EXPECT_EQ(functions->groups[ZI_Group_Update][3], reinterpret_cast<ZI_GenericFunc>(&ZI_GetPlayerStatus));
  EXPECT_NE(functions->groups[ZI_Group_Timeline], nullptr);
}

TEST_F(ZI_PlayerTest, MemoryEntriesCountWhatTheHostTookAndGaveBack) {
  PX_Object* player = Create(ZI_CreateHostMemoryAllowed);
  ASSERT_NE(player, nullptr);
  EXPECT_NE(ZI_GetAllocator(player), nullptr);
  EXPECT_EQ(ZI_GetAllocator(nullptr), nullptr);
  EXPECT_EQ(ZI_AllocateMemory(player, 0), nullptr);
  EXPECT_EQ(ZI_AllocateMemory(nullptr, 16), nullptr);

  // The static figure is the part of the block the heap has reached so far.
  uint32_t used = ZI_GetStaticMemoryUsed(player);
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, kBlockSize);
  auto* block = static_cast<unsigned char*>(ZI_AllocateMemory(player, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(block, block + 100000), std::vector<unsigned char>(100000, 0)) << "zero-filled";
  // At least, not exactly: the figure is how far the heap has reached into the block, so
  // bookkeeping around the request may add to it.
  EXPECT_GE(ZI_GetStaticMemoryUsed(player), used + 100000);
  ZI_ReleaseMemory(player, block);
  ZI_ReleaseMemory(player, nullptr);

  // More than the block holds: the heap borrows whole 32 KB units from the host.
  uint32_t dynamic = ZI_GetDynamicMemoryUsed(player);
  void* large = ZI_AllocateMemory(player, 300 * 1024);
  ASSERT_NE(large, nullptr);
  // 300 KB is not a whole number of 32 KB units. It takes at least ten of them, 320 KB, so the
  // host has lent more than was asked for.
  EXPECT_GT(host.bytesOutstanding(), 300u * 1024);
  // The growth is compared with everything the host has lent, so this relies on nothing having
  // been borrowed before the large request.
  EXPECT_EQ(ZI_GetDynamicMemoryUsed(player), dynamic + host.bytesOutstanding());
  ZI_ReleaseMemory(player, large);
  EXPECT_TRUE(host.errors().empty());

  int16_t* interrupt = ZI_GetInterruptVariable(player);
  ASSERT_NE(interrupt, nullptr);
  *interrupt = 1;
  // The address must not change between calls, since a host may keep it and write through it
  // later.
  EXPECT_EQ(ZI_GetInterruptVariable(player), interrupt);
  EXPECT_EQ(ZI_GetInterruptVariable(nullptr), nullptr);
}

TEST_F(ZI_PlayerTest, DestroyingGivesBorrowedMemoryBack) {
  HostBlock block(kBlockSize);
  // Made directly and not through Create, because the block is a local and would be gone before
  // TearDown could destroy the player.
  PX_Object* player =
      ZI_CreatePlayer(block.get(), kBlockSize, host.HostObject(), host.Table(), ZI_CreateHostMemoryAllowed);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(ZI_AllocateMemory(player, 400 * 1024), nullptr);
  EXPECT_GT(host.blocksOutstanding(), 0u);
  ZI_DestroyPlayer(player);
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  // The head is still readable after the destroy because the block outlives the player, and its
  // table pointer has been cleared.
  EXPECT_EQ(reinterpret_cast<const PX_ObjectHead*>(player)->engineFunctions, nullptr);
  ZI_DestroyPlayer(nullptr);
}

// Asks for 1 MB from a 256 KB block while the host refuses memory. Without the host memory flag
// the host is not asked at all; with it, it is asked twice. Both ways end in one error and a
// halted player.
TEST_F(ZI_PlayerTest, OutOfMemoryReachesTheHostOnceAndHalts) {
  struct Case {
    uint32_t flags;
    int expectedMallocs;
  } cases[] = {{0, 0}, {ZI_CreateHostMemoryAllowed, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FakeHost refusing;
    refusing.RefuseMemory(true);
    HostBlock block(kBlockSize);
    PX_Object* player = ZI_CreatePlayer(block.get(), kBlockSize, refusing.HostObject(), refusing.Table(), c.flags);
    // Creation succeeds although the host refuses memory, so it must get by with the block alone.
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(ZI_GetPlayerStatus(player), ZI_PlayerRunning);
    EXPECT_EQ(ZI_AllocateMemory(player, 1024 * 1024), nullptr);
    EXPECT_EQ(refusing.mallocCalls(), c.expectedMallocs) << "one more try after the bitmap cache went";
    EXPECT_EQ(refusing.errors(), std::vector<int>{ZI_ErrorOutOfMemory});
    EXPECT_EQ(ZI_GetPlayerStatus(player), ZI_PlayerHalted);
    // Halted: every entry refuses, and nothing more is reported.
    EXPECT_EQ(ZI_AllocateMemory(player, 16), nullptr);
    // The refusal value differs by entry: ZI_DoPlay answers 0 and ZI_DoPlayNoUpdate answers 1.
    EXPECT_EQ(ZI_DoPlay(player, 0), 0u);
    EXPECT_EQ(ZI_DoPlayNoUpdate(player), 1);
    EXPECT_EQ(ZI_GetStaticMemoryUsed(player), 0u);
    EXPECT_EQ(ZI_GetInterruptVariable(player), nullptr);
    EXPECT_EQ(refusing.errors().size(), 1u);
    ZI_DestroyPlayer(player);
  }
}

TEST_F(ZI_PlayerTest, AbsentGroupsAreAnsweredByDefaults) {
  // The smallest host: a base-size table with only its MainStage group.
  SI_Fncs only = {};
  only.version = 1;
  only.size = SI_FNCS_BASE_SIZE;
  only.groups[SI_Group_MainStage] = host.Table()->groups[SI_Group_MainStage];
  PX_Object* player = Create(0, &only);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(ZI_DoPlay(player, 0), 0u);
  // Out of memory with no error group: nothing reaches the host, the player still halts.
  EXPECT_EQ(ZI_AllocateMemory(player, 1024 * 1024), nullptr);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(ZI_GetPlayerStatus(player), ZI_PlayerHalted);
}

// Calls back into the engine from a host callback that runs during ZI_AllocateMemory. Ticks are
// refused, and the destroy is held back until the allocation returns, which still delivers its
// result. After that the player is gone.
TEST_F(ZI_PlayerTest, CallsFromInsideACallbackAreRefusedAndADestroyWaits) {
  PX_Object* player = Create(ZI_CreateHostMemoryAllowed | ZI_CreateExtendedInterface);
  ASSERT_NE(player, nullptr);
  // The fields expected to become 0 start at 99 and the one expected to be positive starts at 0,
  // so a callback that never ran cannot pass.
  struct Inside {
    uint32_t doPlay = 99;
    int32_t doPlayNoUpdate = 99;
    int32_t status = 99;
    uint32_t staticUsed = 0;
    int calls = 0;
  } inside;
  host.onCall = [&](PX_Object* handle, int group, int slot) {
    // The counter goes up just for calls matching both group and slot. The first finds 0 and goes
    // on; a later one would return here but still be counted, which the check for exactly 1 would
    // show.
    if (group != SI_Group_MainStage || slot != 2 || inside.calls++) return;
    inside.doPlay = ZI_DoPlay(handle, 0);
    inside.doPlayNoUpdate = ZI_DoPlayNoUpdate(handle);
    inside.status = ZI_GetPlayerStatus(handle);
    ZI_DestroyPlayer(handle);
    ZI_DestroyPlayer(handle);  // absorbed the same way
    inside.staticUsed = ZI_GetStaticMemoryUsed(handle);
  };
  void* block = ZI_AllocateMemory(player, 400 * 1024);
  // The pointer is compared with null and not read: 400 KB exceeds the block, so the memory was
  // borrowed and has gone back to the host.
  EXPECT_NE(block, nullptr) << "the entry's result is still delivered";
  EXPECT_EQ(inside.calls, 1);
  EXPECT_EQ(inside.doPlay, 0u);
  EXPECT_EQ(inside.doPlayNoUpdate, 0);
  EXPECT_EQ(inside.status, ZI_PlayerRunning) << "the status asked from inside a callback is 0";
  EXPECT_GT(inside.staticUsed, 0u) << "the player lives until the outer entry returns";
  // Destroyed now: the borrowed memory went back and every entry refuses.
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  EXPECT_EQ(ZI_GetPlayerStatus(player), ZI_PlayerHalted);
  EXPECT_EQ(ZI_GetStaticMemoryUsed(player), 0u);
  EXPECT_EQ(ZI_GetAllocator(player), nullptr);
  EXPECT_EQ(ZI_DoPlay(player, 0), 0u);
  // The lambda refers to locals of this test, and TearDown uses the host again after they are
  // gone.
  host.onCall = nullptr;
}

TEST_F(ZI_PlayerTest, ATickBeforeAMovieRunsNothing) {
  PX_Object* player = Create(ZI_CreateExtendedInterface);
  ASSERT_NE(player, nullptr);
  // Forgets whatever creation called, so the empty list below speaks for the ticks.
  host.ClearCalls();
  // Compares the low 16 bits and leaves the upper half of the result unjudged.
  EXPECT_EQ(ZI_DoPlay(player, 0) & 0xFFFFu, 0u);
  EXPECT_EQ(ZI_DoPlay(player, 1) & 0xFFFFu, 0u);
  EXPECT_EQ(ZI_DoPlayNoUpdate(player), ZI_PlayerRunning);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(Marquee_ZI_TotalFramesAdvanced(player, 1, 2), 0u);
  EXPECT_EQ(Marquee_ZI_GetRootLevelFrameInterval(player), 0u);
  EXPECT_EQ(ZI_DoPlay(nullptr, 0), 0u);
  EXPECT_EQ(ZI_DoPlayNoUpdate(nullptr), 1);
  EXPECT_EQ(ZI_GetPlayerStatus(nullptr), ZI_PlayerHalted);
}

}  // namespace
