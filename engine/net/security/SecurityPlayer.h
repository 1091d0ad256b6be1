// What the sandbox rules need of the player they judge for. The rules live below the player,
// so they reach it only through this interface, which the player implements.
#ifndef VIREO_NET_SECURITYPLAYER_H
#define VIREO_NET_SECURITYPLAYER_H

#include "public/ZI_Fncs.h"

#include <cstdint>

class Allocator;
class PolicyFileManager;
class ScriptPlayer;
class ScriptPlayerHandle;
class SecurityCallbackData;
class SecurityContext;
class SecurityContextTable;
class URLRequest;

class SecurityPlayer {
 public:
  // The page the player is in: named by its container, or none (the player plays on its own).
  static constexpr int32_t kPageNamed = 0;
  static constexpr int32_t kPageNone = 1;
  static constexpr int32_t kPageUnknown = 2;

  // The player-wide answer to requests that would ask the user whether to trust a site:
  // 0 and 1 ask (nothing here answers, so they are refused), 2 refuse, 3 allow.
  static constexpr int32_t kUserTrustAsk = 0;
  static constexpr int32_t kUserTrustRefuse = 2;
  static constexpr int32_t kUserTrustAllow = 3;

  virtual Allocator* SecurityAllocator() = 0;
  virtual SecurityContextTable& SecurityTable() = 0;
  virtual PolicyFileManager& SecurityPolicyFiles() = 0;
  // url resolved against the player's base URL, as a new text of SecurityAllocator (null
  // without memory); newerRules picks the resolution of version-8 content.
  virtual char* ResolveForSecurity(const char* url, bool newerRules) = 0;
  virtual int32_t PageStatus() = 0;
  // The context of the page the container named; null when it named none.
  virtual SecurityContext* PageContext() = 0;
  // The movie's outbound script access: 0 "always", 1 "never", 2 "sameDomain", 3 not given.
  virtual int32_t ScriptAccessMode() = 0;
  virtual int32_t UserTrustSetting() = 0;
  // The player is clearing its movies: decisions are dropped, not answered.
  virtual bool SecurityShuttingDown() = 0;
  // Answers that come between ticks wait for the next one, where script may run.
  virtual bool InsideTick() = 0;
  // The player keeps the records that wait for an answer, to drop them when it goes.
  virtual void TrackDecision(SecurityCallbackData* record) = 0;
  virtual void UntrackDecision(SecurityCallbackData* record) = 0;
  // Frees a queued request a record owned.
  virtual void FreeRequest(URLRequest* request) = 0;
  // A record's movie handles: the movie named (null once destroyed) and letting one go
  // (null is nothing).
  virtual ScriptPlayer* MovieOf(ScriptPlayerHandle* handle) = 0;
  virtual void ReleaseMovie(ScriptPlayerHandle* handle) = 0;
  // Frees the key id of a record's event (null is nothing).
  virtual void FreeEventKey(ZI_KeyId* key) = 0;
  // Whether the local-file security dialog may be shown, and showing it through the host
  // (a host without the dialog shows nothing). Its answer is never read back.
  virtual bool LocalSecurityDialogAllowed() = 0;
  virtual void ShowLocalSecurityDialog(const char* path, const char* otherPath) = 0;

 protected:
  ~SecurityPlayer() = default;
};

#endif
