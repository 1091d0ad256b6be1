// The player's table of security contexts and domains: a URL is mapped to the context its
// content runs under, and that context to the exact-match and superdomain-match domains
// its access is decided by. Contexts and domains live as long as the table.
#ifndef VIREO_NET_SECURITYCONTEXTTABLE_H
#define VIREO_NET_SECURITYCONTEXTTABLE_H

#include <cstdint>

class Allocator;
class ScriptObject;
class SecurityContext;
class SecurityDomain;

class SecurityContextTable {
 public:
  SecurityContextTable() = default;
  ~SecurityContextTable() { DestroyAll(); }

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
  // The context content of url runs under (options: SecuritySandboxOptions; exactness:
  // SecurityExactness). A missing one is made from the allocator unless options is 0 or
  // exactness is 0. The table keeps it; null for a null URL or when memory runs out.
  SecurityContext* GetContextForURL(Allocator* allocator, const char* url, int32_t options, int32_t exactness);
  // The first domain that covers url with this realm and exactness, made when there is none.
  SecurityDomain* GetDomainForURL(Allocator* allocator, const char* url, int32_t realm, bool exact);
  // Frees every context and domain (the player is going away).
  void DestroyAll();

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

  SecurityContextTable(const SecurityContextTable&) = delete;
  SecurityContextTable& operator=(const SecurityContextTable&) = delete;
};

#endif
