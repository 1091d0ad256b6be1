// The player's tick state: what the last tick left (its status, whether it drew or waited for
// the clock), what the next one must do (the first-tick set-up, pending input events, a
// restart, the onLoadInit pass), the flags the platform sets between ticks (paused, halted, an
// error reported, memory exhausted, an image decoding, network data arriving) and why the
// player halted. The tick and the platform change it only through the named methods below.
#ifndef VIREO_CORE_TICKSTATE_H
#define VIREO_CORE_TICKSTATE_H

#include "core/swf/FailureNote.h"

#include <cstdint>

class ScriptThread;

class TickState {
 public:
  // Tick statuses (ZI_DoPlayReturnCode).
  static constexpr uint16_t kStatusNothingDrawn = 0;
  static constexpr uint16_t kStatusDrawn = 1;
  static constexpr uint16_t kStatusError = 2;
  static constexpr uint16_t kStatusErrorDrawn = 3;
  static constexpr uint16_t kStatusContextActive = 12;
  static constexpr uint16_t kStatusContextActiveError = 14;
  // State flags.
  static constexpr uint32_t kStateURLRequestsPending = 0x1;
  static constexpr uint32_t kStateLate = 0x4;
  static constexpr uint32_t kStateDelayedEventsPending = 0x8;

  TickState() = default;

  // What a player reset leaves: no status, no state flags, no loader waiting, no wait for
  // the clock.
  void Reset();

  // The last tick's kStatus* value.
  uint16_t Status() const { return status_; }
  void SetStatus(uint16_t status) { status_ = status; }
  // The last tick ended because no frame was due.
  bool WaitedForClock() const { return waitedForClock_; }
  void MarkWaitedForClock() { waitedForClock_ = true; }
  void ClearWaitedForClock() { waitedForClock_ = false; }

  // A halted player stays halted: every tick and entry refuses.
  bool Halted() const { return halted_; }
  // The script machine watches the flag while it runs.
  const bool* HaltedFlag() const { return &halted_; }
  void Halt() { halted_ = true; }
  // Halts with the error code, noted as given up on by the function (FailureRecord::Report).
  void Halt(int32_t errorCode, const char* function) {
    lastFailure_.Report(errorCode, function);
    halted_ = true;
  }
  // Lets a halted player run again (a test plays the next movie).
  void Unhalt() { halted_ = false; }
  // Why the player halted.
  const FailureRecord& LastFailure() const { return lastFailure_; }
  // Keeps a reader's note of a failure when none is kept yet.
  void KeepFailureNote(const FailureNote& note) { lastFailure_.Keep(note); }
  // The player gives up with the error code: the failure is written to the log once.
  void ReportFailure(int32_t errorCode, const char* function) { lastFailure_.Report(errorCode, function); }

  // An error was reported to the host during this tick or input offer.
  bool ErrorNotified() const { return errorNotified_; }
  void MarkErrorNotified() { errorNotified_ = true; }
  void ClearErrorNotified() { errorNotified_ = false; }
  // Memory ran out: the player halted for it.
  bool OutOfMemory() const { return outOfMemory_; }
  void MarkOutOfMemory() { outOfMemory_ = true; }
  void ClearOutOfMemory() { outOfMemory_ = false; }
  // An error raised while an image decodes waits for the decode to end.
  int32_t DeferredError() const { return deferredError_; }
  void DeferError(int32_t code) { deferredError_ = code; }
  // Set by the image decoder and by network writes while they run.
  bool JPEGBeingDecoded() const { return jpegBeingDecoded_; }
  void SetJPEGBeingDecoded(bool on) { jpegBeingDecoded_ = on; }
  bool NetworkDataLoading() const { return networkDataLoading_; }
  void SetNetworkDataLoading(bool on) { networkDataLoading_ = on; }

  // This tick drew something.
  bool Drawn() const { return drawn_; }
  void MarkDrawn() { drawn_ = true; }
  void ClearDrawn() { drawn_ = false; }
  // Paused by the host: frames do not advance, the screen is drawn when it needs it.
  bool Paused() const { return paused_; }
  void Pause() { paused_ = true; }
  void Unpause() { paused_ = false; }
  bool ScreenNeedsUpdate() const { return screenNeedsUpdate_; }
  void RequestScreenUpdate() { screenNeedsUpdate_ = true; }
  void ClearScreenUpdate() { screenNeedsUpdate_ = false; }

  // The host handed a movie over; its first tick sets the movie up (the SWF buffer); then
  // the player has started.
  bool MovieSet() const { return movieSet_; }
  void MarkMovieSet() { movieSet_ = true; }
  void ClearMovieSet() { movieSet_ = false; }
  bool SwfBufferPending() const { return swfBufferPending_; }
  void TakeSwfBuffer() { swfBufferPending_ = false; }
  bool PlayerStarted() const { return playerStarted_; }
  void MarkStarted() { playerStarted_ = true; }
  void ClearStarted() { playerStarted_ = false; }
  // A new root movie starts a new session: not started, its set-up pending. The movie stays
  // set: the host handed the player a movie, and the ticks bring the new root's bytes in.
  void AwaitNewRootMovie() {
    playerStarted_ = false;
    swfBufferPending_ = true;
  }
  // The first tick runs the action queue to its end.
  bool FinishActions() const { return finishActions_; }
  void MarkFinishActions() { finishActions_ = true; }
  void ClearFinishActions() { finishActions_ = false; }

