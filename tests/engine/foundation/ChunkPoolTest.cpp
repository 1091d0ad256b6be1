// Item pools and the small-block allocator: items handed out and taken back across many
// chunks without overlap, chunks going back when empty (but the one kept), the size index,
// and every allocation failure on the way handled without a leak.
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The byte that marks item number index. The factor 31 is odd, so the value repeats only after 256
// indices: 0 gives 7, 1 gives 38, 256 gives 7 again. Items handed out close together therefore
// carry different bytes.
uint8_t PatternOf(size_t index) { return uint8_t(index * 31u + 7u); }

void Fill(void* item, size_t size, size_t index) { std::memset(item, PatternOf(index), size); }

// True when each of the size bytes still carries the mark Fill set for that index. A size of 0 is
// true without reading item.
bool Holds(const void* item, size_t size, size_t index) {
  const auto* bytes = static_cast<const uint8_t*>(item);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != PatternOf(index)) return false;
  }
  return true;
}

// One parameter set. expectItemSize is itemSize rounded up to a multiple of 4, or of 8 when
// aligned is set, so 1 becomes 4 and an aligned 20 becomes 24.
struct PoolCase {
  size_t itemSize;
  size_t chunkSize;
  bool aligned;
  size_t expectItemSize;
};

class ChunkAllocatorTest : public ::testing::TestWithParam<PoolCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(mediator.Init(&main, nullptr, 2048)); }
  void TearDown() override {
    mediator.Destroy();
    EXPECT_EQ(main.live(), 0);
  }
  TestAllocator main;
  ChunkAllocationMediator mediator;
};

TEST_P(ChunkAllocatorTest, HandsOutAndTakesBackItemsAcrossManyChunks) {
  const PoolCase& c = GetParam();
  ChunkAllocator pool;
  ASSERT_TRUE(pool.Init(&mediator, c.itemSize, c.chunkSize, c.aligned));
  ASSERT_EQ(pool.itemSize(), c.expectItemSize);
  const size_t perChunk = (c.chunkSize - ChunkAllocator::kHeaderSize) / c.expectItemSize;
  ASSERT_EQ(pool.itemsPerChunk(), perChunk);

  // Seven full chunks and one item more, so an eighth chunk has to open whatever perChunk is.
  const size_t count = perChunk * 7 + 1;
  const size_t chunks = 8;
  std::vector<void*> items(count);
  for (size_t i = 0; i < count; ++i) {
    items[i] = pool.Alloc();
    ASSERT_NE(items[i], nullptr);
    uintptr_t address = reinterpret_cast<uintptr_t>(items[i]);
    EXPECT_EQ(address % (c.aligned ? 8 : 4), 0u);
    // Chunks have to start at multiples of their size; the remainder is then the item's offset in
    // its chunk.
    EXPECT_GE(address % c.chunkSize, ChunkAllocator::kHeaderSize) << "item overlaps its chunk header";
    // Marks the rounded size, not the requested one: an aligned 20-byte item is filled for 24
    // bytes, so items laid out too closely would overwrite each other's marks.
    Fill(items[i], c.expectItemSize, i);
  }
  EXPECT_EQ(pool.chunkCount(), chunks);
  for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Holds(items[i], c.expectItemSize, i)) << i;

  for (size_t i = 1; i < count; i += 2) pool.Free(items[i]);
  for (size_t i = 0; i < count; i += 2) ASSERT_TRUE(Holds(items[i], c.expectItemSize, i)) << i;
  for (size_t i = 1; i < count; i += 2) {
    items[i] = pool.Alloc();
    ASSERT_NE(items[i], nullptr);
    Fill(items[i], c.expectItemSize, i);
  }
  EXPECT_EQ(pool.chunkCount(), chunks) << "freed items are reused before new chunks are taken";
  for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Holds(items[i], c.expectItemSize, i)) << i;

  for (void* item : items) pool.Free(item);
  EXPECT_EQ(pool.chunkCount(), 1u) << "one emptied chunk is kept";
  mediator.FreeEmpties();
  EXPECT_EQ(pool.chunkCount(), 0u);
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
}

