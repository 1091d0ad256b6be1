// The raw socket of a streaming connection and the socket underneath it.
#include "net/rtmp/PlatformPrimitiveSocket.h"

#include "foundation/Allocator.h"
#include "net/socket/SocketConnector.h"
#include "net/socket/SocketHost.h"

// The raw socket must forget this pointer before the memory goes. After a Close or OnClose the
// owner is already null, and nobody is told.
QSVSocket::~QSVSocket() {
  if (owner) {
    if (PlatformPrimitiveSocket* primitive = owner->PrimitiveSocket()) primitive->NotifySocketDestroyed(this);
  }
  Close(true);
}

void QSVSocket::OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) {
  if (ignored || !owner) return;
  owner->SocketReceived(bytes, length);
}

void QSVSocket::OnConnect(bool failed) {
  if (failed && owner) owner->SocketConnectFailed();
}

void QSVSocket::OnClose() {
  // The owner is cleared before it is told, so a Close made from inside its callback finds none
  // and does not ask the connector to close again.
  QSVSocketOwner* connection = owner;
  owner = nullptr;
  if (connection) connection->SocketClosed();
}

void QSVSocket::Close(bool immediate) {
  if (immediate && owner) {
    if (SocketConnector* connector = GetConnector()) connector->Close(this);
  }
  owner = nullptr;
}

void QSVSocket::DelayedOnReceive(char* text) { GlintNetSocket::DelayedOnReceive(text); }

bool PlatformPrimitiveSocket::Connect(const char* host, uint16_t port, QSVSocketOwner* connection) {
  if (state_ == kConnecting) return true;
  if (!host_ || !player_ || host_->SocketsShuttingDown()) return false;
  Close();
  socket_ = AllocatorNew<QSVSocket>(host_->SocketAllocator(), player_, host_->SocketRegistry(), connection);
  if (!socket_) return false;
  SocketConnector* connector = socket_->GetConnector();
  // A refusal goes through Close, which also frees or marks the new socket and returns the state
  // to idle.
  if (!connector || !connector->Connect(socket_, 0, host, port, host_->CurrentSocketEvent(), false)) {
    Close();
    return false;
  }
  state_ = kConnecting;
  return true;
}

// Success is found only by asking: OnConnect reports failures alone, so the change to connected
// happens in this call.
int32_t PlatformPrimitiveSocket::State() {
  if (state_ == kConnecting && socket_ && socket_->state == GlintNetSocket::kConnected) state_ = kConnected;
  return state_;
}

int16_t PlatformPrimitiveSocket::Send(const uint8_t* bytes, uint32_t length) {
  if (!socket_) return 0;
  SocketConnector* connector = socket_->GetConnector();
  return connector ? connector->SendData(socket_, bytes, length) : 0;
}

void PlatformPrimitiveSocket::Close() {
  if (socket_) {
    // Forgotten before it is closed, so a nested Close finds nothing left to do.
    QSVSocket* socket = socket_;
    socket_ = nullptr;
    socket->Close(true);
    socket->deleted = 1;
    // A socket the registry never took (no player) has nobody else to free it.
    if (!socket->player) AllocatorDelete(socket);
  }
  state_ = kIdle;
}

void PlatformPrimitiveSocket::NotifySocketDestroyed(QSVSocket* socket) {
  // A notice from an earlier socket must not reset the state of the one now in use.
  if (socket != socket_) return;
  socket_ = nullptr;
  state_ = kIdle;
}
