// One tick of the player (DoPlay): deferred events, actions, the network slice, how many
// frames are due (the frame clock, FrameClock.h, works that out), the frame pass and the
// final status; plus the first-tick set-up and the frame timer.
//
// Clocks are host milliseconds modulo 2^31. Differences are taken in unsigned arithmetic
// and masked; where the order of two times matters, the masked difference is read as a
// signed 31-bit value (FrameClock::SignedClockDiff), so the comparison stays right across
// the wrap.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"
#include "media/PlatformSoundMix.h"
#include "core/stream/SoundStreamProcessor.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/shared/LocalConnectionManager.h"
#include "net/shared/SharedObjectList.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TeleSocket.h"

uint16_t CorePlayer::Return(uint16_t status) {
  tick_.SetStatus(status);
  return status;
}

uint16_t CorePlayer::FinalStatus() {
  uint16_t status;
  if (tick_.ErrorNotified()) {
    status = (tick_.Drawn() && !tick_.OutOfMemory()) ? TickState::kStatusErrorDrawn : TickState::kStatusError;
  } else {
    status = tick_.Drawn() ? TickState::kStatusDrawn : TickState::kStatusNothingDrawn;
  }
  tick_.ClearDrawn();
  return Return(status);
}

void ProcessNewActions::Close() {
  CorePlayer* player = player_;
  player_ = nullptr;
  if (!player || player->Version() <= 5 || player->Tick().ScriptsAborted()) return;
  player->Scripts().DoActions(0, false);
}

