// Security contexts and domains of a player, found by URL and made on first need.
#include "net/security/SecurityContextTable.h"

#include "script/ClassTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/UrlResolution.h"

#include <cstring>

namespace {

// Finds or makes the context and the domains that a URL stands for, and lets them go at the end.
// GetContextForURL searches the contexts and, failing that, has NewContext work out the realm,
// fetch the domains through GetDomainForURL and join them in AddContext, which counts a reference
// on each domain. The entries returned carry no reference for the caller; new ones start at a
// count of 0 and stay listed until a last release or DestroyAll. MarkUsedDomains belongs between
// the collector's marking and its sweep.
bool IsLocalFile(Allocator* allocator, const char* url) {
  UrlResolution resolved(allocator, url, nullptr, false, nullptr);
  return resolved.protocolType == UrlResolution::kProtocolFile;
}

bool IsHttps(const char* text) { return StripPrefix(text, "https:") != nullptr; }

// What the local-file dialog names of a context: a local file's path, else its URL.
const char* LocalPathOf(const SecurityContext* context) {
  const char* url = context->url.url.CStr();
  const char* path = StripPrefix(url, "file://");
  return path ? path : url;
}

int32_t RealmFor(bool localFile, int32_t options) {
  // The two option values returned here are the same numbers as their realms. For a local file,
  // options 0, 1 or 7 give realm 1, while 2 and 3 stay as they are; a remote URL ignores options.
  if (!localFile) return kSecurityRealmRemote;
  if (options == kSandboxLocalWithNetwork || options == kSandboxLocalTrusted) return options;
  return kSecurityRealmLocalWithFile;
}

// The URL text was copied whole; a copy cut short by memory would name another place.
bool SetUrl(UrlResolution& out, Allocator* allocator, const char* url) {
  out.SetAllocator(allocator);
  out.Set(url, nullptr, false);
  return std::strcmp(out.url.CStr(), url) == 0;
}

// A new entry of the table with its own copy of the URL; null when memory ran out.
template <typename Entry>
Entry* NewEntryForUrl(Allocator* allocator, const char* url) {
  Entry* entry = AllocatorNew<Entry>(allocator);
  if (!entry) return nullptr;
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

// Takes entry out of the list; nothing happens when it is not there.
template <typename Entry>
void UnlinkEntry(Entry*& head, Entry*& tail, Entry* entry) {
  Entry* previous = nullptr;
  for (Entry* at = head; at; previous = at, at = at->next) {
    if (at != entry) continue;
    if (previous) {
      previous->next = at->next;
    } else {
      head = at->next;
    }
    // Taking out the last entry moves the tail back to the one before it, or to null when it was
    // the only one; otherwise the next append would write to a removed entry.
    if (tail == at) tail = previous;
    at->next = nullptr;
    return;
  }
}

// The table goes: unreferenced entries are freed, referenced ones are let go of (their
// holders free them later, without a table).
template <typename Entry>
void ReleaseEntries(Entry*& head, Entry*& tail) {
  while (head) {
    Entry* entry = head;
    head = entry->next;
    entry->next = nullptr;
    // Cleared before the delete, so the destructor does not call back into a list being taken
    // apart, and a held entry does not reach for the table after it is gone.
    entry->table = nullptr;
    if (entry->refCount <= 0) AllocatorDelete(entry);
  }
  tail = nullptr;
}

}  // namespace

SecurityDomain* SecurityContextTable::GetDomainForURL(Allocator* allocator, const char* url, int32_t realm,
                                                      bool exact) {
  if (!allocator || !url) return nullptr;
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    if (domain->realm != realm || domain->exact != exact) continue;
    // The exact domains of one host are kept apart by scheme, because SecurityDomain::CanAccess
    // lets a domain reach itself without a further test. Sharing one would let the HTTP page into
    // the HTTPS page. Loose domains make no such split.
    if (exact && IsHttps(domain->url.url.CStr()) != IsHttps(url)) continue;
    if (domain->MatchesURL(url, exact)) return domain;
  }
  auto* domain = NewEntryForUrl<SecurityDomain>(allocator, url);
  if (!domain) return nullptr;
  domain->realm = realm;
  domain->exact = exact;
  domain->table = this;
  AppendEntry(domainHead_, domainTail_, domain);
  return domain;
}

