// Non-blocking IPv4 TCP sockets for the engine, polled once per service pass.
#include "VireoXMLSocketManager.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KXMemory.h"

namespace glint {

namespace {

// Runs the engine's socket calls over non-blocking TCP descriptors. OpenSocket starts a connect
// and returns; each later pass of IterateState polls every live socket without waiting, settles
// its connect, writes bytes kept from a partial send and hands received blocks to the engine.
// Reports go through two function entries that may call back into the manager. A finished socket
// is therefore only marked dead by Finish, and Sweep deletes it once no pass is walking the array.
const SocketEngineEntries kSocketEngineEntries = {&ZI_SocketRecv, &ZI_NotifySocketStatus};

// host as a dotted address, or resolved by name; null means this machine.
bool ResolveIPv4(const char* host, in_addr* out) {
  if (host == nullptr || host[0] == '\0') host = "localhost";
  if (inet_pton(AF_INET, host, out) == 1) return true;
  hostent entry;
  hostent* result = nullptr;
  char work[1024];
  int error = 0;
  // The entry's pointers lead into work, which ends with this function, so the address must be
  // copied out below. Only the first address found is used.
  if (gethostbyname_r(host, &entry, work, sizeof work, &result, &error) != 0 || result == nullptr) return false;
  if (result->h_addrtype != AF_INET || result->h_length != int(sizeof(in_addr)) || result->h_addr_list[0] == nullptr)
    return false;
  memcpy(out, result->h_addr_list[0], sizeof(in_addr));
  return true;
}

}  // namespace

VireoBSDXMLSocket::VireoBSDXMLSocket(kx::core::IKXKernel* kernel, const SocketEngineEntries& entries, PX_Object* player,
                                     uint32_t id)
    : m_kernel(kernel), m_entries(entries), m_player(player) {
  m_id = id;
}

VireoBSDXMLSocket::~VireoBSDXMLSocket() {
  // Deleting a socket that is still open closes it without a report to the engine.
  if (m_descriptor >= 0) close(m_descriptor);
  KXMemFree(m_receiveBuffer);
  KXMemFree(m_pending);
}

void VireoBSDXMLSocket::Report(int32_t status) {
  if (m_entries.notifySocketStatus != nullptr) m_entries.notifySocketStatus(m_player, m_id, status);
}

void VireoBSDXMLSocket::Finish(int32_t status) {
  // The first ending wins: a socket reports at most one closed or failed status.
  if (m_dead) return;
  m_dead = true;
  if (m_descriptor >= 0) close(m_descriptor);
  m_descriptor = -1;
  // Reporting comes last because the engine may call back from inside it. By then the socket is
  // dead and without a descriptor, so FindSocket passes over it.
  Report(status);
}

bool VireoBSDXMLSocket::Open(uint16_t type, const char* host, uint16_t port) {
  if (type != 0) return false;
  // Taken before the name lookup, so time spent resolving counts against the 15 seconds.
  m_deadline = m_kernel->Now() + kConnectTimeout;
  in_addr address;
  m_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_descriptor < 0) return false;
  // O_NONBLOCK must be set before connect, which would otherwise wait for the peer.
  if (!ResolveIPv4(host, &address) || fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK) != 0) {
    // The engine hears of it as of a connect that failed, on the next pass.
    m_failPending = true;
    return true;
  }
  sockaddr_in target;
  memset(&target, 0, sizeof target);
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = address;
  // A connect that is still in progress sets no flag here: m_connected stays false and
  // CompleteConnect finds the outcome in a later pass.
  if (connect(m_descriptor, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    m_connected = true;
    m_connectReportPending = true;
  } else if (errno != EINPROGRESS) {
    m_failPending = true;
  }
  return true;
}

