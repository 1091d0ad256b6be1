// The chunk writer: weighted choice of the chunk stream that sends next, header compression
// against the previous message of the same chunk stream, the protocol control messages and
// outbound flow control. The handshake it sends first is in KPChunkHandshake.cpp.
#include "net/rtmp/KPChunkStream.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/QsvCrypto.h"
#include "net/rtmp/RtmpUserControl.h"

#include <android/log.h>

#include <cstring>

namespace {

// Sends at most one chunk per WriteMessage call, in pieces that the write callback may take bit by
// bit. SelectContext picks a chunk stream and pulls a message from its source, BeginChunk stages
// the header, the body follows, and FinishMessage returns the message or applies and frees a
// control message. A new piece may be staged only when the last has gone. No chunk goes out before
// handshake state 3, and the reader's events steer the flow control.
constexpr uint32_t kRingSize = 100;
constexpr uint32_t kControlWeight = 1000;

}  // namespace

KPChunkOutputStream::KPChunkOutputStream(ChunkStreamOwner* player)
    : player_(player), allocator_(player->ChunkAllocator()), digest_(player->DigestGroup()) {
  control_ = NewContext(ControlSource, this);
  if (control_) {
    control_->chunkStreamId = kRtmpControlChunkStream;
    Register(control_, kControlWeight, 0);
  }
}

KPChunkOutputStream::~KPChunkOutputStream() {
  while (TChunkContext* context = contexts_) {
    contexts_ = context->next;
    KPMessage::DeleteKPMessage(context->message);
    AllocatorDelete(context);
  }
  protocolQueue_.Clear();
  userQueue_.Clear();
  qsv::DH::Delete(dh_);
  qsv::RC4::Delete(encryptor_);
  AllocatorFree(scratch_);
  AllocatorFree(c1_);
  AllocatorFree(flow_.c2);
}

void KPChunkOutputStream::SetCallbacks(ChunkWriteCallback write, void* userData) {
  write_ = write;
  writeData_ = userData;
}

void KPChunkOutputStream::SetEventCallback(ChunkEventCallback callback, void* userData) {
  flow_.eventCallback = callback;
  flow_.eventData = userData;
}

TChunkContext* KPChunkOutputStream::NewContext(ChunkMessageSource source, void* userData) {
  TChunkContext* context = AllocatorNew<TChunkContext>(allocator_);
  if (!context) return nullptr;
  context->source = source;
  context->sourceData = userData;
  return context;
}

// A weight of 0 becomes 1, because SelectContext divides by it. The shares of all chunk streams
// start afresh, so a newcomer gets no burst for its empty history.
void KPChunkOutputStream::Register(TChunkContext* context, uint32_t weight, int priority) {
  if (!context) return;
  context->weight = weight ? weight : 1;
  context->priority = priority;
  context->unregisterMark = false;
  if (context->chunkStreamId == kRtmpControlChunkStream) {
    context->next = contexts_;
    contexts_ = context;
  } else {
    // The list is sorted by id, so the first gap from 3 up is found in one walk.
    uint32_t id = 3;
    TChunkContext** link = &contexts_;
    // With ids 2, 3, 4 and 6 taken, id climbs to 5 and the walk stops at 6, so the new context
    // goes in before it.
    while (*link && (*link)->chunkStreamId <= id) {
      if ((*link)->chunkStreamId == id) ++id;
      link = &(*link)->next;
    }
    context->chunkStreamId = id;
    context->next = *link;
    *link = context;
  }
  ClearSchedule();
  totalWeight_ += context->weight;
}

// Only marks the context, since a chunk of it may be half sent. SelectContext, which runs between
// chunks, deletes it, so the pointer must not be used afterwards. The control context cannot be
// removed.
void KPChunkOutputStream::Unregister(TChunkContext* context) {
  if (context && context != control_) context->unregisterMark = true;
}

// A 0 marks an empty ring slot. Ring and counts are cleared together, because each count stands
// for the slots that hold that id.
void KPChunkOutputStream::ClearSchedule() {
  memset(ring_, 0, sizeof ring_);
  ringPos_ = 0;
  for (TChunkContext* context = contexts_; context; context = context->next) context->recentCount = 0;
}

