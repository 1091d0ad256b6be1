// The variable and call actions: names read, written, defined and deleted through the
// running code's scope chain, members of objects, enumeration, and calls of functions,
// methods and constructors.
#include "core/vm/ActionContext.h"
#include "core/vm/ActionInterpreter.h"
#include "core/vm/ActionRun.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "foundation/PtrArray.h"
#include "script/OperandStack.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"
#include "public/ZI_Fncs.h"

#include <cstring>

namespace {

// Enumeration stops after this many names (a cycle guard as much as a bound).
constexpr int kMaxEnumerated = 65536;

void PushUndefined(ActionRun& run) { run.ops->PushForOneScriptAtom(); }

// Taken afresh: a name's conversion may have run script that removed the target.
ScriptThread* Target(ActionRun& run) {
  run.RefreshTarget();
  return run.target ? run.target : run.host->RootTimeline();
}

// The interned name of a string operand for the short forms of the name actions: the body
// keeps its name once made, so a constant-pool or pushed name is hashed once and not again
// on every run of the record. Null (take the general form) for any other value, with the
// fast paths off, or where no name can be had.
StringUID* FastName(ActionRun& run, const ScriptAtom& value) {
  if (!value.IsString() || !run.runtime || !ActionFastPaths()) return nullptr;
  return GetScriptVariableName(value.GetStringRep16(), run.runtime);
}

// What the general form's conversion of a string name to text charges the time-out.
void ChargeName(ActionRun& run, const ScriptAtom& value) {
  if (StringRep16* body = value.GetStringRep16()) run.runtime->ChargeText(size_t(body->Length()));
}

// ChargeName for a name known to be a plain string: a short one charges nothing.
void ChargeBody(ActionRun& run, StringRep16* body) {
  const size_t length = size_t(body->Length());
  if (length >= ScriptRuntime::kTextPerAction) run.runtime->ChargeText(length);
}

// FastName, and ChargeName where it gives a name, in one: a plain string's body is read once.
StringUID* FastChargedName(ActionRun& run, const ScriptAtom& value) {
  StringRep16* body = value.GetPlainString();
  if (!body) {
    StringUID* fast = FastName(run, value);
    if (fast) ChargeName(run, value);
    return fast;
  }
  if (!run.runtime || !ActionFastPaths()) return nullptr;
  StringUID* fast = GetScriptVariableName(body, run.runtime);
  if (fast) run.runtime->ChargeText(size_t(body->Length()));
  return fast;
}

// The text of a string name already charged (ChargeName), from the chunk malloc as the
// general conversion gives it.
char* ChargedNameText(ActionRun& run, const ScriptAtom& value) {
  StringRep16* body = value.GetStringRep16();
  char* copy = body ? body->Get8BitCopyOfStringData() : nullptr;
  if (!copy || body->GetAllocator() == run.malloc) return copy;
  char* text = CreateStr(run.malloc, copy);
  body->GetAllocator()->Free(copy);
  return text;
}

// Names are pushed so that the loop pops the object's own names first, newest first, then
// each prototype's; null (pushed first) ends the loop. A name seen on a nearer object, even
// one not listed, shadows the same name further up.
void PushNames(ActionRun& run, ScriptObject* object) {
  run.ops->PushForOneScriptAtom();
  run.ops->Stack().Peek(0)->SetNull(run.malloc);
  if (!object) return;
  PtrArray seen(run.host->PlayerAllocator());
  PtrArray listed(run.host->PlayerAllocator());
  const int version = run.host->NameLookupVersion();
  int steps = 0;
  for (ScriptObject* at = object; at && steps <= kMaxPrototypeWalk; at = at->GetPrototypeObject(version), ++steps) {
    ScriptVariable* last = at->FirstSlot();
    while (last && last->Next()) last = last->Next();
    for (ScriptVariable* slot = last; slot && listed.top() < kMaxEnumerated; slot = slot->previous) {
      if (seen.Find(slot->Name()) >= 0) continue;
      seen.AppendPtr(slot->Name());
      if ((slot->flags & kSlotDontEnum) || !slot->IsVisibleTo(version)) continue;
      if (slot->Name() == run.runtime->Name(ScriptRuntime::kNameProto)) continue;  // the link is never listed
      listed.AppendPtr(slot->Name());
    }
  }
  for (int i = listed.top() - 1; i >= 0; --i) {
    OwnedAtom name(run.malloc);
    const char* text = static_cast<StringUID*>(listed.GetPtr(i))->Text();
    name->SetString(run.malloc, text, run.version, run.CodePage());
    run.ops->PushScriptAtomThenResetIt(*name);
  }
}

}  // namespace

