// Sandbox identities: the domain records and the context that loaded content runs under,
// with the references holders keep on a context and the access test between two contexts.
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
  // Holders: script objects, timelines, clip-action lists and placement records. The table
  // keeps every context for the life of the player, so the count never frees one; it tells
  // who still holds a context.
  int32_t refCount = 0;

  void AddRef() { ++refCount; }
  void Release() {
    if (refCount > 0) --refCount;
  }
  // Whether code of this context may reach what belongs to target: the same context, two
  // contexts of SWF 5 and older, or the same domain (the same host, and for exact contexts
  // the same whole host). forMedia is kept for media-only contexts, which this table does
  // not make yet.
  bool CanAccess(const SecurityContext* target, int forMedia) const;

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
