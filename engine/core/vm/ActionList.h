// A queue of script work for the display list: action blocks, constructor entries and
// event-method calls, each for one timeline, run in the order queued once the interpreter
// takes them.
#ifndef VIREO_CORE_VM_ACTIONLIST_H
#define VIREO_CORE_VM_ACTIONLIST_H

#include <cstdint>

class ActionBlockPool;
class Allocator;
class ScriptThread;
class SecurityContext;
struct ActionEntry;
class ActionList;

// What the queues need of the timelines their entries are for, which they hold only as opaque
// pointers; the script machine's host provides it.
class ActionQueueTimelines {
 public:
  // Each timeline counts its entries in all queues: a removal of its entries stops once the
  // count is down to zero.
  virtual void EntryQueued(ScriptThread* timeline) = 0;
  virtual void EntryDequeued(ScriptThread* timeline) = 0;
  virtual int32_t QueuedEntries(ScriptThread* timeline) = 0;
  // The first of the timeline's queued entries, which link on through their own chain: a
  // timeline's entries are found without walking the queues, so that freeing a tree of clips
  // costs in proportion to the tree, not to the tree times the queues.
  virtual ActionEntry*& QueuedEntryChain(ScriptThread* timeline) = 0;
  // Whether the timeline's movie has event methods (SWF 6 on); false without a movie.
  virtual bool HasEventMethods(ScriptThread* timeline) = 0;
  // Whether a handler block of the timeline's clip events (actions), or its event method of
  // that index (actions null), runs on load or unload.
  virtual bool IsLoadUnloadWork(ScriptThread* timeline, const uint8_t* actions, int32_t methodIndex) = 0;

 protected:
  ~ActionQueueTimelines() = default;
};

struct ActionEntry {
  // The kind of an entry that runs action bytes (or, without code, a constructor).
  static constexpr int32_t kActions = -1;
  // A back extent or length that the entry does not bound (the movie's data bounds it).
  static constexpr int32_t kUnbounded = 0x7FFFFFFF;

  // Bytes before actions that still belong to the same buffer: how far back a jump may go.
  int32_t backExtent;
  // kActions, or the index of the event method to call on the timeline's object.
  int32_t kind;
  // Bytes available from actions onward.
  int32_t length;
  const uint8_t* actions;  // null for a constructor entry, a method call or a cancelled entry
  ScriptThread* thread;
  // The sandbox the work runs in, held with a reference; may be null.
  SecurityContext* context;
  ActionEntry* next;
  // The queue's link back, and the queue the entry is in (null once taken off).
  ActionEntry* prev;
  ActionList* queue;
  // The other queued entries of the same timeline, in any queue.
  ActionEntry* timelineNext;
  ActionEntry* timelinePrev;

  // Moves the entry's start by delta bytes (so that it resumes there after a call) and sets
  // delta to 0.
  void JumpRelative(int32_t& delta) {
    if (!actions) return;
    actions += delta;
    if (backExtent != kUnbounded) backExtent += delta;
    if (length != kUnbounded) length -= delta;
    delta = 0;
  }
};

class ActionList {
 public:
  ActionList() = default;
  ~ActionList() { Clear(); }

  // The queue's entries come from the allocator; their timelines count them, and are asked
  // about them, through t.
  void Bind(Allocator* a, ActionQueueTimelines* t) {
    allocator = a;
    timelines = t;
  }
  // Entries of a call's own list come from and go back to the run's pool while it keeps
  // blocks (a call in a recursion takes no allocation for its entry).
  void UsePool(ActionBlockPool* p) { pool = p; }
  // False when the entry was refused (an aborted queue, an event method for a movie that
  // has none, a timeline on a queue bound without timelines) or could not be allocated. A
  // negative back extent is unbounded.
  bool Push(const uint8_t* actions, int32_t backExtent, ScriptThread* thread, int32_t length,
            int32_t kind = ActionEntry::kActions, SecurityContext* context = nullptr);
  // A call's own list keeps its one entry when its call returns (Park), off its timeline's
  // count: PushParked gives it the values Push would (a call of the same function comes
  // next), else the parked entry goes and Push decides.
  void Park() {
    if (head != tail) {
      Clear();
      return;
    }
    if (!head) return;
    Dequeued(head);
    head->thread = nullptr;
  }
  bool PushParked(const uint8_t* actions, int32_t backExtent, ScriptThread* thread, int32_t length,
                  SecurityContext* context) {
    ActionEntry* entry = head;
    if (!entry || entry != tail || entry->thread || overflow || !allocator || (thread && !timelines)) {
      Clear();
      return Push(actions, backExtent, thread, length, ActionEntry::kActions, context);
    }
    if (entry->context != context) ChangeContext(entry, context);
    entry->backExtent = backExtent < 0 ? ActionEntry::kUnbounded : backExtent;
    entry->actions = actions;
    entry->thread = thread;
    Queued(entry);
    entry->kind = ActionEntry::kActions;
    entry->length = length;
    return true;
  }
  // Puts all of other's entries, in order, in front of this queue's and empties other.
  void Prepend(ActionList& other);
  // Moves the timeline's entries to the end of other, in order: with all false only the
  // leading run of them, up to the first entry of another timeline.
  void TransferThread(ScriptThread* thread, ActionList& other, bool all);
  // Takes the first entry off the queue (the caller frees it with FreeEntry), or null.
  ActionEntry* Pop();
  // Unlinks and frees the first entry.
  void RemoveHead();
  void FreeEntry(ActionEntry* entry);
  // Drops every entry of the timeline; the number dropped. With keepLoadUnload, entries that
  // run the timeline's load or unload clip-event handlers or methods stay queued.
  int RemoveThread(ScriptThread* thread, bool keepLoadUnload = false);
  // Lets every entry go of its sandbox (the player's contexts are about to go).
  void ReleaseContexts();
  int CountFor(const ScriptThread* thread) const;
  int Count() const;
  void Clear();
  // While set the queue refuses every new entry (scripts were stopped for good).
  void SetOverflow(bool flag) { overflow = flag ? 1 : 0; }
  bool Overflowed() const { return overflow != 0; }

  ActionEntry* head = nullptr;
  ActionEntry* tail = nullptr;
  // The entry the interpreter is running: removing its timeline cancels it in place.
  const ActionEntry* running = nullptr;
  // Entries that left the queue (taken off, freed or moved to another): while it stands, an
  // entry seen in the queue before is still in it, the same entry.
  uint32_t departures = 0;

 private:
  // The entry runs in another sandbox, held with a reference.
  void ChangeContext(ActionEntry* entry, SecurityContext* context);
  void Append(ActionEntry* entry);
  // Cancels the entry in place; the interpreter skips it when it comes to it.
  void Cancel(ActionEntry* entry);
  // The entry (already in this queue, or its only one) counts for its timeline and joins its
  // chain; Dequeued undoes both.
  void Queued(ActionEntry* entry);
  void Dequeued(ActionEntry* entry);
  // Takes the entry out of this queue's links (its timeline's chain stays).
  void Unlink(ActionEntry* entry);
  void FreeActionEntry(ActionEntry* entry);

  Allocator* allocator = nullptr;
  ActionBlockPool* pool = nullptr;
  ActionQueueTimelines* timelines = nullptr;
  uint32_t overflow = 0;

  ActionList(const ActionList&) = delete;
  ActionList& operator=(const ActionList&) = delete;
};

#endif
