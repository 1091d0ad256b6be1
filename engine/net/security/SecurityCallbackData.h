// One decision that waits for its answer: who asks, for what, and whom to tell. Once handed
// to the rules it is theirs: answered and freed through ReceiveResult, or destroyed without
// an answer when the player goes.
#ifndef VIREO_NET_SECURITYCALLBACKDATA_H
#define VIREO_NET_SECURITYCALLBACKDATA_H

#include "public/ZI_Fncs.h"

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
class ScriptPlayerHandle;
class SecurityContext;
class SecurityPlayer;
class URLRequest;

class SecurityCallbackData {
 public:
  using Callback = void (*)(SecurityCallbackData* record, bool allowed);
  // How the requester's and the target's domains are compared.
  static constexpr int32_t kCompareSuperdomain = 0;
  static constexpr int32_t kCompareExact = 1;
  static constexpr int32_t kCompareSuperdomainOrUserTrust = 2;
  // How the target's socket address was had.
  static constexpr int32_t kAddressUnknown = 0;
  static constexpr int32_t kAddressGiven = 1;
  static constexpr int32_t kAddressFromDomain = 2;
  static constexpr int32_t kAddressFromPolicyFile = 3;

  // A record the player tracks until it is answered or destroyed; null without memory. The
  // requester's URL is the context's, without a default HTTP port, as is the target's.
  static SecurityCallbackData* Create(SecurityPlayer* security, CorePlayer* player, SecurityContext* context,
                                      Callback callback, const char* targetUrl, int32_t comparison);
  // Tells the callback the answer, unless the player is going, and frees the record. An
  // answer that comes between ticks waits for the next one, where script can run.
  static void ReceiveResult(SecurityCallbackData* record, bool allowed);
  // Frees the record without an answer: its context reference and the request it owns go.
  static void Destroy(SecurityCallbackData* record);
  // Requests of exact sandboxes compare domains exactly; the others may fall back on the
  // user's trust.
  static int32_t ComparisonFor(const SecurityContext* requester);
  // Replaces the target URL (the check writes back a resolved one); false without memory.
  bool SetTargetUrl(const char* url);
  // The record takes over a movie's handle (with the reference the caller got for it) as
  // movie 0 or 1; a handle it held there before is released.
  void TakeMovie(int index, ScriptPlayerHandle* handle);
  // The movie the record names at index, or null: none was given, or it was destroyed while
  // the decision waited.
  ScriptPlayer* Movie(int index) const;
  // The record takes over an event's key id (a copy made for it); the event's codes are
  // copied.
  void TakeEventInfo(uint32_t first, uint32_t second, ZI_KeyId* ownedKey);

  SecurityPlayer* security = nullptr;
  CorePlayer* player = nullptr;        // for the callback; the rules never look into it
  SecurityContext* context = nullptr;  // referenced
  Callback callback = nullptr;
  char* requesterUrl = nullptr;
  char* targetUrl = nullptr;
  // What a denial report names: the target and the requester as the requester gave them.
  char* reportTarget = nullptr;
  char* reportRequester = nullptr;
  int32_t comparison = kCompareSuperdomain;
  int32_t purpose = 0;     // UrlStreamSecurity::kPurpose*, for the denial report
  bool firstCheck = true;  // until the policy check has seen the record once
  int32_t addressState = kAddressUnknown;
  // A socket request's target (filled by the socket code).
  char* socketHost = nullptr;
  int32_t socketPort = 0;
  bool isSocket = false;
  bool lowPort = false;           // a socket target below port 1024
  uint32_t address = 0;           // IPv4 address of the target host, when addressState says it is known
  URLRequest* request = nullptr;  // owned: freed with the record
  // The movies the callback acts on (the importer and the library of an asset import, the
  // movie a stream feeds), each by a handle the record holds a reference on.
  ScriptPlayerHandle* movies[2] = {nullptr, nullptr};
  // The user event that led to the request (its key id owned), for what the decision sets
  // off in its name.
  ZI_PlayerEventInfo eventInfo = {0, 0, nullptr};
  void* data = nullptr;                  // what else the callback needs (not owned): a stream's id
  int8_t answer = -1;                    // an answer waiting for the tick: 0 refused, 1 allowed
  SecurityCallbackData* next = nullptr;  // the player's list of records awaiting an answer
};

#endif
