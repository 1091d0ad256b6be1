// The object table, the marking of what is reachable, and the sweep.
#include "script/ScriptObjectTable.h"

#include "foundation/Allocator.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstdint>

namespace {

// Depth-first marking with an explicit work list. When the list cannot grow, a reached
// object keeps a gray mark and is found again by a walk of the object table.
class Marker {
 public:
  explicit Marker(Allocator* allocator) : allocator_(allocator) {}
  ~Marker() {
    if (items_ != inline_) AllocatorFree(items_);
  }

  void Reach(ScriptObject* object) {
    if (!object || !object->IsWhite()) return;
    object->ClearFlags(kObjectWhite);
    if (Push(object)) return;
    if (object->IsThreadScriptObject()) {
      // Timelines are not in the table; without memory they are scanned at once. Only
      // other timelines can nest this.
      Scan(object);
      return;
    }
    object->SetFlags(kObjectGray);
    overflowed_ = true;
  }

  void Run(ScriptObjectTable* table) {
    for (;;) {
      while (count_ > 0) Scan(items_[--count_]);
      if (!overflowed_ || !table) return;
      overflowed_ = false;
      for (ScriptObject* object = table->Head(); object; object = TableNext(object)) {
        if (!(object->Flags() & kObjectGray)) continue;
        object->ClearFlags(kObjectGray);
        if (!Push(object)) {
          object->SetFlags(kObjectGray);
          overflowed_ = true;
          break;
        }
      }
    }
  }

  static void ReachCallback(ScriptObject* object, void* marker) { static_cast<Marker*>(marker)->Reach(object); }

  // An object outside the collection: what it holds is reached, the object is not marked.
  void ScanHeld(ScriptObject* object) {
    if (object->IsWhite()) {
      Reach(object);
      return;
    }
    Scan(object);
  }

 private:
  static ScriptObject* TableNext(ScriptObject* object);

  bool Push(ScriptObject* object) {
    if (count_ == capacity_ && !Grow()) return false;
    items_[count_++] = object;
    return true;
  }

  bool Grow() {
    size_t capacity = capacity_ * 2;
    auto** items = static_cast<ScriptObject**>(AllocatorAlloc(allocator_, capacity * sizeof(ScriptObject*)));
    if (!items) return false;
    for (size_t i = 0; i < count_; ++i) items[i] = items_[i];
    if (items_ != inline_) AllocatorFree(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }

  void ReachValue(const ScriptAtom& value) { Reach(value.GetScriptObject()); }

  static void ReachWatch(HashWord value, HashWord marker) {
    auto* watch = reinterpret_cast<ScriptWatch*>(value);
    auto* self = reinterpret_cast<Marker*>(marker);
    self->ReachValue(watch->callback);
    self->ReachValue(watch->userData);
  }

  void Scan(ScriptObject* object) {
    for (ScriptVariable* slot = object->FirstSlot(); slot; slot = slot->Next()) {
      ReachValue(slot->value);
      if (slot->property) {
        ReachValue(slot->property->getter);
        ReachValue(slot->property->setter);
      }
    }
    Reach(object->GetSuperObject());
    if (ScriptWatchHashTable* watches = object->Aux().watchTable)
      watches->ForEach(ReachWatch, reinterpret_cast<HashWord>(this));
    ScriptRuntime* player = object->Player();
    if (player && player->hooks.markFunctionExtras) player->hooks.markFunctionExtras(object, ReachCallback, this);
    for (int i = 0; i < object->InterfaceCount(); ++i) Reach(object->GetInterface(i));
    SecurityContext* context = object->GetSecurityContext();
    if (context && player && player->hooks.securityContextGlobalObject) {
      Reach(player->hooks.securityContextGlobalObject(context));
    }
  }

  static constexpr size_t kInlineCapacity = 64;
  Allocator* allocator_;
  ScriptObject* inline_[kInlineCapacity];
  ScriptObject** items_ = inline_;
  size_t count_ = 0;
  size_t capacity_ = kInlineCapacity;
  bool overflowed_ = false;
};

}  // namespace

void GCMark(ScriptObject* object) {
  if (!object || !object->IsWhite()) return;
  ScriptRuntime* player = object->Player();
  Marker marker(player ? player->MainAllocator() : nullptr);
  marker.Reach(object);
  marker.Run(player ? player->objectTable : nullptr);
}

void GCMark(const ScriptAtom& value) { GCMark(value.GetScriptObject()); }

void GCMarkHeld(ScriptObject* object) {
  if (!object) return;
  ScriptRuntime* player = object->Player();
  Marker marker(player ? player->MainAllocator() : nullptr);
  marker.ScanHeld(object);
  marker.Run(player ? player->objectTable : nullptr);
}

namespace {

// How many places ahead the sweep's passes ask for objects (the first line of each; the
// clearing pass asks for the rest half as far ahead, once the first line tells that the
// object is white).
constexpr size_t kPrefetchDistance = 16;

inline void Prefetch(const void* address) { __builtin_prefetch(address); }

// Every cache line of [begin, end).
inline void PrefetchRange(const void* begin, const void* end) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t last = reinterpret_cast<uintptr_t>(end) - 1;
  for (uintptr_t at = reinterpret_cast<uintptr_t>(begin) & ~(kLine - 1); at <= last; at += kLine) {
    Prefetch(reinterpret_cast<const void*>(at));
  }
}

}  // namespace