SecurityContext* SecurityContextTable::GetContextForURL(Allocator* allocator, const char* url, int32_t options,
                                                        int32_t exactness) {
  if (!allocator || !url) return nullptr;
  if (StripPrefixCaseSensitive(url, kSettingsPageUrl)) return GetPlayerUIContext(allocator);
  bool wantExact = exactness == kSecurityExactnessExact;
  bool localFile = IsLocalFile(allocator, url);
  SecurityContext* found = nullptr;
  // The loop runs to the end: the newest match wins, and contexts passed over for their exactness
  // or realm get their split flag on the way.
  for (SecurityContext* context = contextHead_; context; context = context->next) {
    if (context->flags & SecurityContext::kFlagLibraryClone) continue;
    if (std::strcmp(context->url.url.CStr(), url) != 0) continue;
    if (exactness != kSecurityExactnessByContext && context->IsExact() != wantExact) {
      // The same URL under the other matching rule needs a context of its own.
      context->split = true;
      continue;
    }
    // Suppose a URL has an exact context A. A loose lookup passes over A, sets its split and makes
    // a loose context B. A lookup by context then skips A, which is split and exact, and finds B.
    if (exactness == kSecurityExactnessByContext && context->split && context->IsExact()) continue;
    if (localFile) {
      int32_t realm = context->GetRealm();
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
  if (exactness == kSecurityExactnessByContext || options == kSandboxFindOnly) return nullptr;
  return NewContext(allocator, url, options, exactness);
}

SecurityContext* SecurityContextTable::NewContext(Allocator* allocator, const char* url, int32_t options,
                                                  int32_t exactness) {
  int32_t realm = RealmFor(IsLocalFile(allocator, url), options);
  SecurityDomain* exactDomain = GetDomainForURL(allocator, url, realm, true);
  SecurityDomain* looseDomain =
      exactness == kSecurityExactnessExact ? nullptr : GetDomainForURL(allocator, url, realm, false);
  // A domain made before the other one failed stays in the table with a count of 0, where a later
  // lookup can find it.
  if (!exactDomain || (exactness != kSecurityExactnessExact && !looseDomain)) return nullptr;
  return AddContext(allocator, url, exactDomain, looseDomain);
}

SecurityContext* SecurityContextTable::AddContext(Allocator* allocator, const char* url, SecurityDomain* exactDomain,
                                                  SecurityDomain* looseDomain) {
  auto* context = NewEntryForUrl<SecurityContext>(allocator, url);
  if (!context) return nullptr;
  context->exactDomain = exactDomain;
  context->looseDomain = looseDomain;
  exactDomain->AddRef();
  if (looseDomain) looseDomain->AddRef();
  context->table = this;
  AppendEntry(contextHead_, contextTail_, context);
  return context;
}

SecurityContext* SecurityContextTable::MakeStandardLibraryClone(Allocator* allocator, const SecurityContext* source) {
  if (!allocator || !source) return nullptr;
  // The clone shares the source's domains, with a reference of its own on each, so access checks
  // see the same domain for both. Tunnels the source opened for itself stay with the source.
  SecurityContext* context = AddContext(allocator, source->url.url.CStr(), source->exactDomain, source->looseDomain);
  if (!context) return nullptr;
  context->version = source->version;
  context->flags = uint8_t(source->flags | SecurityContext::kFlagLibraryClone);
  return context;
}

bool SecurityContextTable::GetGlobalObjects(Allocator* allocator, ScriptObject*** objects, int32_t* count) const {
  *objects = nullptr;
  *count = 0;
  int32_t total = 0;
  // With no globals the answer is true with a null array, which is not a failure. The pointers
  // handed out carry no references.
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) total += domain->globalObject ? 1 : 0;
  if (total == 0) return true;
  auto** array = static_cast<ScriptObject**>(AllocatorAlloc(allocator, sizeof(ScriptObject*) * size_t(total)));
  if (!array) return false;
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

namespace {

void NoteInUse(SecurityContext* context) {
  if (!context) return;
  if (context->exactDomain) context->exactDomain->collectorInUse = true;
  if (context->looseDomain) context->looseDomain->collectorInUse = true;
}

}  // namespace

// Splits the holders of each context into script objects and the rest. A context with a count of
// 3, of which objects hold 2, has one outside holder, so its domains are in use. With all 3 held
// by objects, it puts them in use only if the marking reached one of those objects.
void SecurityContextTable::MarkUsedDomains(ScriptObjectTable* objects) {
  for (SecurityContext* context = contextHead_; context; context = context->next) context->collectorRefs = 0;
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    domain->collectorRefs = 0;
    domain->collectorInUse = false;
    domain->collectorMarked = false;
  }
  for (ScriptObject* object = objects ? objects->Head() : nullptr; object; object = object->TableNext()) {
    // An object can hold two contexts, and each pointer is a reference to count; one left out
    // would look like an outside holder and keep the domain in use.
    if (SecurityContext* context = object->GetSecurityContext()) ++context->collectorRefs;
    if (SecurityContext* context = object->GetRepairedSecurityContext()) ++context->collectorRefs;
  }
  for (SecurityContext* context = contextHead_; context; context = context->next) {
    if (context->exactDomain) ++context->exactDomain->collectorRefs;
    if (context->looseDomain) ++context->looseDomain->collectorRefs;
    // References beyond the objects' are holders outside the collection.
    if (context->refCount > context->collectorRefs) NoteInUse(context);
  }
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    // The same test for domains: a count of 3 with two contexts over it means that something
    // besides a context, such as a policy file, holds it.
    if (domain->refCount > domain->collectorRefs) domain->collectorInUse = true;
  }
  // Marking a domain's roots reaches more objects, whose contexts put more domains in use.
  for (bool marked = true; marked;) {
    marked = false;
    for (ScriptObject* object = objects ? objects->Head() : nullptr; object; object = object->TableNext()) {
      // White objects were not reached by the marking so far, so their contexts prove nothing yet;
      // a later round may find them marked.
      if (object->IsWhite()) continue;
      NoteInUse(object->GetSecurityContext());
      NoteInUse(object->GetRepairedSecurityContext());
    }
    for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
      if (!domain->collectorInUse || domain->collectorMarked) continue;
      // Each domain is marked once at most, so the rounds end: the first one that marks no domain
      // stops the loop.
      domain->collectorMarked = true;
      marked = true;
      GCMark(domain->globalObject);
      if (domain->classTable) domain->classTable->MarkAllUsed();
    }
  }
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    if (domain->collectorInUse) continue;
    AllocatorDelete(domain->classTable);
    domain->classTable = nullptr;
    // Unmarked, the global goes with the sweep; the domain only lets go of it.
    if (ScriptObject* global = domain->globalObject) {
      domain->globalObject = nullptr;
      global->SetDomainForGlobalObject(nullptr);
    }
  }
}

