// The display list's queues of script work.
#include "core/vm/ActionList.h"

#include "core/vm/ActionBlockPool.h"
#include "foundation/Allocator.h"
#include "net/security/SecurityContext.h"

namespace {

// Load and unload work of the timeline: handler blocks known by their code, method calls by
// their index.
bool IsLoadUnloadEntry(ActionQueueTimelines* timelines, const ActionEntry* entry, ScriptThread* thread) {
  // An entry without a timeline (parked or cancelled) never counts as load or unload work, so
  // RemoveThread drops it even with keepLoadUnload set.
  if (!thread) return false;
  if (entry->kind != ActionEntry::kActions) return timelines->IsLoadUnloadWork(thread, nullptr, entry->kind);
  // A constructor entry carries no actions and so is not held back by keepLoadUnload.
  return entry->actions && timelines->IsLoadUnloadWork(thread, entry->actions, -1);
}

}  // namespace

// Joins the entry to the front of its timeline's chain, so the chain runs newest first and not in
// queue order. The entry's thread must be set before the call; without one, both chain links just
// become null.
void ActionList::Queued(ActionEntry* entry) {
  ScriptThread* thread = entry->thread;
  entry->timelineNext = entry->timelinePrev = nullptr;
  if (!thread || !timelines) return;
  timelines->EntryQueued(thread);
  // A reference to the head the timeline keeps, so the assignment below changes the timeline's own
  // chain.
  ActionEntry*& first = timelines->QueuedEntryChain(thread);
  entry->timelineNext = first;
  if (first) first->timelinePrev = entry;
  first = entry;
}

// Works from the entry's thread, so a caller that clears the thread must do so afterwards, as
// Cancel and Park do.
void ActionList::Dequeued(ActionEntry* entry) {
  ScriptThread* thread = entry->thread;
  if (!thread || !timelines) return;
  timelines->EntryDequeued(thread);
  if (entry->timelinePrev) {
    entry->timelinePrev->timelineNext = entry->timelineNext;
  } else {
    ActionEntry*& first = timelines->QueuedEntryChain(thread);
    // An entry with no previous link moves the chain's head on only when it really is the head.
    if (first == entry) first = entry->timelineNext;
  }
  if (entry->timelineNext) entry->timelineNext->timelinePrev = entry->timelinePrev;
  entry->timelineNext = entry->timelinePrev = nullptr;
}

// The entry must be in this very queue: with no previous link it is taken for the head, and this
// queue's head is overwritten.
void ActionList::Unlink(ActionEntry* entry) {
  if (entry->prev) {
    entry->prev->next = entry->next;
  } else {
    head = entry->next;
  }
  if (entry->next) {
    entry->next->prev = entry->prev;
  } else {
    tail = entry->prev;
  }
  entry->next = entry->prev = nullptr;
  entry->queue = nullptr;
  ++departures;
}

// Nothing is unlinked here, so the entry must already be off both its queue and its timeline's
// chain. The allocator takes the block when there is no pool or the pool declines it.
void ActionList::FreeActionEntry(ActionEntry* entry) {
  if (entry->context) entry->context->Release();
  if (!pool || !pool->Give(ActionBlockPool::kEntry, entry)) AllocatorFree(entry);
}

// The entry stays linked in the queue. With no code, no timeline and the kind back at kActions, it
// can no longer be taken for a method call.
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
  // A block from the pool is reused memory, so every field gets written: those here, the queue
  // links by Append, the timeline links by Queued.
  entry->backExtent = backExtent < 0 ? ActionEntry::kUnbounded : backExtent;
  entry->actions = actions;
  entry->thread = thread;
  entry->kind = kind;
  entry->context = context;
  entry->next = nullptr;
  entry->length = length;
  if (context) context->AddRef();
  Append(entry);
  Queued(entry);
  return true;
}

void ActionList::ChangeContext(ActionEntry* entry, SecurityContext* context) {
  // The new reference is taken before the old one goes, so passing the context already held cannot
  // free it in between.
  if (context) context->AddRef();
  if (entry->context) entry->context->Release();
  entry->context = context;
}

void ActionList::Append(ActionEntry* entry) {
  entry->next = nullptr;
  entry->prev = tail;
  entry->queue = this;
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
}

// With C, D here and A, B in other, the result is A, B, C, D. Timeline counts and chains span all
// queues and need no change.
void ActionList::Prepend(ActionList& other) {
  if (&other == this || !other.head) return;
  // RemoveThread tells a queue's entries by this field, so it has to follow the move.
  for (ActionEntry* entry = other.head; entry; entry = entry->next) entry->queue = this;
  other.tail->next = head;
  if (head) head->prev = other.tail;
  if (!tail) tail = other.tail;
  head = other.head;
  other.head = other.tail = nullptr;
  ++other.departures;
}

// For the queue A1 A2 B1 A3 and timeline A, all false moves A1 and A2, all true moves A3 as well.
// The entries stay counted for their timeline throughout.
void ActionList::TransferThread(ScriptThread* thread, ActionList& other, bool all) {
  if (&other == this) return;
  for (ActionEntry* entry = head; entry;) {
    // Read first, because Unlink and Append both clear the entry's next link.
    ActionEntry* following = entry->next;
    if (entry->thread != thread) {
      if (!all) break;
      entry = following;
      continue;
    }
    Unlink(entry);
    other.Append(entry);
    entry = following;
  }
}

// The popped entry keeps its thread and its context reference; the reference is released when
// FreeEntry gets it.
ActionEntry* ActionList::Pop() {
  ActionEntry* entry = head;
  if (!entry) return nullptr;
  Unlink(entry);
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
  if (thread && (!timelines || timelines->QueuedEntries(thread) <= 0)) return 0;
  int removed = 0;
  // A timeline's entries are reached through its own chain; only entries without a timeline
  // (parked or cancelled ones) need the walk of the queue.
  ActionEntry* entry = thread ? timelines->QueuedEntryChain(thread) : head;
  while (entry) {
    // Taken before the entry is cancelled or freed, either of which would lose the link.
    ActionEntry* following = thread ? entry->timelineNext : entry->next;
    // The timeline's chain runs through other queues too, and their entries are passed over here.
    const bool mine = thread ? entry->queue == this : entry->thread == nullptr;
    if (!mine || (keepLoadUnload && IsLoadUnloadEntry(timelines, entry, thread))) {
      entry = following;
      continue;
    }
    ++removed;
    if (entry == running) {
      // The interpreter is inside this entry: it is cancelled and freed when the run leaves it.
      Cancel(entry);
    } else {
      Unlink(entry);
      Dequeued(entry);
      FreeActionEntry(entry);
    }
    entry = following;
  }
  return removed;
}

// The entries stay queued and later run with a null context.
void ActionList::ReleaseContexts() {
  for (ActionEntry* entry = head; entry; entry = entry->next) {
    if (entry->context) entry->context->Release();
    entry->context = nullptr;
  }
}

// A null thread counts the entries without a timeline.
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
