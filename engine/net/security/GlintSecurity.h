// The sandbox's request rules: which URLs content may ask for (scheme, port, realm and
// purpose), which URLs run script, whether content may drive the browser or the host, and
// the asynchronous check that lets same-domain requests through and sends the others to the
// policy files.
#ifndef VIREO_NET_GLINTSECURITY_H
#define VIREO_NET_GLINTSECURITY_H

#include <cstdint>

class Allocator;
class GlintString;
class SecurityCallbackData;
class SecurityContext;
class SecurityPlayer;

class GlintSecurity {
 public:
  // The schemes of network content, in the order they are tried.
  static const char* const kNetworkPrefixes[];

  // What browser interaction is asked for.
  static constexpr int kInteractionScript = 0;  // a host command or a scripting URL
  static constexpr int kInteractionWindow = 1;  // navigating a special browser window

  GlintSecurity() = default;

  // Four decimal groups below 256 and nothing else, in 10/8, 172.16/12 or 192.168/16.
  static bool IsPrivateNumericIpAddr(const char* text);
  // Rewrites a URL in place into its bare host; without exact a host of three or more
  // labels loses its first one (superdomain matching).
  static void ExtractSubdomainFromPath(GlintString& text, bool exact);
  // Whether two URLs name the same host (or superdomain without exact), letter case aside.
  // An empty host, or one that could not be copied, names no domain.
  static bool PathDomainsEqual(Allocator* allocator, const char* a, const char* b, bool exact);
  // PathDomainsEqual for a url of a network scheme (http, https, ftp, rtmp, or a network
  // path); any other url is in no network domain.
  static bool IsEquivalentDomain(Allocator* allocator, const char* url, const char* domainUrl, bool exact);

  // Whether url begins with one of kNetworkPrefixes (letter case aside).
  static bool IsSecureProtocol(const char* url);
  // False when a character other than a letter, digit or '-' comes before the scheme's ':'.
  static bool SchemeCharactersValid(const char* url);
  // Whether url runs script when followed: a scheme (letters and digits only) longer than
  // five characters that ends in "script", or one that begins with "data" or "hxcommand".
  static bool IsScriptingUrl(const char* url);
  // The current window (no name), "_self", "_parent" and "_top", letter case aside.
  static bool IsBrowserSpecialWindowName(const char* name);
  // Ports that HTTP and FTP requests may not name (mail, news, shell and other services).
  static bool PortAllowedForProtocol(int32_t port, int32_t protocolType);

  // Whether content of context may ask for url, for a purpose of UrlStreamSecurity
  // (kPurposeChecked ... kPurposeBrowser).
  static bool URLRequestPermitted(SecurityPlayer* player, const char* url, SecurityContext* context, int32_t purpose);
  // Whether content of context may run a host command or a scripting URL
  // (kInteractionScript) or navigate the page's own window (kInteractionWindow), under the
  // movie's script access and the page it is in.
  static bool BrowserInteractionPermitted(SecurityPlayer* player, SecurityContext* context, int kind);
  // Starts the decision on record: allowed at once for the player's own pages, local-trusted
  // and local-with-file content and same-domain targets; anything else goes to the policy
  // files. The answer comes through SecurityCallbackData::ReceiveResult, possibly before
  // this returns.
  static void CheckRequestSecurity(SecurityCallbackData* record);
  // When no policy file decided: the user-trust fallback. 1 when the record was answered or
  // kept, 0 when it was refused or dropped.
  static int PolicyCallbackProc(SecurityCallbackData* record);
  // A refused request, for whoever debugs content: one line through the platform log.
  static void ReportDeniedRequest(const SecurityCallbackData* record);
};

#endif
