// The object table, the marking of what is reachable, and the sweep.
#include "script/ScriptObjectTable.h"

#include "foundation/Allocator.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <algorithm>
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
    object->MarkReached();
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
// A pass that only reads the counts of each object asks further ahead.
constexpr size_t kMarkPrefetchDistance = 64;
// The array of objects never shrinks below this.
constexpr size_t kSmallestOrder = 256;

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
  Free(&order_);
  AllocatorFree(hardPlaces_);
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
  AppendToOrder(object);
  if (object->HardRefCount() != 0) NoteHardReference(object);
}

void ScriptObjectTable::AppendToOrder(ScriptObject* object) {
  object->tableIndex_ = ScriptObject::kNotInTableOrder;
  if (!orderComplete_) return;
  if (order_.count == order_.capacity) {
    if (!orderPinned_ && holes_ != 0 && holes_ * 2 >= order_.count) {
      CompactOrder();
    } else if (!GrowOrder()) {
      orderComplete_ = false;
      return;
    }
  }
  object->tableIndex_ = uint32_t(order_.count);
  order_.items[order_.count++] = object;
}

bool ScriptObjectTable::GrowOrder() {
  const size_t capacity = order_.capacity ? order_.capacity * 2 : kSmallestOrder;
  return capacity < ScriptObject::kNotInTableOrder && Reserve(&order_, capacity);
}

// Moves the objects down over the holes, keeping their order, and the hard places with
// them (once each; a place that became a hole goes).
void ScriptObjectTable::CompactOrder() {
  std::sort(hardPlaces_, hardPlaces_ + hardPlaceCount_);
  size_t place = 0;
  size_t placesKept = 0;
  ScriptObject** items = order_.items;
  size_t kept = 0;
  for (size_t i = 0; i < order_.count; ++i) {
    ScriptObject* object = items[i];
    for (; place < hardPlaceCount_ && hardPlaces_[place] == i; ++place) {
      if (object && (placesKept == 0 || hardPlaces_[placesKept - 1] != kept))
        hardPlaces_[placesKept++] = uint32_t(kept);
    }
    if (!object) continue;
    if (kept != i) {
      items[kept] = object;
      object->tableIndex_ = uint32_t(kept);
    }
    ++kept;
  }
  order_.count = kept;
  holes_ = 0;
  hardPlaceCount_ = placesKept;
}

// After a collection the array has room for as many objects again as it holds, so that
// the memory it takes depends only on how many objects survived.
void ScriptObjectTable::FitOrder() {
  size_t capacity = kSmallestOrder;
  while (capacity < order_.count * 2) capacity *= 2;
  if (capacity == order_.capacity || !orderComplete_) return;
  ObjectList fitted;
  if (!Reserve(&fitted, capacity)) return;
  for (size_t i = 0; i < order_.count; ++i) fitted.items[i] = order_.items[i];
  fitted.count = order_.count;
  Free(&order_);
  order_ = fitted;
}

// Lists the table again, oldest first, into a new array. False (the array left as it was)
// without memory for it.
bool ScriptObjectTable::RebuildOrder() {
  ObjectList rebuilt;
  if (count_ >= ScriptObject::kNotInTableOrder ||
      !Reserve(&rebuilt, count_ * 2 > kSmallestOrder ? count_ * 2 : kSmallestOrder)) {
    return false;
  }
  for (ScriptObject* item = tail_; item; item = item->tablePrevious_) {
    item->tableIndex_ = uint32_t(rebuilt.count);
    rebuilt.items[rebuilt.count++] = item;
  }
  Free(&order_);
  order_ = rebuilt;
  holes_ = 0;
  orderComplete_ = true;
  NoteHardPlacesFromArray();
  return true;
}

void ScriptObjectTable::NoteHardReference(ScriptObject* object) {
  const uint32_t place = object->tableIndex_;
  // An object without a place is noted when the table is listed again.
  if (place >= order_.count || order_.items[place] != object || !hardPlacesComplete_) return;
  if (!PushHardPlace(place)) hardPlacesComplete_ = false;
}

