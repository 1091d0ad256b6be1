// The AMF0 reader and writer over script values: the marker chosen for a value, one routine
// per marker for both directions, the reference table, and the shared-object data section.
#include "net/amf/KPScriptVariableParser.h"

#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/OwnedText.h"
#include "net/amf/AMF0Markers.h"
#include "net/security/EnterSecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstring>
#include <new>

namespace {

constexpr const char* kLogTag = "AMF0";
// The longest text a 16-bit length can describe. Longer string values take the long-string marker,
// while longer names are cut.
constexpr uint32_t kShortStringLimit = 65535;
// A strict array is written element by element up to its length; one whose length is far
// beyond the elements it holds is written as an ECMA array, so that a sparse array cannot
// make the writer produce gigabytes of undefined values.
constexpr int32_t kSparseSlack = 1024;

}  // namespace

// Without a runtime the heap is null and the entry points below refuse to work. The heap is taken
// from the parser member, which therefore has to be initialised first.
KPScriptVariableParser::KPScriptVariableParser(const uint8_t* bytes, uint32_t length, ScriptOperations* player,
                                               bool strictArrays)
    : parser(player && player->Runtime() ? player->Runtime()->MainAllocator() : nullptr, bytes, length),
      player(player),
      strictArrays(strictArrays),
      runtime(player ? player->Runtime() : nullptr),
      heap(parser.malloc) {}

KPScriptVariableParser::KPScriptVariableParser(ScriptOperations* player, bool strictArrays)
    : parser(player && player->Runtime() ? player->Runtime()->MainAllocator() : nullptr),
      player(player),
      strictArrays(strictArrays),
      runtime(player ? player->Runtime() : nullptr),
      heap(parser.malloc) {}

// The objects are released before the array that lists them is freed.
KPScriptVariableParser::~KPScriptVariableParser() {
  ResetObjectTable();
  AllocatorFree(objects);
}

void KPScriptVariableParser::ResetObjectTable() {
  // Only a writer numbers its objects, so only a writer clears the numbers, and it does so before
  // the release, which may be the object's last. The array itself is kept for the next value.
  for (uint32_t i = 0; i < objectCount; ++i) {
    if (Writing()) objects[i]->SetSerializeId(-1);
    objects[i]->Release();
  }
  objectCount = 0;
}

void KPScriptVariableParser::Fail() { parser.error = 1; }

void KPScriptVariableParser::LogReadFailure() {
  // Logged once per parser, so a failure that passes through several entry points gives one line.
  if (logged || Writing() || !parser.error) return;
  logged = true;
  __android_log_print(ANDROID_LOG_WARN, kLogTag, "AMF0 read failed: marker %d, stopped at byte %u of %u", lastMarker,
                      parser.position, parser.capacity);
}

// This and the next three wrappers turn a failed write into the same sticky error that reads use,
// so a long run of writes needs only one test at its end.
void KPScriptVariableParser::PutByte(uint8_t value) {
  if (!parser.PutByte(value)) Fail();
}
void KPScriptVariableParser::PutWord(uint16_t value) {
  if (!parser.PutWord(value)) Fail();
}
void KPScriptVariableParser::PutDWord(uint32_t value) {
  if (!parser.PutDWord(value)) Fail();
}
void KPScriptVariableParser::PutDouble(double value) {
  if (!parser.PutDouble(value)) Fail();
}
void KPScriptVariableParser::PutBytes(const char* text, size_t length, int kind) {
  if (kind == KPDataParser::kShortString) {
    // A name of 70000 bytes is cut to 65535, so the length written and the bytes that follow it
    // still agree.
    if (length > kShortStringLimit) length = kShortStringLimit;
    PutWord(uint16_t(length));
  } else {
    // Lengths with the top bit set are refused here because GetString refuses them when reading.
    if (length > 0x7FFFFFFF) return Fail();
    PutDWord(uint32_t(length));
  }
  // The bytes are left out when their length could not be written, as they would be read as
  // something else.
  if (!parser.error && !parser.PutBytes(text, uint32_t(length))) Fail();
}

// ---------------------------------------------------------------------------------------
// Entry points.

