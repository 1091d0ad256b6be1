// The per-player globals: setting up and tearing down the pools, allocators and services,
// the native registry, base blocks from host memory, and shortages at every size of block.
#include "core/CoreGlobals.h"

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/PlayerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What a player does with its pools between Init and Destroy, keeping what it got.
struct PoolUse {
  std::vector<void*> small, items12, items24, items52;

  void Run(CoreGlobals& globals) {
    for (size_t i = 0; i < 600; ++i) {
      if (globals.smallBlockAllocator) Keep(small, globals.smallBlockAllocator->Alloc(i % 48), i % 48);
      Keep(items12, globals.itemPool12.Alloc(), kItemPool12Size);
      Keep(items24, globals.itemPool24.Alloc(), kItemPool24Size);
      Keep(items52, globals.itemPool52.Alloc(), kItemPool52Size);
    }
    // Give half back so that the pools hold partial chunks when they are destroyed.
    // Blocks of the fallback allocator are the caller's to free; pool items go with their pools.
    for (size_t i = 0; i < small.size(); ++i) {
      if (i % 2 == 0 || !globals.chunkMediator.IsChunkAllocation(small[i])) globals.smallBlockAllocator->Free(small[i]);
    }
    for (size_t i = 0; i < items12.size(); i += 2) globals.itemPool12.Free(items12[i]);
    globals.chunkMediator.FreeEmpties();
  }
  static void Keep(std::vector<void*>& list, void* block, size_t size) {
    if (!block) return;
    std::memset(block, 0x3C, size);
    list.push_back(block);
  }
};

class CoreGlobalsTest : public ::testing::Test {
 protected:
  FakeHost host;
};

TEST_F(CoreGlobalsTest, SetsUpAndTearsDownEveryPool) {
  PlayerHost block(&host);
  size_t initialFree = block.ArenaFree();
  ASSERT_GT(initialFree, 0u);
  PlatformGlobals& globals = *block.globals;
  EXPECT_EQ(globals.MainAllocator(), &globals.mainAllocator);
  EXPECT_EQ(globals.mainAllocator.arena(), block.arena) << "the main allocator is bound to the block's arena";
  ASSERT_TRUE(block.InitGlobals());
  ASSERT_NE(globals.smallBlockAllocator, nullptr);
  ASSERT_NE(globals.emptyString, nullptr);
  EXPECT_STREQ(globals.emptyString, "");
  EXPECT_NE(globals.asyncManager, nullptr);
  EXPECT_NE(globals.soundMix, nullptr);
  EXPECT_NE(globals.security, nullptr);
  EXPECT_EQ(globals.textInsertMode, 1u);
  EXPECT_EQ(globals.avHardwareDisabled, 1u);
  EXPECT_EQ(globals.renderTablesBuilt, 0u);
  ASSERT_NE(globals.xmlEntityTable, nullptr);
  EXPECT_STREQ(globals.xmlEntityTable[0], "&amp");
  ASSERT_NE(globals.defaultAuxiliaryData, nullptr);
  EXPECT_EQ(globals.itemPool12.itemSize(), kItemPool12Size);
  EXPECT_EQ(globals.itemPool52.itemSize(), kItemPool52Size);
  EXPECT_GE(kItemPool12Size, 3 * sizeof(void*)) << "a bucket is a key, a value and a link";
  EXPECT_EQ(globals.LargeBufferAllocator(), globals.MainAllocator());
  PoolUse use;
  use.Run(globals);
  EXPECT_EQ(use.items52.size(), 600u);
  block.DestroyGlobals();
  EXPECT_EQ(globals.smallBlockAllocator, nullptr);
  EXPECT_EQ(globals.soundMix, nullptr);
  EXPECT_EQ(globals.defaultAuxiliaryData, nullptr);
  EXPECT_EQ(block.ArenaFree(), initialFree) << "everything went back to the arena";
}

TEST_F(CoreGlobalsTest, NativeRegistryHoldsTheBuiltInClassesInSearchOrder) {
  PlayerHost block(&host);
  ASSERT_TRUE(block.InitGlobals());
  const NativeClassTable& table = block.globals->nativeClassTable;
  ASSERT_EQ(table.count, 42);
  EXPECT_EQ(table.pairs[0].id, 101u);
  EXPECT_EQ(table.pairs[7].id, 900u);
  EXPECT_EQ(table.pairs[41].id, 1106u);
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < table.count; ++i) ids.push_back(table.pairs[i].id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "every id is registered once";
  bool found = false;
  EXPECT_EQ(table.Lookup(2107, &found), nullptr);
  EXPECT_TRUE(found) << "2107 is registered, without a procedure";
  table.Lookup(402, &found);
  EXPECT_FALSE(found);
}

TEST_F(CoreGlobalsTest, WithHostMemoryBaseBlocksComeFromTheDynamicHeapWhenMainRunsLow) {
  // A block too small to keep a large base block and the main allocator's reserve.
  PlayerHost block(&host, 28 * 1024, true);
  PlatformGlobals& globals = *block.globals;
  ASSERT_TRUE(block.InitGlobals());
  ASSERT_NE(block.CreatePlayer(), nullptr);
  EXPECT_EQ(globals.LargeBufferAllocator(), &globals.largeBlockAllocator);
  // The shared auxiliary record already took a base block of host memory.
  EXPECT_EQ(host.blocksOutstanding(), 1u);
  EXPECT_EQ(globals.largeBlockAllocator.BytesAllocated(), FakeHost::kUnitSize);
  std::vector<void*> items;
  while (host.blocksOutstanding() == 1) {
    void* item = globals.itemPool24.Alloc();
    ASSERT_NE(item, nullptr);
    items.push_back(item);
  }
  EXPECT_EQ(host.blocksOutstanding(), 2u) << "a full base block makes the mediator take another";
  for (void* item : items) globals.itemPool24.Free(item);
  globals.chunkMediator.FreeEmpties();
  EXPECT_EQ(host.blocksOutstanding(), 1u) << "an empty base block goes back to the host";
  block.DestroyPlayer();
  block.DestroyGlobals();
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  EXPECT_TRUE(host.errors().empty());
}

// Blocks from too small for anything up to roomy, with and without host memory: every
// failure on the way is handled and everything goes back.
TEST_F(CoreGlobalsTest, EveryShortageIsHandledWithoutLeaks) {
  for (bool hostMemory : {false, true}) {
    for (size_t size = 8 * 1024; size <= 160 * 1024; size += 1536) {
      SCOPED_TRACE(testing::Message() << "host memory " << hostMemory << ", block " << size);
      FakeHost host;
      host.AllowMallocs(int(size / 1536) % 3);
      {
        PlayerHost block(&host, size, hostMemory);
        size_t initialInUse = block.ArenaInUse();
        if (block.InitGlobals() && block.CreatePlayer()) {
          PoolUse use;
          use.Run(*block.globals);
        }
        block.DestroyPlayer();
        block.DestroyGlobals();
        // Growing into host memory fences off the old top for good: a few words per region.
        size_t regions = 0;
        for (DlExtraRegion* region = block.arena->extraChain; region; region = region->next) ++regions;
        ASSERT_LE(block.ArenaInUse(), initialInUse + regions * (kDlMinChunk + 3 * kDlWordSize));
        if (regions == 0) {
          ASSERT_EQ(block.ArenaInUse(), initialInUse);
        }
      }
      ASSERT_EQ(host.blocksOutstanding(), 0u);
      ASSERT_LE(host.errors().size(), 1u) << "out of memory is reported once";
    }
  }
}

}  // namespace
