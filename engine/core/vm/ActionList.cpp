// The display list's queues of script work.
#include "core/vm/ActionList.h"

#include "core/vm/ActionBlockPool.h"
#include "foundation/Allocator.h"
#include "net/security/SecurityContext.h"

namespace {

// Load and unload work of the timeline: handler blocks known by their code, method calls by
// their index.
bool IsLoadUnloadEntry(ActionQueueTimelines* timelines, const ActionEntry* entry, ScriptThread* thread) {
  if (!thread) return false;
  if (entry->kind != ActionEntry::kActions) return timelines->IsLoadUnloadWork(thread, nullptr, entry->kind);
  return entry->actions && timelines->IsLoadUnloadWork(thread, entry->actions, -1);
}

}  // namespace

void ActionList::FreeActionEntry(ActionEntry* entry) {
  if (entry->context) entry->context->Release();
  if (!pool || !pool->Give(ActionBlockPool::kEntry, entry)) AllocatorFree(entry);
}

void ActionList::Cancel(ActionEntry* entry) {
  entry->actions = nullptr;
  Dequeued(entry);
  entry->thread = nullptr;
  entry->kind = ActionEntry::kActions;
  if (entry->context) entry->context->Release();
  entry->context = nullptr;
}

bool ActionList::Push(const uint8_t* actions, int32_t backExtent, ScriptThread* thread, int32_t length, int32_t kind,
                      SecurityContext* context) {
  if (overflow || !allocator || (thread && !timelines)) return false;
  if (thread && kind != ActionEntry::kActions && !timelines->HasEventMethods(thread)) return false;
  void* block = pool ? pool->Take(ActionBlockPool::kEntry) : nullptr;
  ActionEntry* entry = static_cast<ActionEntry*>(block ? block : AllocatorAlloc(allocator, sizeof(ActionEntry)));
  if (!entry) return false;
  entry->backExtent = backExtent < 0 ? ActionEntry::kUnbounded : backExtent;
  entry->actions = actions;
  entry->thread = thread;
  if (thread) timelines->EntryQueued(thread);
  entry->kind = kind;
  entry->context = context;
  entry->next = nullptr;
  entry->length = length;
  if (context) context->AddRef();
  Append(entry);
  return true;
}

void ActionList::ChangeContext(ActionEntry* entry, SecurityContext* context) {
  if (context) context->AddRef();
  if (entry->context) entry->context->Release();
  entry->context = context;
}

void ActionList::Append(ActionEntry* entry) {
  entry->next = nullptr;
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
}

void ActionList::Prepend(ActionList& other) {
  if (&other == this || !other.head) return;
  other.tail->next = head;
  if (!tail) tail = other.tail;
  head = other.head;
  other.head = other.tail = nullptr;
  ++other.departures;
}

void ActionList::TransferThread(ScriptThread* thread, ActionList& other, bool all) {
  if (&other == this) return;
  for (ActionEntry** link = &head; *link;) {
    ActionEntry* entry = *link;
    if (entry->thread != thread) {
      if (!all) break;
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    ++departures;
    other.Append(entry);
  }
  tail = head;
  while (tail && tail->next) tail = tail->next;
}

ActionEntry* ActionList::Pop() {
  ActionEntry* entry = head;
  if (!entry) return nullptr;
  head = entry->next;
  if (!head) tail = nullptr;
  entry->next = nullptr;
  ++departures;
  // An entry off the queues no longer counts for its timeline.
  Dequeued(entry);
  return entry;
}

void ActionList::RemoveHead() {
  if (ActionEntry* entry = Pop()) FreeActionEntry(entry);
}

void ActionList::FreeEntry(ActionEntry* entry) {
  if (entry) FreeActionEntry(entry);
}

int ActionList::RemoveThread(ScriptThread* thread, bool keepLoadUnload) {
  int removed = 0;
  if (thread && (!timelines || timelines->QueuedEntries(thread) <= 0)) return 0;
  ActionEntry* last = nullptr;
  for (ActionEntry** link = &head; *link;) {
    // Once the timeline has no entry left in any queue, the rest of this one is not its (and
    // the tail, further on, stays).
    if (thread && timelines->QueuedEntries(thread) <= 0) return removed;
    ActionEntry* entry = *link;
    bool keep = entry->thread != thread || (keepLoadUnload && IsLoadUnloadEntry(timelines, entry, thread));
    if (keep) {
      last = entry;
      link = &entry->next;
      continue;
    }
    ++removed;
    if (entry == running) {
      // The interpreter is inside this entry: it is cancelled and freed when the run leaves it.
      Cancel(entry);
      last = entry;
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    ++departures;
    Dequeued(entry);
    FreeActionEntry(entry);
  }
  tail = last;
  return removed;
}

void ActionList::ReleaseContexts() {
  for (ActionEntry* entry = head; entry; entry = entry->next) {
    if (entry->context) entry->context->Release();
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
