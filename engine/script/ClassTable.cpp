// registerClass bindings: a short list per domain, since content registers a handful of
// classes at most.
#include "script/ClassTable.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"

#include <cstring>

// Keeps the bindings in a singly linked list, newest first, where each entry owns a copy of its
// name and one reference on its constructor. Register unbinds an old entry before it adds the new
// one, and Clear drains the list through the same Unbind.
ClassTable::Entry** ClassTable::FindLink(const char* name, bool caseSensitive) {
  for (Entry** link = &head_; *link; link = &(*link)->next) {
    if (VarStrEqual((*link)->name, name, caseSensitive)) return link;
  }
  return nullptr;
}

ScriptObject* ClassTable::Find(const char* name, bool caseSensitive) const {
  for (Entry* entry = head_; entry; entry = entry->next) {
    if (VarStrEqual(entry->name, name, caseSensitive)) return entry->constructor;
  }
  return nullptr;
}

void ClassTable::Unbind(Entry* entry) {
  // The constructor was handed this entry's name buffer, so its class name is cleared while the
  // reference still holds the object and before the buffer is freed.
  entry->constructor->SetClassName(nullptr);
  entry->constructor->Release();
  AllocatorFree(entry->name);
  AllocatorFree(entry);
}

bool ClassTable::Register(const char* name, ScriptObject* constructor, bool caseSensitive) {
  if (!name) return false;
  // The link is the pointer that leads to the entry, either head_ or a predecessor's next, so one
  // assignment unlinks it in both places.
  if (Entry** link = FindLink(name, caseSensitive)) {
    Entry* old = *link;
    *link = old->next;
    Unbind(old);
  }
  if (!constructor) return true;
  const size_t length = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(AllocatorAlloc(allocator_, length));
  auto* entry = static_cast<Entry*>(AllocatorAlloc(allocator_, sizeof(Entry)));
  if (!copy || !entry) {
    AllocatorFree(copy);
    AllocatorFree(entry);
    return false;
  }
  std::memcpy(copy, name, length);
  constructor->AddRef();
  constructor->SetClassName(copy);
  *entry = Entry{copy, constructor, head_};
  head_ = entry;
  return true;
}

void ClassTable::MarkUsedProc(ScriptObject* constructor) { GCMark(constructor); }

void ClassTable::MarkAllUsed() {
  for (Entry* entry = head_; entry; entry = entry->next) MarkUsedProc(entry->constructor);
}

void ClassTable::Clear() {
  while (Entry* entry = head_) {
    // Moving head_ on first keeps an entry that is being freed out of the list.
    head_ = entry->next;
    Unbind(entry);
  }
}
