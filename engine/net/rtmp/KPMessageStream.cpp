/*
 * Holds the messages waiting in each direction for one stream, or for the connection itself when
 * stream_ is null. SendMessage fills the outgoing queue, and the chunk writer empties it by
 * calling GetNextMessage, the source SetContext gives it. ReceiveMsg fills the incoming queue,
 * which GetMessage and PopFront empty. A queue owns its messages: passing one in gives it up, and
 * whoever takes one out must delete it or pass it on.
 */
#include "net/rtmp/KPMessageStream.h"

#include "foundation/Allocator.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TeleSocket.h"
#include "net/rtmp/TeleStreamLink.h"

#include <cstring>

void KPMessageStream::List::Append(KPMessage* message) {
  message->next = nullptr;
  if (tail) {
    tail->next = message;
  } else {
    head = message;
  }
  // The old tail precedes the new one, so an append makes beforeTail exact again whatever was
  // unlinked before. Null is a known answer too, for a list of one.
  beforeTail = tail;
  beforeTailKnown = true;
  tail = message;
  ++count;
  bytes += message->getMsgLen();
}

// The caller passes the node just before message, or null for the head. The byte total falls by
// the message's present length, so that length must not change while it is queued.
KPMessage* KPMessageStream::List::Unlink(KPMessage* previous, KPMessage* message) {
  (previous ? previous->next : head) = message->next;
  if (tail == message) {
    tail = previous;
    // Links only run forward: removing C from A, B, C makes B the tail but leaves A unknown, so
    // the next DeleteTail walks from the head. An emptied list needs no walk.
    beforeTailKnown = previous == nullptr;
    beforeTail = nullptr;
  } else if (beforeTail == message) {
    beforeTail = previous;
  }
  message->next = nullptr;
  --count;
  bytes -= message->getMsgLen();
  return message;
}

void KPMessageStream::List::DeleteTail() {
  if (!tail) return;
  if (!beforeTailKnown) {
    beforeTail = nullptr;
    for (KPMessage* message = head; message != tail; message = message->next) beforeTail = message;
    beforeTailKnown = true;
  }
  KPMessage::DeleteKPMessage(Unlink(beforeTail, tail));
}

void KPMessageStream::List::Clear() {
  while (head) KPMessage::DeleteKPMessage(Unlink(nullptr, head));
}

KPMessageStream::~KPMessageStream() {
  incoming_.Clear();
  outgoing_.Clear();
}

bool KPMessageStream::SetContext(TeleSocket* connection, TeleStreamLink* stream, KPChunkOutputStream* writer) {
  connection_ = connection;
  stream_ = stream;
  // The context is made once; later calls only replace the connection and stream. It carries this
  // object as its user data.
  if (!context_ && writer) context_ = writer->NewContext(&KPMessageStream::GetNextMessage, this);
  return context_ != nullptr;
}

// A negative maximumLength means no limit. At the limit the oldest dropCount messages go first:
// with a limit of 10 and a dropCount of 3, a full queue ends at 8.
uint32_t KPMessageStream::Append(List* list, KPMessage* message) {
  uint32_t dropped = 0;
  if (maximumLength >= 0 && list->count >= uint32_t(maximumLength)) {
    for (uint32_t i = 0; i < dropCount && list->head; ++i, ++dropped)
      KPMessage::DeleteKPMessage(list->Unlink(nullptr, list->head));
  }
  list->Append(message);
  return dropped;
}

void KPMessageStream::SendMessage(KPMessage* message) {
  if (!message) return;
  if ((message->type == KPMessage::kTypeAudio || message->type == KPMessage::kTypeVideo) &&
      message->getStreamID() == 0) {
    KPMessage::DeleteKPMessage(message);
    return;
  }
  Append(&outgoing_, message);
}

