/*
 * Carries one connection's bytes between its raw socket and its chunk reader and writer. The write
 * step, run from a thread entry, opens the socket, lets the writer fill a buffer within a rate
 * allowance and sends that buffer whole. Received bytes go the other way: they are copied into the
 * read buffer, the reader pulls them out as messages, and each message is routed by its stream id.
 * Both chunk sides report events to one handler, which answers pings, passes on keys and closes
 * the connection when flow control fails. The broken_ flag ties it together: once set, write steps
 * and receives return at once.
 */
#include "net/rtmp/TSocketIO.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"
#include "foundation/CStringHelpers.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/rtmp/RtmpUserControl.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "net/rtmp/TeleStreamLink.h"

#include <android/log.h>

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kDefaultRate = 250000;
constexpr uint32_t kMinimumAllowance = 64;

}  // namespace

TSocketIO::TSocketIO(TeleSocket* connection, NetworkPlayer* player, SocketHost* host, ChunkStreamOwner* owner)
    : connection_(connection), owner_(owner), socket_(player, host), reader_(owner), writer_(owner) {
  reader_.SetCallbacks(&TSocketIO::DoRead, this);
  writer_.SetCallbacks(&TSocketIO::DoWrite, this);
  reader_.SetEventCallback(&TSocketIO::AckNotificationHandler, this);
  writer_.SetEventCallback(&TSocketIO::AckNotificationHandler, this);
}

TSocketIO::~TSocketIO() {
  // The thread goes first, because its entry uses the socket and the buffers released below.
  if (thread_ && tele_) tele_->TeleStopThread(thread_);
  thread_ = nullptr;
  socket_.Close();
  AllocatorFree(readBuffer_);
  AllocatorFree(writeBuffer_);
  AllocatorFree(host_);
  while (KPMessage* message = premature_) {
    premature_ = message->next;
    KPMessage::DeleteKPMessage(message);
  }
}

TSocketIO* TSocketIO::Create(TeleSocket* connection, NetworkPlayer* player, SocketHost* host, ChunkStreamOwner* owner) {
  if (!connection || !owner || !host) return nullptr;
  void* memory = AllocatorAlloc(owner->ChunkAllocator(), sizeof(TSocketIO));
  if (!memory) return nullptr;
  auto* transport = new (memory) TSocketIO(connection, player, host, owner);
  transport->tele_ = connection->Player();
  return transport;
}

void TSocketIO::DestroyNow(TSocketIO* transport) {
  if (!transport) return;
  transport->~TSocketIO();
  AllocatorFree(transport);
}

// Closes the transport now but frees it only in CleanUp, so a call still running inside it keeps
// valid memory. With connection_ null, Route deletes whatever still arrives.
void TSocketIO::Delete(TSocketIO** list, TSocketIO* transport) {
  if (!transport) return;
  transport->Close();
  transport->connection_ = nullptr;
  transport->next = *list;
  *list = transport;
}

void TSocketIO::CleanUp(TSocketIO** list) {
  while (TSocketIO* transport = *list) {
    *list = transport->next;
    DestroyNow(transport);
  }
}

// Only stores the target and starts the thread; the socket itself is opened by WriteStep. Once a
// request has been accepted, another call is refused.
bool TSocketIO::Connect(const char* host, int32_t port, int32_t scheme) {
  broken_ = false;
  if (requested_ || !host || !tele_ || !connection_) return false;
  host_ = CreateStr(owner_->ChunkAllocator(), host);
  if (!host_) return false;
  port_ = port;
  scheme_ = scheme;
  requested_ = true;
  thread_ = tele_->TeleStartThread(connection_->Threads(), &TSocketIO::ThreadEntry, this);
  return thread_ != nullptr;
}

// May be called while ProcessReadBuffer is running, so the buffers stay until the destructor and
// the flag ends the loop.
void TSocketIO::Close() {
  broken_ = true;
  socket_.Close();
  handshakeFailed_ = false;
}

void TSocketIO::ThreadEntry(void* argument) {
  auto* self = static_cast<TSocketIO*>(argument);
  if (!self->tele_ || self->tele_->TeleThreadStopping(self->thread_)) return;
  self->WriteStep();
}

