// The engine-wide URL and domain rules of a player instance.
#ifndef VIREO_NET_GLINTSECURITY_H
#define VIREO_NET_GLINTSECURITY_H

class GlintString;

class GlintSecurity {
 public:
  GlintSecurity() = default;

  // Four decimal groups below 256 and nothing else, in 10/8, 172.16/12 or 192.168/16.
  static bool IsPrivateNumericIpAddr(const char* text);
  // Rewrites a URL in place into its bare host; without exact a host of three or more
  // labels loses its first one (superdomain matching).
  static void ExtractSubdomainFromPath(GlintString& text, bool exact);
};

#endif
