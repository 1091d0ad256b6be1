// Socket state changes and the delayed events they queue for the content.
#include "net/GlintNetSocket.h"

#include "core/CorePlayer.h"
#include "core/DelayedEvent.h"
#include "foundation/Allocator.h"

void GlintNetSocket::DelayedOnReceive(char* text) { AllocatorFree(text); }

void GlintNetSocket::QueueEvent(uint32_t code, bool failed) {
  if (!player) return;
  auto* event = AllocatorNew<DelayedEvent>(player->MainAllocator(), code);
  // Without memory the content is not told; the socket's state has changed all the same.
  if (!event) return;
  event->value = int32_t(id);
  event->object = this;
  event->flag = failed ? 1 : 0;
  player->Events().AddDelayedEvent(event, false);
}

void GlintNetSocket::ChangeState(int32_t newState, bool immediate) {
  if (newState == state) return;
  int32_t old = state;
  state = newState;
  if (newState == kConnected) {
    QueueEvent(DelayedEvent::kEventSocketConnected, false);
    return;
  }
  if (newState != kClosed) return;
  if (immediate) {
    Close(true);
    deleted = 1;
    return;
  }
  if (old == kConnecting) {
    QueueEvent(DelayedEvent::kEventSocketConnected, true);
    return;
  }
  // The socket must outlive the trash until its close event is disposed of.
  ++busy;
  QueueEvent(DelayedEvent::kEventSocketClosed, false);
}
