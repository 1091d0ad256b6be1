// A socket registered with the network registry: its host socket id and connection state,
// the notices the host's reports turn into, and the delayed events the player hands it.
// The outgoing queue, sending and the socket kinds (XML, policy file, RTMP) come with the
// socket subsystem, which extends this class.
#ifndef VIREO_NET_GLINTNETSOCKET_H
#define VIREO_NET_GLINTNETSOCKET_H

#include "net/ASyncManager.h"

#include <cstdint>

struct ZI_IpInfo;

class GlintNetSocket : public NetworkASync {
 public:
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kConnecting = 1;
  static constexpr int32_t kConnected = 2;

  GlintNetSocket(CorePlayer* player, ASyncManager* manager) : NetworkASync(player, manager) {}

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

  virtual void DelayedOnConnect(int failed) { (void)failed; }
  // Takes over the received text (freed through the allocator that made it).
  virtual void DelayedOnReceive(char* text);
  virtual void DelayedOnClose() {}

  uint32_t hostSocketId = 0;
  int32_t state = kClosed;

 private:
  void QueueEvent(uint32_t code, bool failed);
};

#endif