// Copies the bytes, so the caller keeps its buffer. True means the message was built and handed
// on; the other overload still deletes audio or video whose stream id is 0.
bool KPMessageStream::SendMessage(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t time) {
  KPMessage* message = KPMessage::NewKPMessage(allocator_, length);
  if (!message) return false;
  if ((length && !message->data) || !message->setSize(allocator_, length)) {
    KPMessage::DeleteKPMessage(message);
    return false;
  }
  if (length) std::memcpy(message->data, bytes, length);
  message->type = type;
  message->setMsgLen(length);
  message->setMsgTime(time);
  message->setStreamID(stream_ ? stream_->LinkStreamId() : 0);
  SendMessage(message);
  return true;
}

bool KPMessageStream::Reads(uint8_t type) const {
  // Only commands are ever taken from a message stream, and shared-object messages from the
  // connection's own; a message of any other type would wait for ever and slow every take.
  return type == KPMessage::kTypeCommand || (!stream_ && type == KPMessage::kTypeSharedObject);
}

void KPMessageStream::ReceiveMsg(KPMessage* message) {
  if (!message) return;
  TSocketIO* transport = connection_ ? connection_->Transport() : nullptr;
  if (!Reads(message->type)) {
    KPMessage::DeleteKPMessage(message);
    if (transport) transport->UnreadDrops().Count();
    return;
  }
  // A full queue lets go of its newest waiting message for the new one: it keeps what came
  // first (the answer to connect, say) and what came last (the state the server ended in).
  uint32_t dropped = 0;
  // Several may have to go before the bytes fit. The loop also stops at an empty queue, so a
  // message larger than kMaxIncomingBytes is still queued, alone.
  while (incoming_.tail &&
         (incoming_.count >= kMaxIncomingMessages || incoming_.bytes + message->getMsgLen() > kMaxIncomingBytes)) {
    incoming_.DeleteTail();
    ++dropped;
  }
  dropped += Append(&incoming_, message);
  if (dropped && transport) transport->FullQueueDrops().Count(dropped);
}

KPMessage* KPMessageStream::GetMessage(int type) {
  KPMessage* previous = nullptr;
  for (KPMessage* message = incoming_.head; message; previous = message, message = message->next) {
    if (type == -1 || message->type == type) return incoming_.Unlink(previous, message);
  }
  return nullptr;
}

KPMessage* KPMessageStream::PopFront(uint32_t* time) {
  KPMessage* message = GetMessage(-1);
  if (message && time) *time = message->getMsgTime();
  return message;
}

int32_t KPMessageStream::CheckMessageTime(int type) const {
  for (KPMessage* message = incoming_.head; message; message = message->next) {
    if (type == -1 || message->type == type) return int32_t(message->getMsgTime());
  }
  return -1;
}

// Messages are stamped when they are built, so those already waiting need the new id written into
// them.
void KPMessageStream::UpdateStreamId() {
  const uint32_t id = stream_ ? stream_->LinkStreamId() : 0;
  for (KPMessage* message = outgoing_.head; message; message = message->next) message->setStreamID(id);
}

void KPMessageStream::ClearOutQueue() { outgoing_.Clear(); }

KPMessage* KPMessageStream::GetNextMessage(void* userData, uint32_t* streamId, uint32_t* time) {
  auto* self = static_cast<KPMessageStream*>(userData);
  KPMessage* message = nullptr;
  if (!self->stream_ && self->connection_) {
    // The connect command goes before anything else; until the server answers it nothing
    // else of the connection's own stream goes.
    if (self->connection_->HoldsBackCommands()) {
      KPMessage* blocking = self->connection_->TakeBlockingMessage();
      if (!blocking) return nullptr;
      message = blocking;
    }
  }
  if (!message) {
    // Only the head is considered, so a first message without an id also holds back those behind
    // it and the order is kept.
    KPMessage* first = self->outgoing_.head;
    if (!first) return nullptr;
    // A NetStream's messages wait until the stream has its id.
    if (self->stream_ && first->getStreamID() == 0) return nullptr;
    message = self->outgoing_.Unlink(nullptr, first);
  }
  if (streamId) *streamId = message->getStreamID();
  if (time) *time = message->getMsgTime();
  return message;
}
