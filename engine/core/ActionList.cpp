// The display list's queues of script work.
#include "core/ActionList.h"

#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "net/SecurityContext.h"

namespace {

// Queues script work as a singly linked list of entries, each holding a counted reference to its
// sandbox if it has one. Push appends at the tail and Pop unlinks at the head, after which the
// entry belongs to the caller until FreeEntry. Clear and RemoveThread free entries through the
// same helper, so the reference and the block go together. Each operation keeps head and tail both
// null when the queue is empty.
void FreeActionEntry(ActionEntry* entry) {
  if (entry->context) entry->context->Release();
  AllocatorFree(entry);
}

// Load and unload work of the timeline: handler blocks known by their code, method calls by
// their index.
bool IsLoadUnloadEntry(const ActionEntry* entry, ScriptThread* thread) {
  if (!thread) return false;
  // A method call is matched by its index with no code, a handler block by its code with index -1;
  // an action entry without code is a constructor and never counts.
  if (entry->kind != ActionEntry::kActions) return thread->clipEvents.IsLoadUnload(nullptr, entry->kind);
  return entry->code && thread->clipEvents.IsLoadUnload(entry->code, -1);
}

}  // namespace

bool ActionList::Push(const uint8_t* code, int32_t offset, ScriptThread* thread, int32_t priority, int32_t kind,
                      SecurityContext* context) {
  ActionEntry* entry = allocator ? static_cast<ActionEntry*>(AllocatorAlloc(allocator, sizeof(ActionEntry))) : nullptr;
  if (!entry) return false;
  entry->next = nullptr;
  entry->code = code;
  entry->offset = offset;
  entry->thread = thread;
  entry->priority = priority;
  entry->kind = kind;
  entry->context = context;
  if (context) context->AddRef();
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
  return true;
}

void ActionList::Prepend(ActionList& other) {
  if (&other == this || !other.head) return;
  // With A, B in other and C here, B is linked to C and the queue reads A, B, C. The tail moves
  // only if this queue was empty.
  other.tail->next = head;
  if (!tail) tail = other.tail;
  head = other.head;
  other.head = other.tail = nullptr;
}

ActionEntry* ActionList::Pop() {
  ActionEntry* entry = head;
  if (!entry) return nullptr;
  head = entry->next;
  if (!head) tail = nullptr;
  entry->next = nullptr;
  return entry;
}

void ActionList::FreeEntry(ActionEntry* entry) {
  if (entry) FreeActionEntry(entry);
}

int ActionList::RemoveThread(ScriptThread* thread, bool keepLoadUnload) {
  int removed = 0;
  ActionEntry* last = nullptr;
  // link addresses the pointer that leads to the current entry, so removing the head needs no case
  // of its own.
  for (ActionEntry** link = &head; *link;) {
    ActionEntry* entry = *link;
    bool keep = entry->thread != thread || (keepLoadUnload && IsLoadUnloadEntry(entry, thread));
    if (keep) {
      last = entry;
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    FreeActionEntry(entry);
    ++removed;
  }
  // The last entry kept becomes the tail; if none was kept it is null, and the next Push sets head
  // again.
  tail = last;
  return removed;
}

void ActionList::ReleaseContexts() {
  for (ActionEntry* entry = head; entry; entry = entry->next) {
    if (entry->context) entry->context->Release();
    // Cleared so that FreeActionEntry does not release the same reference a second time.
    entry->context = nullptr;
  }
}

int ActionList::CountFor(const ScriptThread* thread) const {
  int count = 0;
  for (const ActionEntry* entry = head; entry; entry = entry->next) count += entry->thread == thread ? 1 : 0;
  return count;
}

int ActionList::Count() const {
  int count = 0;
  for (const ActionEntry* entry = head; entry; entry = entry->next) ++count;
  return count;
}

void ActionList::Clear() {
  while (ActionEntry* entry = Pop()) FreeActionEntry(entry);
}
