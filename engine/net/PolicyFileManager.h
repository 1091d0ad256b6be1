// Cross-domain policy requests of a player, serviced once per frame.
#ifndef VIREO_NET_POLICYFILEMANAGER_H
#define VIREO_NET_POLICYFILEMANAGER_H

#include "net/GlintSecurity.h"

#include <cstdint>

class SecurityCallbackData;
class SecurityContext;

class PolicyFileManager {
 public:
  void DoPolicyFileRequests() {}
  void Clear() {}
  // Decides a cross-domain request by the target's policy files. None is read yet, so no
  // policy file allows anything: the request falls back on the user's trust, which refuses
  // it unless the player trusts every site.
  void PolicyCheck(SecurityCallbackData* record) { GlintSecurity::PolicyCallbackProc(record); }
  // A policy file script asked for, on behalf of context. Policy files are not read yet:
  // nothing is kept.
  void LoadPolicyFile(const char* url, SecurityContext* context) {
    (void)url;
    (void)context;
  }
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
