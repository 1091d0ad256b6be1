// Script objects: reference counts, slot lookup and the slot store, deletion and clearing,
// auxiliary data copied on write, and destruction.
#include "script/ScriptObject.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/EngineMemory.h"
#include "foundation/Invariant.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

// Implements script objects as lists of named slots, searched through two remembered slots and,
// once the list reaches eight, a hash table beside it. Stores pass through StoreSlot, which
// adjusts an array's length, runs watch callbacks and setters, and looks the slot up again after
// such calls because script may have deleted it. An object has two reference counts, and when both
// are zero DeleteUnreferenced queues it so that long chains do not recurse. Rarely used fields sit
// in an auxiliary record that is shared until CopyAuxiliaryData gives the object its own, so a
// setter must call that before it writes.
static_assert(offsetof(ScriptVariable, value) == 0, "the __proto__ pointer leads back to its slot");

namespace {

// Valid only for a value that sits inside a ScriptVariable, as protoValue_ does. The value is the
// first member, so both have the same address.
ScriptVariable* SlotOfValue(ScriptAtom* value) { return reinterpret_cast<ScriptVariable*>(value); }

// The second character is read only after the first has matched, so a null, empty or one-letter
// text is never read past its end.
bool StartsWith(const char* text, char a, char b) { return text && text[0] == a && text[1] == b; }

}  // namespace

// Replaces the whole set of flags. A null runtime is allowed and simply means nobody is told of
// the change.
void ScriptVariable::SetFlags(ScriptRuntime* runtime, uint16_t value) {
  flags.bits_ = value;
  if (runtime) runtime->NoteSlotChange();
}

// A slot with kSlotHiddenBelow7 is hidden from versions 5 and 6; one with only kSlotHiddenBelow6
// is hidden from 5 but seen by 6. From version 7 on neither flag matters.
bool ScriptVariable::IsVisibleTo(int version) const {
  if (version < 6) return !(flags & (kSlotHiddenBelow7 | kSlotHiddenBelow6));
  if (version == 6) return !(flags & kSlotHiddenBelow7);
  return true;
}

// The table keeps ownership of the watch, so the pointer is good only until the entry is replaced
// or removed. Case handling is whatever the caller last set on the table.
ScriptWatch* ScriptWatchHashTable::Find(StringUID* name) {
  uintptr_t value = 0;
  if (!LookupItem(reinterpret_cast<uintptr_t>(name), &value)) return nullptr;
  return reinterpret_cast<ScriptWatch*>(value);
}

void ScriptWatchHashTable::DestroyItem(HashWord key, HashWord value) {
  (void)key;
  auto* watch = reinterpret_cast<ScriptWatch*>(value);
  // Each watch carries its own malloc because the table has no runtime to ask. It is read into a
  // local since it is still needed after the watch's destructor has run.
  ChunkMalloc* malloc = watch->malloc;
  // A ScriptAtom's destructor releases nothing, so both values have to be reset by hand before the
  // watch goes.
  watch->callback.Reset(malloc);
  watch->userData.Reset(malloc);
  watch->~ScriptWatch();
  malloc->Free(watch);
}

// One record serves all objects that have set nothing special, so readers can follow aux_ without
// a null check. It must never be written through an object, or the change would show up in all the
// others.
AuxiliaryData* ScriptObject::SharedAuxiliaryData() {
  static AuxiliaryData shared = {-1,      nullptr, 0,       nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0,       nullptr, {},      nullptr, nullptr};
  return &shared;
}

// A new object carries the live mark: one made in the middle of a collection is not white.
ScriptObject::ScriptObject(ScriptRuntime* player)
    : flags_(player ? player->liveMark : 0), aux_(SharedAuxiliaryData()), player_(player) {}

void ScriptObject::NoteFirstHardReference() {
  if (player_ && player_->objectTable) player_->objectTable->NoteHardReference(this);
}

ScriptObject* ScriptObject::New(ScriptRuntime* player) {
  static_assert(sizeof(ScriptObject) <= kScriptObjectPoolItemSize, "objects are items of the object pool");
  static_assert(sizeof(void*) < 8 || sizeof(ScriptObject) == 128, "an object is two cache lines");
  // The new object is neither referenced nor entered in the object table yet;
  // SetupNewArrayForScriptAtom shows the steps that follow. The block goes back to the same pool
  // in DeleteSelf.
  if (!player || !player->chunkMalloc) return nullptr;
  void* block = player->chunkMalloc->scriptObjectPool().Alloc();
  if (!block) return nullptr;
  return new (block) ScriptObject(player);
}

void ScriptObject::DeleteSelf() {
  // Fetched first because it is reached through player_, which may not be read once the destructor
  // has run.
  ChunkMalloc* malloc = Malloc();
  this->~ScriptObject();
  malloc->scriptObjectPool().Free(this);
}

ChunkMalloc* ScriptObject::Malloc() const { return player_ ? player_->chunkMalloc : nullptr; }

// The order matters: the hook and the destroy callback see the slots and the auxiliary record
// still in place, then the slots are cleared, and the record goes back to its pool only after the
// super object, interfaces and watches hanging from it have been released.
ScriptObject::~ScriptObject() {
  const ScriptRuntimeHooks* hooks = player_ ? &player_->hooks : nullptr;
  if ((flags_ & kObjectSharedObjectLinked) && hooks && hooks->sharedObjectForget) hooks->sharedObjectForget(this);
  if (aux_->destroyProc) {
    ScriptDestroyProc destroy = aux_->destroyProc;
    // Cleared before the call, so the callback cannot be started a second time for this object.
    aux_->destroyProc = nullptr;
    destroy(this);
  }
  // A collection has cleared a dead object already: what clearing would do again is left
  // to the function-data hook alone.
  if (firstSlot_ || aux_ != SharedAuxiliaryData() || (slotTable_ && slotTable_->count() != 0)) {
    ClearVariablesInternal();
  } else if (player_) {
    player_->NoteSlotChange();
    if (player_->hooks.clearFunctionData) player_->hooks.clearFunctionData(this);
  }
  if (slotTable_) AllocatorDelete(slotTable_);
  slotTable_ = nullptr;
  if (aux_ != SharedAuxiliaryData()) {
    ChunkMalloc* malloc = Malloc();
    if (aux_->originText) malloc->Free(aux_->originText);
    if (aux_->className) malloc->Free(aux_->className);
    // Gives back the reference GetHandle took when it stored the handle. The field is emptied
    // first so that nothing reached from here finds the handle through the record.
    if (ScriptObjectHandle* handle = aux_->handle) {
      aux_->handle = nullptr;
      handle->Detach();
      handle->Release();
    }
    aux_->globalObjectDomain = nullptr;
    // An own record implies a runtime, because CopyAuxiliaryData refuses to make one without it.
    player_->globals->AuxiliaryPool()->Free(aux_);
    aux_ = SharedAuxiliaryData();
  }
  // These flag bits mirror the two context pointers, and setting null gives the reference back
  // through the release hook.
  if (flags_ & kObjectHasSecurityContext) SetSecurityContext(nullptr);
  if (flags_ & kObjectHasRepairedSecurityContext) SetRepairedSecurityContext(nullptr);
  // DeleteUnreferenced has normally taken the object out of the table already, so the table is
  // searched before anything is removed.
  if (player_ && player_->halted && player_->objectTable && !IsWhite() && player_->objectTable->SearchItem(this)) {
    player_->objectTable->RemoveItem(this);
  }
}

// Reference counting.

void ScriptObject::AddRef() {
  // Timeline objects are not counted, since they live as long as their clip. Release skips them
  // too, which keeps the two in balance.
  if (!IsThreadScriptObject()) ++refCount_;
}

void ScriptObject::Release() {
  if (IsWhite() || IsThreadScriptObject()) return;
  // One release too many means a holder somewhere still points at an object that may be freed.
  VIREO_INVARIANT(refCount_ != 0, "a script object is released more often than it is referenced");
  // If execution gets past the invariant, the extra release is ignored instead of taking the count
  // below zero.
  if (refCount_ == 0) return;
  // The object dies only when both counts are zero, whichever of the two is the last to get there.
  // HardRelease makes the mirrored test.
  if (--refCount_ != 0 || hardRefCount_ != 0) return;
  DeleteUnreferenced();
}

void ScriptObject::DeleteUnreferenced() {
  RemoveFromSOTable();
  ScriptRuntime* player = player_;
  if (!player) {
    DeleteSelf();
    return;
  }
  // Deleting an object releases what its slots held, which can delete further objects: a
  // long chain would recurse once per link. Objects that die during a deletion wait in a
  // list (linked through their table links, unused once out of the table) instead.
  tableNext_ = player->pendingDeletes;
  player->pendingDeletes = this;
  // A call further up the stack is already emptying the list and will reach this object. Until
  // then it stays allocated, though it is out of the table.
  if (player->deletingObjects) return;
  player->deletingObjects = true;
  // The head is read afresh each time because DeleteSelf can push more objects. In a chain A, B,
  // C, deleting A only queues B, and deleting B only queues C, so the stack never gets deeper than
  // one deletion.
  while (ScriptObject* object = player->pendingDeletes) {
    player->pendingDeletes = object->tableNext_;
    object->tableNext_ = nullptr;
    object->DeleteSelf();
  }
  player->deletingObjects = false;
}

