// The player's LocalConnection endpoints, serviced each tick.
#ifndef VIREO_NET_LOCALCONNECTIONMANAGER_H
#define VIREO_NET_LOCALCONNECTIONMANAGER_H

class LocalConnectionManager {
 public:
  void Idle() {}
};

#endif
