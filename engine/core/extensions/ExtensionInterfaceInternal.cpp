// The 29 operations through which plug-in code reads and writes script values, calls script
// functions, fires events and asks for updates; each answers a status and never raises a
// script exception.
#include "core/extensions/ExtensionInterfaceInternal.h"

#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "core/extensions/ExtensionManager.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// This slot on the global object holds the table in which AddRef keeps its targets, one entry per
// object, keyed by address. The table is an ordinary script object, so its entries count as script
// references.
constexpr const char* kRefsTableName = "__glintExtnRefs";
// This slot sits on the referenced object itself and counts the AddRef calls not yet matched by
// Release. AddRef also takes its presence as the sign that the table entry exists.
constexpr const char* kRefCountName = "__extnRefCount";
// The string form setString gives its texts.
constexpr int kSetStringVersion = 8;
// SetString uses this fixed version and code page whatever movie is running, while FireEvent takes
// both from the script state.
constexpr int kSetStringCodePage = 0;

// The cast holds only because the operation table is the first member of the record: a pointer to
// the table is then also a pointer to the record. Moving that member would break each operation
// here.
ExtensionInterfaceInternal* Self(ExtensionInterface* self) { return ExtensionInterfaceInternal::From(self); }
// Plug-ins see cells and objects as opaque types; these two casts are the whole translation and
// check nothing. A pointer that is not a ScriptAtom or a ScriptObject would be misread.
ScriptAtom* Cell(ExtensionValue* value) { return reinterpret_cast<ScriptAtom*>(value); }
ScriptObject* Object(ExtensionObject* object) { return reinterpret_cast<ScriptObject*>(object); }
ChunkMalloc* Malloc(ExtensionInterface* self) { return Self(self)->malloc; }
NativeContext* PlayerOf(ExtensionInterface* self) { return Self(self)->player; }
bool BeingDestroyed(ExtensionInterface* self) { return PlayerOf(self)->Tick().BeingDestroyed(); }

// The timeline names are resolved from: the call's own, else the root movie's.
ScriptThread* Timeline(ExtensionInterface* self) {
  // The timeline is set by DispatchProc and Idle around plug-in callbacks, so a plug-in that calls
  // in at another time gets the root movie.
  ScriptThread* timeline = Self(self)->timeline;
  return timeline ? timeline : &PlayerOf(self)->RootMovie();
}

// Copies the call's argument cells into atoms (one per argument) the call may take.
bool CopyArguments(ExtensionInterface* self, const ExtensionCallArgs* call, OwnedAtomArray* atoms) {
  // A call without arguments succeeds before Values() is looked at, so an array of length zero is
  // not mistaken for a failed allocation.
  if (!call || call->argc == 0) return true;
  // A missing argv and an argument array that could not be allocated give the same answer, which
  // RunCall reports as out of memory.
  if (!call->argv || !atoms->Values()) return false;
  for (int32_t i = 0; i < atoms->Count(); ++i) {
    // A null entry leaves its atom as constructed but keeps its place: for {a, null, b} the
    // function still gets three arguments, with b third. Copying leaves the plug-in's cells its
    // own, to be freed or used again.
    if (call->argv[i]) atoms->Values()[i].Copy(Malloc(self), *Cell(call->argv[i]));
  }
  return true;
}

// CreateObject and CallMethod share this path. The status only says whether the call could be set
// up; what the script made of it is visible only in result.
int32_t RunCall(ExtensionInterface* self, ScriptObject* object, ExtensionCallArgs* call, bool construct,
                ScriptAtom* result) {
  const uint32_t count = call ? call->argc : 0;
  // The count arrives unsigned but the array and the call take signed lengths, so anything above
  // INT32_MAX has to stop before the casts below turn it negative.
  if (count > uint32_t(INT32_MAX)) return ZI_ExtnOutOfMemory;
  OwnedAtomArray arguments(Self(self)->mainAllocator, Malloc(self), int32_t(count));
  if (!CopyArguments(self, call, &arguments)) return ZI_ExtnOutOfMemory;
  // CallMethod turns away a call without a name, so the default serves CreateObject: with no call
  // record, or one without a name, it constructs a plain Object.
  const char* name = call && call->name ? call->name : "Object";
  PlayerOf(self)->Scripts().CallFromTimelineNow(object, Timeline(self), name, construct, arguments.Values(), int(count),
                                                result);
  return ZI_ExtnOK;
}

