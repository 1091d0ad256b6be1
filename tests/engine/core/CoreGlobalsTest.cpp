// The memory part of the per-player globals: setting up and tearing down the pools and
// allocators, base blocks from host memory, and failures at every allocation on the way.
#include "core/CoreGlobals.h"

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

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
  TestAllocator main;
  PlatformPlayer player;
};

TEST_F(CoreGlobalsTest, SetsUpAndTearsDownEveryPool) {
  {
    PlatformGlobals globals(&main, false);
    EXPECT_EQ(main.allocs(), 0) << "the constructor allocates nothing";
    ASSERT_TRUE(globals.InitMem());
    ASSERT_NE(globals.smallBlockAllocator, nullptr);
    globals.chunkMediator.SetPlatformPlayer(&player);
    ASSERT_TRUE(globals.Init());
    ASSERT_NE(globals.emptyString, nullptr);
    EXPECT_STREQ(globals.emptyString, "");
    EXPECT_EQ(globals.itemPool12.itemSize(), kItemPool12Size);
    EXPECT_EQ(globals.itemPool52.itemSize(), kItemPool52Size);
    EXPECT_GE(kItemPool12Size, 3 * sizeof(void*)) << "a bucket is a key, a value and a link";
    EXPECT_EQ(globals.LargeBufferAllocator(), &main);
    PoolUse use;
    use.Run(globals);
    EXPECT_EQ(use.items52.size(), 600u);
    globals.Destroy();
    globals.DestroyMem();
    EXPECT_EQ(globals.smallBlockAllocator, nullptr);
  }
  EXPECT_EQ(main.live(), 0);
}

TEST_F(CoreGlobalsTest, WithHostMemoryBaseBlocksComeFromTheDynamicHeapWhenMainRunsLow) {
  PlatformGlobals globals(&main, true);  // the test allocator reports no free memory: always low
  ConnectFakeHost(&host, &globals, &player);
  ASSERT_TRUE(globals.InitMem());
  globals.chunkMediator.SetPlatformPlayer(&player);
  ASSERT_TRUE(globals.Init());
  EXPECT_EQ(globals.LargeBufferAllocator(), &globals.largeBlockAllocator);
  void* item = globals.itemPool24.Alloc();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(host.blocksOutstanding(), 1u);
  EXPECT_EQ(globals.largeBlockAllocator.BytesAllocated(), FakeHost::kUnitSize);
  globals.itemPool24.Free(item);
  globals.chunkMediator.FreeEmpties();
  EXPECT_EQ(host.blocksOutstanding(), 0u) << "an empty base block goes back to the host";
  globals.Destroy();
  globals.DestroyMem();
  EXPECT_EQ(main.live(), 0);
  EXPECT_TRUE(host.errors().empty());
}

// Every allocation of the main allocator, and every host request, refused in turn.
TEST_F(CoreGlobalsTest, EveryRefusedAllocationIsHandledWithoutLeaks) {
  for (bool hostMemory : {false, true}) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(testing::Message() << "host memory " << hostMemory << ", refused after " << n);
      FakeHost host;
      TestAllocator main;
      PlatformPlayer player;
      main.RefuseAfter(n);
      host.AllowMallocs(n % 3);
      {
        PlatformGlobals globals(&main, hostMemory);
        ConnectFakeHost(&host, &globals, &player);
        player.SetHostErrorCallback(FakeHostError, &host);
        if (globals.InitMem()) {
          globals.chunkMediator.SetPlatformPlayer(&player);
          globals.Init();
          PoolUse use;
          use.Run(globals);
        }
        globals.Destroy();
        globals.DestroyMem();
      }
      ASSERT_EQ(main.live(), 0);
      ASSERT_EQ(host.blocksOutstanding(), 0u);
      ASSERT_LE(host.errors().size(), 1u) << "out of memory is reported once";
      if (main.refusals() == 0) break;
    }
  }
}

}  // namespace