TEST_P(ChunkAllocatorTest, OneEmptiedChunkIsKeptAndFurtherOnesGoBackAtOnce) {
  const PoolCase& c = GetParam();
  ChunkAllocator pool;
  ASSERT_TRUE(pool.Init(&mediator, c.itemSize, c.chunkSize, c.aligned));
  std::vector<void*> first;
  for (size_t i = 0; i < pool.itemsPerChunk(); ++i) first.push_back(pool.Alloc());
  void* next = pool.Alloc();  // opens a second chunk
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(pool.chunkCount(), 2u);
  for (void* item : first) pool.Free(item);
  EXPECT_EQ(pool.chunkCount(), 2u) << "the first chunk to empty is kept";
  // Empties the second chunk while the first is already being kept, which is the case where a
  // chunk leaves the pool during Free itself.
  pool.Free(next);
  EXPECT_EQ(pool.chunkCount(), 1u) << "the second goes back while the kept one is empty";
  // The pool still works after losing the chunk that was its fresh one, and serves from
  // the kept chunk.
  std::vector<void*> again;
  for (size_t i = 0; i < pool.itemsPerChunk(); ++i) {
    again.push_back(pool.Alloc());
    ASSERT_NE(again.back(), nullptr);
    Fill(again.back(), c.expectItemSize, i);
  }
  EXPECT_EQ(pool.chunkCount(), 1u);
  for (size_t i = 0; i < again.size(); ++i) ASSERT_TRUE(Holds(again[i], c.expectItemSize, i)) << i;
  // These stay unfreed: the kept chunk is full, so they need at least one more, and FreeAll has to
  // take back chunks with items in use.
  for (int i = 0; i < 5; ++i) pool.Alloc();
  pool.FreeAll();
  EXPECT_EQ(pool.chunkCount(), 0u);
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pools, ChunkAllocatorTest,
                         ::testing::Values(PoolCase{4, 1024, false, 4}, PoolCase{1, 1024, false, 4},
                                           PoolCase{12, 1024, false, 12}, PoolCase{20, 512, true, 24},
                                           PoolCase{52, 2048, false, 52}, PoolCase{68, 2048, true, 72},
                                           PoolCase{96, 2048, true, 96}, PoolCase{200, 512, true, 200}));

TEST(ChunkAllocatorInitTest, RefusesSizesItCannotServe) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  ChunkAllocator pool;
  EXPECT_FALSE(pool.Init(nullptr, 8, 1024, true));
  EXPECT_FALSE(pool.Init(&mediator, 256, 2048, true)) << "the chunk header records sizes up to 255";
  EXPECT_FALSE(pool.Init(&mediator, 8, 4096, true)) << "no class of that size";
  EXPECT_FALSE(pool.Init(&mediator, 500, 512, true)) << "not one item fits";
  EXPECT_EQ(pool.Alloc(), nullptr);
  mediator.Destroy();
}

// When no new base block can be had, the mediator takes the chunk a pool keeps and hands
// it to whoever asks before it reports running out.
TEST(ChunkAllocatorKeptChunkTest, ComesBackWhenMemoryRunsShort) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  ChunkAllocator keeper, other;
  ASSERT_TRUE(keeper.Init(&mediator, 100, 2048, true));
  ASSERT_TRUE(other.Init(&mediator, 100, 2048, true));
  void* item = keeper.Alloc();  // carves the only base block
  ASSERT_NE(item, nullptr);
  main.RefuseAll(true);
  // Drains the rest of the base block until the mediator gives null. The chunks are collected in
  // rest because the block cannot go back before they do.
  std::vector<void*> rest;
  while (void* chunk = mediator.Alloc(2)) rest.push_back(chunk);
  keeper.Free(item);
  EXPECT_EQ(keeper.chunkCount(), 1u);

  void* taken = other.Alloc();
  ASSERT_NE(taken, nullptr);
  // Clearing the low 11 bits turns an item address into the start of its 2048-byte chunk, 0x1834
  // into 0x1800 for instance. Equal starts mean that other got the very chunk keeper had.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(taken) & ~uintptr_t(2047),
            reinterpret_cast<uintptr_t>(item) & ~uintptr_t(2047));
  EXPECT_EQ(keeper.chunkCount(), 0u);
  EXPECT_EQ(keeper.Alloc(), nullptr) << "now memory has really run out";

  for (void* chunk : rest) mediator.Free(chunk, 2);
  other.FreeAll();
  keeper.FreeAll();
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

// A pool that goes away while keeping a chunk leaves the mediator's list, so that giving
// back empty blocks never reaches it (its chunk stays until the mediator is destroyed).
TEST(ChunkAllocatorKeptChunkTest, PoolThatGoesAwayIsNoLongerAsked) {
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
  {
    ChunkAllocator pool;
    ASSERT_TRUE(pool.Init(&mediator, 16, 1024, true));
    pool.Free(pool.Alloc());
    EXPECT_EQ(pool.chunkCount(), 1u);
  }
  mediator.FreeEmpties();  // the sanitizers catch a visit to the pool's old place
  // The lost chunk keeps its base block from counting as empty; Destroy releases the block all the
  // same.
  EXPECT_EQ(mediator.BaseBlockCount(), 1u);
  mediator.Destroy();
  EXPECT_EQ(main.live(), 0);
}