namespace actions {

bool ReadVariableSlot(ActionRun& run, RememberedSlot* remember) {
  const ScriptAtom* top = run.ops->Stack().Peek(0);
  StringUID* fast = top ? FastName(run, *top) : nullptr;
  if (!fast) return false;
  OwnedAtom value(run.malloc);
  if (!run.host->ReadVariableSlot(Target(run), fast, &*value, remember)) return false;
  ChargeName(run, *top);
  run.ops->Stack().PopAndDiscard();
  run.ops->PushScriptAtomThenResetIt(*value);
  return true;
}

ScriptVariable* RememberedVariableOf(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target,
                                     StringRep16* name) {
  ScriptVariable* slot = remembered.slot;
  if (!slot || !target || !remembered.timeline || !name) return nullptr;
  // The slot is read only once the counter shows it was not removed (its memory may be gone).
  if (!remembered.Holds(*run.runtime, run.context, run.context->version)) return nullptr;
  if (name->CachedName() != slot->Name()) return nullptr;
  // While the counter holds, the timeline object the lookup started from lives (a timeline
  // removed frees its object, which moves the counter) and names its own timeline.
  return remembered.timeline->GetThread() == target ? slot : nullptr;
}

const ScriptVariable* RememberedVariableRead(ActionRun& run, const RememberedSlot& remembered,
                                             const ScriptThread* target, StringRep16* name) {
  ScriptVariable* slot = RememberedVariableOf(run, remembered, target, name);
  if (!slot || !remembered.timelineOwner || slot->value.HasOrigin()) return slot;
  // A timeline variable read where fields show variables carries the variable's path.
  const ScriptRuntimeHooks& hooks = run.runtime->hooks;
  return hooks.hasEditTextBindings && hooks.hasEditTextBindings(run.runtime) ? nullptr : slot;
}

bool ReadRememberedVariable(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target) {
  OperandStack& stack = run.ops->Stack();
  ScriptAtom* name = stack.Peek(0);
  StringRep16* body = name ? name->GetPlainString() : nullptr;
  const ScriptVariable* slot = RememberedVariableRead(run, remembered, target, body);
  if (!slot) return false;
  ScriptAtom value;
  if (!value.Copy(run.malloc, slot->value)) {
    value.Reset(run.malloc);
    return false;
  }
  ChargeBody(run, body);
  name->Move(run.malloc, value);
  return true;
}

bool WriteRememberedVariable(ActionRun& run, const RememberedSlot& remembered, const ScriptThread* target) {
  OperandStack& stack = run.ops->Stack();
  const ScriptAtom* name = stack.Peek(1);
  StringRep16* body = name ? name->GetPlainString() : nullptr;
  ScriptVariable* slot = RememberedVariableOf(run, remembered, target, body);
  if (!slot || !remembered.object->TakesPlainStore(slot)) return false;
  // The name is charged before the store, as the general form charges it.
  ChargeBody(run, body);
  remembered.object->StorePlain(slot, *stack.Peek(0));
  stack.PopAndDiscard();
  stack.PopAndDiscard();
  return true;
}

ActionFlow GetVariable(ActionRun& run) {
  if (ReadVariableSlot(run)) return ActionFlow::kNext;
  ScratchText name(run.malloc, run.ops->Pop());
  OwnedAtom value(run.malloc);
  run.host->ReadVariable(Target(run), name.Get(), &*value, true);
  run.ops->PushScriptAtomThenResetIt(*value);
  return ActionFlow::kNext;
}

ActionFlow SetVariable(ActionRun& run, RememberedSlot* remember) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  const ScriptAtom* top = run.ops->Stack().Peek(0);
  if (StringUID* fast = top ? FastName(run, *top) : nullptr) {
    // The name is charged before the store, which may run a watch; a string's text is made
    // without running code, so the name leaves the stack first as in the general form.
    OwnedAtom nameValue(run.malloc);
    run.ops->PopScriptAtom(&*nameValue);
    ChargeName(run, *nameValue);
    if (run.host->WriteVariableSlot(Target(run), fast, *value, remember)) return ActionFlow::kNext;
    ScratchText name(run.malloc, ChargedNameText(run, *nameValue));
    run.host->WriteVariable(Target(run), name.Get(), *value);
    return ActionFlow::kNext;
  }
  ScratchText name(run.malloc, run.ops->Pop());
  run.host->WriteVariable(Target(run), name.Get(), *value);
  return ActionFlow::kNext;
}

