// The player's seam to the sandbox's request rules: whether content may ask for a URL, drive
// the browser or run host commands, and the decisions that wait for an answer (a policy file,
// the user's trust). Until the networking rules are filled in, the stand-in here lets only
// local-trusted content through.
#ifndef VIREO_CORE_REQUESTRULES_H
#define VIREO_CORE_REQUESTRULES_H

#include <cstdint>

class CorePlayer;
class SecurityContext;
class URLRequest;

// One decision that waits for its answer: who asks, for what, and whom to tell. Once handed
// to the rules it is theirs: answered and freed through ReceiveResult, or destroyed without
// an answer when the player goes.
class SecurityCallbackData {
 public:
  using Callback = void (*)(SecurityCallbackData* record, bool allowed);
  // How the requester's and the target's domains are compared.
  static constexpr int32_t kCompareSuperdomain = 0;
  static constexpr int32_t kCompareExact = 1;
  static constexpr int32_t kCompareSuperdomainOrUserTrust = 2;

  // A record the player tracks until it is answered or destroyed; null without memory.
  static SecurityCallbackData* Create(CorePlayer* player, SecurityContext* context, Callback callback,
                                      const char* targetUrl, int32_t comparison);
  // Tells the callback the answer, unless the player is going, and frees the record. An
  // answer that comes between ticks waits for the next one, where script can run.
  static void ReceiveResult(SecurityCallbackData* record, bool allowed);
  // Acts on the answers that came between ticks.
  static void DeliverWaitingAnswers(CorePlayer* player);
  // Frees the record without an answer: its context reference and the request it owns go.
  static void Destroy(SecurityCallbackData* record);
  // Requests of exact sandboxes compare domains exactly; the others may fall back on the
  // user's trust.
  static int32_t ComparisonFor(const SecurityContext* requester);

  CorePlayer* player = nullptr;
  SecurityContext* context = nullptr;  // referenced
  Callback callback = nullptr;
  char* targetUrl = nullptr;
  int32_t comparison = kCompareSuperdomain;
  URLRequest* request = nullptr;  // owned: freed with the record
  void* data = nullptr;           // what the callback needs besides the request (not owned)
  int8_t answer = -1;             // an answer waiting for the tick: 0 refused, 1 allowed
  SecurityCallbackData* next = nullptr;  // the request queue's list of records awaiting an answer
};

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
