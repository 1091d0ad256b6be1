// The chunk mediator: where base blocks come from, how they are carved, buddy splitting and
// merging, the range table, giving empty blocks back, and running out of memory.
#include "foundation/ChunkAllocationMediator.h"

#include "PoolTestAllocators.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

size_t UsageOf(void* chunk) { return static_cast<MediatorChunk*>(chunk)->baseBlock->usage; }

void* At(uintptr_t address) { return reinterpret_cast<void*>(address); }

struct Layout {
  const char* name;
  size_t offset;       // where the base block starts in the placed allocator's buffer
  size_t largestFree;  // what the main allocator claims to have
  bool dynamicHeap;    // whether a dynamic heap is there to take the block from
  size_t size;         // block size asked for
  size_t chunks[3];    // free chunks of each class after carving
  size_t start, end;   // chunk range, as offsets into the buffer
};

TEST(ChunkAllocationMediatorTest, CarvesBaseBlocksIntoChunksAndRecordsTheirRange) {
  const Layout layouts[] = {
      {"small block, pieces between header and first chunk", 16, 0, false, 0x2000, {3, 1, 1}, 512, 8192},
      {"large block from the dynamic heap, pieces at both ends", 16, 0, true, 0x7C00, {14, 2, 1}, 512, 31744},
      {"large block from main, range across a 32 KB page", 16400, 40000, false, 0x7C00, {14, 1, 1}, 16896, 47104},
      {"header does not fit before the first aligned chunk", 2040, 0, false, 0x2000, {2, 1, 1}, 2560, 8192},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    PlacedAllocator main, dynamic;
    main.largestFree = layout.largestFree;
    PlacedAllocator& from = layout.dynamicHeap ? dynamic : main;
    from.PlaceNextAt(layout.offset);
    ChunkAllocationMediator placed;
    ASSERT_TRUE(placed.Init(&main, layout.dynamicHeap ? &dynamic : nullptr, 2048));

    void* chunk = placed.Alloc(0);
    ASSERT_NE(chunk, nullptr);
    placed.Free(chunk, 0);
    ASSERT_TRUE(from.inUse());
    if (!layout.dynamicHeap) {
      EXPECT_EQ(main.lastSize, layout.end - layout.offset) << "trimmed to a 2048 boundary";
    }
    uintptr_t base = from.base();
    EXPECT_EQ(placed.BaseBlockCount(), 1u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(placed.FreeChunkCount(k), layout.chunks[k]) << "class " << k;
    EXPECT_TRUE(placed.IsChunkAllocation(At(base + layout.start)));
    EXPECT_FALSE(placed.IsChunkAllocation(At(base + layout.start - 1)));
    EXPECT_TRUE(placed.IsChunkAllocation(At(base + layout.end - 1)));
    EXPECT_FALSE(placed.IsChunkAllocation(At(base + layout.end)));
    EXPECT_EQ(placed.IsChunkAllocation(At(base + 32768)), layout.start < 32768 && layout.end > 32768);
    placed.Destroy();
    EXPECT_FALSE(from.inUse());
    EXPECT_EQ(main.small.live(), 0);
  }
}

struct SourceCase {
  size_t largestFree;
  bool dynamicHeap;
  bool expectDynamic;
  size_t expectSize;
};

TEST(ChunkAllocationMediatorTest, TakesBigBlocksFromMainOnlyWhileItKeepsItsReserve) {
  const SourceCase cases[] = {
      {34744, true, false, 0x7C00},  {34743, true, true, 0x7C00},   {34743, false, false, 0x4000},
      {19385, false, false, 0x4000}, {19384, false, false, 0x2000}, {0, false, false, 0x2000},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.largestFree);
    RecordingAllocator main, dynamic;
    main.largestFree = c.largestFree;
    ChunkAllocationMediator mediator;
    ASSERT_TRUE(mediator.Init(&main, c.dynamicHeap ? &dynamic : nullptr, 2048));
    main.sizes.clear();
    ASSERT_NE(mediator.Alloc(0), nullptr);
    RecordingAllocator& expected = c.expectDynamic ? dynamic : main;
    RecordingAllocator& other = c.expectDynamic ? main : dynamic;
    ASSERT_FALSE(expected.sizes.empty());
    EXPECT_EQ(expected.sizes.front(), c.expectSize);
    if (c.expectDynamic) {
      EXPECT_EQ(other.sizes.size(), 1u) << "only the table entry comes from main";
    }
    mediator.Destroy();
    EXPECT_EQ(main.live(), 0);
    EXPECT_EQ(dynamic.live(), 0);
  }
}

