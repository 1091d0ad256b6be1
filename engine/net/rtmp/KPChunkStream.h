// The RTMP chunk stream: the writer that splits messages into chunks for the wire and the
// reader that reassembles them, with the handshake both run before the first chunk, the
// protocol control messages and flow control. Neither touches a socket: the connection hands
// them a read and a write callback and receives their events.
#ifndef VIREO_NET_KPCHUNKSTREAM_H
#define VIREO_NET_KPCHUNKSTREAM_H

#include "foundation/DropTally.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class KPMessage;
struct PX_Object;
struct SI_RTMPDigestFncs;

namespace qsv {
class DH;
class RC4;
}  // namespace qsv

// What the chunk streams take from the player that owns them.
class ChunkStreamOwner {
 public:
  virtual Allocator* ChunkAllocator() = 0;
  // The player clock in milliseconds.
  virtual uint32_t ChunkClock() = 0;
  // The host's digest group when the player is in digest mode (the group has all six slots),
  // else null; and the handle each digest slot gets first.
  virtual const SI_RTMPDigestFncs* DigestGroup() = 0;
  virtual PX_Object* DigestHandle() = 0;

 protected:
  ~ChunkStreamOwner() {}
};

// Events from the reader to the connection, and from the connection to the writer.
enum ChunkEvent {
  kChunkEventAckDue = 1,           // argument: a KPMessage of 4 bytes, handed over to the receiver
  kChunkEventAckReceived = 2,      // argument: the message (still the reader's)
  kChunkEventOldPeer = 3,          // the peer's first byte was 0, 1 or 2
  kChunkEventUserControl = 5,      // argument: the message (still the reader's)
  kChunkEventServerVersion = 6,    // extra: the peer's version byte
  kChunkEventS1 = 7,               // argument: S1 (1536 bytes); extra: elapsed milliseconds
  kChunkEventS2 = 8,               // argument: S2 (1536 bytes)
  kChunkEventPeerBandwidth = 9,    // argument: the message (still the reader's)
  kChunkEventWindowAckSize = 10,   // extra: the window
  kChunkEventSessionKey = 11,      // argument: the key bytes (at least 16)
  kChunkEventHandshakeError = 12,  // none
};

// False makes the connection close.
typedef bool (*ChunkEventCallback)(void* userData, int event, void* argument, uint32_t extra);
// Takes up to length bytes; returns how many it took.
typedef uint32_t (*ChunkWriteCallback)(void* userData, const uint8_t* bytes, uint32_t length);
// Copies up to length bytes; returns how many. *more is cleared when nothing further is waiting.
typedef uint32_t (*ChunkReadCallback)(void* userData, uint8_t* destination, uint32_t length, bool* more);
// The next message of a chunk stream (handed over to the writer), or null; reports the message
// stream id and time to put in the header.
typedef KPMessage* (*ChunkMessageSource)(void* userData, uint32_t* streamId, uint32_t* time);

// Protocol control message types, and the limits both ends keep.
constexpr uint8_t kRtmpSetChunkSize = 1;
constexpr uint8_t kRtmpAbort = 2;
constexpr uint8_t kRtmpAcknowledgement = 3;
constexpr uint8_t kRtmpUserControl = 4;
constexpr uint8_t kRtmpWindowAckSize = 5;
constexpr uint8_t kRtmpSetPeerBandwidth = 6;
constexpr uint32_t kRtmpMaxMessageLength = 10485760;
constexpr uint32_t kRtmpMaxPartialBytes = 10485760;
constexpr uint32_t kRtmpMaxInChunkStreams = 64;
constexpr uint32_t kRtmpHandshakeSize = 1536;
constexpr uint32_t kRtmpControlChunkStream = 2;

// One chunk stream: the message in flight and the header image the next header is compressed
// against (reader: the last header read).
struct TChunkContext {
  // The header image: timestamp or delta (3 bytes, big-endian), length (3, big-endian), type
  // (1), message stream id (4, little-endian).
  static constexpr size_t kHeaderImageSize = 11;

