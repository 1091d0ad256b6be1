// A socket registered with the network registry: its host socket id and connection state,
// its queue of bytes to write, the notices the host's reports turn into, and the delayed
// events the player hands it. The socket kinds (XML, policy file, RTMP) extend this class.
#ifndef VIREO_NET_GLINTNETSOCKET_H
#define VIREO_NET_GLINTNETSOCKET_H

#include "net/socket/ASyncManager.h"
#include "net/socket/NetSocketQueue.h"
#include "net/socket/NetworkPlayer.h"

#include <cstdint>

struct ZI_IpInfo;

class SocketConnector;

class GlintNetSocket : public NetworkASync {
 public:
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kConnecting = 1;
  static constexpr int32_t kConnected = 2;

  // Registers with the player's registry (none without a player), with an empty queue of
  // NetSocketQueue::kInitialCapacity bytes, and lets the registry empty its trash.
  GlintNetSocket(NetworkPlayer* player, ASyncManager* manager);
  // A socket still in its player's table is closed at the host: the table must never name
  // a socket that is gone.
  ~GlintNetSocket() override;

  GlintNetSocket* ToNetSocket() override { return this; }

  // Bytes the host received for this socket, valid for the call.
  virtual void OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) {
    (void)ignored;
    (void)bytes;
    (void)length;
  }
  // The address the host resolved; only policy-file sockets ask for it.
  virtual void OnResolve(const ZI_IpInfo* address) { (void)address; }
  // Closes at once (immediate) or after the content was told.
  virtual void Close(bool immediate) { (void)immediate; }
  // Moves to a new state and queues what the content is to be told: connected (0xF008,
  // failed 0), a failed connect (0xF008, failed 1) or a close (0xF00A). An immediate close
  // tells nothing.
  void ChangeState(int32_t newState, bool immediate);

  // What the content is told: a connect that succeeded or failed, and a close.
  virtual void OnConnect(bool failed) { (void)failed; }
  virtual void OnClose() {}

  // Run by the player's delayed events 0xF008 and 0xF00A.
  virtual void DelayedOnConnect(int failed) { OnConnect(failed != 0); }
  // Takes over the received text (freed through the allocator that made it).
  virtual void DelayedOnReceive(char* text);
  virtual void DelayedOnClose() { OnClose(); }

  // Queues bytes to write while the socket is connecting or connected; on a closed socket
  // they are dropped. False when the queue could not take them.
  bool Send(const uint8_t* bytes, uint32_t length);
  // Offers everything queued to the host, in one piece, once connected. The host takes all
  // or nothing: what it refuses stays queued for the next flush.
  void FlushOutput();
  // The player's socket table; null without a player.
  SocketConnector* GetConnector() const;

  uint32_t hostSocketId = 0;
  int32_t state = kClosed;
  NetSocketQueue outQueue;

 protected:
  // Queues a delayed receive (0xF009) carrying text (taken over; may be null) for
  // DelayedOnReceive; false (text freed) when the event could not be made.
  bool QueueReceived(char* text);

 private:
  void QueueEvent(NetworkPlayer::SocketEvent event, bool failed);
};

#endif
