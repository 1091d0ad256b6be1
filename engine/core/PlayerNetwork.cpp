// The player as its network objects see it: a socket's events become delayed events of the
// player's queue.
#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "foundation/Allocator.h"
#include "net/socket/GlintNetSocket.h"

namespace {

// Carries a socket's connection, data and close notices into the player's event queue, each as one
// event holding the socket, its id, the failure flag and the text.
uint32_t DelayedEventCode(NetworkPlayer::SocketEvent event) {
  switch (event) {
    case NetworkPlayer::SocketEvent::kConnected:
      return DelayedEvent::kEventSocketConnected;
    case NetworkPlayer::SocketEvent::kReceived:
      return DelayedEvent::kEventSocketReceived;
    case NetworkPlayer::SocketEvent::kClosed:
      return DelayedEvent::kEventSocketClosed;
  }
  return DelayedEvent::kEventSocketClosed;
}

}  // namespace

// The text leaves the caller's hands on either answer: it is freed here when the event cannot be
// allocated, and otherwise the queued event holds it.
bool CorePlayer::PostSocketEvent(GlintNetSocket* socket, SocketEvent event, bool failed, char* text) {
  auto* delayed = AllocatorNew<DelayedEvent>(MainAllocator(), DelayedEventCode(event));
  if (!delayed) {
    AllocatorFree(text);
    return false;
  }
  delayed->value = int32_t(socket->id);
  delayed->object = socket;
  delayed->flag = failed ? 1 : 0;
  delayed->data = text;
  Events().AddDelayedEvent(delayed, false);
  return true;
}
