// A queue of script work for the display list: action blocks, constructor entries and
// event-method calls, each for one timeline, run in the order queued once the interpreter
// takes them.
#ifndef VIREO_CORE_ACTIONLIST_H
#define VIREO_CORE_ACTIONLIST_H

#include <cstdint>

class Allocator;
class ScriptThread;
class SecurityContext;

struct ActionEntry {
  // The kind of an entry that runs action bytes (or, without code, a constructor).
  static constexpr int32_t kActions = -1;

  ActionEntry* next;
  const uint8_t* code;  // null for a constructor entry or a method call
  int32_t offset;
  ScriptThread* thread;
  int32_t priority;
  // kActions, or the index of the event method to call on the timeline's object.
  int32_t kind;
  // The sandbox the work runs in, held with a reference; may be null.
  SecurityContext* context;
};

class ActionList {
 public:
  ActionList() = default;
  ~ActionList() { Clear(); }

  void SetAllocator(Allocator* a) { allocator = a; }
  // False when the entry could not be allocated.
  bool Push(const uint8_t* code, int32_t offset, ScriptThread* thread, int32_t priority,
            int32_t kind = ActionEntry::kActions, SecurityContext* context = nullptr);
  // Puts all of other's entries, in order, in front of this queue's and empties other.
  void Prepend(ActionList& other);
  // Takes the first entry off the queue (the caller frees it with FreeEntry), or null.
  ActionEntry* Pop();
  void FreeEntry(ActionEntry* entry);
  // Drops every entry of the timeline; the number dropped. With keepLoadUnload, entries that
  // run the timeline's load or unload clip-event handlers or methods stay queued.
  int RemoveThread(ScriptThread* thread, bool keepLoadUnload = false);
  // Lets every entry go of its sandbox (the player's contexts are about to go).
  void ReleaseContexts();
  int CountFor(const ScriptThread* thread) const;
  int Count() const;
  void Clear();

  ActionEntry* head = nullptr;
  ActionEntry* tail = nullptr;

 private:
  Allocator* allocator = nullptr;

  ActionList(const ActionList&) = delete;
  ActionList& operator=(const ActionList&) = delete;
};

#endif
