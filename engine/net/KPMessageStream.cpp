/*
 * Keeps two linked queues between a connection or NetStream and the chunk layer. Received messages
 * enter through ReceiveMsg and leave through GetMessage or PopFront; outgoing ones enter through
 * SendMessage and are pulled by the chunk writer through GetNextMessage, the callback SetContext
 * hands it. A queued message belongs to its queue, and whoever takes it out must delete it.
 * Messages stamped with id 0 before their NetStream has one wait until UpdateStreamId restamps
 * them.
 */
#include "net/KPMessageStream.h"

#include "foundation/Allocator.h"
#include "net/KPMessage.h"
#include "net/TeleSocket.h"
#include "net/TeleStreamLink.h"

#include <cstring>

namespace {

void DeleteList(KPMessage* message) {
  while (message) {
    KPMessage* next = message->next;
    KPMessage::DeleteKPMessage(message);
    message = next;
  }
}

}  // namespace

KPMessageStream::~KPMessageStream() {
  DeleteList(incoming_);
  DeleteList(outgoing_);
}

bool KPMessageStream::SetContext(TeleSocket* connection, TeleStreamLink* stream, KPChunkOutputStream* writer) {
  connection_ = connection;
  stream_ = stream;
  // The context is made once: later calls rebind connection and stream but keep it. It holds this
  // as user data, so the object must outlive any pull through the context.
  if (!context_ && writer) context_ = writer->NewContext(&KPMessageStream::GetNextMessage, this);
  return context_ != nullptr;
}

void KPMessageStream::Append(KPMessage** head, uint32_t* count, KPMessage* message) {
  message->next = nullptr;
  // Room is made before appending. With maximumLength 3, dropCount 2 and three messages queued,
  // the two oldest are deleted and the count ends at 2.
  if (maximumLength >= 0 && *count >= uint32_t(maximumLength)) {
    for (uint32_t i = 0; i < dropCount && *head; ++i) {
      KPMessage* dropped = *head;
      *head = dropped->next;
      KPMessage::DeleteKPMessage(dropped);
      --*count;
    }
  }
  KPMessage** link = head;
  while (*link) link = &(*link)->next;
  *link = message;
  ++*count;
}

void KPMessageStream::SendMessage(KPMessage* message) {
  if (!message) return;
  // Ownership has already passed here, so a refused message is deleted rather than left to the
  // caller.
  if ((message->type == KPMessage::kTypeAudio || message->type == KPMessage::kTypeVideo) &&
      message->getStreamID() == 0) {
    KPMessage::DeleteKPMessage(message);
    return;
  }
  Append(&outgoing_, &outgoingCount_, message);
}

bool KPMessageStream::SendMessage(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t time) {
  KPMessage* message = KPMessage::NewKPMessage(allocator_, length);
  if (!message) return false;
  // A message can come back without its buffer; only a zero length may go on without one.
  if ((length && !message->data) || !message->setSize(allocator_, length)) {
    KPMessage::DeleteKPMessage(message);
    return false;
  }
  if (length) std::memcpy(message->data, bytes, length);
  message->type = type;
  message->setMsgLen(length);
  message->setMsgTime(time);
  message->setStreamID(stream_ ? stream_->LinkStreamId() : 0);
  // True means the message was built: audio or video stamped with id 0 is still dropped in this
  // call.
  SendMessage(message);
  return true;
}

void KPMessageStream::ReceiveMsg(KPMessage* message) {
  if (message) Append(&incoming_, &incomingCount_, message);
}

KPMessage* KPMessageStream::GetMessage(int type) {
  // Walking the links rather than the messages lets the head and a middle message be unlinked the
  // same way.
  for (KPMessage** link = &incoming_; *link; link = &(*link)->next) {
    KPMessage* message = *link;
    if (type != -1 && message->type != type) continue;
    *link = message->next;
    message->next = nullptr;
    --incomingCount_;
    return message;
  }
  return nullptr;
}

KPMessage* KPMessageStream::PopFront(uint32_t* time) {
  KPMessage* message = GetMessage(-1);
  if (message && time) *time = message->getMsgTime();
  return message;
}

int32_t KPMessageStream::CheckMessageTime(int type) const {
  for (KPMessage* message = incoming_; message; message = message->next) {
    if (type == -1 || message->type == type) return int32_t(message->getMsgTime());
  }
  return -1;
}

void KPMessageStream::UpdateStreamId() {
  const uint32_t id = stream_ ? stream_->LinkStreamId() : 0;
  for (KPMessage* message = outgoing_; message; message = message->next) message->setStreamID(id);
}

void KPMessageStream::ClearOutQueue() {
  DeleteList(outgoing_);
  outgoing_ = nullptr;
  outgoingCount_ = 0;
}

KPMessage* KPMessageStream::GetNextMessage(void* userData, uint32_t* streamId, uint32_t* time) {
  auto* self = static_cast<KPMessageStream*>(userData);
  KPMessage* message = nullptr;
  // Applies only to the connection's own stream. The blocking message comes from the connection,
  // not from outgoing_, so outgoingCount_ stays as it is.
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
    // Only the head is tested, so a message without an id holds back those behind it and order is
    // kept.
    KPMessage* first = self->outgoing_;
    if (!first) return nullptr;
    // A NetStream's messages wait until the stream has its id.
    if (self->stream_ && first->getStreamID() == 0) return nullptr;
    self->outgoing_ = first->next;
    first->next = nullptr;
    --self->outgoingCount_;
    message = first;
  }
  if (streamId) *streamId = message->getStreamID();
  if (time) *time = message->getMsgTime();
  return message;
}