int KPScriptVariableParser::PutAnonymousVar(ScriptAtom* variable, bool reset) {
  // The returned marker is no sign of success; parser.error tells that. Without reset the table
  // stays, so a later value can refer to objects written by this one.
  if (!Writing() || !runtime) return -1;
  const int marker = Value(variable, 0);
  if (reset) ResetObjectTable();
  return marker;
}

int KPScriptVariableParser::GetAnonymousVar(ScriptAtom* variable, bool reset) {
  if (Writing() || !runtime) return -1;
  // The value is read into a temporary and moved to the caller only when the whole of it was read.
  OwnedAtom value(runtime->chunkMalloc);
  const int marker = Value(&*value, 0);
  // A failed read leaves the caller's value as it was.
  if (!parser.error) variable->Move(runtime->chunkMalloc, *value);
  LogReadFailure();
  if (reset) ResetObjectTable();
  return marker;
}

int KPScriptVariableParser::PutVar(const char* name, ScriptAtom* variable, bool reset) {
  if (!Writing() || !runtime) return -1;
  PutBytes(name ? name : "", name ? strlen(name) : 0, KPDataParser::kShortString);
  return PutAnonymousVar(variable, reset);
}

int KPScriptVariableParser::GetVar(char** name, ScriptAtom* variable, bool reset) {
  *name = nullptr;
  if (Writing() || !runtime) return -1;
  // On success the name belongs to the caller, who frees it with AllocatorFree. On failure it is
  // freed here and the caller sees null.
  char* text = parser.GetString(KPDataParser::kShortString);
  if (parser.error) {
    AllocatorFree(text);
    // Tells the log line that no marker had been reached when the read failed.
    lastMarker = -1;
    LogReadFailure();
    if (reset) ResetObjectTable();
    return -1;
  }
  const int marker = GetAnonymousVar(variable, reset);
  if (parser.error) {
    AllocatorFree(text);
  } else {
    *name = text;
  }
  return marker;
}

// ---------------------------------------------------------------------------------------
// The dispatcher.

int KPScriptVariableParser::ChooseMarker(const ScriptAtom& value) {
  switch (value.GetType()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
      return kAMF0Number;
    case ScriptAtom::kUndefined:
    case ScriptAtom::kMovieClip:
      return kAMF0Undefined;
    case ScriptAtom::kNull:
      return kAMF0Null;
    case ScriptAtom::kBoolean:
      return kAMF0Boolean;
    case ScriptAtom::kString: {
      // The marker depends on the text's length, so the conversion happens here and the text is
      // kept for String, which writes and frees it. Up to 65535 bytes it is a short string, from
      // 65536 a long one.
      pendingText = player->ToString(value);
      pendingLength = pendingText ? strlen(pendingText) : 0;
      return pendingLength > kShortStringLimit ? kAMF0LongString : kAMF0String;
    }
    case ScriptAtom::kObject:
      break;
    default:
      return kAMF0Unsupported;
  }
  ScriptObject* object = value.GetScriptObject();
  if (!object) return kAMF0Unsupported;
  const int32_t id = object->Aux().serializationId;
  // The id names this writer's entry only when the entry is this object: another writer
  // (one a script call started while this one runs) may have numbered it for itself.
  if (id >= 0 && uint32_t(id) < objectCount && objects[id] == object) return kAMF0Reference;
  switch (object->NativeKind()) {
    case 0: {
      const char* name = nullptr;
      // A plain object whose class is registered is written with its class name, so that the
      // reader can build it as that class again.
      return ClassOfTypedObject(object, &name) ? kAMF0TypedObject : kAMF0Object;
    }
    case kNativeKindArray: {
      // An array with named members cannot go out as a strict array, which carries elements by
      // position only.
      if (!strictArrays || IsECMAArray(value)) return kAMF0EcmaArray;
      const int32_t length = object->GetLength();
      // Up to a length of 1024 this test does not apply. At length 5024 the limit is (5024 - 1024)
      // / 2 = 2000: with 1000 elements the array goes out as an ECMA array, with 2000 as a strict
      // one.
      if (length > kSparseSlack && object->CountElements(0, length) < (length - kSparseSlack) / 2)
        return kAMF0EcmaArray;
      return kAMF0StrictArray;
    }
    case ScriptOperations::kNativeKindDate:
      return kAMF0Date;
    case kNativeKindXMLDoc:
      return kAMF0XMLDocument;
    default:
      // Other native kinds are written as a bare marker with no body, which reads back as
      // undefined.
      return kAMF0Unsupported;
  }
}

