// The display list's queues of script work.
#include "core/ActionList.h"

#include "core/ScriptThread.h"
#include "foundation/Allocator.h"

bool ActionList::Push(const uint8_t* code, int32_t offset, ScriptThread* thread, int32_t priority) {
  ActionEntry* entry = allocator ? static_cast<ActionEntry*>(AllocatorAlloc(allocator, sizeof(ActionEntry))) : nullptr;
  if (!entry) return false;
  entry->next = nullptr;
  entry->code = code;
  entry->offset = offset;
  entry->thread = thread;
  entry->priority = priority;
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
  return true;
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
  if (entry) AllocatorFree(entry);
}

int ActionList::RemoveThread(ScriptThread* thread, bool keepLoadUnload) {
  int removed = 0;
  ActionEntry* last = nullptr;
  for (ActionEntry** link = &head; *link;) {
    ActionEntry* entry = *link;
    bool keep = entry->thread != thread ||
                (keepLoadUnload && thread && entry->code && thread->clipEvents.IsLoadUnload(entry->code, -1));
    if (keep) {
      last = entry;
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    AllocatorFree(entry);
    ++removed;
  }
  tail = last;
  return removed;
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
  while (ActionEntry* entry = Pop()) AllocatorFree(entry);
}