// Makes a cell the plug-in owns until it passes it to FreeVariable. The cell's block comes from
// the main allocator, while what the atom holds comes from the chunk allocator, which is why
// freeing takes separate steps.
int32_t CreateVariable(ExtensionInterface* self, ExtensionValue** out, ExtensionValue* source) {
  if (!out) return ZI_ExtnBadArgument;
  void* block = AllocatorAlloc(Self(self)->mainAllocator, sizeof(ScriptAtom));
  if (!block) return ZI_ExtnOutOfMemory;
  auto* cell = new (block) ScriptAtom();
  // Without a source the cell stays as its constructor left it, and the plug-in can fill it later
  // with one of the Set operations.
  if (source) cell->CopyAndPreserveOrigin(Malloc(self), *Cell(source));
  *out = reinterpret_cast<ExtensionValue*>(cell);
  return ZI_ExtnOK;
}

int32_t FreeVariable(ExtensionInterface* self, ExtensionValue* value) {
  if (!value) return ZI_ExtnBadArgument;
  // The contents go first, with the chunk allocator they were made from; the destructor is given
  // no allocator, and once the block is freed the atom can no longer be reached.
  Cell(value)->Reset(Malloc(self));
  Cell(value)->~ScriptAtom();
  AllocatorFree(value);
  return ZI_ExtnOK;
}

// Runs a constructor by name and hands out the bare address of the result. That address is good
// until the outermost plug-in callback returns; to hold the object longer the plug-in calls AddRef
// on it before then.
int32_t CreateObject(ExtensionInterface* self, ExtensionCallArgs* call, ExtensionObject** out) {
  if (!out) return ZI_ExtnBadArgument;
  *out = nullptr;
  // Outside a callback nothing would keep the new object alive.
  if (BeingDestroyed(self) || Self(self)->callDepth == 0) return ZI_ExtnRefused;
  OwnedAtom made(Malloc(self));
  // The status is kept aside so that *out is written in either case; a call that could not be set
  // up leaves a null object and its own error.
  const int32_t status = RunCall(self, nullptr, call, true, &*made);
  ScriptObject* object = made->IsObject() ? made->GetScriptObject() : nullptr;
  // The keeping reference is taken while made still holds the object. If the record for it cannot
  // be allocated, the object is withheld, since its address could go stale as soon as this
  // function returns.
  if (object && !Self(self)->KeepUntilCallEnds(object)) object = nullptr;
  *out = reinterpret_cast<ExtensionObject*>(object);
  if (status != ZI_ExtnOK) return status;
  // An unknown class, a result that is no object and a failed keeping record all end here as
  // ZI_ExtnNotFound.
  return object ? ZI_ExtnOK : ZI_ExtnNotFound;
}

// Calls a function by name on object. A null object is passed on as it is, with the timeline
// beside it to resolve the name from.
int32_t CallMethod(ExtensionInterface* self, ExtensionObject* object, ExtensionCallArgs* call, ExtensionValue* result) {
  if (BeingDestroyed(self)) return ZI_ExtnRefused;
  if (!call || !call->name) return ZI_ExtnBadArgument;
  OwnedAtom answer(Malloc(self));
  const int32_t status = RunCall(self, Object(object), call, false, &*answer);
  // The answer reaches the plug-in's cell only after the script has run. As the arguments were
  // copied too, the same cell may serve as an argument and as the result. A null result means the
  // caller does not want the answer.
  if (result) Cell(result)->Move(Malloc(self), *answer);
  return status;
}

// Reads a variable by name: on the object when there is one, otherwise from the timeline of the
// call in progress or the root movie.
int32_t GetPropertyByName(ExtensionInterface* self, ExtensionObject* object, const char* name, ExtensionValue* out) {
  if (!name || !out) return ZI_ExtnBadArgument;
  NativeContext* player = PlayerOf(self);
  OwnedAtom value(Malloc(self));
  const bool found = object ? player->Names().GetVariable(Object(object), name, &*value, 0, nullptr)
                            : player->Names().GetVariable(Timeline(self), name, &*value, nullptr, 0);
  // The lookup fills a local atom first, so a name that is not found leaves the caller's cell
  // unchanged.
  if (found) Cell(out)->Move(Malloc(self), *value);
  return found ? ZI_ExtnOK : ZI_ExtnNotFound;
}