int KPScriptVariableParser::Value(ScriptAtom* value, int depth) {
  int marker;
  // A written object is held for the time it is written: script that runs meanwhile may
  // drop the member it came from.
  OwnedAtom held(runtime->chunkMalloc);
  if (Writing()) {
    if (value->IsObject()) {
      held->Copy(runtime->chunkMalloc, *value);
      value = &*held;
    }
    marker = ChooseMarker(*value);
    // The marker goes out before its body. Whatever ChooseMarker returns must match what the
    // routine called below writes, or the reader loses its place.
    PutByte(uint8_t(marker));
  } else {
    marker = parser.GetByte();
    // Without a marker byte there is nothing to dispatch on; the sticky error, not the returned
    // number, tells the caller.
    if (parser.error) return marker;
  }
  lastMarker = marker;
  switch (marker) {
    case kAMF0Number:
      Number(value);
      break;
    case kAMF0Boolean:
      Boolean(value);
      break;
    case kAMF0String:
    case kAMF0LongString:
    // Only met when reading: a movie clip value is written as undefined, but one that arrives is
    // taken as a short string.
    case kAMF0MovieClip:
      String(value, marker);
      break;
    case kAMF0Null:
      if (!Writing()) value->SetNull(runtime->chunkMalloc);
      break;
    case kAMF0Undefined:
    case kAMF0Unsupported:
      // Both markers read as undefined, so a value the writer could not express still keeps its
      // place among the members or elements.
      if (!Writing()) value->SetUndefined(runtime->chunkMalloc);
      break;
    case kAMF0Reference:
      Reference(value);
      break;
    case kAMF0Object:
    case kAMF0EcmaArray:
    case kAMF0TypedObject:
      Object(value, marker, depth);
      break;
    case kAMF0StrictArray:
      StrictArray(value, depth);
      break;
    case kAMF0Date:
      Date(value);
      break;
    case kAMF0XMLDocument:
      XMLDocument(value);
      break;
    default:
      // The object end, recordsets, the switch to AMF3 and unknown markers carry nothing
      // this reader takes: the marker alone is consumed.
      break;
  }
  return marker;
}

// ---------------------------------------------------------------------------------------
// One routine per marker.

void KPScriptVariableParser::Number(ScriptAtom* value) {
  // Integer values come here too and travel as doubles.
  if (Writing()) return PutDouble(value->GetNumber());
  const double number = parser.GetDouble();
  if (!parser.error && !value->SetNumber(runtime->chunkMalloc, number)) Fail();
}

void KPScriptVariableParser::Boolean(ScriptAtom* value) {
  if (Writing()) return PutByte(value->GetBoolean() ? 1 : 0);
  const uint8_t flag = parser.GetByte();
  if (!parser.error) value->SetBoolean(runtime->chunkMalloc, flag != 0);
}

void KPScriptVariableParser::String(ScriptAtom* value, int marker) {
  const int kind = marker == kAMF0LongString ? KPDataParser::kLongString : KPDataParser::kShortString;
  if (Writing()) {
    // Takes over the text ChooseMarker left behind and frees it to the chunk allocator. Text read
    // from the buffer comes from the parser's heap instead, so the two cases must not share an
    // allocator.
    OwnedText text(runtime->chunkMalloc, pendingText);
    pendingText = nullptr;
    PutBytes(text.OrEmpty(), pendingLength, kind);
    return;
  }
  OwnedText text(heap, parser.GetString(kind));
  if (parser.error) return;
  if (!text.Get() || !value->SetString(runtime->chunkMalloc, text.Get(), runtime->swfVersion, player->CodePage())) {
    Fail();
  }
}

