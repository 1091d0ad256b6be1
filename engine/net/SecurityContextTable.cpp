// Security contexts kept per URL for the life of the player.
#include "net/SecurityContextTable.h"

#include "foundation/Allocator.h"
#include "net/SecurityContext.h"

#include <cstring>

// A context with the one domain its URL gives (exact and loose alike for now).
struct SecurityContextTable::Entry {
  explicit Entry(Allocator* allocator) {
    context.url.SetAllocator(allocator);
    domain.url.SetAllocator(allocator);
  }
  SecurityContext context;
  SecurityDomain domain;
  Entry* next = nullptr;
};

SecurityContext* SecurityContextTable::GetContextForURL(Allocator* allocator, const char* url) {
  if (!allocator || !url) return nullptr;
  for (Entry* entry = entries_; entry; entry = entry->next) {
    if (std::strcmp(entry->context.url.url.CStr(), url) == 0) return &entry->context;
  }
  Entry* entry = AllocatorNew<Entry>(allocator, allocator);
  if (!entry) return nullptr;
  entry->context.url.Set(url, nullptr, false);
  entry->domain.url = entry->context.url;
  entry->context.exactDomain = &entry->domain;
  entry->context.looseDomain = &entry->domain;
  entry->next = entries_;
  entries_ = entry;
  return &entry->context;
}

void SecurityContextTable::DestroyAll() {
  while (entries_) {
    Entry* entry = entries_;
    entries_ = entry->next;
    AllocatorDelete(entry);
  }
}