// The layout of the first case above: a 512 and a 1024 piece before three 2048 chunks.
class BuddyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.PlaceNextAt(16);
    ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
    base = main.base();
    mediator.Free(mediator.Alloc(0), 0);  // lays out the block
    // Take the two gap pieces so that later chunks come from whole 2048 chunks.
    gap512 = mediator.Alloc(2);
    gap1024 = mediator.Alloc(1);
    ASSERT_EQ(gap512, At(base + 512));
    ASSERT_EQ(gap1024, At(base + 1024));
  }
  void TearDown() override { mediator.Destroy(); }

  PlacedAllocator main;
  ChunkAllocationMediator mediator;
  uintptr_t base = 0;
  void* gap512 = nullptr;
  void* gap1024 = nullptr;
};

TEST_F(BuddyTest, SplitsOneWholeChunkAndMergesItBackInAnyFreeOrder) {
  const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}, {0, 2, 1, 3}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
    size_t before = UsageOf(gap512);
    void* quarters[4];
    for (void*& q : quarters) q = mediator.Alloc(2);
    EXPECT_EQ(UsageOf(quarters[0]), before + 2048 + 1024 + 512 + 512 + (1024 + 512) + 512);
    std::vector<uintptr_t> addresses;
    for (void* q : quarters) addresses.push_back(reinterpret_cast<uintptr_t>(q));
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses[0] % 2048, 0u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(addresses[i], addresses[0] + 512 * size_t(i));
    EXPECT_EQ(mediator.FreeChunkCount(0), 2u);
    EXPECT_EQ(mediator.FreeChunkCount(2), 0u);
    for (int i : order) mediator.Free(quarters[i], 2);
    EXPECT_EQ(mediator.FreeChunkCount(0), 3u);
    EXPECT_EQ(mediator.FreeChunkCount(1), 0u);
    EXPECT_EQ(mediator.FreeChunkCount(2), 0u);
    EXPECT_EQ(UsageOf(gap512), before);
  }
}

TEST_F(BuddyTest, CountsEverySplitAndReturnsToZeroWhenAllIsFree) {
  size_t before = UsageOf(gap512);
  EXPECT_EQ(before, 512u + 1024u);
  void* quarter = mediator.Alloc(2);
  EXPECT_EQ(UsageOf(quarter), before + 2048 + 1024 + 512);
  void* half = mediator.Alloc(1);  // the other half of the same 2048 chunk
  EXPECT_EQ(reinterpret_cast<uintptr_t>(half), reinterpret_cast<uintptr_t>(quarter) + 1024);
  mediator.Free(quarter, 2);
  mediator.Free(half, 1);
  mediator.Free(gap512, 2);
  mediator.Free(gap1024, 1);
  EXPECT_EQ(UsageOf(At(base + 2048)), 0u);
  EXPECT_EQ(mediator.FreeChunkCount(0), 3u);
  EXPECT_EQ(mediator.FreeChunkCount(1), 1u);
  EXPECT_EQ(mediator.FreeChunkCount(2), 1u);
  EXPECT_TRUE(mediator.IsChunkAllocation(At(base + 2048)));
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
  EXPECT_FALSE(main.inUse());
  EXPECT_FALSE(mediator.IsChunkAllocation(At(base + 2048)));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(mediator.FreeChunkCount(k), 0u);
}

// A chunk or free piece of one base block, as an address range.
struct Piece {
  uintptr_t start;
  size_t size;
  bool operator<(const Piece& other) const { return start < other.start; }
  bool operator==(const Piece& other) const { return start == other.start && size == other.size; }
};

struct LiveChunk {
  void* address;
  int classNumber;
};

// A dynamic-heap base block at a chosen offset: nothing trims it, so its chunk range has
// pieces of the smaller classes before and after the aligned middle, depending on the offset.
class PlacedBlock {
 public:
  explicit PlacedBlock(size_t offset) {
    dynamic.PlaceNextAt(offset);
    ok = mediator.Init(&main, &dynamic, 2048);
    void* first = ok ? mediator.Alloc(0) : nullptr;
    ok = first != nullptr;
    if (!ok) return;
    block = static_cast<MediatorChunk*>(first)->baseBlock;
    mediator.Free(first, 0);
    whole = Pieces({});
  }

