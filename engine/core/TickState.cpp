// The player's tick state (TickState.h).
#include "core/TickState.h"

#include "core/ScriptThread.h"

// Resets selected tick fields; others, such as halted_ and paused_, keep their values.
void TickState::Reset() {
  status_ = 0;
  stateFlags_ = 0;
  loaderPending_ = false;
  loaderNextThread_ = nullptr;
  waitedForClock_ = false;
  slotFillerAfterWaitedForClock_ = 0;
}

void TickState::ForgetTimeline(ScriptThread* thread) {
  // Reads thread->next, so the thread must still be alive and linked.
  if (thread && loaderNextThread_ == thread) loaderNextThread_ = thread->next;
}