  TChunkContext* next = nullptr;
  ChunkMessageSource source = nullptr;
  void* sourceData = nullptr;
  int priority = 0;
  uint32_t weight = 1;
  uint32_t recentCount = 0;
  bool emptyThisPass = false;
  bool unregisterMark = false;
  KPMessage* message = nullptr;
  uint32_t msgStreamId = 0;
  uint32_t msgTime = 0;
  uint32_t bytesDone = 0;
  uint32_t chunkStreamId = 0;
  uint32_t lastTime = 0;
  uint8_t header[kHeaderImageSize] = {};
  uint8_t extendedTimestamp[4] = {};

  uint32_t GetMsgDelta() const;
  void SetMsgDelta(uint32_t delta);
  bool HasExtendedTimestamp() const;
  uint32_t GetMsgLen() const;
  void SetMsgLen(uint32_t length);
  uint8_t GetMsgType() const { return header[6]; }
  void SetMsgType(uint8_t type) { header[6] = type; }
  uint32_t GetMsgStreamId() const;
  void SetMsgStreamId(uint32_t id);
  uint32_t GetExtendedTimestamp() const;
  // Message header bytes for the format bits of a basic header (0x00, 0x40, 0x80, 0xC0).
  static uint32_t GetHeaderSize(uint8_t formatBits);
};

// Writes a big-endian 32-bit field of a control message.
inline void ChunkPutU32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

// Fills the buffer from the system's cryptographic source; false when it cannot.
bool GetCryptoRandomBytes(uint8_t* buffer, size_t length);

struct TChunkInFlowCtl {
  uint32_t handshakeStart = 0;
  uint32_t handshakeExpected = 2 * kRtmpHandshakeSize;
  uint8_t* handshakeBuffer = nullptr;  // 1536 bytes while the handshake runs
  ChunkEventCallback eventCallback = nullptr;
  void* eventData = nullptr;
  uint32_t window = 250000;
  uint32_t lastAcked = 0;
  uint32_t bytesReceived = 0;
  bool acksEnabled = true;
};

struct TChunkOutFlowCtl {
  bool enabled = true;
  uint32_t window = 250000;
  uint32_t lastAckSequence = 0;
  uint32_t bytesWritten = 0;
  bool ackOwed = false;
  uint32_t bytesWrittenAtAck = 0;
  uint32_t allowedPosition = 250000;
  uint32_t lastAckTime = 0;
  int handshakeState = 1;  // 1 send C0 and C1, 2 send C2, 3 done
  uint8_t* c2 = nullptr;
  uint32_t c2Remaining = kRtmpHandshakeSize;
  uint32_t version = 3;
  uint32_t requestedLimit = 0;
  bool limitIsHard = false;
  uint32_t peerWindow = 0;
  ChunkEventCallback eventCallback = nullptr;
  void* eventData = nullptr;
};

// A simple queue of messages linked through KPMessage::next.
struct KPMessageQueue {
  KPMessage* head = nullptr;
  KPMessage* tail = nullptr;
  uint32_t count = 0;
  void Append(KPMessage* message);
  KPMessage* Pop();
  void Clear();
};

class KPChunkOutputStream {
 public:
  explicit KPChunkOutputStream(ChunkStreamOwner* player);
  ~KPChunkOutputStream();

  void SetCallbacks(ChunkWriteCallback write, void* userData);
  void SetEventCallback(ChunkEventCallback callback, void* userData);

  // A context made for this writer: the writer owns it from Register on and deletes it (with
  // its message in flight) after Unregister. Null when memory is short.
  TChunkContext* NewContext(ChunkMessageSource source, void* userData);
  // Puts the context in the list: chunk stream 2 first, any other the lowest free id from 3 up.
  void Register(TChunkContext* context, uint32_t weight, int priority);
  void Unregister(TChunkContext* context);

