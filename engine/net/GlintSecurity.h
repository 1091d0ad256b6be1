// The engine-wide URL and domain rules of a player instance.
#ifndef VIREO_NET_GLINTSECURITY_H
#define VIREO_NET_GLINTSECURITY_H

class Allocator;
class GlintString;

class GlintSecurity {
 public:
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
};

#endif
