// Setting up and tearing down the memory of one player instance.
#include "core/CoreGlobals.h"

#include "platform/PlatformGlobals.h"

#include <new>

CoreGlobals::CoreGlobals(Allocator* mainAllocator, bool hostMemoryAllowed)
    : mainAllocator(mainAllocator),
      largeBlockAllocator(this, mainAllocator),
      hostMemoryAllowed(hostMemoryAllowed ? 1u : 0u) {}

bool CoreGlobals::InitMem() {
  void* block = AllocatorAlloc(mainAllocator, sizeof(ChunkMalloc));
  if (!block) return false;
  smallBlockAllocator = new (block) ChunkMalloc();
  Allocator* dynamicHeap = hostMemoryAllowed ? &largeBlockAllocator : nullptr;
  if (!chunkMediator.Init(mainAllocator, dynamicHeap, kChunkSize)) return false;
  if (!smallBlockAllocator->Init(mainAllocator, &chunkMediator)) return false;
  return itemPool52.Init(&chunkMediator, kItemPool52Size, 2048, false);
}

bool CoreGlobals::Init() {
  bool pools = itemPool12.Init(&chunkMediator, kItemPool12Size, 1024, false) &&
               itemPool24.Init(&chunkMediator, kItemPool24Size, 2048, false);
  emptyString = static_cast<char*>(AllocatorAlloc(mainAllocator, 1));
  if (emptyString) emptyString[0] = '\0';
  static_cast<PlatformGlobals*>(this)->InitPlatform();
  return pools && emptyString;
}

void CoreGlobals::Destroy() {
  static_cast<PlatformGlobals*>(this)->DestroyPlatform();
  itemPool12.FreeAll();
  itemPool24.FreeAll();
  AllocatorFree(emptyString);
  emptyString = nullptr;
}

void CoreGlobals::DestroyMem() {
  if (smallBlockAllocator) {
    smallBlockAllocator->FreePools();
    smallBlockAllocator->Destroy();
  }
  itemPool52.FreeAll();
  chunkMediator.Destroy();
  if (smallBlockAllocator) {
    smallBlockAllocator->~ChunkMalloc();
    AllocatorFree(smallBlockAllocator);
    smallBlockAllocator = nullptr;
  }
}
