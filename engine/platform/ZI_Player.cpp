// Player creation and destruction, the engine's function table and the memory entries.
#include "foundation/Allocator.h"
#include "foundation/DlArena.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "public/ZI_Image.h"

#include <cstring>
#include <new>

namespace {

// The globals take the start of the block; the heap begins at the next aligned address.
constexpr size_t kGlobalsSpace =
    (sizeof(PlatformGlobals) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// Entries differ in signature, so each address is cast to one generic pointer type that an array
// can hold. Whoever reads a slot has to cast it back to that entry's real signature before calling
// it, since a call through another function type is undefined.
template <class F>
ZI_GenericFunc Slot(F function) {
  return reinterpret_cast<ZI_GenericFunc>(function);
}

// One array to allocate: word is the index into ZI_Fncs::groups, slots the number of pointers in
// the array. The count has to exceed the highest index the Fill functions write for that group;
// Container has 19 for indices 0 to 18.
struct GroupLayout {
  int word;
  int slots;
};

// Slot counts of the groups, standard ones first.
constexpr GroupLayout kStandardGroups[] = {
    {ZI_Group_Player, 51},     {ZI_Group_URLStream, 5},  {ZI_Group_SharedObject, 1}, {ZI_Group_Key, 4},
    {ZI_Group_Mouse, 2},       {ZI_Group_Sound, 5},      {ZI_Group_MemoryInfo, 2},   {ZI_Group_VectorFont, 3},
    {ZI_Group_DeviceMedia, 2}, {ZI_Group_Socket, 3},     {ZI_Group_Image, 2},        {ZI_Group_Container, 19},
    {ZI_Group_GlintVars, 1},   {ZI_Group_VideoFrame, 1}, {ZI_Group_SwfInfo, 2}};
// Allocated only under ZI_CreateExtendedInterface. Without that flag these words of the table stay
// null, so their slots may be written only after the flag is checked.
constexpr GroupLayout kExtendedGroups[] = {
    {ZI_Group_Allocation, 3}, {ZI_Group_Update, 10}, {ZI_Group_StreamFeed, 5}, {ZI_Group_Timeline, 6}};

// The entries this engine has; the other slots stay null until their entries exist.
void FillStandardGroups(ZI_Fncs* table) {
  // The arrays are written without a null check, so AllocateGroups has to succeed first. A slot's
  // index is how a caller finds the entry, so existing entries have to keep their numbers.
  ZI_GenericFunc* player = table->groups[ZI_Group_Player];
  player[0] = Slot(&ZI_CreatePlayer);
  player[4] = Slot(&ZI_DestroyPlayer);
  player[17] = Slot(&ZI_DoPlay);
  player[18] = Slot(&ZI_GetInterruptVariable);
  player[41] = Slot(&ZI_SetTextFieldBoundaryBehavior);
  ZI_GenericFunc* urlStream = table->groups[ZI_Group_URLStream];
  urlStream[0] = Slot(&ZI_URLStreamOpened);
  urlStream[1] = Slot(&ZI_URLStreamSetFinalURL);
  urlStream[2] = Slot(&ZI_URLStreamDataLoaded);
  urlStream[3] = Slot(&ZI_URLStreamClosed);
  ZI_GenericFunc* sharedObject = table->groups[ZI_Group_SharedObject];
  sharedObject[0] = Slot(&ZI_NotifySharedObjectStatus);
  ZI_GenericFunc* key = table->groups[ZI_Group_Key];
  key[0] = Slot(&ZI_CancelInputText);
  key[1] = Slot(&ZI_OfferKeyEvent);
  key[2] = Slot(&ZI_OfferKeyPressEvent);
  key[3] = Slot(&ZI_SetInputText);
  ZI_GenericFunc* mouse = table->groups[ZI_Group_Mouse];
  mouse[0] = Slot(&ZI_OfferMouseEvent);
  mouse[1] = Slot(&ZI_DoHitTest);
  ZI_GenericFunc* sound = table->groups[ZI_Group_Sound];
  sound[0] = Slot(&ZI_SetupDeviceSound);
  sound[4] = Slot(&ZI_NotifyDeviceSoundStatus);
  ZI_GenericFunc* deviceMedia = table->groups[ZI_Group_DeviceMedia];
  deviceMedia[0] = Slot(&ZI_SetupDeviceImage);
  deviceMedia[1] = Slot(&ZI_SetupDeviceVideo);
  // Four functions fill the container group: slots 1 and 2 here, 7 and 13 to 18 in
  // FillMovieAndDisplaySlots, 8 to 10 in FillNotificationSlots, and 0, 3 to 6, 11 and 12 in
  // FillScriptingSlots. Together they cover all 19 slots and no index is written twice.
  ZI_GenericFunc* container = table->groups[ZI_Group_Container];
  container[1] = Slot(&ZI_SetScriptAccess);
  container[2] = Slot(&ZI_GetScriptAccess);
  ZI_GenericFunc* memory = table->groups[ZI_Group_MemoryInfo];
  memory[0] = Slot(&ZI_GetStaticMemoryUsed);
  memory[1] = Slot(&ZI_GetDynamicMemoryUsed);
}

// The movie, display and camera entries.
void FillMovieAndDisplaySlots(ZI_Fncs* table) {
  // With the slots from FillStandardGroups and slot 44 from FillNotificationSlots, 40 of the 51
  // player slots get an entry. Slots 14, 15, 27, 37, 39 and 45 to 50 stay null, so a caller has to
  // test a slot before using it.
  ZI_GenericFunc* player = table->groups[ZI_Group_Player];
  player[1] = Slot(&ZI_CheckSWFDataBufferValidity);
  player[2] = Slot(&ZI_GetVersion);
  player[3] = Slot(&ZI_GetDisplayFormat);
  player[5] = Slot(&ZI_SetDisplayRect);
  player[6] = Slot(&ZI_SetSWFDataBuffer);
  player[7] = Slot(&ZI_SetDirtyRect);
  player[8] = Slot(&ZI_SetClippingRect);
  player[9] = Slot(&ZI_SetFrameBuffer);
  player[10] = Slot(&ZI_GetDirtyRect);
  player[11] = Slot(&ZI_GetNumberOfSubDirtyRects);
  player[12] = Slot(&ZI_GetSubDirtyRect);
  player[13] = Slot(&ZI_NotifyFullScreenStatus);
  player[16] = Slot(&ZI_GetSWFDimensions);
  player[19] = Slot(&ZI_SetLooping);
  player[20] = Slot(&ZI_SetBackgroundColor);
  player[21] = Slot(&ZI_SetBackgroundAlpha);
  player[22] = Slot(&ZI_GetQuality);
  player[23] = Slot(&ZI_SetQuality);
  player[24] = Slot(&ZI_Pause);
  player[25] = Slot(&ZI_Resume);
  player[26] = Slot(&ZI_Stop);
  player[28] = Slot(&ZI_IsPlaying);
  player[29] = Slot(&ZI_FrameNumber);
  player[30] = Slot(&ZI_NumberOfFrames);
  player[31] = Slot(&ZI_Rotate);
  player[32] = Slot(&ZI_Translate);
  player[33] = Slot(&ZI_Scale);
  player[34] = Slot(&ZI_GetZoomAndPanEnabled);
  player[35] = Slot(&ZI_ResetTransform);
  player[36] = Slot(&ZI_ConvertToUserSpace);
  player[38] = Slot(&ZI_ConvertToViewportSpace);
  player[40] = Slot(&ZI_SetNativeCodePage);
  player[42] = Slot(&ZI_GetMetaData);
  player[43] = Slot(&ZI_GetSharedObjectGUID);
  table->groups[ZI_Group_VectorFont][1] = Slot(&ZI_SetVectorFontMap);
  ZI_GenericFunc* container = table->groups[ZI_Group_Container];
  container[7] = Slot(&ZI_GetBackgroundColor);
  container[13] = Slot(&ZI_GetScaleMode);
  container[14] = Slot(&ZI_SetScaleMode);
  container[15] = Slot(&ZI_GetAlignMode);
  container[16] = Slot(&ZI_SetAlignMode);
  container[17] = Slot(&ZI_GetAllowFullScreen);
  container[18] = Slot(&ZI_SetAllowFullScreen);
  table->groups[ZI_Group_VideoFrame][0] = Slot(&ZI_SetMaxVideoFramesToProcess);
  table->groups[ZI_Group_SwfInfo][0] = Slot(&ZI_GetSwfInfo);
  table->groups[ZI_Group_SwfInfo][1] = Slot(&ZI_TimeStampToDateTimeInfo);
}

// The notification entries and the container's security entries.
void FillNotificationSlots(ZI_Fncs* table) {
  ZI_GenericFunc* sound = table->groups[ZI_Group_Sound];
  sound[1] = Slot(&ZI_SetupStreamSound);
  sound[2] = Slot(&ZI_StreamSoundBufferComplete);
  sound[3] = Slot(&ZI_StreamSoundReset);
  ZI_GenericFunc* socket = table->groups[ZI_Group_Socket];
  socket[0] = Slot(&ZI_SocketRecv);
  socket[1] = Slot(&ZI_NotifySocketStatus);
  socket[2] = Slot(&ZI_NotifyResolvedAddress);
  ZI_GenericFunc* image = table->groups[ZI_Group_Image];
  image[0] = Slot(&ZI_GetDecodeImageBuffer);
  image[1] = Slot(&ZI_NotifyImageDecodeStatus);
  ZI_GenericFunc* container = table->groups[ZI_Group_Container];
  container[8] = Slot(&ZI_CanContainerAccessMovie);
  container[9] = Slot(&ZI_SetContainerSecurityContext);
  container[10] = Slot(&ZI_LoadLayer);
  table->groups[ZI_Group_Player][44] = Slot(&ZI_SetPreInstalledASClass);
  table->groups[ZI_Group_VectorFont][0] = Slot(&ZI_SetVectorFontData);
  table->groups[ZI_Group_VectorFont][2] = Slot(&ZI_AddVectorFontFile);
}

// Needs the extended groups allocated. It shares them with other fillers: update slots 2 and 3
// come from FillExtendedGroups, and the timeline slots other than 2 from FillScriptingSlots.
void FillExtendedMovieAndDisplaySlots(ZI_Fncs* table) {
  ZI_GenericFunc* update = table->groups[ZI_Group_Update];
  update[0] = Slot(&ZI_AppendUpdateInfo);
  update[1] = Slot(&ZI_CalculateUpdateInfo);
  update[4] = Slot(&ZI_SetOffsetFrameBuffer);
  update[5] = Slot(&ZI_SetTransparency);
  update[6] = Slot(&ZI_SetUpdateInfo);
  update[7] = Slot(&ZI_ShiftPlayer);
  update[8] = Slot(&ZI_Update);
  update[9] = Slot(&ZI_UpdateRect);
  table->groups[ZI_Group_Timeline][2] = Slot(&ZI_GoToFrame);
}

// The entries that reach timelines by name: container slots and, extended, the timeline group.
void FillScriptingSlots(ZI_Fncs* table, bool extended) {
  ZI_GenericFunc* container = table->groups[ZI_Group_Container];
  container[0] = Slot(&ZI_SetBaseURL);
  container[3] = Slot(&ZI_TCurrentFrame);
  container[4] = Slot(&ZI_TCurrentLabel);
  container[5] = Slot(&ZI_TGetProperty);
  container[6] = Slot(&ZI_TSetProperty);
  container[11] = Slot(&ZI_SetVariable2);
  container[12] = Slot(&ZI_GetVariable2);
  table->groups[ZI_Group_GlintVars][0] = Slot(&ZI_SetGlintVars);
  // Without the extended interface the timeline group was never allocated, and the writes below
  // would go through a null pointer.
  if (!extended) return;
  ZI_GenericFunc* timeline = table->groups[ZI_Group_Timeline];
  timeline[0] = Slot(&ZI_CheckFrameLabel);
  timeline[1] = Slot(&ZI_GetVariable);
  timeline[3] = Slot(&ZI_GoToFrameLabel);
  timeline[4] = Slot(&ZI_ReleaseVariable);
  timeline[5] = Slot(&ZI_SetVariable);
}

void FillExtendedGroups(ZI_Fncs* table) {
  ZI_GenericFunc* allocation = table->groups[ZI_Group_Allocation];
  allocation[0] = Slot(&ZI_AllocateMemory);
  allocation[1] = Slot(&ZI_GetAllocator);
  allocation[2] = Slot(&ZI_ReleaseMemory);
  ZI_GenericFunc* update = table->groups[ZI_Group_Update];
  update[2] = Slot(&ZI_DoPlayNoUpdate);
  update[3] = Slot(&ZI_GetPlayerStatus);
  ZI_GenericFunc* feed = table->groups[ZI_Group_StreamFeed];
  feed[0] = Slot(&ZI_CreateInitialStream);
  feed[1] = Slot(&ZI_CompleteAsyncThread);
  feed[2] = Slot(&ZI_RegisterHttpStream);
  feed[3] = Slot(&ZI_StartingAsyncThread);
  feed[4] = Slot(&ZI_StreamPlayerBuffer);
}

// Stops at the first failed allocation and frees nothing; the arrays made so far stay in the
// table, and the failed creation tears down the whole player.
bool AllocateGroups(Allocator* allocator, ZI_Fncs* table, const GroupLayout* groups, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    size_t bytes = size_t(groups[i].slots) * sizeof(ZI_GenericFunc);
    auto* group = static_cast<ZI_GenericFunc*>(AllocatorAlloc(allocator, bytes));
    if (!group) return false;
    // The zero fill is what makes a slot without an entry read as null. On a 64-bit build the 51
    // player slots take 51 * 8 = 408 bytes.
    std::memset(group, 0, bytes);
    table->groups[groups[i].word] = group;
  }
  return true;
}

// Builds the table in the player's own heap: allocate the groups, then fill them. Null means
// memory ran out, and ZI_CreatePlayer then refuses the creation.
ZI_Fncs* BuildEngineFunctions(Allocator* allocator, uint32_t flags) {
  auto* table = static_cast<ZI_Fncs*>(AllocatorAlloc(allocator, sizeof(ZI_Fncs)));
  if (!table) return nullptr;
  std::memset(table, 0, sizeof(ZI_Fncs));
  table->version = 1;
  table->size = ZI_FNCS_BASE_SIZE;
  if (!AllocateGroups(allocator, table, kStandardGroups, sizeof(kStandardGroups) / sizeof(kStandardGroups[0]))) {
    return nullptr;
  }
  FillStandardGroups(table);
  FillMovieAndDisplaySlots(table);
  FillNotificationSlots(table);
  if (flags & ZI_CreateExtendedInterface) {
    // The full ZI_Fncs is allocated either way; only the reported size and the presence of the
    // extended arrays depend on the flag.
    table->size = ZI_FNCS_EXTENDED_SIZE;
    if (!AllocateGroups(allocator, table, kExtendedGroups, sizeof(kExtendedGroups) / sizeof(kExtendedGroups[0]))) {
      return nullptr;
    }
    FillExtendedGroups(table);
    FillExtendedMovieAndDisplaySlots(table);
  }
  FillScriptingSlots(table, (flags & ZI_CreateExtendedInterface) != 0);
  return table;
}

// Has to run while the heap still exists, and frees the groups before the table because their only
// pointers are stored in it.
void FreeEngineFunctions(ZI_Fncs* table) {
  if (!table) return;
  for (ZI_GenericFunc*& group : table->groups) {
    AllocatorFree(group);
    group = nullptr;
  }
  AllocatorFree(table);
}

DlArena* ArenaOf(PlatformGlobals* globals) { return globals->mainAllocator.arena(); }

}  // namespace

