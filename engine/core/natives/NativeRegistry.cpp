// Native function objects made from registered (id, index) pairs, and the natives the
// library movies bind their names with. Natives never raise script errors: a wrong
// argument count or a failed conversion leaves the result undefined and objects unchanged.
#include "core/natives/NativeRegistry.h"

#include "core/vm/ActionContext.h"
#include "core/CoreGlobals.h"
#include "core/NativeContext.h"
#include "core/natives/NativeClassTable.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/NumberConversion.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>

namespace {

// The values are the user data these natives are registered with, so the order in the macro list
// decides which one SetupNatives takes for the accessor form.
enum class SetupMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_SETUP_NATIVES) };

// For the links between a constructor and its prototype object: script can use them, but
// enumeration skips them and delete leaves them.
constexpr uint16_t kHiddenFixed = kSlotDontEnum | kSlotDontDelete;
constexpr int kDefaultRadix = 10;

// The flag a version prefix of a binding name gives; *name moves past the prefix.
uint16_t TakeVersionPrefix(const char** name) {
  // No prefix here begins another, so the order of the entries doesn't matter. "10foo" gives
  // kSlotVersion10 and leaves "foo"; a name that starts with no listed prefix gives 0 and stays
  // whole. At most one prefix is taken, so "67x" gives the flag of "6" and leaves "7x".
  static const struct {
    const char* prefix;
    uint16_t flag;
  } kPrefixes[] = {{"10", kSlotVersion10},
                   {"6", kSlotHiddenBelow6},
                   {"7", kSlotHiddenBelow7},
                   {"8", kSlotVersion8},
                   {"9", kSlotVersion9}};
  for (const auto& entry : kPrefixes) {
    const size_t length = std::strlen(entry.prefix);
    if (std::strncmp(*name, entry.prefix, length) != 0) continue;
    *name += length;
    return entry.flag;
  }
  return 0;
}

// Calls visit(name) for every comma-separated name of text; the text is cut in place.
template <typename Visit>
void ForEachName(char* text, Visit visit) {
  char* start = text;
  for (char* at = text;; ++at) {
    // Read before the cut below, which overwrites the comma or terminator that tells whether this
    // is the last name.
    const bool end = *at == 0;
    if (end || *at == ',') {
      *at = 0;
      // Empty names are visited too: "a,,b" gives "a", "" and "b", and an empty text gives one
      // visit with "". Callers that count indices therefore count empty names as well.
      visit(start);
      if (end) return;
      start = at + 1;
    }
  }
}

// The result can be null, and the callers here test it and stop before they change anything.
ScriptObject* ObjectArgument(ScriptOperations* ops, const ScriptAtom& value) {
  return ops->ToObjectFast(value, value.GetType());
}

// Declared ahead because NativeBinder calls it, while its definition further down needs
// GlobalClassPrototype.
bool MakeNativeFunction(NativeContext* player, NativeDispatchProc proc, uint32_t index, bool constructor,
                        ScriptObject* functionPrototype, ScriptAtom* out);

// The registered procedure of a native id; found is false when the id is not registered.
NativeDispatchProc ClassProcedure(const NativeContext* player, uint32_t id, bool* found) {
  *found = false;
  // Two null results differ: without a table or registration found stays false, while a registered
  // id may have a null procedure and still count as found.
  const NativeClassTable* table = player->ClassTable();
  return table ? table->Lookup(id, found) : nullptr;
}

// Binds many natives of one id to an object. The id's procedure and the prototype the
// functions get are the same for every name, so they are found once, not once a name (the
// library binds some hundreds this way with every global object it builds) - unless the
// names go to the global object or its Function, where a binding could change what
// Function.prototype is for the names after it.
struct NativeBinder {
  NativeContext* player;
  uint32_t id;
  // While this is false, Bind looks up the procedure and the Function prototype afresh for each
  // name.
  bool cached = false;
  bool found = false;
  NativeDispatchProc proc = nullptr;
  ScriptObject* functionPrototype = nullptr;

