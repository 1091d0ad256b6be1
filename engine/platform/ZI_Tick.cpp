// The tick entry and the player's status queries.
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

#include <cstdarg>

namespace {

// State bits that mean work is waiting: URL requests (0x1 and 0x2) and delayed events.
constexpr uint32_t kPendingStateBits =
    CorePlayer::kStateURLRequestsPending | 0x2 | CorePlayer::kStateDelayedEventsPending;

uint32_t ResultFlags(const PlatformPlayer* player) {
  uint32_t flags = 0;
  uint32_t state = player->tick.stateFlags;
  if (state & kPendingStateBits) flags |= ZI_DOPLAY_PENDING;
  if (state & CorePlayer::kStateLate) flags |= ZI_DOPLAY_LATE;
  return flags;
}

}  // namespace

uint32_t ZI_DoPlay(PX_Object* handle, uint32_t allowIntermediate) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  if (!player->tick.movieSet) return ResultFlags(player);
  RecursiveZI_FuncGuard guard(player);
  player->hostPause = 0;
  uint32_t start = player->GetTime();
  player->tick.insideTick = true;
  uint16_t status = player->DoPlay(allowIntermediate == 0, false);
  player->tick.insideTick = false;
  if (status == CorePlayer::kStatusDrawn) {
    player->lastTickDuration = player->GetTime() - start;
    player->lastActionTime = player->actionTimeAccumulator;
    player->lastJpegTime = player->jpegTimeAccumulator;
    player->lastDisplayTime = player->displayTimeAccumulator;
    player->actionTimeAccumulator = 0;
    player->jpegTimeAccumulator = 0;
    player->displayTimeAccumulator = 0;
  }
  // The clock held every frame back: the next ZI_IsPlaying works its answer out again.
  if (player->tick.waitedForClock) player->isPlayingCached = 0;
  // A destroy requested during the tick happens when the guard leaves, after the result
  // below was computed.
  return status | ResultFlags(player);
}

int32_t ZI_DoPlayNoUpdate(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return 1;
  if (player->nesting > 0) return 0;
  int32_t status;
  {
    RecursiveZI_FuncGuard guard(player);
    player->tick.insideTick = true;
    player->DoPlay(true, true);
    player->tick.insideTick = false;
    status = player->GetPlayerStatus();
    if (status == 0 && player->tick.waitState != 0) status = ZI_PlayerWaiting;
  }
  return status;
}

int32_t ZI_GetPlayerStatus(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player || player->tick.halted) return ZI_PlayerHalted;
  if (player->nesting > 0) return ZI_PlayerRunning;
  RecursiveZI_FuncGuard guard(player);
  if (player->ActionContextActive()) return ZI_PlayerInScript;
  if (player->tick.waitState != 0) return ZI_PlayerWaiting;
  return ZI_PlayerRunning;
}

int16_t* ZI_GetInterruptVariable(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? &player->tick.interruptVariable : nullptr;
}

uint32_t Marquee_ZI_TotalFramesAdvanced(PX_Object* handle, ...) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? player->Clock().TotalFramesAdvanced() : 0;
}

uint32_t Marquee_ZI_GetRootLevelFrameInterval(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  // Until the host hands over a movie the root holds a stand-in interval, not its own.
  if (!player || !player->tick.movieSet) return 0;
  return player->FrameInterval() > 0 ? uint32_t(player->FrameInterval()) : 0;
}
