// The player's table of security contexts and domains: a URL is mapped to the context its
// content runs under, and that context to the exact-match and superdomain-match domains
// its access is decided by. Contexts and domains live while something holds them; the
// collector lets the domains no one uses any more drop their global objects.
#ifndef VIREO_NET_SECURITYCONTEXTTABLE_H
#define VIREO_NET_SECURITYCONTEXTTABLE_H

#include <cstdint>

class Allocator;
class ScriptObject;
class ScriptObjectTable;
class SecurityContext;
class SecurityDomain;
class SecurityPlayer;

// Whether local files are held to their sandboxes. Setting it counts as asking; once it was
// read it holds.
class LocalSecurityEnforcement {
 public:
  void SetEnforced(bool value) {
    queried_ = true;
    if (!locked_) enforced_ = value;
  }
  bool IsEnforced() {
    queried_ = true;
    locked_ = true;
    return enforced_;
  }
  bool Queried() const { return queried_; }

 private:
  bool enforced_ = true;
  bool queried_ = false;
  bool locked_ = false;
};

class SecurityContextTable {
 public:
  // The player's own settings pages: every URL that begins with this runs under the
  // player-UI context. The host is reserved and never resolves, so no server can serve
  // content under that context.
  static constexpr char kSettingsPageUrl[] = "http://player-settings.invalid/support/deveziredad/sys/";

  SecurityContextTable() = default;
  ~SecurityContextTable() { DestroyAll(); }

  // The player the table decides for: it shows the local-file dialog.
  void SetPlayer(SecurityPlayer* player) { player_ = player; }

  // Drops the class tables and callbacks of every domain (on player reset).
  void DestroyClassTablesAndCallbacks();
  // A context that library code runs under for the source's domains: same URL and version,
  // marked replaceable (kFlagLibraryClone). URL lookups never find it. Null without memory.
  SecurityContext* MakeStandardLibraryClone(Allocator* allocator, const SecurityContext* source);
  // The global objects of every domain that has one, in table order, in a new array of
  // the allocator (the caller frees it); false when it cannot be had.
  bool GetGlobalObjects(Allocator* allocator, ScriptObject*** objects, int32_t* count) const;
  // Collector roots: the constructors of every domain's class table.
  void MarkAllUsed();
  // Collector roots among the domains, once everything else is marked: the global object and
  // the class table of every domain still in use. A domain is in use while something other
  // than a script object holds one of its contexts (a timeline, a request, a stream, running
  // code, a policy file) or while an object the marking reached runs under one. A domain no
  // one uses lets its global object and class table go: they hold objects made under its
  // contexts, which hold the contexts, which hold the domain, so without this the domain of
  // every site ever loaded would stay. The sweep then frees the objects, and with their last
  // references the contexts and the domain. So a site's _global lives while something of the
  // site is in use, not for the player's life: a movie of the site loaded after all of its
  // levels went starts with an empty _global.
  void MarkUsedDomains(ScriptObjectTable* objects);
  // The context content of url runs under (options: SecuritySandboxOptions; exactness:
  // SecurityExactness). A missing one is made from the allocator unless options is 0 or
  // exactness is 0. The table keeps it; null for a null URL or when memory runs out. URLs of
  // the settings pages give the player-UI context.
  SecurityContext* GetContextForURL(Allocator* allocator, const char* url, int32_t options, int32_t exactness);
  // The context of the player's own settings pages, made on first need: exact, and allowed
  // into every other context.
  SecurityContext* GetPlayerUIContext(Allocator* allocator);
  // The domain a policy file of this host or URL speaks for ("http://" is put in front of a
  // bare host); null for anything but HTTP, HTTPS and FTP.
  SecurityDomain* GetDomainForPolicyFile(Allocator* allocator, const char* text);
  // Drops every domain's requests that wait for the user's trust, unanswered.
  void DestroyCallbacks();
  // The first domain that covers url with this realm and exactness, made when there is none.
  SecurityDomain* GetDomainForURL(Allocator* allocator, const char* url, int32_t realm, bool exact);
  // Local content that reached where it may not: the host's local-file security dialog is
  // offered, once per player and only where the player allows it. The answer is never read
  // back, so the caller refuses in every case; true only once the user accepted.
  bool ShowLocalFileFailDialog(const char* path, int32_t version, const char* otherPath);
  // The same for local-with-file content (first) meeting other content: names both places.
  bool ShowLocalFileFailDialog(const SecurityContext* first, const SecurityContext* second);
  // Files on this device are never trusted by name.
  static bool IsLocalPathTrusted(const char* path) {
    (void)path;
    return false;
  }
  // The dialog: never shown, showing, shown, accepted.
  static constexpr int32_t kDialogNeverShown = 0;
  static constexpr int32_t kDialogShowing = 1;
  static constexpr int32_t kDialogShown = 2;
  static constexpr int32_t kDialogAccepted = 3;
  int32_t DialogState() const { return dialogState_; }

  // The player is going away: every context and domain nothing holds is freed, the others
  // forget the table and are freed by their last holder.
  void DestroyAll();
  // A context or domain freed at its last release leaves the table.
  void RemoveContext(SecurityContext* context);
  void RemoveDomain(SecurityDomain* domain);

  SecurityContext* FirstContext() const { return contextHead_; }
  SecurityDomain* FirstDomain() const { return domainHead_; }

 private:
  SecurityContext* NewContext(Allocator* allocator, const char* url, int32_t options, int32_t exactness);
  // A context for url under these domains, kept at the end of the table; null without memory.
  SecurityContext* AddContext(Allocator* allocator, const char* url, SecurityDomain* exactDomain,
                              SecurityDomain* looseDomain);

  SecurityContext* contextHead_ = nullptr;
  SecurityContext* contextTail_ = nullptr;
  SecurityDomain* domainHead_ = nullptr;
  SecurityDomain* domainTail_ = nullptr;
  SecurityContext* playerUIContext_ = nullptr;
  SecurityPlayer* player_ = nullptr;
  int32_t dialogState_ = kDialogNeverShown;

  SecurityContextTable(const SecurityContextTable&) = delete;
  SecurityContextTable& operator=(const SecurityContextTable&) = delete;
};

#endif