uint16_t CorePlayer::DoPlay(bool timed, bool noUpdate) {
  // An untimed tick is a host's free run: it plays a frame a tick as fast as it can and moves
  // its sound output's clock on with the frames it plays, so the frames do not wait for the
  // sound. (A restart below also skips the frame clock, but keeps the sound's pacing.)
  const bool freeRun = !timed;
  // The media clock and the movie's run with the frames while the host runs the player free.
  if (freeRun && !freeRunClock_) {
    StartFreeRun();
  } else if (!freeRun && !noUpdate) {
    freeRunClock_ = 0;
  }
  // Steps 1-3: a halted or paused player does nothing.
  tick_.ClearWaitedForClock();
  if (tick_.Halted()) return tick_.Status();
  tick_.ClearErrorNotified();
  uint32_t now = GetTime() & kClockMask;
  clock_.BlinkCursorIfDue(now);
  // A text field selecting with the pointer held outside its text scrolls toward it.
  SObject* tracked = navigation.SelectedObject();
  if (tracked && tracked->text && tracked->text->IsTrackingMouse()) {
    tracked->text->AutoScroll(Input().LastMousePoint().x, Input().LastMousePoint().y);
  }
  if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) return tick_.Status();

  // Step 4: the first tick of a movie. A new root loaded over a stream is set up once its
  // first frame started it or its stream closed: its variables and load event belong to it,
  // and a part of it is no whole movie. A stream that failed is reported in step 7.
  const uint16_t rootState = loads_.RootStreamState();
  const bool rootAwaited =
      loads_.RootStreamPending() && !tick_.PlayerStarted() &&
      (rootState == LoadStreams::kRootStreamAwaited || rootState == LoadStreams::kRootStreamFailed);
  if (tick_.SwfBufferPending() && !rootAwaited) {
    scripts_.SetVersionVariable(&rootMovie);
    scripts_.StartScriptClock(GetTime() & kClockMask);
    InitSWFBuffer();
  }
  if (ActionContextActive()) return Return(TickState::kStatusContextActive);
  if (tick_.ErrorNotified() && tick_.Halted()) return Return(TickState::kStatusError);

  // Steps 5-6: the tick's start and the sound device. The collector's schedule is left as
  // the last collection set it: renewed at every tick, it would let garbage grow by a
  // quarter per tick without ever being collected.
  scripts_.MarkTickStart(GetTime() & kClockMask);
  if (!events_.IsInRestrictedMode() && globals->soundMix) globals->soundMix->PollSound();
  if (tick_.Halted()) return Return(TickState::kStatusError);

  // Step 7: the root movie's stream.
  if (loads_.RootStreamPending()) {
    switch (loads_.RootStreamState()) {
      case LoadStreams::kRootStreamAwaited:
        if (!tick_.PlayerStarted()) events_.ProcessDelayedEvents(0);
        tick_.HoldAdvance();
        break;
      case LoadStreams::kRootStreamClosed:
        if (!tick_.PlayerStarted()) events_.ProcessDelayedEvents(0);
        loads_.SetRootStream(false, LoadStreams::kRootStreamNone);
        tick_.HoldAdvance();
        if (rootMovie.curFrame < 0) {
          NotifyError(ZI_ErrorMovieStream);
          return Return(TickState::kStatusError);
        }
        break;
      case LoadStreams::kRootStreamRequested:
        break;
      default:
        NotifyError(ZI_ErrorMovieStream);
        return Return(TickState::kStatusError);
    }
  }
  if (!tick_.PlayerStarted()) return tick_.Status();

  // Step 9: the event pass answers input without advancing frames.
  if (!noUpdate &&
      ((tick_.Paused() && tick_.ScreenNeedsUpdate()) || (tick_.EventPending() && !ActionContextActive()))) {
    if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) return tick_.Status();
    if (tick_.EventPending()) {
      uint16_t status = 0;
      if (!events_.ProcessDelayedEvents(&status)) return Return(status);
      tick_.ClearEventPending();
      if (!scripts_.DoActions(1, false)) {
        return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
      }
      requests_.ProcessDue();
      // Policy files are fetched and timed out also while only events are answered.
      policyFileManager.DoPolicyFileRequests();
    }
    ++globals->bitmapCacheList.tick;
    navigation.CheckSelection(0);
    if (!tick_.Halted()) UpdateScreen();
    if (tick_.ErrorNotified()) return Return(uint16_t(TickState::kStatusError + (tick_.Drawn() ? 1 : 0)));
    tick_.AllowAdvance();
    return Return(tick_.Drawn() ? TickState::kStatusDrawn : TickState::kStatusNothingDrawn);
  }

  // Step 10: a host stop request rewinds every timeline.
  bool restarted = false;
  if (tick_.RestartRequested()) {
    for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
      if (thread->movie && (thread->movie->movieFlags & ScriptPlayer::kFontMovie)) continue;
      if (thread->curFrame == 0) thread->curFrame = 1;
      thread->Seek(0);
      thread->flags |= ScriptThread::kPlaying;
    }
    tick_.ClearRestartRequest();
    tick_.HoldAdvance();
    navigation.Reset();
    timed = false;
    restarted = true;
  }

  // Steps 11-13: events and the actions they left.
  uint16_t eventStatus = 0;
  if (!events_.ProcessDelayedEvents(&eventStatus) && !tick_.ScriptsAborted()) return Return(eventStatus);
  if (restarted || (ActionContextActive() && !tick_.ScriptsAborted()) || tick_.FinishActions()) {
    if (!scripts_.DoActions(0, true)) {
      tick_.ClearFinishActions();
      return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
    }
  }
  tick_.ClearFinishActions();
  if (events_.IsInRestrictedMode()) tick_.HoldAdvance();

  // Step 14: the network slice.
  now = GetTime() & kClockMask;
  int32_t framesDue = (tick_.MayAdvance() && !tick_.Paused()) ? 1 : 0;
  if (kopekObjectPool) kopekObjectPool->UnlockAndLockScriptObjects();
  ProcessNewActions newActions(events_.IsInRestrictedMode() ? nullptr : this);
  ServiceNetwork(noUpdate, timed, now);

  // Step 15: frames due by forceframerate.
  if (clock_.ForceFrameRate()) {
    bool wait = false;
    framesDue = clock_.FramesDueByForceFrameRate(now, &wait);
    if (wait) {
      tick_.MarkWaitedForClock();
      return tick_.Status();
    }
  }

  // Step 16: frames due by a playing stream sound.
  ScriptThread* soundPaced = nullptr;
  PlatformSoundMix* mixer = globals->soundMix;
  if (mixer && mixer->DeviceOpen() && !tick_.Paused()) {
    if (ScriptThread* thread = freeRun ? nullptr : clock_.StreamSoundTimeline()) {
      int32_t due = clock_.FramesDueByStreamSound(thread, now);
      if (due <= 0) {
        tick_.MarkWaitedForClock();
        return FinalStatus();
      }
      framesDue = due;
      soundPaced = thread;
    }
  }

  // Step 17: frames due by the clock.
  if (!soundPaced && timed &&
      FrameClock::ClockDiff(now, clock_.LastFrameTime()) <
          FrameClock::ClockDiff(clock_.NextFrameDue(), clock_.LastFrameTime())) {
    DoSoundCompletionCallBack();
    tick_.MarkWaitedForClock();
    return FinalStatus();
  }

  // Step 18.
  newActions.Close();
  clock_.AdvanceFrameClock(now);

  // Step 19: the frame pass.
  for (int32_t frame = 0; frame < framesDue; ++frame) {
    clock_.CountFrame();
    if (freeRunClock_) ++freeRunFrames_;
    // A frame may remove timelines, the next one included: the display list moves the pass on.
    for (ScriptThread* thread = displayList.threads; thread;) {
      displayList.nextThreadInPass = thread->next;
      if (thread->movie && thread->movie->streamProcessor) thread->movie->streamProcessor->ProcessSoundStream();
      if (freeRun || !clock_.HoldsBackTimeline(thread, soundPaced)) thread->DoFrame(1, 0);
      if (tick_.Halted()) {
        displayList.nextThreadInPass = nullptr;
        return Return(uint16_t(TickState::kStatusError + (tick_.Drawn() ? 1 : 0)));
      }
      thread = displayList.nextThreadInPass;
    }
    displayList.nextThreadInPass = nullptr;
    // Every timeline has told its embedded decoder of a changed global volume.
    sound_.ClearVolumeChanged();
    scripts_.DoIntervalFuncs();
    if (ActionContextActive() && !tick_.ScriptsAborted()) {
      return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
    }
    DoSoundCompletionCallBack();
    displayList.PrependSecondActionList();
    scripts_.DoActions(1, false);
    if (tick_.LoaderPending()) DeliverLoadInits();
  }

  // Step 20: per-frame services and the screen.
  if (sharedObjectList) sharedObjectList->Update(2, false);
  for (TeleSocket* socket = teleSockets; socket; socket = socket->next) socket->FlushPendingPacket();
  requests_.ProcessDue();
  policyFileManager.DoPolicyFileRequests();
  scripts_.ScriptGarbageCollection();
  if (!tick_.Halted()) scripts_.UpdateEditText();
  tick_.AllowAdvance();
  if (!noUpdate) {
    navigation.CheckSelection(0);
    if (!tick_.Halted()) UpdateScreen();
    tick_.ClearEventPending();
  }
  SRECT field;
  if (Input().ActiveTextFieldRect(&field)) {
    field.ymin -= 3;
    field.ymax += 3;
    SRECT used = Host()->DrawFullScreenInputModeIndicator(field);
    tick_.SetInputIndicatorRect(uint16_t(used.xmin), uint16_t(used.xmax), uint16_t(used.ymin), uint16_t(used.ymax));
  }

  // Step 21.
  return FinalStatus();
}

