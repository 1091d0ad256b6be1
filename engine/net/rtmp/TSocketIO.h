// The transport of one RTMP connection: the raw host socket, the chunk reader and writer, a
// write buffer sent a paced piece per tick from a cooperative thread step, the read buffer
// parsed as bytes arrive, and the messages that came for streams that do not exist yet.
#ifndef VIREO_NET_TSOCKETIO_H
#define VIREO_NET_TSOCKETIO_H

#include "foundation/DropTally.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/PlatformPrimitiveSocket.h"

#include <cstdint>

class NetworkPlayer;
class KPMessage;
class SocketHost;
class TelePlayer;
class TeleSocket;
class TSafeThread;

class TSocketIO final : public QSVSocketOwner {
 public:
  static constexpr uint32_t kWriteBufferSize = 2048;
  static constexpr uint32_t kReadBufferSize = 4096;
  // The messages kept for streams that do not exist yet: at most this many, and bytes.
  static constexpr uint32_t kMaxPrematureMessages = 256;
  static constexpr uint32_t kMaxPrematureBytes = 1 << 20;
  static_assert(kMaxPrematureMessages == 256 && kMaxPrematureBytes == 1 << 20,
                "the line that tells the drops names them");
  static constexpr int32_t kSchemePlain = 1;
  static constexpr int32_t kSchemeEncrypted = 5;

  // Null when memory is short.
  static TSocketIO* Create(TeleSocket* connection, NetworkPlayer* player, SocketHost* host, ChunkStreamOwner* owner);
  // Closes it and puts it on the list of transports to destroy on the next tick.
  static void Delete(TSocketIO** list, TSocketIO* transport);
  // Destroys the transports on the list.
  static void CleanUp(TSocketIO** list);
  static void DestroyNow(TSocketIO* transport);

  // Starts connecting (port -1: 1935, then 443 and 80 when the host refuses at once); false
  // when this transport already connected once or the step cannot run.
  bool Connect(const char* host, int32_t port, int32_t scheme);
  void Close();
  bool Connected() const { return !broken_; }
  bool EverConnected() const { return everConnected_; }
  // The socket reached the connected state.
  bool SocketUp() { return socket_.State() == PlatformPrimitiveSocket::kConnected; }
  // The first kept message for the stream id, handed over; null when none.
  KPMessage* GetPrematureMessage(uint32_t streamId);
  uint32_t PrematureCount() const { return prematureCount_; }
  // The stream with this id was deleted: what the server still sends for the id is dropped
  // instead of kept, up to its next command on the connection's own stream (the reply that may
  // give the id to a new stream).
  void RetireStreamId(uint32_t streamId);
  // One write step; run by the connection's thread queue (or directly).
  void WriteStep();
  KPChunkOutputStream& Writer() { return writer_; }
  KPChunkInputStream& Reader() { return reader_; }
  // What the connection drops of what the server sends: messages of types nothing reads, and
  // messages beyond a full incoming queue (each message stream counts its drops here).
  DropTally& UnreadDrops() { return unreadDrops_; }
  DropTally& FullQueueDrops() { return fullQueueDrops_; }
  // Ports tried so far, for the tests: the last connect attempt's port.
  int32_t LastPortTried() const { return lastPort_; }

  // QSVSocketOwner.
  void SocketReceived(const uint8_t* bytes, uint32_t length) override;
  void SocketConnectFailed() override;
  void SocketClosed() override;
  PlatformPrimitiveSocket* PrimitiveSocket() override { return &socket_; }

  TSocketIO* next = nullptr;

 private:
  TSocketIO(TeleSocket* connection, NetworkPlayer* player, SocketHost* host, ChunkStreamOwner* owner);
  ~TSocketIO();
  static void ThreadEntry(void* argument);
  static uint32_t DoWrite(void* self, const uint8_t* bytes, uint32_t length);
  static uint32_t DoRead(void* self, uint8_t* destination, uint32_t length, bool* more);
  static bool AckNotificationHandler(void* self, int event, void* argument, uint32_t extra);
  bool DoConnect(const char* host, int32_t port, int32_t scheme);
  void ProcessReadBuffer();
  void Route(KPMessage* message);
  void KeepPremature(KPMessage* message);
  bool UserControl(KPMessage* message);

  TeleSocket* connection_;
  TelePlayer* tele_ = nullptr;
  ChunkStreamOwner* owner_;
  PlatformPrimitiveSocket socket_;
  KPChunkInputStream reader_;
  KPChunkOutputStream writer_;
  TSafeThread* thread_ = nullptr;
  bool broken_ = false;
  bool everConnected_ = false;
  bool handshakeFailed_ = false;
  bool processing_ = false;
  uint8_t* readBuffer_ = nullptr;
  uint32_t readCapacity_ = 0;
  uint32_t readLength_ = 0;
  uint32_t readPosition_ = 0;
  uint8_t* writeBuffer_ = nullptr;
  uint32_t writeFill_ = 0;
  uint32_t lastWriteTime_ = 0;
  KPMessage* premature_ = nullptr;
  uint32_t prematureCount_ = 0;
  uint32_t prematureBytes_ = 0;
  DropTally prematureDrops_{"NetConnection",
                            "messages for unknown streams beyond 256 messages or 1 MB, the oldest first"};
  DropTally unreadDrops_{"NetConnection", "messages of types nothing reads"};
  DropTally fullQueueDrops_{"NetConnection", "messages beyond a full incoming queue"};
  static constexpr uint32_t kMaxRetiredIds = 8;
  uint32_t retired_[kMaxRetiredIds] = {};
  uint32_t retiredCount_ = 0;
  char* host_ = nullptr;
  int32_t port_ = -1;
  int32_t scheme_ = 0;
  int32_t lastPort_ = 0;
  bool requested_ = false;

  TSocketIO(const TSocketIO&) = delete;
  TSocketIO& operator=(const TSocketIO&) = delete;
};

#endif