  NativeBinder(NativeContext* p, uint32_t i, ScriptObject* object) : player(p), id(i) {
    ScriptRuntime* runtime = player->Scripts().ScriptState();
    ScriptObject* global = player->Scripts().GetGlobalObject(false);
    // Returning early leaves cached false, which is how the constructor chooses the slow path. It
    // does so too when there is no runtime or global object to read from.
    if (!runtime || !global || object == global) return;
    ScriptVariable* function = global->FindVariable(runtime->Name(ScriptRuntime::kNameFunction));
    // The object is compared with the current value of the global Function, since binding a name
    // such as "prototype" on it would make a stored prototype stale.
    if (function && function->value.IsObject() && function->value.GetScriptObject() == object) return;
    proc = ClassProcedure(player, id, &found);
    functionPrototype = GlobalClassPrototype(player, ScriptRuntime::kNameFunction);
    // Set even when the id is not registered: Bind then fails at once through found instead of
    // searching the table for every name.
    cached = true;
  }

  bool Bind(uint32_t index, ScriptAtom* out) const {
    if (!cached) return LookupNativeProc(player, id, index, false, out);
    // On an unregistered id the out value is not touched, so the caller's fresh atom stays
    // undefined.
    return found && MakeNativeFunction(player, proc, index, false, functionPrototype, out);
  }
};

void SetupNatives(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = ObjectArgument(ops, info->argv[0]);
  if (!object) return;
  const uint32_t id = uint32_t(ops->ToInt(info->argv[1]));
  ChunkMalloc* malloc = ops->Malloc();
  OwnedText names(malloc, ops->ToString(info->argv[2]));
  if (!names.Get()) return;
  // The first name gets this index, 0 without a fourth argument. Plain natives use one index a
  // name, accessors two.
  uint32_t index = info->argc > 3 ? uint32_t(ops->ToInt(info->argv[3])) : 0;
  const bool accessor = SetupMember(info->userData) == SetupMember::kSetNativeAccessor;
  const NativeBinder binder(info->context, id, object);
  ForEachName(names.Get(), [&](const char* name) {
    const uint16_t flag = TakeVersionPrefix(&name);
    if (!accessor) {
      OwnedAtom function(malloc);
      // A failed binding sets no slot, but the index still advances so that the names after it
      // keep their own methods. With "a,7b" from index 4, a gets 4 and b gets 5 with the flag of
      // "7".
      if (binder.Bind(index, &*function)) object->SetSlot(name, *function, false, flag);
      index += 1;
      return;
    }
    OwnedAtom getter(malloc);
    OwnedAtom setter(malloc);
    // The getter has the lower index and the setter the next one: "x,y" from 10 gives x the pair
    // 10 and 11, y the pair 12 and 13. A half that can't be bound is passed on as undefined.
    binder.Bind(index, &*getter);
    binder.Bind(index + 1, &*setter);
    ScriptVariableName interned;
    // Only a name that could be interned gets its property; the two indices are used up either
    // way.
    if (interned.Set(name, object->Player())) object->AddProperty(interned.Get(), *getter, *setter);
    index += 2;
  });
}

void SetFlags(ScriptObject* object, ScriptVariable* slot, uint16_t set, uint16_t clear) {
  // Clearing comes first, so a bit in both masks ends up set. Flags 3 with clear 1 and set 4
  // become 6.
  slot->SetFlags(object->Player(), uint16_t((slot->flags & ~clear) | set));
}

}  // namespace

namespace {

// Walks from the class slot to the constructor object to its prototype slot, and gives null as
// soon as one link is missing. It reads the slots on each call, so a prototype replaced by script
// is the one returned.
ScriptObject* PrototypeOfGlobalClass(NativeContext* player, ScriptObject* global, ScriptVariable* classSlot) {
  ScriptObject* constructor = global && classSlot ? classSlot->value.GetScriptObject() : nullptr;
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ScriptVariable* prototype =
      constructor && runtime ? constructor->FindVariable(runtime->Name(ScriptRuntime::kNamePrototype)) : nullptr;
  return prototype ? prototype->value.GetScriptObject() : nullptr;
}

}  // namespace

