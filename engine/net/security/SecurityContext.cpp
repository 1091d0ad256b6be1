// The access rules between sandboxes: which URLs a domain covers, the tunnels allowDomain
// opens, and whether code of one context may reach the objects or the pixels of another.
#include "net/security/SecurityContext.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContextTable.h"
#include "net/security/SecurityPlayer.h"
#include "script/ClassTable.h"
#include "script/ScriptObject.h"

#include <cstring>

namespace {

// Answers whether code under one context may reach the objects or pixels of another, and keeps the
// tunnel lists such answers read. SecurityContext::CanAccess settles what versions, media and
// realms decide by themselves, then picks one domain from each side and a tunnel list, and leaves
// the rest to SecurityDomain::CanAccess, which compares hosts through MatchesURL. Contexts hold
// counted references on their domains, and the last Release deletes the object, whose destructor
// first takes it out of the table.
bool IsHttps(const char* text) { return StripPrefix(text, "https:") != nullptr; }

// Local realms that cannot see each other: a file-only sandbox and a network-only one.
bool LocalRealmsApart(int32_t accessor, int32_t target) {
  return (accessor == kSecurityRealmLocalWithNetwork && target == kSecurityRealmLocalWithFile) ||
         (accessor == kSecurityRealmLocalWithFile && target == kSecurityRealmLocalWithNetwork);
}

}  // namespace

// On failure the list stays as it was, since the tunnel is linked only after its URL was copied
// whole. A name added twice gives two entries.
bool SecurityTunnel::Add(Allocator* allocator, SecurityTunnel*& list, bool wildcard, const char* url,
                         bool allowInsecure) {
  if (!allocator) return false;
  auto* tunnel = AllocatorNew<SecurityTunnel>(allocator);
  if (!tunnel) return false;
  tunnel->wildcard = wildcard;
  tunnel->allowInsecure = allowInsecure;
  if (!wildcard) {
    tunnel->url.SetAllocator(allocator);
    tunnel->url.Set(url ? url : "", nullptr, false);
    // A name cut short by memory would open the door to another domain.
    if (std::strcmp(tunnel->url.url.CStr(), url ? url : "") != 0) {
      AllocatorDelete(tunnel);
      return false;
    }
  }
  SecurityTunnel** end = &list;
  while (*end) end = &(*end)->next;
  *end = tunnel;
  return true;
}

void SecurityTunnel::FreeList(SecurityTunnel*& list) {
  while (list) {
    SecurityTunnel* tunnel = list;
    list = tunnel->next;
    AllocatorDelete(tunnel);
  }
}

SecurityDomain::~SecurityDomain() {
  if (table) table->RemoveDomain(this);
  SecurityTunnel::FreeList(tunnels);
  DestroyUserTrustQueue();
  AllocatorDelete(classTable);
  classTable = nullptr;
  // The field is emptied and the global told that it has no domain before the release, because
  // another holder can keep the object alive after this domain is freed.
  if (globalObject) {
    ScriptObject* global = globalObject;
    globalObject = nullptr;
    global->SetDomainForGlobalObject(nullptr);
    global->Release();
  }
}

void SecurityDomain::Release() {
  if (refCount <= 0) return;
  if (--refCount == 0) AllocatorDelete(this);
}

SecurityContext::~SecurityContext() {
  if (table) table->RemoveContext(this);
  SecurityTunnel::FreeList(tunnels);
  SecurityDomain* exact = exactDomain;
  SecurityDomain* loose = looseDomain;
  exactDomain = nullptr;
  looseDomain = nullptr;
  if (exact) exact->Release();
  if (loose) loose->Release();
}

void SecurityContext::Release() {
  if (refCount <= 0) return;
  if (--refCount == 0) AllocatorDelete(this);
}

bool SecurityDomain::MatchesURL(const char* text, bool exactMatch) const {
  if (!text || !url.allocator) return false;
  // The settings page and the player-UI domain stand only for each other.
  const bool settingsPage = std::strcmp(text, SecurityContextTable::kSettingsPageUrl) == 0;
  if (settingsPage || isPlayerUI) return settingsPage && isPlayerUI;
  // A domain of this protocol matches no URL, its own included, so GetDomainForURL makes a new one
  // at each call, and other domains open to it only by a wildcard tunnel.
  if (url.protocolType == UrlResolution::kProtocolMfp) return false;
  if (url.protocolType == UrlResolution::kProtocolFile) {
    UrlResolution other(url.allocator, text, nullptr, false, nullptr);
    return other.protocolType == UrlResolution::kProtocolFile;
  }
  return GlintSecurity::IsEquivalentDomain(url.allocator, text, url.url.CStr(), exactMatch);
}