ScriptObjectTable::~ScriptObjectTable() {
  Collect();
  ForgetNotes();
}

void ScriptObjectTable::InsertItem(ScriptObject* object) {
  if (!object) return;
  object->tablePrevious_ = nullptr;
  object->tableNext_ = head_;
  if (head_) {
    head_->tablePrevious_ = object;
  } else {
    tail_ = object;
  }
  head_ = object;
  ++count_;
  NoteInsertion(object);
}

// A milestone is only good while no object has left since it was set, so a removal drops
// them all (when the next object joins). When the list is full every other milestone goes
// and the spacing doubles.
void ScriptObjectTable::NoteInsertion(ScriptObject* object) {
  if (removals_ != removalsAtMilestones_) {
    removalsAtMilestones_ = removals_;
    milestoneCount_ = 0;
    milestoneSpacing_ = kFirstMilestoneSpacing;
    untilMilestone_ = kFirstMilestoneSpacing;
  }
  ++insertions_;
  if (--untilMilestone_ != 0) return;
  if (milestoneCount_ == kMaxMilestones) {
    for (size_t i = 1; i < kMaxMilestones; i += 2) {
      milestones_[i / 2] = milestones_[i];
      milestoneInsertions_[i / 2] = milestoneInsertions_[i];
    }
    milestoneCount_ = kMaxMilestones / 2;
    milestoneSpacing_ *= 2;
  }
  milestones_[milestoneCount_] = object;
  milestoneInsertions_[milestoneCount_] = insertions_;
  ++milestoneCount_;
  untilMilestone_ = milestoneSpacing_;
}

void ScriptObjectTable::RemoveItem(ScriptObject* object) {
  if (!object) return;
  if (object->tablePrevious_) {
    object->tablePrevious_->tableNext_ = object->tableNext_;
  } else if (head_ == object) {
    head_ = object->tableNext_;
  } else {
    return;  // not in this table
  }
  if (object->tableNext_) {
    object->tableNext_->tablePrevious_ = object->tablePrevious_;
  } else {
    tail_ = object->tablePrevious_;
  }
  object->tablePrevious_ = nullptr;
  object->tableNext_ = nullptr;
  --count_;
  ++removals_;
}

bool ScriptObjectTable::SearchItem(ScriptObject* object) const {
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (item == object) return true;
  }
  return false;
}

void ScriptObjectTable::ForEach(void (*function)(ScriptObject* object, void* user), void* user) {
  for (ScriptObject* item = head_; item;) {
    ScriptObject* next = item->tableNext_;
    function(item, user);
    item = next;
  }
}

bool ScriptObjectTable::Reserve(ObjectList* list, size_t capacity) {
  if (capacity <= list->capacity) return true;
  Allocator* allocator = player_ ? player_->MainAllocator() : nullptr;
  auto** items = static_cast<ScriptObject**>(AllocatorAlloc(allocator, capacity * sizeof(ScriptObject*)));
  if (!items) return false;
  for (size_t i = 0; i < list->count; ++i) items[i] = list->items[i];
  AllocatorFree(list->items);
  list->items = items;
  list->capacity = capacity;
  return true;
}

bool ScriptObjectTable::Push(ObjectList* list, ScriptObject* object) {
  if (list->count == list->capacity && !Reserve(list, list->capacity ? list->capacity * 2 : 64)) return false;
  list->items[list->count++] = object;
  return true;
}

void ScriptObjectTable::Free(ObjectList* list) {
  AllocatorFree(list->items);
  *list = ObjectList();
}

void ScriptObjectTable::ForgetNotes() {
  Free(&hardReferenced_);
  Free(&listed_);
  hardReferencedNoted_ = false;
}

