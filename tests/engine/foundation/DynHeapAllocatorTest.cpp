// The dynamic heap: which requests it serves, host units taken and given back, best fit,
// the splitting rule, blocks that are never split, and the host refusing memory.
#include "foundation/DynHeapAllocator.h"

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/PlayerHost.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Heap = DynHeapAllocator;

// The bytes a request takes in a piece: rounded, then the owner header.
size_t Needed(size_t request) { return ((((request + 3) & ~size_t(3)) + 7) & ~size_t(7)) + kAllocatorHeaderSize; }

// The request that needs exactly this many bytes of a piece.
size_t RequestFor(size_t needed) { return needed - kAllocatorHeaderSize; }

// The owner header sits directly before the address a caller gets, so stepping back by its size
// finds which allocator served the block. The pointer must not be null.
Allocator* OwnerOf(void* block) {
  return reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize)->owner;
}

// SetUp records a baseline and TearDown compares against it, so a test must free each block it
// takes. Members initialise in declaration order: block needs host, globals is bound from block,
// and heap from globals. Reordering them would bind references through objects not yet built.
class DynHeapTest : public ::testing::Test {
 protected:
  explicit DynHeapTest(bool hostMemoryAllowed = true)
      : block(&host, PlayerHost::kDefaultBlockSize, hostMemoryAllowed), globals(*block.globals) {}
  void SetUp() override {
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    // Read after the player is created, so that whatever creation took from the arena does not
    // count as a leak in TearDown.
    mainFree = block.ArenaFree();
  }
  void TearDown() override {
    EXPECT_EQ(block.ArenaFree(), mainFree) << "the fallback got everything back";
    EXPECT_EQ(host.blocksOutstanding(), 0u);
  }
  // The local block hides the PlayerHost member of the same name. Filling the full requested size
  // means a piece cut too short would be overrun here, upsetting later frees and counts. Null
  // passes through so that tests can check for a refusal.
  void* Take(size_t size) {
    void* block = heap.Alloc(size);
    if (block) std::memset(block, 0x6D, size);
    return block;
  }

  FakeHost host;
  PlayerHost block;
  PlatformGlobals& globals;
  PlatformPlayer* player = nullptr;
  size_t mainFree = 0;
  DynHeapAllocator& heap = globals.largeBlockAllocator;
};

