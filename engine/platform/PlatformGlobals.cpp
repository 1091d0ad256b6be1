// Host memory for the player's heaps, and the arena's callbacks over it.
#include "platform/PlatformGlobals.h"

#include "platform/PlatformPlayer.h"

void* PX_SI_Malloc(PlatformGlobals* globals, uint16_t units) {
  if (!globals || !globals->hostMemoryMalloc) return nullptr;
  return globals->hostMemoryMalloc(globals->host, units, globals);
}

void PX_SI_Free(PlatformGlobals* globals, void* block) {
  if (!globals || !globals->hostMemoryFree) return;
  globals->hostMemoryFree(globals->host, block);
}

void* systemMemoryAllocatorFunc(void* user, size_t size, size_t* got) {
  if (got) *got = 0;
  auto* globals = static_cast<PlatformGlobals*>(user);
  if (!globals || !globals->hostMemoryAllowed || !globals->platformPlayer) return nullptr;
  size_t units = size / PlatformGlobals::kHostUnit + (size % PlatformGlobals::kHostUnit != 0 ? 1 : 0);
  if (units == 0 || units > UINT16_MAX) return nullptr;
  void* block = PX_SI_Malloc(globals, uint16_t(units));
  if (!block) {
    // Cached bitmaps can be made again; the heap cannot grow any other way.
    globals->FreeBitmapCache(SIZE_MAX);
    block = PX_SI_Malloc(globals, uint16_t(units));
  }
  if (!block) return nullptr;
  size_t bytes = units * PlatformGlobals::kHostUnit;
  globals->platformPlayer->AddHostMemoryTaken(bytes);
  if (got) *got = bytes;
  return block;
}

void systemMemoryDeallocatorFunc(void* user, void* block) {
  if (!user || !block) return;
  PX_SI_Free(static_cast<PlatformGlobals*>(user), block);
}

void allocFailureHandler(void* user) {
  if (!user) return;
  static_cast<PlatformPlayer*>(user)->NotifyError(PlatformPlayer::kErrorOutOfMemory);
}