// Lists the objects that keep(object) accepts, newest first, into a list with room for
// every object. Each step of a walk waits for the link it follows to come from memory,
// so the walk goes from both ends at once: two such waits overlap.
template <class Keep>
void ScriptObjectTable::ListFromBothEnds(ObjectList* list, Keep keep) {
  ScriptObject** items = list->items;
  size_t front = 0;
  size_t back = count_;
  ScriptObject* newer = head_;
  ScriptObject* older = tail_;
  for (size_t left = count_; left > 0 && newer && older;) {
    ScriptObject* object = newer;
    newer = object->tableNext_;
    if (keep(object)) items[front++] = object;
    if (--left == 0) break;
    object = older;
    older = object->tablePrevious_;
    if (keep(object)) items[--back] = object;
    --left;
  }
  for (size_t i = back; i < count_; ++i) items[front++] = items[i];
  list->count = front;
}

// Lists every object, newest first, into a list with room for all, by walking the stretches
// the milestones bound all at once, the oldest stretch from both its ends. False (the list
// unfinished) when the milestones do not describe the table.
template <class Visit>
bool ScriptObjectTable::ListFromMilestones(ObjectList* list, Visit visit) {
  struct Walk {
    ScriptObject* next;
    size_t at;
    size_t left;
  };
  Walk walks[kMaxMilestones + 1];
  size_t walkCount = 0;
  size_t listed = 0;
  ScriptObject* start = head_;
  size_t insertions = insertions_;
  if (removals_ == removalsAtMilestones_) {
    for (size_t i = milestoneCount_; i-- > 0;) {
      const size_t length = insertions - milestoneInsertions_[i];
      if (length > count_ - listed) return false;
      walks[walkCount++] = {start, listed, length};
      listed += length;
      start = milestones_[i];
      insertions = milestoneInsertions_[i];
    }
  }
  const size_t oldest = count_ - listed;
  walks[walkCount++] = {start, listed, oldest - oldest / 2};
  ScriptObject* older = tail_;
  size_t back = count_;
  size_t backLeft = oldest / 2;
  ScriptObject** items = list->items;
  for (bool busy = true; busy;) {
    busy = false;
    for (size_t i = 0; i < walkCount; ++i) {
      Walk& walk = walks[i];
      if (walk.left == 0) continue;
      ScriptObject* object = walk.next;
      if (!object) return false;
      walk.next = object->tableNext_;
      visit(object);
      items[walk.at++] = object;
      busy = --walk.left != 0 || busy;
    }
    if (backLeft != 0) {
      if (!older) return false;
      visit(older);
      items[--back] = older;
      older = older->tablePrevious_;
      busy = --backLeft != 0 || busy;
    }
  }
  list->count = count_;
  return true;
}

// The one walk over every object before the sweep. The hard references are few, and
// noting them spares UnMark a walk; the list of every object spares the sweep one.
void ScriptObjectTable::Mark() {
  ForgetNotes();
  bool noted = true;
  auto whiten = [this, &noted](ScriptObject* object) {
    object->SetFlags(kObjectWhite);
    if (object->HardRefCount() != 0 && noted) noted = Push(&hardReferenced_, object);
  };
  if (!Reserve(&listed_, count_) || !ListFromMilestones(&listed_, whiten)) {
    ForgetNotes();
    WhitenEveryObject();
    return;
  }
  hardReferencedNoted_ = noted;
  removalsAtMark_ = removals_;
}

void ScriptObjectTable::WhitenEveryObject() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) item->SetFlags(kObjectWhite);
}

void ScriptObjectTable::UnMark() {
  // A white object cannot be deleted, so what Mark noted is still in the table.
  if (hardReferencedNoted_) {
    for (size_t i = 0; i < hardReferenced_.count; ++i) {
      if (hardReferenced_.items[i]->HardRefCount() != 0) GCMark(hardReferenced_.items[i]);
    }
  } else {
    MarkFromEveryHardReference();
  }
  hardReferencedNoted_ = false;
  Free(&hardReferenced_);
}

void ScriptObjectTable::MarkFromEveryHardReference() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (item->HardRefCount() != 0) GCMark(item);
  }
}

// Only a white object is about to die, so only white objects are handed over.
void ScriptObjectTable::SweepPhase1() {
  auto* flush = player_ ? player_->hooks.sharedObjectSweep : nullptr;
  if (!flush) return;
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (item->IsWhite()) flush(item);
  }
}

void ScriptObjectTable::SweepPhase2() {
  // White objects ignore Release, so clearing their slots frees nothing behind the walk.
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (item->IsWhite()) item->ClearVariables();
  }
}

