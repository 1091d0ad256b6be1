// Object's own natives work on thisValue converted to an object; call and apply run a
// function with a chosen this only where the running code may reach it, and a broadcast
// calls each listener's method of the event's name.
#include "core/natives/ObjectNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/natives/NativeRegistry.h"
#include "foundation/OwnedText.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

namespace {

// Carries out the script-visible members of Object together with call, apply and broadcastMessage.
// ObjectDispatchProc receives the call and picks the member from the user data: the constructor
// works on the raw NativeInfo, while the other members get an ObjectCall and go through Dispatch
// to their handler. Handlers answer by writing info->result, and several set false first so that
// an early return already reports failure. Converting an argument can run script, so handlers that
// go on to use self by name check Gone() after the conversion.
enum class ObjectMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_OBJECT) };
static_assert(uint32_t(ObjectMember::kConstructor) == kNativeObjectConstructor,
              "the global Object is made from this index");

// The calling code's version from which a broadcast works on a copy of the listeners.
constexpr int kListenerCopyVersion = 7;

// What every member but the constructor shares.
struct ObjectCall {
  NativeInfo* info;
  ScriptOperations* ops;
  ChunkMalloc* malloc;
  // Not null: ObjectDispatchProc returns before building the call when the conversion gives no
  // object. The atom that holds it lives in that function.
  ScriptObject* self;
  // Points to a local of ObjectDispatchProc, so an ObjectCall must not be kept beyond the
  // dispatch.
  const ScriptObjectLife* life;

  // Whether script a conversion ran took the object away (a clip removed).
  bool Gone() const { return life->Gone(); }
  // Argument and ArgumentObject index argv unchecked, so this test has to come first:
  // HasArguments(3) is what allows Argument(2).
  bool HasArguments(int32_t count) const { return info->argc >= count; }
  const ScriptAtom& Argument(int32_t i) const { return info->argv[i]; }
  ScriptObject* ArgumentObject(int32_t i) const { return ops->ToObjectFast(info->argv[i], info->argv[i].GetType()); }
  void SetResult(bool flag) const { info->result.SetBoolean(malloc, flag); }
};

// A primitive becomes its wrapper object, a clip its timeline object, held by out;
// undefined and null give null.
ScriptObject* ConvertToObject(ScriptOperations* ops, const ScriptAtom& value, ScriptAtom* out) {
  // ToObject leaves the object in out and ToObjectFast then reads the pointer from there. The
  // caller keeps out alive for as long as it uses the returned pointer.
  if (!ops->ToObject(value, value.GetType(), out)) return nullptr;
  return ops->ToObjectFast(*out, out->GetType());
}

bool IsAbsent(const ScriptAtom& value) { return value.IsUndefined() || value.IsNull(); }

// With new, a value's object replaces thisValue, and without a value the object already there
// stays. Called as a plain function, the answer goes to result instead: the value's object, or
// else a fresh object.
void Construct(NativeInfo* info, ScriptOperations* ops) {
  const bool hasValue = info->argc > 0 && !IsAbsent(info->argv[0]);
  if (info->isConstruct) {
    if (!hasValue) return;
    OwnedAtom made(ops->Malloc());
    if (ConvertToObject(ops, info->argv[0], &*made)) info->thisValue.Move(ops->Malloc(), *made);
    return;
  }
  // A conversion that gives no object falls through, so the plain call then still tries to answer
  // with a new object.
  if (hasValue && ConvertToObject(ops, info->argv[0], &info->result)) return;
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* objectPrototype = GlobalClassPrototype(info->context, ScriptRuntime::kNameObject);
  // Without a prototype to link, the new object is still the result.
  if (!objectPrototype) return;
  OwnedAtom link(ops->Malloc());
  link->SetScriptObject(ops->Malloc(), objectPrototype);
  info->result.GetScriptObject()->SetPrototypeProperty(*link, 0);
}

