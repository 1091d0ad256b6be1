// Sandbox identities: the domain records and the context that loaded content runs under,
// and the rules by which one context may reach into another.
#ifndef VIREO_NET_SECURITYCONTEXT_H
#define VIREO_NET_SECURITYCONTEXT_H

#include "net/url/UrlResolution.h"

#include <cstdint>

class PolicyFile;
class ClassTable;
class ScriptObject;
class SecurityCallbackData;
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

// A door allowDomain opened: content of the named domain (or, for a wildcard, of any
// domain) may reach the content that opened it; allowInsecure admits plain-HTTP content to
// content served over HTTPS.
class SecurityTunnel {
 public:
  bool wildcard = false;
  UrlResolution url;  // empty for a wildcard
  bool allowInsecure = false;
  SecurityTunnel* next = nullptr;

  // Appends a tunnel to list; false without memory. url is ignored for a wildcard.
  static bool Add(Allocator* allocator, SecurityTunnel*& list, bool wildcard, const char* url, bool allowInsecure);
  static void FreeList(SecurityTunnel*& list);
};

// Made and owned by the SecurityContextTable; contexts point at the domains of their URL.
class SecurityDomain {
 public:
  SecurityDomain() = default;
  ~SecurityDomain();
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
  // Whether the user trusts the domain's content with requests the policy files left open.
  static constexpr int32_t kUserTrustNotAsked = 0;
  static constexpr int32_t kUserTrustPending = 1;
  static constexpr int32_t kUserTrustDenied = 2;
  static constexpr int32_t kUserTrustAllowed = 3;
  int32_t userTrustState = kUserTrustNotAsked;
  // Requests waiting for the user's trust (owned; destroyed unanswered with the domain).
  SecurityCallbackData* userTrustQueue = nullptr;
  // Tunnels opened by content of version 7 and below, for the whole domain.
  SecurityTunnel* tunnels = nullptr;
  // Which of the host's policy files count (SecurityMetaPolicy), over HTTP and over
  // sockets, with where each value came from (MetaPolicySource); the last address a
  // policy socket learned for the host (0: none), and its master policy file.
  int32_t httpMetaPolicy = 0;
  int32_t httpMetaPolicySource = 0;
  int32_t socketMetaPolicy = 0;
  int32_t socketMetaPolicySource = 0;
  uint32_t lastAddress = 0;
  PolicyFile* masterPolicyFile = nullptr;
  SecurityDomain* next = nullptr;
  // Held by the contexts over it (and policy files); at zero the domain leaves its table and
  // is freed with its tunnels, class table and waiting requests, and lets its global go.
  int32_t refCount = 0;
  SecurityContextTable* table = nullptr;
  // Scratch of the collector (SecurityContextTable::MarkUsedDomains): references of the
  // contexts over the domain, and whether the domain is still in use and was marked.
  int32_t collectorRefs = 0;
  bool collectorInUse = false;
  bool collectorMarked = false;

  void AddRef() { ++refCount; }
  void Release();

  // Whether url falls in this domain: the player-UI domain exactly the settings page, any
  // local file for a local-file domain, else the same host (or, without exact, the same
  // superdomain) of a network URL.
  bool MatchesURL(const char* text, bool exactMatch) const;
  // Whether content of this domain may reach content of target through the target's tunnels.
  bool CanAccess(const SecurityDomain* target, const SecurityTunnel* targetTunnels) const;
  bool AddTunnel(const char* url, bool allowInsecure);
  bool AddWildcardTunnel(bool allowInsecure);
  // Keeps a request until the user says whether to trust the domain (the queue owns it).
  void AddUserTrustRequest(SecurityCallbackData* request);
  // Drops the waiting requests without answering them.
  void DestroyUserTrustQueue();
};

class SecurityContext {
 public:
  SecurityContext() = default;
  ~SecurityContext();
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
  // Tunnels opened by content of version 8 and later, for this context only.
  SecurityTunnel* tunnels = nullptr;
  SecurityContext* next = nullptr;
  // Holders: script objects, timelines, clip-action lists, placement records, requests,
  // streams, decisions, the scopes that make it current and the page it stands for. At zero
  // the context leaves its table and is freed, releasing its domains.
  int32_t refCount = 0;
  // Scratch of the collector: the references script objects of the object table hold.
  int32_t collectorRefs = 0;

  void AddRef() { ++refCount; }
  void Release();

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
  // media-only contexts (loaded images and sounds). Where local content meets content it may
  // not see, the local-file dialog is offered and the answer is no.
  bool CanAccess(const SecurityContext* target, bool forMedia) const;
  // Whether code of this context may read the pixels of media loaded under target.
  bool CanAccessImage(const SecurityContext* target) const;
  bool AddTunnel(const char* url, bool allowInsecure);
  bool AddWildcardTunnel(bool allowInsecure);
};

#endif