// Returns 1 only when this call gave the object up for deletion, after which the caller must not
// touch it or its slots. StoreSlot depends on that answer. A call with the count already at zero
// does nothing.
int ScriptObject::HardRelease() {
  if (hardRefCount_ == 0) return 0;
  if (--hardRefCount_ != 0 || refCount_ != 0) return 0;
  // During a collection the sweep decides; timelines die with their timeline.
  if (IsWhite() || IsThreadScriptObject()) return 0;
  DeleteUnreferenced();
  return 1;
}

void ScriptObject::RemoveFromSOTable() {
  if (IsThreadScriptObject() || IsWhite() || !player_ || !player_->objectTable) return;
  player_->objectTable->RemoveItem(this);
}

// Lookup.

bool ScriptObject::CanAccess() {
  if (!player_) return true;
  // Two null contexts do not count as a match and go on to the hook. Where no hook is installed,
  // access is granted.
  if (player_->currentSecurityContext && player_->currentSecurityContext == securityContext_) return true;
  return !player_->hooks.canAccessPrivate || player_->hooks.canAccessPrivate(this, 1);
}

// Searches this object's own slots and makes no access check, which is left to the callers. The
// bucket is set only when the hash table was asked; after an answer from a remembered slot or from
// the list it stays -1, and NewSlot then hashes the name itself.
ScriptVariable* ScriptObject::FindSlot(StringUID* name, bool caseSensitive, long* bucket) {
  if (bucket) *bucket = -1;
  if (!name) return nullptr;
  // In caseless mode this can return a slot whose name is spelled differently from the one asked
  // for. Remembered slots are dropped in UnlinkSlot and ClearVariablesInternal, so neither points
  // at freed memory.
  if (lastFound_ && StringUID::NamesEqual(lastFound_->Name(), name, caseSensitive)) return lastFound_;
  // The slot found before the last one answers an exact lookup (a name has one slot under
  // it), so that code alternating between two names of an object does not hash each time;
  // it then becomes the last one found, as the lookup below would have made it.
  if (caseSensitive && earlierFound_ && earlierFound_->Name() == name) {
    std::swap(lastFound_, earlierFound_);
    return lastFound_;
  }
  ScriptVariable* found = nullptr;
  if (slotTable_) {
    // Case handling is a setting of the table, and entering or removing a slot leaves it exact, so
    // it has to be set again for each lookup.
    slotTable_->SetCaseSensitive(caseSensitive);
    HashWord value = 0;
    uint32_t index = UINT32_MAX;
    if (slotTable_->LookupItemAndHash(reinterpret_cast<HashWord>(name), &value, &index)) {
      found = reinterpret_cast<ScriptVariable*>(value);
    }
    if (bucket && index != UINT32_MAX) *bucket = long(index);
  } else {
    // Slots are appended at the end, so if several names match without regard to case, the one
    // created first is found.
    for (ScriptVariable* slot = firstSlot_; slot; slot = slot->next) {
      if (StringUID::NamesEqual(slot->Name(), name, caseSensitive)) {
        found = slot;
        break;
      }
    }
  }
  // The former last slot moves down to second place, so the two remembered slots stay different.
  if (found && found != lastFound_) {
    earlierFound_ = lastFound_;
    lastFound_ = found;
  }
  return found;
}

ScriptVariable* ScriptObject::FindVariableAndHash(StringUID* name, long* bucket) {
  if (bucket) *bucket = -1;
  // Access is checked here only in caseless mode. StoreSlot has made its own check before it calls
  // this.
  bool caseSensitive = !player_ || player_->caseSensitive;
  if (!caseSensitive && !CanAccess()) return nullptr;
  return FindSlot(name, caseSensitive, bucket);
}

ScriptVariable* ScriptObject::FindVariable(const char* name) {
  // Holds the interned name for the length of the lookup. A name that cannot be interned counts as
  // not found.
  ScriptVariableName interned;
  if (!interned.Set(name, player_)) return nullptr;
  return FindVariable(interned.Get());
}

ScriptVariable* ScriptObject::FindVariableNoCase(const char* name) {
  ScriptVariableName interned;
  if (!interned.Set(name, player_)) return nullptr;
  ScriptVariable* slot = FindSlot(interned.Get(), false, nullptr);
  // Access is checked last, so a name that is not there costs no call to the hook.
  return slot && CanAccess() ? slot : nullptr;
}

// protoValue_ points into the object's own __proto__ slot, which spares each step of a prototype
// walk a lookup. NewSlot and SetPrototypeProperty set it, and UnlinkSlot clears it. A slot hidden
// from the version counts as no prototype.
ScriptObject* ScriptObject::GetPrototypeObject(int version) {
  if (!protoValue_) return nullptr;
  if (!SlotOfValue(protoValue_)->IsVisibleTo(version)) return nullptr;
  return protoValue_->GetScriptObject();
}

int ScriptObject::CalcVariableIndex() const {
  int count = 0;
  for (ScriptVariable* slot = firstSlot_; slot; slot = slot->next) ++count;
  return count;
}

// The caller starts steps at 0 and passes the same counter for the whole walk. A chain that loops
// back on itself therefore ends once the limit is passed, and the script is told to abort rather
// than hang.
ScriptObject* ScriptObject::NextPrototype(ScriptObject* object, int version, int* steps) {
  ScriptObject* next = object->GetPrototypeObject(version);
  if (next && ++*steps > kMaxPrototypeWalk) {
    if (player_) player_->scriptAbort = true;
    return nullptr;
  }
  return next;
}

// Starts at the prototype, not at the object itself. A plain slot of the same name on a nearer
// prototype does not end the search; only a slot with a property does. owner is written only on
// success, so the caller sets its default first.
ScriptVariable* ScriptObject::FindInheritedAccessor(StringUID* name, ScriptObject** owner) {
  int version = player_ ? player_->swfVersion : 7;
  int steps = 0;
  for (ScriptObject* proto = NextPrototype(this, version, &steps); proto;
       proto = NextPrototype(proto, version, &steps)) {
    // The mark belongs to the object and not to one name, so it only saves lookups; the slot still
    // has to show a property.
    if (!(proto->flags_ & kObjectHasAccessor)) continue;
    ScriptVariable* slot = proto->FindVariable(name);
    if (slot && slot->property) {
      *owner = proto;
      return slot;
    }
  }
  return nullptr;
}

// Unlike FindInheritedAccessor this takes the nearest slot of any kind. The watch code uses it to
// find the old value of a property that the object itself did not have yet.
ScriptVariable* ScriptObject::FindInheritedSlot(StringUID* name) {
  int version = player_ ? player_->swfVersion : 7;
  int steps = 0;
  for (ScriptObject* proto = NextPrototype(this, version, &steps); proto;
       proto = NextPrototype(proto, version, &steps)) {
    if (ScriptVariable* slot = proto->FindVariable(name)) return slot;
  }
  return nullptr;
}

// Slots.

bool ScriptObject::IsLengthName(StringUID* name) const {
  bool caseSensitive = !player_ || player_->caseSensitive;
  return StringUID::NamesEqual(name, player_->Name(ScriptRuntime::kNameLength), caseSensitive);
}

// A bucket of 0 or more must come from a lookup in this table at its present size, otherwise the
// slot lands in a chain no lookup for its name walks. When this returns false the caller has to
// drop the table.
bool ScriptObject::EnterInSlotTable(ScriptVariable* slot, long bucket) {
  auto key = reinterpret_cast<uintptr_t>(slot->Name());
  auto value = reinterpret_cast<uintptr_t>(slot);
  // Exact comparison: two slots whose names differ only in case are both entered.
  slotTable_->SetCaseSensitive(true);
  if (bucket >= 0) return slotTable_->InsertItemUsingHash(key, value, uint32_t(bucket));
  return slotTable_->InsertItem(key, value);
}

void ScriptObject::BuildSlotTable() {
  int count = CalcVariableIndex();
  auto* table = AllocatorNew<ScriptVariableNameHashTable>(player_->MainAllocator(), player_->globals,
                                                          StringUID::CaselessTwinOf, uint32_t(count));
  if (!table) return;
  slotTable_ = table;
  // A size of 0 means the table could not get its bucket array.
  bool entered = table->size() != 0;
  for (ScriptVariable* slot = firstSlot_; slot && entered; slot = slot->next) entered = EnterInSlotTable(slot, -1);
  // Fewer entries than slots would mean a slot that lookups through the table miss, so such a
  // table is dropped as well.
  if (entered && table->count() == uint32_t(count)) return;
  // Lookups by list stay correct; the table is tried again with the next slot.
  AllocatorDelete(table);
  slotTable_ = nullptr;
}