void Watch(const ObjectCall& call) {
  call.SetResult(false);
  if (!call.HasArguments(2)) return;
  ScriptVariableName name;
  // The name conversion may run script that takes self away, so Gone() is tested after it and
  // before AddWatch touches the object.
  if (!call.ops->ToScriptVariableName(call.Argument(0), &name) || call.Gone()) return;
  OwnedAtom userData(call.malloc);
  // The third argument is optional; without it the watch gets the atom as OwnedAtom initialised
  // it.
  if (call.HasArguments(3)) userData->Copy(call.malloc, call.Argument(2));
  call.SetResult(call.self->AddWatch(name.Get(), call.Argument(1), *userData));
}

void Unwatch(const ObjectCall& call) {
  call.SetResult(false);
  if (!call.HasArguments(1)) return;
  ScriptVariableName name;
  if (!call.ops->ToScriptVariableName(call.Argument(0), &name) || call.Gone()) return;
  call.SetResult(call.self->RemoveWatch(name.Get()));
}

void AddProperty(const ObjectCall& call) {
  call.SetResult(false);
  // Name, getter and setter must all be passed; with fewer the answer stays false.
  if (!call.HasArguments(3)) return;
  ScriptVariableName name;
  if (!call.ops->ToScriptVariableName(call.Argument(0), &name) || call.Gone()) return;
  call.SetResult(call.self->AddProperty(name.Get(), call.Argument(1), call.Argument(2)));
}

// The object's own slot of that name; null without an argument.
ScriptVariable* OwnSlot(const ObjectCall& call) {
  if (!call.HasArguments(1)) return nullptr;
  ScriptVariableName name;
  // A failed name conversion or a vanished object also gives null, which both callers report as
  // false.
  if (!call.ops->ToScriptVariableName(call.Argument(0), &name) || call.Gone()) return nullptr;
  return call.self->FindVariable(name.Get());
}

void HasOwnProperty(const ObjectCall& call) {
  const ScriptVariable* slot = OwnSlot(call);
  // A slot hidden from object reads counts as missing here, whereas IsPropertyEnumerable tests
  // only the enumeration flag.
  call.SetResult(slot && !(slot->flags & kSlotHiddenFromObjectRead));
}

void IsPropertyEnumerable(const ObjectCall& call) {
  const ScriptVariable* slot = OwnSlot(call);
  call.SetResult(slot && !(slot->flags & kSlotDontEnum));
}

void IsPrototypeOf(const ObjectCall& call) {
  call.SetResult(false);
  if (!call.HasArguments(1)) return;
  OwnedAtom other(call.malloc);
  const int version = call.ops->CalcCorePlayerVersion();
  // A prototype chain may loop; the walk stops where instanceof gives up.
  ScriptObject* at = ConvertToObject(call.ops, call.Argument(0), &*other);
  // The walk begins at the argument's prototype, not at the argument, so an object is not its own
  // prototype unless its chain leads back to it. If x has prototype P and P has prototype self,
  // the first step compares P and the second finds self.
  at = at ? at->GetPrototypeObject(version) : nullptr;
  for (int steps = 0; at && steps < ScriptOperations::kMaxInstanceOfSteps; ++steps) {
    if (at == call.self) {
      call.SetResult(true);
      return;
    }
    at = at->GetPrototypeObject(version);
  }
}

void RegisterClass(const ObjectCall& call) {
  call.SetResult(false);
  if (!call.HasArguments(2)) return;
  const ScriptAtom& constructor = call.Argument(1);
  ScriptObject* function = call.ArgumentObject(1);
  // The class must be a script function, or undefined or null. This line refuses other objects,
  // the next one refuses values that yield no object without being absent. In the absent case
  // RegisterObjectClass receives a null function.
  if (function && !function->IsScriptFunction()) return;
  if (!function && !IsAbsent(constructor)) return;
  OwnedText name(call.malloc, call.ops->ToString(call.Argument(0)));
  if (!name.Get()) return;
  call.SetResult(call.info->context->Scripts().RegisterObjectClass(name.Get(), function));
}

