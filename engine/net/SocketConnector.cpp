// The table of host sockets and the routing of the host's socket reports.
#include "net/SocketConnector.h"

#include "foundation/Allocator.h"
#include "net/GlintNetSocket.h"
#include "public/ZI_Fncs.h"

// Keeps a singly linked list of entries that pair a host socket id with a socket, and passes the
// host's reports to the socket whose id matches. Entries come from the given allocator and are
// freed when removed or cleared, while the sockets themselves are not freed here. A new entry goes
// to the head without a check for duplicate ids, so a lookup returns the entry added last for an
// id. A report for an unknown id changes nothing and returns false.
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
  int32_t state = status == kStatusConnected ? GlintNetSocket::kConnected : GlintNetSocket::kClosed;
  // The entry leaves the table before the socket changes state, so a lookup made from within
  // ChangeState no longer reaches the socket through this entry.
  if (status == kStatusClosed || status == kStatusFailed) Remove(socket);
  socket->ChangeState(state, false);
  return true;
}

bool SocketConnector::NotifyResolvedAddress(uint32_t hostSocketId, const ZI_IpInfo* address) {
  GlintNetSocket* socket = Find(hostSocketId);
  if (!socket || !address) return false;
  socket->OnResolve(address);
  return true;
}
