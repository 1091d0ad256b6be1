// The platform's memory seams: host memory through the globals, the arena's grow, free and
// failure callbacks, and the player's error report.
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/PlayerHost.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives each test a fake host, a block and a player in it. The host counts its memory calls, so a
// test can tell a request refused by the platform from one refused by the host.
class PlatformMemoryTest : public ::testing::Test {
 protected:
  // The flag lets a derived fixture build the same block without permission to take host memory.
  explicit PlatformMemoryTest(bool hostMemoryAllowed = true)
      : block(&host, PlayerHost::kDefaultBlockSize, hostMemoryAllowed), globals(*block.globals) {}
  void SetUp() override {
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
  }

  FakeHost host;
  PlayerHost block;
  // Bound to the globals inside block, so it has to be declared after it.
  PlatformGlobals& globals;
  PlatformPlayer* player = nullptr;
};

TEST_F(PlatformMemoryTest, HostMemoryGoesThroughTheGlobalsCallbacks) {
  void* block = PX_SI_Malloc(&globals, 3);
  ASSERT_NE(block, nullptr);
  // The request is counted in units: 3 asks the host for three times kUnitSize bytes.
  EXPECT_EQ(host.bytesOutstanding(), 3 * FakeHost::kUnitSize);
  PX_SI_Free(&globals, block);
  EXPECT_EQ(host.blocksOutstanding(), 0u);

  EXPECT_EQ(PX_SI_Malloc(nullptr, 1), nullptr);
  // With no globals there is no host to call, so the pointer, already given back, is not touched.
  PX_SI_Free(nullptr, block);
  // A host whose MainStage group leaves both memory slots empty.
  SI_MainStageFncs noMemory = *static_cast<const SI_MainStageFncs*>(host.Table()->groups[SI_Group_MainStage]);
  noMemory.Malloc = nullptr;
  noMemory.Free = nullptr;
  // A copy, so that the memory slots can be swapped for this test while the host's own table stays
  // as it is.
  SI_Fncs table = *host.Table();
  table.groups[SI_Group_MainStage] = &noMemory;
  // The callbacks already set up are dropped before the changed table is read in.
  globals.DeleteCallbacks();
  ASSERT_TRUE(globals.InitCallbacks(&table));
  EXPECT_EQ(PX_SI_Malloc(&globals, 1), nullptr);
  PX_SI_Free(&globals, block);
  // Still one call each, from the first pair: neither the null globals nor the empty slots let a
  // request through.
  EXPECT_EQ(host.mallocCalls(), 1);
  EXPECT_EQ(host.freeCalls(), 1);
}

// Sizes are rounded up to whole units of 32768 bytes: 32769 needs two, and 100000 needs four,
// which is 131072.
TEST_F(PlatformMemoryTest, GrowCallbackTakesWholeUnitsAndCountsThem) {
  struct Case {
    size_t size;
    size_t expect;
  } cases[] = {{1, 32768}, {32768, 32768}, {32769, 65536}, {100000, 131072}};
  size_t taken = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    size_t got = 1;
    void* block = systemMemoryAllocatorFunc(&globals, c.size, &got);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(got, c.expect);
    taken += c.expect;
    // The count is a running total that freeing does not lower: 32768, 65536, 131072, then 262144.
    EXPECT_EQ(player->hostMemoryTaken(), taken);
    systemMemoryDeallocatorFunc(&globals, block);
  }
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  systemMemoryDeallocatorFunc(nullptr, nullptr);
  systemMemoryDeallocatorFunc(&globals, nullptr);
}

// With one refusal the second try succeeds, giving two host calls. With lasting refusal the
// callback gives up after two more, so the count ends at 4.
TEST_F(PlatformMemoryTest, GrowCallbackAsksOnceMoreAfterARefusal) {
  host.RefuseNextMallocs(1);
  size_t got = 0;
  void* block = systemMemoryAllocatorFunc(&globals, 1000, &got);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(got, 32768u);
  EXPECT_EQ(host.mallocCalls(), 2);
  systemMemoryDeallocatorFunc(&globals, block);

  host.RefuseMemory(true);
  // Starts nonzero, so the 0 below shows that a failed call writes the size as well.
  got = 1;
  EXPECT_EQ(systemMemoryAllocatorFunc(&globals, 1000, &got), nullptr);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(host.mallocCalls(), 4);
  // Only the block that was served counts; the failed requests add nothing.
  EXPECT_EQ(player->hostMemoryTaken(), 32768u);
  EXPECT_TRUE(player->Screen().ShouldDownscaleImages()) << "a refusal starts image downscaling";
}