// Finds the slot by walking the object's list from the front, with index 0 as the first slot.
// Reading all n properties this way takes about n*n/2 steps, and adding or deleting slots between
// two calls can shift the indexes.
int32_t GetPropertyByIndex(ExtensionInterface* self, ExtensionObject* object, int32_t index, ExtensionValue* out,
                           char** name) {
  if (!object || index < 0) return ZI_ExtnBadArgument;
  ScriptVariable* slot = Object(object)->FirstSlot();
  for (int32_t i = 0; slot && i < index; ++i) slot = slot->Next();
  if (!slot) return ZI_ExtnNotFound;
  if (out) Cell(out)->Copy(Malloc(self), slot->value);
  // The name is a copy made with the chunk allocator, the one FreeString gives back to, so the
  // plug-in returns it there. A slot without a name gives an empty text, not null.
  if (name) {
    *name = CreateStr(Malloc(self), slot->Name() ? slot->Name()->Text() : "");
    if (!*name) return ZI_ExtnOutOfMemory;
  }
  return ZI_ExtnOK;
}

// Counts the same list GetPropertyByIndex walks, so 0 to count - 1 are the valid indexes while the
// object is unchanged. Slot flags are not looked at: members hidden from script enumeration, such
// as the reference count, are included.
int32_t GetPropertyCount(ExtensionInterface*, ExtensionObject* object, int32_t* count) {
  if (!object || !count) return ZI_ExtnBadArgument;
  int32_t slots = 0;
  for (ScriptVariable* slot = Object(object)->FirstSlot(); slot; slot = slot->Next()) ++slots;
  *count = slots;
  return ZI_ExtnOK;
}

// Unlike GetPropertyByName, this needs an object; there is no falling back to a timeline. The
// plug-in's cell is only the source and remains its own.
int32_t SetProperty(ExtensionInterface*, ExtensionObject* object, const char* name, ExtensionValue* value) {
  if (!object || !name || !value) return ZI_ExtnBadArgument;
  return Object(object)->SetSlot(name, *Cell(value), false, 0) ? ZI_ExtnOK : ZI_ExtnRefused;
}

// This and the next three operations convert by the script's own rules instead of demanding a
// matching type, so a cell holding a number can be read as text. GetType tells what the cell
// really holds.
int32_t GetString(ExtensionInterface* self, ExtensionValue* value, char** out) {
  ScriptOperations* ops = PlayerOf(self)->Scripts().ScriptOps();
  if (!value || !out) return ZI_ExtnBadArgument;
  // Conversions belong to the script operations, and without these there is no answer to give;
  // *out is then left unwritten.
  if (!ops) return ZI_ExtnRefused;
  *out = ops->ToString(*Cell(value));
  return *out ? ZI_ExtnOK : ZI_ExtnOutOfMemory;
}

int32_t GetInt(ExtensionInterface* self, ExtensionValue* value, int32_t* out) {
  ScriptOperations* ops = PlayerOf(self)->Scripts().ScriptOps();
  if (!value || !out) return ZI_ExtnBadArgument;
  if (!ops) return ZI_ExtnRefused;
  *out = ops->ToInt(*Cell(value));
  return ZI_ExtnOK;
}

int32_t GetNumber(ExtensionInterface* self, ExtensionValue* value, double* out) {
  ScriptOperations* ops = PlayerOf(self)->Scripts().ScriptOps();
  if (!value || !out) return ZI_ExtnBadArgument;
  if (!ops) return ZI_ExtnRefused;
  *out = ops->ToNumber(*Cell(value), false);
  return ZI_ExtnOK;
}

int32_t GetBool(ExtensionInterface* self, ExtensionValue* value, int32_t* out) {
  ScriptOperations* ops = PlayerOf(self)->Scripts().ScriptOps();
  if (!value || !out) return ZI_ExtnBadArgument;
  if (!ops) return ZI_ExtnRefused;
  *out = ops->ToBoolean(*Cell(value)) ? 1 : 0;
  return ZI_ExtnOK;
}