// The caller must have looked the name up already, since no check for a duplicate is made here.
// The slot is linked in at the end, which keeps the list in order of creation, and its value
// starts out undefined.
ScriptVariable* ScriptObject::NewSlot(StringUID* name, uint16_t flags, long bucket) {
  void* block = player_->globals->RecordPool()->Alloc();
  if (!block) return nullptr;
  auto* slot = new (block) ScriptVariable();
  slot->previous = lastSlot_;
  slot->next = nullptr;
  slot->name.Set(name);
  slot->property = nullptr;
  slot->SetFlags(player_, flags);
  slot->recursion = 0;
  if (lastSlot_) {
    lastSlot_->next = slot;
  } else {
    firstSlot_ = slot;
  }
  lastSlot_ = slot;
  if (slotTable_) {
    // The new slot is already on the list, so dropping the table loses nothing: lookups fall back
    // to walking the list.
    if (!EnterInSlotTable(slot, bucket)) {
      AllocatorDelete(slotTable_);
      slotTable_ = nullptr;
    }
  } else if (CalcVariableIndex() > 7) {
    // Reached with the eighth slot. If the table cannot be built, the next new slot comes here
    // again.
    BuildSlotTable();
  }
  const char* text = name->Text();
  // The test of the first character spares ordinary names both comparisons. The two pointers set
  // here are shortcuts into the slot, which UnlinkSlot has to clear again.
  if (text[0] == '_') {
    bool caseSensitive = player_->caseSensitive;
    if (StringUID::NamesEqual(name, player_->resolveName.Get(), caseSensitive)) resolveSlot_ = slot;
    if (StringUID::NamesEqual(name, player_->Name(ScriptRuntime::kNameProto), caseSensitive))
      protoValue_ = &slot->value;
  }
  return slot;
}

// Takes the slot out of everything that leads to it but does not free it, so DeleteSlot can still
// hand out its value. FreeSlot must follow.
void ScriptObject::UnlinkSlot(ScriptVariable* slot) {
  if (slot->previous) {
    slot->previous->next = slot->next;
  } else {
    firstSlot_ = slot->next;
  }
  if (slot->next) {
    slot->next->previous = slot->previous;
  } else {
    lastSlot_ = slot->previous;
  }
  slot->previous = nullptr;
  slot->next = nullptr;
  player_->NoteSlotChange();
  if (slotTable_) {
    // Exact comparison, because in caseless mode the removal could take out a different slot whose
    // name differs only in case.
    slotTable_->SetCaseSensitive(true);
    slotTable_->RemoveItem(reinterpret_cast<uintptr_t>(slot->Name()));
  }
  // All four shortcuts have to go, or the next lookup or prototype walk would follow one into a
  // freed slot.
  if (lastFound_ == slot) lastFound_ = nullptr;
  if (earlierFound_ == slot) earlierFound_ = nullptr;
  if (resolveSlot_ == slot) resolveSlot_ = nullptr;
  if (protoValue_ == &slot->value) protoValue_ = nullptr;
}

void ScriptObject::FreeSlot(ScriptVariable* slot) { FreeSlot(slot, Malloc(), player_->globals->RecordPool()); }

// The slot must be off the list by now. The malloc and the pool are passed in so that
// ClearVariablesInternal can fetch them once for a whole list.
void ScriptObject::FreeSlot(ScriptVariable* slot, ChunkMalloc* malloc, ChunkAllocator* records) {
  slot->value.Reset(malloc);
  if (PropertyCB* property = slot->property) {
    // Taken off the slot before its functions are released, so nothing that runs as a result meets
    // a half-dismantled property.
    slot->property = nullptr;
    property->getter.Reset(malloc);
    property->setter.Reset(malloc);
    AllocatorDelete(property);
  }
  slot->name.Clear();
  slot->~ScriptVariable();
  records->Free(slot);
}

// Only a timeline's slots are ever bound (see the binding below), so the mark alone decides:
// asking IsThreadScriptObject would answer false from the base destructor, which frees a
// timeline object's slots too, and a slot freed there stayed on the fields' pending list.
void ScriptObject::ForgetEditTextBinding(ScriptVariable* slot) {
  if (!(slot->flags & kSlotEditTextBound)) return;
  // The field was bound under the origin name, so this must run while the value still has its
  // origin box: before DeleteSlot moves the value out and before FreeSlot resets it.
  StringUID* origin = slot->value.GetOrigin();
  if (origin && player_->hooks.unbindEditText && player_->hooks.unbindEditText(player_, origin->Text(), slot)) {
    slot->RemoveFlags(player_, kSlotEditTextBound);
  }
}

// Keeps one bit for each handler the object itself has, so that GetEventFlags need not look names
// up. Index 3, for example, is bit 0x8. StoreSlot sets the bit and DeleteSlot clears it.
void ScriptObject::UpdateEventFlag(StringUID* name, bool present) {
  if (!StartsWith(name->Text(), 'o', 'n') || !player_->hooks.eventMethodIndex) return;
  int index = player_->hooks.eventMethodIndex(name->Text());
  // The mask has 32 bits, and shifting by a negative amount or by 32 and more would be undefined.
  if (index < 0 || index >= 32) return;
  uint32_t bit = uint32_t(1) << index;
  clipEventFlags_ = present ? (clipEventFlags_ | bit) : (clipEventFlags_ & ~bit);
  // The hook is only called to switch the handler on; removing the slot just clears the bit.
  if (present && index == 1 && IsThreadScriptObject() && player_->hooks.setEnterFrameHandler) {
    player_->hooks.setEnterFrameHandler(GetThread(), true);
  }
}

// Arrays.

int32_t ScriptObject::ToInt(const ScriptAtom& value) const {
  // The runtime's own conversion takes precedence, and the code below serves only when there is
  // none.
  if (player_ && player_->hooks.toInt) return player_->hooks.toInt(value);
  if (value.IsInteger()) return value.GetNumberAsInt();
  if (value.IsNumber()) {
    double number = value.GetNumber();
    // NaN and the infinities become 0. Other numbers are clamped, since casting a value out of
    // range is undefined: 3e9 gives 2147483647.
    if (!std::isfinite(number)) return 0;
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return int32_t(number);
  }
  if (value.GetType() == ScriptAtom::kBoolean) return value.GetBoolean() ? 1 : 0;
  return 0;
}

// A missing length reads as 0. Script can store any value there, so the result may be negative and
// callers test for that.
int ScriptObject::GetLength() {
  ScriptVariable* slot = FindVariable(player_->Name(ScriptRuntime::kNameLength));
  return slot ? ToInt(slot->value) : 0;
}

// Writes the slot directly and not through StoreSlot, so no watch or setter runs and
// UpdateArrayForStore is not entered again. The length is a double because the index 2147483647
// needs 2147483648.
void ScriptObject::StoreLength(double length) {
  ChunkMalloc* malloc = Malloc();
  ScriptVariable* slot = FindVariable(player_->Name(ScriptRuntime::kNameLength));
  if (!slot) {
    long bucket = -1;
    // Made only for the bucket index, which lets NewSlot enter the slot without hashing the name
    // again.
    FindSlot(player_->Name(ScriptRuntime::kNameLength), true, &bucket);
    slot = NewSlot(player_->Name(ScriptRuntime::kNameLength), kSlotDontEnum | kSlotDontDelete, bucket);
    if (!slot) return;
  }
  ScriptAtom number;
  if (!number.SetNumber(malloc, length)) return;
  slot->value.MoveAndPreserveOrigin(malloc, number);
}

// Deletes the elements of the half-open range from..to. One marked kSlotDontDelete is refused by
// DeleteSlot and stays.
void ScriptObject::DeleteElementsFrom(int from, int to) {
  if (from < 0) from = 0;
  if (from >= to) return;
  // Walking the slots, not the indexes, keeps a huge length of a sparse array cheap.
  for (ScriptVariable* slot = firstSlot_; slot;) {
    // Read before the deletion, which frees the slot.
    ScriptVariable* next = slot->next;
    StringUID* name = slot->Name();
    if (name->IsNumeric() && name->NumericValue() >= from && name->NumericValue() < to) {
      // Keeps the name alive on its own, since the slot that holds it is freed during the call.
      ScriptVariableName kept;
      kept.Set(name);
      DeleteSlot(kept.Get(), nullptr);
    }
    slot = next;
  }
}

// Reads the number a text begins with and ignores the rest: " -12abc" gives -12. Without a digit
// after the blanks and the sign it returns false and leaves index alone.
bool ScriptObject::LeadingDecimal(const char* text, int32_t* index) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once the value is above INT32_MAX further digits are skipped, so it never gets past
    // 21474836479 and cannot overflow 64 bits. The clamp below then brings it into range.
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  }
  if (value > INT32_MAX) value = INT32_MAX;
  *index = int32_t(negative ? -value : value);
  return true;
}

// Runs before the value is stored. Storing index 5 into an array of length 2 raises the length to
// 6, and storing a smaller length deletes the elements beyond it; the length slot itself is then
// written by StoreSlot.
void ScriptObject::UpdateArrayForStore(StringUID* name, const ScriptAtom& value, int version) {
  int32_t index = 0;
  bool isIndex = false;
  if (name->IsNumeric()) {
    index = name->NumericValue();
    isIndex = true;
  } else if (version <= 6) {
    // Up to version 6 a name such as "3abc" also counts as index 3 for the length.
    isIndex = LeadingDecimal(name->Text(), &index);
  }
  if (isIndex) {
    if (index >= 0 && index >= GetLength()) StoreLength(double(index) + 1);
    return;
  }
  if (!IsLengthName(name)) return;
  int32_t length = ToInt(value);
  int32_t old = GetLength();
  // A negative length deletes all elements, since DeleteElementsFrom raises its start to 0.
  if (length < old) DeleteElementsFrom(length, old);
}

