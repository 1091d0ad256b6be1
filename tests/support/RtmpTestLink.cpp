// The test connection of the chunk stream: event forwarding, the memory transport and the
// loopback socket transport.
#include "support/RtmpTestLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Read from the steady clock, so a change of the system time cannot stretch or cut short the
// deadline in Run.
uint64_t NowMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The socket transport keeps at most this much of the writer's output waiting for the socket.
constexpr size_t kSocketBacklog = 256 * 1024;

}  // namespace

// Reader and writer share one event callback, because events raised by one can need the other: a
// ping is answered through the writer, and a session key goes to the reader.
RtmpTestLink::RtmpTestLink(const SI_RTMPDigestFncs* digest, PX_Object* handle)
    : digest_(digest), handle_(handle), reader(this), writer(this) {
  start_ = NowMs();
  reader.SetCallbacks(OnRead, this);
  reader.SetEventCallback(OnEvent, this);
  writer.SetCallbacks(OnWrite, this);
  writer.SetEventCallback(OnEvent, this);
  context_ = writer.NewContext(OnSource, this);
  writer.Register(context_, 1, 0);
}

RtmpTestLink::~RtmpTestLink() { CloseSocket(); }

// The running clock starts at 1000 rather than 0: 250 ms after construction it gives 1250. With a
// fixed clock, time moves only when clock_ is changed.
uint32_t RtmpTestLink::ChunkClock() { return fixedClock_ ? clock_ : uint32_t(NowMs() - start_ + 1000); }

// Only queues the message. The writer fetches it through OnSource once it is pumped.
void RtmpTestLink::Send(const RtmpTestMessage& message) { outgoing_.push_back(message); }

KPMessage* RtmpTestLink::OnSource(void* self, uint32_t* streamId, uint32_t* time) {
  RtmpTestLink* link = static_cast<RtmpTestLink*>(self);
  if (link->outgoing_.empty()) return nullptr;
  const RtmpTestMessage& next = link->outgoing_.front();
  KPMessage* message = KPMessage::NewKPMessage(&link->allocator, uint32_t(next.payload.size()));
  // The message is still queued at this point, so a failed allocation loses nothing and a later
  // call can try it again.
  if (!message || !message->data) {
    KPMessage::DeleteKPMessage(message);
    return nullptr;
  }
  message->type = next.type;
  if (!next.payload.empty()) memcpy(message->data, next.payload.data(), next.payload.size());
  message->setMsgLen(uint32_t(next.payload.size()));
  message->setStreamID(next.streamId);
  message->setMsgTime(next.time);
  *streamId = next.streamId;
  *time = next.time;
  // Popped last, because next refers to the front element and would dangle after this.
  link->outgoing_.pop_front();
  return message;
}

// Records each event before acting on it. The result goes back to the reader or writer that raised
// it.
bool RtmpTestLink::OnEvent(void* self, int event, void* argument, uint32_t extra) {
  RtmpTestLink* link = static_cast<RtmpTestLink*>(self);
  link->events.push_back(event);
  switch (event) {
    case kChunkEventUserControl: {
      // A ping request is answered with its own timestamp.
      const KPMessage* message = static_cast<const KPMessage*>(argument);
      // Two bytes of type and four of timestamp make the six required. A request 00 06 00 00 10 00
      // is answered with 00 07 00 00 10 00.
      if (message->getMsgLen() >= 6 && message->data[0] == 0 && message->data[1] == 6) {
        uint8_t response[6] = {0, 7};
        memcpy(response + 2, message->data + 2, 4);
        link->writer.SendUserCtrlMsg(response, sizeof response);
      }
      return true;
    }
    case kChunkEventSessionKey:
      link->sessionKey.assign(static_cast<const uint8_t*>(argument), static_cast<const uint8_t*>(argument) + 16);
      return link->reader.SetSessionKey(static_cast<const uint8_t*>(argument));
    case kChunkEventHandshakeError:
      // The link is not marked closed here; for these three versions the reader is told to refuse
      // data, and tests see the failure in handshakeFailed.
      if (link->writer.Version() == 6 || link->writer.Version() == 8 || link->writer.Version() == 9)
        link->reader.RefuseData();
      link->handshakeFailed = true;
      return true;
    default:
      if (!link->writer.HandleFlowControlEvent(event, argument, extra)) {
        link->closed = true;
        return false;
      }
      return true;
  }
}

// A readLimit of 0 means no limit; another value hands the input over in small pieces. With 100
// bytes waiting, 64 asked for and a limit of 10, 10 are copied, 90 stay and more is true.
uint32_t RtmpTestLink::OnRead(void* self, uint8_t* destination, uint32_t length, bool* more) {
  RtmpTestLink* link = static_cast<RtmpTestLink*>(self);
  size_t n = link->incoming.size() < length ? link->incoming.size() : length;
  if (link->readLimit && n > link->readLimit) n = link->readLimit;
  std::copy(link->incoming.begin(), link->incoming.begin() + std::ptrdiff_t(n), destination);
  link->incoming.erase(link->incoming.begin(), link->incoming.begin() + std::ptrdiff_t(n));
  *more = !link->incoming.empty();
  return uint32_t(n);
}