  // Advances at most one chunk; returns a message whose last chunk was just written (the
  // caller deletes it), else null. *progress is set when anything was written.
  KPMessage* WriteMessage(bool* progress);

  void SetMaxChunkSize(uint32_t size);
  void SetPeerWindow(uint32_t window);
  void SetBWLimit(uint32_t window, uint32_t peerBandwidth, uint8_t limitType);
  // A ping answer replaces one still waiting (only the latest time matters to the server), and
  // at most kMaxUserControl messages wait: a server pinging faster than the pace lets the
  // answers go cannot fill the player's memory.
  bool SendUserCtrlMsg(const uint8_t* bytes, uint32_t length);
  static constexpr uint32_t kMaxUserControl = 64;
  // The user control messages dropped or replaced before they went; the owner settles it.
  DropTally& ControlDrops() { return controlDrops_; }
  bool HandleFlowControlEvent(int event, void* argument, uint32_t extra);
  void HandleWinAckRecv(uint32_t sequence);
  void Reset();

  // The handshake (the encrypted variant is chosen before connecting).
  bool useRtmpe();
  void DoConnectAck(uint32_t version);
  bool HandleConnectReq(uint32_t version);
  bool HandleConnectAck(const uint8_t* s1, uint32_t elapsed);
  bool HandleConnectAckRecv(const uint8_t* s2);
  void SetHandshakeError(const char* reason);
  // Bytes the connection received while the reader's handshake buffer existed.
  void CountHandshakeBytes(uint32_t n) { handshakeBytesReceived_ += n; }

  uint32_t ChunkSize() const { return chunkSize_; }
  uint32_t Version() const { return flow_.version; }
  int HandshakeState() const { return flow_.handshakeState; }
  bool HandshakeFailed() const { return handshakeFailed_; }
  const TChunkOutFlowCtl& Flow() const { return flow_; }
  TChunkContext* Contexts() const { return contexts_; }
  // The shared secret of the encrypted variant (128 bytes), for checking against a peer.
  const uint8_t* KeyArea() const { return keyArea_; }
  bool HasKeyExchange() const { return dh_ != nullptr; }

 private:
  enum WriteState { kIdle, kHeader, kBody };
  static KPMessage* ControlSource(void* userData, uint32_t* streamId, uint32_t* time);
  bool QueueControl(uint8_t type, const uint8_t* payload, uint32_t length);
  // A control message of which only the latest matters (of the type and length; for user
  // control, of the event) takes the bytes when one is still waiting; false when none is.
  bool ReplaceWaiting(KPMessageQueue* queue, uint8_t type, const uint8_t* bytes, uint32_t length);
  TChunkContext* SelectContext();
  void RemoveUnregistered();
  void ClearSchedule();
  bool BeginChunk(TChunkContext* context);
  KPMessage* Broken();
  bool FlowAllows() const;
  // Sends the pending piece; true when it has all gone.
  bool FlushPending(bool* progress);
  bool StagePiece(const uint8_t* bytes, uint32_t length);
  KPMessage* FinishMessage(TChunkContext* context);
  bool Raise(int event, void* argument, uint32_t extra);
  void WriteHandshake(bool* progress);

  ChunkStreamOwner* player_;
  Allocator* allocator_;
  const SI_RTMPDigestFncs* digest_;
  TChunkContext* contexts_ = nullptr;
  TChunkContext* control_ = nullptr;
  uint32_t totalWeight_ = 0;
  uint32_t ring_[100] = {};
  uint32_t ringPos_ = 0;
  KPMessageQueue protocolQueue_;
  KPMessageQueue userQueue_;
  DropTally controlDrops_{"RTMP", "control messages waiting to be sent, beyond 64 or replaced by a newer one"};
  uint32_t chunkSize_ = 128;
  ChunkWriteCallback write_ = nullptr;
  void* writeData_ = nullptr;
  TChunkOutFlowCtl flow_;