// A function's locals live in its activation and cannot be deleted. Elsewhere `var` is an
// ordinary scoped assignment on the timeline (with-objects and properties included), made
// only where the running code may reach the timeline's private members; `var x;` without a
// value writes nothing when the name already resolves, so that it does not hide a global.
ActionFlow DefineLocal(ActionRun& run, bool withValue) {
  OwnedAtom value(run.malloc);
  if (withValue) run.ops->PopScriptAtom(&*value);
  ScratchText name(run.malloc, run.ops->Pop());
  if (!name.text || !*name.text) return ActionFlow::kNext;
  ActionContext* context = run.context;
  if (context->IsFunctionCall() && context->activation) {
    ScriptObject* activation = context->activation;
    if (!withValue && activation->FindVariable(name.text)) return ActionFlow::kNext;
    activation->SetSlotThenResetSrc(name.text, *value, true, kSlotDontDelete);
    return ActionFlow::kNext;
  }
  ScriptObject* timeline = run.RefreshTarget() ? run.host->TimelineObject(run.target) : nullptr;
  if (timeline && !run.host->MayAccessPrivate(timeline)) return ActionFlow::kNext;
  if (!withValue) {
    OwnedAtom found(run.malloc);
    if (run.host->ReadVariable(Target(run), name.text, &*found, true)) return ActionFlow::kNext;
  }
  run.host->WriteVariable(Target(run), name.text, *value);
  return ActionFlow::kNext;
}

ActionFlow DeleteMember(ActionRun& run) {
  ScratchText name(run.malloc, run.ops->Pop());
  OwnedAtom target(run.malloc);
  run.ops->PopScriptAtom(&*target);
  ScriptObject* object = run.ops->ToObject(*target);
  const bool deleted =
      object && name.text && run.host->MayAccessPrivate(object) && object->DeleteSlot(name.text, nullptr);
  OwnedAtom result(run.malloc);
  result->SetBoolean(run.malloc, deleted);
  run.ops->PushScriptAtomThenResetIt(*result);
  return ActionFlow::kNext;
}

ActionFlow DeleteVariable(ActionRun& run) {
  ScratchText name(run.malloc, run.ops->Pop());
  OwnedAtom result(run.malloc);
  result->SetBoolean(run.malloc, run.host->RemoveVariable(Target(run), name.Get()));
  run.ops->PushScriptAtomThenResetIt(*result);
  return ActionFlow::kNext;
}

