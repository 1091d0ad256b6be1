// Where the player keeps the state PlayerState.h sets for tests.
#include "support/PlayerState.h"

void MarkMovieStarted(CorePlayer* player) {
  player->tick.movieSet = true;
  player->tick.playerStarted = true;
}

void SetMovieSet(CorePlayer* player, bool set) { player->tick.movieSet = set; }
void SetPlayerStarted(CorePlayer* player, bool started) { player->tick.playerStarted = started; }
void SetHalted(CorePlayer* player, bool halted) { player->tick.halted = halted; }

void ClearHalt(CorePlayer* player) {
  player->tick.halted = false;
  player->tick.badMovieData = false;
}

void SetPaused(CorePlayer* player, bool paused) { player->tick.paused = paused; }
void SetScreenNeedsUpdate(CorePlayer* player, bool needed) { player->tick.screenNeedsUpdate = needed; }
void SetEventPending(CorePlayer* player, bool pending) { player->tick.eventPending = pending; }
void SetRestartRequested(CorePlayer* player, bool requested) { player->tick.restartRequested = requested; }
void SetLoaderPending(CorePlayer* player, bool pending) { player->tick.loaderPending = pending; }
void SetTickStatus(CorePlayer* player, uint16_t status) { player->tick.status = status; }
void SetStateFlags(CorePlayer* player, uint32_t flags) { player->tick.stateFlags = flags; }
void SetWaitState(CorePlayer* player, int16_t state) { player->tick.waitState = state; }

void UpdateScreenInsideTick(CorePlayer* player) {
  player->tick.insideTick = true;
  player->UpdateScreen();
  player->tick.insideTick = false;
}

void SetFrameClock(CorePlayer* player, uint32_t lastFrameTime, uint32_t nextFrameDue, int32_t lateness) {
  player->Clock().Reschedule(lastFrameTime, nextFrameDue, lateness);
}

void SetNextFrameDue(CorePlayer* player, uint32_t due) {
  FrameClock& clock = player->Clock();
  clock.Reschedule(clock.LastFrameTime(), due, clock.Lateness());
}

void SetForceFrameRate(CorePlayer* player, bool on) { player->Clock().SetForceFrameRate(on); }
void SetTotalFramesAdvanced(CorePlayer* player, uint32_t frames) { player->Clock().SetTotalFramesAdvanced(frames); }
void FillLatencySamples(CorePlayer* player, int32_t late) { player->Clock().FillLatencySamples(late); }
void SetCursorBlinkInterval(CorePlayer* player, uint32_t interval) { player->Clock().SetBlinkInterval(interval); }
void SetCursorVisible(CorePlayer* player, bool visible) { player->Clock().ShowCursor(visible); }

void SetRestrictedMode(CorePlayer* player, bool restricted) { player->Events().SetRestricted(restricted); }

void SetScriptStartTime(CorePlayer* player, uint32_t time) { player->Scripts().StartScriptClock(time); }
void SetActionNesting(CorePlayer* player, uint8_t nesting) { player->Scripts().RunCounters().actionNesting = nesting; }

void SetRootStream(CorePlayer* player, bool pending, uint16_t state) { player->Loads().SetRootStream(pending, state); }

void SetRootStreamState(CorePlayer* player, uint16_t state) {
  player->Loads().SetRootStream(player->Loads().RootStreamPending(), state);
}

void ClearPerFrameRequestCounts(CorePlayer* player) { player->Requests().StartFrame(); }

void SetActiveInputField(CorePlayer* player, InputTextField* field) { player->Input().SetActiveInputField(field); }
void SetLastMousePoint(CorePlayer* player, SPOINT point) { player->Input().SetLastMousePoint(point); }

void SetStoredQuality(CorePlayer* player, int32_t quality, bool best) {
  player->Screen().StoreQuality(quality);
  player->Screen().SetBestQuality(best);
}

void SetDeviceCapabilities(CorePlayer* player, uint32_t flags) { player->Screen().SetDeviceCapabilities(flags); }
void UsePainter(CorePlayer* player, DirtyRegionPainter* painter) { player->Screen().UsePainter(painter); }
void SetCameraMatrix(CorePlayer* player, const MATRIX& matrix) { player->Screen().SetCameraMatrix(matrix); }

uint16_t TickAsHost(CorePlayer* player, bool timed) {
  player->tick.insideTick = true;
  const uint16_t status = player->DoPlay(timed, false);
  player->tick.insideTick = false;
  return status;
}