TEST_F(PlatformMemoryTest, GrowCallbackNeedsAPlayerAndSizesTheHostCanServe) {
  size_t got = 1;
  EXPECT_EQ(systemMemoryAllocatorFunc(nullptr, 1000, &got), nullptr);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(systemMemoryAllocatorFunc(&globals, 0, &got), nullptr);
  // 65535 units is the most a 16-bit count can hold. One byte more would need 65536, so the
  // request is refused before the host is asked.
  EXPECT_EQ(systemMemoryAllocatorFunc(&globals, size_t(UINT16_MAX) * 32768 + 1, &got), nullptr);
  globals.SetPlayer(nullptr);
  EXPECT_EQ(systemMemoryAllocatorFunc(&globals, 1000, &got), nullptr);
  // Put back so that the globals know their player again when the fixture goes down.
  globals.SetPlayer(player);
  EXPECT_EQ(host.mallocCalls(), 0);
}

class PlatformMemoryWithoutHostMemoryTest : public PlatformMemoryTest {
 protected:
  PlatformMemoryWithoutHostMemoryTest() : PlatformMemoryTest(false) {}
};

// Without permission the callback fails at once: the size is 0 and the host sees no call, not even
// a first try.
TEST_F(PlatformMemoryWithoutHostMemoryTest, GrowCallbackTakesNothing) {
  size_t got = 1;
  EXPECT_EQ(systemMemoryAllocatorFunc(&globals, 1000, &got), nullptr);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(host.mallocCalls(), 0);
}

// A null player is ignored. The first real call reports code 1 and halts the player, and the halt
// keeps the second call silent.
TEST_F(PlatformMemoryTest, FailureHandlerReportsOutOfMemoryOnce) {
  allocFailureHandler(nullptr);
  EXPECT_TRUE(host.errors().empty());
  allocFailureHandler(player);
  allocFailureHandler(player);
  EXPECT_EQ(host.errors(), std::vector<int>{1});
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_TRUE(player->outOfMemoryHalt());
  EXPECT_TRUE(player->errorReported());
}

TEST(PlatformPlayerTest, NotifyErrorHaltsOnlyForTheHaltingCodes) {
  struct Case {
    int code;
    bool halts;
  } cases[] = {{1, true}, {2, true}, {3, true}, {8, true}, {4, false}, {6, false}, {10, false}, {15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakeHost host;
    PlayerHost block(&host);
    ASSERT_NE(block.CreatePlayer(), nullptr);
    PlatformPlayer& player = *block.player;
    player.NotifyError(c.code);
    // No decode or network load is under way here, so each code reaches the host unchanged.
    EXPECT_EQ(host.errors(), std::vector<int>{c.code});
    EXPECT_EQ(player.Tick().Halted() != 0, c.halts);
    EXPECT_EQ(player.outOfMemoryHalt(), c.code == 1);
    // Code 5 does not halt by itself, so it serves as a probe: it is added to the list only if the
    // first error left the player running.
    player.NotifyError(5);
    EXPECT_EQ(host.errors().size(), c.halts ? 1u : 2u) << "a halted player reports nothing more";
  }
  FakeHost host;
  PlayerHost block(&host);
  PlatformPlayer* silent = block.CreatePlayer();
  ASSERT_NE(silent, nullptr);
  // Without a host error group the flags are still kept.
  SI_Fncs table = *host.Table();
  table.groups[SI_Group_MainStageError] = nullptr;
  block.globals->DeleteCallbacks();
  // The globals take the table without its error group, so a missing group is no reason to refuse
  // the host.
  ASSERT_TRUE(block.globals->InitCallbacks(&table));
  silent->NotifyError(1);
  EXPECT_TRUE(silent->Tick().Halted());
}

}  // namespace

namespace {

TEST(IAllocatorTest, TheDecoderAllocatorRecordIsMadeOnceAndServesThePlayerHeap) {
  FakeHost host;
  PlayerHost block(&host);
  ASSERT_TRUE(block.InitGlobals());
  block.globals->DeleteCallbacks();  // so that only the record comes and goes below
  // The baseline for both arena checks, taken after the callbacks are gone and before the record
  // exists.
  size_t inUse = block.ArenaInUse();
  IAllocator* record = block.globals->GetIAllocator();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(block.globals->GetIAllocator(), record) << "one record per player";
  EXPECT_EQ(record->allocator, &block.globals->mainAllocator);
  EXPECT_EQ(record->globals, block.globals);
  auto* zeroed = static_cast<unsigned char*>(record->functions->ZeroNew(record, 64));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(zeroed, zeroed + 64), std::vector<unsigned char>(64, 0));
  void* plain = record->functions->New(record, 16);
  EXPECT_NE(plain, nullptr);
  record->functions->Delete(record, plain);
  record->functions->Delete(record, zeroed);
  record->functions->Delete(record, nullptr);
  // The blocks taken through the record have been given back, so what is still in use above the
  // baseline is the record and its table.
  EXPECT_GT(block.ArenaInUse(), inUse);
  block.globals->DestroyPlatform();
  EXPECT_EQ(block.ArenaInUse(), inUse) << "the record and its table go with the platform";
}

}  // namespace