// The remembered slot of a member record when it holds for the object and the name at
// those places of the stack: both the ones it was found for, the name as an interned string.
// Only decoded loops remember slots, and they run only with the fast paths on.
ScriptVariable* RememberedMember(ActionRun& run, const RememberedSlot& remembered, int depth) {
  if (!remembered.slot) return nullptr;
  OperandStack& stack = run.ops->Stack();
  const ScriptAtom* name = stack.Peek(depth);
  const ScriptAtom* object = stack.Peek(depth + 1);
  if (!name || !object) return nullptr;
  return RememberedMemberOf(run, remembered, object->GetPlainObject(), name->GetPlainString());
}

ScriptVariable* RememberedMemberOf(ActionRun& run, const RememberedSlot& remembered, const ScriptObject* object,
                                   StringRep16* name) {
  if (!remembered.slot || !object || object != remembered.object || !name) return nullptr;
  // The slot is read only once the counter shows it was not removed (its memory may be gone).
  if (!remembered.Holds(*run.runtime, run.context, run.context->version)) return nullptr;
  return name->CachedName() == remembered.slot->Name() ? remembered.slot : nullptr;
}

bool ReadRememberedMember(ActionRun& run, const RememberedSlot& remembered) {
  ScriptVariable* slot = RememberedMember(run, remembered, 0);
  if (!slot) return false;
  OperandStack& stack = run.ops->Stack();
  ScriptAtom value;
  if (!value.Copy(run.malloc, slot->value)) {
    value.Reset(run.malloc);
    return false;
  }
  ChargeBody(run, stack.Peek(0)->GetPlainString());
  stack.PopAndDiscard();
  // The object leaves the stack only now: its last reference may go with it.
  stack.Peek(0)->Move(run.malloc, value);
  return true;
}

bool WriteRememberedMember(ActionRun& run, const RememberedSlot& remembered) {
  ScriptVariable* slot = RememberedMember(run, remembered, 1);
  if (!slot || !remembered.object->TakesPlainStore(slot)) return false;
  OperandStack& stack = run.ops->Stack();
  ChargeBody(run, stack.Peek(1)->GetPlainString());
  remembered.object->StorePlain(slot, *stack.Peek(0));
  stack.PopAndDiscard();
  stack.PopAndDiscard();
  stack.PopAndDiscard();
  return true;
}

bool ReadMemberSlot(ActionRun& run, RememberedSlot* remember) {
  const ScriptAtom* top = run.ops->Stack().Peek(0);
  const ScriptAtom* below = run.ops->Stack().Peek(1);
  StringUID* fast = top && below && below->IsObject() ? FastName(run, *top) : nullptr;
  if (!fast) return false;
  OwnedAtom value(run.malloc);
  if (!run.host->ReadMemberSlot(below->GetScriptObject(), fast, &*value, remember)) return false;
  ChargeName(run, *top);
  run.ops->Stack().PopAndDiscard();
  run.ops->Stack().PopAndDiscard();
  run.ops->PushScriptAtomThenResetIt(*value);
  return true;
}

ActionFlow GetMember(ActionRun& run) {
  if (ReadMemberSlot(run)) return ActionFlow::kNext;
  ScratchText name(run.malloc, run.ops->Pop());
  OwnedAtom target(run.malloc);
  run.ops->PopScriptAtom(&*target);
  OwnedAtom value(run.malloc);
  ScriptObject* object = run.ops->ToObject(*target);
  if (object && name.text) run.host->ReadMember(object, name.text, &*value);
  run.ops->PushScriptAtomThenResetIt(*value);
  return ActionFlow::kNext;
}

