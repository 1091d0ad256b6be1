// MemoryAllocator over an arena: the owner header, resizing, its figures and its failures.
#include "foundation/MemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/ArenaHost.h"
#include "support/FakeHost.h"

namespace {

// Each test wraps a MemoryAllocator around an arena laid over one of the fixture's word buffers,
// then compares the arena's own figures before and after a call. The fake host stands behind the
// arenas, refusing further memory on request and recording the errors reported to it. Buffers and
// hosts are fixture members, so they outlive the allocators local to a test.
class MemoryAllocatorTest : public ::testing::Test {
 protected:
  // The arena uses the vector's storage in place, so the vector must not be resized, and two live
  // arenas must not share one.
  DlArena* MakeArena(std::vector<uint64_t>& words) {
    return arenaHost_.CreateArena(words.data(), words.size() * sizeof(uint64_t));
  }
  // fordblks is dlmalloc's total of free bytes, so a freed block shows up as a rise.
  static size_t FreeBytes(DlArena* arena) {
    DlMallInfo info;
    public_mALLINFo(&info, arena);
    return info.fordblks;
  }

  FakeHost host_;
  ArenaHost arenaHost_{&host_};
  // 8192 words of 8 bytes give each arena 64 KB, aligned for uint64_t.
  std::vector<uint64_t> words1_ = std::vector<uint64_t>(8192);
  std::vector<uint64_t> words2_ = std::vector<uint64_t>(8192);
};

TEST_F(MemoryAllocatorTest, BlocksNameTheirOwnerAndFreeBackToItsArena) {
  MemoryAllocator first(MakeArena(words1_));
  MemoryAllocator second(MakeArena(words2_));
  void* a = AllocatorAlloc(&first, 100);
  void* b = AllocatorAlloc(&second, 100);
  // The guards are allocated after a and b, to keep those blocks from bordering the untouched end
  // of their arenas.
  void* guardA = AllocatorAlloc(&first, 8);
  void* guardB = AllocatorAlloc(&second, 8);
  ASSERT_TRUE(a && b && guardA && guardB);
  for (void* p : {a, b}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(a) - kAllocatorHeaderSize)->owner, &first);

  size_t firstFree = FreeBytes(first.arena());
  size_t secondFree = FreeBytes(second.arena());
  // AllocatorFree is given no allocator and has to find it in the header before the block, so only
  // the second arena may change.
  AllocatorFree(b);
  EXPECT_EQ(FreeBytes(first.arena()), firstFree);
  EXPECT_EQ(FreeBytes(second.arena()), secondFree + DlRequestToChunk(100 + kAllocatorHeaderSize));
  AllocatorFree(a);
  EXPECT_EQ(FreeBytes(first.arena()), firstFree + DlRequestToChunk(100 + kAllocatorHeaderSize));
  first.Free(nullptr);
}

TEST_F(MemoryAllocatorTest, ReAllocResizesAndKeepsTheOwner) {
  MemoryAllocator allocator(MakeArena(words1_));
  size_t before = FreeBytes(allocator.arena());
  // Unlike C's realloc, a null block is not treated as a new allocation.
  EXPECT_EQ(allocator.ReAlloc(nullptr, 64), nullptr);
  EXPECT_EQ(FreeBytes(allocator.arena()), before);

  char* p = static_cast<char*>(allocator.Alloc(2000));
  ASSERT_NE(p, nullptr);
  // This block stands in the way of growing p in place, so the 6000-byte request has to move it.
  void* guard = allocator.Alloc(8);
  std::memset(p, 'x', 2000);
  EXPECT_EQ(allocator.ReAlloc(p, 500), p);  // shrinking stays put
  char* q = static_cast<char*>(allocator.ReAlloc(p, 6000));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  // Only 500 bytes are checked because the earlier shrink gave up the rest.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(q[i], 'x') << i;
  EXPECT_EQ(reinterpret_cast<AllocatorBlockHeader*>(q - kAllocatorHeaderSize)->owner, &allocator);
  AllocatorFree(q);
  AllocatorFree(guard);
}

TEST_F(MemoryAllocatorTest, FreeFiguresAreTheUntouchedRegion) {
  MemoryAllocator allocator(MakeArena(words1_));
  EXPECT_EQ(allocator.GetFreeMemory(), dlGetAvailableMemory(allocator.arena()));
  std::vector<void*> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(allocator.Alloc(300));
  size_t freeNow = allocator.GetFreeMemory();
  EXPECT_EQ(freeNow, dlGetAvailableMemory(allocator.arena()));
  EXPECT_EQ(allocator.GetLargestFree(), freeNow);
  // The second round must fit into the freed chunks. Anything cut from the untouched region would
  // leave the final figure below freeNow.
  for (void* p : blocks) allocator.Free(p);
  for (int i = 0; i < 20; ++i) ASSERT_NE(allocator.Alloc(300), nullptr);
  EXPECT_EQ(allocator.GetFreeMemory(), freeNow);  // only reused chunks
}

TEST_F(MemoryAllocatorTest, FailuresReachTheHostAsOutOfMemory) {
  MemoryAllocator allocator(MakeArena(words1_));
  host_.RefuseMemory(true);
  // A megabyte exceeds the 64 KB arena, so the request depends on the host, which refuses.
  EXPECT_EQ(allocator.Alloc(1 << 20), nullptr);
  EXPECT_EQ(host_.errors(), std::vector<int>({ArenaHost::kOutOfMemoryError}));
  // Adding the header size to these requests wraps around: the first becomes kAllocatorHeaderSize
  // - 1 and the second exactly 0. Both must fail instead of yielding a tiny block.
  EXPECT_EQ(allocator.Alloc(~size_t(0)), nullptr);
  EXPECT_EQ(allocator.Alloc(~size_t(0) - kAllocatorHeaderSize + 1), nullptr);
  EXPECT_EQ(host_.errors().size(), 3u);

  void* p = allocator.Alloc(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(allocator.ReAlloc(p, 1 << 20), nullptr);  // resizing reports nothing
  EXPECT_EQ(host_.errors().size(), 3u);
  // A failed ReAlloc leaves the old block allocated, so p still has to be freed.
  allocator.Free(p);
}

// Counts destructor runs in an int that must outlive the object.
struct Tracked {
  explicit Tracked(int* destroyed) : destroyed_(destroyed) {}
  ~Tracked() { ++*destroyed_; }
  int* destroyed_;
};

TEST_F(MemoryAllocatorTest, ObjectsLiveInArenaMemoryAndGoBackThroughTheirOwner) {
  MemoryAllocator outer(MakeArena(words1_));
  int destroyed = 0;
  Tracked* object = AllocatorNew<Tracked>(&outer, &destroyed);
  ASSERT_NE(object, nullptr);
  size_t before = FreeBytes(outer.arena());
  AllocatorDelete(object);
  EXPECT_EQ(destroyed, 1);
  EXPECT_GT(FreeBytes(outer.arena()), before);

  // An allocator that itself lives in arena memory is deleted through its owner.
  Allocator* inner = AllocatorNew<MemoryAllocator>(&outer, MakeArena(words2_));
  ASSERT_NE(inner, nullptr);
  void* block = AllocatorAlloc(inner, 40);
  ASSERT_NE(block, nullptr);
  // This block's header names inner as its owner, so it is freed while inner still exists.
  AllocatorFree(block);
  before = FreeBytes(outer.arena());
  delete inner;
  EXPECT_GT(FreeBytes(outer.arena()), before);
}

}  // namespace