bool VireoBSDXMLSocket::WritePending() {
  while (m_pendingSent < m_pendingLength) {
    ssize_t written =
        send(m_descriptor, m_pending + m_pendingSent, m_pendingLength - m_pendingSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full system buffer and a send error both end the loop with the offset kept. With 400 of
    // 1000 bytes written, the next call resumes at byte 400.
    if (written <= 0) return false;
    m_pendingSent += uint32_t(written);
  }
  KXMemFree(m_pending);
  // A null m_pending is how Send and IterateState know that nothing waits.
  m_pending = nullptr;
  m_pendingLength = 0;
  m_pendingSent = 0;
  return true;
}

int16_t VireoBSDXMLSocket::Send(const uint8_t* bytes, uint32_t length) {
  // Sending is refused until the engine has been told of the connection, even if the descriptor is
  // already connected.
  if (!m_connected || m_dead || m_connectReportPending || m_descriptor < 0) return 0;
  // Later bytes never pass the rest of an earlier send.
  if (m_pending != nullptr && !WritePending()) return 0;
  // Tested after the pending bytes, so an empty send answers 1 only when no earlier rest is left.
  if (length == 0) return 1;
  if (bytes == nullptr) return 0;
  ssize_t written = send(m_descriptor, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (written <= 0) return 0;
  if (uint32_t(written) == length) return 1;
  // The engine counts a positive answer as every byte taken: the rest stays here.
  uint32_t rest = length - uint32_t(written);
  // If 600 of 1000 bytes went out, the last 400 are copied here and the caller's buffer is no
  // longer needed. m_pending is null at this point, so no older rest is lost.
  m_pending = static_cast<uint8_t*>(KX_MALLOC(rest));
  if (m_pending == nullptr) {
    // Part of the message is on the wire and the rest cannot be kept: the stream is broken.
    Finish(kSocketClosed);
    return 1;
  }
  memcpy(m_pending, bytes + written, rest);
  m_pendingLength = rest;
  m_pendingSent = 0;
  return 1;
}

void VireoBSDXMLSocket::Close() { Finish(kSocketClosed); }

void VireoBSDXMLSocket::CompleteConnect(bool readable, bool writable, bool failed) {
  if (!readable && !writable && !failed) {
    // The deadline counts only while poll shows nothing; an outcome that is ready is taken even
    // when late.
    if (m_kernel->Now() > m_deadline) Finish(kSocketFailed);
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  // A refused connect also wakes poll, so SO_ERROR decides whether it succeeded.
  if (getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    Finish(kSocketFailed);
    return;
  }
  // Set before the report so that the engine can send from inside it.
  m_connected = true;
  Report(kSocketConnected);
}

void VireoBSDXMLSocket::ReadAvailable() {
  if (m_receiveBuffer == nullptr) {
    m_receiveBuffer = static_cast<uint8_t*>(KX_MALLOC(kReceiveBlock));
    if (m_receiveBuffer == nullptr) return;
    m_receiveCapacity = kReceiveBlock;
  }
  // At most 64 blocks of 4096 bytes, 262144 in all, are read in a pass; the rest waits for the
  // next. m_dead is checked each turn because socketRecv may close the socket.
  for (uint32_t block = 0; block < kMaxBlocksPerPass && !m_dead; ++block) {
    ssize_t got = recv(m_descriptor, m_receiveBuffer, m_receiveCapacity, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    // Zero is the peer's orderly end; it and the remaining errors are both reported as closed.
    if (got <= 0) {
      Finish(kSocketClosed);
      return;
    }
    m_receiveLength = uint32_t(got);
    // The next turn overwrites this buffer, so its bytes hold only during the call.
    ZI_NetworkBufferInfo info = {m_receiveBuffer, m_receiveCapacity, m_receiveLength, 0};
    uint32_t out = 0;
    if (m_entries.socketRecv != nullptr) m_entries.socketRecv(m_player, m_id, &info, &out);
  }
}

void VireoBSDXMLSocket::IterateState() {
  if (m_dead) return;
  if (m_failPending) {
    Finish(kSocketFailed);
    return;
  }
  if (m_connectReportPending) {
    // Cleared before the report, since Send refuses while it is set.
    m_connectReportPending = false;
    Report(kSocketConnected);
    if (m_dead) return;
  }
  pollfd entry = {m_descriptor, short(POLLIN | POLLOUT), 0};
  if (poll(&entry, 1, 0) < 0) return;
  const bool readable = (entry.revents & POLLIN) != 0;
  const bool writable = (entry.revents & POLLOUT) != 0;
  const bool failed = (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (!m_connected) {
    CompleteConnect(readable, writable, failed);
    return;
  }
  if (writable && m_pending != nullptr) WritePending();
  // A peer that closed shows as readable (or hung up): the read finds the end.
  if (readable || failed) ReadAvailable();
}

VireoXMLSocketManager::VireoXMLSocketManager(kx::core::IKXKernel* kernel, const SocketEngineEntries* entries)
    : m_kernel(kernel), m_entries(entries != nullptr ? *entries : kSocketEngineEntries) {
  m_sockets.Reserve(kInitialRoom);
}

VireoXMLSocketManager::~VireoXMLSocketManager() {
  for (uint32_t i = 0; i < m_sockets.GetLength(); ++i) KXDelete(m_sockets[i]);
  m_sockets.RemoveAll();
}

VireoXMLSocket* VireoXMLSocketManager::FindSocket(uint32_t id) {
  for (uint32_t i = m_sockets.GetLength(); i > 0; --i) {
    VireoXMLSocket* socket = m_sockets[i - 1];
    if (socket->GetId() == id && !socket->IsDead()) return socket;
  }
  return nullptr;
}

int16_t VireoXMLSocketManager::OpenSocket(PX_Object* player, ZI_SocketConnectionInfo* info,
                                          const ZI_PlayerEventInfo* event) {
  (void)event;
  if (info == nullptr || info->kind != 0) return 0;
  // Id 0 means "none" to the engine.
  if (++m_nextId == 0) ++m_nextId;
  // After 4294967295 the counter wraps to 0 and is stepped once more, giving 1.
  uint32_t id = m_nextId;
  VireoBSDXMLSocket* socket = KX_NEW VireoBSDXMLSocket(m_kernel, m_entries, player, id);
  if (socket == nullptr) return 0;
  // When only Append fails, the destructor closes the descriptor and the engine sees just the 0.
  if (!socket->Open(0, info->host, info->port) || !m_sockets.Append(socket)) {
    KXDelete(socket);
    return 0;
  }
  info->socketId = id;
  return 1;
}

int16_t VireoXMLSocketManager::CloseSocket(PX_Object* player, uint32_t id) {
  (void)player;
  VireoXMLSocket* socket = FindSocket(id);
  if (socket != nullptr) socket->Close();
  Sweep();
  return 1;
}

int16_t VireoXMLSocketManager::SocketSend(PX_Object* player, uint32_t id, ZI_NetworkBufferInfo* buffer) {
  (void)player;
  VireoXMLSocket* socket = FindSocket(id);
  if (socket == nullptr || buffer == nullptr) return 0;
  int16_t result = socket->Send(buffer->buffer, buffer->filled);
  // Send may have finished the socket, so the pointer must not be used after this.
  Sweep();
  return result;
}

void VireoXMLSocketManager::IterateState() {
  // Reports reach the engine, which may close or open sockets from inside them: the pass
  // walks the sockets that were there when it began, and deletes none until it is over.
  bool nested = m_iterating;
  // A pass started from inside a report restores true at its end, so only the outermost pass
  // sweeps.
  m_iterating = true;
  for (uint32_t i = m_sockets.GetLength(); i > 0; --i) {
    // Walking down leaves sockets appended during the pass for the next one.
    if (i - 1 < m_sockets.GetLength()) m_sockets[i - 1]->IterateState();
  }
  m_iterating = nested;
  Sweep();
}

void VireoXMLSocketManager::Sweep() {
  if (m_iterating) return;
  // Going from the end, a removal disturbs only places already checked.
  for (uint32_t i = m_sockets.GetLength(); i > 0; --i) {
    VireoXMLSocket* socket = m_sockets[i - 1];
    if (!socket->IsDead()) continue;
    m_sockets.RemoveAt(i - 1);
    KXDelete(socket);
  }
}

}  // namespace glint