ActionFlow SetMember(ActionRun& run, RememberedSlot* remember) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  const ScriptAtom* top = run.ops->Stack().Peek(0);
  StringUID* fast = top ? FastName(run, *top) : nullptr;
  OwnedAtom nameValue(run.malloc);
  char* nameText = nullptr;
  if (fast) {
    // The name is charged before the store, which may run a watch or a setter.
    run.ops->PopScriptAtom(&*nameValue);
    ChargeName(run, *nameValue);
  } else {
    nameText = run.ops->Pop();
  }
  OwnedAtom target(run.malloc);
  run.ops->PopScriptAtom(&*target);
  if (fast && target->IsObject() && run.host->WriteMemberSlot(target->GetScriptObject(), fast, *value, remember)) {
    return ActionFlow::kNext;
  }
  ScratchText name(run.malloc, fast ? ChargedNameText(run, *nameValue) : nameText);
  ScriptObject* object = run.ops->ToObject(*target);
  if (!object || !name.text || !run.host->MayAccessPrivate(object)) return ActionFlow::kNext;
  if (run.host->WriteMemberOfField(object, name.text, *value)) return ActionFlow::kNext;
  ScriptThread* timeline = object->GetThread();
  const int property = timeline && !run.context->version4 ? run.host->PropertyNumber(name.text) : -1;
  if (property >= 0) {
    run.host->SetTimelinePropertyValue(timeline, property, *value);
    return ActionFlow::kNext;
  }
  object->SetSlot(name.text, *value, true, 0);
  return ActionFlow::kNext;
}

ActionFlow Enumerate(ActionRun& run) {
  // The name is read as a variable.
  ScratchText name(run.malloc, run.ops->Pop());
  OwnedAtom value(run.malloc);
  run.host->ReadVariable(Target(run), name.Get(), &*value, false);
  PushNames(run, run.ops->ToObject(*value));
  return ActionFlow::kNext;
}

ActionFlow Enumerate2(ActionRun& run) {
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  PushNames(run, run.ops->ToObject(*value));
  return ActionFlow::kNext;
}

namespace {

// A call by the name's text (given, owned; made here from the name for a fast name the short
// forms did not answer).
bool CallByText(ActionRun& run, ScriptObject* object, StringUID* fast, const ScriptAtom& nameValue, char* text,
                int argc, bool construct) {
  ScratchText name(run.malloc, fast ? ChargedNameText(run, nameValue) : text);
  return run.host->CallFunction(object, Target(run), name.Get(), argc, construct);
}

// The end of a call record's work, on the object (null for a function) with the arguments
// counted: the callee is looked up by its interned name where a short form answers (fast,
// the name charged already), otherwise by the name's text (CallByText). Kept inline: the
// call records that feed their names in place take it on every call.
__attribute__((always_inline)) inline ActionFlow CallOn(ActionRun& run, ScriptObject* object, StringUID* fast,
                                                        const ScriptAtom& nameValue, char* text, int argc,
                                                        bool construct) {
  bool called = false;
  // Only the fast paths remember where a record found its function.
  const void* record = ActionFastPaths() ? run.base + run.payload : nullptr;
  // No target of the run's own is the root timeline, and the short form's host takes it so
  // (run.target is passed as it is).
  if (!(fast && run.host->CallNamedSlot(object, run.target, fast, argc, &called, record))) {
    called = CallByText(run, object, fast, nameValue, text, argc, construct);
  }
  if (!called) {
    return *run.halted ? ActionFlow::kBadData : ActionFlow::kNext;
  }
  run.MoveEntryTo(run.next);
  return ActionFlow::kSwitch;
}

// A call record's work from its name on: the object (for a method) and the argument count are
// popped where they are not given.
ActionFlow CallWith(ActionRun& run, bool method, bool construct, const ScriptAtom& nameValue, const ScriptAtom* given,
                    const int32_t* givenCount) {
  OwnedAtom target(run.malloc);
  if (method && !given) run.ops->PopScriptAtom(&*target);
  const ScriptAtom& targetValue = given ? *given : *target;
  // The count is mostly a small integer, taken as the general conversion takes it.
  int32_t small = 0;
  const ScriptAtom* top = givenCount ? nullptr : run.ops->Stack().Peek(0);
  const bool plain = top && top->GetPlainInteger(&small);
  if (plain) run.ops->Stack().PopAndDiscard();
  const double count = givenCount ? double(*givenCount) : plain ? double(small) : run.ops->PopNumber();
  if (count < 0) {
    return run.BadData();
  }
  const int argc = count > 0 && count < 2147483647.0 ? int(count) : 0;
  // A string name is charged as its conversion to text is, and the callee looked up by its
  // interned name where a short form answers; the text is made only for the general form.
  StringUID* fast = construct ? nullptr : FastChargedName(run, nameValue);
  // An undefined or empty method name calls the object itself.
  char* text = fast || nameValue.IsUndefined() ? nullptr : run.ops->ToString(nameValue);
  ScriptObject* plainObject = method ? targetValue.GetPlainObject() : nullptr;
  // Any other value is made an object in the call's own copy (a given value stays as it is).
  if (method && !plainObject && given) target->Copy(run.malloc, *given);
  ScriptObject* object = plainObject ? plainObject : method ? run.ops->ToObject(*target) : nullptr;
  if (method && !object) {
    ScratchText name(run.malloc, text);
    // No object to call on: the arguments go and the call gives undefined.
    const int depth = run.ops->Stack().Count();
    for (int i = 0; i < argc && i < depth; ++i) run.ops->PopAndDiscard();
    PushUndefined(run);
    return ActionFlow::kNext;
  }
  return CallOn(run, object, fast, nameValue, text, argc, construct);
}

// The interned name a fed call record's text keeps already, where the count given is no error
// and the fast paths are on; null where CallWith is to decide.
__attribute__((always_inline)) inline StringUID* KeptName(ActionRun& run, const ScriptAtom& nameValue,
                                                          const int32_t* count) {
  StringRep16* body = count && *count >= 0 ? nameValue.GetPlainString() : nullptr;
  StringUID* kept = body && !body->IsEmpty() ? body->CachedName() : nullptr;
  return kept && run.runtime && kept->Player() == run.runtime && ActionFastPaths() ? kept : nullptr;
}

// CallOn by a kept name (KeptName): the name charged as CallWith charges it and the count taken
// as it takes it. Kept inline: the fed records take it on every call.
__attribute__((always_inline)) inline ActionFlow CallKept(ActionRun& run, ScriptObject* object, StringUID* kept,
                                                          const ScriptAtom& nameValue, int32_t count) {
  // A name shorter than a charged share of text charges nothing.
  const size_t length = size_t(nameValue.GetPlainString()->Length());
  if (length >= ScriptRuntime::kTextPerAction) run.runtime->ChargeText(length);
  return CallOn(run, object, kept, nameValue, nullptr, count < 2147483647 ? count : 0, false);
}

}  // namespace