void KPChunkOutputStream::RemoveUnregistered() {
  bool removed = false;
  TChunkContext** link = &contexts_;
  while (TChunkContext* context = *link) {
    if (!context->unregisterMark) {
      link = &context->next;
      continue;
    }
    if (context->message) {
      uint8_t id[4];
      ChunkPutU32(id, context->chunkStreamId);
      QueueControl(kRtmpAbort, id, sizeof id);
      KPMessage::DeleteKPMessage(context->message);
    }
    totalWeight_ -= context->weight;
    *link = context->next;
    AllocatorDelete(context);
    removed = true;
  }
  if (removed) ClearSchedule();
}

// The next chunk goes to the stream with the smallest share of the last 100 chunks for its weight;
// on a tie the earlier in the list wins. The loop ends because each turn either picks a stream or
// marks one as empty.
TChunkContext* KPChunkOutputStream::SelectContext() {
  RemoveUnregistered();
  for (TChunkContext* context = contexts_; context; context = context->next) context->emptyThisPass = false;
  for (;;) {
    TChunkContext* best = nullptr;
    uint64_t bestRatio = 0;
    for (TChunkContext* context = contexts_; context; context = context->next) {
      if (context->emptyThisPass) continue;
      // With a total weight of 1040, weight 10 with 1 recent chunk scores 104 and weight 30 with 2
      // scores 69, so the second goes next.
      const uint64_t ratio = uint64_t(context->recentCount) * totalWeight_ / context->weight;
      if (!best || ratio < bestRatio) {
        best = context;
        bestRatio = ratio;
      }
    }
    if (!best) return nullptr;
    if (!best->message) {
      uint32_t streamId = 0;
      uint32_t time = 0;
      // A message is pulled only when its stream has won, and the context then holds it until
      // FinishMessage.
      KPMessage* message = best->source ? best->source(best->sourceData, &streamId, &time) : nullptr;
      if (!message) {
        best->emptyThisPass = true;
        continue;
      }
      best->message = message;
      best->msgStreamId = streamId;
      best->msgTime = time;
      best->bytesDone = 0;
    }
    best->recentCount++;
    if (const uint32_t old = ring_[ringPos_]) {
      for (TChunkContext* context = contexts_; context; context = context->next) {
        if (context->chunkStreamId == old && context->recentCount) {
          context->recentCount--;
          break;
        }
      }
    }
    ring_[ringPos_] = best->chunkStreamId;
    ringPos_ = (ringPos_ + 1) % kRingSize;
    return best;
  }
}

// Picks the shortest header the peer can complete from the previous one. Messages of equal length
// and type at times 1000, 1020 and 1040 get a full header, then a delta of 20, then no header
// fields, as the stored delta already matches.
bool KPChunkOutputStream::BeginChunk(TChunkContext* context) {
  KPMessage* message = context->message;
  const uint32_t length = message->getMsgLen();
  uint8_t format = 0xC0;
  if (context->bytesDone == 0) {
    const uint32_t delta = context->msgTime - context->lastTime;
    if (context->msgStreamId == context->GetMsgStreamId() && int32_t(delta) >= 0 && context->lastTime != 0) {
      if (length == context->GetMsgLen() && message->type == context->GetMsgType()) {
        if (context->GetMsgDelta() != delta) {
          format = 0x80;
          context->SetMsgDelta(delta);
        }
      } else {
        format = 0x40;
        context->SetMsgType(message->type);
        context->SetMsgLen(length);
        context->SetMsgDelta(delta);
      }
    } else {
      format = 0x00;
      context->SetMsgType(message->type);
      context->SetMsgStreamId(context->msgStreamId);
      context->SetMsgLen(length);
      context->SetMsgDelta(context->msgTime);
    }
  }
  uint32_t n = 0;
  const uint32_t id = context->chunkStreamId;
  if (id < 64) {
    chunkHeader_[n++] = uint8_t(format | id);
  } else if (id < 320) {
    chunkHeader_[n++] = format;
    chunkHeader_[n++] = uint8_t(id - 64);
  } else {
    // Ids from 320 take two more bytes, low byte first: 325 - 64 = 261 is written as 5 and 1,
    // which ReadMessage turns back into 325.
    chunkHeader_[n++] = uint8_t(format | 1);
    chunkHeader_[n++] = uint8_t((id - 64) & 0xFF);
    chunkHeader_[n++] = uint8_t((id - 64) >> 8);
  }
  const uint32_t headerSize = TChunkContext::GetHeaderSize(format);
  memcpy(chunkHeader_ + n, context->header, headerSize);
  n += headerSize;
  if (context->HasExtendedTimestamp()) {
    memcpy(chunkHeader_ + n, context->extendedTimestamp, 4);
    n += 4;
  }
  const uint32_t left = length - context->bytesDone;
  bodyLength_ = left < chunkSize_ ? left : chunkSize_;
  current_ = context;
  return StagePiece(chunkHeader_, n);
}

