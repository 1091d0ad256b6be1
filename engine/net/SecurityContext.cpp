// The access rules between sandboxes: which URLs a domain covers, and whether code of one
// context may reach the objects of another.
#include "net/SecurityContext.h"

#include "foundation/CStringHelpers.h"
#include "net/GlintSecurity.h"

namespace {

bool IsHttps(const char* text) { return StripPrefix(text, "https:") != nullptr; }

// Local realms that cannot see each other: a file-only sandbox and a network-only one.
bool LocalRealmsApart(int32_t accessor, int32_t target) {
  return (accessor == kSecurityRealmLocalWithNetwork && target == kSecurityRealmLocalWithFile) ||
         (accessor == kSecurityRealmLocalWithFile && target == kSecurityRealmLocalWithNetwork);
}

}  // namespace

bool SecurityDomain::MatchesURL(const char* text, bool exactMatch) const {
  if (!text || !url.allocator) return false;
  // No settings page is served here, so the player-UI domain stands for no URL.
  if (isPlayerUI) return false;
  if (url.protocolType == UrlResolution::kProtocolMfp) return false;
  if (url.protocolType == UrlResolution::kProtocolFile) {
    UrlResolution other(url.allocator, text, nullptr, false, nullptr);
    return other.protocolType == UrlResolution::kProtocolFile;
  }
  return GlintSecurity::IsEquivalentDomain(url.allocator, text, url.url.CStr(), exactMatch);
}

bool SecurityDomain::CanAccess(const SecurityDomain* target) const {
  if (target == this) return true;
  if (!target) return false;
  if (isPlayerUI) return true;
  if (target->isPlayerUI) return false;
  // Content served over HTTPS may reach the same host's plain content, not the reverse.
  if (exact && IsHttps(url.url.CStr())) return MatchesURL(target->url.url.CStr(), true);
  return false;
}

bool SecurityContext::CanAccess(const SecurityContext* target, bool forMedia) const {
  if (target == this) return true;
  if (!target) return false;
  if (version >= 1 && version <= 5 && target->version <= 5) return true;
  if (forMedia && target->IsMediaOnly()) return true;
  int32_t accessorRealm = GetRealm();
  int32_t targetRealm = target->GetRealm();
  if (accessorRealm == kSecurityRealmLocalTrusted) return true;
  // Where the local-file dialog would be offered the answer is no in every case (remote code
  // reaching local-file content is refused even when the domains match), so the dialog itself
  // is not shown.
  if (accessorRealm == kSecurityRealmLocalWithFile && targetRealm == kSecurityRealmRemote) return false;
  if (targetRealm == kSecurityRealmLocalWithFile && accessorRealm == kSecurityRealmRemote) return false;
  if (LocalRealmsApart(accessorRealm, targetRealm)) return false;
  if (accessorRealm == kSecurityRealmLocalWithFile && targetRealm == kSecurityRealmLocalWithFile && isPage) {
    return allowLocalBrowser;
  }
  int32_t exactness = IsExact() || target->IsExact() ? kSecurityExactnessExact : kSecurityExactnessLoose;
  SecurityDomain* accessorDomain = GetSecurityDomain(exactness);
  SecurityDomain* targetDomain = target->GetSecurityDomain(exactness);
  if (!accessorDomain || !targetDomain) return false;
  return accessorDomain->CanAccess(targetDomain);
}
