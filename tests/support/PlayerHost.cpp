// Laying a player in a host block for tests.
#include "support/PlayerHost.h"

#include "foundation/Allocator.h"
#include "support/FakeHostMemory.h"

#include <cstdlib>
#include <new>

namespace {

constexpr size_t kGlobalsSpace = (sizeof(PlatformGlobals) + 15u) & ~size_t(15);

}  // namespace

PlayerHost::PlayerHost(FakeHost* fakeHost, size_t blockSize, bool hostMemoryAllowed) : host(fakeHost) {
  block = std::aligned_alloc(16, (blockSize + 15u) & ~size_t(15));
  if (!block || blockSize <= kGlobalsSpace) return;
  arena = dlCreateAllocator(static_cast<char*>(block) + kGlobalsSpace, blockSize - kGlobalsSpace);
  globals = new (block) PlatformGlobals(arena, host->HostObject(), hostMemoryAllowed);
  if (!arena) return;
  // Guarded as the player's own arena is, so that stale reads show in the tests too.
  dlGuardFreedBlocks(arena);
  dlSetSystemMemoryAllocator(arena, systemMemoryAllocatorFunc, systemMemoryDeallocatorFunc, globals);
  // The table is copied when the globals or the player are made, so that the arena's
  // figures taken now do not count the copy.
  globals->handle.host = host->HostObject();
  globals->SetClockForTesting(FakeHostTime);
}

PlayerHost::~PlayerHost() {
  DestroyPlayer();
  DestroyGlobals();
  if (globals) globals->DeleteCallbacks();
  // The arena gives its host blocks back through the globals, so they end after it.
  if (arena) dlDestroyAllocator(arena);
  if (globals) globals->~PlatformGlobals();
  std::free(block);
}

bool PlayerHost::InitGlobals() {
  if (!arena) return false;
  globalsInitialised_ = true;
  // Copied first, so that Init can already borrow host memory.
  ConnectFakeHost(host, globals, player);
  return globals->InitMem() && globals->Init();
}

void PlayerHost::Adopt(PlatformPlayer* made) {
  player = made;
  if (!player) return;
  ConnectFakeHost(host, globals, player);
  dlSetAllocFailHandler(arena, allocFailureHandler, player);
  globals->ConnectPlayer(player);
}

void PlayerHost::DestroyPlayer() {
  if (!player) return;
  player->DestroyPlayer();
  dlSetAllocFailHandler(arena, nullptr, nullptr);
  globals->ConnectPlayer(nullptr);
  globals->SetPlayer(nullptr);
  AllocatorDelete(player);
  player = nullptr;
}

void PlayerHost::DestroyGlobals() {
  if (!globalsInitialised_) return;
  globalsInitialised_ = false;
  globals->Destroy();
  globals->DestroyMem();
}
