// Security contexts and domains of a player, found by URL and made on first need.
#include "net/SecurityContextTable.h"

#include "script/ClassTable.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/SecurityContext.h"

#include <cstring>

namespace {

bool IsLocalFile(Allocator* allocator, const char* url) {
  UrlResolution resolved(allocator, url, nullptr, false, nullptr);
  return resolved.protocolType == UrlResolution::kProtocolFile;
}

bool IsHttps(const char* text) { return StripPrefix(text, "https:") != nullptr; }

// Content that is not a local file is remote whatever the options say. For a local file, 2 and 3
// are kept as the realm and anything else, such as 1 or 7, gives 1.
int32_t RealmFor(bool localFile, int32_t options) {
  if (!localFile) return kSecurityRealmRemote;
  if (options == kSandboxLocalWithNetwork || options == kSandboxLocalTrusted) return options;
  return kSecurityRealmLocalWithFile;
}

// The URL text was copied whole; a copy cut short by memory would name another place.
bool SetUrl(UrlResolution& out, Allocator* allocator, const char* url) {
  out.SetAllocator(allocator);
  out.Set(url, nullptr, false);
  // Comparing the stored text with the source is how a failed or shortened copy is noticed.
  return std::strcmp(out.url.CStr(), url) == 0;
}

// A new entry of the table with its own copy of the URL; null when memory ran out.
template <typename Entry>
Entry* NewEntryForUrl(Allocator* allocator, const char* url) {
  Entry* entry = AllocatorNew<Entry>(allocator);
  if (!entry) return nullptr;
  // The entry is not linked into a list yet, so deleting it here leaves no pointer to it in the
  // table.
  if (!SetUrl(entry->url, allocator, url)) {
    AllocatorDelete(entry);
    return nullptr;
  }
  return entry;
}

// Entries stay in the order they were made: a lookup finds the oldest match first.
template <typename Entry>
void AppendEntry(Entry*& head, Entry*& tail, Entry* entry) {
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
}

template <typename Entry>
void DeleteEntries(Entry*& head, Entry*& tail) {
  while (head) {
    Entry* entry = head;
    // The head moves on before the entry is freed. Both pointers end null, so a second call does
    // nothing and appending can start afresh.
    head = entry->next;
    AllocatorDelete(entry);
  }
  tail = nullptr;
}

}  // namespace

SecurityDomain* SecurityContextTable::GetDomainForURL(Allocator* allocator, const char* url, int32_t realm,
                                                      bool exact) {
  if (!allocator || !url) return nullptr;
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    if (domain->realm != realm || domain->exact != exact) continue;
    // Exact domains keep HTTPS apart from other schemes, so http and https URLs of one host get
    // two exact domains. Loose domains skip this test.
    if (exact && IsHttps(domain->url.url.CStr()) != IsHttps(url)) continue;
    if (domain->MatchesURL(url, exact)) return domain;
  }
  auto* domain = NewEntryForUrl<SecurityDomain>(allocator, url);
  if (!domain) return nullptr;
  // Realm and exactness are set before the domain is linked, because the search above compares
  // both. The domain keeps the URL that first made it, even when it later serves other URLs it
  // matches.
  domain->realm = realm;
  domain->exact = exact;
  AppendEntry(domainHead_, domainTail_, domain);
  return domain;
}

// Scans every context with the same URL text and lets the last acceptable one win, since the loop
// does not stop at a match. The split flag steers later lookups by context: contexts passed over
// for exactness or realm are marked, and the one returned is unmarked. For example, with a version
// 6 and a version 8 context for one URL, a loose lookup marks the second and returns the first; a
// by-context lookup then skips the marked exact one and also returns the first.
SecurityContext* SecurityContextTable::GetContextForURL(Allocator* allocator, const char* url, int32_t options,
                                                        int32_t exactness) {
  if (!allocator || !url) return nullptr;
  bool wantExact = exactness == kSecurityExactnessExact;
  bool localFile = IsLocalFile(allocator, url);
  SecurityContext* found = nullptr;
  for (SecurityContext* context = contextHead_; context; context = context->next) {
    // A clone has the same URL text as its source and would otherwise be returned to ordinary
    // content.
    if (context->flags & SecurityContext::kFlagLibraryClone) continue;
    if (std::strcmp(context->url.url.CStr(), url) != 0) continue;
    if (exactness != kSecurityExactnessByContext && context->IsExact() != wantExact) {
      // The same URL under the other matching rule needs a context of its own.
      context->split = true;
      continue;
    }
    if (exactness == kSecurityExactnessByContext && context->split && context->IsExact()) continue;
    if (localFile) {
      int32_t realm = context->GetRealm();
      // Only realms 1 and 2 exclude each other, so file access and network access are not mixed in
      // one context. A trusted context satisfies any option, and options 0 and 3 accept any realm.
      if ((realm == kSecurityRealmLocalWithNetwork && options == kSandboxLocalWithFile) ||
          (realm == kSecurityRealmLocalWithFile && options == kSandboxLocalWithNetwork)) {
        context->split = true;
        continue;
      }
    }
    found = context;
  }
  if (found) {
    found->split = false;
    return found;
  }
  // Without a definite exactness there is no telling which domains a new context needs, so such
  // lookups only find.
  if (exactness == kSecurityExactnessByContext || options == kSandboxFindOnly) return nullptr;
  return NewContext(allocator, url, options, exactness);
}

