// A socket registered with the network registry; the player hands it its delayed events.
#ifndef VIREO_NET_GLINTNETSOCKET_H
#define VIREO_NET_GLINTNETSOCKET_H

#include "net/ASyncManager.h"

class GlintNetSocket : public NetworkASync {
 public:
  GlintNetSocket(CorePlayer* player, ASyncManager* manager) : NetworkASync(player, manager) {}

  GlintNetSocket* ToNetSocket() override { return this; }

  virtual void DelayedOnConnect(int connected) { (void)connected; }
  // Takes over the received text (freed through the allocator that made it).
  virtual void DelayedOnReceive(char* text);
  virtual void DelayedOnClose() {}
};

#endif