void ScriptObjectTable::SweepPhase3() {
  ForgetNotes();
  // Every white object leaves the table first, so that a destructor that lets go of a
  // live object cannot take the walk's next item away.
  ScriptObject* doomed = nullptr;
  for (ScriptObject* item = head_; item;) {
    ScriptObject* next = item->tableNext_;
    if (item->IsWhite()) {
      RemoveItem(item);
      item->tableNext_ = doomed;
      doomed = item;
    }
    item = next;
  }
  while (doomed) {
    ScriptObject* next = doomed->tableNext_;
    doomed->tableNext_ = nullptr;
    doomed->DeleteSelf();
    doomed = next;
  }
}

// The objects the sweep starts from, newest first: every object, from the list Mark made
// when no object has left the table since (objects that joined since are not white);
// otherwise the white objects, from a walk.
bool ScriptObjectTable::ListSweptObjects(ObjectList* list) {
  if (listed_.items && removals_ == removalsAtMark_) {
    *list = listed_;
    listed_ = ObjectList();
    return true;
  }
  Free(&listed_);
  if (!Reserve(list, count_)) return false;
  ListFromBothEnds(list, [](ScriptObject* object) { return object->IsWhite(); });
  return true;
}

// Visits the white objects of the list in its order and leaves only them in it. A visit
// that lets go of an object can take it out of the table, and the rest of the list may
// then name a deleted object: the white objects are listed again from the table, where
// neither their order nor their whiteness has changed, and the visits go on after those
// already made. False when there is no memory to list them again; the visits were then
// made along the table's links.
template <class Visit>
bool ScriptObjectTable::VisitWhiteObjects(ObjectList* list, Visit visit, bool prefetchSlots) {
  size_t kept = 0;
  size_t removals = removals_;
  for (size_t i = 0; i < list->count; ++i) {
    ScriptObject** items = list->items;
    if (i + kPrefetchDistance < list->count) Prefetch(&items[i + kPrefetchDistance]->flags_);
    if (prefetchSlots && i + kPrefetchDistance / 2 < list->count && items[i + kPrefetchDistance / 2]->IsWhite()) {
      PrefetchSlots(items[i + kPrefetchDistance / 2]);
    }
    ScriptObject* object = items[i];
    if (!object->IsWhite()) continue;
    visit(object);
    items[kept++] = object;
    if (removals_ == removals) continue;
    removals = removals_;
    if (!Reserve(list, count_)) {
      VisitWhiteObjectsAfter(kept, visit);
      return false;
    }
    ListFromBothEnds(list, [](ScriptObject* white) { return white->IsWhite(); });
    i = kept - 1;
  }
  list->count = kept;
  return true;
}

template <class Visit>
void ScriptObjectTable::VisitWhiteObjectsAfter(size_t skipped, Visit visit) {
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (!item->IsWhite()) continue;
    if (skipped > 0) {
      --skipped;
      continue;
    }
    visit(item);
  }
}

// The phases' order holds: every dying shared object is flushed before any slot is
// cleared, and the slots of every white object are cleared (white objects ignore
// Release, so this frees nothing) before any object is deleted. The passes go over a
// list instead of the table's links, each asking for the objects a few places ahead:
// they are bound by memory, and the loads of several objects overlap.
void ScriptObjectTable::Sweep() {
  ObjectList list;
  if (!ListSweptObjects(&list)) {
    SweepPhase1();
    SweepPhase2();
    SweepPhase3();
    return;
  }
  auto* flush = player_ ? player_->hooks.sharedObjectSweep : nullptr;
  if (flush && !VisitWhiteObjects(&list, flush, false)) {
    Free(&list);
    SweepPhase2();
    SweepPhase3();
    return;
  }
  auto clear = [](ScriptObject* object) { object->ClearVariables(); };
  if (!VisitWhiteObjects(&list, clear, true)) {
    Free(&list);
    SweepPhase3();
    return;
  }
  DeleteWhiteObjects(list);
  Free(&list);
}

// The fields that clearing the slots reads and writes, from the first to the prototype
// cache, and the first slot.
void ScriptObjectTable::PrefetchSlots(const ScriptObject* object) {
  PrefetchRange(object, &object->protoValue_ + 1);
  Prefetch(object->firstSlot_);
}

// Oldest first, as the table's sweep always deleted them. Each object leaves the table
// just before it is deleted, when its links are at hand: no walk follows them any more.
void ScriptObjectTable::DeleteWhiteObjects(const ObjectList& white) {
  for (size_t i = white.count; i-- > 0;) {
    if (i >= kPrefetchDistance) Prefetch(white.items[i - kPrefetchDistance]);
    RemoveItem(white.items[i]);
    white.items[i]->DeleteSelf();
  }
}

void ScriptObjectTable::Collect() {
  Mark();
  UnMark();
  Sweep();
}

ScriptObject* Marker::TableNext(ScriptObject* object) { return object->TableNext(); }