void ScriptObject::SetLength(int length, bool create) {
  ChunkMalloc* malloc = Malloc();
  StringUID* lengthName = player_->Name(ScriptRuntime::kNameLength);
  ScriptVariable* slot = FindVariable(lengthName);
  if (!slot) {
    if (!create) return;
    StoreLength(0);
    slot = FindVariable(lengthName);
    if (!slot) return;
  }
  int32_t old = ToInt(slot->value);
  ScriptAtom value;
  if (!value.SetInt(malloc, length)) return;
  // Remembered in a local because the callback may change the watch table, and the release at the
  // end must match the reference taken here.
  bool kept = aux_->watchTable != nullptr;
  if (kept) HardAddRef();
  InvokeVariableWatchpoints(slot, value, false);
  // Read back from the value, since a watch callback can have replaced the length that was passed
  // in.
  int32_t newLength = ToInt(value);
  if (newLength != old && nativeKind_ == kNativeKindArray && newLength < old) DeleteElementsFrom(newLength, old);
  // Looked up again because the callback or the deletions may have removed the slot.
  slot = FindVariable(lengthName);
  if (slot) slot->value.MoveAndPreserveOrigin(malloc, value);
  value.Reset(malloc);
  if (kept) HardRelease();
}

void ScriptObject::GetAt(int index, ScriptAtom* out) {
  ChunkMalloc* malloc = Malloc();
  // Reset first, so a missing element or an index outside the length leaves undefined. Only the
  // object's own slot is read: no prototype is searched and no getter runs.
  out->Reset(malloc);
  if (index < 0 || index >= GetLength()) return;
  ScriptVariableName name;
  if (!name.Set(int32_t(index), player_)) return;
  if (ScriptVariable* slot = FindVariable(name.Get())) out->CopyAndPreserveOrigin(malloc, slot->value);
}

bool ScriptObject::SetAt(int index, ScriptAtom& value, bool move) {
  ScriptVariableName name;
  if (!name.Set(int32_t(index), player_)) return false;
  // Deleting first gets rid of the old slot's flags and accessor, so the value goes into a fresh
  // slot. With move set, value is empty afterwards.
  DeleteSlot(name.Get(), nullptr);
  return move ? SetSlotThenResetSrc(name.Get(), value, false, 0) != nullptr
              : SetSlot(name.Get(), value, false, 0) != nullptr;
}

bool ScriptObject::Push(ScriptAtom& value, uint16_t flags, bool move) {
  int length = GetLength();
  ScriptVariableName name;
  if (!name.Set(int32_t(length), player_)) return false;
  ScriptVariable* slot =
      move ? SetSlotThenResetSrc(name.Get(), value, false, flags) : SetSlot(name.Get(), value, false, flags);
  if (!slot) return false;
  // An object that is not an array keeps its length here; one at the largest length stays
  // there, as an array's does.
  if (nativeKind_ != kNativeKindArray) SetLength(length < INT32_MAX ? length + 1 : INT32_MAX, true);
  return true;
}

// With length 3 the element "2" goes to out and an array's length becomes 2. A hole at the end
// still returns true and leaves out undefined. An object that is not an array keeps its length.
bool ScriptObject::Pop(ScriptAtom* out) {
  ChunkMalloc* malloc = Malloc();
  if (out) out->Reset(malloc);
  int length = GetLength();
  if (length <= 0) return false;
  ScriptVariableName name;
  if (!name.Set(int32_t(length - 1), player_)) return false;
  DeleteSlot(name.Get(), out);
  if (nativeKind_ == kNativeKindArray) StoreLength(double(length - 1));
  return true;
}

// A positive count moves the elements up and opens a gap at the front; a negative one drops
// elements there. A count of -2 on an array of length 5 leaves the last three, at indexes 0 to 2.
void ScriptObject::Shift(int count) {
  int length = GetLength();
  if (length <= 0 || count == 0) return;
  const int existing = CountElements(0, length);
  // Without holes each index is moved in turn. Otherwise only the elements that exist are touched,
  // so an array of length one billion with three elements costs three moves and not a billion.
  if (existing >= length) {
    ShiftEveryIndex(length, count);
  } else if (!ShiftExistingElements(length, count, existing)) {
    return;
  }
  if (nativeKind_ == kNativeKindArray) {
    // Clamped both ways: growing an array already at the largest length must not wrap it
    // to a negative one that would delete every element.
    int64_t newLength = int64_t(length) + count;
    if (newLength > INT32_MAX) newLength = INT32_MAX;
    SetLength(newLength < 0 ? 0 : int(newLength), false);
  }
}

void ScriptObject::ShiftEveryIndex(int length, int count) {
  ChunkMalloc* malloc = Malloc();
  ScriptAtom element;
  if (count > 0) {
    // From the top down, so no element is overwritten before it has been moved.
    for (int i = length - 1; i >= 0; --i) {
      GetAt(i, &element);
      SetAt(i + count, element, true);
    }
    // Each move empties element, so the gap at the front is filled with undefined.
    for (int i = 0; i < count; ++i) SetAt(i, element, true);
  } else {
    // From the bottom up for the same reason. With length 5 and count -2, the elements 2, 3 and 4
    // go to 0, 1 and 2; what remains at 3 and 4 is deleted when Shift lowers the array's length.
    for (int i = -count; i < length; ++i) {
      GetAt(i, &element);
      SetAt(i + count, element, true);
    }
  }
  element.Reset(malloc);
}

// Takes every element out, then stores each at its new index; one that would land outside
// 0..INT32_MAX-1 is dropped. False (nothing changed) when the work arrays cannot be had.
bool ScriptObject::ShiftExistingElements(int length, int count, int existing) {
  Allocator* allocator = player_->MainAllocator();
  // One entry more than needed, so that no block of zero bytes is asked for when there are no
  // elements.
  auto* indexes = static_cast<int32_t*>(AllocatorAlloc(allocator, sizeof(int32_t) * size_t(existing + 1)));
  OwnedAtomArray values(allocator, Malloc(), existing);
  if (!indexes || (existing > 0 && !values.Values())) {
    AllocatorFree(indexes);
    return false;
  }
  // indexes and values run in parallel: the value taken from indexes[k] is kept at position k.
  const int taken = CollectElementIndexes(0, length, indexes, existing);
  ScriptVariableName name;
  for (int k = 0; k < taken; ++k) {
    if (name.Set(indexes[k], player_)) DeleteSlot(name.Get(), &values.Values()[k]);
  }
  for (int k = 0; k < taken; ++k) {
    // Added in 64 bits, since an index near the largest plus the count would overflow an int.
    const int64_t to = int64_t(indexes[k]) + count;
    if (to >= 0 && to < INT32_MAX) SetAt(int(to), values.Values()[k], true);
  }
  ScriptAtom undefined;
  // Fills the gap at the front with undefined elements, as ShiftEveryIndex does. A negative count
  // skips the loop.
  for (int i = 0; i < count; ++i) SetAt(i, undefined, true);
  AllocatorFree(indexes);
  return true;
}

// A heap sort of element indexes, in place and without the standard library's templates
// (whose instances would leave the shared library as exports).
static void SiftDownIndex(int32_t* items, int start, int count) {
  // Restores the rule that no parent is smaller than its children, which are at 2n+1 and 2n+2.
  // Both subtrees below start must already obey it. The larger child moves up, and the loop ends
  // as soon as the parent is not smaller.
  for (int parent = start; 2 * parent + 1 < count;) {
    int child = 2 * parent + 1;
    if (child + 1 < count && items[child] < items[child + 1]) ++child;
    if (items[parent] >= items[child]) return;
    const int32_t kept = items[parent];
    items[parent] = items[child];
    items[child] = kept;
    parent = child;
  }
}

// Sorts upwards: the first loop builds the heap, the second moves its largest item behind the
// shrinking rest. {2, 7, 4} becomes the heap {7, 2, 4}, then {4, 2, 7}, then {2, 4, 7}. With fewer
// than two items neither loop runs.
static void SortIndexes(int32_t* items, int count) {
  for (int start = count / 2 - 1; start >= 0; --start) SiftDownIndex(items, start, count);
  for (int end = count - 1; end > 0; --end) {
    const int32_t largest = items[0];
    items[0] = items[end];
    items[end] = largest;
    SiftDownIndex(items, 0, end);
  }
}

// Counts slots with numeric names in the half-open range from..to, which costs the number of slots
// and not the size of the range. Shift sizes its work arrays by the result.
int ScriptObject::CountElements(int from, int to) const {
  int count = 0;
  for (ScriptVariable* slot = firstSlot_; slot; slot = slot->next) {
    StringUID* name = slot->Name();
    if (name->IsNumeric() && name->NumericValue() >= from && name->NumericValue() < to) ++count;
  }
  return count;
}

// The capacity bounds what is written to out. Slots come in order of creation, so the indexes are
// sorted before they are returned.
int ScriptObject::CollectElementIndexes(int from, int to, int32_t* out, int capacity) const {
  int count = 0;
  for (ScriptVariable* slot = firstSlot_; slot && count < capacity; slot = slot->next) {
    StringUID* name = slot->Name();
    if (name->IsNumeric() && name->NumericValue() >= from && name->NumericValue() < to)
      out[count++] = name->NumericValue();
  }
  SortIndexes(out, count);
  return count;
}

