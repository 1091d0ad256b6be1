// The engine-wide context of one player instance; for now the part that owns its memory:
// the chunk mediator, the main, small-block and large-block allocators and the item pools.
#ifndef VIREO_CORE_COREGLOBALS_H
#define VIREO_CORE_COREGLOBALS_H

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocationMediator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/DynHeapAllocator.h"

#include <cstddef>
#include <cstdint>

// Items of the globals' own pools; PoolItemSizeForWords (ChunkMalloc.h) explains the sizes.
constexpr size_t kItemPool12Size = PoolItemSizeForWords(12);  // hash-table buckets
constexpr size_t kItemPool24Size = PoolItemSizeForWords(24);  // 24-byte engine records
constexpr size_t kItemPool52Size = PoolItemSizeForWords(52);  // auxiliary-data records

// Every CoreGlobals is the core part of a PlatformGlobals (the constructor is protected),
// which is how the allocators reach the host through it.
class CoreGlobals {
 public:
  static constexpr size_t kChunkSize = 2048;

  // Creates the small-block allocator and readies the mediator and item pool 52. False
  // when the player cannot go on: no small-block allocator, no block table or no pools.
  bool InitMem();
  // The pool steps of initialisation: item pools 12 and 24 and the shared empty string.
  bool Init();
  void Destroy();
  void DestroyMem();

  // Frees bitmap-cache entries to make room for the given bytes. There is no bitmap cache
  // yet, so there is nothing to free.
  void FreeBitmapCache(size_t bytes) { (void)bytes; }

  Allocator* MainAllocator() const { return mainAllocator; }
  // The allocator for large buffers: the dynamic heap when host memory is allowed.
  Allocator* LargeBufferAllocator() { return hostMemoryAllowed ? static_cast<Allocator*>(&largeBlockAllocator) : mainAllocator; }

  // Members in their documented order; the ones that do not exist yet are left out.
  ChunkAllocationMediator chunkMediator;
  // The main allocator. It will be the embedded MemoryAllocator over the player's arena;
  // until that exists the globals are given the main allocator to use.
  Allocator* mainAllocator;
  ChunkMalloc* smallBlockAllocator = nullptr;
  ChunkAllocator itemPool12;
  ChunkAllocator itemPool24;
  ChunkAllocator itemPool52;
  char* emptyString = nullptr;
  DynHeapAllocator largeBlockAllocator;
  uint32_t hostMemoryAllowed;

 protected:
  // Allocates nothing.
  CoreGlobals(Allocator* mainAllocator, bool hostMemoryAllowed);
  ~CoreGlobals() = default;

 private:
  CoreGlobals(const CoreGlobals&) = delete;
  CoreGlobals& operator=(const CoreGlobals&) = delete;
};

#endif
