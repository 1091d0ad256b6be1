// GenTimer: the singly linked list of tick listeners.
#include "foundation/GenTimerList.h"

void GenTimer::AddTimer(GenTimerListener* listener, int position) {
  if (!listener) return;
  RemoveTimer(listener);
  if (position == kAddAtHead || !head_) {
    listener->next_ = head_;
    head_ = listener;
    return;
  }
  GenTimerListener* last = head_;
  while (last->next_) last = last->next_;
  last->next_ = listener;
}

void GenTimer::RemoveTimer(GenTimerListener* listener) {
  if (!listener) return;
  for (GenTimerListener** link = &head_; *link; link = &(*link)->next_) {
    if (*link == listener) {
      *link = listener->next_;
      break;
    }
  }
  listener->next_ = nullptr;
}

bool GenTimer::TimerIsAdded(const GenTimerListener* listener) const {
  for (const GenTimerListener* l = head_; l; l = l->next_) {
    if (l == listener) return true;
  }
  return false;
}

void GenTimer::doTick(uint32_t time) {
  GenTimerListener* listener = head_;
  while (listener) {
    // Read the link first so a listener that removes itself during its tick does not end the walk.
    GenTimerListener* next = listener->next_;
    listener->Tick(time);
    listener = next;
  }
}