// The prototype of the running code's global "Array" class; the runtime's own record
// stands in when there is no global object.
static ScriptObject* ArrayClassPrototype(ScriptRuntime* player) {
  // Looked up for each new array, so a script that assigns another prototype to the class affects
  // the arrays made afterwards.
  ScriptObject* global = player->hooks.globalObject ? player->hooks.globalObject(player) : nullptr;
  ScriptVariable* classSlot = global ? global->FindVariable("Array") : nullptr;
  ScriptObject* arrayClass = classSlot ? classSlot->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype = arrayClass ? arrayClass->FindVariable("prototype") : nullptr;
  if (prototype && prototype->value.IsObject()) return prototype->value.GetScriptObject();
  return player->arrayPrototype;
}

// The caller receives the array with one reference, taken before any slot is stored, and gives it
// back with Release.
ScriptObject* ScriptObject::SetupNewArrayForScriptAtom(ScriptRuntime* player) {
  ScriptObject* array = New(player);
  if (!array) return nullptr;
  array->nativeKind_ = kNativeKindArray;
  array->AddRef();
  if (player->objectTable) player->objectTable->InsertItem(array);
  array->SetSecurityContext(player->currentSecurityContext);
  array->StoreLength(0);
  if (ScriptObject* prototype = ArrayClassPrototype(player)) {
    OwnedAtom proto(player->chunkMalloc);
    proto->SetScriptObject(player->chunkMalloc, prototype);
    array->SetPrototypeProperty(*proto, 0);
  }
  // StoreLength reports no failure, so the length is looked for here. An array without one is
  // given up, and null is returned.
  if (array->FindVariable(player->Name(ScriptRuntime::kNameLength))) return array;
  array->Release();
  return nullptr;
}

// The slot store.

void ScriptObject::MarkCall(ScriptVariable* slot, int version) {
  // Up to version 6 a flag marks the running call. Later versions count nested calls in the low
  // four bits of recursion and leave the upper four alone, so 0x32 becomes 0x33.
  if (version <= 6) {
    slot->AddFlags(player_, kSlotCallRunning);
  } else {
    slot->recursion = uint8_t((slot->recursion & 0xF0) | ((slot->recursion + 1) & 0x0F));
  }
}

void ScriptObject::UnmarkCall(ScriptObject* owner, StringUID* name, ScriptVariable* slot, int version) {
  // The call may have deleted the slot: only a slot still there is unmarked.
  if (owner->FindSlot(name, true, nullptr) != slot) return;
  if (version <= 6) {
    slot->RemoveFlags(player_, kSlotCallRunning);
  } else if (slot->RecursionCount() > 0) {
    // A slot deleted and made again can have the same address and a count of 0. Taking one off
    // that would turn it into 15, hence the test for zero.
    slot->recursion = uint8_t((slot->recursion & 0xF0) | ((slot->recursion - 1) & 0x0F));
  }
}

// Runs a watch callback or a setter with the slot marked as busy. False means this object went
// away during the call, and the caller must then touch neither it nor the slot.
bool ScriptObject::CallOnSlot(ScriptObject* owner, ScriptVariable* slot, const ScriptAtom& function, ScriptAtom* args,
                              int argc, ScriptAtom* result) {
  ChunkMalloc* malloc = Malloc();
  int version = player_->swfVersion;
  // Whatever the call does, the function, the slot's owner and its name stay alive; a
  // timeline's object is not counted but goes with its clip, so it is followed instead.
  OwnedAtom callee(malloc);
  // A copy of its own, because the call may remove the watch or replace the property that holds
  // the function.
  callee->Copy(malloc, function);
  ScriptVariableName name;
  name.Set(slot->Name());
  const ScriptObjectLife self(this);
  const ScriptObjectLife ownerLife(owner);
  owner->HardAddRef();
  MarkCall(slot, version);
  player_->hooks.callFunction(this, &*callee, args, argc, result);
  // A clip removed by the call took its timeline's slots with it: nothing is left to unmark.
  // The owner unmarks its slot itself, since this object may be the one that went.
  if (ownerLife.Gone()) return !self.Gone();
  owner->UnmarkCall(owner, name.Get(), slot, version);
  owner->HardRelease();
  return !self.Gone();
}

// value is both input and output: the callback's result replaces what is about to be stored, so a
// callback that leaves no result stores undefined. Returns true when there is nothing to call, and
// false only when the object did not survive.
bool ScriptObject::InvokeVariableWatchpoints(ScriptVariable* slot, ScriptAtom& value, bool newSlot) {
  ScriptWatchHashTable* watches = aux_->watchTable;
  if (!watches || !player_ || !player_->hooks.callFunction) return true;
  // Keeps a callback that assigns to its own property from calling itself without end. Beyond this
  // point the inner store goes ahead unwatched.
  if ((slot->flags & kSlotWatchRunning) || slot->RecursionCount() > kMaxSlotRecursion) return true;
  watches->SetCaseSensitive(player_->caseSensitive);
  ScriptWatch* watch = watches->Find(slot->Name());
  if (!watch || !watch->callback.IsObject()) return true;
  ChunkMalloc* malloc = Malloc();
  // Arguments as the callee sees them: name, old value, new value, user data.
  ScriptAtom args[4];
  args[0].SetString(malloc, slot->name.Text(), player_->swfVersion, player_->codePage);
  const ScriptAtom* old = &slot->value;
  // A slot just made by StoreSlot has no old value, so the callback is shown the one a prototype
  // supplied until now.
  if (newSlot && slot->value.IsUndefined()) {
    if (ScriptVariable* inherited = FindInheritedSlot(slot->Name())) old = &inherited->value;
  }
  args[1].CopyAndPreserveOrigin(malloc, *old);
  // Leaves value empty during the call; the result fills it again below.
  args[2].MoveAndPreserveOrigin(malloc, value);
  args[3].Copy(malloc, watch->userData);
  ScriptAtom result;
  const bool stays = CallOnSlot(this, slot, watch->callback, args, 4, &result);
  value.Move(malloc, result);
  // The array's destructor releases nothing, so each argument is reset by hand.
  for (ScriptAtom& arg : args) arg.Reset(malloc);
  return stays;
}

// Returns true also when there is no setter or it is already running, and the store then goes on.
// Like CallOnSlot it returns false when the object is gone.
bool ScriptObject::CallSetter(ScriptObject* owner, ScriptVariable* slot, const ScriptAtom& value) {
  PropertyCB* property = slot->property;
  if (!property || (slot->flags & kSlotSetterRunning) || slot->RecursionCount() > kMaxSlotRecursion) return true;
  if (!property->setter.IsObject() || !player_->hooks.callFunction) return true;
  ChunkMalloc* malloc = Malloc();
  OwnedAtom argument(malloc);
  // Passes a copy, because StoreSlot still moves the value itself into the slot afterwards.
  argument->CopyAndPreserveOrigin(malloc, value);
  OwnedAtom result(malloc);
  return CallOnSlot(owner, slot, property->setter, &*argument, 1, &*result);
}

void ScriptObject::BindTimelineVariable(ScriptVariable* slot) {
  const ScriptRuntimeHooks& hooks = player_->hooks;
  if (!IsThreadScriptObject() || !hooks.hasEditTextBindings || !hooks.hasEditTextBindings(player_)) return;
  // Text fields are bound by the path in the origin box, so a value without one gets it first. The
  // path belongs to the caller and is freed here.
  if (!slot->value.HasOrigin() && hooks.canonicalVariablePath) {
    char* path = hooks.canonicalVariablePath(GetThread(), slot->name.Text());
    if (path) {
      slot->value.SetOrigin(path, player_);
      Malloc()->Free(path);
    }
  }
  StringUID* origin = slot->value.GetOrigin();
  // The flag keeps a slot from being bound again with each store. ForgetEditTextBinding uses it to
  // tell which slots to unbind.
  if ((slot->flags & kSlotEditTextBound) || !origin || !hooks.bindEditText) return;
  hooks.bindEditText(player_, origin->Text(), slot);
  slot->AddFlags(player_, kSlotEditTextBound);
}

