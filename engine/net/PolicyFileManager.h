// Cross-domain policy requests of a player, serviced once per frame.
#ifndef VIREO_NET_POLICYFILEMANAGER_H
#define VIREO_NET_POLICYFILEMANAGER_H

class PolicyFileManager {
 public:
  void DoPolicyFileRequests() {}
  void Clear() {}
};

#endif
