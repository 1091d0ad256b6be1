// Where the player keeps the state PlayerState.h sets for tests.
#include "support/PlayerState.h"

// Raises together the two flags that SetMovieSet and SetPlayerStarted change one at a time.
void MarkMovieStarted(CorePlayer* player) {
  player->Tick().MarkMovieSet();
  player->Tick().MarkStarted();
}

void SetMovieSet(CorePlayer* player, bool set) {
  if (set) {
    player->Tick().MarkMovieSet();
  } else {
    player->Tick().ClearMovieSet();
  }
}

void SetPlayerStarted(CorePlayer* player, bool started) {
  if (started) {
    player->Tick().MarkStarted();
  } else {
    player->Tick().ClearStarted();
  }
}

// Unhalting here makes no call to clear the bad-movie mark; ClearHalt makes both calls, which a
// player stopped by bad data needs.
void SetHalted(CorePlayer* player, bool halted) {
  if (halted) {
    player->Tick().Halt();
  } else {
    player->Tick().Unhalt();
  }
}

void ClearHalt(CorePlayer* player) {
  player->Tick().Unhalt();
  player->Tick().ClearBadMovieData();
}

void SetPaused(CorePlayer* player, bool paused) {
  if (paused) {
    player->Tick().Pause();
  } else {
    player->Tick().Unpause();
  }
}

void SetScreenNeedsUpdate(CorePlayer* player, bool needed) {
  if (needed) {
    player->Tick().RequestScreenUpdate();
  } else {
    player->Tick().ClearScreenUpdate();
  }
}

void SetEventPending(CorePlayer* player, bool pending) {
  if (pending) {
    player->Tick().MarkEventPending();
  } else {
    player->Tick().ClearEventPending();
  }
}

void SetRestartRequested(CorePlayer* player, bool requested) {
  if (requested) {
    player->Tick().RequestRestart();
  } else {
    player->Tick().ClearRestartRequest();
  }
}

void SetLoaderPending(CorePlayer* player, bool pending) {
  if (pending) {
    player->Tick().MarkLoaderPending();
  } else {
    player->Tick().ClearLoaderPending();
  }
}

void SetOutOfMemory(CorePlayer* player, bool out) {
  if (out) {
    player->Tick().MarkOutOfMemory();
  } else {
    player->Tick().ClearOutOfMemory();
  }
}

// The state outlasts this call, so a test that enters with true has to leave again with false.
// UpdateScreenInsideTick and TickAsHost pair the two calls themselves.
void SetInsideTick(CorePlayer* player, bool inside) {
  if (inside) {
    player->Tick().EnterTick();
  } else {
    player->Tick().LeaveTick();
  }
}

void SetTickStatus(CorePlayer* player, uint16_t status) { player->Tick().SetStatus(status); }

void SetStateFlags(CorePlayer* player, uint32_t flags) {
  // All 32 bits are lowered first, so the flags end up as given and not joined to the earlier
  // ones: with 0x5 raised before, asking for 0x2 leaves 0x2, where raising alone would leave 0x7.
  player->Tick().LowerStateFlags(~0u);
  player->Tick().RaiseStateFlags(flags);
}

void SetWaitState(CorePlayer* player, int16_t state) { player->Tick().SetWaitState(state); }

void UpdateScreenInsideTick(CorePlayer* player) {
  player->Tick().EnterTick();
  player->UpdateScreen();
  player->Tick().LeaveTick();
}

void SetFrameClock(CorePlayer* player, uint32_t lastFrameTime, uint32_t nextFrameDue, int32_t lateness) {
  player->Clock().Reschedule(lastFrameTime, nextFrameDue, lateness);
}