// Returns the slot written, or the inherited accessor slot whose setter took the value. Null means
// the store was refused or the object did not survive. What is left in work stays the caller's to
// reset.
ScriptVariable* ScriptObject::StoreSlot(StringUID* name, ScriptAtom& work, bool mark, uint16_t flags) {
  if (!name || !name->Text() || !name->Text()[0] || !player_) return nullptr;
  if (!CanAccess()) return nullptr;
  int version = player_->swfVersion;
  // Has to come before the lookup: it can delete slots or add the length slot, which would make a
  // slot or bucket found earlier out of date.
  if (nativeKind_ == kNativeKindArray) UpdateArrayForStore(name, work, version);

  long bucket = -1;
  ScriptVariable* slot = FindVariableAndHash(name, &bucket);
  if (slot && (slot->flags & kSlotReadOnly) && !(flags & kSlotForceWrite)) return nullptr;
  ScriptObject* owner = this;
  ScriptVariable* accessor = nullptr;
  bool newSlot = false;
  if (!slot) {
    // Forcing applies to this one store and must not stay among the new slot's flags.
    flags = uint16_t(flags & ~kSlotForceWrite);
    // An accessor on a prototype takes the assignment, so no slot is made here that would hide it.
    // AddProperty asks for kSlotNoInheritedSetter because it needs a slot of the object's own.
    if (!(flags & kSlotNoInheritedSetter)) accessor = FindInheritedAccessor(name, &owner);
    if (!accessor) {
      // Made before any script runs, so a watch callback finds the property present with the value
      // undefined.
      slot = NewSlot(name, flags, bucket);
      if (!slot) return nullptr;
      newSlot = true;
    }
  }
  ScriptVariable* target = slot ? slot : accessor;

  // Script may run from here on; the object and the name stay alive through it.
  bool calls = aux_->watchTable || target->property;
  // The slot is found again by its own name: a caseless store may have found it by another.
  ScriptVariableName slotName;
  if (calls) {
    slotName.Set(slot ? slot->Name() : name);
    HardAddRef();
  }
  if (slot) slot->IncreaseCounter();
  // A handler or setter that removed this timeline's clip leaves nothing to store into.
  if (!InvokeVariableWatchpoints(target, work, newSlot)) return nullptr;
  if (calls) {
    // A watch may have deleted the slot or changed the prototype chain.
    owner = this;
    slot = slot ? FindSlot(slotName.Get(), true, nullptr) : nullptr;
    // If the callback deleted the slot, an inherited accessor may apply now. With neither left,
    // target is null and nothing is stored.
    accessor = slot ? nullptr : FindInheritedAccessor(name, &owner);
    target = slot ? slot : accessor;
  }
  if (target && target->property && !CallSetter(owner, target, work)) return nullptr;
  if (slot) {
    // The setter can have deleted the slot as well, so it is looked up once more.
    if (calls) slot = FindSlot(slotName.Get(), true, nullptr);
    if (slot) {
      slot->value.MoveAndPreserveOrigin(Malloc(), work);
      // Storing to __proto__ changes what later lookups on the object can reach.
      if (&slot->value == protoValue_) player_->NoteSlotChange();
      if (slot->flags & kSlotHiddenFromObjectRead) slot->RemoveFlags(player_, kSlotHiddenFromObjectRead);
      UpdateEventFlag(name, true);
      BindTimelineVariable(slot);
      if (mark && !(slot->flags & kSlotMarked)) slot->AddFlags(player_, kSlotMarked);
    }
  }
  ScriptVariable* result = slot ? slot : accessor;
  // Deleting the object takes its slots along, so the pointer must not be returned.
  if (calls && HardRelease()) return nullptr;
  return result;
}

// Tells whether a store may skip StoreSlot for StorePlain. Each test rules out something StoreSlot
// would have to do: watches, setters, array length, a changed prototype, flags, event bits and
// text field bindings. Access is not tested, so the caller has to have settled that.
bool ScriptObject::TakesPlainStore(const ScriptVariable* slot) const {
  if (aux_->watchTable || slot->property || nativeKind_ == kNativeKindArray || &slot->value == protoValue_)
    return false;
  // Passes only if, of these three flags, kSlotMarked alone is set. A slot not yet marked still
  // needs StoreSlot to mark it.
  if ((slot->flags & (kSlotReadOnly | kSlotMarked | kSlotHiddenFromObjectRead)) != kSlotMarked) return false;
  if (StartsWith(slot->Name()->Text(), 'o', 'n')) return false;
  if (!IsThreadScriptObject()) return true;
  const ScriptRuntimeHooks& hooks = player_->hooks;
  return !hooks.hasEditTextBindings || !hooks.hasEditTextBindings(player_);
}

// Only for a slot TakesPlainStore has accepted. It runs no script and leaves value empty.
void ScriptObject::StorePlain(ScriptVariable* slot, ScriptAtom& value) {
  slot->IncreaseCounter();
  // Without an origin on either side the value simply moves in.
  if (slot->value.HasOrigin() || value.HasOrigin()) {
    slot->value.MoveAndPreserveOrigin(Malloc(), value);
  } else {
    slot->value.Move(Malloc(), value);
  }
}

ScriptVariable* ScriptObject::SetSlot(StringUID* name, const ScriptAtom& value, bool mark, uint16_t flags) {
  ChunkMalloc* malloc = Malloc();
  if (!malloc) return nullptr;
  ScriptAtom work;
  // StoreSlot uses up what it is given, so it gets a copy and the caller's value stays as it was.
  if (!work.CopyAndPreserveOrigin(malloc, value)) return nullptr;
  ScriptVariable* slot = StoreSlot(name, work, mark, flags);
  // Uses the local malloc, since script run by the store may have deleted this object. On a
  // refused store this releases the copy.
  work.Reset(malloc);
  return slot;
}

ScriptVariable* ScriptObject::SetSlot(const char* name, const ScriptAtom& value, bool mark, uint16_t flags) {
  ScriptVariableName interned;
  if (!interned.Set(name, player_)) return nullptr;
  return SetSlot(interned.Get(), value, mark, flags);
}

ScriptVariable* ScriptObject::SetSlotThenResetSrc(StringUID* name, ScriptAtom& value, bool mark, uint16_t flags) {
  ChunkMalloc* malloc = Malloc();
  if (!malloc) return nullptr;
  ScriptAtom work;
  // Empties the caller's value at once, so it is gone even when the store is then refused.
  work.MoveAndPreserveOrigin(malloc, value);
  ScriptVariable* slot = StoreSlot(name, work, mark, flags);
  work.Reset(malloc);
  return slot;
}

ScriptVariable* ScriptObject::SetSlotThenResetSrc(const char* name, ScriptAtom& value, bool mark, uint16_t flags) {
  ScriptVariableName interned;
  if (!interned.Set(name, player_)) {
    // Keeps to the rule that the source ends up empty, also when the name cannot be interned.
    value.Reset(Malloc());
    return nullptr;
  }
  return SetSlotThenResetSrc(interned.Get(), value, mark, flags);
}

ScriptVariable* ScriptObject::SetBoolean(const char* name, bool flag, uint16_t flags) {
  ScriptAtom value;
  value.SetBoolean(Malloc(), flag);
  return SetSlotThenResetSrc(name, value, false, flags);
}

ScriptVariable* ScriptObject::SetNumber(const char* name, double number, uint16_t flags) {
  ScriptAtom value;
  if (!value.SetNumber(Malloc(), number)) return nullptr;
  return SetSlotThenResetSrc(name, value, false, flags);
}

ScriptVariable* ScriptObject::SetVariable(const char* name, const char* text, uint16_t flags) {
  // A runtime that is being destroyed takes no new text variables.
  if (!player_ || player_->beingDestroyed) return nullptr;
  int codePage = player_->codePage ? player_->codePage : 1;
  ScriptAtom value;
  value.SetString(Malloc(), text, player_->swfVersion, codePage);
  return SetSlotThenResetSrc(name, value, false, flags);
}

// The added flags count only when the slot is new; StoreSlot leaves the flags of an existing one
// as they are.
ScriptVariable* ScriptObject::SetPrototypeProperty(const ScriptAtom& value, uint16_t flags) {
  ScriptVariable* slot = SetSlot(player_->Name(ScriptRuntime::kNameProto), value, false,
                                 uint16_t(flags | kSlotDontEnum | kSlotDontDelete));
  // A caseless store can return a slot spelled differently, so the shortcut is set only for the
  // exact name.
  if (slot && slot->Name() == player_->Name(ScriptRuntime::kNameProto)) protoValue_ = &slot->value;
  return slot;
}

bool ScriptObject::DeleteSlot(StringUID* name, ScriptAtom* out) {
  ScriptVariable* slot = FindVariable(name);
  // A protected slot is refused before anything has been changed. Only the object's own slots are
  // looked at, never a prototype's.
  if (!slot || (slot->flags & kSlotDontDelete)) return false;
  ScriptVariableName kept;
  // The name is needed after the slot has been freed, and the one passed in may be held by nothing
  // but that slot.
  kept.Set(slot->Name());
  // Unlinked first, so that whatever runs while the value is released no longer finds the slot.
  UnlinkSlot(slot);
  ForgetEditTextBinding(slot);
  UpdateEventFlag(kept.Get(), false);
  if (out) out->Move(Malloc(), slot->value);
  FreeSlot(slot);
  if (IsThreadScriptObject() && player_->hooks.clearBoundTextFields) {
    player_->hooks.clearBoundTextFields(GetThread(), kept.Text());
  }
  return true;
}

bool ScriptObject::DeleteSlot(const char* name, ScriptAtom* out) {
  ScriptVariableName interned;
  if (!interned.Set(name, player_)) return false;
  return DeleteSlot(interned.Get(), out);
}

void ScriptObject::ClearVariables() {
  // Letting go of the slots can release the last reference to this object.
  bool keep = !IsWhite() && !IsThreadScriptObject();
  // White objects are left to the sweep and timelines are not counted, so neither needs a
  // reference here.
  if (keep) HardAddRef();
  ClearVariablesInternal();
  if (keep) HardRelease();
}