// May take fewer bytes than offered, or none. The backlog bound holds only with a socket; in
// memory the output grows until the test takes it.
uint32_t RtmpTestLink::OnWrite(void* self, const uint8_t* bytes, uint32_t length) {
  RtmpTestLink* link = static_cast<RtmpTestLink*>(self);
  size_t n = length;
  if (link->writeLimit && n > link->writeLimit) n = link->writeLimit;
  if (link->socket_ >= 0) {
    const size_t waiting = link->output.size() - link->sent_;
    // Returning here also keeps the subtraction below from wrapping around when waiting exceeds
    // the backlog. With 262,000 bytes waiting, 144 more are taken.
    if (waiting >= kSocketBacklog) return 0;
    if (n > kSocketBacklog - waiting) n = kSocketBacklog - waiting;
  }
  link->output.insert(link->output.end(), bytes, bytes + n);
  return uint32_t(n);
}

void RtmpTestLink::Process() {
  if (closed) return;
  bool more = true;
  while (more && !closed) {
    KPMessage* message = reader.ReadMessage(&more);
    if (!message) {
      if (reader.Failed()) closed = true;
      break;
    }
    RtmpTestMessage got;
    got.type = message->type;
    got.streamId = message->getStreamID();
    got.time = message->getMsgTime();
    // Copied out before the message is deleted, since its data goes with it.
    got.payload.assign(message->data, message->data + message->getMsgLen());
    KPMessage::DeleteKPMessage(message);
    ++receivedCount;
    receivedBytes += got.payload.size();
    // Has to come before the move below, which would leave the callback an emptied payload.
    if (onMessage) onMessage(got);
    if (!countOnly) received.push_back(std::move(got));
  }
  reader.TriggerAck(1);
}

// The limit counts bytes not yet sent, and holdWriter is looked at before each write, so a
// callback can stop the loop midway.
void RtmpTestLink::PumpWriter(size_t maxOutput) {
  while (!holdWriter) {
    if (output.size() - sent_ >= maxOutput) return;
    bool progress = false;
    KPMessage* done = writer.WriteMessage(&progress);
    if (done) {
      ++sentCount;
      KPMessage::DeleteKPMessage(done);
    }
    // A message can finish without progress being reported, and others may be queued behind it, so
    // both signs must be missing before the loop ends.
    if (!progress && !done) return;
  }
}

bool RtmpTestLink::Connect(int port) {
  socket_ = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_ < 0) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket();
    return false;
  }
  // Without this, small writes could be held back waiting for acknowledgements and slow the
  // exchange down.
  int one = 1;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void RtmpTestLink::CloseSocket() {
  if (socket_ >= 0) close(socket_);
  // The value -1 makes a second call harmless and ends Run.
  socket_ = -1;
}

// True also when the socket is full: if 600 of 1000 bytes go out, sent_ stays at 600 and the next
// call goes on from there. MSG_NOSIGNAL turns a closed peer into an error instead of a signal that
// ends the process.
bool RtmpTestLink::FlushSocket() {
  while (sent_ < output.size()) {
    const ssize_t n = send(socket_, output.data() + sent_, output.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    sent_ += size_t(n);
  }
  // Cleared together with sent_, since their difference is what counts as waiting.
  output.clear();
  sent_ = 0;
  return true;
}

bool RtmpTestLink::Run(const std::function<bool()>& done, int timeoutMs) {
  const uint64_t deadline = NowMs() + uint64_t(timeoutMs);
  uint8_t buffer[65536];
  while (!done()) {
    // The condition is asked once more, so work completed just before the deadline or the close
    // still counts.
    if (closed || socket_ < 0 || NowMs() >= deadline) return done();
    PumpWriter(kSocketBacklog);
    if (!FlushSocket()) {
      closed = true;
      continue;
    }
    pollfd entry = {socket_, POLLIN, 0};
    // Asked for only while bytes wait; an idle socket is nearly always writable, and poll would
    // return at once and spin.
    if (sent_ < output.size()) entry.events |= POLLOUT;
    // The wait is at most 5 ms, so done and the deadline are checked even when the peer is silent.
    if (poll(&entry, 1, 5) < 0 && errno != EINTR) return done();
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The peer closed: whatever it sent is still read.
        Process();
        closed = true;
        continue;
      }
      if (n > 0) {
        Feed(buffer, size_t(n));
        Process();
      }
    }
  }
  return true;
}
