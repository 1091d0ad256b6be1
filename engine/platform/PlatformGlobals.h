// The platform's per-player globals, laid at the start of the host's memory block: for now
// the host's memory callbacks and the glue that lets the player's heaps take host memory.
#ifndef VIREO_PLATFORM_PLATFORMGLOBALS_H
#define VIREO_PLATFORM_PLATFORMGLOBALS_H

#include "core/CoreGlobals.h"

#include <cstddef>
#include <cstdint>

class PlatformGlobals;
class PlatformPlayer;

// The host's memory callbacks, each given the host's handle first. Memory comes in units
// of 32 KB.
typedef void* (*HostMemoryMallocFunc)(void* host, uint16_t units, PlatformGlobals* globals);
typedef void (*HostMemoryFreeFunc)(void* host, void* block);

// Player creation flag: the engine may ask the host for extra memory.
constexpr uint32_t kPlayerCreateHostMemoryAllowed = 0x100;

class PlatformGlobals : public CoreGlobals {
 public:
  static constexpr size_t kHostUnit = 32768;

  PlatformGlobals(Allocator* mainAllocator, bool hostMemoryAllowed) : CoreGlobals(mainAllocator, hostMemoryAllowed) {}
  ~PlatformGlobals() = default;

  // The last step of Init and the first of Destroy; nothing of the platform needs them yet.
  void InitPlatform() {}
  void DestroyPlatform() {}

  // The host's memory callbacks (slot 0 and slot 2 of its main-stage group) and the handle
  // they are given.
  HostMemoryFreeFunc hostMemoryFree = nullptr;
  HostMemoryMallocFunc hostMemoryMalloc = nullptr;
  void* host = nullptr;
  // The player the memory code reports to and counts host memory for; null until created.
  PlatformPlayer* platformPlayer = nullptr;
};

// Host memory: count units of 32 KB, or null when the callback is missing or refuses.
void* PX_SI_Malloc(PlatformGlobals* globals, uint16_t units);
void PX_SI_Free(PlatformGlobals* globals, void* block);

// The arena's callbacks. user is the PlatformGlobals for the memory callbacks and the
// PlatformPlayer for the failure handler.
void* systemMemoryAllocatorFunc(void* user, size_t size, size_t* got);
void systemMemoryDeallocatorFunc(void* user, void* block);
void allocFailureHandler(void* user);

#endif
