// The player as the sandbox rules see it: its allocator, contexts and policy files, base-URL
// resolution, the page it is in, its script access and user-trust settings, the decisions
// that wait and the host's local-file dialog. It also keeps the page the container named.
#ifndef VIREO_CORE_PLAYERSECURITY_H
#define VIREO_CORE_PLAYERSECURITY_H

#include "net/security/PolicyFilePlayer.h"
#include "net/security/SecurityPlayer.h"

#include <cstdint>

class CorePlayer;
class NetworkPlayer;

class PlayerSecurity final : public SecurityPlayer, public PolicyFilePlayer {
 public:
  explicit PlayerSecurity(CorePlayer* player);
  ~PlayerSecurity();

  Allocator* SecurityAllocator() override;
  SecurityContextTable& SecurityTable() override;
  PolicyFileManager& SecurityPolicyFiles() override;
  char* ResolveForSecurity(const char* url, bool newerRules) override;
  int32_t PageStatus() override { return page_ ? kPageNamed : kPageNone; }
  SecurityContext* PageContext() override { return page_; }
  int32_t ScriptAccessMode() override;
  int32_t UserTrustSetting() override { return userTrust_; }
  bool SecurityShuttingDown() override;
  bool InsideTick() override;
  void TrackDecision(SecurityCallbackData* record) override;
  void UntrackDecision(SecurityCallbackData* record) override;
  void FreeRequest(URLRequest* request) override;
  ScriptPlayer* MovieOf(ScriptPlayerHandle* handle) override;
  void ReleaseMovie(ScriptPlayerHandle* handle) override;
  void FreeEventKey(ZI_KeyId* key) override;
  bool LocalSecurityDialogAllowed() override { return dialogAllowed_; }
  void ShowLocalSecurityDialog(const char* path, const char* otherPath) override;

  // What the policy files need of the player.
  SecurityPlayer* PolicySecurity() override { return this; }
  bool QueuePolicyFileRequest(const char* url, bool engineInitiated, const ZI_PlayerEventInfo& event) override;
  uint32_t PolicyClock() override;
  bool XmlSocketsSupported() override;
  void CopyCurrentEvent(ZI_PlayerEventInfo* out) override;
  ZI_KeyId* CopyEventKey(const ZI_KeyId* key) override;
  void FreePolicyEventKey(ZI_KeyId* key) override { FreeEventKey(key); }
  NetworkPlayer* SocketOwner() override;
  ASyncManager* SocketRegistryOf() override;

  // Whether the root movie came from the network (an http, https or ftp URL).
  bool IsRootMovieFromeNetwork() const;
  // The page the container named (its context is held); null forgets it.
  void SetPage(SecurityContext* page);
  // The player-wide answer to user-trust requests (SecurityPlayer::kUserTrust*).
  void SetUserTrust(int32_t setting) { userTrust_ = setting; }
  void SetLocalSecurityDialogAllowed(bool allowed) { dialogAllowed_ = allowed; }

  PlayerSecurity(const PlayerSecurity&) = delete;
  PlayerSecurity& operator=(const PlayerSecurity&) = delete;

 private:
  CorePlayer* player_;
  SecurityContext* page_ = nullptr;
  int32_t userTrust_ = kUserTrustAsk;
  bool dialogAllowed_ = true;
};

#endif
