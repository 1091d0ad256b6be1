// Sandbox identities: the domain records and the context that loaded content runs under,
// and the rules by which one context may reach into another.
#ifndef VIREO_NET_SECURITYCONTEXT_H
#define VIREO_NET_SECURITYCONTEXT_H

#include "net/UrlResolution.h"

#include <cstdint>

class ClassTable;
class ScriptObject;
class SecurityContextTable;

enum SecurityExactness : int32_t {
  kSecurityExactnessByContext = 0,
  kSecurityExactnessLoose = 1,
  kSecurityExactnessExact = 2,
};

enum SecurityRealm : int32_t {
  kSecurityRealmRemote = 0,
  kSecurityRealmLocalWithFile = 1,
  kSecurityRealmLocalWithNetwork = 2,
  kSecurityRealmLocalTrusted = 3,
};

// What a lookup may do: find only, or make a missing context whose local-file realm is 1, 2
// or 3 (any larger value gives 1).
enum SecuritySandboxOptions : int32_t {
  kSandboxFindOnly = 0,
  kSandboxLocalWithFile = 1,
  kSandboxLocalWithNetwork = 2,
  kSandboxLocalTrusted = 3,
};

// Made and owned by the SecurityContextTable; contexts point at the domains of their URL.
class SecurityDomain {
 public:
  int32_t realm = kSecurityRealmRemote;
  UrlResolution url;
  bool exact = false;
  bool isPlayerUI = false;
  // Set once a settings scope was computed from this domain (shared-object stores).
  bool settingsScopeAsked = false;
  // The script global object of the domain's content, made on demand; the domain holds a
  // script reference on it, which the player drops before its script state goes.
  ScriptObject* globalObject = nullptr;
  // The domain's registerClass bindings, made on first need.
  ClassTable* classTable = nullptr;
  SecurityDomain* next = nullptr;

  // Whether url falls in this domain: any local file for a local-file domain, else the same
  // host (or, without exact, the same superdomain) of a network URL.
  bool MatchesURL(const char* text, bool exactMatch) const;
  // Whether content of this domain may reach content of target. allowDomain tunnels are not
  // kept, so only the domain itself and an HTTPS domain's plain twin are reachable.
  bool CanAccess(const SecurityDomain* target) const;
};

class SecurityContext {
 public:
  static constexpr uint8_t kFlagMediaOnly = 0x1;
  static constexpr uint8_t kFlagLibraryClone = 0x2;

  UrlResolution url;
  SecurityDomain* exactDomain = nullptr;
  SecurityDomain* looseDomain = nullptr;
  SecurityContextTable* table = nullptr;
  int8_t version = 0;
  uint8_t flags = 0;
  bool isPage = false;
  bool allowLocalBrowser = false;
  bool split = false;
  SecurityContext* next = nullptr;
  // Holders: script objects, timelines, clip-action lists and placement records. The table
  // keeps every context for the life of the player, so the count never frees one; it tells
  // who still holds a context.
  int32_t refCount = 0;

  void AddRef() { ++refCount; }
  void Release() {
    if (refCount > 0) --refCount;
  }

  bool IsPlayerUI() const { return exactDomain && exactDomain->isPlayerUI; }
  // The player-UI context and content of version 7 and later match domains exactly.
  bool IsExact() const { return IsPlayerUI() || version > 6; }
  bool IsMediaOnly() const { return (flags & kFlagMediaOnly) != 0; }
  SecurityDomain* GetSecurityDomain(int32_t exactness) const {
    if (exactness == kSecurityExactnessExact) return exactDomain;
    if (exactness == kSecurityExactnessLoose) return looseDomain;
    return IsExact() ? exactDomain : looseDomain;
  }
  // The realm of the domain the context's own exactness picks; remote without one.
  int32_t GetRealm() const {
    SecurityDomain* domain = GetSecurityDomain(kSecurityExactnessByContext);
    return domain ? domain->realm : int32_t(kSecurityRealmRemote);
  }
  // The player-UI context keeps the stricter rules of version 7 and later.
  void SetVersion(int32_t v) {
    if (IsPlayerUI() && v <= 6) return;
    version = int8_t(v);
  }
  // True when code of this context may reach content of target; forMedia lets it reach
  // media-only contexts (loaded images and sounds).
  bool CanAccess(const SecurityContext* target, bool forMedia) const;
};

#endif
