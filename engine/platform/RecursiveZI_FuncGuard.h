// The rule every ZI_ entry follows: one entry at a time per player (a host callback that
// calls back into the engine is refused), nothing after the player halted, and a destroy
// requested from inside an entry carried out when the outermost entry leaves.
#ifndef VIREO_PLATFORM_RECURSIVEZI_FUNCGUARD_H
#define VIREO_PLATFORM_RECURSIVEZI_FUNCGUARD_H

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

// The player behind a handle, or null for a null handle or a destroyed player.
inline PlatformPlayer* PlayerOf(PX_Object* handle) { return handle ? handle->player : nullptr; }

// Null when the player is missing or halted.
inline PlatformPlayer* RunningPlayerOf(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  return player && !player->Tick().Halted() ? player : nullptr;
}

// Null when the player is missing, halted, or inside another entry.
inline PlatformPlayer* IdlePlayerOf(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player && player->nesting <= 0 ? player : nullptr;
}

// Null as IdlePlayerOf, and also before the player's first tick: host reports about work the
// movie started, and entries that need the movie running.
inline PlatformPlayer* StartedPlayerOf(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  return player && player->Tick().PlayerStarted() ? player : nullptr;
}

// Raises the nesting counter for its life; on leaving, a destroy requested meanwhile is
// carried out once the counter is back to 0.
class RecursiveZI_FuncGuard {
 public:
  explicit RecursiveZI_FuncGuard(PlatformPlayer* player) : player_(player) { ++player_->nesting; }
  ~RecursiveZI_FuncGuard();
  RecursiveZI_FuncGuard(const RecursiveZI_FuncGuard&) = delete;
  RecursiveZI_FuncGuard& operator=(const RecursiveZI_FuncGuard&) = delete;

 private:
  PlatformPlayer* player_;
};

#endif