// The this of call and apply: the first argument as an object, else the global object.
// Null when the running code may not reach it.
ScriptObject* CallThis(const ObjectCall& call, ScriptAtom* holder) {
  NativeContext* player = call.info->context;
  ScriptObject* target = call.HasArguments(1) ? ConvertToObject(call.ops, call.Argument(0), holder) : nullptr;
  // Reached without arguments and also when the first one converts to no object, as with
  // call(null).
  if (!target) target = player->Scripts().GetGlobalObject(true);
  if (!target) return nullptr;
  // A target of the running code's own security context passes at once; for another context
  // CanAccessPrivate decides.
  if (target->GetSecurityContext() == player->Scripts().CurrentSecurityContext()) return target;
  return player->Names().CanAccessPrivate(target, ScriptNames::kAccessPrivate) ? target : nullptr;
}

// Here self is the function to run and target becomes its this. When CallThis refuses, the
// function is not run and result is left untouched.
void CallWithThis(const ObjectCall& call, ScriptAtom* args, int32_t argc) {
  OwnedAtom thisHolder(call.malloc);
  ScriptObject* target = CallThis(call, &*thisHolder);
  if (!target) return;
  OwnedAtom function(call.malloc);
  function->SetScriptObject(call.malloc, call.self);
  call.info->context->Scripts().CallFunctionNow(target, *function, args, argc, &call.info->result);
}

void Call(const ObjectCall& call) {
  // The first argument is the this, the rest belong to the function: three arguments pass two on,
  // starting at argv + 1. With none or one, the function gets a null array and a count of 0.
  const int32_t argc = call.info->argc > 1 ? call.info->argc - 1 : 0;
  CallWithThis(call, argc ? call.info->argv + 1 : nullptr, argc);
}

// Copies the elements 0 .. length - 1 of list; false when memory was refused.
bool CopyElements(ScriptObject* list, OwnedAtomArray* copy) {
  for (int32_t i = 0; i < copy->Count(); ++i) list->GetAt(i, &copy->Values()[i]);
  return copy->Count() == 0 || copy->Values() != nullptr;
}

int32_t ListLength(ScriptObject* list) {
  const int length = list->GetLength();
  // A negative length counts as empty, so it cannot become a negative array size or argument
  // count.
  return length > 0 ? length : 0;
}

void Apply(const ObjectCall& call) {
  OwnedAtom list(call.malloc);
  // Without a second argument, or with null or undefined, elements is null and the function runs
  // with no arguments.
  ScriptObject* elements = call.HasArguments(2) ? ConvertToObject(call.ops, call.Argument(1), &*list) : nullptr;
  OwnedAtomArray args(call.ops->Runtime()->MainAllocator(), call.malloc, elements ? ListLength(elements) : 0);
  if (elements && !CopyElements(elements, &args)) return;
  CallWithThis(call, args.Values(), args.Count());
}

void CallListener(const ObjectCall& call, const ScriptAtom& element, const char* name, bool* called) {
  ScriptObject* listener = call.ops->ToObjectFast(element, element.GetType());
  // An element that yields no object is skipped and does not count as called.
  if (!listener) return;
  // BroadcastMessage has made sure of at least one argument, the event name, so this is never
  // negative. For broadcastMessage("onX", 1, 2) it is 2 and the listener gets 1 and 2.
  const int32_t argc = call.info->argc - 1;
  // A listener's return value is dropped; it does not affect the broadcast's result.
  OwnedAtom ignored(call.malloc);
  call.info->context->Scripts().CallMethodNow(listener, name, argc ? call.info->argv + 1 : nullptr, argc, &*ignored);
  *called = true;
}

