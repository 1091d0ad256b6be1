// Socket state changes and the delayed events they queue for the content, and the queue of
// bytes waiting to be written.
#include "net/socket/GlintNetSocket.h"

#include "foundation/Allocator.h"
#include "net/socket/SocketConnector.h"
#include "public/ZI_Fncs.h"

#include <cstring>

GlintNetSocket::GlintNetSocket(NetworkPlayer* player, ASyncManager* manager)
    : NetworkASync(player, manager), outQueue(player ? player->NetworkAllocator() : nullptr) {
  // Sockets given up earlier go now; a socket whose method is running keeps itself busy.
  if (this->player && manager) manager->EmptyTrash();
}

GlintNetSocket::~GlintNetSocket() {
  SocketConnector* connector = GetConnector();
  if (connector && connector->Contains(this)) connector->Close(this);
}

SocketConnector* GlintNetSocket::GetConnector() const { return player ? player->NetworkSockets() : nullptr; }

bool GlintNetSocket::Send(const uint8_t* bytes, uint32_t length) {
  if (state == kClosed) return false;
  return outQueue.Insert(bytes, length);
}

void GlintNetSocket::FlushOutput() {
  SocketConnector* connector = GetConnector();
  if (state != kConnected || outQueue.Empty() || !connector) return;
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
  uint32_t firstLength = 0;
  uint32_t secondLength = 0;
  outQueue.GetPtrs(&first, &firstLength, &second, &secondLength);
  int16_t result = 0;
  if (!second) {
    result = connector->SendData(this, first, firstLength);
  } else {
    // The host takes one buffer per call: a wrapped ring is joined first.
    auto* joined =
        static_cast<uint8_t*>(AllocatorAlloc(player->NetworkAllocator(), size_t(firstLength) + secondLength));
    if (!joined) return;
    std::memcpy(joined, first, firstLength);
    std::memcpy(joined + firstLength, second, secondLength);
    result = connector->SendData(this, joined, firstLength + secondLength);
    AllocatorFree(joined);
  }
  if (result > 0) outQueue.Remove(firstLength + secondLength);
}

void GlintNetSocket::DelayedOnReceive(char* text) { AllocatorFree(text); }

bool GlintNetSocket::QueueReceived(char* text) {
  if (!player) {
    AllocatorFree(text);
    return false;
  }
  return player->PostSocketEvent(this, NetworkPlayer::SocketEvent::kReceived, false, text);
}

void GlintNetSocket::QueueEvent(NetworkPlayer::SocketEvent event, bool failed) {
  // Without memory the content is not told; the socket's state has changed all the same.
  if (player) player->PostSocketEvent(this, event, failed, nullptr);
}

void GlintNetSocket::ChangeState(int32_t newState, bool immediate) {
  if (newState == state) return;
  int32_t old = state;
  state = newState;
  if (newState == kConnected) {
    QueueEvent(NetworkPlayer::SocketEvent::kConnected, false);
    return;
  }
  if (newState != kClosed) return;
  if (immediate) {
    Close(true);
    deleted = 1;
    return;
  }
  if (old == kConnecting) {
    QueueEvent(NetworkPlayer::SocketEvent::kConnected, true);
    return;
  }
  // The socket must outlive the trash until its close event is disposed of.
  ++busy;
  QueueEvent(NetworkPlayer::SocketEvent::kClosed, false);
}