// Takes an object out of a cell without converting: a number or a text is refused and *out becomes
// null. Movie clips are a separate kind of atom, hence the second way to reach their object.
int32_t GetObject(ExtensionInterface*, ExtensionValue* value, ExtensionObject** out) {
  if (!value || !out) return ZI_ExtnBadArgument;
  const ScriptAtom& cell = *Cell(value);
  ScriptObject* object = cell.IsObject()      ? cell.GetScriptObject()
                         : cell.IsMovieClip() ? cell.GetMovieClipObject()
                                              : nullptr;
  *out = reinterpret_cast<ExtensionObject*>(object);
  return object ? ZI_ExtnOK : ZI_ExtnRefused;
}

// Hands out the atom's own type number unmapped, so a change in ScriptAtom's numbering would be
// seen by plug-ins.
int32_t GetType(ExtensionInterface*, ExtensionValue* value, int32_t* out) {
  if (!value || !out) return ZI_ExtnBadArgument;
  *out = Cell(value)->GetType();
  return ZI_ExtnOK;
}

int32_t FreeString(ExtensionInterface* self, char* text) {
  if (text) GlintString::StrFree(Malloc(self), text);
  return ZI_ExtnOK;
}

// Null text is stored as an empty string; to store null itself the plug-in uses SetSpecial, or
// SetObject with no object.
int32_t SetString(ExtensionInterface* self, ExtensionValue* value, const char* text) {
  if (!value) return ZI_ExtnBadArgument;
  const bool set = Cell(value)->SetString(Malloc(self), text ? text : "", kSetStringVersion, kSetStringCodePage);
  return set ? ZI_ExtnOK : ZI_ExtnOutOfMemory;
}

int32_t SetInt(ExtensionInterface* self, ExtensionValue* value, int32_t number) {
  if (!value) return ZI_ExtnBadArgument;
  // Setting a number can fail, as SetNumber can, which is why both report out of memory while
  // SetBool cannot.
  return Cell(value)->SetInt(Malloc(self), number) ? ZI_ExtnOK : ZI_ExtnOutOfMemory;
}

int32_t SetNumber(ExtensionInterface* self, ExtensionValue* value, double number) {
  if (!value) return ZI_ExtnBadArgument;
  return Cell(value)->SetNumber(Malloc(self), number) ? ZI_ExtnOK : ZI_ExtnOutOfMemory;
}

int32_t SetBool(ExtensionInterface* self, ExtensionValue* value, int32_t flag) {
  if (!value) return ZI_ExtnBadArgument;
  Cell(value)->SetBoolean(Malloc(self), flag != 0);
  return ZI_ExtnOK;
}

int32_t SetObject(ExtensionInterface* self, ExtensionValue* value, ExtensionObject* object) {
  if (!value) return ZI_ExtnBadArgument;
  // No object becomes script null, not undefined. GetObject on that cell then answers
  // ZI_ExtnRefused with a null object.
  if (!object) {
    Cell(value)->SetNull(Malloc(self));
    return ZI_ExtnOK;
  }
  return Cell(value)->SetScriptObject(Malloc(self), Object(object)) ? ZI_ExtnOK : ZI_ExtnOutOfMemory;
}

// Sets the two values that carry no data. Any other type is turned away with the cell unchanged,
// because it would need a value this operation has no parameter for.
int32_t SetSpecial(ExtensionInterface* self, ExtensionValue* value, int32_t type) {
  if (!value) return ZI_ExtnBadArgument;
  if (type == QVExtnVarUndefined) {
    Cell(value)->SetUndefined(Malloc(self));
  } else if (type == QVExtnVarNull) {
    Cell(value)->SetNull(Malloc(self));
  } else {
    return ZI_ExtnBadArgument;
  }
  return ZI_ExtnOK;
}

// The key an object is kept under in the reference table: its address.
void RefKey(ScriptObject* object, char (&key)[24]) {
  // Written in hexadecimal without a prefix: an object at 0x1a2b gets the key "1a2b". A 64-bit
  // address needs at most 16 digits and the terminator, which fits in 24 characters.
  std::snprintf(key, sizeof key, "%" PRIxPTR, reinterpret_cast<uintptr_t>(object));
}