// A full list is tidied first (not while the array is pinned: UnMark may be reading the
// list); it grows when that leaves it half full or more.
bool ScriptObjectTable::PushHardPlace(uint32_t place) {
  if (hardPlaceCount_ == hardPlaceCapacity_) {
    if (!orderPinned_) TidyHardPlaces();
    if (hardPlaceCount_ * 2 >= hardPlaceCapacity_) {
      const size_t capacity = hardPlaceCapacity_ ? hardPlaceCapacity_ * 2 : 64;
      auto* places = static_cast<uint32_t*>(AllocatorAlloc(ListAllocator(), capacity * sizeof(uint32_t)));
      if (places) {
        for (size_t i = 0; i < hardPlaceCount_; ++i) places[i] = hardPlaces_[i];
        AllocatorFree(hardPlaces_);
        hardPlaces_ = places;
        hardPlaceCapacity_ = capacity;
      } else if (hardPlaceCount_ == hardPlaceCapacity_) {
        return false;
      }
    }
  }
  hardPlaces_[hardPlaceCount_++] = place;
  return true;
}

// Keeps each place once, and only where an object with a hard reference is.
void ScriptObjectTable::TidyHardPlaces() {
  std::sort(hardPlaces_, hardPlaces_ + hardPlaceCount_);
  size_t kept = 0;
  for (size_t i = 0; i < hardPlaceCount_; ++i) {
    const uint32_t place = hardPlaces_[i];
    if (kept != 0 && hardPlaces_[kept - 1] == place) continue;
    ScriptObject* object = place < order_.count ? order_.items[place] : nullptr;
    if (object && object->HardRefCount() != 0) hardPlaces_[kept++] = place;
  }
  hardPlaceCount_ = kept;
}

// Lists the hard places again from every object of the array.
bool ScriptObjectTable::NoteHardPlacesFromArray() {
  hardPlaceCount_ = 0;
  hardPlacesComplete_ = true;
  ScriptObject** items = order_.items;
  const size_t count = order_.count;
  for (size_t i = 0; i < count && hardPlacesComplete_; ++i) {
    if (i + kMarkPrefetchDistance < count) Prefetch(items[i + kMarkPrefetchDistance]);
    if (items[i] && items[i]->HardRefCount() != 0) hardPlacesComplete_ = PushHardPlace(uint32_t(i));
  }
  return hardPlacesComplete_;
}

void ScriptObjectTable::Unlink(ScriptObject* object) {
  if (object->tablePrevious_) {
    object->tablePrevious_->tableNext_ = object->tableNext_;
  } else {
    head_ = object->tableNext_;
  }
  if (object->tableNext_) {
    object->tableNext_->tablePrevious_ = object->tablePrevious_;
  } else {
    tail_ = object->tablePrevious_;
  }
  object->tablePrevious_ = nullptr;
  object->tableNext_ = nullptr;
  --count_;
}

void ScriptObjectTable::RemoveItem(ScriptObject* object) {
  if (!object) return;
  if (!object->tablePrevious_ && head_ != object) return;  // not in this table
  Unlink(object);
  const uint32_t index = object->tableIndex_;
  if (index < order_.count && order_.items[index] == object) {
    order_.items[index] = nullptr;
    ++holes_;
  }
  object->tableIndex_ = ScriptObject::kNotInTableOrder;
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

Allocator* ScriptObjectTable::ListAllocator() const { return player_ ? player_->MainAllocator() : nullptr; }

bool ScriptObjectTable::Reserve(ObjectList* list, size_t capacity) {
  if (capacity <= list->capacity) return true;
  auto** items = static_cast<ScriptObject**>(AllocatorAlloc(ListAllocator(), capacity * sizeof(ScriptObject*)));
  if (!items) return false;
  for (size_t i = 0; i < list->count; ++i) items[i] = list->items[i];
  AllocatorFree(list->items);
  list->items = items;
  list->capacity = capacity;
  return true;
}

void ScriptObjectTable::Free(ObjectList* list) {
  AllocatorFree(list->items);
  *list = ObjectList();
}

// Every object of the runtime turns white when the live mark flips: nothing is written to
// the objects. The objects with a hard reference are known by their places; when the list
// of places is not complete (or the array is not), they are found by a pass over the
// array (or UnMark walks the table). A table without a runtime whitens its objects one by
// one, by their own runtimes' marks.
void ScriptObjectTable::Mark() {
  orderCoversWhite_ = orderComplete_ || RebuildOrder();
  if (player_) {
    player_->liveMark ^= kObjectWhite;
  } else {
    WhitenEveryObject();
  }
  hardPlacesNoted_ = orderCoversWhite_ && (hardPlacesComplete_ || NoteHardPlacesFromArray());
  if (hardPlacesNoted_) TidyHardPlaces();
}

void ScriptObjectTable::WhitenEveryObject() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) item->Whiten();
}