// Without a cipher the bytes are not copied and must stay valid until FlushPending has sent them.
// With one, each piece must be encrypted once and in sending order, because RC4 advances its key
// stream with every byte; a partly written piece therefore stays pending.
bool KPChunkOutputStream::StagePiece(const uint8_t* bytes, uint32_t length) {
  if (!encryptor_ || length == 0) {
    pending_ = bytes;
    pendingLength_ = length;
    return true;
  }
  if (scratchCapacity_ < length) {
    uint8_t* grown = static_cast<uint8_t*>(AllocatorAlloc(allocator_, length));
    if (!grown) return false;
    AllocatorFree(scratch_);
    scratch_ = grown;
    scratchCapacity_ = length;
  }
  uint32_t done = 0;
  if (!encryptor_->encrypt(bytes, length, scratch_, scratchCapacity_, &done) || done != length) return false;
  pending_ = scratch_;
  pendingLength_ = length;
  return true;
}

// True once nothing is pending. False means the callback is not set or took nothing, and the rest
// waits for the next call.
bool KPChunkOutputStream::FlushPending(bool* progress) {
  while (pendingLength_) {
    if (!write_) return false;
    uint32_t taken = write_(writeData_, pending_, pendingLength_);
    if (taken == 0) return false;
    if (taken > pendingLength_) taken = pendingLength_;
    pending_ += taken;
    pendingLength_ -= taken;
    if (flow_.handshakeState == 3) flow_.bytesWritten += taken;
    *progress = true;
  }
  return true;
}

bool KPChunkOutputStream::FlowAllows() const {
  // An owed acknowledgement lifts the limit, since the peer may be holding back until it comes;
  // FinishMessage clears the flag once it has gone.
  if (!flow_.enabled || flow_.ackOwed) return true;
  return flow_.bytesWritten <= flow_.window * 10u + flow_.allowedPosition;
}

// A finished data message is returned and belongs to the caller; for every other outcome the
// result is null, and *progress tells whether bytes moved. A resumed call first flushes the
// pending piece, then state_ shows which one comes next.
KPMessage* KPChunkOutputStream::WriteMessage(bool* progress) {
  bool ignored = false;
  if (!progress) progress = &ignored;
  *progress = false;
  if (flow_.handshakeState != 3) {
    WriteHandshake(progress);
    return nullptr;
  }
  if (cipherBroken_) return nullptr;
  if (!FlowAllows()) return nullptr;
  if (!FlushPending(progress)) return nullptr;
  if (state_ == kIdle) {
    TChunkContext* context = SelectContext();
    if (!context) return nullptr;
    state_ = kHeader;
    if (!BeginChunk(context)) return Broken();
    if (!FlushPending(progress)) return nullptr;
  }
  TChunkContext* context = current_;
  if (state_ == kHeader) {
    state_ = kBody;
    if (!StagePiece(context->message->data + context->bytesDone, bodyLength_)) return Broken();
    if (!FlushPending(progress)) return nullptr;
  }
  // The body of the chunk has gone.
  state_ = kIdle;
  current_ = nullptr;
  context->bytesDone += bodyLength_;
  const uint32_t length = context->message->getMsgLen();
  if (context->bytesDone >= length) return FinishMessage(context);
  // A long audio message asks for chunks of its own length, so later ones travel in one chunk.
  if (context->message->type == KPMessage::kTypeAudio && context->bytesDone == bodyLength_ && length > chunkSize_)
    SetMaxChunkSize(length < kRtmpMaxMessageLength ? length : kRtmpMaxMessageLength);
  return nullptr;
}

KPMessage* KPChunkOutputStream::FinishMessage(TChunkContext* context) {
  KPMessage* message = context->message;
  context->message = nullptr;
  context->bytesDone = 0;
  context->lastTime = context->msgTime;
  if (context != control_) return message;
  // The new size takes effect only now: the peer switches after reading this message, so the
  // chunks before it had to keep the old size.
  if (message->type == kRtmpSetChunkSize && message->getMsgLen() >= 4) {
    const uint32_t size = message->Body().U32() & 0x7FFFFFFF;
    if (size) chunkSize_ = size;
  } else if (message->type == kRtmpAcknowledgement) {
    flow_.ackOwed = false;
  }
  KPMessage::DeleteKPMessage(message);
  return nullptr;
}

