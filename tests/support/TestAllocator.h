// An Allocator over the C library heap for tests that need one without an arena, with
// counts of what passed through it and a switch to refuse the next allocations.
#ifndef VIREO_TESTS_SUPPORT_TESTALLOCATOR_H
#define VIREO_TESTS_SUPPORT_TESTALLOCATOR_H

#include "foundation/Allocator.h"

#include <cstdlib>
#include <cstring>

class TestAllocator : public Allocator {
 public:
  void* Alloc(size_t size) override {
    if (refuse_all_ || (refuse_after_ >= 0 && allocs_ >= refuse_after_)) {
      ++refusals_;
      return nullptr;
    }
    auto* header = static_cast<AllocatorBlockHeader*>(Obtain(size + kAllocatorHeaderSize));
    if (!header) return nullptr;
    header->owner = this;
    ++allocs_;
    ++live_;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }
  void Free(void* block) override {
    if (!block) return;
    --live_;
    std::free(static_cast<char*>(block) - kAllocatorHeaderSize);
  }
  void* ReAlloc(void* block, size_t size) override {
    if (!block) return nullptr;
    if (refuse_all_) {
      ++refusals_;
      return nullptr;
    }
    auto* header = static_cast<AllocatorBlockHeader*>(
        std::realloc(static_cast<char*>(block) - kAllocatorHeaderSize, size + kAllocatorHeaderSize));
    if (!header) return nullptr;
    header->owner = this;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }

  // From now on every block of 4 KB or more (a chunk mediator's base block) starts at the
  // beginning of a 32 KB page, so its chunk range lies in one page and takes one entry of the
  // mediator's range table wherever the C library would have put it: a test that counts
  // allocations then sees the same count in every run.
  void StartBigBlocksOnPages() { big_blocks_on_pages_ = true; }
  static constexpr size_t kPage = 32768;

  void RefuseAll(bool refuse) { refuse_all_ = refuse; }
  // Lets the first n allocations (counted from the start) succeed and refuses the rest; -1 never refuses.
  void RefuseAfter(int n) { refuse_after_ = n; }

  int allocs() const { return allocs_; }
  int live() const { return live_; }
  int refusals() const { return refusals_; }

 protected:
  // Where a block's bytes (its owner header first) come from; they go back to std::free and
  // std::realloc. A test that needs blocks placed in a certain way overrides it.
  virtual void* Obtain(size_t bytes) {
    if (!big_blocks_on_pages_ || bytes < 4096) return std::malloc(bytes);
    return std::aligned_alloc(kPage, (bytes + kPage - 1) & ~(kPage - 1));
  }

 private:
  bool big_blocks_on_pages_ = false;
  bool refuse_all_ = false;
  int refuse_after_ = -1;
  int allocs_ = 0;
  int live_ = 0;
  int refusals_ = 0;
};

#endif
