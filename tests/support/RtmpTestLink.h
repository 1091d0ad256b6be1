// A stand-in for the streaming connection, for the tests, the fuzz target and the benchmark of
// the chunk stream: it owns a chunk reader and writer, forwards their events as the connection
// does (pings answered, session keys to the reader, handshake failures recorded, the rest to the
// writer), and moves bytes either through memory or over a loopback TCP socket.
#ifndef VIREO_TESTS_SUPPORT_RTMPTESTLINK_H
#define VIREO_TESTS_SUPPORT_RTMPTESTLINK_H

#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "support/TestAllocator.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct RtmpTestMessage {
  uint8_t type = 0;
  uint32_t streamId = 0;
  uint32_t time = 0;
  std::vector<uint8_t> payload;
  bool operator==(const RtmpTestMessage& other) const {
    return type == other.type && streamId == other.streamId && time == other.time && payload == other.payload;
  }
};

class RtmpTestLink : public ChunkStreamOwner {
  // First, so the reader and writer see them when they are made.
  const SI_RTMPDigestFncs* digest_;
  PX_Object* handle_;

 public:
  // With a digest group the link is in digest mode, and the group's slots get handle first.
  explicit RtmpTestLink(const SI_RTMPDigestFncs* digest = nullptr, PX_Object* handle = nullptr);
  ~RtmpTestLink();

  Allocator* ChunkAllocator() override { return &allocator; }
  uint32_t ChunkClock() override;
  const SI_RTMPDigestFncs* DigestGroup() override { return digest_; }
  PX_Object* DigestHandle() override { return handle_; }

  // A fixed clock for the tests that need one; by default the clock runs.
  void SetClock(uint32_t ms) {
    fixedClock_ = true;
    clock_ = ms;
  }

  // Queues a message on the link's own chunk stream (3), sent as the writer gets to it.
  void Send(const RtmpTestMessage& message);
  // The chunk stream 3 context (registered at construction).
  TChunkContext* Context() const { return context_; }

  // Memory transport: bytes for the reader, at most readLimit per read call (0: all), and the
  // writer's bytes, at most writeLimit per write call (0: all).
  // The writer counts what arrives while the reader still reads the handshake.
  void Feed(const uint8_t* bytes, size_t length) {
    if (record) recorded.insert(recorded.end(), bytes, bytes + length);
    if (reader.InHandshake()) writer.CountHandshakeBytes(uint32_t(length));
    incoming.insert(incoming.end(), bytes, bytes + length);
  }
  void Feed(const std::vector<uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
  // Reads every message the incoming bytes complete, as the connection does after a receive.
  void Process();
  // Runs the writer until it makes no more progress (or the output holds maxOutput bytes).
  void PumpWriter(size_t maxOutput = size_t(-1));

  // Socket transport: connects to 127.0.0.1:port; Run pumps both ways until done() holds, the
  // link closes or timeoutMs passes, and returns done().
  bool Connect(int port);
  bool Run(const std::function<bool()>& done, int timeoutMs);
  void CloseSocket();

  TestAllocator allocator;
  KPChunkInputStream reader;
  KPChunkOutputStream writer;
  std::deque<uint8_t> incoming;
  std::vector<uint8_t> output;
  size_t readLimit = 0;
  // Keeps every byte fed, for fuzz seeds.
  bool record = false;
  std::vector<uint8_t> recorded;
  // While set the writer is not run (a test that lets the server speak first).
  bool holdWriter = false;
  size_t writeLimit = 0;
  std::vector<RtmpTestMessage> received;
  // Keeps only a count of received messages and their bytes (the benchmark).
  bool countOnly = false;
  uint64_t receivedCount = 0;
  uint64_t receivedBytes = 0;
  std::vector<int> events;
  bool closed = false;
  bool handshakeFailed = false;
  std::vector<uint8_t> sessionKey;
  // Set when the writer has handed back a message of the link's own stream.
  uint64_t sentCount = 0;
  // Called with each received message before it is kept (the test peer's commands).
  std::function<void(const RtmpTestMessage&)> onMessage;

 private:
  static bool OnEvent(void* self, int event, void* argument, uint32_t extra);
  static uint32_t OnRead(void* self, uint8_t* destination, uint32_t length, bool* more);
  static uint32_t OnWrite(void* self, const uint8_t* bytes, uint32_t length);
  static KPMessage* OnSource(void* self, uint32_t* streamId, uint32_t* time);
  bool FlushSocket();

  bool fixedClock_ = false;
  uint32_t clock_ = 0;
  uint64_t start_ = 0;
  TChunkContext* context_ = nullptr;
  std::deque<RtmpTestMessage> outgoing_;
  int socket_ = -1;
  size_t sent_ = 0;
};

#endif