KPMessage* KPChunkOutputStream::ControlSource(void* userData, uint32_t* streamId, uint32_t* time) {
  KPChunkOutputStream* self = static_cast<KPChunkOutputStream*>(userData);
  KPMessage* message = self->protocolQueue_.Pop();
  if (!message) message = self->userQueue_.Pop();
  if (message) {
    *streamId = message->getStreamID();
    *time = message->getMsgTime();
  }
  return message;
}

// Copies the payload, so it may lie on the caller's stack. User control has its own queue, which
// SendUserCtrlMsg can trim without losing protocol messages.
bool KPChunkOutputStream::QueueControl(uint8_t type, const uint8_t* payload, uint32_t length) {
  KPMessage* message = KPMessage::NewKPMessage(allocator_, length);
  if (!message || !message->data) {
    KPMessage::DeleteKPMessage(message);
    return false;
  }
  message->type = type;
  memcpy(message->data, payload, length);
  message->setMsgLen(length);
  (type == kRtmpUserControl ? userQueue_ : protocolQueue_).Append(message);
  return true;
}

void KPChunkOutputStream::SetMaxChunkSize(uint32_t size) {
  uint8_t payload[4];
  ChunkPutU32(payload, size);
  QueueControl(kRtmpSetChunkSize, payload, sizeof payload);
}

void KPChunkOutputStream::SetPeerWindow(uint32_t window) {
  uint8_t payload[4];
  ChunkPutU32(payload, window);
  // A server changing the bandwidth faster than the pace lets the answers go would otherwise
  // pile them up: the one waiting takes the latest window.
  if (ReplaceWaiting(&protocolQueue_, kRtmpWindowAckSize, payload, sizeof payload)) return;
  QueueControl(kRtmpWindowAckSize, payload, sizeof payload);
}

// Overwrites a waiting message of the same type and length in place, so it keeps its turn. User
// control messages must also agree in their first two bytes, the event type. A message already
// popped for sending is out of reach.
bool KPChunkOutputStream::ReplaceWaiting(KPMessageQueue* queue, uint8_t type, const uint8_t* bytes, uint32_t length) {
  for (KPMessage* waiting = queue->head; waiting; waiting = waiting->next) {
    if (waiting->type != type || waiting->getMsgLen() != length || !waiting->data) continue;
    if (type == kRtmpUserControl && waiting->Body().U16() != ByteReader(bytes, length).U16()) continue;
    memcpy(waiting->data, bytes, length);
    controlDrops_.Count();
    return true;
  }
  return false;
}

bool KPChunkOutputStream::SendUserCtrlMsg(const uint8_t* bytes, uint32_t length) {
  if (!bytes) return false;
  if (length == kRtmpPingLength && ByteReader(bytes, length).U16() == kRtmpPingResponse &&
      ReplaceWaiting(&userQueue_, kRtmpUserControl, bytes, length))
    return true;
  if (!QueueControl(kRtmpUserControl, bytes, length)) return false;
  while (userQueue_.count > kMaxUserControl) {
    KPMessage::DeleteKPMessage(userQueue_.Pop());
    controlDrops_.Count();
  }
  return true;
}

// A 0 skips that half, and smaller values are raised to 1000. Type 0 applies any changed window,
// type 1 only a smaller one: at 50000, a soft 80000 changes nothing and 20000 is taken. Higher
// types count only after a hard limit.
void KPChunkOutputStream::SetBWLimit(uint32_t window, uint32_t peerBandwidth, uint8_t limitType) {
  if (window > 0) {
    if (window < 1000) window = 1000;
    bool apply;
    if (limitType > 1) {
      apply = flow_.limitIsHard && window != flow_.window;
    } else {
      flow_.requestedLimit = window;
      flow_.limitIsHard = limitType == 0;
      apply = limitType == 0 || window < flow_.window;
    }
    if (apply && window != flow_.window) {
      flow_.window = window;
      flow_.allowedPosition += window;
      SetPeerWindow(window);
    }
  }
  if (peerBandwidth > 0) {
    if (peerBandwidth < 1000) peerBandwidth = 1000;
    uint8_t payload[5];
    ChunkPutU32(payload, peerBandwidth);
    payload[4] = limitType;
    QueueControl(kRtmpSetPeerBandwidth, payload, sizeof payload);
  }
}

