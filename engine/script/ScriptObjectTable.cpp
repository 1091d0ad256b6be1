// The object table, the marking of what is reachable, and the sweep.
#include "script/ScriptObjectTable.h"

#include "foundation/Allocator.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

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
    if (ScriptWatchHashTable* watches = object->Aux().watchTable) watches->ForEach(ReachWatch, reinterpret_cast<HashWord>(this));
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

// The sweep's passes over its list are bound by memory, not by work: asking for an
// object a few places ahead lets its loads overlap with the work on the current one.
constexpr size_t kPrefetchDistance = 8;

inline void Prefetch(const void* address) { __builtin_prefetch(address); }

// The object's cache lines from its first field to its table links.
inline void PrefetchObject(const ScriptObject* object) {
  const char* bytes = reinterpret_cast<const char*>(object);
  for (size_t offset = 0; offset < sizeof(ScriptObject); offset += 64) Prefetch(bytes + offset);
  Prefetch(bytes + sizeof(ScriptObject) - 1);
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
  listedIntact_ = false;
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
  listedIntact_ = false;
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

// The one walk over every object before the sweep. The hard references are few, and
// noting them spares UnMark a walk; the list of every object spares the sweep one.
void ScriptObjectTable::Mark() {
  ForgetNotes();
  if (!Reserve(&listed_, count_)) {
    WhitenEveryObject();
    return;
  }
  bool noted = true;
  ListFromBothEnds(&listed_, [this, &noted](ScriptObject* object) {
    object->SetFlags(kObjectWhite);
    if (object->HardRefCount() != 0 && noted) noted = Push(&hardReferenced_, object);
    return true;
  });
  hardReferencedNoted_ = noted;
  listedIntact_ = listed_.count == count_;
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

// The white objects, newest first: from the list Mark made when no object has left the
// table since (objects that joined since are not white), otherwise from a walk.
bool ScriptObjectTable::ListWhiteObjects(ObjectList* white) {
  if (listedIntact_) {
    *white = listed_;
    listed_ = ObjectList();
    listedIntact_ = false;
    ScriptObject** items = white->items;
    size_t kept = 0;
    for (size_t i = 0; i < white->count; ++i) {
      if (i + kPrefetchDistance < white->count) Prefetch(&items[i + kPrefetchDistance]->flags_);
      if (items[i]->IsWhite()) items[kept++] = items[i];
    }
    white->count = kept;
    return true;
  }
  Free(&listed_);
  if (!Reserve(white, count_)) return false;
  ListFromBothEnds(white, [](ScriptObject* object) { return object->IsWhite(); });
  return true;
}

// The phases' order holds: every dying shared object is flushed before any slot is
// cleared, the slots of every white object are cleared (white objects ignore Release,
// so this frees nothing) before any object is deleted, and every white object leaves
// the table before the first is deleted, as a destructor can let go of a live object.
// The list holds the white objects, and passes over it need not follow the table's links.
void ScriptObjectTable::Sweep() {
  ObjectList white;
  if (!ListWhiteObjects(&white)) {
    SweepPhase1();
    SweepPhase2();
    SweepPhase3();
    return;
  }
  ScriptObject** items = white.items;
  const size_t count = white.count;
  if (auto* flush = player_ ? player_->hooks.sharedObjectSweep : nullptr) {
    for (size_t i = 0; i < count; ++i) flush(items[i]);
  }
  // The clearing also unlinks each object, while its links are at hand; a flush that
  // marked an object would have saved it.
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + kPrefetchDistance < count) PrefetchObject(items[i + kPrefetchDistance]);
    ScriptObject* object = items[i];
    if (!object->IsWhite()) continue;
    object->ClearVariables();
    RemoveItem(object);
    items[kept++] = object;
  }
  white.count = kept;
  DeleteWhiteObjects(white);
  Free(&white);
}

// Oldest first, as the table's sweep always deleted them.
void ScriptObjectTable::DeleteWhiteObjects(const ObjectList& white) {
  for (size_t i = white.count; i-- > 0;) {
    if (i >= kPrefetchDistance) PrefetchObject(white.items[i - kPrefetchDistance]);
    white.items[i]->DeleteSelf();
  }
}

void ScriptObjectTable::Collect() {
  Mark();
  UnMark();
  Sweep();
}

ScriptObject* Marker::TableNext(ScriptObject* object) { return object->TableNext(); }