void KPScriptVariableParser::Reference(ScriptAtom* value) {
  // The cast loses nothing, as EnterObject refuses to number an object past 65535.
  if (Writing()) return PutWord(uint16_t(value->GetScriptObject()->Aux().serializationId));
  const uint16_t index = parser.GetWord();
  if (parser.error) return;
  // An index not read yet cannot be resolved, and every later index would be doubtful.
  if (index >= objectCount) return Fail();
  // Indexes follow the order in which objects were entered: the outermost is 0 and the first
  // object inside it is 1, so a member that points back to its owner reads index 0.
  if (!value->SetScriptObjectDirect(runtime->chunkMalloc, objects[index], runtime)) Fail();
}

// Gives an object the next index in the table. Writer and reader must enter the same kinds of
// object in the same order, or references would lead to the wrong one. Every entry holds a
// reference until ResetObjectTable.
bool KPScriptVariableParser::EnterObject(ScriptObject* object) {
  if (objectCount == objectCapacity) {
    // Tested so that the byte size of the larger table cannot wrap.
    if (objectCapacity > UINT32_MAX / sizeof(ScriptObject*) - kTableGrowth) return false;
    const uint32_t capacity = objectCapacity + kTableGrowth;
    auto** grown = static_cast<ScriptObject**>(AllocatorAlloc(heap, sizeof(ScriptObject*) * capacity));
    if (!grown) return false;
    if (objectCount) memcpy(grown, objects, sizeof(ScriptObject*) * objectCount);
    AllocatorFree(objects);
    objects = grown;
    objectCapacity = capacity;
  }
  if (Writing()) {
    // References are u16 indexes: an object past them is refused rather than misnamed.
    if (objectCount > 0xFFFF || !object->SetSerializeId(int32_t(objectCount))) return false;
  }
  object->AddRef();
  objects[objectCount++] = object;
  return true;
}

// A new object with the prototype of a global class ("Object"), or none.
bool KPScriptVariableParser::ConstructGlobal(const char* className, const ScriptAtom& argument, ScriptAtom* out) {
  if (!runtime->hooks.constructGlobalClass) return false;
  // The hook gets a copy, so the caller's argument stays as it was.
  OwnedAtom copy(runtime->chunkMalloc);
  copy->Copy(runtime->chunkMalloc, argument);
  return runtime->hooks.constructGlobalClass(runtime, className, &*copy, 1, out);
}

// Fails only when the object itself cannot be made. If the class, its constructor or its prototype
// is not found, the object is kept without that prototype. A null class name asks for the bare
// object; typed objects use that and link their own prototype.
bool KPScriptVariableParser::NewObjectOf(ScriptAtom* value, const char* className) {
  if (!value->NewObject(runtime, false)) return false;
  if (!className) return true;
  ScriptObject* global = runtime->hooks.globalObject ? runtime->hooks.globalObject(runtime) : nullptr;
  ScriptVariable* classSlot = global ? global->FindVariable(className) : nullptr;
  ScriptObject* constructor = classSlot ? classSlot->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype =
      constructor ? constructor->FindVariable(runtime->Name(ScriptRuntime::kNamePrototype)) : nullptr;
  if (prototype && prototype->value.IsObject()) value->GetScriptObject()->SetPrototypeProperty(prototype->value, 0);
  return true;
}

ScriptVariable* KPScriptVariableParser::FindInChain(ScriptObject* object, const char* name) {
  // The step limit ends the walk when script has made a prototype chain that loops.
  int steps = 0;
  for (ScriptObject* at = object; at && steps < kMaxPrototypeWalk;
       at = at->GetPrototypeObject(runtime->swfVersion), ++steps) {
    if (ScriptVariable* slot = at->FindVariable(name)) return slot;
  }
  return nullptr;
}

// The registered class of a plain object: its "constructor" (else "__constructor__") is a
// function whose recorded class name the class table knows.
ScriptObject* KPScriptVariableParser::ClassOfTypedObject(ScriptObject* object, const char** name) {
  // On success the name points into the function's own data, so it is not freed and is good only
  // while the function lives. On failure the caller's name is left alone.
  if (!runtime->hooks.findRegisteredClass) return nullptr;
  ScriptVariable* slot = FindInChain(object, "constructor");
  if (!slot || !ScriptObject::IsScriptFunction(slot->value)) slot = FindInChain(object, "__constructor__");
  ScriptObject* function =
      slot && ScriptObject::IsScriptFunction(slot->value) ? slot->value.GetScriptObject() : nullptr;
  const char* className = function ? function->Aux().className : nullptr;
  if (!className || !runtime->hooks.findRegisteredClass(runtime, className)) return nullptr;
  *name = className;
  return function;
}