bool TSocketIO::DoConnect(const char* host, int32_t port, int32_t scheme) {
  if (broken_ || (scheme != kSchemePlain && scheme != kSchemeEncrypted)) return false;
  // The encrypted scheme needs its key exchange before the socket opens; one that is already there
  // is kept for a further attempt.
  if (scheme == kSchemeEncrypted && !writer_.HasKeyExchange() && !writer_.useRtmpe()) return false;
  if (!writeBuffer_) {
    writeBuffer_ = static_cast<uint8_t*>(AllocatorAlloc(owner_->ChunkAllocator(), kWriteBufferSize));
    if (!writeBuffer_) return false;
  }
  if (port < 1 || port > 65535) return false;
  lastPort_ = port;
  return socket_.Connect(host, uint16_t(port), this);
}

void TSocketIO::WriteStep() {
  if (broken_ || !requested_) return;
  prematureDrops_.Settle();
  unreadDrops_.Settle();
  fullQueueDrops_.Settle();
  writer_.ControlDrops().Settle();
  int32_t state = socket_.State();
  if (state != PlatformPrimitiveSocket::kConnected) {
    if (state == PlatformPrimitiveSocket::kIdle) {
      bool started = false;
      // Port -1 means no fixed port. A plain connection tries 1935, 443 and 80 in turn, an
      // encrypted one only 1935. The port that started is stored, so a later attempt uses that one
      // alone.
      if (port_ == -1) {
        // The usual port first; a host that refuses at once gets the next ones.
        started = DoConnect(host_, 1935, scheme_);
        if (!started && scheme_ == kSchemePlain) started = DoConnect(host_, 443, kSchemePlain);
        if (!started && scheme_ == kSchemePlain) started = DoConnect(host_, 80, kSchemePlain);
        if (started) port_ = lastPort_;
      } else {
        started = DoConnect(host_, port_, scheme_);
      }
      if (!started) {
        broken_ = true;
        return;
      }
      state = socket_.State();
    }
    // Still connecting: a later step asks again.
    if (state != PlatformPrimitiveSocket::kConnected) return;
  }
  everConnected_ = true;
  const uint32_t now = owner_->ChunkClock();
  uint32_t rate = writer_.Flow().window ? writer_.Flow().window : kDefaultRate;
  // Unsigned subtraction gives the right distance even when the clock has wrapped past zero.
  const uint32_t elapsed = now - lastWriteTime_;
  // At the default rate, 20 ms allow 20 * 250000 / 1000 = 5000 bytes. The product is 64 bits wide
  // because 20000 ms would already give 5000000000, beyond 32 bits.
  uint64_t allowance = uint64_t(elapsed) * rate / 1000;
  if (elapsed > 50 && rate / 20 > allowance) allowance = rate / 20;
  if (allowance > kMinimumAllowance) {
    bool progress = true;
    // The allowance is tested before each call, so the last piece may run past it, while DoWrite
    // keeps the fill within the buffer. No progress means the writer has nothing more to put in
    // now.
    while (writeFill_ < kWriteBufferSize && progress && allowance > writeFill_) {
      progress = false;
      // A returned message is finished with and belongs to this loop, which deletes it.
      if (KPMessage* done = writer_.WriteMessage(&progress)) KPMessage::DeleteKPMessage(done);
    }
  }
  // lastWriteTime_ stays as it is when nothing is sent, so the allowance keeps growing until the
  // next send.
  if (writeFill_ == 0) return;
  const int16_t sent = socket_.Send(writeBuffer_, writeFill_);
  // A positive answer means the host took everything, so there is no remainder to keep; zero or
  // less ends the connection.
  if (sent <= 0) {
    broken_ = true;
    return;
  }
  writeFill_ = 0;
  lastWriteTime_ = now;
}

// Takes what fits and returns that count, so the writer learns from a short count that the buffer
// is full. With 100 bytes of room, a request for 128 copies 100.
uint32_t TSocketIO::DoWrite(void* self, const uint8_t* bytes, uint32_t length) {
  auto* transport = static_cast<TSocketIO*>(self);
  if (!transport->writeBuffer_) return 0;
  const uint32_t room = kWriteBufferSize - transport->writeFill_;
  const uint32_t taken = length < room ? length : room;
  std::memcpy(transport->writeBuffer_ + transport->writeFill_, bytes, taken);
  transport->writeFill_ += taken;
  return taken;
}