// Finds the reference table on the global object and makes it only if create is set. AddRef asks
// for that; Release does not, since with no table there is no entry to remove.
ScriptObject* RefsTable(ExtensionInterface* self, bool create) {
  NativeContext* player = PlayerOf(self);
  ScriptObject* global = player->Scripts().GetGlobalObject();
  if (!global) return nullptr;
  if (ScriptVariable* slot = global->FindVariable(kRefsTableName)) {
    // If the slot holds something that is no object, the answer is null and the slot is not
    // replaced.
    return slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  }
  if (!create) return nullptr;
  ScriptAtom table;
  if (!table.NewObject(player->Scripts().ScriptState(), false)) return nullptr;
  // The flags keep the table out of enumeration and guard it from deletion and overwriting by
  // script. The object is read back from the slot, so the caller works with what was really
  // stored.
  ScriptVariable* slot =
      global->SetSlotThenResetSrc(kRefsTableName, table, false, kSlotDontEnum | kSlotDontDelete | kSlotReadOnly);
  return slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
}

// Keeps an object alive for the plug-in by two means: one table entry and one hard reference per
// call. After two AddRef calls the count is 2, with two hard references but still one entry. The
// first Release leaves count 1; the second removes the entry and the count slot.
int32_t AddRef(ExtensionInterface* self, ExtensionObject* object) {
  if (BeingDestroyed(self)) return ZI_ExtnRefused;
  if (!object) return ZI_ExtnBadArgument;
  ScriptObject* target = Object(object);
  // Timelines take no plug-in references, and Release turns them away with the same status.
  if (target->IsThreadScriptObject()) return ZI_ExtnWrongType;
  if (ScriptVariable* count = target->FindVariable(kRefCountName)) {
    target->SetNumber(kRefCountName, count->value.GetNumber() + 1, 0);
    target->HardAddRef();
    return ZI_ExtnOK;
  }
  ScriptObject* table = RefsTable(self, true);
  if (!table) return ZI_ExtnOutOfMemory;
  char key[24];
  RefKey(target, key);
  ScriptAtom value;
  value.SetScriptObject(Malloc(self), target);
  // The local atom is a plain ScriptAtom that is not reset by hand here; this form of storing
  // clears the source once the slot has the value.
  table->SetSlotThenResetSrc(key, value, false, 0);
  target->SetNumber(kRefCountName, 1, 0);
  target->HardAddRef();
  return ZI_ExtnOK;
}

int32_t Release(ExtensionInterface* self, ExtensionObject* object) {
  // During teardown a release counts as done, so plug-in clean-up code sees no error, while AddRef
  // is refused at that stage.
  if (BeingDestroyed(self)) return ZI_ExtnOK;
  if (!object) return ZI_ExtnBadArgument;
  ScriptObject* target = Object(object);
  if (target->IsThreadScriptObject()) return ZI_ExtnWrongType;
  ScriptVariable* count = target->FindVariable(kRefCountName);
  // Without a reference of ours there is no hard reference to drop either.
  if (!count) return ZI_ExtnNotFound;
  // Both places are updated together: the count slot goes exactly when the table entry goes. A
  // leftover slot would make the next AddRef skip the table.
  const double left = count->value.GetNumber() - 1;
  if (left > 0) {
    target->SetNumber(kRefCountName, left, 0);
  } else {
    if (ScriptObject* table = RefsTable(self, false)) {
      char key[24];
      RefKey(target, key);
      table->DeleteSlot(key, nullptr);
    }
    target->DeleteSlot(kRefCountName, nullptr);
  }
  // This comes last because dropping the hard reference may end the object, and the steps above
  // still use target.
  target->HardRelease();
  return ZI_ExtnOK;
}

// Events reach an object through its broadcastMessage function (an event source's).
bool HasBroadcastMessage(ExtensionInterface* self, ScriptObject* object) {
  OwnedAtom broadcast(Malloc(self));
  return PlayerOf(self)->Names().GetVariable(object, "broadcastMessage", &*broadcast, 0, nullptr) &&
         ScriptObject::IsScriptFunction(*broadcast);
}