bool KPScriptVariableParser::NumericName(const char* name) const {
  // Accepts "12" and refuses "-1" and "1.5". An empty or null name passes, as there is no
  // character to refuse.
  for (const char* at = name; at && *at; ++at) {
    if (*at < '0' || *at > '9') return false;
  }
  return true;
}

bool KPScriptVariableParser::Enumerable(const ScriptVariable* slot) const {
  // Decides which members are written: not those hidden from enumeration, not those invisible to
  // the movie's version, and no functions, so methods do not travel.
  return !(slot->flags & kSlotDontEnum) && slot->IsVisibleTo(runtime->swfVersion) &&
         !ScriptObject::IsScriptFunction(slot->value);
}

bool KPScriptVariableParser::IsECMAArray(const ScriptAtom& variable) const {
  ScriptObject* array = variable.GetScriptObject();
  if (!array) return false;
  // One visible member with a name such as "total" is enough; members hidden from enumeration do
  // not count.
  for (ScriptVariable* slot = array->FirstSlot(); slot; slot = slot->next) {
    if (Enumerable(slot) && !NumericName(slot->name.Text())) return true;
  }
  return false;
}

void KPScriptVariableParser::Object(ScriptAtom* value, int marker, int depth) {
  // Nested values recurse through Value and the member routines, so this limit bounds the use of
  // the stack when writing as well as reading.
  if (depth >= kMaxDepth) return Fail();
  if (Writing()) {
    ScriptObject* object = value->GetScriptObject();
    // Numbered before its members are written. A member that points back to the object then
    // becomes a reference instead of an endless recursion.
    if (!EnterObject(object)) return Fail();
    if (marker == kAMF0EcmaArray) PutDWord(uint32_t(object->GetLength()));
    if (marker == kAMF0TypedObject) {
      const char* name = nullptr;
      // Looked up a second time because ChooseMarker returns only the marker, not the name it
      // found.
      ClassOfTypedObject(object, &name);
      PutBytes(name ? name : "", name ? strlen(name) : 0, KPDataParser::kShortString);
    }
    return PutMembers(object, depth);
  }
  // Built aside and moved to the caller's value at the end, so a read that fails halfway does not
  // hand over a half-filled object.
  OwnedAtom made(runtime->chunkMalloc);
  // The class is held until its constructor has run: setters that run while the members are
  // stored may unregister it.
  OwnedAtom function(runtime->chunkMalloc);
  ScriptObject* constructor = nullptr;
  if (marker == kAMF0EcmaArray) {
    const uint32_t count = parser.GetDWord();
    if (parser.error) return;
    if (!made->NewArray(runtime)) return Fail();
    // The count is only the array's length: nothing is allocated for it.
    made->GetScriptObject()->SetLength(int(count > 0x7FFFFFFF ? 0x7FFFFFFF : count), true);
  } else if (marker == kAMF0TypedObject) {
    OwnedText className(heap, parser.GetString(KPDataParser::kShortString));
    if (parser.error) return;
    if (!className.Get() || !NewObjectOf(&*made, nullptr)) return Fail();
    // A name that is not registered is no failure: the members are still read, into an object with
    // no class prototype.
    constructor =
        runtime->hooks.findRegisteredClass ? runtime->hooks.findRegisteredClass(runtime, className.Get()) : nullptr;
    if (constructor && function->SetScriptObject(runtime->chunkMalloc, constructor)) {
      ScriptObject* object = made->GetScriptObject();
      // Hidden from enumeration, so it is not taken for data. ClassOfTypedObject looks for this
      // slot when the object is written again.
      object->SetSlot("constructor", *function, false, kSlotDontEnum | kSlotDontDelete);
      ScriptVariable* prototype = constructor->FindVariable(runtime->Name(ScriptRuntime::kNamePrototype));
      if (prototype && prototype->value.IsObject()) object->SetPrototypeProperty(prototype->value, 0);
    }
  } else if (!NewObjectOf(&*made, "Object")) {
    return Fail();
  }
  ScriptObject* object = made->GetScriptObject();
  // In the table before its members, so that they can refer back to it.
  if (!EnterObject(object)) return Fail();
  GetMembers(object, depth);
  if (parser.error) return;
  // Only typed objects whose class was found have a function here.
  if (function->IsObject() && runtime->hooks.callFunction) {
    // Members are set before the constructor runs, as the class expects its state there.
    OwnedAtom result(runtime->chunkMalloc);
    runtime->hooks.callFunction(object, &*function, nullptr, 0, &*result);
  }
  value->Move(runtime->chunkMalloc, *made);
}