namespace {

// Undoes a creation that failed before the player existed.
PX_Object* RefuseWithoutPlayer(PlatformGlobals* globals, DlArena* arena) {
  // Undoes Init and InitMem in reverse order. It also runs when InitMem failed and Init was never
  // called, so Destroy and DestroyMem have to cope with globals that are only partly set up.
  globals->Destroy();
  globals->DestroyMem();
  dlDestroyAllocator(arena);
  // The globals were built by placement new in the host's block, so only the destructor is run;
  // the block itself remains the host's. The heap is already gone here, so the destructor must not
  // use it.
  globals->~PlatformGlobals();
  return nullptr;
}

// Undoes a creation that failed once the player existed: whatever the heap borrowed from
// the host goes back, as it would at destruction.
PX_Object* RefuseWithPlayer(PlatformGlobals* globals) {
  // Works only after the globals and the player are connected, since the player is looked up from
  // the handle. The function table is not yet attached on either path that gets here.
  ZI_DestroyPlayer(&globals->handle);
  return nullptr;
}

}  // namespace

// Lays out the globals, then the heap, inside the host's block and returns a handle that lies
// within the globals. The host therefore has to keep the block in place until the player is
// destroyed. Every failure returns null.
PX_Object* ZI_CreatePlayer(void* block, uint32_t blockSize, SI_HostObject* host, const SI_Fncs* callbacks,
                           uint32_t flags) {
  // The last test keeps the subtraction below from wrapping around and leaves at least one byte
  // for the heap.
  if (!callbacks || !block || blockSize < ZI_MIN_PLAYER_BLOCK_SIZE || blockSize <= kGlobalsSpace) return nullptr;
  // The globals need their natural alignment; a host block that lacks it is refused.
  if (reinterpret_cast<uintptr_t>(block) % alignof(PlatformGlobals) != 0) return nullptr;
  DlArena* arena = dlCreateAllocator(static_cast<char*>(block) + kGlobalsSpace, blockSize - kGlobalsSpace);
  if (!arena) return nullptr;
  dlGuardFreedBlocks(arena);
  auto* globals = new (block) PlatformGlobals(arena, host, (flags & ZI_CreateHostMemoryAllowed) != 0);
  if (!globals->InitMem() || !globals->Init()) return RefuseWithoutPlayer(globals, arena);
  globals->SetCreationFlags(flags);
  // The result is only checked once the player and the heap's handlers exist, so a failed copy is
  // undone by the full destruction path.
  bool copied = globals->InitCallbacks(callbacks);

  auto* player = AllocatorNew<PlatformPlayer>(globals->MainAllocator(), globals);
  if (!player) return RefuseWithoutPlayer(globals, arena);
  globals->SetPlayer(player);
  globals->ConnectPlayer(player);
  player->staticHeapSize = blockSize - kGlobalsSpace;
  // Both handlers are installed only now because the first takes the player as its context.
  // Allocations before this point, the player's own included, run without them.
  dlSetAllocFailHandler(arena, allocFailureHandler, player);
  dlSetSystemMemoryAllocator(arena, systemMemoryAllocatorFunc, systemMemoryDeallocatorFunc, globals);
  if (!copied) return RefuseWithPlayer(globals);

  ZI_Fncs* functions = BuildEngineFunctions(globals->MainAllocator(), flags);
  if (!functions) return RefuseWithPlayer(globals);
  globals->handle.engineFunctions = functions;
  return &globals->handle;
}