  WriteState state_ = kIdle;
  TChunkContext* current_ = nullptr;
  uint8_t chunkHeader_[3 + TChunkContext::kHeaderImageSize + 4] = {};
  uint32_t bodyLength_ = 0;
  const uint8_t* pending_ = nullptr;
  uint32_t pendingLength_ = 0;
  uint8_t* scratch_ = nullptr;
  uint32_t scratchCapacity_ = 0;

  // Handshake and cipher state.
  bool c0Written_ = false;
  bool handshakeFailed_ = false;
  bool cipherBroken_ = false;
  bool c2Staged_ = false;
  uint8_t* c1_ = nullptr;  // C0 then C1: 1537 bytes
  [[maybe_unused]] uint32_t c1Remaining_ = 0;
  uint32_t c1SignaturePosition_ = 0;
  uint32_t handshakeBytesReceived_ = 0;
  qsv::DH* dh_ = nullptr;
  qsv::RC4* encryptor_ = nullptr;
  uint8_t keyArea_[384] = {};  // client public key, server public key, shared secret

  KPChunkOutputStream(const KPChunkOutputStream&) = delete;
  KPChunkOutputStream& operator=(const KPChunkOutputStream&) = delete;
};

class KPChunkInputStream {
 public:
  explicit KPChunkInputStream(ChunkStreamOwner* player);
  ~KPChunkInputStream();

  void SetCallbacks(ChunkReadCallback read, void* userData);
  void SetEventCallback(ChunkEventCallback callback, void* userData);
  // The next complete message that is not a protocol control message (the caller owns it), or
  // null when no more bytes are available or the stream has failed.
  KPMessage* ReadMessage(bool* more);
  void TriggerAck(uint32_t shift);
  void Reset();
  // Keys the decryptor with the first 16 key bytes and drops 1536 bytes of keystream.
  bool SetSessionKey(const uint8_t* key);
  void RefuseData() { refuseData_ = true; }

  bool Failed() const { return error_; }
  const char* ErrorReason() const { return errorReason_; }
  bool InHandshake() const { return !firstByteRead_ || flow_.handshakeBuffer != nullptr; }
  uint32_t ChunkSize() const { return chunkSize_; }
  uint32_t BytesReceived() const { return flow_.bytesReceived; }
  const TChunkInFlowCtl& Flow() const { return flow_; }
  uint32_t ContextCount() const { return contextCount_; }

 private:
  enum ReadState { kBasic = 1, kBasicRest = 2, kMessageHeader = 3, kExtended = 4, kBody = 5 };
  // Reads up to n bytes into destination, decrypting and counting them; false on failure.
  bool ReadBytes(uint8_t* destination, uint32_t n, uint32_t* got, bool* more);
  bool ReadHandshake(bool* more);
  void Fail(const char* reason);
  bool Raise(int event, void* argument, uint32_t extra);
  TChunkContext* FindOrCreate(uint32_t id);
  bool StartMessage();
  bool ApplyControl(KPMessage* message);
  void DropPartial(TChunkContext* context);

  ChunkStreamOwner* player_;
  Allocator* allocator_;
  TChunkContext* contexts_ = nullptr;
  uint32_t contextCount_ = 0;
  TChunkContext* current_ = nullptr;
  ChunkReadCallback read_ = nullptr;
  void* readData_ = nullptr;
  ReadState state_ = kBasic;
  uint8_t basic_[3] = {};
  uint8_t format_ = 0;
  uint32_t position_ = 0;
  uint32_t remaining_ = 0;
  uint32_t chunkSize_ = 128;
  uint8_t firstByte_ = 0;
  bool firstByteRead_ = false;
  uint32_t handshakePosition_ = 0;
  TChunkInFlowCtl flow_;
  bool error_ = false;
  const char* errorReason_ = nullptr;
  qsv::RC4* decryptor_ = nullptr;
  bool refuseData_ = false;
  uint32_t partialBytes_ = 0;

  KPChunkInputStream(const KPChunkInputStream&) = delete;
  KPChunkInputStream& operator=(const KPChunkInputStream&) = delete;
};

#endif
