// The asynchronous request check: same-domain requests are allowed at once, the others go to
// the policy files, and what the policy files leave open falls back on the user's trust.
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"

#include <android/log.h>

#include <cstring>

namespace {

constexpr char kSocketPrefix[] = "xmlsocket://";
constexpr int32_t kLowPortLimit = 1024;

void Answer(SecurityCallbackData* record, bool allowed) { SecurityCallbackData::ReceiveResult(record, allowed); }

void ToPolicyCheck(SecurityCallbackData* record) { record->security->SecurityPolicyFiles().PolicyCheck(record); }

// "xmlsocket://host:port": the host and a port of 0..65535, noted on the record.
bool ParseSocketTarget(SecurityCallbackData* record) {
  const char* rest = StripPrefix(record->targetUrl, kSocketPrefix);
  if (!rest) return false;
  const char* colon = std::strrchr(rest, ':');
  if (!colon || colon == rest || !colon[1]) return false;
  int32_t port = 0;
  for (const char* p = colon + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    port = port * 10 + (*p - '0');
    if (port > 65535) return false;
  }
  Allocator* allocator = record->security->SecurityAllocator();
  char* host = CreateStr(allocator, rest, int(colon - rest));
  if (!host) return false;
  AllocatorFree(record->socketHost);
  record->socketHost = host;
  record->socketPort = port;
  record->isSocket = true;
  record->lowPort = port < kLowPortLimit;
  return true;
}

bool IsLocalFile(Allocator* allocator, const char* url) {
  UrlResolution parts(allocator, url, nullptr, false, nullptr);
  return parts.protocolType == UrlResolution::kProtocolFile;
}

}  // namespace

void GlintSecurity::CheckRequestSecurity(SecurityCallbackData* record) {
  if (!record) return;
  SecurityContext* context = record->context;
  int32_t realm = context ? context->GetRealm() : int32_t(kSecurityRealmRemote);
  if ((context && context->IsPlayerUI()) || realm == kSecurityRealmLocalWithFile ||
      realm == kSecurityRealmLocalTrusted) {
    Answer(record, true);
    return;
  }
  SecurityPlayer* player = record->security;
  Allocator* allocator = player->SecurityAllocator();
  if (!std::strchr(record->targetUrl, ':')) {
    bool newerRules = (context && context->version > 7) || realm == kSecurityRealmLocalWithNetwork;
    char* resolved = player->ResolveForSecurity(record->targetUrl, newerRules);
    bool kept = resolved && record->SetTargetUrl(resolved);
    AllocatorFree(resolved);
    // Without memory for the absolute URL nothing can be decided.
    if (!kept) {
      Answer(record, false);
      return;
    }
    if (!std::strchr(record->targetUrl, ':')) {
      Answer(record, true);
      return;
    }
  }
  const bool urlTarget = IsSecureProtocol(record->targetUrl);
  // A local-with-network movie reads local files under its own rules, checked when the
  // request was made.
  if (!urlTarget && realm == kSecurityRealmLocalWithNetwork && IsLocalFile(allocator, record->targetUrl)) {
    Answer(record, true);
    return;
  }
  if (!urlTarget && !ParseSocketTarget(record)) {
    Answer(record, false);
    return;
  }
  if (realm == kSecurityRealmLocalWithNetwork) {
    ToPolicyCheck(record);
    return;
  }
  if (record->comparison != SecurityCallbackData::kCompareSuperdomain && StripPrefix(record->targetUrl, "https:") &&
      !StripPrefix(record->requesterUrl, "https:")) {
    ToPolicyCheck(record);
    return;
  }
  if (record->isSocket && record->lowPort) {
    ToPolicyCheck(record);
    return;
  }
  if (PathDomainsEqual(allocator, record->requesterUrl, record->targetUrl,
                       record->comparison != SecurityCallbackData::kCompareSuperdomain)) {
    Answer(record, true);
    return;
  }
  ToPolicyCheck(record);
}

int GlintSecurity::PolicyCallbackProc(SecurityCallbackData* record) {
  if (!record) return 0;
  SecurityPlayer* player = record->security;
  if (player->SecurityShuttingDown()) {
    SecurityCallbackData::Destroy(record);
    return 0;
  }
  SecurityContext* context = record->context;
  int32_t realm = context ? context->GetRealm() : int32_t(kSecurityRealmRemote);
  if (realm == kSecurityRealmLocalWithNetwork ||
      record->comparison != SecurityCallbackData::kCompareSuperdomainOrUserTrust ||
      record->addressState == SecurityCallbackData::kAddressUnknown ||
      !PathDomainsEqual(player->SecurityAllocator(), record->requesterUrl, record->targetUrl, false)) {
    Answer(record, false);
    return 0;
  }
  int32_t setting = player->UserTrustSetting();
  if (setting == SecurityPlayer::kUserTrustAllow) {
    Answer(record, true);
    return 1;
  }
  // Nobody here is asked whether to trust a site, so a request that would wait for the
  // user's answer is refused now rather than kept for ever; only a domain already trusted
  // lets it through.
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  if (setting != SecurityPlayer::kUserTrustRefuse && domain &&
      domain->userTrustState == SecurityDomain::kUserTrustAllowed) {
    Answer(record, true);
    return 1;
  }
  Answer(record, false);
  return 0;
}

void GlintSecurity::ReportDeniedRequest(const SecurityCallbackData* record) {
  if (!record) return;
  __android_log_print(ANDROID_LOG_DEBUG, "SECURITY", "request refused: %s asked for %s (purpose %d)",
                      record->reportRequester ? record->reportRequester : "",
                      record->reportTarget ? record->reportTarget : "", int(record->purpose));
}
