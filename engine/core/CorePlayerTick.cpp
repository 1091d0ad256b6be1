// One tick of the player (DoPlay): deferred events, actions, the network slice, how many
// frames are due, the frame pass and the final status; plus the first-tick set-up and the
// frame timer.
//
// Clocks are host milliseconds modulo 2^31. Differences are taken in unsigned arithmetic
// and masked; where the order of two times matters, the masked difference is read as a
// signed 31-bit value, so the comparison stays right across the wrap.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"
#include "media/PlatformSoundMix.h"
#include "media/SoundStreamProcessor.h"
#include "net/KopekObjectPool.h"
#include "net/LocalConnectionManager.h"
#include "net/SharedObjectList.h"
#include "net/TeleSocket.h"

namespace {

constexpr uint32_t kClockMask = CorePlayer::kClockMask;

uint32_t ClockDiff(uint32_t later, uint32_t earlier) { return (later - earlier) & kClockMask; }

// later - earlier as a signed 31-bit value: negative when later is in fact earlier.
int32_t SignedClockDiff(uint32_t later, uint32_t earlier) {
  uint32_t diff = ClockDiff(later, earlier);
  return (diff & 0x40000000u) ? -int32_t(0x80000000u - diff) : int32_t(diff);
}

// Milliseconds of one frame of a sound: samples per frame in 44.1 kHz units (by the rate
// code in bits 2-3 of the format) at 44.1 samples per millisecond.
int32_t SoundFrameLength(const CSound* sound) {
  if (!sound) return 0;
  unsigned shift = 3u - ((sound->format >> 2) & 3u);
  uint64_t units = uint64_t(sound->sampleCount) << shift;
  return int32_t(units * 10 / 441 > 0x7FFFFFFF ? 0x7FFFFFFF : units * 10 / 441);
}

}  // namespace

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
  player->DoActions(0, false);
}

