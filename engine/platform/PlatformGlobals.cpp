// The platform's globals: the handle and its copy of the host callback table, the
// allocator record for host decoders, host memory for the player's heap and the clock.
#include "platform/PlatformGlobals.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "platform/PlatformPlayer.h"
#include "platform/PlatformTime.h"

#include <cstring>

// Sets up the state that ties one player to its host and releases it again. The constructor clears
// the handle and, where host memory is allowed, hooks the large-block allocator to the host.
// InitPlatform then resets flags and names, and InitCallbacks copies the host's function table,
// which the host calls made here go through. The heap callbacks at the end borrow 32 KB units
// through that copy and return them through the Free pointer cached beside it. DestroyPlatform
// undoes the copies and may follow a failed start.
PlatformGlobals::PlatformGlobals(DlArena* arena, SI_HostObject* host, bool hostMemoryAllowed)
    : CoreGlobals(arena, hostMemoryAllowed) {
  // Clearing the whole handle makes every pointer in it null, which the teardown and the lazily
  // made members rely on to tell what exists.
  std::memset(&handle, 0, sizeof(handle));
  handle.host = host;
  handle.globals = this;
  // Without permission the allocator gets no hooks, so large blocks never reach the host's Malloc.
  if (!hostMemoryAllowed) return;
  MemoryHooks hooks;
  hooks.owner = this;
  hooks.allocHostBlock = [](void* owner, uint16_t units) {
    return PX_SI_Malloc(static_cast<PlatformGlobals*>(owner), units);
  };
  hooks.freeHostBlock = [](void* owner, void* block) { PX_SI_Free(static_cast<PlatformGlobals*>(owner), block); };
  // The player is looked up when memory runs out, not captured here, because the handle has no
  // player yet at construction.
  hooks.outOfMemory = [](void* owner) {
    PlatformPlayer* player = static_cast<PlatformGlobals*>(owner)->Player();
    if (player) player->NotifyError(ZI_ErrorOutOfMemory);
  };
  hooks.flushCaches = [](void* owner, size_t bytes) { static_cast<PlatformGlobals*>(owner)->FreeBitmapCache(bytes); };
  largeBlockAllocator.SetHooks(hooks);
}

void PlatformGlobals::InitPlatform() {
  if (handle.platformInitialised) return;
  handle.platformInitialised = 1;
  // Flags stored before this point are lost. They have to be set after InitPlatform and before
  // InitCallbacks, which reads them to decide on the extension.
  handle.creationFlags = 0;
  // The callback copy was cleared by the constructor and is made after Init.
  for (char*& name : handle.names) name = nullptr;
  handle.initWord = 1;
  nativeClassTable = gDefaultNativeClassTable;
}

void PlatformGlobals::DestroyPlatform() {
  // Every step is safe to repeat, and a copy made before a failed Init goes too.
  handle.platformInitialised = 0;
  for (char*& name : handle.names) {
    AllocatorFree(name);
    name = nullptr;
  }
  // Comes while the main allocator is still usable, since the group copies were taken from it.
  DeleteCallbacks();
  if (handle.iAllocator) {
    AllocatorFree(const_cast<IAllocatorFunctions*>(handle.iAllocator->functions));
    AllocatorFree(handle.iAllocator);
    handle.iAllocator = nullptr;
  }
}

// Made once and shared by all absent groups. Its 30 slots match the largest entry of
// kSIGroupSlots, so reading any slot of an absent group finds a null function and stays inside the
// block.
void* PlatformGlobals::GetSI_FncsSentinel() {
  if (handle.standby) return handle.standby;
  size_t bytes = kSIStandbySlots * sizeof(SI_GenericFunc);
  handle.standby = AllocatorAlloc(MainAllocator(), bytes);
  if (handle.standby) std::memset(handle.standby, 0, bytes);
  return handle.standby;
}

// A false return can leave some groups already copied. They stay recorded in the handle, so
// DeleteCallbacks can still release them.
bool PlatformGlobals::InitCallbacks(const SI_Fncs* table) {
  if (!table || table->size < SI_FNCS_BASE_SIZE) return false;
  // Every creation path reads the host's Free from this group: a table without it is refused.
  if (!table->groups[SI_Group_MainStage]) return false;
  SI_Fncs& copy = handle.callbacks;
  copy.version = table->version;
  copy.size = table->size;
  copy.hostWord = table->hostWord;
  for (int g = 0; g < SI_GroupCount; ++g) {
    size_t bytes = size_t(kSIGroupSlots[g]) * sizeof(SI_GenericFunc);
    // Groups with no slots keep a null pointer in the copy, unlike absent groups that have slots
    // and get the stand-by block.
    if (bytes == 0) continue;
    if (!table->groups[g]) {
      copy.groups[g] = GetSI_FncsSentinel();
      if (!copy.groups[g]) return false;
      continue;
    }
    void* group = AllocatorAlloc(MainAllocator(), bytes);
    if (!group) return false;
    std::memcpy(group, table->groups[g], bytes);
    copy.groups[g] = group;
  }
  // Kept apart from the copy because DeleteCallbacks does not touch it: host blocks can still be
  // given back after the table copy is gone.
  handle.cachedFree = static_cast<const SI_MainStageFncs*>(table->groups[SI_Group_MainStage])->Free;
  // All three conditions must hold: the extended table size, the creation flag and a non-null
  // extension. A table of any other size is never read for its extension field.
  if (table->size == SI_FNCS_EXTENDED_SIZE && (handle.creationFlags & ZI_CreateExtendedInterface) && table->extension) {
    auto* extension = static_cast<SI_FncsExtension*>(AllocatorAlloc(MainAllocator(), sizeof(SI_FncsExtension)));
    if (!extension) return false;
    std::memcpy(extension, table->extension, sizeof(SI_FncsExtension));
    copy.extension = extension;
  }
  return true;
}