  // Takes chunks of every class in turn until the block has none left.
  void Fill(std::vector<LiveChunk>* live) {
    static const int kPattern[] = {2, 1, 0, 2, 2, 1};
    for (bool took = true; took;) {
      took = false;
      for (int k : kPattern) {
        void* chunk = mediator.Alloc(k);
        if (!chunk) continue;
        live->push_back({chunk, k});
        took = true;
      }
    }
  }

  // The live chunks and the free lists' pieces in address order. Every free piece belongs
  // to this block and is aligned to its class size; together with the live chunks the
  // pieces must tile the chunk range, or two of them overlap (or memory went missing).
  std::vector<Piece> Pieces(const std::vector<LiveChunk>& live) const {
    std::vector<Piece> pieces;
    for (const LiveChunk& chunk : live) {
      pieces.push_back({reinterpret_cast<uintptr_t>(chunk.address), mediator.ClassSize(chunk.classNumber)});
    }
    for (int k = 0; k < mediator.ClassCount(); ++k) {
      size_t size = mediator.ClassSize(k);
      // The lower half of a split chunk keeps the bigger classes' marks of that chunk.
      uintptr_t ownAndSmallerMarks = k == 0 ? ~uintptr_t(0) : ~((uintptr_t(1) << (k - 1)) - 1);
      for (const MediatorChunk* free = mediator.FirstFreeChunk(k); free; free = free->next) {
        uintptr_t start = reinterpret_cast<uintptr_t>(free);
        EXPECT_EQ(free->baseBlock, block);
        EXPECT_EQ(start % size, 0u) << "a piece on the free list of class " << k << " is not one of that class";
        EXPECT_EQ(free->classMarks & ownAndSmallerMarks, 0u) << "a free piece marked as handed out";
        pieces.push_back({start, size});
      }
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
  }

  ::testing::AssertionResult Tiles(const std::vector<LiveChunk>& live) const {
    uintptr_t at = block->start;
    for (const Piece& piece : Pieces(live)) {
      if (piece.start != at) {
        return ::testing::AssertionFailure() << (piece.start < at ? "overlap" : "hole") << " at range offset "
                                             << (std::min(piece.start, at) - block->start);
      }
      at += piece.size;
    }
    if (at != block->end) return ::testing::AssertionFailure() << "the pieces end short of the range";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult FreeAt(std::vector<LiveChunk>* live, size_t index) {
    mediator.Free((*live)[index].address, (*live)[index].classNumber);
    live->erase(live->begin() + long(index));
    return Tiles(*live);
  }

  PlacedAllocator main, dynamic;
  ChunkAllocationMediator mediator;
  const MediatorBaseBlock* block = nullptr;
  std::vector<Piece> whole;  // the free pieces of the freshly carved block
  bool ok = false;
};

using FreeOrder = void (*)(std::vector<LiveChunk>*);

struct OrderCase {
  const char* name;
  FreeOrder arrange;
};

TEST(ChunkAllocationMediatorTest, BuddiesNeverMergeAcrossTheRangeAtAnyBlockOffset) {
  const OrderCase orders[] = {
      {"as taken", [](std::vector<LiveChunk>*) {}},
      {"last taken first", [](std::vector<LiveChunk>* live) { std::reverse(live->begin(), live->end()); }},
      {"by address",
       [](std::vector<LiveChunk>* live) {
         std::sort(live->begin(), live->end(),
                   [](const LiveChunk& a, const LiveChunk& b) { return a.address < b.address; });
       }},
      {"scattered",
       [](std::vector<LiveChunk>* live) {
         for (size_t i = 0; i < live->size(); ++i) std::swap((*live)[i], (*live)[(i * 7 + 3) % live->size()]);
       }},
  };
  for (size_t offset = 16; offset <= 2048; offset += 16) {
    for (const OrderCase& order : orders) {
      SCOPED_TRACE(testing::Message() << "block at offset " << offset << ", freed " << order.name);
      PlacedBlock placed(offset);
      ASSERT_TRUE(placed.ok);
      std::vector<LiveChunk> live;
      placed.Fill(&live);
      ASSERT_TRUE(placed.Tiles(live));
      for (int k = 0; k < 3; ++k) ASSERT_EQ(placed.mediator.FreeChunkCount(k), 0u);

      // Every other chunk back, the block filled again, then everything back, in the
      // order's sequence and checked after every step.
      order.arrange(&live);
      for (size_t i = 0; i < live.size(); ++i) {  // the next one moves into i and is skipped
        ASSERT_TRUE(placed.FreeAt(&live, i));
      }
      placed.Fill(&live);
      ASSERT_TRUE(placed.Tiles(live)) << "after filling again";
      order.arrange(&live);
      while (!live.empty()) ASSERT_TRUE(placed.FreeAt(&live, 0));
      EXPECT_EQ(placed.block->usage, 0u);
      EXPECT_EQ(placed.Pieces({}), placed.whole) << "merged back into the carved block";
      placed.mediator.FreeEmpties();
      EXPECT_EQ(placed.mediator.BaseBlockCount(), 0u);
      EXPECT_FALSE(placed.dynamic.inUse());
    }
  }
}

TEST(ChunkAllocationMediatorTest, FreeEmptiesReturnsEveryEmptyBlockAndKeepsUsedOnes) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  std::vector<void*> chunks;
  for (int i = 0; i < 40; ++i) {
    void* chunk = mediator.Alloc(i % 3);
    ASSERT_NE(chunk, nullptr);
    std::memset(static_cast<char*>(chunk) + 2 * sizeof(void*), 0x5A, mediator.ClassSize(i % 3) - 2 * sizeof(void*));
    chunks.push_back(chunk);
  }
  size_t blocks = mediator.BaseBlockCount();
  EXPECT_GT(blocks, 3u);
  void* kept = chunks[17];
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i] != kept) mediator.Free(chunks[i], int(i % 3));
  }
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 1u);
  EXPECT_TRUE(mediator.IsChunkAllocation(kept));
  // Whatever is handed out now lies in the surviving block or in new ones, never in freed memory.
  std::vector<void*> again;
  for (int i = 0; i < 30; ++i) {
    void* chunk = mediator.Alloc(0);
    ASSERT_NE(chunk, nullptr);
    std::memset(static_cast<char*>(chunk) + 2 * sizeof(void*), 0xA5, 2048 - 2 * sizeof(void*));
    again.push_back(chunk);
  }
  for (void* chunk : again) mediator.Free(chunk, 0);
  mediator.Free(kept, 17 % 3);
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