bool SecurityDomain::CanAccess(const SecurityDomain* target, const SecurityTunnel* targetTunnels) const {
  if (target == this) return true;
  if (!target) return false;
  if (isPlayerUI) return true;
  if (target->isPlayerUI) return false;
  // With exact domains, an HTTPS page reaches the plain-HTTP page of its host by the match alone.
  // The other way round the match is not tried, and the HTTP page needs a tunnel whose
  // allowInsecure is set.
  const char* accessorUrl = url.url.CStr();
  const char* targetUrl = target->url.url.CStr();
  // Content served over HTTPS may reach the same host's content.
  if (exact && IsHttps(accessorUrl) && MatchesURL(targetUrl, true)) return true;
  for (const SecurityTunnel* tunnel = targetTunnels; tunnel; tunnel = tunnel->next) {
    // A secure target lets plain content of an exact domain in only when it said so.
    if (exact && IsHttps(targetUrl) && !IsHttps(accessorUrl) && !tunnel->allowInsecure) continue;
    if (tunnel->wildcard) return true;
    // The tunnel's name is tested against the accessor's domain, by the accessor's own exactness.
    // Local content is not let in by name, so it needs a wildcard.
    if (realm == kSecurityRealmRemote && MatchesURL(tunnel->url.url.CStr(), exact)) return true;
  }
  return false;
}

bool SecurityDomain::AddTunnel(const char* text, bool allowInsecure) {
  return SecurityTunnel::Add(url.allocator, tunnels, false, text, allowInsecure);
}

bool SecurityDomain::AddWildcardTunnel(bool allowInsecure) {
  return SecurityTunnel::Add(url.allocator, tunnels, true, nullptr, allowInsecure);
}

void SecurityDomain::AddUserTrustRequest(SecurityCallbackData* request) {
  if (!request) return;
  // The queue owns the request now: the player no longer answers or drops it.
  request->security->UntrackDecision(request);
  request->next = nullptr;
  SecurityCallbackData** end = &userTrustQueue;
  while (*end) end = &(*end)->next;
  *end = request;
  userTrustState = kUserTrustPending;
}

void SecurityDomain::DestroyUserTrustQueue() {
  while (userTrustQueue) {
    SecurityCallbackData* request = userTrustQueue;
    userTrustQueue = request->next;
    request->next = nullptr;
    SecurityCallbackData::Destroy(request);
  }
}

bool SecurityContext::CanAccess(const SecurityContext* target, bool forMedia) const {
  if (target == this) return true;
  if (!target) return false;
  // Versions 1 to 5 reach content up to version 5 whatever the domains or realms. An accessor
  // still at version 0 does not pass here, and one of version 6 goes on to the tests below.
  if (version >= 1 && version <= 5 && target->version <= 5) return true;
  if (forMedia && target->IsMediaOnly()) return true;
  int32_t accessorRealm = GetRealm();
  int32_t targetRealm = target->GetRealm();
  if (accessorRealm == kSecurityRealmLocalTrusted) return true;
  if (accessorRealm == kSecurityRealmLocalWithFile && targetRealm == kSecurityRealmRemote) {
    if (table) table->ShowLocalFileFailDialog(this, target);
    return false;
  }
  // Remote code reaching local-file content: even a match is refused, with the dialog.
  const bool dialogOnMatch = targetRealm == kSecurityRealmLocalWithFile && accessorRealm == kSecurityRealmRemote;
  // Remote code aimed at local files skips these refusals, so that the domains are compared first
  // and the dialog comes up only for a match.
  if (!dialogOnMatch) {
    if (LocalRealmsApart(accessorRealm, targetRealm)) return false;
    if (accessorRealm == kSecurityRealmLocalWithFile && targetRealm == kSecurityRealmLocalWithFile && isPage) {
      if (allowLocalBrowser) return true;
      if (table) table->ShowLocalFileFailDialog(this, target);
      return false;
    }
  }
  // One exact side makes both exact: version 6 meeting version 7 is decided by the exact domains.
  // An exact and a loose domain of one host are different objects, so mixing them would fail the
  // identity test.
  int32_t exactness = IsExact() || target->IsExact() ? kSecurityExactnessExact : kSecurityExactnessLoose;
  SecurityDomain* accessorDomain = GetSecurityDomain(exactness);
  SecurityDomain* targetDomain = target->GetSecurityDomain(exactness);
  // A context made for exact matching has no loose domain, so while neither side counts as exact,
  // as at version 0, the answer is no.
  if (!accessorDomain || !targetDomain) return false;
  // Content of version 8 and later opens its own doors; older content its domain's.
  const SecurityTunnel* tunnels = target->version >= 8 ? target->tunnels : targetDomain->tunnels;
  if (!accessorDomain->CanAccess(targetDomain, tunnels)) return false;
  if (!dialogOnMatch) return true;
  if (table) table->ShowLocalFileFailDialog(target, this);
  return false;
}

bool SecurityContext::CanAccessImage(const SecurityContext* target) const {
  if (!target) return false;
  // Media-only content is read without a domain check. The one refusal is local-with-network code
  // reading media that is not remote, so such code reads a remote image but not one from disk.
  if (target->IsMediaOnly()) {
    return !(GetRealm() == kSecurityRealmLocalWithNetwork && target->GetRealm() != kSecurityRealmRemote);
  }
  return CanAccess(target, true);
}

bool SecurityContext::AddTunnel(const char* text, bool allowInsecure) {
  // CanAccess reads this list only when the context is a target of version 8 or later; for older
  // targets it reads the tunnels of the domain.
  return SecurityTunnel::Add(url.allocator, tunnels, false, text, allowInsecure);
}

bool SecurityContext::AddWildcardTunnel(bool allowInsecure) {
  return SecurityTunnel::Add(url.allocator, tunnels, true, nullptr, allowInsecure);
}
