// The platform's per-player globals, laid at the start of the host's memory block: the
// player handle with the engine's copy of the host callback table, the creation flags, and
// the glue that lets the player's heap borrow host memory.
#ifndef VIREO_PLATFORM_PLATFORMGLOBALS_H
#define VIREO_PLATFORM_PLATFORMGLOBALS_H

#include "core/CoreGlobals.h"
#include "core/natives/NativeClassTable.h"
#include "public/ZI_Fncs.h"

#include <cstddef>
#include <cstdint>

class MemoryAllocator;
class PlatformGlobals;
class PlatformPlayer;
struct IAllocator;

// Player creation flag: the engine may ask the host for extra memory.
constexpr uint32_t kPlayerCreateHostMemoryAllowed = ZI_CreateHostMemoryAllowed;

// Slots of each SI_Fncs group the engine copies, in group order; 0 for groups it never
// copies. The copy of a group is that many function pointers.
constexpr int kSIGroupSlots[SI_GroupCount] = {5, 1, 16, 9, 7, 1, 13, 1, 14, 30, 0, 0, 3, 0,
                                              2, 3, 3,  5, 2, 0, 0,  1, 0,  1,  1, 0, 6};
constexpr int kSIStandbySlots = 30;
constexpr int kSIExtensionSlots = 3;

typedef void (*HostFreeFunc)(PX_Object* player, void* block);

// The player handle. The host sees only the first two fields (PX_GetHostObject relies on
// their order); the rest is the engine's own.
struct PX_Object {
  ZI_Fncs* engineFunctions;
  SI_HostObject* host;
  SI_Fncs callbacks;  // the engine's copy, in the host's layout
  PlatformPlayer* player;
  uint32_t platformInitialised;
  HostFreeFunc cachedFree;
  void* standby;  // the zero block every absent group points at
  uint32_t initWord;
  uint32_t creationFlags;
  char* names[6];  // the first three: device fonts of "_sans", "_serif", "_typewriter"
  IAllocator* iAllocator;
  PlatformGlobals* globals;  // the globals that hold this handle
};

// The allocator record handed to host decoders: its function table, the engine allocator,
// the globals.
struct IAllocatorFunctions {
  void* (*New)(IAllocator* record, uint32_t size);
  void* (*ZeroNew)(IAllocator* record, uint32_t size);
  void (*Delete)(IAllocator* record, void* block);
};
struct IAllocator {
  const IAllocatorFunctions* functions;
  MemoryAllocator* allocator;
  PlatformGlobals* globals;
};

class PlatformGlobals final : public CoreGlobals {
 public:
  static constexpr size_t kHostUnit = 32768;

  PlatformGlobals(DlArena* arena, SI_HostObject* host, bool hostMemoryAllowed);
  // Globals without a host (tests and benchmarks of the engine's inner parts).
  PlatformGlobals(DlArena* arena, bool hostMemoryAllowed) : PlatformGlobals(arena, nullptr, hostMemoryAllowed) {}
  ~PlatformGlobals() = default;

  static PlatformGlobals* FromHandle(PX_Object* handle) { return handle ? handle->globals : nullptr; }

  // The last step of Init and the first of Destroy.
  void InitPlatform() override;
  void DestroyPlatform() override;

  // Which dispatch procedure serves each numbered native class: the built-in ones, filled by
  // InitPlatform; every player's natives look them up here.
  NativeClassTable nativeClassTable = {};

  // Copies the host's callback table; false when it is missing, too small, has no
  // MainStage group, or a copy cannot be allocated.
  bool InitCallbacks(const SI_Fncs* table);
  void DeleteCallbacks();
  bool HasCallbacks() const { return handle.callbacks.size != 0; }
  void* GetSI_FncsSentinel();
  // A group of the copy (the stand-by block for an absent group), or null for a group the
  // engine never copies.
  const void* Group(int group) const { return handle.callbacks.groups[group]; }
  const SI_FncsExtension* Extension() const { return handle.callbacks.extension; }

  // The allocator record for host decoders, made on first use; null when out of memory.
  IAllocator* GetIAllocator();

  uint32_t CreationFlags() const { return handle.creationFlags; }
  void SetCreationFlags(uint32_t flags) { handle.creationFlags = flags; }
  PlatformPlayer* Player() const { return handle.player; }
  void SetPlayer(PlatformPlayer* player) { handle.player = player; }

  // The clock the player runs on: SI_GetTime, unless a test put its own in.
  typedef uint32_t (*ClockFunc)(PX_Object* handle);
  uint32_t GetTime() override;
  void SetClockForTesting(ClockFunc clock) { clock_ = clock; }

  PX_Object handle;

 private:
  ClockFunc clock_ = nullptr;
};

// Host memory in units of 32 KB, or null when the MainStage Malloc slot is empty or refuses.
void* PX_SI_Malloc(PlatformGlobals* globals, uint16_t units);
// Through the Free callback cached at creation.
void PX_SI_Free(PlatformGlobals* globals, void* block);

// The heap's callbacks. user is the PlatformGlobals for the memory callbacks and the
// PlatformPlayer for the failure handler.
void* systemMemoryAllocatorFunc(void* user, size_t size, size_t* got);
void systemMemoryDeallocatorFunc(void* user, void* block);
void allocFailureHandler(void* user);

#endif