// Destroys at once when no guarded entry is running. Otherwise it only records the request, and
// the outermost guard carries it out when it ends.
void ZI_DestroyPlayer(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return;
  if (player->nesting > 0) {
    player->destroyRequested = 1;
    return;
  }
  // Never lowered again: every entry that the destruction below might reach refuses.
  ++player->nesting;
  player->Tick().MarkBeingDestroyed();
  player->Navigation().DeselectTextField();
  player->Tick().Halt();
  PlatformGlobals* globals = player->Platform();
  FreeEngineFunctions(handle->engineFunctions);
  handle->engineFunctions = nullptr;
  // Fetched now because the pointer is stored in the globals, which are torn down before the
  // function ends.
  DlArena* arena = ArenaOf(globals);
  // The handler's context is the player, deleted a few lines below; a failed allocation during
  // shutdown must not reach it. The system memory handlers stay, as their context is the globals,
  // which outlive the heap.
  dlSetAllocFailHandler(arena, nullptr, nullptr);
  player->ShutdownPlayer();
  globals->ConnectPlayer(nullptr);
  AllocatorDelete(player);
  globals->Destroy();
  globals->DestroyMem();
  dlDestroyAllocator(arena);
  globals->~PlatformGlobals();
}

// With two entries nested and a destroy requested in the inner one, the inner guard lowers nesting
// from 2 to 1 and does nothing more; the outer lowers it to 0 and destroys. The player may be gone
// afterwards, so nothing may touch it once the outermost guard has ended.
RecursiveZI_FuncGuard::~RecursiveZI_FuncGuard() {
  --player_->nesting;
  if (player_->nesting == 0 && player_->destroyRequested) ZI_DestroyPlayer(player_->Handle());
}

