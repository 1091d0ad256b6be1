// The engine's main Allocator: blocks from a DlArena, each behind an owner header so that
// AllocatorFree finds its way back to this allocator.
#ifndef VIREO_FOUNDATION_MEMORYALLOCATOR_H
#define VIREO_FOUNDATION_MEMORYALLOCATOR_H

#include "foundation/Allocator.h"
#include "foundation/DlArena.h"

class MemoryAllocator : public Allocator {
 public:
  explicit MemoryAllocator(DlArena* arena) : arena_(arena) {}
  // The arena belongs to whoever created it; nothing is released here.
  ~MemoryAllocator() override {}

  void* Alloc(size_t size) override;
  // The arena's failure handler is set aside for the one request.
  void* AllocQuietly(size_t size) override;
  void Free(void* block) override;
  // A null block gives null; shrinking keeps the block where it is.
  void* ReAlloc(void* block, size_t size) override;
  // Both report the untouched remainder of the arena's region.
  size_t GetFreeMemory() override;
  size_t GetLargestFree() override;

  DlArena* arena() const { return arena_; }

 private:
  void* Stamp(void* arenaBlock);

  DlArena* arena_;
};

#endif