// Script may run while members are written (an XML document's toString, a date's time-zone
// method) and change the object under the walk: the names of a link are taken first, and
// each member is looked up again when its turn comes.
void KPScriptVariableParser::PutMembers(ScriptObject* object, int depth) {
  const int version = runtime->swfVersion;
  int links = 0;
  for (ScriptObject* at = object; at && links < kMaxPrototypeWalk && !parser.error;
       at = at->GetPrototypeObject(version), ++links) {
    // Each link is held while it is walked, since script may cut it out of the chain.
    at->AddRef();
    uint32_t count = 0;
    // A first pass counts the names so that one block can take them all; the second stops at that
    // count.
    for (ScriptVariable* slot = at->FirstSlot(); slot; slot = slot->next) count += Enumerable(slot) ? 1 : 0;
    auto* names =
        count ? static_cast<ScriptVariableName*>(AllocatorAlloc(heap, sizeof(ScriptVariableName) * count)) : nullptr;
    if (count && !names) Fail();
    uint32_t taken = 0;
    for (ScriptVariable* slot = at->FirstSlot(); names && slot && taken < count; slot = slot->next) {
      if (!Enumerable(slot)) continue;
      // The block is raw memory, so each name is constructed in place and destroyed by hand below.
      // Only the names counted in taken were constructed.
      new (&names[taken]) ScriptVariableName();
      names[taken++].Set(slot->Name());
    }
    for (uint32_t i = 0; i < taken && !parser.error; ++i) {
      ScriptVariable* slot = at->FindVariable(names[i].Get());
      // A member that script has removed or hidden since the names were taken is left out.
      if (!slot || !Enumerable(slot)) continue;
      // An own member hides an inherited one of the same name.
      bool hidden = false;
      // If the object has x = 1 and its prototype x = 2, only x = 1 is written. A nearer member
      // hides the farther one even if it is not enumerable itself.
      for (ScriptObject* below = object; below && below != at && !hidden; below = below->GetPrototypeObject(version)) {
        hidden = below->FindVariable(names[i].Get()) != nullptr;
      }
      if (hidden) continue;
      const char* name = names[i].Text();
      PutBytes(name ? name : "", name ? strlen(name) : 0, KPDataParser::kShortString);
      Value(&slot->value, depth + 1);
    }
    for (uint32_t i = 0; i < taken; ++i) names[i].~ScriptVariableName();
    AllocatorFree(names);
    at->Release();
  }
  // The list ends with an empty name followed by the object-end marker, three bytes in all.
  PutWord(0);
  PutByte(kAMF0ObjectEnd);
}

void KPScriptVariableParser::GetMembers(ScriptObject* object, int depth) {
  while (!parser.error) {
    OwnedText name(heap, parser.GetString(KPDataParser::kShortString));
    if (parser.error) return;
    if (!name.Get()) return Fail();
    OwnedAtom member(runtime->chunkMalloc);
    // The end is told by the marker, not by the empty name before it, so a member whose name is
    // empty is still read.
    if (Value(&*member, depth + 1) == kAMF0ObjectEnd || parser.error) return;
    object->SetSlotThenResetSrc(name.Get(), *member, false, 0);
  }
}

