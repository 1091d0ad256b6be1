// Lays a player in a host memory block the way player creation does: the platform globals
// at the start, the arena over the rest with its grow, free and out-of-memory callbacks,
// the globals' memory and then the platform player, all wired to a FakeHost.
#ifndef VIREO_TESTS_SUPPORT_PLAYERHOST_H
#define VIREO_TESTS_SUPPORT_PLAYERHOST_H

#include "foundation/Allocator.h"
#include "foundation/DlArena.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"

#include <cstddef>

class PlayerHost {
 public:
  static constexpr size_t kDefaultBlockSize = size_t(1) << 20;

  // Lays the globals and the arena; nothing of the globals is initialised yet.
  PlayerHost(FakeHost* host, size_t blockSize = kDefaultBlockSize, bool hostMemoryAllowed = false);
  // Destroys what is still there: the player, the globals' memory, the arena, the block.
  ~PlayerHost();
  PlayerHost(const PlayerHost&) = delete;
  PlayerHost& operator=(const PlayerHost&) = delete;

  // InitMem then Init, as creation runs them.
  bool InitGlobals();
  // Makes the platform player from the main allocator and hands it to the memory seams;
  // null when it cannot be allocated.
  PlatformPlayer* CreatePlayer() { return CreatePlayerAs<PlatformPlayer>(); }
  // The same with a player class of the test's own, constructed from the globals.
  template <class P>
  P* CreatePlayerAs() {
    if (!arena) return nullptr;
    P* made = AllocatorNew<P>(globals->MainAllocator(), globals);
    Adopt(made);
    return made;
  }
  // DestroyPlayer, then the destructor, then the block goes back to the main allocator.
  void DestroyPlayer();
  void DestroyGlobals();

  // Free bytes of the arena (bins, fast bins, top and the untouched remainder).
  size_t ArenaFree() const { return dlGetFreeMemory(arena); }
  // Bytes of the arena in use; unlike the free space it does not change when the arena
  // grows into host memory.
  size_t ArenaInUse() const {
    DlMallInfo info;
    public_mALLINFo(&info, arena);
    return info.uordblks;
  }

  FakeHost* host;
  void* block = nullptr;
  DlArena* arena = nullptr;
  PlatformGlobals* globals = nullptr;
  PlatformPlayer* player = nullptr;

 private:
  void Adopt(PlatformPlayer* made);

  bool globalsInitialised_ = false;
};

#endif
