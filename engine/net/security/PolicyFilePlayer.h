// What the policy-file manager needs of the player it serves: the sandbox side, a way to
// queue the HTTP request of a policy file, the clock, and the player and registry its
// policy sockets belong to. The manager lives below the player, so it reaches it only
// through this interface, which the player implements.
#ifndef VIREO_NET_POLICYFILEPLAYER_H
#define VIREO_NET_POLICYFILEPLAYER_H

#include "public/ZI_Fncs.h"

#include <cstdint>

class ASyncManager;
class NetworkPlayer;
class SecurityPlayer;

class PolicyFilePlayer {
 public:
  virtual SecurityPlayer* PolicySecurity() = 0;
  // Queues the load of a policy file (it reaches ReceiveUrlPolicyFile when it ends); false
  // when it could not be queued. engineInitiated: the engine asked, not a script.
  virtual bool QueuePolicyFileRequest(const char* url, bool engineInitiated, const ZI_PlayerEventInfo& event) = 0;
  // Milliseconds of the host's clock, 31 bits.
  virtual uint32_t PolicyClock() = 0;
  virtual bool XmlSocketsSupported() = 0;
  // The user event being handled, as a copy the caller owns (its key freed through
  // FreePolicyEventKey).
  virtual void CopyCurrentEvent(ZI_PlayerEventInfo* out) = 0;
  virtual ZI_KeyId* CopyEventKey(const ZI_KeyId* key) = 0;
  virtual void FreePolicyEventKey(ZI_KeyId* key) = 0;
  // The player and the registry policy sockets are made for.
  virtual NetworkPlayer* SocketOwner() = 0;
  virtual ASyncManager* SocketRegistryOf() = 0;

 protected:
  ~PolicyFilePlayer() = default;
};

#endif