void CorePlayer::ServiceNetwork(bool noUpdate, bool timed, uint32_t now) {
  bool audioVideoWork = false;
  socketConnector.FlushPending();
  if (!events_.IsInRestrictedMode()) {
    if (telePlayer) TSocketIO::CleanUp(&telePlayer->TeleDeadTransports());
    TeleSocket** link = &teleSockets;
    while (*link) {
      TeleSocket* socket = *link;
      if (socket->remoting) {
        link = &socket->next;
        continue;
      }
      socket->ReceiveCmdMessage();
      socket->ReceiveDataMessage();
      socket->ReceiveContainerMessage();
      socket->ServiceVideoThreads();
      if (socket->HasDisconnectedTransport() && !socket->filePlayback) {
        *link = socket->next;
        if (socket->wasConnected) {
          socket->OnClose();
        } else if (socket->HasScriptObject()) {
          socket->OnConnect(0);
        }
        TeleSocket::Delete(socket);
        continue;
      }
      if (socket->filePlayback) socket->AppendNextFileMessages();
      if (socket->ReceiveAudioVideoMessages()) audioVideoWork = true;
      link = &socket->next;
    }
  }
  // Video frames appear between the frames of the movie.
  if (!noUpdate && audioVideoWork && timed && FrameClock::SignedClockDiff(now, clock_.NextFrameDue()) < 0)
    UpdateScreen();
  if (localConnectionManager) localConnectionManager->Idle();
  scripts_.ExtensionIdle();
}

void CorePlayer::DeliverLoadInits() {
  for (ScriptThread* thread = displayList.threads; thread; thread = tick_.LoaderNextThread()) {
    // Remembered first: the callback may remove this timeline.
    tick_.SetLoaderNextThread(thread->next);
    ScriptPlayer* movie = thread->movie;
    if (!movie || !movie->movieClipLoader || (movie->movieFlags & ScriptPlayer::kOnLoadInitSent)) continue;
    movie->movieFlags |= ScriptPlayer::kOnLoadInitSent;
    scripts_.InvokeOnLoadInit(movie);
  }
  tick_.SetLoaderNextThread(nullptr);
}

void CorePlayer::InitSWFBuffer() {
  if (!tick_.MovieSet() || !tick_.SwfBufferPending()) return;
  // The player keeps the host's device word: pointer input, dragging and the XML socket ask it.
  Screen().AddDeviceCapabilities(Host()->DeviceCapabilityWord());
  scripts_.SetSoundAndCapabilityVariables();
  tick_.TakeSwfBuffer();
  loads_.SetRootStreamPending(true);
  rootMovie.PushDataComplete();
  scripts_.DispatchRootLoadEvent();
  if (Host()->CreationFlags() & kCreateFinishFirstActions) tick_.MarkFinishActions();
  loads_.SetRootStreamPending(false);
  tick_.MarkEventPending();
  uint32_t now = GetTime() & kClockMask;
  clock_.Reschedule(now, (now + uint32_t(FrameInterval())) & kClockMask);
}

bool CorePlayer::CoreStartTimer() {
  if (!tick_.PlayerStarted()) return false;
  clock_.Reschedule(0, 0);
  int32_t interval = FrameInterval();
  StartTimer(interval > 0 ? interval : 1, 400);
  return true;
}

void CorePlayer::CoreStopTimer() { Host()->StopTimer(); }

void CorePlayer::Run() {
  if (services.timerRunning || !CoreStartTimer()) return;
  services.timerRunning = true;
  uint32_t now = GetTime() & kClockMask;
  clock_.Reschedule(now, now);
}

void CorePlayer::Suspend() {
  if (!services.timerRunning) return;
  Host()->StopTimer();
  services.timerRunning = false;
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    thread->StopStream();
    if (globals->soundMix) globals->soundMix->RemoveTagged(thread, nullptr);
  }
}
