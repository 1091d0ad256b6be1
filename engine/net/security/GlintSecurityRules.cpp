// The request rules of GlintSecurity: the scheme, port, realm and purpose checks every URL
// request passes, and whether content may run script in the page or drive the browser.
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"

#include <cstring>
#include <initializer_list>

const char* const GlintSecurity::kNetworkPrefixes[] = {"http://", "https://", "ftp://", "rtmp://", nullptr};

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Schemes a local-with-file movie may not hand to the system: they reach the network or
// other programs without a URL stream.
const char* const kLocalWithFileRefusedSchemes[] = {"sms:",  "mailto:", "mms:",  "telnet:", "news:", "gopher:", "imap:",
                                                    "nntp:", "snews:",  "wais:", "pop3:",   "rtsp:", "rlogin:"};

// Well-known service ports that HTTP and FTP requests may not name; 20 and 21 only for HTTP.
const int32_t kRefusedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  22,   23,   25,  37,  42,
                                 43,  53,  77,  79,  87,  95,  101, 102, 103, 104, 109,  110,  111, 113, 115,
                                 117, 119, 123, 135, 139, 143, 179, 389, 465, 512, 513,  514,  515, 526, 530,
                                 531, 532, 540, 556, 563, 587, 601, 636, 993, 995, 2049, 4045, 6000};

// Browser interaction of kind kInteractionScript decided by the context's realm (row), the
// page's realm (column) and whether the movie's script access is "always": 'Y' allows, 'd'
// and 'D' show the local-file dialog (naming the page or the movie) and refuse, anything
// else refuses. Both realms remote ('X') is decided before the table is read.
constexpr char kScriptDecisions[] = "DDNYDDNNNYNYNdNYXX";

int32_t RealmOf(const SecurityContext* context) {
  return context ? context->GetRealm() : int32_t(kSecurityRealmRemote);
}

const char* UrlOf(const SecurityContext* context) { return context ? context->url.url.CStr() : ""; }

// Offers the local-file dialog, at most once per player; the caller refuses in every case.
void ShowDialog(SecurityPlayer* player, const char* path, int32_t version, const char* otherPath) {
  player->SecurityTable().ShowLocalFileFailDialog(path, version, otherPath);
}

// The mode 3 ("not given") acts as "always" for content up to version 7 and as "sameDomain"
// from version 8.
int32_t EffectiveScriptAccess(int32_t mode, const SecurityContext* context) {
  if (mode != 3) return mode;
  return context->version > 7 ? 2 : 0;
}

bool BeginsWithNetworkScheme(const char* url) { return GlintSecurity::IsSecureProtocol(url); }

}  // namespace

bool GlintSecurity::IsSecureProtocol(const char* url) {
  if (!url) return false;
  for (const char* const* prefix = kNetworkPrefixes; *prefix; ++prefix) {
    if (StripPrefix(url, *prefix)) return true;
  }
  return false;
}

bool GlintSecurity::SchemeCharactersValid(const char* url) {
  if (!url) return true;
  bool foreign = false;
  for (const char* p = url; *p; ++p) {
    char c = *p;
    if (c == ' ' || c == '#' || c == '/' || c == ';' || c == '=' || c == '?') return true;
    if (c == ':') return !foreign;
    if (!IsAsciiAlnum(c) && c != '-') foreign = true;
  }
  return true;
}

bool GlintSecurity::IsScriptingUrl(const char* url) {
  if (!url) return false;
  const char* colon = std::strchr(url, ':');
  if (!colon) return false;
  // The scheme with everything but ASCII letters and digits left out, lower-cased; only its
  // first and last letters matter, so a long scheme keeps its ends.
  constexpr size_t kKeep = 16;
  char head[kKeep + 1] = {};
  char tail[kKeep + 1] = {};
  size_t length = 0;
  for (const char* p = url; p < colon; ++p) {
    if (!IsAsciiAlnum(*p)) continue;
    char c = CharToLower(*p);
    if (length < kKeep) head[length] = c;
    std::memmove(tail, tail + 1, kKeep - 1);
    tail[kKeep - 1] = c;
    ++length;
  }
  if (length > 5 && std::strcmp(tail + kKeep - 6, "script") == 0) return true;
  return std::strncmp(head, "data", 4) == 0 || std::strncmp(head, "hxcommand", 9) == 0;
}

bool GlintSecurity::IsBrowserSpecialWindowName(const char* name) {
  if (!name || !*name) return true;
  for (const char* special : {"_self", "_parent", "_top"}) {
    if (GlintStrICmp(name, special) == 0) return true;
  }
  return false;
}

bool GlintSecurity::PortAllowedForProtocol(int32_t port, int32_t protocolType) {
  if (protocolType != UrlResolution::kProtocolHttp && protocolType != UrlResolution::kProtocolFtp) return true;
  for (int32_t refused : kRefusedPorts) {
    if (port != refused) continue;
    // FTP has its own ports.
    return protocolType == UrlResolution::kProtocolFtp && (port == 20 || port == 21);
  }
  return true;
}