SecurityContext* SecurityContextTable::NewContext(Allocator* allocator, const char* url, int32_t options,
                                                  int32_t exactness) {
  int32_t realm = RealmFor(IsLocalFile(allocator, url), options);
  SecurityDomain* exactDomain = GetDomainForURL(allocator, url, realm, true);
  // An exact context gets no loose domain, so GetSecurityDomain returns null when asked for the
  // loose one. A new context starts at version 0, and outside the player UI it counts as exact
  // only once its version is 7 or more.
  SecurityDomain* looseDomain =
      exactness == kSecurityExactnessExact ? nullptr : GetDomainForURL(allocator, url, realm, false);
  // A domain made before the failure stays in the table, where a later attempt finds it again.
  if (!exactDomain || (exactness != kSecurityExactnessExact && !looseDomain)) return nullptr;
  return AddContext(allocator, url, exactDomain, looseDomain);
}

SecurityContext* SecurityContextTable::AddContext(Allocator* allocator, const char* url, SecurityDomain* exactDomain,
                                                  SecurityDomain* looseDomain) {
  auto* context = NewEntryForUrl<SecurityContext>(allocator, url);
  if (!context) return nullptr;
  context->exactDomain = exactDomain;
  context->looseDomain = looseDomain;
  context->table = this;
  AppendEntry(contextHead_, contextTail_, context);
  return context;
}

SecurityContext* SecurityContextTable::MakeStandardLibraryClone(Allocator* allocator, const SecurityContext* source) {
  if (!allocator || !source) return nullptr;
  // The clone points at the source's own domains, so it shares their global objects and class
  // tables.
  SecurityContext* context = AddContext(allocator, source->url.url.CStr(), source->exactDomain, source->looseDomain);
  if (!context) return nullptr;
  context->version = source->version;
  // The other flags carry over, so a media-only source gives a media-only clone.
  context->flags = uint8_t(source->flags | SecurityContext::kFlagLibraryClone);
  return context;
}

bool SecurityContextTable::GetGlobalObjects(Allocator* allocator, ScriptObject*** objects, int32_t* count) const {
  *objects = nullptr;
  *count = 0;
  int32_t total = 0;
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) total += domain->globalObject ? 1 : 0;
  // Having no global objects counts as success, with a null array and a count of 0.
  if (total == 0) return true;
  auto** array = static_cast<ScriptObject**>(AllocatorAlloc(allocator, sizeof(ScriptObject*) * size_t(total)));
  if (!array) return false;
  // Must pick domains by the same test as the counting pass, or the array would be overrun or
  // partly unfilled.
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    if (domain->globalObject) array[(*count)++] = domain->globalObject;
  }
  *objects = array;
  return true;
}

void SecurityContextTable::MarkAllUsed() {
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    if (domain->classTable) domain->classTable->MarkAllUsed();
  }
}

void SecurityContextTable::DestroyClassTablesAndCallbacks() {
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    AllocatorDelete(domain->classTable);
    // The domains can outlive this call, so the pointer is cleared to keep MarkAllUsed and a
    // second call off the freed table.
    domain->classTable = nullptr;
  }
}

void SecurityContextTable::DestroyAll() {
  // Class tables go first, while the domains that lead to them still exist. Contexts go before
  // domains because they point at them. The destructor calls this too, and repeating it on an
  // emptied table does nothing.
  DestroyClassTablesAndCallbacks();
  DeleteEntries(contextHead_, contextTail_);
  DeleteEntries(domainHead_, domainTail_);
}
