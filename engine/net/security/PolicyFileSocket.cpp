// The socket policy-file exchange: request, gathering of the answer and its hand-over.
#include "net/security/PolicyFileSocket.h"

#include "foundation/Allocator.h"
#include "net/security/PolicyFile.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/PolicyFilePlayer.h"
#include "net/security/SecurityPlayer.h"
#include "net/socket/SocketConnector.h"

#include <cstring>

namespace {

// The request and its terminating zero byte.
constexpr char kRequest[] = "<policy-file-request/>";
// Capacity grows by whole steps from 0, so it stays a multiple of this value.
constexpr uint32_t kGrowth = 1000;

}  // namespace

PolicyFileSocket::PolicyFileSocket(NetworkPlayer* player, ASyncManager* registry, PolicyFileManager* manager,
                                   PolicyFile* file)
    : GlintNetSocket(player, registry), manager(manager), file(file) {}

PolicyFileSocket::~PolicyFileSocket() {
  // A socket that dies while its file still waits fails the file.
  if (file && manager) {
    // Both links are cut before the manager runs, so nothing it does with the file can lead back
    // to a socket that is being destroyed.
    PolicyFile* waiting = file;
    file = nullptr;
    waiting->socket = nullptr;
    manager->ReceiveSocketPolicyFile(waiting, false, nullptr);
  }
  ReleaseBuffer();
}

bool PolicyFileSocket::Start(const char* host, uint16_t port, const ZI_PlayerEventInfo* event) {
  SocketConnector* connector = GetConnector();
  return connector && host && connector->Connect(this, 0, host, port, event, true);
}

void PolicyFileSocket::Detach() {
  // Cleared before the connector is asked to close: an OnClose or OnConnect arriving from there
  // finds no file and returns, so a file that is going away hears nothing more.
  file = nullptr;
  ReleaseBuffer();
  closed = true;
  if (state != kClosed) {
    if (SocketConnector* connector = GetConnector()) connector->Close(this);
    state = kClosed;
  }
  deleted = 1;
}

void PolicyFileSocket::ReleaseBuffer() {
  AllocatorFree(buffer);
  buffer = nullptr;
  length = 0;
  capacity = 0;
}

// Asks only the connector to close; the file is not told here, and immediate makes no difference.
void PolicyFileSocket::Close(bool immediate) {
  (void)immediate;
  if (SocketConnector* connector = GetConnector()) connector->Close(this);
}

void PolicyFileSocket::Finish(bool ok) {
  // The file is taken out of the member first, which makes the hand-over happen once: a nested
  // OnClose, a second Finish or the destructor finds null and has nobody to tell.
  PolicyFile* target = file;
  file = nullptr;
  complete = true;
  closed = true;
  // What the manager runs may make new sockets, which empty the trash: this one stays
  // until the hand-over is done.
  ++busy;
  if (state != kClosed) {
    if (SocketConnector* connector = GetConnector()) connector->Close(this);
    state = kClosed;
  }
  deleted = 1;
  if (target) {
    target->socket = nullptr;
    // An answer without any stored byte has no buffer, so even a successful end becomes a failure
    // with null text.
    const char* text = ok && buffer ? reinterpret_cast<const char*>(buffer) : nullptr;
    // The text points into the socket's own buffer, so the buffer may be released only after this
    // call returns.
    manager->ReceiveSocketPolicyFile(target, ok && text, text);
  }
  ReleaseBuffer();
  --busy;
}

void PolicyFileSocket::Fail() {
  failed = true;
  Finish(false);
}

void PolicyFileSocket::OnConnect(bool connectFailed) {
  if (!file) return;
  if (connectFailed) {
    Finish(false);
    return;
  }
  // sizeof counts the terminating zero as well: 22 characters and the zero make 23 bytes, and that
  // zero ends the request.
  if (!Send(reinterpret_cast<const uint8_t*>(kRequest), sizeof kRequest)) {
    Finish(false);
    return;
  }
  FlushOutput();
}

// Returns false at the size limit or without memory; what was gathered before stays intact in both
// cases.
bool PolicyFileSocket::Append(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return true;
  // The sum is taken in 64 bits so that a large count cannot wrap around, and the extra byte is
  // for the terminator. With length 950, capacity 1000 and count 100, 1051 bytes are needed, so an
  // allowed growth goes to 2000.
  if (uint64_t(length) + count + 1 > capacity) {
    // Grown in steps; never past the limit (one byte kept for the terminator).
    if (uint64_t(capacity) + count > PolicyFile::kMaxSocketDocument) return false;
    uint32_t grown = capacity;
    while (grown < length + count + 1) grown += kGrowth;
    auto* larger =
        static_cast<uint8_t*>(AllocatorAlloc(manager->Player()->PolicySecurity()->SecurityAllocator(), grown));
    if (!larger) return false;
    // On the first growth there is no old buffer, and memcpy must not be given a null source.
    if (length) std::memcpy(larger, buffer, length);
    AllocatorFree(buffer);
    buffer = larger;
    capacity = grown;
  }
  std::memcpy(buffer + length, bytes, count);
  length += count;
  // Terminated after each append, so the buffer can be handed over as text at whatever moment the
  // exchange ends.
  buffer[length] = 0;
  return true;
}

void PolicyFileSocket::OnReceive(bool ignored, const uint8_t* bytes, uint32_t count) {
  if (ignored || !file || complete || !bytes || !manager->Player()) return;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes, 0, count));
  // The zero byte itself is not counted; Append writes its own terminator.
  const uint32_t taken = zero ? uint32_t(zero - bytes) : count;
  if (!Append(bytes, taken)) {
    file->socketError = PolicyFile::kSocketErrorTooLong;
    failed = true;
    // Further bytes are ignored from here on, and an OnClose that comes before the queued step
    // leaves the ending to DelayedOnReceive, which reads the failed flag.
    complete = true;
    QueueReceived(nullptr);
    return;
  }
  if (!zero) return;
  // The document is whole: whatever follows its zero byte is not read.
  complete = true;
  QueueReceived(nullptr);
}

void PolicyFileSocket::DelayedOnReceive(char* text) {
  // The text passed in is owned here but not used: the document is already in the buffer.
  AllocatorFree(text);
  // The file may have been detached or failed by the time-out since the step was queued.
  if (!file) return;
  if (failed) {
    Finish(false);
    return;
  }
  validated = true;
  // A lone zero byte as the answer stores nothing, so the validator gets an empty text instead of
  // null.
  const char* document = buffer ? reinterpret_cast<const char*>(buffer) : "";
  Allocator* allocator = manager->Player()->PolicySecurity()->SecurityAllocator();
  if (!PolicyFile::ValidateStreamingFile(allocator, document)) {
    file->socketError = PolicyFile::kSocketErrorNotPolicy;
    Finish(false);
    return;
  }
  Finish(true);
}

void PolicyFileSocket::OnClose() {
  // The answer may end with the connection instead of a zero byte.
  if (!file || complete) return;
  // A connection that closes before any byte arrived brought no document, which counts as failure.
  if (length == 0) {
    Finish(false);
    return;
  }
  complete = true;
  Finish(true);
}

void PolicyFileSocket::OnResolve(const ZI_IpInfo* address) {
  if (file && address) manager->ResolvedSocketAddress(file, *address);
}