void KPScriptVariableParser::StrictArray(ScriptAtom* value, int depth) {
  if (depth >= kMaxDepth) return Fail();
  if (Writing()) {
    ScriptObject* array = value->GetScriptObject();
    if (!EnterObject(array)) return Fail();
    const int32_t length = array->GetLength() > 0 ? array->GetLength() : 0;
    PutDWord(uint32_t(length));
    OwnedAtom undefined(runtime->chunkMalloc);
    for (int32_t i = 0; i < length && !parser.error; ++i) {
      ScriptVariableName name;
      ScriptVariable* slot = name.Set(i, runtime) ? array->FindVariable(name.Get()) : nullptr;
      // A missing, hidden or function element is written as undefined, so the later ones keep
      // their index: an array of length 3 with only element 2 set gives undefined, undefined and
      // the value.
      const bool written = slot && Enumerable(slot);
      Value(written ? &slot->value : &*undefined, depth + 1);
    }
    return;
  }
  const uint32_t count = parser.GetDWord();
  if (parser.error) return;
  // Every element takes at least its marker byte.
  if (count > parser.Remaining()) return Fail();
  OwnedAtom made(runtime->chunkMalloc);
  if (!made->NewArray(runtime)) return Fail();
  ScriptObject* array = made->GetScriptObject();
  // Entered before its elements are read, as they may refer back to the array.
  if (!EnterObject(array)) return Fail();
  array->SetLength(int(count), true);
  for (uint32_t i = 0; i < count && !parser.error; ++i) {
    OwnedAtom element(runtime->chunkMalloc);
    Value(&*element, depth + 1);
    if (!parser.error) array->SetAt(int(i), *element, true);
  }
  if (!parser.error) value->Move(runtime->chunkMalloc, *made);
}

// The zone a written date carries is the device clock's, not what the date's own
// getTimezoneOffset answers: a movie may have replaced that method.
int16_t KPScriptVariableParser::TimeZoneOffset() {
  return runtime->hooks.timeZoneOffset ? runtime->hooks.timeZoneOffset(runtime) : 0;
}

void KPScriptVariableParser::Date(ScriptAtom* value) {
  if (Writing()) {
    ScriptObject* date = value->GetScriptObject();
    // A date keeps its time as a double behind its user data. Without that storage, 0 is written.
    const double* time = reinterpret_cast<const double*>(date->Aux().userData);
    PutDouble(time ? *time : 0);
    // A negative offset travels in two's complement: -60 becomes 0xFFC4.
    return PutWord(uint16_t(TimeZoneOffset()));
  }
  const double time = parser.GetDouble();
  parser.GetWord();  // the writer's time zone; dates travel as UTC
  if (parser.error) return;
  OwnedAtom argument(runtime->chunkMalloc);
  OwnedAtom made(runtime->chunkMalloc);
  // If no date can be made, the value stays undefined without an error. Its bytes have been
  // consumed, so reading goes on correctly with the next value.
  if (!argument->SetNumber(runtime->chunkMalloc, time) || !ConstructGlobal("Date", *argument, &*made)) {
    return;
  }
  ScriptObject* date = made->GetScriptObject();
  // What the constructor returned is checked before it is used, as the time is stored straight
  // through its user data, which on another kind of object would not be a double.
  if (!date || date->NativeKind() != ScriptOperations::kNativeKindDate || !date->Aux().userData) return;
  *reinterpret_cast<double*>(date->Aux().userData) = time;
  value->Move(runtime->chunkMalloc, *made);
}

// XML documents travel as their text; they are not entered in the reference table.
void KPScriptVariableParser::XMLDocument(ScriptAtom* value) {
  if (Writing()) {
    // The text comes from the script side and goes back to the chunk allocator, while text read
    // below belongs to the parser's heap.
    OwnedText text(runtime->chunkMalloc, player->ToString(*value));
    return PutBytes(text.OrEmpty(), strlen(text.OrEmpty()), KPDataParser::kLongString);
  }
  OwnedText text(heap, parser.GetString(KPDataParser::kLongString));
  if (parser.error) return;
  OwnedAtom argument(runtime->chunkMalloc);
  OwnedAtom made(runtime->chunkMalloc);
  // As with dates, a failure here leaves undefined and no error, because the whole text has
  // already been read.
  if (!text.Get() || !argument->SetString(runtime->chunkMalloc, text.Get(), runtime->swfVersion, player->CodePage()) ||
      !ConstructGlobal("XML", *argument, &*made)) {
    return;
  }
  value->Move(runtime->chunkMalloc, *made);
}