// Sends an event by calling the object's broadcastMessage: firing "onDone" with a value runs
// object.broadcastMessage("onDone", value), which passes it on to the listeners.
int32_t FireEvent(ExtensionInterface* self, ExtensionObject* object, const char* event, ExtensionValue* argument) {
  NativeContext* player = PlayerOf(self);
  if (BeingDestroyed(self) || player->Events().IsInRestrictedMode()) return ZI_ExtnRefused;
  if (!object || !event) return ZI_ExtnBadArgument;
  // The call below reports nothing about a missing function, so an object that cannot broadcast
  // has to be found out beforehand.
  if (!HasBroadcastMessage(self, Object(object))) return ZI_ExtnRefused;
  ScriptAtom arguments[2];
  arguments[0].SetString(Malloc(self), event, player->Scripts().ScriptState()->swfVersion,
                         player->Scripts().ScriptState()->codePage);
  if (argument) arguments[1].Copy(Malloc(self), *Cell(argument));
  OwnedAtom result(Malloc(self));
  // Without an argument the length is 1, so listeners get no argument at all, not an undefined
  // one. Whatever broadcastMessage returns is dropped.
  player->Scripts().CallFromTimelineNow(Object(object), Timeline(self), "broadcastMessage", false, arguments,
                                        argument ? 2 : 1, &*result);
  // These are plain atoms in an array, unlike the OwnedAtom values elsewhere, so their contents
  // have to be given back by hand, including the second one when it was left empty.
  for (ScriptAtom& atom : arguments) atom.Reset(Malloc(self));
  return ZI_ExtnOK;
}

int32_t StartUpdates(ExtensionInterface* self, ExtensionObject* object) {
  ExtensionManager* manager = PlayerOf(self)->Scripts().Extensions();
  if (!object) return ZI_ExtnBadArgument;
  if (!manager) return ZI_ExtnRefused;
  // The timeline of the current call is stored with the entry, so later ticks resolve names from
  // where the plug-in asked. Outside such a call it is null, and the updates then use the root
  // movie.
  return manager->StartUpdates(Object(object), Self(self)->timeline);
}

int32_t StopUpdates(ExtensionInterface* self, ExtensionObject* object) {
  ExtensionManager* manager = PlayerOf(self)->Scripts().Extensions();
  if (!object) return ZI_ExtnBadArgument;
  if (!manager) return ZI_ExtnRefused;
  return manager->StopUpdates(Object(object));
}

int32_t GetMemoryAllocator(ExtensionInterface* self, IAllocator** out) {
  if (!out) return ZI_ExtnBadArgument;
  *out = Self(self)->PlatformAllocator();
  return ZI_ExtnOK;
}

// Reads the pointer that Construct stores once the constructor callback has returned; during that
// callback it is not there yet.
int32_t GetInstanceData(ExtensionInterface*, ExtensionObject* object, void** out) {
  if (!object || !out) return ZI_ExtnBadArgument;
  *out = reinterpret_cast<void*>(Object(object)->Aux().userData);
  return ZI_ExtnOK;
}

// The object a dotted path names, read slot by slot from the global object.
bool ResolveClassPath(ExtensionInterface* self, ScriptObject* global, const char* path, ScriptAtom* out) {
  NativeContext* player = PlayerOf(self);
  ScriptObject* scope = global;
  const char* segment = path;
  char name[256];
  for (;;) {
    // For "a.b.C" the loop finds a on the global object, b on a and C on b; out ends up holding
    // the last one.
    const char* dot = std::strchr(segment, '.');
    const size_t length = dot ? size_t(dot - segment) : std::strlen(segment);
    // An empty segment, as in "a..C" or after a trailing dot, fails the whole path. So does a
    // segment of 256 characters or more, because the buffer needs one place for the terminator.
    if (length == 0 || length >= sizeof name) return false;
    std::memcpy(name, segment, length);
    name[length] = '\0';
    out->Reset(Malloc(self));
    if (!player->Names().GetVariable(scope, name, out, 0, nullptr) || !out->IsObject()) return false;
    if (!dot) return true;
    scope = out->GetScriptObject();
    segment = dot + 1;
  }
}

