// The table of host sockets and the routing of the host's socket reports.
#include "net/socket/SocketConnector.h"

#include "foundation/Allocator.h"
#include "net/socket/GlintNetSocket.h"
#include "net/socket/SocketHost.h"
#include "public/ZI_Fncs.h"

// Ties each host socket id to its socket object through a linked list of entries. Connect opens
// the socket at the host and adds the entry; the host's reports then look the socket up by id and
// are passed to it as received bytes, a state change or a resolved address. Outgoing bytes wait in
// each socket's own queue until FlushPending offers them. The entries do not own the sockets, so a
// socket has to leave the list before it is destroyed.
bool SocketConnector::Connect(GlintNetSocket* socket, uint16_t kind, const char* host, uint16_t port,
                              const ZI_PlayerEventInfo* event, bool resolve) {
  if (!socket || !host_ || !host_->SocketsEnabled()) return false;
  if (count_ >= kMaxSockets) return false;
  ZI_SocketConnectionInfo info = {};
  info.kind = kind;
  info.host = host;
  info.port = port;
  info.resolve = resolve ? 1 : 0;
  if (host_->OpenSocket(&info, event) == 0) return false;
  if (!Add(host_->SocketAllocator(), info.socketId, socket)) {
    // The host opened a socket nobody will hear of: it is closed again.
    host_->CloseSocket(info.socketId);
    return false;
  }
  // SendData and Close address the host by this id, so it is stored before the state changes.
  socket->hostSocketId = info.socketId;
  // From here Send accepts bytes, though FlushOutput holds them until the socket is connected.
  // This change queues no event.
  socket->ChangeState(GlintNetSocket::kConnecting, false);
  return true;
}

int16_t SocketConnector::SendData(GlintNetSocket* socket, const uint8_t* bytes, uint32_t length) {
  if (!socket || !host_) return 0;
  ZI_NetworkBufferInfo buffer = {const_cast<uint8_t*>(bytes), length, length, 0};
  // FlushOutput drops the queued bytes only when this result is positive; otherwise they stay for
  // a later pass.
  return host_->SocketSend(socket->hostSocketId, &buffer);
}

void SocketConnector::FlushPending() {
  if (!host_ || host_->SocketsHalted()) return;
  for (Entry* entry = head_; entry; entry = entry->next) {
    if (!entry->socket->outQueue.Empty()) entry->socket->FlushOutput();
  }
}

void SocketConnector::Close(GlintNetSocket* socket) {
  // Only a socket still in the table is closed at the host, so a repeated call does nothing.
  if (!socket || !Remove(socket)) return;
  if (host_) host_->CloseSocket(socket->hostSocketId);
}

bool SocketConnector::Contains(const GlintNetSocket* socket) const {
  for (Entry* entry = head_; entry; entry = entry->next) {
    if (entry->socket == socket) return true;
  }
  return false;
}

bool SocketConnector::Add(Allocator* allocator, uint32_t hostSocketId, GlintNetSocket* socket) {
  if (!allocator || !socket) return false;
  auto* entry = static_cast<Entry*>(AllocatorAlloc(allocator, sizeof(Entry)));
  if (!entry) return false;
  *entry = Entry{head_, hostSocketId, socket};
  head_ = entry;
  ++count_;
  return true;
}

bool SocketConnector::Remove(GlintNetSocket* socket) {
  // Walking the links rather than the entries lets the head be unlinked like any other entry.
  for (Entry** link = &head_; *link; link = &(*link)->next) {
    if ((*link)->socket != socket) continue;
    Entry* gone = *link;
    *link = gone->next;
    AllocatorFree(gone);
    --count_;
    return true;
  }
  return false;
}

GlintNetSocket* SocketConnector::Find(uint32_t hostSocketId) const {
  for (Entry* entry = head_; entry; entry = entry->next) {
    if (entry->hostSocketId == hostSocketId) return entry->socket;
  }
  return nullptr;
}

// Frees the entries alone: the socket objects keep their state and the host is not called.
void SocketConnector::Clear() {
  while (head_) {
    Entry* next = head_->next;
    AllocatorFree(head_);
    head_ = next;
  }
  count_ = 0;
}

bool SocketConnector::ReceiveData(uint32_t hostSocketId, const ZI_NetworkBufferInfo* buffer) {
  if (!buffer || !buffer->buffer) return false;
  GlintNetSocket* socket = Find(hostSocketId);
  if (!socket) return false;
  // Never more than the buffer holds, whatever the host claims was filled.
  uint32_t length = buffer->filled <= buffer->capacity ? buffer->filled : buffer->capacity;
  socket->OnReceive(false, buffer->buffer, length);
  return true;
}

bool SocketConnector::NotifySocketStatus(uint32_t hostSocketId, int32_t status) {
  GlintNetSocket* socket = Find(hostSocketId);
  if (!socket) return false;
  // Every status other than connected counts as closed here, but only the two tested below take
  // the entry out of the table.
  int32_t state = status == kStatusConnected ? GlintNetSocket::kConnected : GlintNetSocket::kClosed;
  // Once the entry is gone, the socket's destructor no longer finds it and does not ask the host
  // to close an id it has already reported closed or failed.
  if (status == kStatusClosed || status == kStatusFailed) Remove(socket);
  // The socket's previous state decides what is queued: a close while connecting becomes a failed
  // connect, a close while connected becomes a close event.
  socket->ChangeState(state, false);
  return true;
}

bool SocketConnector::NotifyResolvedAddress(uint32_t hostSocketId, const ZI_IpInfo* address) {
  GlintNetSocket* socket = Find(hostSocketId);
  if (!socket || !address) return false;
  socket->OnResolve(address);
  return true;
}