void PlatformGlobals::DeleteCallbacks() {
  SI_Fncs& copy = handle.callbacks;
  for (const void*& group : copy.groups) {
    // Several groups may point at the one stand-by block, so it is skipped here and freed once
    // after the loop.
    if (group && group != handle.standby) AllocatorFree(const_cast<void*>(group));
    group = nullptr;
  }
  AllocatorFree(const_cast<SI_FncsExtension*>(copy.extension));
  AllocatorFree(handle.standby);
  handle.standby = nullptr;
  // Sets size back to 0, which is what HasCallbacks tests, and nulls the extension so that a
  // second call finds nothing to free.
  std::memset(&copy, 0, sizeof(copy));
}

namespace {

// A host decoder that cannot have its memory tells the player (error 1) and gets null.
void* IAllocatorNew(IAllocator* record, uint32_t size) {
  if (!record) return nullptr;
  void* block = record->allocator ? AllocatorAlloc(record->allocator, size) : nullptr;
  if (!block && record->globals) {
    PlatformPlayer* player = record->globals->Player();
    if (player) player->NotifyError(ZI_ErrorOutOfMemory);
  }
  return block;
}

void* IAllocatorZeroNew(IAllocator* record, uint32_t size) {
  void* block = IAllocatorNew(record, size);
  if (block) std::memset(block, 0, size);
  return block;
}

void IAllocatorDelete(IAllocator*, void* block) { AllocatorFree(block); }

}  // namespace

IAllocator* PlatformGlobals::GetIAllocator() {
  if (handle.iAllocator) return handle.iAllocator;
  auto* functions = static_cast<IAllocatorFunctions*>(AllocatorAlloc(MainAllocator(), sizeof(IAllocatorFunctions)));
  auto* record = static_cast<IAllocator*>(AllocatorAlloc(MainAllocator(), sizeof(IAllocator)));
  // Either allocation may fail alone, so both are given back and nothing is stored; a later call
  // tries again.
  if (!functions || !record) {
    AllocatorFree(functions);
    AllocatorFree(record);
    return nullptr;
  }
  functions->New = IAllocatorNew;
  functions->ZeroNew = IAllocatorZeroNew;
  functions->Delete = IAllocatorDelete;
  record->functions = functions;
  record->allocator = &mainAllocator;
  record->globals = this;
  handle.iAllocator = record;
  return record;
}

uint32_t PlatformGlobals::GetTime() { return clock_ ? clock_(&handle) : SI_GetTime(); }

void* PX_SI_Malloc(PlatformGlobals* globals, uint16_t units) {
  if (!globals) return nullptr;
  // For an absent group this is the stand-by block, whose Malloc slot reads as null and gives the
  // null result below.
  auto* group = static_cast<const SI_MainStageFncs*>(globals->Group(SI_Group_MainStage));
  if (!group || !group->Malloc) return nullptr;
  return group->Malloc(&globals->handle, units);
}

void PX_SI_Free(PlatformGlobals* globals, void* block) {
  if (!globals || !globals->handle.cachedFree) return;
  globals->handle.cachedFree(&globals->handle, block);
}

void* systemMemoryAllocatorFunc(void* user, size_t size, size_t* got) {
  if (got) *got = 0;
  auto* globals = static_cast<PlatformGlobals*>(user);
  if (!globals || size == 0 || !globals->hostMemoryAllowed || !globals->Player()) return nullptr;
  // Rounds up to whole units: 100000 bytes is 3 units with 1696 left over, so 4 units are asked
  // for and 131072 bytes reported. The remainder test avoids the overflow that adding 32767 to a
  // huge size would cause.
  size_t units = size / PlatformGlobals::kHostUnit + (size % PlatformGlobals::kHostUnit != 0 ? 1 : 0);
  // More than a 16-bit count of units cannot be asked for; asking for the truncated count
  // would hand the heap a block smaller than it records.
  if (units > UINT16_MAX) return nullptr;
  void* block = PX_SI_Malloc(globals, uint16_t(units));
  if (!block) {
    // Cached bitmaps can be made again; the heap cannot grow any other way.
    globals->FreeBitmapCache(SIZE_MAX);
    // Set only after a refusal, so image downscaling starts once the host is short of memory. The
    // request is then repeated a single time.
    globals->Player()->Screen().SetShouldStartDownscalingImages(true);
    block = PX_SI_Malloc(globals, uint16_t(units));
  }
  if (!block) return nullptr;
  size_t bytes = units * PlatformGlobals::kHostUnit;
  globals->Player()->AddHostMemoryTaken(bytes);
  // Reports the rounded size, not the requested one, so the heap can use the whole block.
  if (got) *got = bytes;
  return block;
}

void systemMemoryDeallocatorFunc(void* user, void* block) {
  if (!user || !block) return;
  PX_SI_Free(static_cast<PlatformGlobals*>(user), block);
}

// Here user is the player itself, while the two memory callbacks take the globals. Registering the
// wrong pointer would compile and then be cast to the wrong type.
void allocFailureHandler(void* user) {
  if (!user) return;
  static_cast<PlatformPlayer*>(user)->NotifyError(ZI_ErrorOutOfMemory);
}