// Compares an object with the class a dotted path names. A path that leads nowhere gives
// ZI_ExtnNotFound, which keeps "no such class" apart from an answer of 0.
int32_t IsInstanceOf(ExtensionInterface* self, ExtensionObject* object, const char* classPath, int32_t* out) {
  NativeContext* player = PlayerOf(self);
  ScriptObject* global = player->Scripts().GetGlobalObject();
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!object || !classPath || !out || !global || !ops) return ZI_ExtnBadArgument;
  OwnedAtom constructor(Malloc(self));
  if (!ResolveClassPath(self, global, classPath, &*constructor)) return ZI_ExtnNotFound;
  OwnedAtom value(Malloc(self));
  // The test works on atoms, so the object is wrapped in one for the length of the call.
  value->SetScriptObject(Malloc(self), Object(object));
  *out = ops->IsInstanceOf(*value, *constructor) ? 1 : 0;
  return ZI_ExtnOK;
}

// The entries are matched to the members of ExtensionInterface by position alone. StartUpdates and
// StopUpdates, or AddRef and Release, have the same signature, so swapping them would compile
// without complaint and call the wrong one.
constexpr ExtensionInterface kOperations = {
    CreateVariable, FreeVariable, CreateObject, CallMethod,   GetPropertyByName, GetPropertyByIndex, GetPropertyCount,
    SetProperty,    GetString,    GetInt,       GetNumber,    GetBool,           GetObject,          GetType,
    FreeString,     SetString,    SetInt,       SetNumber,    SetBool,           SetObject,          SetSpecial,
    AddRef,         Release,      FireEvent,    StartUpdates, StopUpdates,       GetMemoryAllocator, GetInstanceData,
    IsInstanceOf,
};

}  // namespace

// Needs the script state to exist already, since the chunk allocator is taken from it; otherwise
// the answer is null, as it is when memory runs out.
ExtensionInterfaceInternal* ExtensionInterfaceInternal::New(NativeContext* player) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  if (!runtime) return nullptr;
  // The record is raw memory and no constructor runs, so each field has to be assigned below. A
  // field added to the struct needs its line here too.
  auto* extension = static_cast<ExtensionInterfaceInternal*>(
      AllocatorAlloc(player->MainAllocator(), sizeof(ExtensionInterfaceInternal)));
  if (!extension) return nullptr;
  extension->functions = kOperations;
  extension->timeline = nullptr;
  extension->player = player;
  extension->malloc = runtime->chunkMalloc;
  extension->mainAllocator = player->MainAllocator();
  extension->iAllocator = nullptr;
  extension->madeObjects = nullptr;
  extension->callDepth = 0;
  return extension;
}

// Frees the record alone. Objects still on the made list would keep their references, so the
// outermost callback must have been left before this.
void ExtensionInterfaceInternal::Delete(ExtensionInterfaceInternal* extension) { AllocatorFree(extension); }

// Puts one more reference on the object and notes it on the made list. When the note cannot be
// allocated no reference is taken, so the caller has nothing to undo.
bool ExtensionInterfaceInternal::KeepUntilCallEnds(ScriptObject* object) {
  auto* made = static_cast<MadeObject*>(AllocatorAlloc(mainAllocator, sizeof(MadeObject)));
  if (!made) return false;
  object->AddRef();
  made->object = object;
  made->next = madeObjects;
  madeObjects = made;
  return true;
}

void ExtensionInterfaceInternal::LeaveCall() {
  // Callbacks nest when a plug-in method runs script that calls another plug-in method. The inner
  // one leaves at depth 1 and releases nothing, because the outer one may still use addresses from
  // the shared list.
  if (--callDepth > 0) return;
  while (MadeObject* made = madeObjects) {
    // The entry is unlinked before its object is released. The release may end the object, whose
    // DestroyFunc enters and leaves a callback of its own and so drains this same list; the loop
    // reads the head afresh each time round.
    madeObjects = made->next;
    made->object->Release();
    AllocatorFree(made);
  }
}

IAllocator* ExtensionInterfaceInternal::PlatformAllocator() {
  // A null answer is not remembered as final: the next call asks the host again.
  if (!iAllocator) iAllocator = player->Host()->PlatformAllocator();
  return iAllocator;
}
