// Allocators that let the pool tests choose where base blocks land and how much room the
// main allocator claims to have.
#ifndef VIREO_TESTS_ENGINE_FOUNDATION_POOLTESTALLOCATORS_H
#define VIREO_TESTS_ENGINE_FOUNDATION_POOLTESTALLOCATORS_H

#include "foundation/Allocator.h"
#include "support/TestAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// A TestAllocator that reports a chosen largest-free figure and records request sizes. It
// starts every base block at the beginning of a 32 KB page (see StartBigBlocksOnPages).
class RecordingAllocator : public TestAllocator {
 public:
  RecordingAllocator() { StartBigBlocksOnPages(); }

  void* Alloc(size_t size) override {
    sizes.push_back(size);
    return TestAllocator::Alloc(size);
  }
  size_t GetLargestFree() override { return largestFree; }
  size_t largestFree = 0;
  std::vector<size_t> sizes;
};

// Hands out one base block at a time at a chosen offset into a 64 KB buffer aligned to
// 32 KB, and shrinks in place, so a test knows exactly where chunks fall. Small requests
// (the mediator's block table) go to an ordinary test allocator.
class PlacedAllocator : public Allocator {
 public:
  static constexpr size_t kBufferSize = 65536;
  PlacedAllocator() : buffer_(static_cast<char*>(std::aligned_alloc(32768, kBufferSize))) {}
  ~PlacedAllocator() override { std::free(buffer_); }

  // The block handed out next starts this many bytes into the buffer.
  void PlaceNextAt(size_t offset) { offset_ = offset; }
  uintptr_t base() const { return reinterpret_cast<uintptr_t>(buffer_); }

  void* Alloc(size_t size) override {
    if (size < 4096) return small.Alloc(size);
    if (inUse_ || offset_ < kAllocatorHeaderSize || offset_ + size > kBufferSize) return nullptr;
    inUse_ = true;
    lastSize = size;
    auto* header = reinterpret_cast<AllocatorBlockHeader*>(buffer_ + offset_ - kAllocatorHeaderSize);
    header->owner = this;
    return buffer_ + offset_;
  }
  void Free(void* block) override {
    if (block == buffer_ + offset_) {
      inUse_ = false;
    } else {
      small.Free(block);
    }
  }
  void* ReAlloc(void* block, size_t size) override {
    lastSize = size;
    return block;
  }
  size_t GetLargestFree() override { return largestFree; }
  bool inUse() const { return inUse_; }
  size_t lastSize = 0;
  size_t largestFree = 0;
  TestAllocator small;

 private:
  char* buffer_;
  size_t offset_ = kAllocatorHeaderSize;
  bool inUse_ = false;
};

#endif