// Sending is paced at one window a second, and bytes beyond that are excess. With a window of
// 100000, 300000 written, sequence 280000 and 120000 bytes sent in the last 1000 ms, excess is
// 20000 and slack 80000. The larger of 80000 and 30001 is added, which allows up to 380000.
void KPChunkOutputStream::HandleWinAckRecv(uint32_t sequence) {
  const uint32_t now = player_->ChunkClock();
  const uint32_t since = flow_.bytesWritten - flow_.bytesWrittenAtAck;
  flow_.bytesWrittenAtAck = flow_.bytesWritten;
  // A lower sequence is taken as a restarted count, such as TriggerAck makes near the top of its
  // range, so bytesWritten moves to the same base.
  if (sequence < flow_.lastAckSequence) {
    flow_.bytesWritten -= flow_.lastAckSequence;
    flow_.allowedPosition = 0;
  }
  flow_.lastAckSequence = sequence;
  const uint64_t budget = uint64_t(flow_.window) * (now - flow_.lastAckTime) / 1000;
  flow_.lastAckTime = now;
  const int64_t excess = since > budget ? int64_t(since - budget) : 0;
  const int64_t slack = int64_t(flow_.window) + sequence - int64_t(flow_.bytesWritten);
  int64_t allowed;
  if (slack < 0) {
    allowed = flow_.bytesWritten;
  } else {
    const int64_t byWindow = int64_t(flow_.window) - excess;
    const int64_t bySlack = slack - int64_t(flow_.window / 2) + 1;
    allowed = int64_t(flow_.bytesWritten) + (byWindow > bySlack ? byWindow : bySlack);
  }
  if (allowed < 0) allowed = 0;
  if (allowed > int64_t(UINT32_MAX)) allowed = UINT32_MAX;
  flow_.allowedPosition = uint32_t(allowed);
}

// Takes ownership of an AckDue message: it is queued, or deleted once its bytes are in a waiting
// one. The other arguments are only read during the call.
bool KPChunkOutputStream::HandleFlowControlEvent(int event, void* argument, uint32_t extra) {
  KPMessage* message = static_cast<KPMessage*>(argument);
  switch (event) {
    case kChunkEventAckDue:
      if (!message) return true;
      message->type = kRtmpAcknowledgement;
      // Only the latest count matters to the server: an acknowledgement still waiting takes it.
      if (message->data && ReplaceWaiting(&protocolQueue_, kRtmpAcknowledgement, message->data, message->getMsgLen())) {
        KPMessage::DeleteKPMessage(message);
        return true;
      }
      protocolQueue_.Append(message);
      flow_.ackOwed = true;
      return true;
    case kChunkEventAckReceived:
      if (message && message->getMsgLen() >= 4) HandleWinAckRecv(message->Body().U32());
      return true;
    case kChunkEventOldPeer:
      return false;
    case kChunkEventServerVersion:
      return HandleConnectReq(extra);
    case kChunkEventS1:
      return HandleConnectAck(static_cast<const uint8_t*>(argument), extra);
    case kChunkEventS2:
      return HandleConnectAckRecv(static_cast<const uint8_t*>(argument));
    case kChunkEventPeerBandwidth:
      if (message && message->getMsgLen() >= 5) SetBWLimit(message->Body().U32(), 0, message->data[4]);
      return true;
    case kChunkEventWindowAckSize:
      flow_.peerWindow = extra;
      return true;
    default:
      return true;
  }
}

// Clears waiting control messages and the shares; registered chunk streams, their messages and the
// handshake stay as they are.
void KPChunkOutputStream::Reset() {
  protocolQueue_.Clear();
  userQueue_.Clear();
  ClearSchedule();
}

// The encryptor's scratch buffer could not be had: the stream cannot go on, and says so once.
KPMessage* KPChunkOutputStream::Broken() {
  if (!cipherBroken_)
    __android_log_print(ANDROID_LOG_WARN, "RTMP", "chunk writer stopped: no memory to encrypt a chunk after %u bytes",
                        flow_.bytesWritten);
  cipherBroken_ = true;
  return nullptr;
}

// With no callback the event counts as accepted. Arguments are lent for the call only: the session
// key from HandleConnectAckRecv lies on its stack.
bool KPChunkOutputStream::Raise(int event, void* argument, uint32_t extra) {
  if (!flow_.eventCallback) return true;
  return flow_.eventCallback(flow_.eventData, event, argument, extra);
}