void ScriptObject::ClearVariablesInternal() {
  if (!player_) return;
  player_->NoteSlotChange();
  // Emptied before the slots are freed, since its entries point at them. The table itself stays
  // for later use.
  if (slotTable_) slotTable_->Clear();
  lastFound_ = nullptr;
  earlierFound_ = nullptr;
  resolveSlot_ = nullptr;
  protoValue_ = nullptr;
  // The list is taken off the object before any slot is freed. Code that runs because a value was
  // released then sees an empty object, not a list half gone.
  ScriptVariable* slot = firstSlot_;
  firstSlot_ = nullptr;
  lastSlot_ = nullptr;
  if (slot) {
    ChunkMalloc* malloc = Malloc();
    ChunkAllocator* records = player_->globals->RecordPool();
    while (slot) {
      ScriptVariable* next = slot->next;
      ForgetEditTextBinding(slot);
      FreeSlot(slot, malloc, records);
      slot = next;
    }
  }
  if (player_->hooks.clearFunctionData) player_->hooks.clearFunctionData(this);
  if (aux_ != SharedAuxiliaryData()) {
    ChunkMalloc* malloc = Malloc();
    FreeInterfaces();
    aux_->superObject.Reset(malloc);
    aux_->soParentList = nullptr;
    if (ScriptWatchHashTable* watches = aux_->watchTable) {
      // Detached before it is deleted, so releasing the callbacks cannot lead back to the table.
      aux_->watchTable = nullptr;
      AllocatorDelete(watches);
    }
  }
}

// Getters, setters and natives.

bool ScriptObject::IsScriptFunction(const ScriptAtom& value) {
  ScriptObject* object = value.GetScriptObject();
  return object && object->IsScriptFunction();
}

bool ScriptObject::AddProperty(StringUID* name, const ScriptAtom& getter, const ScriptAtom& setter) {
  // The getter is required. The setter may be undefined or null, which gives a property without
  // one; any other value that is not a function is refused.
  if (!player_ || !name || !IsScriptFunction(getter)) return false;
  bool noSetter = setter.IsUndefined() || setter.IsNull();
  if (!noSetter && !IsScriptFunction(setter)) return false;
  ChunkMalloc* malloc = Malloc();
  ScriptVariable* slot = FindVariable(name);
  if (!slot) {
    ScriptAtom undefined;
    // Without kSlotNoInheritedSetter an accessor of this name on a prototype would take the store,
    // and the slot returned would belong to that prototype.
    slot = SetSlot(name, undefined, false, kSlotNoInheritedSetter);
    if (!slot || slot->Name() != name) {
      slot = FindVariable(name);
      if (!slot) return false;
    }
  }
  PropertyCB* property = slot->property;
  // A property already there is kept and only gets new functions.
  if (!property) {
    property = AllocatorNew<PropertyCB>(player_->MainAllocator());
    if (!property) return false;
    slot->property = property;
  }
  property->getter.Copy(malloc, getter);
  if (noSetter) {
    property->setter.Reset(malloc);
  } else {
    property->setter.Copy(malloc, setter);
  }
  // Lets FindInheritedAccessor pass over objects that have no accessor at all.
  flags_ |= kObjectHasAccessor;
  player_->NoteSlotChange();
  return true;
}

// The function belongs to holder, and the pointer returned is good only while holder keeps it.
ScriptObject* ScriptObject::NewNativeFunction(ScriptAtom* holder, NativeProc proc, uintptr_t userData) {
  if (!holder->NewObject(player_, false)) return nullptr;
  ScriptObject* function = holder->GetScriptObject();
  if (!function->SetNativeFunc(proc) || !function->SetUserData(userData)) return nullptr;
  return function;
}

bool ScriptObject::AddProperty(const char* name, NativeProc proc, uintptr_t getterUserData, uintptr_t setterUserData) {
  ChunkMalloc* malloc = Malloc();
  ScriptVariableName interned;
  if (!malloc || !interned.Set(name, player_)) return false;
  OwnedAtom getter(malloc);
  OwnedAtom setter(malloc);
  // Both functions run the same native and differ only in their user data, which is how it can
  // tell a read from a write. If either cannot be made, no property is added.
  return NewNativeFunction(&*getter, proc, getterUserData) && NewNativeFunction(&*setter, proc, setterUserData) &&
         AddProperty(interned.Get(), *getter, *setter);
}

// Installs the properties on the object's prototype. names holds texts laid end to end, each with
// its terminator, and ends with an empty one. Each name takes two ids: starting from 10, the first
// gets 10 for reading and 11 for writing, the second 12 and 13.
bool ScriptObject::SetupNativeProperties(const char* names, NativeProc proc, uintptr_t firstId, bool once) {
  ScriptObject* proto = player_ ? GetPrototypeObject(player_->swfVersion) : nullptr;
  if (!proto || !names || (proto->flags_ & kObjectNativeProperties)) return false;
  uintptr_t id = firstId;
  for (const char* name = names; *name; name += GlintStrLen(name) + 1) {
    proto->AddProperty(name, proc, id, id + 1);
    // Advanced even if the property could not be added, so the names after it keep their ids.
    id += 2;
  }
  if (once) proto->flags_ |= kObjectNativeProperties;
  return true;
}

// Installs methods on the prototype from a list separated by blanks, one id for each name.
bool ScriptObject::SetupHostMethods(const char* names, NativeProc proc, uintptr_t firstId) {
  ScriptObject* proto = player_ ? GetPrototypeObject(player_->swfVersion) : nullptr;
  if (!proto || !names) return false;
  // Refused only if both marks are set, so an earlier SetupNativeProperties, which sets just one,
  // does not prevent it.
  if ((proto->flags_ & (kObjectNativeProperties | kObjectHostMethods)) ==
      (kObjectNativeProperties | kObjectHostMethods)) {
    return false;
  }
  ChunkMalloc* malloc = Malloc();
  uintptr_t id = firstId;
  char name[256];
  for (const char* p = names; *p;) {
    while (*p == ' ') ++p;
    int length = 0;
    while (p[length] && p[length] != ' ') ++length;
    // Reached when only blanks were left at the end of the list.
    if (length == 0) break;
    // A name of 256 characters or more does not fit with its terminator. It is skipped but still
    // uses up its id, so the numbers of the later names do not shift.
    if (length < int(sizeof(name))) {
      GlintMemCpy(name, p, size_t(length));
      name[length] = '\0';
      OwnedAtom function(malloc);
      if (NewNativeFunction(&*function, proc, id)) {
        proto->SetSlotThenResetSrc(name, *function, false, kSlotNoInheritedSetter);
      }
    }
    ++id;
    p += length;
  }
  // Sets both marks, so a later SetupNativeProperties on the same prototype is refused too.
  proto->flags_ |= kObjectNativeProperties | kObjectHostMethods;
  return true;
}

bool ScriptObject::AddArguments() {
  // The runtime keeps one pair of accessor functions that all objects share, and without both of
  // them nothing is added.
  if (!player_ || !player_->argumentsAccessors[0] || !player_->argumentsAccessors[1]) return false;
  ChunkMalloc* malloc = Malloc();
  OwnedAtom getter(malloc);
  OwnedAtom setter(malloc);
  getter->SetScriptObject(malloc, player_->argumentsAccessors[0]);
  setter->SetScriptObject(malloc, player_->argumentsAccessors[1]);
  bool added = AddProperty(player_->Name(ScriptRuntime::kNameArguments), *getter, *setter);
  if (added) flags_ |= kObjectHasAccessor;
  return added;
}

// Auxiliary data.

bool ScriptObject::CopyAuxiliaryData() {
  // An object that has its own record is done. On failure aux_ still points at the shared one, so
  // reading goes on working.
  if (aux_ != SharedAuxiliaryData()) return true;
  if (!player_ || !player_->globals) return false;
  void* block = player_->globals->AuxiliaryPool()->Alloc();
  if (!block) return false;
  // Must hold the same defaults as SharedAuxiliaryData, or fields nobody has set would change
  // their value when the object gets its own record.
  aux_ = new (block)
      AuxiliaryData{-1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, {}, nullptr, nullptr};
  return true;
}

bool ScriptObject::SetNativeFunc(NativeProc proc) {
  // Comparing first means that setting a default again neither allocates a record nor can fail.
  // The setters below begin in the same way.
  if (aux_->nativeProc == proc) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->nativeProc = proc;
  return true;
}

bool ScriptObject::SetDestroyFunc(ScriptDestroyProc proc) {
  if (aux_->destroyProc == proc) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->destroyProc = proc;
  return true;
}

bool ScriptObject::SetUserData(uintptr_t userData) {
  if (aux_->userData == userData) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->userData = userData;
  return true;
}

bool ScriptObject::SetOrigin(const char* text) {
  if (StrEqual(aux_->originText, text)) return true;
  if (!CopyAuxiliaryData()) return false;
  char* copy = nullptr;
  // Copied before the old text is freed, so a failure leaves the old one in place and text may
  // even point into it. A null text removes the origin.
  if (text && !(copy = CreateStr(Malloc(), text))) return false;
  if (aux_->originText) Malloc()->Free(aux_->originText);
  aux_->originText = copy;
  // An object that wraps a field's variable takes some of its stores elsewhere.
  if (player_) player_->NoteSlotChange();
  return true;
}

bool ScriptObject::SetDomainForGlobalObject(SecurityDomain* domain) {
  if (aux_->globalObjectDomain == domain) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->globalObjectDomain = domain;
  return true;
}

bool ScriptObject::SetWatchTable(ScriptWatchHashTable* table) {
  if (aux_->watchTable == table) return true;
  if (!CopyAuxiliaryData()) return false;
  // From now on the table belongs to the object, and ClearVariablesInternal deletes it.
  aux_->watchTable = table;
  return true;
}