class ChunkMallocTest : public ::testing::Test {
 protected:
  // The mediator comes first because malloc draws its chunks from it; main serves both as the
  // mediator's source and as the fallback for larger blocks. TearDown undoes this in the opposite
  // order.
  void SetUp() override {
    ASSERT_TRUE(mediator.Init(&main, nullptr, 2048));
    ASSERT_TRUE(malloc.Init(&main, &mediator));
  }
  void TearDown() override {
    malloc.FreePools();
    malloc.Destroy();
    mediator.Destroy();
    EXPECT_EQ(main.live(), 0);
  }
  TestAllocator main;
  ChunkAllocationMediator mediator;
  ChunkMalloc malloc;
};

TEST_F(ChunkMallocTest, SizeIndexSendsEveryRequestToItsPool) {
  for (size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    // Each request goes to the smallest pool that holds it, 17 to the pool of 32 for instance, and
    // 0 to the pool of 4. Above 32 there is no pool and main serves it.
    size_t expect = size <= 4 ? 4 : size <= 8 ? 8 : size <= 16 ? 16 : size <= 32 ? 32 : 0;
    void* block = malloc.Alloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xEE, size);
    if (expect == 0) {
      EXPECT_EQ(malloc.PoolForSize(size), nullptr);
      EXPECT_FALSE(mediator.IsChunkAllocation(block));
      auto* header = reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize);
      EXPECT_EQ(header->owner, &main) << "larger blocks come from the fallback with an owner header";
    } else {
      ASSERT_NE(malloc.PoolForSize(size), nullptr);
      EXPECT_EQ(malloc.PoolForSize(size)->itemSize(), expect);
      EXPECT_TRUE(mediator.IsChunkAllocation(block));
      // The pools' chunks are aligned to 1024 bytes, so clearing the low ten bits finds the chunk
      // header from any item.
      auto* chunk = reinterpret_cast<PoolChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(1023));
      EXPECT_EQ(chunk->itemSize, expect);
    }
    int liveBefore = main.live();
    malloc.Free(block);
    // A fallback block is one allocation of main, so its Free lowers the count by exactly one. For
    // a pooled item nothing is asserted.
    if (expect == 0) {
      EXPECT_EQ(main.live(), liveBefore - 1);
    }
  }
  EXPECT_EQ(malloc.numberPool(), malloc.PoolForSize(8));
  EXPECT_EQ(malloc.numberPool2(), malloc.PoolForSize(8));
  malloc.Free(nullptr);
}

TEST_F(ChunkMallocTest, ManySmallBlocksComeBackToTheirPools) {
  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t i = 0; i < 4000; ++i) {
    // 7 and 48 share no factor, so every 48 steps run through all sizes from 0 to 47, the last 15
    // of them too large for a pool.
    size_t size = (i * 7) % 48;
    void* block = malloc.Alloc(size);
    ASSERT_NE(block, nullptr);
    Fill(block, size, i);
    blocks.emplace_back(block, size);
  }
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_TRUE(Holds(blocks[i].first, blocks[i].second, i)) << i;
  // Free gets no size, so it has to tell pooled and fallback blocks apart by the pointer.
  for (auto& block : blocks) malloc.Free(block.first);
  mediator.FreeEmpties();
  EXPECT_EQ(mediator.BaseBlockCount(), 0u);
}

// Every allocation on the way may be refused: the pools and the mediator give null and
// release everything they took.
TEST(ChunkPoolFailureTest, EveryRefusedAllocationIsHandled) {
  // Each round starts over with fresh objects and n one higher, which moves the first refusal one
  // allocation further along the same sequence of calls.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    TestAllocator main;
    main.RefuseAfter(n);
    ChunkAllocationMediator mediator;
    ChunkMalloc malloc;
    if (mediator.Init(&main, nullptr, 2048)) {
      // The results of both Init calls are ignored: if either fails, the loop below has to get
      // null from Alloc rather than crash.
      malloc.Init(&main, &mediator);
      ChunkAllocator pool;
      pool.Init(&mediator, 24, 2048, true);
      std::vector<void*> blocks, items;
      for (size_t i = 0; i < 1500; ++i) {
        void* block = malloc.Alloc((i * 13) % 40);
        if (block) blocks.push_back(block);
        void* item = pool.Alloc();
        if (item) items.push_back(item);
      }
      for (size_t i = 0; i < blocks.size(); i += 2) malloc.Free(blocks[i]);
      mediator.FreeEmpties();
      for (size_t i = 1; i < blocks.size(); i += 2) malloc.Free(blocks[i]);
      for (size_t i = 0; i < items.size(); i += 3) pool.Free(items[i]);
      pool.FreeAll();
      malloc.FreePools();
      malloc.Destroy();
    }
    mediator.Destroy();
    ASSERT_EQ(main.live(), 0);
    if (main.refusals() == 0) break;  // every allocation point has been refused once
  }
}

}  // namespace
