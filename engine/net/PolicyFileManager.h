// Cross-domain policy requests of a player, serviced once per frame.
#ifndef VIREO_NET_POLICYFILEMANAGER_H
#define VIREO_NET_POLICYFILEMANAGER_H

#include <cstdint>

class PolicyFileManager {
 public:
  void DoPolicyFileRequests() {}
  void Clear() {}
  // A policy file's load ended: the URL it came from, whether the load succeeded, and its
  // bytes (valid for the call). Policy files are not read yet: nothing keeps it.
  void ReceiveUrlPolicyFile(const char* finalUrl, bool loaded, const uint8_t* data, int32_t length) {
    (void)finalUrl;
    (void)loaded;
    (void)data;
    (void)length;
  }
};

#endif
