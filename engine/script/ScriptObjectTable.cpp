// The object table, the marking of what is reachable, and the three sweep passes.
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

ScriptObjectTable::~ScriptObjectTable() { Collect(); }

void ScriptObjectTable::InsertItem(ScriptObject* object) {
  if (!object) return;
  object->tablePrevious_ = nullptr;
  object->tableNext_ = head_;
  if (head_) head_->tablePrevious_ = object;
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
  if (object->tableNext_) object->tableNext_->tablePrevious_ = object->tablePrevious_;
  object->tablePrevious_ = nullptr;
  object->tableNext_ = nullptr;
  --count_;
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

void ScriptObjectTable::Mark() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) item->SetFlags(kObjectWhite);
}

void ScriptObjectTable::UnMark() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    if (item->HardRefCount() != 0) GCMark(item);
  }
}

void ScriptObjectTable::SweepPhase1() {
  for (ScriptObject* item = head_; item; item = item->tableNext_) {
    ScriptRuntime* player = item->Player();
    if (player && player->hooks.sharedObjectSweep) player->hooks.sharedObjectSweep(item);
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

void ScriptObjectTable::Collect() {
  Mark();
  UnMark();
  SweepPhase1();
  SweepPhase2();
  SweepPhase3();
}

ScriptObject* Marker::TableNext(ScriptObject* object) { return object->TableNext(); }