uint16_t CorePlayer::DoPlay(bool timed, bool noUpdate) {
  // Steps 1-3: a halted or paused player does nothing.
  tick_.ClearWaitedForClock();
  if (tick_.Halted()) return tick_.Status();
  tick_.ClearErrorNotified();
  uint32_t now = GetTime() & kClockMask;
  if (ClockDiff(now, blink.lastTime) > blink.interval) {
    BlinkCursor();
    blink.lastTime = now;
  }
  // A text field selecting with the pointer held outside its text scrolls toward it.
  SObject* tracked = navigation.SelectedObject();
  if (tracked && tracked->text && tracked->text->IsTrackingMouse()) {
    tracked->text->AutoScroll(Input().LastMousePoint().x, Input().LastMousePoint().y);
  }
  if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) return tick_.Status();

  // Step 4: the first tick of a movie.
  if (tick_.SwfBufferPending()) {
    SetVersionVariable(&rootMovie);
    scripts.startTime = GetTime() & kClockMask;
    InitSWFBuffer();
  }
  if (ActionContextActive()) return Return(TickState::kStatusContextActive);
  if (tick_.ErrorNotified() && tick_.Halted()) return Return(TickState::kStatusError);

  // Steps 5-6: the tick's start and the sound device. The collector's schedule is left as
  // the last collection set it: renewed at every tick, it would let garbage grow by a
  // quarter per tick without ever being collected.
  scripts.tickStartTime = GetTime() & kClockMask;
  if (!IsInRestrictedMode() && globals->soundMix) globals->soundMix->PollSound();
  if (tick_.Halted()) return Return(TickState::kStatusError);

  // Step 7: the root movie's stream.
  if (loads_.RootStreamPending()) {
    switch (loads_.RootStreamState()) {
      case LoadStreams::kRootStreamAwaited:
        if (!tick_.PlayerStarted()) ProcessDelayedEvents(0);
        tick_.HoldAdvance();
        break;
      case LoadStreams::kRootStreamClosed:
        if (!tick_.PlayerStarted()) ProcessDelayedEvents(0);
        loads_.SetRootStream(false, LoadStreams::kRootStreamNone);
        tick_.HoldAdvance();
        if (rootMovie.curFrame < 0) {
          NotifyError(ZI_ErrorMovieStream);
          return Return(TickState::kStatusError);
        }
        break;
      case LoadStreams::kRootStreamRequested: break;
      default: NotifyError(ZI_ErrorMovieStream); return Return(TickState::kStatusError);
    }
  }
  if (!tick_.PlayerStarted()) return tick_.Status();

  // Step 9: the event pass answers input without advancing frames.
  if (!noUpdate &&
      ((tick_.Paused() && tick_.ScreenNeedsUpdate()) || (tick_.EventPending() && !ActionContextActive()))) {
    if (tick_.Paused() && !tick_.ScreenNeedsUpdate()) return tick_.Status();
    if (tick_.EventPending()) {
      uint16_t status = 0;
      if (!ProcessDelayedEvents(&status)) return Return(status);
      tick_.ClearEventPending();
      if (!DoActions(1, false)) {
        return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
      }
      requests_.ProcessDue();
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
  if (!ProcessDelayedEvents(&eventStatus) && !tick_.ScriptsAborted()) return Return(eventStatus);
  if (restarted || (ActionContextActive() && !tick_.ScriptsAborted()) || tick_.FinishActions()) {
    if (!DoActions(0, true)) {
      tick_.ClearFinishActions();
      return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
    }
  }
  tick_.ClearFinishActions();
  if (IsInRestrictedMode()) tick_.HoldAdvance();

  // Step 14: the network slice.
  now = GetTime() & kClockMask;
  int32_t framesDue = (tick_.MayAdvance() && !tick_.Paused()) ? 1 : 0;
  if (kopekObjectPool) kopekObjectPool->UnlockAndLockScriptObjects();
  ProcessNewActions newActions(IsInRestrictedMode() ? nullptr : this);
  ServiceNetwork(noUpdate, timed, now);

  // Step 15: frames due by forceframerate.
  if (clock.forceFrameRate) {
    bool wait = false;
    framesDue = FramesDueByForceFrameRate(now, &wait);
    if (wait) {
      tick_.MarkWaitedForClock();
      return tick_.Status();
    }
  }

  // Step 16: frames due by a playing stream sound.
  ScriptThread* soundPaced = nullptr;
  PlatformSoundMix* mixer = globals->soundMix;
  if (mixer && mixer->DeviceOpen() && !tick_.Paused()) {
    if (ScriptThread* thread = StreamSoundTimeline()) {
      int32_t due = FramesDueByStreamSound(thread, now);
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
      ClockDiff(now, clock.lastFrameTime) < ClockDiff(clock.nextFrameDue, clock.lastFrameTime)) {
    DoSoundCompletionCallBack();
    tick_.MarkWaitedForClock();
    return FinalStatus();
  }

  // Step 18.
  newActions.Close();
  AdvanceFrameClock(now);

  // Step 19: the frame pass.
  for (int32_t frame = 0; frame < framesDue; ++frame) {
    ++clock.totalFramesAdvanced;
    // A frame may remove timelines, the next one included: the display list moves the pass on.
    for (ScriptThread* thread = displayList.threads; thread;) {
      displayList.nextThreadInPass = thread->next;
      if (thread->movie && thread->movie->streamProcessor) thread->movie->streamProcessor->ProcessSoundStream();
      if (!HoldsBackTimeline(thread, soundPaced)) thread->DoFrame(1, 0);
      if (tick_.Halted()) {
        displayList.nextThreadInPass = nullptr;
        return Return(uint16_t(TickState::kStatusError + (tick_.Drawn() ? 1 : 0)));
      }
      thread = displayList.nextThreadInPass;
    }
    displayList.nextThreadInPass = nullptr;
    DoIntervalFuncs();
    if (ActionContextActive() && !tick_.ScriptsAborted()) {
      return Return(tick_.ErrorNotified() ? TickState::kStatusContextActiveError : TickState::kStatusContextActive);
    }
    DoSoundCompletionCallBack();
    displayList.PrependSecondActionList();
    DoActions(1, false);
    if (tick_.LoaderPending()) DeliverLoadInits();
  }

  // Step 20: per-frame services and the screen.
  if (sharedObjectList) sharedObjectList->Update(2, false);
  for (TeleSocket* socket = teleSockets; socket; socket = socket->next) socket->FlushPendingPacket();
  requests_.ProcessDue();
  policyFileManager.DoPolicyFileRequests();
  ScriptGarbageCollection();
  if (!tick_.Halted()) UpdateEditText();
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
  if (!IsInRestrictedMode()) {
    TSocketIO::CleanUp(&teleSockets);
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
  if (!noUpdate && audioVideoWork && timed && SignedClockDiff(now, clock.nextFrameDue) < 0) UpdateScreen();
  if (localConnectionManager) localConnectionManager->Idle();
  ExtensionIdle();
}

int32_t CorePlayer::FramesDueByForceFrameRate(uint32_t now, bool* wait) {
  int32_t framesDue = 1;
  int64_t interval = FrameInterval() > 0 ? FrameInterval() : 1;
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    bool qualifies = (thread->flags & ScriptThread::kHasDeviceSound) && thread->curFrame > 0 &&
                     (thread->flags & ScriptThread::kPlaying) && thread->deviceSoundTimeBase != -1;
    if (!qualifies) continue;
    int64_t elapsed = ClockDiff(now, uint32_t(thread->deviceSoundTimeBase));
    int64_t n = int64_t(thread->deviceSoundFrameBase) + elapsed / interval - thread->curFrame;
    int64_t loadedAhead = int64_t(thread->numFramesLoaded) - thread->curFrame;
    if (n > loadedAhead) n = loadedAhead;
    if (n < 0) {
      *wait = true;
      return 0;
    }
    framesDue = int32_t(n);
  }
  return framesDue;
}

ScriptThread* CorePlayer::StreamSoundTimeline() const {
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    CSoundChannel* channel = thread->sndChannel;
    if (!channel || !channel->IsPlaying() || channel->paused) continue;
    if (thread->movie && (thread->movie->movieFlags & ScriptPlayer::kNoStreamSync)) continue;
    return thread;
  }
  return nullptr;
}

int32_t CorePlayer::FramesDueByStreamSound(ScriptThread* thread, uint32_t now) {
  CSoundChannel* channel = thread->sndChannel;
  int64_t due = int64_t(channel->ElapsedFrames()) - thread->curFrame;
  if (Version() > 5) {
    clock.latencySamples[clock.latencySampleIndex] = SignedClockDiff(now, clock.nextFrameDue);
    clock.latencySampleIndex = (clock.latencySampleIndex + 1) % kLatencySampleCount;
    int64_t sum = 0;
    int32_t max = 0;
    for (int32_t sample : clock.latencySamples) {
      sum += sample;
      if (sample > max) max = sample;
    }
    int64_t average = (sum - max) / 4;
    if (average >= 11 && average <= 999) {
      int64_t frameLength = SoundFrameLength(channel->sound);
      int64_t interval = FrameInterval();
      if (frameLength > 0) due += (interval + interval / 2 + average) / frameLength;
    } else if (max > 0) {
      for (int32_t& sample : clock.latencySamples) sample = 0;
    }
  }
  if (due > 0x7FFFFFFF) due = 0x7FFFFFFF;
  return int32_t(due);
}

bool CorePlayer::HoldsBackTimeline(ScriptThread* thread, ScriptThread* soundPaced) const {
  CSoundChannel* channel = thread->sndChannel;
  if (!channel || thread == soundPaced || !channel->IsPlaying()) return false;
  if (thread->movie && (thread->movie->movieFlags & ScriptPlayer::kNoStreamSync)) return false;
  return channel->ElapsedFrames() < thread->curFrame && !(thread->flags & ScriptThread::kStreamFinished);
}

void CorePlayer::AdvanceFrameClock(uint32_t now) {
  requests_.StartFrame();
  clock.lastFrameTime = now;
  int64_t interval = FrameInterval();
  int64_t late = int64_t(SignedClockDiff(now, clock.nextFrameDue)) + clock.lateness;
  if (late > interval / 2) {
    tick_.RaiseStateFlags(TickState::kStateLate);
  } else {
    tick_.LowerStateFlags(TickState::kStateLate);
  }
  int64_t step = interval;
  if (clock.lateness > 0) {
    if (interval > clock.lateness) {
      step = interval - clock.lateness;
      clock.lateness = 0;
    } else {
      clock.lateness = int32_t(clock.lateness - interval);
      step = 0;
    }
  }
  uint32_t candidate = (clock.nextFrameDue + uint32_t(step)) & kClockMask;
  uint32_t floor = (now + uint32_t(interval / 4)) & kClockMask;
  if (SignedClockDiff(floor, candidate) > 0) {
    // Never schedule the next frame in the past: the gap is carried as lateness, capped.
    clock.nextFrameDue = floor;
    int64_t carried = int64_t(clock.lateness) + ClockDiff(floor, candidate);
    int64_t cap = interval > 20 ? interval : 20;
    clock.lateness = int32_t(carried < cap ? carried : cap);
  } else {
    clock.nextFrameDue = candidate;
  }
  ++globals->bitmapCacheList.tick;
}

void CorePlayer::DeliverLoadInits() {
  for (ScriptThread* thread = displayList.threads; thread; thread = tick_.LoaderNextThread()) {
    // Remembered first: the callback may remove this timeline.
    tick_.SetLoaderNextThread(thread->next);
    ScriptPlayer* movie = thread->movie;
    if (!movie || !movie->movieClipLoader || (movie->movieFlags & ScriptPlayer::kOnLoadInitSent)) continue;
    movie->movieFlags |= ScriptPlayer::kOnLoadInitSent;
    InvokeOnLoadInit(movie);
  }
  tick_.SetLoaderNextThread(nullptr);
}

void CorePlayer::InitSWFBuffer() {
  if (!tick_.MovieSet() || !tick_.SwfBufferPending()) return;
  // The player keeps the host's device word: pointer input, dragging and the XML socket ask it.
  Screen().AddDeviceCapabilities(Host()->DeviceCapabilityWord());
  SetSoundAndCapabilityVariables();
  tick_.TakeSwfBuffer();
  loads_.SetRootStreamPending(true);
  rootMovie.PushDataComplete();
  DispatchRootLoadEvent();
  if (Host()->CreationFlags() & kCreateFinishFirstActions) tick_.MarkFinishActions();
  loads_.SetRootStreamPending(false);
  tick_.MarkEventPending();
  uint32_t now = GetTime() & kClockMask;
  clock.lastFrameTime = now;
  clock.nextFrameDue = (now + uint32_t(FrameInterval())) & kClockMask;
  clock.lateness = 0;
}

void CorePlayer::BlinkCursor() {
  blink.cursorVisible = !blink.cursorVisible;
  // The field being edited draws its caret again.
  SObject* focused = navigation.SelectedObject();
  const RichEdit* field = focused && focused->Kind() == kCharacterEditText ? focused->text : nullptr;
  if (field && !field->IsReadOnly() && navigation.focusState == SControl::kStateEditorSelectedActive) {
    focused->Modify();
  }
}

bool CorePlayer::CoreStartTimer() {
  if (!tick_.PlayerStarted()) return false;
  clock.lastFrameTime = 0;
  clock.nextFrameDue = 0;
  clock.lateness = 0;
  int32_t interval = FrameInterval();
  StartTimer(interval > 0 ? interval : 1, 400);
  return true;
}

void CorePlayer::CoreStopTimer() { Host()->StopTimer(); }

void CorePlayer::Run() {
  if (services.timerRunning || !CoreStartTimer()) return;
  services.timerRunning = true;
  clock.lateness = 0;
  clock.lastFrameTime = GetTime() & kClockMask;
  clock.nextFrameDue = clock.lastFrameTime;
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