uint32_t TSocketIO::DoRead(void* self, uint8_t* destination, uint32_t length, bool* more) {
  auto* transport = static_cast<TSocketIO*>(self);
  const uint32_t left = transport->readLength_ - transport->readPosition_;
  const uint32_t taken = length < left ? length : left;
  // Before the first receive there is no read buffer, and the test keeps memcpy away from the null
  // pointer.
  if (taken) std::memcpy(destination, transport->readBuffer_ + transport->readPosition_, taken);
  transport->readPosition_ += taken;
  if (more) *more = transport->readPosition_ < transport->readLength_;
  return taken;
}

void TSocketIO::SocketReceived(const uint8_t* bytes, uint32_t length) {
  // A receive nested inside message routing is ignored, since it would overwrite the buffer the
  // reader is still working through.
  if (broken_ || !bytes || length == 0 || processing_) return;
  // The buffer grows for a larger receive and never shrinks. Each receive starts again at position
  // 0, so growing copies no old bytes.
  const uint32_t needed = length > kReadBufferSize ? length : kReadBufferSize;
  if (readCapacity_ < needed) {
    auto* grown = static_cast<uint8_t*>(AllocatorAlloc(owner_->ChunkAllocator(), needed));
    if (!grown) {
      Close();
      return;
    }
    AllocatorFree(readBuffer_);
    readBuffer_ = grown;
    readCapacity_ = needed;
  }
  std::memcpy(readBuffer_, bytes, length);
  readLength_ = length;
  readPosition_ = 0;
  // Asked before processing, because reading these bytes can end the handshake.
  if (reader_.InHandshake()) writer_.CountHandshakeBytes(length);
  ProcessReadBuffer();
}

void TSocketIO::ProcessReadBuffer() {
  processing_ = true;
  bool more = true;
  // Routing a message can close the transport, so the flag is tested again before each read.
  while (!broken_ && more) {
    KPMessage* message = reader_.ReadMessage(&more);
    if (!message) break;
    Route(message);
  }
  processing_ = false;
  if (reader_.Failed()) {
    // A stream that cannot be read any further ends the connection.
    Close();
    return;
  }
  reader_.TriggerAck(1);
}

// Takes ownership: the message is handed on, kept or deleted on each path, and the caller must not
// touch it afterwards.
void TSocketIO::Route(KPMessage* message) {
  TeleSocket* connection = connection_;
  const uint32_t id = message->getStreamID();
  if (!connection) {
    KPMessage::DeleteKPMessage(message);
    return;
  }
  if (id == 0) {
    // A server gives a deleted stream's id to a new stream only in a reply on this stream:
    // from here on, messages for that id may be the new stream's.
    if (message->type == KPMessage::kTypeCommand) retiredCount_ = 0;
    if (KPMessageStream* commands = connection->CommandStream()) {
      commands->ReceiveMsg(message);
    } else {
      KPMessage::DeleteKPMessage(message);
    }
    return;
  }
  for (TeleStreamLink* stream = connection->Streams(); stream; stream = stream->nextLink)
    stream->LinkLogMessage(message);
  if (TeleStreamLink* stream = connection->FindStream(id)) {
    stream->LinkReceiveMessage(message);
    return;
  }
  // Without a stream for the id, messages for a retired id and audio are dropped. The rest wait in
  // case a stream gets that id later.
  bool retired = false;
  for (uint32_t i = 0; i < retiredCount_ && !retired; ++i) retired = retired_[i] == id;
  if (retired || message->type == KPMessage::kTypeAudio) {
    KPMessage::DeleteKPMessage(message);
    return;
  }
  KeepPremature(message);
}