void BroadcastMessage(const ObjectCall& call) {
  // Holds the list through the broadcast: a listener that assigns a new _listeners does not change
  // which list is walked.
  OwnedAtom listenersValue(call.malloc);
  if (!call.info->context->Names().GetVariable(call.self, "_listeners", &*listenersValue, 0, nullptr)) return;
  ScriptObject* listeners = call.ops->ToObjectFast(*listenersValue, listenersValue->GetType());
  if (!listeners || !call.HasArguments(1)) return;
  OwnedText name(call.malloc, call.ops->ToString(call.Argument(0)));
  if (!name.Get()) return;
  // Read once, before any listener runs, so in the loop for older code elements appended meanwhile
  // are not reached.
  const int32_t length = ListLength(listeners);
  bool called = false;
  if (call.ops->CalcCorePlayerVersion() >= kListenerCopyVersion) {
    // Listeners added or removed by a listener take effect from the next broadcast.
    OwnedAtomArray copy(call.ops->Runtime()->MainAllocator(), call.malloc, length);
    if (!CopyElements(listeners, &copy)) return;
    for (int32_t i = 0; i < copy.Count(); ++i) CallListener(call, copy.Values()[i], name.Get(), &called);
  } else {
    // Each element is read from the live list just before its call, so a removal by one listener
    // can shift what later indexes find.
    for (int32_t i = 0; i < length; ++i) {
      OwnedAtom element(call.malloc);
      listeners->GetAt(i, &*element);
      CallListener(call, *element, name.Get(), &called);
    }
  }
  // Result is written only when some element was an object; otherwise it stays as it was, not set
  // to false.
  if (called) call.SetResult(true);
}

void Dispatch(const ObjectCall& call, ObjectMember member) {
  switch (member) {
    case ObjectMember::kWatch:
      return Watch(call);
    case ObjectMember::kUnwatch:
      return Unwatch(call);
    case ObjectMember::kAddProperty:
      return AddProperty(call);
    case ObjectMember::kValueOf:
      // For a primitive this, self is the wrapper made by the dispatcher, and that wrapper is the
      // answer.
      call.info->result.SetScriptObject(call.malloc, call.self);
      return;
    case ObjectMember::kToString:
      call.info->result.SetString(call.malloc, call.self->IsScriptFunction() ? "[type Function]" : "[object Object]",
                                  call.ops->CalcCorePlayerVersion(), call.ops->CodePage());
      return;
    case ObjectMember::kHasOwnProperty:
      return HasOwnProperty(call);
    case ObjectMember::kIsPrototypeOf:
      return IsPrototypeOf(call);
    case ObjectMember::kIsPropertyEnumerable:
      return IsPropertyEnumerable(call);
    case ObjectMember::kRegisterClass:
      return RegisterClass(call);
    case ObjectMember::kCall:
      // On an object that is no script function, call and apply do nothing and leave result alone.
      if (call.self->IsScriptFunction()) Call(call);
      return;
    case ObjectMember::kApply:
      if (call.self->IsScriptFunction()) Apply(call);
      return;
    case ObjectMember::kBroadcastMessage:
      return BroadcastMessage(call);
    default:
      return;
  }
}

}  // namespace

void ObjectDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return;
  const uintptr_t index = info->userData;
  // Comes before the conversion of thisValue because Construct may replace thisValue itself.
  if (index == uintptr_t(ObjectMember::kConstructor)) return Construct(info, ops);
  // Compared at full width before the cast to the 32-bit enum, so a larger index cannot be cut
  // down to a valid member.
  if (index > uintptr_t(ObjectMember::kBroadcastMessage)) return;
  // Owns the converted object until Dispatch returns; a wrapper made for a primitive may have no
  // other holder.
  OwnedAtom self(ops->Malloc());
  ScriptObject* object = ConvertToObject(ops, info->thisValue, &*self);
  if (!object) return;
  const ScriptObjectLife life(object);
  const ObjectCall call{info, ops, ops->Malloc(), object, &life};
  Dispatch(call, static_cast<ObjectMember>(index));
}