  // Input waits for the event pass.
  bool EventPending() const { return eventPending_; }
  void MarkEventPending() { eventPending_ = true; }
  void ClearEventPending() { eventPending_ = false; }
  // Frames may advance at the next tick.
  bool MayAdvance() const { return mayAdvance_; }
  void AllowAdvance() { mayAdvance_ = true; }
  void HoldAdvance() { mayAdvance_ = false; }
  // The host asked to rewind every timeline.
  bool RestartRequested() const { return restartRequested_; }
  void RequestRestart() { restartRequested_ = true; }
  void ClearRestartRequest() { restartRequested_ = false; }
  // Scripts were stopped for good (time-out, stack or bad code).
  bool ScriptsAborted() const { return scriptsAborted_; }
  // The interpreter watches the flag while it runs.
  const bool* ScriptsAbortedFlag() const { return &scriptsAborted_; }
  void MarkScriptsAborted() { scriptsAborted_ = true; }
  // A bad tag was found while scanning a movie's frames.
  bool BadMovieData() const { return badMovieData_; }
  void MarkBadMovieData() { badMovieData_ = true; }
  void ClearBadMovieData() { badMovieData_ = false; }

  // kState* flags.
  uint32_t StateFlags() const { return stateFlags_; }
  void RaiseStateFlags(uint32_t flags) { stateFlags_ |= flags; }
  void LowerStateFlags(uint32_t flags) { stateFlags_ &= ~flags; }

  // A completed loader waits for its onLoadInit; the timeline the notification loop goes on
  // with.
  bool LoaderPending() const { return loaderPending_; }
  void MarkLoaderPending() { loaderPending_ = true; }
  void ClearLoaderPending() { loaderPending_ = false; }
  ScriptThread* LoaderNextThread() const { return loaderNextThread_; }
  void SetLoaderNextThread(ScriptThread* thread) { loaderNextThread_ = thread; }
  // A timeline goes away: the onLoadInit pass continues after it.
  void ForgetTimeline(ScriptThread* thread);

  // The area the input indicator may use: xmin, xmax, ymin, ymax in pixels.
  const uint16_t* InputIndicatorRect() const { return inputIndicatorRect_; }
  void SetInputIndicatorRect(uint16_t xmin, uint16_t xmax, uint16_t ymin, uint16_t ymax) {
    inputIndicatorRect_[0] = xmin;
    inputIndicatorRect_[1] = xmax;
    inputIndicatorRect_[2] = ymin;
    inputIndicatorRect_[3] = ymax;
  }

  // Inside the host's tick entry (queued actions run only there).
  bool InsideTick() const { return insideTick_; }
  void EnterTick() { insideTick_ = true; }
  void LeaveTick() { insideTick_ = false; }
  // Library code runs as if the player had started and were inside a tick; the state it
  // replaced comes back at the end.
  struct RunAsStarted {
    bool started;
    bool inside;
  };
  RunAsStarted BeginRunAsStarted() {
    const RunAsStarted saved = {playerStarted_, insideTick_};
    playerStarted_ = true;
    insideTick_ = true;
    return saved;
  }
  void EndRunAsStarted(const RunAsStarted& saved) {
    insideTick_ = saved.inside;
    playerStarted_ = saved.started;
  }

  // The host's 16-bit interrupt variable, examined when a tick starts.
  int16_t* InterruptVariable() { return &interruptVariable_; }
  // 0, 4 or 8; while non-zero the tick runs neither actions nor URL requests.
  int16_t WaitState() const { return waitState_; }
  void SetWaitState(int16_t state) { waitState_ = state; }
  // The host is destroying the player: entries it might reach refuse.
  bool BeingDestroyed() const { return beingDestroyed_; }
  void MarkBeingDestroyed() { beingDestroyed_ = true; }

  TickState(const TickState&) = delete;
  TickState& operator=(const TickState&) = delete;

 private:
  // Widest first, so that the flags pack.
  ScriptThread* loaderNextThread_ = nullptr;
  int32_t deferredError_ = 0;
  uint32_t stateFlags_ = 0;
  uint16_t inputIndicatorRect_[4] = {};
  uint16_t status_ = 0;
  int16_t interruptVariable_ = 0;
  int16_t waitState_ = 0;
  bool waitedForClock_ = false;
  uint8_t slotFillerAfterWaitedForClock_ = 0;
  bool halted_ = false;
  bool errorNotified_ = false;
  bool outOfMemory_ = false;
  bool drawn_ = false;
  bool paused_ = false;
  bool screenNeedsUpdate_ = true;
  bool swfBufferPending_ = true;
  bool movieSet_ = false;
  bool eventPending_ = false;
  bool mayAdvance_ = false;
  bool restartRequested_ = false;
  bool playerStarted_ = false;
  bool finishActions_ = false;
  bool scriptsAborted_ = false;
  bool badMovieData_ = false;
  bool jpegBeingDecoded_ = false;
  bool networkDataLoading_ = false;
  bool loaderPending_ = false;
  bool insideTick_ = false;
  bool beingDestroyed_ = false;
  FailureRecord lastFailure_;
};

#endif