ScriptObject* GlobalClassPrototype(NativeContext* player, const char* className) {
  ScriptObject* global = player->Scripts().GetGlobalObject(false);
  return PrototypeOfGlobalClass(player, global, global ? global->FindVariable(className) : nullptr);
}

ScriptObject* GlobalClassPrototype(NativeContext* player, ScriptRuntime::WellKnownName className) {
  ScriptObject* global = player->Scripts().GetGlobalObject(false);
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  return PrototypeOfGlobalClass(player, global,
                                global && runtime ? global->FindVariable(runtime->Name(className)) : nullptr);
}

bool LookupNativeProc(NativeContext* player, uint32_t id, uint32_t index, bool constructor, ScriptAtom* out) {
  bool found = false;
  const NativeDispatchProc proc = ClassProcedure(player, id, &found);
  // Both tests come before anything is made, so out keeps its value on failure.
  if (!found || !player->Scripts().ScriptState()) return false;
  // Nothing made for a constructor can change the global Function, so its prototype may be
  // found first.
  return MakeNativeFunction(player, proc, index, constructor,
                            GlobalClassPrototype(player, ScriptRuntime::kNameFunction), out);
}

namespace {

bool MakeNativeFunction(NativeContext* player, NativeDispatchProc proc, uint32_t index, bool constructor,
                        ScriptObject* functionPrototype, ScriptAtom* out) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  if (!runtime) return false;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  // The function object is made first because the prototype's constructor slot below must refer to
  // it.
  if (!out->NewObject(runtime, false)) return false;
  ScriptObject* function = out->GetScriptObject();
  // Makes the pair refer to each other: made.constructor is the function and function.prototype is
  // made. If the second object can't be allocated, the function is still returned, without a
  // prototype of its own.
  if (constructor) {
    OwnedAtom prototype(malloc);
    if (prototype->NewObject(runtime, false)) {
      ScriptObject* made = prototype->GetScriptObject();
      // Null while there is no global Object yet, as when Object itself is being made; the new
      // prototype then gets no link.
      if (ScriptObject* objectPrototype = GlobalClassPrototype(player, ScriptRuntime::kNameObject)) {
        OwnedAtom link(malloc);
        link->SetScriptObject(malloc, objectPrototype);
        made->SetPrototypeProperty(*link, 0);
      }
      made->SetSlot(runtime->Name(ScriptRuntime::kNameConstructor), *out, false, kHiddenFixed);
      function->SetSlot(runtime->Name(ScriptRuntime::kNamePrototype), *prototype, false, kHiddenFixed);
    }
  }
  // A registered id without a procedure still gives a function: calling it does nothing.
  function->SetNativeFunc(proc ? proc : [](NativeInfo*) {});
  // One procedure serves all methods of an id and tells them apart by this number, which it reads
  // back as info->userData.
  function->SetUserData(index);
  if (functionPrototype) {
    OwnedAtom link(malloc);
    link->SetScriptObject(malloc, functionPrototype);
    function->SetPrototypeProperty(*link, 0);
  }
  return true;
}

}  // namespace

void LookupNativeProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  // Exactly two arguments are needed; any other count leaves the result undefined.
  if (!ops || info->argc != 2) return;
  const uint32_t id = uint32_t(ops->ToInt(info->argv[0]));
  const uint32_t index = uint32_t(ops->ToInt(info->argv[1]));
  // The function is made straight into the result, which stays undefined when the id is not
  // registered.
  LookupNativeProc(info->context, id, index, info->userData == 1, &info->result);
}

void SetupNativesProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || info->argc < 3) return;
  SetupNatives(info, ops);
}

void SetPropertyFlagsProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || info->argc < 3) return;
  ScriptObject* object = ObjectArgument(ops, info->argv[0]);
  if (!object) return;
  // Only the low 16 bits count, so 65537 sets just bit 0.
  const uint16_t set = uint16_t(ops->ToInt(info->argv[2]) & 0xFFFF);
  const uint16_t clear = info->argc > 3 ? uint16_t(ops->ToInt(info->argv[3]) & 0xFFFF) : 0;
  // With three arguments clear is 0, so a set mask whose low 16 bits are 0 is enough to get here,
  // whatever the names are.
  if (set == 0 && clear == 0) {
    // Content relies on this: both masks 0 empties an array.
    object->SetLength(0, true);
    return;
  }
  // Null means every slot of the object. It has to be tested before the conversion to text below,
  // which would make a name of it.
  if (info->argv[1].IsNull()) {
    for (ScriptVariable* slot = object->FirstSlot(); slot; slot = slot->Next()) SetFlags(object, slot, set, clear);
    return;
  }
  OwnedText names(ops->Malloc(), ops->ToString(info->argv[1]));
  if (!names.Get()) return;
  ForEachName(names.Get(), [&](const char* name) {
    // Names without a slot are skipped and none is created. Version prefixes are not taken off
    // here, so each name must match in full.
    if (ScriptVariable* slot = object->FindVariable(name)) SetFlags(object, slot, set, clear);
  });
}

void IsNewObjectProc(NativeInfo* info) {
  const ActionContext* context = info->context->DisplayObjects().GetActionContext();
  // A constructor call shows as this call kind in the current action context. Without a context
  // the answer is false.
  const bool construct = context && context->callKind == ActionContext::kCallDiscardingResult;
  info->result.SetBoolean(info->context->Scripts().Runtime()->chunkMalloc, construct);
}

void CastProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  ChunkMalloc* malloc = ops->Malloc();
  const uintptr_t kind = info->userData;
  // Kinds 0 to 3 convert their single argument and need exactly one. Kind 4 converts the this
  // value instead, with an optional radix, so it accepts any count.
  if (kind <= 3 && info->argc != 1) return;
  switch (kind) {
    case 0: {
      GlintString text(ops->Runtime()->MainAllocator(), 0, 16);
      ops->ToGlintString(info->argv[0], &text);
      info->result.SetString(malloc, text, ops->CalcCorePlayerVersion(), ops->CodePage());
      return;
    }
    case 1:
      info->result.SetNumber(malloc, ops->ToNumber(info->argv[0], false));
      return;
    case 2:
      info->result.SetBoolean(malloc, ops->ToBoolean(info->argv[0]));
      return;
    case 3:
      ops->ToObject(info->argv[0], info->argv[0].GetType(), &info->result);
      return;
    case 4: {
      int radix = info->argc > 0 ? ops->ToInt(info->argv[0]) : kDefaultRadix;
      // A radix outside 2 to 36 falls back to 10 rather than failing: 1 and 37 both print as
      // decimal.
      if (radix < 2 || radix > 36) radix = kDefaultRadix;
      const double x = ops->ToNumber(info->thisValue, false);
      // One buffer serves both formatters, so it takes the larger of their two sizes.
      char buffer[kScriptIntegerStringSize > kScriptDoubleStringSize ? kScriptIntegerStringSize
                                                                     : kScriptDoubleStringSize];
      // Only radix 10 keeps a fraction. Other radixes go through ToInt first, so 10.75 in radix 2
      // prints the integer 10 as "1010".
      if (radix == kDefaultRadix) {
        FormatScriptDouble(x, buffer);
      } else {
        ConvertIntegerToString(nullptr, ScriptOperations::ToInt(x), radix, buffer);
      }
      info->result.SetString(malloc, buffer, ops->CalcCorePlayerVersion(), ops->CodePage());
      return;
    }
    default:
      return;
  }
}
