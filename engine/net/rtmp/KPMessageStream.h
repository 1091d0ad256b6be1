// The message queues between a connection (or one of its NetStreams) and the chunk layer:
// incoming messages waiting to be read, outgoing ones waiting to be chunked. Each owns a chunk
// context whose message source is its outgoing queue.
#ifndef VIREO_NET_KPMESSAGESTREAM_H
#define VIREO_NET_KPMESSAGESTREAM_H

#include "net/rtmp/KPChunkStream.h"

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
  // Keeps an incoming message its owner reads (commands; on the connection's own stream also
  // shared-object messages), within the bound of incoming messages; anything else is dropped
  // and counted by the connection's transport.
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
  // The incoming queue holds at most this many messages and bytes whatever the owner sets
  // (a message that alone is larger is kept alone): the owner takes only a few a tick, and a
  // server could otherwise fill the player's memory and its ticks.
  static constexpr uint32_t kMaxIncomingMessages = 1024;
  static constexpr uint32_t kMaxIncomingBytes = 4u << 20;
  uint32_t dropCount = 1;
  uint32_t IncomingCount() const { return incoming_.count; }

  // The chunk writer's source for this stream.
  static KPMessage* GetNextMessage(void* userData, uint32_t* streamId, uint32_t* time);

 private:
  // A queue linked through KPMessage::next, with its tail for appending at once.
  struct List {
    KPMessage* head = nullptr;
    KPMessage* tail = nullptr;
    // The message before the tail (null when the tail is the head), when known: a full queue
    // replaces its tail once per message that comes.
    KPMessage* beforeTail = nullptr;
    bool beforeTailKnown = true;
    uint32_t count = 0;
    uint64_t bytes = 0;
    void Append(KPMessage* message);
    // Unlinks the message after previous (the head for null) and hands it over.
    KPMessage* Unlink(KPMessage* previous, KPMessage* message);
    void DeleteTail();
    void Clear();
  };
  // How many were dropped from the front to make room under the owner's maximum.
  uint32_t Append(List* list, KPMessage* message);
  bool Reads(uint8_t type) const;

  Allocator* allocator_;
  TeleSocket* connection_ = nullptr;
  TeleStreamLink* stream_ = nullptr;
  TChunkContext* context_ = nullptr;
  List incoming_;
  List outgoing_;

  KPMessageStream(const KPMessageStream&) = delete;
  KPMessageStream& operator=(const KPMessageStream&) = delete;
};

#endif
