// Cross-domain policy requests of a player, serviced once per frame.
#ifndef VIREO_NET_POLICYFILEMANAGER_H
#define VIREO_NET_POLICYFILEMANAGER_H

#include "net/GlintSecurity.h"

#include <cstdint>

class SecurityCallbackData;
class URLStream;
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
  // A policy file's load ended: the URL it was asked for, the URL it came from after
  // redirects, whether it counts (the load succeeded, it stayed in the requested domain and
  // its content type is one a policy file may have), its text (valid for the call) and the
  // stream, whose response headers stay readable during the call. Policy files are not read
  // yet: nothing keeps it.
  void ReceiveUrlPolicyFile(const char* requestedUrl, const char* finalUrl, bool ok, const uint8_t* data,
                            int32_t length, const URLStream* stream) {
    (void)requestedUrl;
    (void)finalUrl;
    (void)ok;
    (void)data;
    (void)length;
    (void)stream;
  }
  // Content types a policy file may come as: any "text/" type, "application/xml" and
  // "application/xhtml+xml" (case ignored, parameters after ';' ignored). None is not allowed.
  static bool IsAllowedContentType(const char* contentType);
};

#endif