TEST(ChunkAllocationMediatorTest, OutOfMemoryIsReportedOnceAndGivesNull) {
  FakeHost host;
  PlayerHost block(&host);
  ASSERT_NE(block.CreatePlayer(), nullptr);
  PlatformPlayer& player = *block.player;
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  mediator.SetOutOfMemoryHook(
      [](void* owner) { static_cast<PlatformPlayer*>(owner)->NotifyError(ZI_ErrorOutOfMemory); }, &player);
  main.RefuseAll(true);
  EXPECT_EQ(mediator.Alloc(2), nullptr);
  EXPECT_EQ(mediator.Alloc(0), nullptr);
  EXPECT_EQ(host.errors(), std::vector<int>{1});
  EXPECT_TRUE(player.Tick().Halted());
  EXPECT_TRUE(player.outOfMemoryHalt());
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

TEST(ChunkAllocationMediatorTest, BlockThatCannotBeEnteredInTheTableIsNotUsed) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));  // allocations 1 and 2: the table and its bucket array
  main.RefuseAfter(3);                               // the base block, but not its table entry
  EXPECT_EQ(mediator.Alloc(0), nullptr);
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(mediator.FreeChunkCount(k), 0u);
  EXPECT_EQ(main.live(), 2);
  main.RefuseAfter(-1);
  void* chunk = mediator.Alloc(1);
  ASSERT_NE(chunk, nullptr);
  EXPECT_TRUE(mediator.IsChunkAllocation(chunk));
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

TEST(ChunkAllocationMediatorTest, InitRefusesWhatItCannotServe) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  EXPECT_FALSE(mediator.Init(nullptr, nullptr, 2048));
  EXPECT_FALSE(mediator.Init(&main, nullptr, 3000));
  EXPECT_FALSE(mediator.Init(&main, nullptr, 256));
  main.RefuseAll(true);
  EXPECT_FALSE(mediator.Init(&main, nullptr, 2048)) << "no block table";
  main.RefuseAll(false);
  main.RefuseAfter(main.allocs() + 1);
  EXPECT_FALSE(mediator.Init(&main, nullptr, 2048)) << "a block table without buckets";
  EXPECT_EQ(main.live(), 0);
  main.RefuseAfter(-1);
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  EXPECT_EQ(mediator.ClassCount(), 3);
  EXPECT_EQ(mediator.GetClassNumber(1024), 1);
  EXPECT_EQ(mediator.GetClassNumber(512), 2);
  EXPECT_EQ(mediator.GetClassNumber(777), 0);
  EXPECT_EQ(mediator.Alloc(3), nullptr);
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

}  // namespace