// ---------------------------------------------------------------------------------------
// The data section of a local shared object.

bool KPScriptVariableParser::PutClientSharedObject(ClientSharedObject* sharedObject, bool reset) {
  if (!Writing() || !runtime || !sharedObject || !sharedObject->object) return false;
  ScriptVariable* dataSlot = sharedObject->object->FindVariable("data");
  ScriptObject* data = dataSlot && dataSlot->value.IsObject() ? dataSlot->value.GetScriptObject() : nullptr;
  if (!data) return false;
  // Cleared even if an earlier call kept its entries, since the data object must get index 0.
  ResetObjectTable();
  PutDWord(sharedObject->dataWord);
  // The data object is entry 0, so that members can refer back to it.
  if (!EnterObject(data)) Fail();
  bool wrote = false;
  for (ScriptVariable* slot = data->FirstSlot(); slot && !parser.error; slot = slot->next) {
    if (ScriptObject::IsScriptFunction(slot->value)) continue;
    // Hidden members are skipped unless their value is undefined; those are written with the
    // undefined marker.
    if (((slot->flags & kSlotDontEnum) || !slot->IsVisibleTo(runtime->swfVersion)) && !slot->value.IsUndefined())
      continue;
    const char* name = slot->name.Text();
    PutBytes(name ? name : "", name ? strlen(name) : 0, KPDataParser::kShortString);
    // Depth 1, because the data object itself is the outermost level.
    Value(&slot->value, 1);
    const bool noSync = (sharedObject->flags & ClientSharedObject::kFlagNoSync) != 0;
    // One byte follows each value and must be there even when there is nothing to report, as the
    // reader takes it without asking.
    PutByte(noSync || !sharedObject->syncByteOf ? 0 : sharedObject->syncByteOf(sharedObject, slot));
    wrote = true;
  }
  if (reset) ResetObjectTable();
  // False for a data object with no member to write, although the leading word is already in the
  // buffer by then.
  return wrote && !parser.error;
}

void KPScriptVariableParser::GetClientSharedObject(ClientSharedObject* sharedObject, uint32_t end, bool reset) {
  if (Writing() || !runtime || !sharedObject || !sharedObject->object) return;
  // Storing members may run setters, so the shared object's own security context is entered for
  // the length of the read.
  EnterSecurityContext enter(runtime, sharedObject->context);
  ScriptVariable* dataSlot = sharedObject->object->FindVariable("data");
  ScriptObject* data = dataSlot && dataSlot->value.IsObject() ? dataSlot->value.GetScriptObject() : nullptr;
  if (!data) return;
  ResetObjectTable();
  const uint32_t word = parser.GetDWord();
  if (!parser.error) sharedObject->dataWord = word;
  // Entered first, as in the writer, so that index 0 means the data object here too.
  if (!parser.error && !EnterObject(data)) Fail();
  // No end marker closes this section, so the caller gives its end, which is cut to what the
  // buffer holds.
  const uint32_t stop = end < parser.capacity ? end : parser.capacity;
  while (!parser.error && parser.position < stop) {
    char* name = nullptr;
    OwnedAtom member(runtime->chunkMalloc);
    // The table is not reset between members, as a later member may refer to an object in an
    // earlier one.
    const int marker = GetVar(&name, &*member, false);
    OwnedText kept(heap, name);
    if (parser.error || marker == kAMF0ObjectEnd || !kept.Get()) break;
    const uint8_t sync = parser.GetByte();
    if (parser.error) break;
    // Bit 0 alone asks for a flush, while either of the two low bits marks the slot: a byte of 2
    // marks the slot without asking for a flush, 1 does both, and 4 does neither.
    if (!(sharedObject->flags & ClientSharedObject::kFlagNoSync) && (sync & 1)) sharedObject->listNeedsFlush = true;
    ScriptVariable* slot = data->SetSlotThenResetSrc(kept.Get(), *member, false, 0);
    if (slot && sharedObject->setSyncByte) sharedObject->setSyncByte(sharedObject, slot, (sync & 3) ? 1 : 0);
  }
  // GetVar has already logged its own failures; this catches a missing leading word or sync byte.
  LogReadFailure();
  if (reset) ResetObjectTable();
}
