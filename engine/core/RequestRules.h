// The player's seam to the sandbox's request rules: whether content may ask for a URL, drive
// the browser or run host commands, and the start of decisions that wait for an answer (a
// policy file, the user's trust). Every player asks the standard rules, GlintSecurity's;
// tests may put rules of their own in their place.
#ifndef VIREO_CORE_REQUESTRULES_H
#define VIREO_CORE_REQUESTRULES_H

#include "net/security/SecurityCallbackData.h"

#include <cstdint>

class CorePlayer;
class SecurityContext;

class RequestRules {
 public:
  // What browser interaction is asked for.
  static constexpr int kInteractionScript = 0;  // a host command or a scripting URL
  static constexpr int kInteractionWindow = 1;  // navigating a special browser window

  // Whether the URL may be requested by content of the context, for a purpose of
  // UrlStreamSecurity (kPurposeChecked ... kPurposeBrowser).
  virtual bool URLRequestPermitted(CorePlayer* player, const char* url, SecurityContext* context, int32_t purpose);
  // Whether content of the context may drive the browser or the host.
  virtual bool BrowserInteractionPermitted(CorePlayer* player, SecurityContext* context, int kind);
  // Starts the decision on a record; the answer comes through ReceiveResult, possibly before
  // this returns.
  virtual void CheckRequestSecurity(SecurityCallbackData* record);

  // The rules every player starts with.
  static RequestRules* Standard();

 protected:
  ~RequestRules() = default;
};

#endif