bool GlintSecurity::URLRequestPermitted(SecurityPlayer* player, const char* url, SecurityContext* context,
                                        int32_t purpose) {
  if (!player || !url) return false;
  if (!SchemeCharactersValid(url)) return false;
  int32_t realm = RealmOf(context);
  if (realm == kSecurityRealmLocalWithFile) {
    for (const char* scheme : kLocalWithFileRefusedSchemes) {
      if (StripPrefix(url, scheme)) return false;
    }
  }
  if (IsScriptingUrl(url) && purpose != UrlStreamSecurity::kPurposeBrowser) return false;

  Allocator* allocator = player->SecurityAllocator();
  bool newerRules = context && (context->version > 7 || realm == kSecurityRealmLocalWithNetwork);
  char* resolvedText = player->ResolveForSecurity(url, newerRules);
  if (!resolvedText) return false;
  UrlResolution target(allocator, resolvedText, nullptr, false, nullptr);
  AllocatorFree(resolvedText);
  if (!target.IsAbsolute()) return true;
  if (realm != kSecurityRealmLocalTrusted && !PortAllowedForProtocol(target.port, target.protocolType)) return false;

  const bool fileTarget = target.protocolType == UrlResolution::kProtocolFile;
  switch (realm) {
    case kSecurityRealmLocalTrusted:
      return true;
    case kSecurityRealmLocalWithFile:
      if (fileTarget) return true;
      ShowDialog(player, UrlOf(context), context ? context->version : 0, target.host.CStr());
      return false;
    case kSecurityRealmLocalWithNetwork:
      return !fileTarget || purpose == UrlStreamSecurity::kPurposeTrusted ||
             purpose == UrlStreamSecurity::kPurposeSound;
    default:
      return !fileTarget;
  }
}

bool GlintSecurity::BrowserInteractionPermitted(SecurityPlayer* player, SecurityContext* context, int kind) {
  if (!player || !context) return false;
  int32_t mode = EffectiveScriptAccess(player->ScriptAccessMode(), context);
  if (mode == 1) return false;
  int32_t realm = context->GetRealm();
  if (realm == kSecurityRealmLocalTrusted) return true;

  int32_t status = player->PageStatus();
  if (status == SecurityPlayer::kPageNone) {
    if (realm != kSecurityRealmLocalWithFile) return true;
    if (kind == kInteractionWindow) return true;
    ShowDialog(player, UrlOf(context), context->version, "<unknown>");
    return false;
  }
  SecurityContext* page = player->PageContext();
  if (status != SecurityPlayer::kPageNamed || !page) return false;

  const char* contextUrl = UrlOf(context);
  const char* pageUrl = UrlOf(page);
  if (std::strcmp(contextUrl, pageUrl) == 0) {
    if (kind == kInteractionWindow) return true;
    return realm != kSecurityRealmLocalWithFile && realm != kSecurityRealmLocalWithNetwork;
  }
  int32_t pageRealm = page->GetRealm();
  if (realm == kSecurityRealmRemote && pageRealm == kSecurityRealmRemote) {
    if (mode == 0) return true;
    if (!BeginsWithNetworkScheme(contextUrl) || !BeginsWithNetworkScheme(pageUrl)) return false;
    if (StripPrefix(pageUrl, "https:") && !StripPrefix(contextUrl, "https:")) return false;
    return PathDomainsEqual(player->SecurityAllocator(), contextUrl, pageUrl, true);
  }
  if (kind == kInteractionWindow) {
    if (mode == 0) return true;
    return mode == 2 && realm == pageRealm;
  }

  static constexpr int kRowOfRealm[] = {2, 0, 1};
  static constexpr int kColumnOfPageRealm[] = {2, 0, 0, 1};
  if (realm < 0 || realm > 2 || pageRealm < 0 || pageRealm > 3) return false;
  int index = (kRowOfRealm[realm] * 3 + kColumnOfPageRealm[pageRealm]) * 2 + (mode == 0 ? 1 : 0);
  char decision = kScriptDecisions[index];
  if (decision == 'Y') return true;
  Allocator* allocator = player->SecurityAllocator();
  if (decision == 'd') {
    UrlResolution movie(allocator, contextUrl, nullptr, false, nullptr);
    ShowDialog(player, pageUrl, context->version, movie.host.CStr());
  } else if (decision == 'D') {
    UrlResolution pageParts(allocator, pageUrl, nullptr, false, nullptr);
    ShowDialog(player, contextUrl, context->version,
               pageRealm == kSecurityRealmRemote ? pageParts.host.CStr() : pageUrl);
  }
  return false;
}
