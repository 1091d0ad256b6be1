// Puts a player into the state a test needs where the host or the platform would have set it
// (a movie handed over and started, a halt, a pause, the frame clock, the screen's quality),
// so that tests never write the player's fields and only this file knows where they live.
//   movie and tick:  MarkMovieStarted, SetMovieSet, SetPlayerStarted, SetHalted, ClearHalt, SetPaused,
//                    SetScreenNeedsUpdate, SetEventPending, SetRestartRequested,
//                    SetLoaderPending, SetOutOfMemory, SetInsideTick, SetTickStatus,
//                    SetStateFlags, SetWaitState, UpdateScreenInsideTick, TickAsHost
//   frame clock:     SetFrameClock, SetNextFrameDue, SetForceFrameRate, SetTotalFramesAdvanced,
//                    FillLatencySamples, SetCursorBlinkInterval, SetCursorVisible
//   delayed events:  SetRestrictedMode
//   script runs:     SetScriptStartTime, SetActionNesting
//   requests:        SetRootStream, SetRootStreamState, ClearPerFrameRequestCounts
//   input:           SetActiveInputField, SetLastMousePoint
//   screen:          SetStoredQuality, SetDeviceCapabilities, UsePainter, SetCameraMatrix,
//                    ForgetDirtyRegions, SetDirtyPassRunning
//   root movie:      SetRootVersion, SetRootFrameInterval, SetRootFrame, SetRootFramesLoaded,
//                    SetRootFrameRect, SetRootFlags, SetRootSoundChannel, SetRootSoundXform
//   display list:    SetDisplayObserver
//   navigation:      SetSelectedObject
#ifndef VIREO_TESTS_SUPPORT_PLAYERSTATE_H
#define VIREO_TESTS_SUPPORT_PLAYERSTATE_H

#include "core/CorePlayer.h"

#include <cstdint>

class CSoundChannel;
class DisplayListObserver;
struct SObject;

// The host handed a movie over and its data arrived: the tick runs the movie.
void MarkMovieStarted(CorePlayer* player);
void SetMovieSet(CorePlayer* player, bool set);
void SetPlayerStarted(CorePlayer* player, bool started);
void SetHalted(CorePlayer* player, bool halted);
// Lets a player that stopped on a bad movie play the next one.
void ClearHalt(CorePlayer* player);
void SetPaused(CorePlayer* player, bool paused);
void SetScreenNeedsUpdate(CorePlayer* player, bool needed);
void SetEventPending(CorePlayer* player, bool pending);
void SetRestartRequested(CorePlayer* player, bool requested);
void SetLoaderPending(CorePlayer* player, bool pending);
// Memory ran out (the collector then stays away).
void SetOutOfMemory(CorePlayer* player, bool out);
// Inside the host's tick entry, where queued actions run.
void SetInsideTick(CorePlayer* player, bool inside);
void SetTickStatus(CorePlayer* player, uint16_t status);
void SetStateFlags(CorePlayer* player, uint32_t flags);
void SetWaitState(CorePlayer* player, int16_t state);
// The screen update as the host's tick entry runs it (only inside a tick does it draw).
void UpdateScreenInsideTick(CorePlayer* player);
// One tick as the host's tick entry runs it: inside the host call, where queued actions run.
uint16_t TickAsHost(CorePlayer* player, bool timed);

void SetFrameClock(CorePlayer* player, uint32_t lastFrameTime, uint32_t nextFrameDue, int32_t lateness);
void SetNextFrameDue(CorePlayer* player, uint32_t due);
void SetForceFrameRate(CorePlayer* player, bool on);
void SetTotalFramesAdvanced(CorePlayer* player, uint32_t frames);
// Every stream-sound latency sample the frame clock keeps.
void FillLatencySamples(CorePlayer* player, int32_t late);
void SetCursorBlinkInterval(CorePlayer* player, uint32_t interval);
void SetCursorVisible(CorePlayer* player, bool visible);

// The restricted-mode flag alone, without the purge and the pauses that entering and leaving
// the mode bring.
void SetRestrictedMode(CorePlayer* player, bool restricted);

void SetScriptStartTime(CorePlayer* player, uint32_t time);
void SetActionNesting(CorePlayer* player, uint8_t nesting);

void SetRootStream(CorePlayer* player, bool pending, uint16_t state);
void SetRootStreamState(CorePlayer* player, uint16_t state);
// As a frame advance leaves them: no request taken, navigation made or file opened yet.
void ClearPerFrameRequestCounts(CorePlayer* player);

void SetActiveInputField(CorePlayer* player, InputTextField* field);
void SetLastMousePoint(CorePlayer* player, SPOINT point);

// The stored quality as it stands, without the redraw that SetQuality starts.
void SetStoredQuality(CorePlayer* player, int32_t quality, bool best = false);
void SetDeviceCapabilities(CorePlayer* player, uint32_t flags);
// The painter the screen update hands each dirty rectangle to.
void UsePainter(CorePlayer* player, DirtyRegionPainter* painter);
// The stage camera's matrix as it stands, without the layout SetCamera computes.
void SetCameraMatrix(CorePlayer* player, const MATRIX& matrix);
// The dirty list as a finished pass leaves it: no rectangle waits.
void ForgetDirtyRegions(CorePlayer* player);
// While a pass runs, rectangles the host marks wait for the next one.
void SetDirtyPassRunning(CorePlayer* player, bool running);

// The root movie as its header and its playing would leave it, for tests that play without
// movie data.
void SetRootVersion(CorePlayer* player, int version);
void SetRootFrameInterval(CorePlayer* player, int32_t milliseconds);
void SetRootFrame(CorePlayer* player, int32_t frame);
void SetRootFramesLoaded(CorePlayer* player, int32_t frames);
void SetRootFrameRect(CorePlayer* player, const SRECT& rect);
void SetRootFlags(CorePlayer* player, uint32_t flags);
void SetRootSoundChannel(CorePlayer* player, CSoundChannel* channel);
void SetRootSoundXform(CorePlayer* player, const SoundXform& xform);
// The observer that sees the display list's placement calls (null: none).
void SetDisplayObserver(CorePlayer* player, DisplayListObserver* observer);
// The object of the control keyboard navigation has selected, as if the selection moved there
// (null: the selection holds no object).
void SetSelectedObject(CorePlayer* player, SObject* object);

#endif