void TSocketIO::RetireStreamId(uint32_t streamId) {
  if (streamId == 0) return;
  for (uint32_t i = 0; i < retiredCount_; ++i) {
    if (retired_[i] == streamId) return;
  }
  // Full: the oldest id gives way; its late messages are then only kept, as for an unknown id.
  if (retiredCount_ == kMaxRetiredIds) {
    for (uint32_t i = 1; i < kMaxRetiredIds; ++i) retired_[i - 1] = retired_[i];
    --retiredCount_;
  }
  retired_[retiredCount_++] = streamId;
}

// Appends at the end, so a stream later gets its messages in order of arrival, and drops from the
// front when over a limit. A message that alone exceeds the byte limit is deleted too, so the
// pointer may be dead on return.
void TSocketIO::KeepPremature(KPMessage* message) {
  message->next = nullptr;
  KPMessage** link = &premature_;
  while (*link) link = &(*link)->next;
  *link = message;
  ++prematureCount_;
  prematureBytes_ += message->getMsgLen();
  // A server could otherwise fill the player's memory with messages for ids that never come.
  while (premature_ && (prematureCount_ > kMaxPrematureMessages || prematureBytes_ > kMaxPrematureBytes)) {
    KPMessage* oldest = premature_;
    premature_ = oldest->next;
    --prematureCount_;
    prematureBytes_ -= oldest->getMsgLen();
    KPMessage::DeleteKPMessage(oldest);
    prematureDrops_.Count();
  }
}

// Hands over the oldest kept message for the id, which the caller then owns. Repeated calls empty
// the list for that id until null comes back.
KPMessage* TSocketIO::GetPrematureMessage(uint32_t streamId) {
  for (KPMessage** link = &premature_; *link; link = &(*link)->next) {
    KPMessage* message = *link;
    if (message->getStreamID() != streamId) continue;
    *link = message->next;
    message->next = nullptr;
    --prematureCount_;
    prematureBytes_ -= message->getMsgLen();
    return message;
  }
  return nullptr;
}

// Answers true in every case: an event that is too short or unknown is ignored and does not end
// the connection.
bool TSocketIO::UserControl(KPMessage* message) {
  if (!message || !message->data || message->getMsgLen() < 2) return true;
  const uint8_t* payload = message->data;
  const uint32_t length = message->getMsgLen();
  ByteReader body(payload, length);
  const uint16_t event = body.U16();
  if (event == kRtmpPingRequest) {
    if (length < kRtmpPingLength) return true;
    // The request's four data bytes go back unchanged: 00 06 00 00 03 E8 is answered with 00 07 00
    // 00 03 E8.
    const uint8_t response[kRtmpPingLength] = {0, kRtmpPingResponse, payload[2], payload[3], payload[4], payload[5]};
    writer_.SendUserCtrlMsg(response, sizeof(response));
    return true;
  }
  if (IsRtmpStreamEvent(event)) {
    if (length < kRtmpStreamEventLength || !connection_) return true;
    // The reader already stands past the event type, so the next four bytes are the stream id.
    if (TeleStreamLink* stream = connection_->FindStream(body.U32())) stream->LinkControlEvent(event);
  }
  return true;
}

// The event decides what argument points to, so each case casts it differently.
bool TSocketIO::AckNotificationHandler(void* self, int event, void* argument, uint32_t extra) {
  auto* transport = static_cast<TSocketIO*>(self);
  switch (event) {
    case kChunkEventUserControl:
      return transport->UserControl(static_cast<KPMessage*>(argument));
    case kChunkEventSessionKey:
      return transport->reader_.SetSessionKey(static_cast<const uint8_t*>(argument));
    case kChunkEventHandshakeError: {
      const uint32_t version = transport->writer_.Version();
      // For these versions the reader is also told to refuse data; for others the failure is only
      // recorded.
      if (version == 6 || version == 8 || version == 9) transport->reader_.RefuseData();
      transport->handshakeFailed_ = true;
      return true;
    }
    default:
      if (!transport->writer_.HandleFlowControlEvent(event, argument, extra)) {
        transport->Close();
        return false;
      }
      return true;
  }
}

// Only the flag is set inside the socket's own callback; closing is left to Close or the
// destructor.
void TSocketIO::SocketConnectFailed() { broken_ = true; }

void TSocketIO::SocketClosed() { broken_ = true; }
