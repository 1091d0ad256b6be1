// The message queues between a connection (or one of its NetStreams) and the chunk layer:
// incoming messages waiting to be read, outgoing ones waiting to be chunked. Each owns a chunk
// context whose message source is its outgoing queue.
#ifndef VIREO_NET_KPMESSAGESTREAM_H
#define VIREO_NET_KPMESSAGESTREAM_H

#include "net/KPChunkStream.h"

#include <cstdint>

class Allocator;
class KPMessage;
class TeleSocket;
class TeleStreamLink;

class KPMessageStream {
 public:
  explicit KPMessageStream(Allocator* allocator) : allocator_(allocator) {}
  ~KPMessageStream();

  // Binds the stream to its connection and NetStream (null for the connection's own command
  // stream) and, the first time, makes its chunk context (the owner registers it with the
  // writer). False when the context cannot be made.
  bool SetContext(TeleSocket* connection, TeleStreamLink* stream, KPChunkOutputStream* writer);
  TChunkContext* Context() const { return context_; }

  // Appends to the outgoing queue (audio and video for stream id 0 are dropped).
  void SendMessage(KPMessage* message);
  // A new message of the type stamped with the stream's id and the time; false without memory.
  bool SendMessage(uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t time);
  void ReceiveMsg(KPMessage* message);
  // The first incoming message of the type (any type for -1), handed over; null when none.
  KPMessage* GetMessage(int type);
  KPMessage* PopFront(uint32_t* time);
  int32_t CheckMessageTime(int type) const;
  // Stamps the NetStream's id on the outgoing messages.
  void UpdateStreamId();
  void ClearOutQueue();
  // -1: no limit. A full queue drops from the front.
  int32_t maximumLength = -1;
  uint32_t dropCount = 1;
  uint32_t IncomingCount() const { return incomingCount_; }

  // The chunk writer's source for this stream.
  static KPMessage* GetNextMessage(void* userData, uint32_t* streamId, uint32_t* time);

 private:
  void Append(KPMessage** head, uint32_t* count, KPMessage* message);

  Allocator* allocator_;
  TeleSocket* connection_ = nullptr;
  TeleStreamLink* stream_ = nullptr;
  TChunkContext* context_ = nullptr;
  KPMessage* incoming_ = nullptr;
  uint32_t incomingCount_ = 0;
  KPMessage* outgoing_ = nullptr;
  uint32_t outgoingCount_ = 0;

  KPMessageStream(const KPMessageStream&) = delete;
  KPMessageStream& operator=(const KPMessageStream&) = delete;
};

#endif
