// The standard request rules: GlintSecurity's, asked with the player's side of the sandbox.
#include "core/RequestRules.h"

#include "core/CorePlayer.h"
#include "net/security/GlintSecurity.h"

namespace {

// Passes request questions on to GlintSecurity, with the player's Security() as the sandbox's view
// of the player. Both permission checks answer false without a player. StandardRules adds no
// behaviour: RequestRules has a protected destructor, so the shared static instance needs a
// derived class.
class StandardRules final : public RequestRules {};

StandardRules gStandardRules;

}  // namespace

bool RequestRules::URLRequestPermitted(CorePlayer* player, const char* url, SecurityContext* context, int32_t purpose) {
  return player && GlintSecurity::URLRequestPermitted(&player->Security(), url, context, purpose);
}

bool RequestRules::BrowserInteractionPermitted(CorePlayer* player, SecurityContext* context, int kind) {
  return player && GlintSecurity::BrowserInteractionPermitted(&player->Security(), context, kind);
}

void RequestRules::CheckRequestSecurity(SecurityCallbackData* record) { GlintSecurity::CheckRequestSecurity(record); }

RequestRules* RequestRules::Standard() { return &gStandardRules; }
