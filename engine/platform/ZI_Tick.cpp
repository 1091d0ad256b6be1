// The tick entry and the player's status queries.
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

#include <cstdarg>

namespace {

// State bits that mean work is waiting: URL requests (0x1 and 0x2) and delayed events.
constexpr uint32_t kPendingStateBits =
    TickState::kStateURLRequestsPending | 0x2 | TickState::kStateDelayedEventsPending;

uint32_t ResultFlags(const PlatformPlayer* player) {
  uint32_t flags = 0;
  uint32_t state = player->Tick().StateFlags();
  if (state & kPendingStateBits) flags |= ZI_DOPLAY_PENDING;
  if (state & TickState::kStateLate) flags |= ZI_DOPLAY_LATE;
  return flags;
}

}  // namespace

uint32_t ZI_DoPlay(PX_Object* handle, uint32_t allowIntermediate) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  if (!player->Tick().MovieSet()) return ResultFlags(player);
  RecursiveZI_FuncGuard guard(player);
  player->hostPause = 0;
  uint32_t start = player->GetTime();
  player->Tick().EnterTick();
  uint16_t status = player->DoPlay(allowIntermediate == 0, false);
  player->Tick().LeaveTick();
  if (status == TickState::kStatusDrawn) {
    player->lastTickDuration = player->GetTime() - start;
    player->lastActionTime = player->actionTimeAccumulator;
    player->lastJpegTime = player->jpegTimeAccumulator;
    player->lastDisplayTime = player->displayTimeAccumulator;
    player->actionTimeAccumulator = 0;
    player->jpegTimeAccumulator = 0;
    player->displayTimeAccumulator = 0;
  }
  // The clock held every frame back: the next ZI_IsPlaying works its answer out again.
  if (player->Tick().WaitedForClock()) player->isPlayingCached = 0;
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
    player->Tick().EnterTick();
    player->DoPlay(true, true);
    player->Tick().LeaveTick();
    status = player->GetPlayerStatus();
    if (status == 0 && player->Tick().WaitState() != 0) status = ZI_PlayerWaiting;
  }
  return status;
}

int32_t ZI_GetPlayerStatus(PX_Object* handle) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player || player->Tick().Halted()) return ZI_PlayerHalted;
  if (player->nesting > 0) return ZI_PlayerRunning;
  RecursiveZI_FuncGuard guard(player);
  if (player->ActionContextActive()) return ZI_PlayerInScript;
  if (player->Tick().WaitState() != 0) return ZI_PlayerWaiting;
  return ZI_PlayerRunning;
}

int16_t* ZI_GetInterruptVariable(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? player->Tick().InterruptVariable() : nullptr;
}

uint32_t Marquee_ZI_TotalFramesAdvanced(PX_Object* handle, ...) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? player->Clock().TotalFramesAdvanced() : 0;
}

uint32_t Marquee_ZI_GetRootLevelFrameInterval(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  // Until the host hands over a movie the root holds a stand-in interval, not its own.
  if (!player || !player->Tick().MovieSet()) return 0;
  return player->FrameInterval() > 0 ? uint32_t(player->FrameInterval()) : 0;
}