void SecurityContextTable::DestroyClassTablesAndCallbacks() {
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) {
    AllocatorDelete(domain->classTable);
    domain->classTable = nullptr;
  }
  DestroyCallbacks();
}

void SecurityContextTable::DestroyAll() {
  DestroyClassTablesAndCallbacks();
  // The table's own hold on the settings pages' context goes first.
  if (SecurityContext* ui = playerUIContext_) {
    playerUIContext_ = nullptr;
    ui->Release();
  }
  // Unreferenced contexts go first: they release their domains.
  for (SecurityContext* context = contextHead_; context;) {
    SecurityContext* next = context->next;
    if (context->refCount <= 0) {
      UnlinkEntry(contextHead_, contextTail_, context);
      context->table = nullptr;
      AllocatorDelete(context);
    }
    context = next;
  }
  // Contexts go before domains: one that is still held keeps its references on its domains, so
  // ReleaseEntries leaves those domains alive for it.
  ReleaseEntries(contextHead_, contextTail_);
  ReleaseEntries(domainHead_, domainTail_);
}

bool SecurityContextTable::ShowLocalFileFailDialog(const char* path, int32_t version, const char* otherPath) {
  (void)version;
  if (player_ && player_->LocalSecurityDialogAllowed() && dialogState_ == kDialogNeverShown) {
    // Set before the call, so a refusal that comes up while the dialog is open does not open a
    // second one.
    dialogState_ = kDialogShowing;
    player_->ShowLocalSecurityDialog(path ? path : "", otherPath ? otherPath : "");
    dialogState_ = kDialogShown;
  }
  return dialogState_ == kDialogAccepted;
}

bool SecurityContextTable::ShowLocalFileFailDialog(const SecurityContext* first, const SecurityContext* second) {
  // Refuses without a dialog when first is not local-with-file, so callers must put that side
  // first.
  if (!first || !second || first->GetRealm() != kSecurityRealmLocalWithFile) return false;
  return ShowLocalFileFailDialog(LocalPathOf(first), first->version, LocalPathOf(second));
}

SecurityContext* SecurityContextTable::GetPlayerUIContext(Allocator* allocator) {
  if (playerUIContext_) return playerUIContext_;
  SecurityContext* context = NewContext(allocator, kSettingsPageUrl, kSandboxLocalWithFile, kSecurityExactnessExact);
  if (!context) return nullptr;
  // No ordinary domain matches the settings page in MatchesURL, so NewContext made a new domain
  // and the flag does not land on one shared with other content.
  context->exactDomain->isPlayerUI = true;
  // The table keeps it for the player's life.
  context->AddRef();
  playerUIContext_ = context;
  return context;
}

SecurityDomain* SecurityContextTable::GetDomainForPolicyFile(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  GlintString url(allocator, 0, GlintString::kDefaultIncrement);
  if (!std::strchr(text, ':')) url.AppendString("http://");
  url.AppendString(text);
  if (!url.CStr() || url.Length() < int(std::strlen(text))) return nullptr;
  UrlResolution parts(allocator, url.CStr(), nullptr, false, nullptr);
  if (parts.protocolType != UrlResolution::kProtocolHttp && parts.protocolType != UrlResolution::kProtocolFtp) {
    return nullptr;
  }
  // This is the record that exact remote contexts of the host use, so both see the same
  // meta-policy fields. HTTP and HTTPS pages of one host have separate records.
  return GetDomainForURL(allocator, url.CStr(), kSecurityRealmRemote, true);
}

void SecurityContextTable::DestroyCallbacks() {
  for (SecurityDomain* domain = domainHead_; domain; domain = domain->next) domain->DestroyUserTrustQueue();
}

void SecurityContextTable::RemoveContext(SecurityContext* context) {
  UnlinkEntry(contextHead_, contextTail_, context);
  // ~SecurityContext calls this; without it GetPlayerUIContext would go on returning the freed
  // context.
  if (playerUIContext_ == context) playerUIContext_ = nullptr;
}

void SecurityContextTable::RemoveDomain(SecurityDomain* domain) { UnlinkEntry(domainHead_, domainTail_, domain); }