TEST_F(DynHeapTest, SmallRequestsGoToTheFallback) {
  struct Case {
    // 4092 and 4093 both come to 4096 plus the header in Needed, yet only 4093 is dynamic. The
    // border therefore depends on the request before it is rounded to 8, not on the size of the
    // piece.
    size_t request;
    bool dynamic;
  } cases[] = {{0, false}, {100, false}, {4092, false}, {4093, true}, {4096, true}, {20000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    int calls = host.mallocCalls();
    void* block = Take(c.request);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OwnerOf(block) == &heap, c.dynamic);
    // One host call per dynamic case, because the previous case's Free emptied its unit and gave
    // it back, leaving nothing to reuse.
    EXPECT_EQ(host.mallocCalls(), calls + (c.dynamic ? 1 : 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    heap.Free(block);
  }
}

TEST_F(DynHeapTest, TakesAHostUnitAndGivesItBackWhenFree) {
  void* block = Take(5000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(host.mallocCalls(), 1);
  EXPECT_EQ(host.bytesOutstanding(), Heap::kHostUnit);
  EXPECT_EQ(heap.BytesAllocated(), Heap::kHostUnit);
  // 5000 is already a multiple of 8, so the piece takes 5000 plus the owner header. The free
  // remainder also pays for an item header of its own.
  size_t rest = Heap::kHostUnit - Heap::kOverhead - Needed(5000) - Heap::kItemHeaderSize;
  EXPECT_EQ(heap.GetFreeMemory(), rest);
  EXPECT_EQ(heap.GetLargestFree(), rest);
  heap.Free(block);
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  EXPECT_EQ(heap.BytesAllocated(), 0u);
  EXPECT_EQ(heap.GetFreeMemory(), 0u);
  EXPECT_EQ(heap.GetLargestFree(), 0u);
}

TEST_F(DynHeapTest, SplitsOnlyWhenAUsefulPieceRemains) {
  // The largest need a single host unit can serve. In the first case the leftover is kMinimumSplit
  // plus an item header, so exactly kMinimumSplit stays free. With 8 bytes more needed, the
  // leftover is too small and goes to the caller with the piece.
  const size_t room = Heap::kHostUnit - Heap::kOverhead;
  struct Case {
    const char* name;
    size_t needed;
    size_t expectFree;
  } cases[] = {
      {"leftover just enough for a minimal piece", room - (Heap::kMinimumSplit + Heap::kItemHeaderSize),
       Heap::kMinimumSplit},
      {"leftover one step short", room - (Heap::kMinimumSplit + Heap::kItemHeaderSize) + 8, 0},
      {"whole unit", room, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RequestFor undoes Needed only when the bytes without the header are a multiple of 8;
    // otherwise the heap would round up and miss the intended border.
    void* block = Take(RequestFor(c.needed));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.bytesOutstanding(), Heap::kHostUnit);
    EXPECT_EQ(heap.GetFreeMemory(), c.expectFree);
    heap.Free(block);
    EXPECT_EQ(host.blocksOutstanding(), 0u);
  }
}

TEST_F(DynHeapTest, LargeBlocksGetAHostBlockOfTheirOwnThatIsNeverSplit) {
  // One byte past the limit. Rounding works in steps of 8, so the later request of justLarge - 8
  // needs exactly 8 bytes less, which is enough to make its block splittable again.
  const size_t justLarge = RequestFor(Heap::kNoSplitAbove + 1);
  void* large = Take(justLarge);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(host.bytesOutstanding(), 2 * Heap::kHostUnit);
  EXPECT_EQ(heap.GetFreeMemory(), 0u) << "the rest of its host block is not handed out";
  void* other = Take(5000);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(host.mallocCalls(), 2);
  heap.Free(large);
  EXPECT_EQ(host.blocksOutstanding(), 1u);
  heap.Free(other);

  void* splittable = Take(justLarge - 8);
  ASSERT_NE(splittable, nullptr);
  EXPECT_GT(heap.GetFreeMemory(), 0u);
  heap.Free(splittable);
}

TEST_F(DynHeapTest, TakesTheBestFitAndMergesNeighboursOnFree) {
  // One host unit cut into five pieces and a free tail.
  void* p1 = Take(4096);
  void* p2 = Take(8192);
  void* p3 = Take(4096);
  void* p4 = Take(5000);
  void* p5 = Take(4096);
  ASSERT_TRUE(p1 && p2 && p3 && p4 && p5);
  ASSERT_EQ(host.mallocCalls(), 1);
  size_t tail = heap.GetFreeMemory();
  ASSERT_GT(tail, Needed(4500));
  // p1, p3 and p5 stay allocated, which keeps the two freed pieces from merging and the host unit
  // from going back.
  heap.Free(p2);
  heap.Free(p4);
  // This also shows that the tail is no larger than p2's piece, which is why the tail is the
  // better fit for the request made from its size below.
  EXPECT_EQ(heap.GetLargestFree(), Needed(8192));

  void* fits4 = Take(4500);  // fits p4's old piece best
  EXPECT_EQ(fits4, p4);
  void* fitsTail = Take(tail - kAllocatorHeaderSize - 64);  // too big for p4's, best in the tail
  EXPECT_GT(fitsTail, p5);
  heap.Free(fitsTail);
  heap.Free(fits4);

  // p1 next to the free p2 piece: they merge into one.
  heap.Free(p1);
  // Merging also recovers the item header between the two pieces: 4096 + 8192 = 12288 bytes, plus
  // two owner headers and that one item header.
  EXPECT_EQ(heap.GetLargestFree(), std::max(tail, Needed(4096) + Needed(8192) + Heap::kItemHeaderSize));
  heap.Free(p3);
  EXPECT_EQ(host.blocksOutstanding(), 1u);
  heap.Free(p5);
  EXPECT_EQ(host.blocksOutstanding(), 0u);
  EXPECT_EQ(heap.GetFreeMemory(), 0u);
}

TEST_F(DynHeapTest, HostRefusalReportsOnceAndFallsBackUntilABlockIsReturned) {
  void* held = Take(5000);
  ASSERT_NE(held, nullptr);
  host.RefuseMemory(true);
  // held's unit has no room for 40000 bytes, so the heap must ask the host, and that refusal
  // switches it off.
  EXPECT_EQ(Take(40000), nullptr);
  EXPECT_EQ(host.errors(), std::vector<int>{1});
  EXPECT_TRUE(heap.allocFailed());
  EXPECT_TRUE(player->outOfMemoryHalt());

  int calls = host.mallocCalls();
  void* fallback = Take(5000);  // would fit the free piece, but the heap is switched off
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(OwnerOf(fallback), globals.MainAllocator());
  EXPECT_EQ(host.mallocCalls(), calls);
  EXPECT_EQ(host.errors().size(), 1u);
  heap.Free(fallback);  // a block of another allocator goes to it
  EXPECT_EQ(block.ArenaFree(), mainFree);

  host.RefuseMemory(false);
  // held is the only block in its unit, so freeing it returns the unit to the host, and that
  // return is what clears the flag.
  heap.Free(held);
  EXPECT_FALSE(heap.allocFailed()) << "returning a host block clears the flag";
  void* again = Take(5000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(OwnerOf(again), &heap);
  heap.Free(again);
}

TEST_F(DynHeapTest, ResetAllocFailedFlagTurnsTheHeapBackOn) {
  // Only one call is refused, so afterwards the flag alone keeps the heap off. No host block is
  // held whose return could clear it.
  host.RefuseNextMallocs(1);
  EXPECT_EQ(Take(5000), nullptr);
  ASSERT_TRUE(heap.allocFailed());
  heap.ResetAllocFailedFlag();
  void* block = Take(5000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(OwnerOf(block), &heap);
  heap.Free(block);
}

TEST_F(DynHeapTest, RefusalAtEveryPointLeavesNothingBehind) {
  for (int allowed = 0; allowed < 8; ++allowed) {
    SCOPED_TRACE(allowed);
    host.AllowMallocs(allowed);
    // With allowed at 0 no host block is ever returned, so the flag from that pass would stay set
    // and send the next pass to the fallback.
    heap.ResetAllocFailedFlag();
    std::vector<void*> blocks;
    for (size_t size : {5000, 60000, 4093, 30000, 100, 9000, 70000, 12000, 20000, 4500}) {
      void* block = Take(size);
      if (block) blocks.push_back(block);
    }
    // Freeing every second block first leaves gaps between used pieces; the second loop then frees
    // pieces whose neighbours may already be free, which exercises merging on both sides.
    for (size_t i = 0; i < blocks.size(); i += 2) heap.Free(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) heap.Free(blocks[i]);
    EXPECT_EQ(host.blocksOutstanding(), 0u);
    EXPECT_EQ(heap.BytesAllocated(), 0u);
    // Outside the inner loop, block is the fixture's PlayerHost again.
    EXPECT_EQ(block.ArenaFree(), mainFree);
  }
}

class DynHeapWithoutHostMemoryTest : public DynHeapTest {
 protected:
  DynHeapWithoutHostMemoryTest() : DynHeapTest(false) {}
};

// Unlike a refusal by the host, memory that is not allowed gives null without a host call or an
// error report. A request of 100 is below the dynamic border and is served by the fallback.
TEST_F(DynHeapWithoutHostMemoryTest, LargeRequestsFailQuietlyAndSmallOnesStillWork) {
  EXPECT_EQ(Take(5000), nullptr);
  EXPECT_EQ(host.mallocCalls(), 0);
  EXPECT_TRUE(host.errors().empty());
  void* small = Take(100);
  ASSERT_NE(small, nullptr);
  heap.Free(small);
}

// The list links the caller's items directly, so they must outlive it. After the inserts the order
// is items 3, 1, 2, 0, 4, with sizes 100, 100, 200, 300, 500.
TEST(OrderedLinkedListTest, KeepsAscendingOrderNewestFirstAmongEquals) {
  OrderedLinkedListItem items[5] = {};
  const int32_t sizes[5] = {300, 100, 200, 100, 500};
  OrderedLinkedList list;
  for (int i = 0; i < 5; ++i) {
    items[i].size = sizes[i];
    list.Insert(&items[i]);
  }
  EXPECT_EQ(list.GetLargestSize(), 500);
  // The lookup also takes the item off the list. Items 3 and 2 leave here and item 4 by Remove, so
  // the last two lookups for 0 yield items 1 and 0, and the empty list reports a largest size of
  // 0.
  EXPECT_EQ(list.GetFirstGreaterOrEqualThan(100), &items[3]);
  EXPECT_EQ(list.GetFirstGreaterOrEqualThan(150), &items[2]);
  list.Remove(&items[4]);
  list.Remove(&items[4]);  // no longer on the list: nothing happens
  EXPECT_EQ(list.GetLargestSize(), 300);
  EXPECT_EQ(list.GetFirstGreaterOrEqualThan(301), nullptr);
  EXPECT_EQ(list.GetFirstGreaterOrEqualThan(0), &items[1]);
  EXPECT_EQ(list.GetFirstGreaterOrEqualThan(0), &items[0]);
  EXPECT_EQ(list.GetLargestSize(), 0);
}

}  // namespace
