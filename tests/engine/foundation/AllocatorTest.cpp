// AllocatorAlloc and AllocatorFree: the null cases and release through the block header.
#include "foundation/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Counts what reaches it; blocks carry the owner header like the engine's allocators.
class CountingAllocator : public Allocator {
 public:
  // The caller gets the address just past the header, so Free has to step back by the same
  // kAllocatorHeaderSize to reach what malloc returned.
  void* Alloc(size_t size) override {
    ++allocs;
    auto* header = static_cast<AllocatorBlockHeader*>(std::malloc(size + kAllocatorHeaderSize));
    // AllocatorFree is given only the block, so the owner has to be in the header before the block
    // is handed out.
    header->owner = this;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }
  void Free(void* block) override {
    ++frees;
    std::free(static_cast<char*>(block) - kAllocatorHeaderSize);
  }
  int allocs = 0;
  int frees = 0;
};

TEST(AllocatorTest, NullAllocatorAndNullBlockAreIgnored) {
  EXPECT_EQ(AllocatorAlloc(nullptr, 16), nullptr);
  AllocatorFree(nullptr);
}

TEST(AllocatorTest, FreeReachesTheOwnerNamedInTheHeader) {
  CountingAllocator first, second;
  void* a = AllocatorAlloc(&first, 24);
  void* b = AllocatorAlloc(&second, 24);
  AllocatorFree(b);
  EXPECT_EQ(second.frees, 1);
  // Checking the first allocator while its own block is still live shows that the release went to
  // one owner only.
  EXPECT_EQ(first.frees, 0);
  AllocatorFree(a);
  EXPECT_EQ(first.frees, 1);
}

TEST(AllocatorTest, DefaultReAllocKeepsTheBlockAndFiguresAreZero) {
  CountingAllocator allocator;
  void* block = allocator.Alloc(8);
  // ReAlloc is not overridden above, so the inherited one answers: asked for 64 bytes, it returns
  // the 8-byte block's own address.
  EXPECT_EQ(allocator.ReAlloc(block, 64), block);
  EXPECT_EQ(allocator.GetFreeMemory(), 0u);
  EXPECT_EQ(allocator.GetLargestFree(), 0u);
  allocator.Free(block);
}

}  // namespace