// The array is pinned while the places are read: an object made meanwhile must not
// squeeze it.
void ScriptObjectTable::UnMark() {
  if (!hardPlacesNoted_ || !hardPlacesComplete_) {
    MarkFromEveryHardReference();
    return;
  }
  const bool pinned = orderPinned_;
  orderPinned_ = true;
  for (size_t i = 0; i < hardPlaceCount_; ++i) {
    const uint32_t place = hardPlaces_[i];
    ScriptObject* object = place < order_.count ? order_.items[place] : nullptr;
    if (object && object->HardRefCount() != 0) GCMark(object);
  }
  orderPinned_ = pinned;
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

// Visits the white objects of the array, newest first, as a walk of the links would. A
// visit may let go of objects (their places become holes) or make new ones (they join
// after the places visited, and are not white); it cannot move the places (the array is
// pinned), but it may move the array, so the array is read again at every step.
template <class Visit>
void ScriptObjectTable::VisitWhiteNewestFirst(Visit visit, bool prefetchSlots) {
  for (size_t i = order_.count; i-- > 0;) {
    ScriptObject** items = order_.items;
    if (i >= kPrefetchDistance) Prefetch(items[i - kPrefetchDistance]);
    if (prefetchSlots && i >= kPrefetchDistance / 2) {
      ScriptObject* ahead = items[i - kPrefetchDistance / 2];
      if (ahead && ahead->IsWhite()) PrefetchSlots(ahead);
    }
    ScriptObject* object = items[i];
    if (object && object->IsWhite()) visit(object);
  }
}

// Oldest first, as the table's sweep always deleted them. Each object leaves the table
// just before it is deleted, when its links are at hand.
void ScriptObjectTable::DeleteWhiteOldestFirst() {
  const size_t count = order_.count;
  for (size_t i = 0; i < count; ++i) {
    ScriptObject** items = order_.items;
    if (i + kPrefetchDistance < count) Prefetch(items[i + kPrefetchDistance]);
    ScriptObject* object = items[i];
    if (!object || !object->IsWhite()) continue;
    // Its place is emptied here: the object's own note of it is not read again.
    items[i] = nullptr;
    ++holes_;
    Unlink(object);
    object->DeleteSelf();
  }
}

// The phases' order holds: every dying shared object is flushed before any slot is
// cleared, and the slots of every white object are cleared (white objects ignore
// Release, so this frees nothing) before any object is deleted. The passes go over the
// array instead of the table's links, each asking for the objects a few places ahead:
// they are bound by memory, and the loads of several objects overlap.
void ScriptObjectTable::Sweep() {
  if (!orderCoversWhite_) {
    SweepPhase1();
    SweepPhase2();
    SweepPhase3();
    CompactOrder();
    FitOrder();
    return;
  }
  orderCoversWhite_ = false;
  orderPinned_ = true;
  if (auto* flush = player_ ? player_->hooks.sharedObjectSweep : nullptr) VisitWhiteNewestFirst(flush, false);
  VisitWhiteNewestFirst([](ScriptObject* object) { object->ClearVariables(); }, true);
  DeleteWhiteOldestFirst();
  orderPinned_ = false;
  CompactOrder();
  FitOrder();
}

// The fields that clearing the slots reads and writes, from the first to the prototype
// cache, and the first slot.
void ScriptObjectTable::PrefetchSlots(const ScriptObject* object) {
  PrefetchRange(object, &object->protoValue_ + 1);
  Prefetch(object->firstSlot_);
}

void ScriptObjectTable::Collect() {
  Mark();
  UnMark();
  Sweep();
}

ScriptObject* Marker::TableNext(ScriptObject* object) { return object->TableNext(); }