uint32_t ZI_GetStaticMemoryUsed(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return 0;
  size_t available = dlGetAvailableMemory(ArenaOf(player->Platform()));
  // Used is the heap's initial size less what is available: 1000 with 400 available gives 600. If
  // more is available than the initial size, the answer is 0, as the unsigned subtraction would
  // wrap.
  return available < player->staticHeapSize ? uint32_t(player->staticHeapSize - available) : 0;
}

uint32_t ZI_GetDynamicMemoryUsed(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return 0;
  // Counts memory outside the initial heap: the large block allocator's bytes plus what was taken
  // from the host.
  return uint32_t(player->Platform()->largeBlockAllocator.BytesAllocated() + player->hostMemoryTaken());
}

// The allocator is part of the globals, so the pointer is borrowed and ends with the player.
void* ZI_GetAllocator(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  return player ? &player->Platform()->mainAllocator : nullptr;
}

// The block comes zeroed from the player's heap; a size of 0 gives null, just as a failure does.
void* ZI_AllocateMemory(PX_Object* handle, uint32_t size) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || size == 0) return nullptr;
  // The heap may call the host (Malloc, NotifyError); a destroy requested from there waits
  // until the allocation is done.
  RecursiveZI_FuncGuard guard(player);
  void* block = AllocatorAlloc(player->MainAllocator(), size);
  if (block) std::memset(block, 0, size);
  return block;
}

// The block has to come from the engine's allocator, as ZI_AllocateMemory returns it; nothing here
// checks that.
void ZI_ReleaseMemory(PX_Object* handle, void* block) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !block) return;
  RecursiveZI_FuncGuard guard(player);
  AllocatorFree(block);
}
