// The player's tick state (TickState.h).
#include "core/TickState.h"

void TickState::Reset() {
  status_ = 0;
  stateFlags_ = 0;
  loaderPending_ = false;
  loaderNextThread_ = nullptr;
  waitedForClock_ = false;
  slotFillerAfterWaitedForClock_ = 0;
}