void SetNextFrameDue(CorePlayer* player, uint32_t due) {
  // The clock takes its three values in one call, so the last frame time and the lateness are read
  // back and handed in again. Only the due time changes.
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
// Writes through the reference to the run counters, so the value replaces the current nesting and
// is not added to it.
void SetActionNesting(CorePlayer* player, uint8_t nesting) { player->Scripts().RunCounters().actionNesting = nesting; }

void SetRootStream(CorePlayer* player, bool pending, uint16_t state) { player->Loads().SetRootStream(pending, state); }

// SetRootStream takes both values at once, so the pending flag is read back and passed in again
// unchanged.
void SetRootStreamState(CorePlayer* player, uint16_t state) {
  player->Loads().SetRootStream(player->Loads().RootStreamPending(), state);
}

void ClearPerFrameRequestCounts(CorePlayer* player) { player->Requests().StartFrame(); }

void SetActiveInputField(CorePlayer* player, InputTextField* field) { player->Input().SetActiveInputField(field); }
void SetLastMousePoint(CorePlayer* player, SPOINT point) { player->Input().SetLastMousePoint(point); }

// The best flag is written on each call, and it defaults to false: a call that gives only a
// quality also turns best off.
void SetStoredQuality(CorePlayer* player, int32_t quality, bool best) {
  player->Screen().StoreQuality(quality);
  player->Screen().SetBestQuality(best);
}

void SetDeviceCapabilities(CorePlayer* player, uint32_t flags) { player->Screen().SetDeviceCapabilities(flags); }
void UsePainter(CorePlayer* player, DirtyRegionPainter* painter) { player->Screen().UsePainter(painter); }
void SetCameraMatrix(CorePlayer* player, const MATRIX& matrix) { player->Screen().SetCameraMatrix(matrix); }
// Only the count drops to zero. The painter, the camera matrix and the running-pass mark have
// their own setters and are not written here.
void ForgetDirtyRegions(CorePlayer* player) { player->Screen().DirtyRegions().dirtyCount = 0; }
void SetDirtyPassRunning(CorePlayer* player, bool running) {
  player->Screen().DirtyRegions().updating = running ? 1 : 0;
}

uint16_t TickAsHost(CorePlayer* player, bool timed) {
  player->Tick().EnterTick();
  // The status is kept in a local because the tick has to be left after DoPlay and before
  // returning. Leaving first would take DoPlay out of the host call that lets queued actions run.
  const uint16_t status = player->DoPlay(timed, false);
  player->Tick().LeaveTick();
  return status;
}

// The version is cut to eight bits, so values from 0 to 255 arrive unchanged, while 256 would be
// stored as 0.
void SetRootVersion(CorePlayer* player, int version) { player->RootMovie().version = uint8_t(version); }
// This is the time between frames, not a rate: 25 frames a second is an interval of 40.
void SetRootFrameInterval(CorePlayer* player, int32_t milliseconds) {
  player->RootMovie().frameInterval = milliseconds;
}
// Writes the frame number alone. Nothing is played to get there, and the number is not compared
// with the frames loaded, so a test that needs the two to agree sets both.
void SetRootFrame(CorePlayer* player, int32_t frame) { player->RootMovie().curFrame = frame; }
void SetRootFramesLoaded(CorePlayer* player, int32_t frames) { player->RootMovie().numFramesLoaded = frames; }
void SetRootFrameRect(CorePlayer* player, const SRECT& rect) { player->RootMovie().frameRect = rect; }
// Replaces the whole flag word, so a flag that should survive has to be part of the value passed.
void SetRootFlags(CorePlayer* player, uint32_t flags) { player->RootMovie().flags = flags; }
void SetRootSoundChannel(CorePlayer* player, CSoundChannel* channel) { player->RootMovie().sndChannel = channel; }
void SetRootSoundXform(CorePlayer* player, const SoundXform& xform) { player->RootMovie().soundXform = xform; }
void SetDisplayObserver(CorePlayer* player, DisplayListObserver* observer) {
  player->DisplayObjects().observer = observer;
}
// Only the object member of the selected control is written; its other members keep what they
// held.
void SetSelectedObject(CorePlayer* player, SObject* object) { player->Navigation().selectedControl.object = object; }