ActionFlow Call(ActionRun& run, bool method, bool construct) {
  OwnedAtom nameValue(run.malloc);
  run.ops->PopScriptAtom(&*nameValue);
  return CallWith(run, method, construct, *nameValue, nullptr, nullptr);
}

// The push's text and register are read where they are: the decoded form and the caller's
// registers stay as they are while the call is made (code run meanwhile, a getter or a native,
// runs in an interpreter of its own). A function, or a method on a plain object, by a name whose
// interned form its text keeps already, with a count that is no error, takes what CallWith would
// decide for it straight away: the same charge, the same argument count and the same lookup
// (KeptName). Each kind has its own copy of the short form.
ActionFlow CallFunctionNamed(ActionRun& run, const ScriptAtom& nameValue, const ScriptAtom* object,
                             const int32_t* count) {
  if (StringUID* kept = KeptName(run, nameValue, count)) return CallKept(run, nullptr, kept, nameValue, *count);
  return CallWith(run, false, false, nameValue, object, count);
}

ActionFlow CallMethodNamed(ActionRun& run, const ScriptAtom& nameValue, const ScriptAtom* object,
                           const int32_t* count) {
  StringUID* kept = object ? KeptName(run, nameValue, count) : nullptr;
  ScriptObject* plainObject = kept ? object->GetPlainObject() : nullptr;
  if (plainObject) return CallKept(run, plainObject, kept, nameValue, *count);
  return CallWith(run, true, false, nameValue, object, count);
}

}  // namespace actions
