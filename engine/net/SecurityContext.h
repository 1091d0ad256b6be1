// Sandbox identities: the domain records and the context that loaded content runs under.
// Only the fields the URL code reads so far; the table that makes and links them comes
// with the context table.
#ifndef VIREO_NET_SECURITYCONTEXT_H
#define VIREO_NET_SECURITYCONTEXT_H

#include "net/UrlResolution.h"

#include <cstdint>

enum SecurityExactness : int32_t {
  kSecurityExactnessByContext = 0,
  kSecurityExactnessLoose = 1,
  kSecurityExactnessExact = 2,
};

class SecurityDomain {
 public:
  int32_t realm = 0;
  UrlResolution url;
  bool exact = false;
  bool isPlayerUI = false;
  // Set once a settings scope was computed from this domain (shared-object stores).
  bool settingsScopeAsked = false;
};

class SecurityContext {
 public:
  UrlResolution url;
  SecurityDomain* exactDomain = nullptr;
  SecurityDomain* looseDomain = nullptr;
  int8_t version = 0;

  bool IsPlayerUI() const { return exactDomain && exactDomain->isPlayerUI; }
  // The player-UI context and content of version 7 and later match domains exactly.
  bool IsExact() const { return IsPlayerUI() || version > 6; }
  SecurityDomain* GetSecurityDomain(int32_t exactness) const {
    if (exactness == kSecurityExactnessExact) return exactDomain;
    if (exactness == kSecurityExactnessLoose) return looseDomain;
    return IsExact() ? exactDomain : looseDomain;
  }
};

#endif