bool ScriptObject::SetSerializeId(int32_t id) {
  if (aux_->serializationId == id) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->serializationId = id;
  return true;
}

bool ScriptObject::SetHandleInternal(ScriptObjectHandle* handle) {
  if (aux_->handle == handle) return true;
  if (!CopyAuxiliaryData()) return false;
  // Takes no reference, although the destructor releases one, so the caller has to hand one over.
  aux_->handle = handle;
  return true;
}

bool ScriptObject::SetSoundPosition44(int32_t position) {
  // Other kinds of object are refused before they would get a record of their own.
  if (nativeKind_ != kNativeKindSound) return false;
  if (aux_->soundPosition44 == position) return true;
  if (!CopyAuxiliaryData()) return false;
  aux_->soundPosition44 = position;
  return true;
}

bool ScriptObject::SetClassName(const char* name) {
  if (StrEqual(aux_->className, name)) return true;
  if (!CopyAuxiliaryData()) return false;
  char* copy = nullptr;
  if (name && !(copy = CreateStr(Malloc(), name))) return false;
  if (aux_->className) Malloc()->Free(aux_->className);
  aux_->className = copy;
  return true;
}

bool ScriptObject::SetSuperObject(const ScriptAtom& value) {
  if (aux_->superObject.IsSameWord(value)) return true;
  if (!CopyAuxiliaryData()) return false;
  // A super link moves where lookups on the object start.
  if (player_) player_->NoteSlotChange();
  // A value that yields an object passes through the access check of SetScriptObject; anything
  // else is copied as it is.
  if (ScriptObject* object = value.GetScriptObject()) return aux_->superObject.SetScriptObject(Malloc(), object);
  return aux_->superObject.Copy(Malloc(), value);
}

ScriptObject* ScriptObject::GetSuperObject() const {
  const ScriptAtom& super = aux_->superObject;
  if (super.IsMovieClip()) return super.GetMovieClipObject();
  return super.GetScriptObject();
}

void ScriptObject::FreeInterfaces() {
  ScriptInterfaces* interfaces = aux_->interfaces;
  if (!interfaces) return;
  // Detached before the values are released, so nothing that runs meanwhile reaches the array
  // through the object.
  aux_->interfaces = nullptr;
  for (int i = 0; i < interfaces->count; ++i) interfaces->atoms[i].Reset(interfaces->malloc);
  interfaces->malloc->Free(interfaces->atoms);
  interfaces->malloc->Free(interfaces);
}

// On success the object owns atoms, which must come from its chunk malloc because FreeInterfaces
// frees them with that. On failure they stay with the caller, and the former list is kept.
bool ScriptObject::ImplementInterfaces(ScriptAtom* atoms, int count) {
  ChunkMalloc* malloc = Malloc();
  if (!malloc || !CopyAuxiliaryData()) return false;
  auto* interfaces = static_cast<ScriptInterfaces*>(malloc->Alloc(sizeof(ScriptInterfaces)));
  if (!interfaces) return false;
  FreeInterfaces();
  interfaces->malloc = malloc;
  interfaces->atoms = atoms;
  interfaces->count = atoms ? count : 0;
  aux_->interfaces = interfaces;
  return true;
}

ScriptObject* ScriptObject::GetInterface(int i) const {
  ScriptInterfaces* interfaces = aux_->interfaces;
  if (!interfaces || i < 0 || i >= interfaces->count) return nullptr;
  return interfaces->atoms[i].GetScriptObject();
}

void** ScriptObject::GetSoParentHandle() {
  // The caller writes through the returned address, so it must lie in the object's own record and
  // not in the shared one. It is good only as long as the object lives.
  if (!CopyAuxiliaryData()) return nullptr;
  return &aux_->soParentList;
}

// Made on first request and then kept, so an object has one handle. The reference taken here is
// the object's own; a caller that stores the handle has to add another.
ScriptObjectHandle* ScriptObject::GetHandle() {
  if (aux_->handle) return aux_->handle;
  if (!CopyAuxiliaryData()) return nullptr;
  ScriptObjectHandle* handle = ScriptObjectHandle::New(player_, this, false);
  if (!handle) return nullptr;
  handle->AddRef();
  aux_->handle = handle;
  return handle;
}

void ScriptObject::SetSecurityContext(SecurityContext* context) {
  if (securityContext_ == context) return;
  const ScriptRuntimeHooks* hooks = player_ ? &player_->hooks : nullptr;
  // The new context is referenced before the old one is released, so letting go of the old cannot
  // take the new one along.
  if (context && hooks && hooks->securityContextAddRef) hooks->securityContextAddRef(context);
  SecurityContext* old = securityContext_;
  securityContext_ = context;
  flags_ = uint8_t(context ? flags_ | kObjectHasSecurityContext : flags_ & ~kObjectHasSecurityContext);
  // Whether the running code may reach the object's slots can change with its context.
  if (player_) player_->NoteSlotChange();
  if (old && hooks && hooks->securityContextRelease) hooks->securityContextRelease(old);
}

void ScriptObject::SetRepairedSecurityContext(SecurityContext* context) {
  if (repairedSecurityContext_ == context) return;
  const ScriptRuntimeHooks* hooks = player_ ? &player_->hooks : nullptr;
  // The same order as in SetSecurityContext.
  if (context && hooks && hooks->securityContextAddRef) hooks->securityContextAddRef(context);
  SecurityContext* old = repairedSecurityContext_;
  repairedSecurityContext_ = context;
  flags_ = uint8_t(context ? flags_ | kObjectHasRepairedSecurityContext : flags_ & ~kObjectHasRepairedSecurityContext);
  if (old && hooks && hooks->securityContextRelease) hooks->securityContextRelease(old);
}

// Watchpoints.

bool ScriptObject::AddWatch(StringUID* name, const ScriptAtom& callback, const ScriptAtom& userData) {
  if (!player_ || !name || !name->Text()[0] || !IsScriptFunction(callback)) return false;
  ChunkMalloc* malloc = Malloc();
  if (!aux_->watchTable) {
    if (!CopyAuxiliaryData()) return false;
    auto* table = AllocatorNew<ScriptWatchHashTable>(player_->MainAllocator(), player_->globals);
    if (!table) return false;
    // The table exists but could not get its bucket array, so nothing could be entered.
    if (table->size() == 0) {
      AllocatorDelete(table);
      return false;
    }
    aux_->watchTable = table;
  }
  void* block = malloc->Alloc(sizeof(ScriptWatch));
  if (!block) return false;
  auto* watch = new (block) ScriptWatch();
  watch->malloc = malloc;
  // The watch holds its own reference on the name, and that name is the key of its entry. Both
  // therefore last exactly as long as each other.
  watch->name.Set(name);
  watch->callback.Copy(malloc, callback);
  watch->userData.Copy(malloc, userData);
  aux_->watchTable->SetCaseSensitive(player_->caseSensitive);
  // An existing watch of the name is replaced (and destroyed by the table).
  if (aux_->watchTable->InsertItem(reinterpret_cast<uintptr_t>(watch->name.Get()),
                                   reinterpret_cast<uintptr_t>(watch))) {
    player_->NoteSlotChange();
    return true;
  }
  // The table did not take the watch, so it is taken apart here with the same steps as in
  // DestroyItem.
  watch->callback.Reset(malloc);
  watch->userData.Reset(malloc);
  watch->~ScriptWatch();
  malloc->Free(watch);
  return false;
}

bool ScriptObject::RemoveWatch(StringUID* name) {
  ScriptWatchHashTable* watches = aux_->watchTable;
  if (!name || !name->Text()[0] || !watches || !player_) return false;
  watches->SetCaseSensitive(player_->caseSensitive);
  player_->NoteSlotChange();
  // The table destroys the watch. It stays on the object even when empty, so TakesPlainStore keeps
  // sending stores through StoreSlot.
  return watches->RemoveItem(reinterpret_cast<uintptr_t>(name));
}

uint32_t ScriptObject::GetEventFlags() {
  if (!player_) return 0;
  const ScriptRuntimeHooks& hooks = player_->hooks;
  ScriptThread* thread = GetThread();
  if (IsThreadScriptObject()) {
    int version = hooks.timelineVersion ? hooks.timelineVersion(thread) : 0;
    // Timelines of version 5 or lower report no handlers, and a missing hook counts as version 0.
    if (version <= 5) return 0;
  }
  uint32_t flags = clipEventFlags_;
  int steps = 0;
  int version = player_->swfVersion;
  // Handlers inherited from prototypes count as well, so the object's own bits are joined with
  // those of each object on the chain.
  for (ScriptObject* proto = NextPrototype(this, version, &steps); proto;
       proto = NextPrototype(proto, version, &steps)) {
    flags |= proto->clipEventFlags_;
  }
  if (!IsThreadScriptObject() || !hooks.timelineCharacterType) return flags;
  int type = hooks.timelineCharacterType(thread);
  // This mask clears bits 0 to 5, 8, 9 and 18. The one at the end also clears bits 6 and 7, since
  // 0x403FF differs from 0x4033F by 0xC0.
  if (type == 2) return flags & ~uint32_t(0x4033F);
  if (type == 6 || type == 97 || type == 98) return flags;
  return flags & ~uint32_t(0x403FF);
}
