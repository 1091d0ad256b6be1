// Calls of script values: functions and methods by name, constructors, natives, super
// calls, the activation a bytecode function runs in (registers, arguments, super and the
// preloaded names), and the queued event-method and constructor entries of timelines.
#include "core/vm/ActionCodes.h"
#include "core/vm/ActionContext.h"
#include "foundation/AsanPoison.h"
#include "core/vm/ActionInterpreter.h"
#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/vm/FunctionScriptObject.h"
#include "core/display/SObject.h"
#include "core/ScriptNames.h"
#include "core/ScriptNamesCalls.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/UserMethods.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "core/NativeArgs.h"
#include "public/ZI_Fncs.h"
#include "script/NativeInfo.h"
#include "script/OperandStack.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

#include <cstring>
#include <new>

namespace {

constexpr uint16_t kHiddenSlot = kSlotDontEnum | kSlotDontDelete;
// The flags of a header that preload a register.
constexpr uint16_t kPreloads =
    kPreloadThis | kPreloadArguments | kPreloadSuper | kPreloadRoot | kPreloadParent | kPreloadGlobal;

// A bounded reader over a function's header bytes.
class HeaderReader {
 public:
  HeaderReader(const uint8_t* bytes, int32_t length) : bytes_(bytes), length_(length) {}
  uint8_t U8() { return at_ < length_ ? bytes_[at_++] : (short_ = true, 0); }
  uint16_t U16() {
    const uint16_t low = U8();
    return uint16_t(low | (uint16_t(U8()) << 8));
  }
  const char* String() {
    const char* text = reinterpret_cast<const char*>(bytes_ + at_);
    for (; at_ < length_; ++at_) {
      if (bytes_[at_] == 0) {
        ++at_;
        return text;
      }
    }
    short_ = true;
    return nullptr;
  }
  int32_t Position() const { return at_; }
  bool Short() const { return short_; }

 private:
  const uint8_t* bytes_;
  int32_t length_;
  int32_t at_ = 0;
  bool short_ = false;
};

using FunctionHeader = FunctionScriptObject::CallHeader;

bool ReadHeader(const FunctionScriptObject* function, FunctionHeader* header) {
  *header = FunctionHeader{};
  HeaderReader reader(function->Bytes(), function->Length());
  header->parameterCount = reader.U16();
  if (function->IsFunction2()) {
    header->registerCount = reader.U8();
    header->flags = reader.U16();
  }
  header->parametersAt = reader.Position();
  bool registersOnly = function->IsFunction2();
  for (int32_t i = 0; i < header->parameterCount && !reader.Short(); ++i) {
    const uint8_t reg = function->IsFunction2() ? reader.U8() : 0;
    const bool named = reader.String() != nullptr;
    if (reg == 0 || !named) registersOnly = false;
    if (i < FunctionHeader::kKeptRegisters) header->parameterRegisters[i] = reg;
  }
  header->registersOnly = registersOnly && !reader.Short();
  header->bodyLength = reader.U16();
  header->bodyAt = reader.Position();
  return !reader.Short() && header->bodyAt + header->bodyLength <= function->Length();
}

// Whether text holds word, in any case (a path such as "this._x" or "/:arguments" names it
// as well).
bool HoldsWordAnyCase(const uint8_t* text, int32_t length, const char* word) {
  int32_t wordLength = 0;
  while (word[wordLength]) ++wordLength;
  for (int32_t at = 0; at + wordLength <= length; ++at) {
    int32_t i = 0;
    while (i < wordLength) {
      uint8_t c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
      if (c != uint8_t(word[i])) break;
      ++i;
    }
    if (i == wordLength) return true;
  }
  return false;
}

uint8_t NamesInText(const uint8_t* text, int32_t length) {
  uint8_t names = 0;
  if (HoldsWordAnyCase(text, length, "this")) names |= FunctionScriptObject::kNamesThis;
  if (HoldsWordAnyCase(text, length, "arguments")) names |= FunctionScriptObject::kNamesArguments;
  if (HoldsWordAnyCase(text, length, "super")) names |= FunctionScriptObject::kNamesSuper;
  return names;
}

// Records that never look a name up in the scope chain: they work on the stack, registers
// and the members of objects (a method runs in a context of its own).
bool LooksUpNoName(ActionCode code) {
  using A = ActionCode;
  static constexpr ActionCode kCodes[] = {
      A::kEnd,
      A::kAdd,
      A::kSubtract,
      A::kMultiply,
      A::kDivide,
      A::kEquals,
      A::kLess,
      A::kAnd,
      A::kOr,
      A::kNot,
      A::kStringEquals,
      A::kStringLength,
      A::kStringExtract,
      A::kPop,
      A::kToInteger,
      A::kStringAdd,
      A::kTrace,
      A::kStringLess,
      A::kThrow,
      A::kCastOp,
      A::kImplementsOp,
      A::kRandomNumber,
      A::kMbStringLength,
      A::kCharToAscii,
      A::kAsciiToChar,
      A::kGetTime,
      A::kMbStringExtract,
      A::kMbCharToAscii,
      A::kMbAsciiToChar,
      A::kDelete,
      A::kReturn,
      A::kModulo,
      A::kInitArray,
      A::kInitObject,
      A::kTypeOf,
      A::kAdd2,
      A::kLess2,
      A::kEquals2,
      A::kToNumber,
      A::kToString,
      A::kPushDuplicate,
      A::kStackSwap,
      A::kGetMember,
      A::kSetMember,
      A::kIncrement,
      A::kDecrement,
      A::kCallMethod,
      A::kNewMethod,
      A::kInstanceOf,
      A::kEnumerate2,
      A::kBitAnd,
      A::kBitOr,
      A::kBitXor,
      A::kBitLShift,
      A::kBitRShift,
      A::kBitURShift,
      A::kStrictEquals,
      A::kGreater,
      A::kStringGreater,
      A::kExtends,
      A::kStoreRegister,
      A::kJump,
      A::kIf,
  };
  for (ActionCode listed : kCodes) {
    if (listed == code) return true;
  }
  return false;
}

// Records that look up the name on top of the stack.
bool LooksUpTopName(ActionCode code) {
  return code == ActionCode::kGetVariable || code == ActionCode::kCallFunction || code == ActionCode::kNewObject ||
         code == ActionCode::kDelete2;
}

// The payload length of the record at a body's position and where the next one starts; false
// where the record runs past the body's length.
bool RecordAt(const uint8_t* body, int32_t length, int32_t at, int32_t* payload, int32_t* next) {
  const uint8_t code = body[at];
  *payload = 0;
  if (code >= kFirstActionWithLength) {
    if (at + 3 > length) return false;
    *payload = int32_t(body[at + 1] | (body[at + 2] << 8));
  }
  *next = at + (code >= kFirstActionWithLength ? 3 : 1) + *payload;
  return *next <= length;
}

// Whether a light body is a leaf (CallPlan::leaf): every record is a push or one of those
// that look up no name (LooksUpNoName), and none calls or constructs. What such a body does
// reaches no scope, target, activation or try block of the context it runs in; code it runs
// through a member's getter or a value's conversion runs in a context of its own.
bool BodyIsLeaf(const uint8_t* body, int32_t length) {
  for (int32_t at = 0, payload = 0, next = 0; at < length; at = next) {
    if (!RecordAt(body, length, at, &payload, &next)) return false;
    const ActionCode action = static_cast<ActionCode>(body[at]);
    if (action != ActionCode::kPush &&
        (!LooksUpNoName(action) || action == ActionCode::kCallMethod || action == ActionCode::kNewMethod)) {
      return false;
    }
  }
  return true;
}

// Which of this, arguments and super a function body can name, read once from its records.
// A body can name one when a string it pushes holds the word, or when it has any record that
// could reach a name it did not push as it stands: a name looked up from the stack unless the
// record before pushed it as text (and no branch lands between them), a variable set or
// defined, a function defined inside, with, try, a constant pool entry, a timeline record.
uint8_t BodyNames(const uint8_t* body, int32_t length) {
  constexpr uint8_t kAll = FunctionScriptObject::kNamesAll;
  constexpr int32_t kMaxTargets = 64;
  int32_t targets[kMaxTargets];
  int targetCount = 0;
  // First the branch targets, so that a lookup a branch lands on is seen as such.
  for (int32_t at = 0, payload = 0, next = 0; at < length; at = next) {
    if (!RecordAt(body, length, at, &payload, &next)) return kAll;
    const uint8_t code = body[at];
    if (code == ActionByte(ActionCode::kJump) || code == ActionByte(ActionCode::kIf)) {
      if (payload < 2 || targetCount == kMaxTargets) return kAll;
      targets[targetCount++] = next + int16_t(body[at + 3] | (body[at + 4] << 8));
    }
  }
  auto isTarget = [&](int32_t at) {
    for (int i = 0; i < targetCount; ++i) {
      if (targets[i] == at) return true;
    }
    return false;
  };
  uint8_t names = 0;
  bool textOnTop = false;
  for (int32_t at = 0; at < length;) {
    const uint8_t code = body[at];
    const int32_t payload = code >= kFirstActionWithLength ? int32_t(body[at + 1] | (body[at + 2] << 8)) : 0;
    const int32_t start = at + (code >= kFirstActionWithLength ? 3 : 1);
    const ActionCode action = static_cast<ActionCode>(code);
    bool pushedText = false;
    if (action == ActionCode::kPush) {
      for (int32_t i = start; i < start + payload;) {
        const uint8_t type = body[i++];
        int32_t size = 0;
        switch (type) {
          case 0: {
            const int32_t text = i;
            while (i < start + payload && body[i] != 0) ++i;
            if (i >= start + payload) return kAll;
            names |= NamesInText(body + text, i - text);
            ++i;
            pushedText = true;
            continue;
          }
          case 2:
          case 3:
            size = 0;
            break;
          case 4:
          case 5:
          case 8:
            size = 1;
            break;
          case 9:
            size = 2;
            break;
          case 1:
          case 7:
            size = 4;
            break;
          case 6:
            size = 8;
            break;
          default:
            return kAll;
        }
        if (i + size > start + payload) return kAll;
        i += size;
        pushedText = false;
      }
    } else if (LooksUpTopName(action)) {
      if (!textOnTop || isTarget(at)) return kAll;
    } else if (!LooksUpNoName(action)) {
      return kAll;
    }
    textOnTop = pushedText;
    at = start + payload;
  }
  return names;
}

// What the body of the function can name, found out on its first call. Without the fast
// paths every call makes all three.
uint8_t BodyNamesOf(FunctionScriptObject* function, const FunctionHeader& header) {
  if (!ActionFastPaths()) return FunctionScriptObject::kNamesAll;
  if (function->NamedSpecials() == FunctionScriptObject::kNamesUnknown) {
    function->SetNamedSpecials(BodyNames(function->Bytes() + header.bodyAt, header.bodyLength));
  }
  return function->NamedSpecials();
}

// Whether a call of the function needs an activation object of its own. One that would hold
// nothing (no parameter outside the registers, none of this, arguments and super stored,
// and a body that defines nothing and looks up only names it pushes as text, so it never
// writes to its innermost scope) behaves the same over the runtime's empty scope, which
// takes its place in the scope chain: lookups pass over both alike. Only chains of code
// of version 6 or later, as captured by the function.
bool NeedsActivation(const FunctionScriptObject* function, const FunctionHeader& header, uint8_t names, int version) {
  if (!ActionFastPaths() || names != 0 || version <= 5 || !function->Scope()) return true;
  if (!function->IsFunction2()) return header.parameterCount > 0;
  return !header.registersOnly;
}

// Whether a call that does not construct takes its arguments from the stack straight into the
// registers: nothing can see them as a list (no arguments object to preload, a body that cannot
// name one) and the parameters are all in registers.
bool PopsDirect(const FunctionHeader& header, uint8_t names) {
  return header.registersOnly && header.parameterCount <= FunctionHeader::kKeptRegisters && ActionFastPaths() &&
         ((header.flags & kSuppressArguments) ||
          (!(header.flags & kPreloadArguments) && !(names & FunctionScriptObject::kNamesArguments)));
}

using CallPlan = FunctionScriptObject::CallPlan;

// The plan of a call of the function: the kept one, or one worked out into made (and kept
// with the fast paths on; the bytes it is read from do not change while the function keeps
// them). Null when the header does not hold.
const CallPlan* PlanOf(FunctionScriptObject* function, CallPlan* made) {
  if (const CallPlan* kept = ActionFastPaths() ? function->KeptPlan() : nullptr) return kept;
  if (!ReadHeader(function, &made->header)) return nullptr;
  made->names = BodyNamesOf(function, made->header);
  made->activation = NeedsActivation(function, made->header, made->names, 6);
  made->direct = PopsDirect(made->header, made->names);
  made->light = made->direct && !made->activation && !(made->header.flags & kPreloads) &&
                !(made->names & (FunctionScriptObject::kNamesThis | FunctionScriptObject::kNamesSuper |
                                 FunctionScriptObject::kNamesArguments));
  made->leaf = made->light && BodyIsLeaf(function->Bytes() + made->header.bodyAt, made->header.bodyLength);
  made->target = nullptr;
  made->targetChanges = 0;
  if (ActionFastPaths()) function->KeepPlan(*made);
  return made;
}

// The timeline a captured scope chain speaks for: its innermost timeline object.
ScriptThread* ScopeTarget(const ScopeChain* chain) {
  if (!chain) return nullptr;
  for (int i = 0; i < chain->Count(); ++i) {
    // A handle's own object is the one it gives; only one without finds it again by its path.
    ScriptObject* object = chain->HandleAt(i)->Object();
    if (!object) object = chain->At(i);
    if (ScriptThread* thread = object ? object->GetThread() : nullptr) return thread;
  }
  return nullptr;
}

// ScopeTarget of a light call's function, kept in its plan while the runtime's change counter
// stands. A scope's handle loses its object only when the object goes, which moves the counter,
// and a timeline object speaks for one timeline all its life: the walk would find the same
// again. A handle without its object that finds a timeline by path may find another each time,
// so a walk that meets one keeps nothing (one without a path finds nothing, ever).
ScriptThread* LightTarget(const FunctionScriptObject* function, const CallPlan& plan, const ScriptRuntime& runtime) {
  if (plan.target && plan.targetChanges == runtime.slotChanges) return plan.target;
  const ScopeChain* chain = function->Scope();
  if (!chain) return nullptr;
  for (int i = 0; i < chain->Count(); ++i) {
    ScriptObjectHandle* handle = chain->HandleAt(i);
    ScriptObject* object = handle->Object();
    if (!object && handle->TargetPath()) return ScopeTarget(chain);
    ScriptThread* thread = object ? object->GetThread() : nullptr;
    if (!thread) continue;
    plan.target = thread;
    plan.targetChanges = runtime.slotChanges;
    return thread;
  }
  return nullptr;
}

// The bytecode function a short form found, when calling it needs none of the general
// steps: a plain object value (no origin to copy), a function with no super object to
// redirect to, not native. Null otherwise (a function with any super value, too), and
// always without the fast paths.
__attribute__((always_inline)) inline FunctionScriptObject* PlainCallee(const ScriptHost::FoundCallee& callee) {
  if (!ActionFastPaths()) return nullptr;
  FunctionScriptObject* function = FunctionScriptObject::From(callee.function->GetPlainObject());
  return function && function->Aux().superObject.IsUndefined() ? function : nullptr;
}

// The kept plan of a function a light call takes (its bytes kept, its own version 6 or later:
// a function of no version of its own runs under the player's, which the general steps ask);
// null otherwise.
__attribute__((always_inline)) inline const CallPlan* LightPlanOf(const FunctionScriptObject* function) {
  const CallPlan* plan = function && function->Bytes() ? function->KeptPlan() : nullptr;
  return plan && plan->light && function->Version() >= 6 ? plan : nullptr;
}

// Whether a call may go on to push its context: scripts run, and neither the context stack nor
// the nesting of runs is at the recursion limit.
__attribute__((always_inline)) inline bool CallsGoOn(ScriptHost& host, CorePlayer* player, int32_t nesting) {
  const int32_t limit = player->Settings().RecursionLimit();
  return host.ScriptOps() && !host.ScriptsAborted() && player->DisplayObjects().actionContextCount < limit &&
         nesting < limit;
}

// The receiver a super object stands for; any other object itself.
ScriptObject* SuperBottom(ScriptObject* object) {
  for (int i = 0; object && object->GetSuperObject() && i < kMaxPrototypeWalk; ++i) object = object->GetSuperObject();
  return object;
}

// The player's host as read without a virtual call (its runtime and operations).
inline const ScriptHost& HostOf(CorePlayer* player) { return player->Scripts(); }

}  // namespace

// One call in the making: the values it holds are let go of when it ends.
class FunctionCall {
 public:
  FunctionCall(CorePlayer* player, int argc)
      : player_(player),
        ops_(HostOf(player).ExistingOperations()),
        malloc_(HostOf(player).Runtime()->chunkMalloc),
        argc_(argc) {}
  ~FunctionCall() {
    if (args_) ActionContext::FreeAtoms(&player_->Scripts(), args_, argc_);
    function_.Reset(malloc_);
    self_.Reset(malloc_);
  }

  bool Find(ScriptObject* object, ScriptThread* thread, const char* name, bool construct, ScriptObject* function,
            int lookupFlags);
  bool FindSharedMethod(ScriptObject* object, const char* name, int lookupFlags, ScriptObject** foundOn);
  // What the general lookup of Find would have given, already found by a short form.
  bool Found(const ScriptHost::FoundCallee& found);
  // The same for a plain callee (PlainCallee), without references of the call's own: the
  // slot that holds the function and the object this is found on outlive the call's making,
  // as no code runs before the callee's context holds the function. this is taken when the
  // body can see it (CallScript).
  void Borrow(const ScriptHost::FoundCallee& found) {
    borrowedSelf_ = found.self;
    foundOn_ = found.foundOn;
  }
  void RedirectSuper();
  bool Construct(ScriptObject* object, ScriptThread* thread, ScriptObject* given, bool constructActions);
  // Pops the arguments, first argument first (once); false when memory ran out.
  bool TakeArguments();
  void CallNative(ScriptThread* thread);
  bool CallScript(FunctionScriptObject* function, ScriptObject* object, ScriptThread* thread);
  // What a call that cannot be made leaves: its arguments gone and one undefined.
  void Fail() {
    if (!args_) {
      for (int i = 0; i < argc_; ++i) ops_->PopAndDiscard();
    }
    ActionContext::FreeAtoms(&player_->Scripts(), args_, argc_);
    args_ = nullptr;
    argc_ = 0;
    ops_->PushForOneScriptAtom();
  }
  ScriptObject* FunctionObject() const { return function_.IsObject() ? function_.GetScriptObject() : nullptr; }

 private:
  bool BuildScope(ActionContext* context, FunctionScriptObject* function, ScriptThread* target, int version);
  void StoreParameters(ActionContext* context, FunctionScriptObject* function, const FunctionHeader& header);
  void PopParameters(ActionContext* context, const FunctionHeader& header);
  ScriptObject* MakeSuper(ScriptObject* receiver, ScriptObject* home);
  ScriptObject* HomeOf(ScriptObject* function, ScriptObject* receiver);
  void PreloadRegisters(ActionContext* context, const FunctionHeader& header, ScriptThread* target,
                        const ScriptAtom& super);
  // The super object a body names or preloads, and its preloaded registers; only for a body
  // that asks for either.
  void SuperAndPreloads(ActionContext* context, const FunctionHeader& header, uint8_t names, int version,
                        ScriptThread* target, ScriptObject* object, ScriptObject* function);

  CorePlayer* player_;
  ScriptOperations* ops_;
  ChunkMalloc* malloc_;
  int argc_;
  ScriptAtom* args_ = nullptr;
  ScriptAtom function_;
  ScriptAtom self_;
  ScriptObject* foundOn_ = nullptr;
  ScriptObject* borrowedSelf_ = nullptr;
  bool superCall_ = false;
  bool construct_ = false;
};

bool FunctionCall::Find(ScriptObject* object, ScriptThread* thread, const char* name, bool construct,
                        ScriptObject* function, int lookupFlags) {
  construct_ = construct;
  if (function) {
    function_.SetScriptObject(malloc_, function);
    // this is the receiver a super object stands for, as in a method called through it.
    if (object) self_.SetScriptObject(malloc_, SuperBottom(object));
    return true;
  }
  if (object && (!name || !*name)) return function_.SetScriptObject(malloc_, object);
  if (object) {
    // A method called through super runs on the receiver the super object stands for.
    self_.SetScriptObject(malloc_, SuperBottom(object));
    ScriptObject** foundOn = construct ? nullptr : &foundOn_;
    return player_->Names().GetVariable(object, name, &function_, lookupFlags, foundOn) ||
           FindSharedMethod(object, name, lookupFlags, foundOn);
  }
  return player_->Names().GetVariable(thread, name, &function_, &self_, lookupFlags);
}

bool FunctionCall::Found(const ScriptHost::FoundCallee& found) {
  construct_ = false;
  // A method (short forms never take super objects) runs on the object and remembers where
  // it was found; a function runs on the scope that held it.
  self_.SetScriptObject(malloc_, found.self);
  foundOn_ = found.foundOn;
  return function_.Copy(malloc_, *found.function);
}

// The built-in classes a library clone made serve every sandbox: a method the running code
// may not see on such an object is looked up again unchecked, and taken only when it is
// itself the library's.
bool FunctionCall::FindSharedMethod(ScriptObject* object, const char* name, int lookupFlags, ScriptObject** foundOn) {
  SecurityContext* context = object->GetSecurityContext();
  if (!context || !(context->flags & SecurityContext::kFlagLibraryClone)) return false;
  bool found = false;
  {
    DisableSecurityContext unchecked(player_->Scripts().Runtime());
    found = player_->Names().GetVariable(object, name, &function_, lookupFlags, foundOn);
  }
  ScriptObject* method = found ? function_.GetScriptObject() : nullptr;
  SecurityContext* owner = method ? method->GetSecurityContext() : nullptr;
  if (owner && (owner->flags & SecurityContext::kFlagLibraryClone)) return true;
  function_.Reset(malloc_);
  return false;
}

// Calling a super object calls the constructor of the class above (MakeSuper kept it), on
// the object the super object stands for.
void FunctionCall::RedirectSuper() {
  ScriptObject* super = FunctionObject();
  ScriptObject* receiver = super ? super->GetSuperObject() : nullptr;
  if (!receiver) return;
  ScriptAtom constructor;
  if (ScriptVariable* above = super->FindVariable("__constructor__")) constructor.Copy(malloc_, above->value);
  // Replacing the super object may let it go, and its receiver with it: this holds it first.
  self_.SetScriptObject(malloc_, SuperBottom(receiver));
  function_.Move(malloc_, constructor);
  constructor.Reset(malloc_);
  superCall_ = true;
}

bool FunctionCall::Construct(ScriptObject* object, ScriptThread* thread, ScriptObject* given, bool constructActions) {
  ScriptObject* function = FunctionObject();
  if (!(given && object)) {
    ScriptAtom made;
    if (!made.NewObject(player_->Scripts().Runtime(), false)) return false;
    self_.Move(malloc_, made);
  }
  // A timeline's object is held as a movie clip.
  ScriptObject* self = self_.IsMovieClip() ? self_.GetMovieClipObject() : self_.GetScriptObject();
  if (!self) return false;
  if (ScriptVariable* prototype = function->FindVariable("prototype")) self->SetPrototypeProperty(prototype->value, 0);
  if (!player_->Names().SwfSevenRules())
    self->SetSlot("constructor", function_, false, kSlotDontEnum | kSlotHiddenFromObjectRead);
  self->SetSlot("__constructor__", function_, false, kSlotDontEnum | kSlotHiddenBelow6);
  if (!thread) return true;
  if (constructActions) {
    thread->ExecuteConstructActions();
    if (player_->Tick().Halted()) return true;
  }
  thread->ApplyInitObject();
  return true;
}

bool FunctionCall::TakeArguments() {
  if (argc_ <= 0 || args_) return true;
  args_ = ActionContext::NewAtoms(&player_->Scripts(), argc_);
  if (!args_) return false;
  for (int i = 0; i < argc_; ++i) ops_->PopScriptAtom(&args_[i]);
#if VIREO_ASAN
  // A sanitizer build reports a function that reads past its arguments into the spare atoms
  // of a pooled block; ActionContext::FreeAtoms clears the mark.
  if (argc_ < ActionBlockPool::kPooledAtoms) {
    AsanPoison(args_ + argc_, sizeof(ScriptAtom) * size_t(ActionBlockPool::kPooledAtoms - argc_));
  }
#endif
  return true;
}

void FunctionCall::CallNative(ScriptThread* thread) {
  ScriptObject* function = FunctionObject();
  NativeInfo info(malloc_);
  info.context = &player_->Natives();
  info.thread = thread;
  const ScriptObjectLife callerLife(thread ? thread->GetScriptObject() : nullptr);
  if (thread) info.threadLife = &callerLife;
  info.argc = argc_;
  info.argv = args_;
  info.isConstruct = construct_ || superCall_ ? 1 : 0;
  info.userData = function->Aux().userData;
  info.thisValue.Copy(malloc_, self_);
  {
    CurrentSecurityContextScope scope(player_->Scripts().Runtime(), function->GetSecurityContext());
    ++player_->Scripts().RunCounters().actionNesting;
    function->Aux().nativeProc(&info);
    --player_->Scripts().RunCounters().actionNesting;
  }
  ops_->PushScriptAtom(info.isConstruct && construct_ ? info.thisValue : info.result);
}

bool FunctionCall::BuildScope(ActionContext* context, FunctionScriptObject* function, ScriptThread* target,
                              int version) {
  ScriptRuntime* runtime = player_->Scripts().Runtime();
  ScopeChain& chain = context->scopeChain;
  if (version <= 5) {
    chain.Push(runtime, player_->Scripts().GetGlobalObject(), false);
    if (target && target->GetScriptObject()) chain.Push(runtime, target->GetScriptObject(), false);
  } else if (function->Scope()) {
    chain.CopyFrom(*function->Scope());
  }
  // A body that keeps nothing in its activation finds the empty scope in its place.
  if (context->sharedActivation) return chain.Push(runtime, player_->Scripts().EmptyScope(), false);
  // Held strongly: a function defined in the body keeps this activation as its scope.
  return chain.Push(runtime, context->activation, true);
}

void FunctionCall::StoreParameters(ActionContext* context, FunctionScriptObject* function,
                                   const FunctionHeader& header) {
  if (header.registersOnly && header.parameterCount <= FunctionHeader::kKeptRegisters && ActionFastPaths()) {
    // Each argument goes to its register (one past the function's registers goes nowhere).
    ScriptAtom missing;
    for (int32_t i = 0; i < header.parameterCount; ++i) {
      const int reg = header.parameterRegisters[i];
      if (reg < context->registerCount) context->registers[reg].Copy(malloc_, i < argc_ ? args_[i] : missing);
    }
    return;
  }
  HeaderReader reader(function->Bytes() + header.parametersAt, header.bodyAt - header.parametersAt);
  ScriptAtom missing;
  for (int32_t i = 0; i < header.parameterCount; ++i) {
    const int reg = function->IsFunction2() ? reader.U8() : 0;
    const char* name = reader.String();
    if (!name) return;
    const ScriptAtom& value = i < argc_ ? args_[i] : missing;
    if (reg != 0 && reg < context->registerCount) {
      context->registers[reg].Copy(malloc_, value);
    } else if (reg == 0) {
      context->activation->SetSlot(name, value, false, 0);
    }
  }
}

__attribute__((always_inline)) inline void FunctionCall::PopParameters(ActionContext* context,
                                                                       const FunctionHeader& header) {
  header.PopArguments(ops_->Stack(), context->registers, context->registerCount, argc_);
  argc_ = 0;
}

// super: a new object that stands for the receiver seen from the class above the one whose
// code runs, home being that class's prototype (or the object holding the method). Reads
// through it start at its prototype, home's prototype; calling it runs the constructor of
// the class above, home's __constructor__ (set by the extends action and by new). So a
// super reached through super is one class higher again, whatever class the receiver is of.
ScriptObject* FunctionCall::MakeSuper(ScriptObject* receiver, ScriptObject* home) {
  const int version = player_->Names().LookupVersion();
  ScriptAtom made;
  if (!made.NewObject(player_->Scripts().Runtime(), false)) return nullptr;
  ScriptObject* super = made.GetScriptObject();
  // Read as stored: no script runs while the super object is held only here.
  int steps = 0;
  for (ScriptObject* at = home; at && steps < kMaxPrototypeWalk; at = at->GetPrototypeObject(version), ++steps) {
    ScriptVariable* slot = at->FindVariable("__constructor__");
    if (!slot) continue;
    if (!slot->property && slot->value.IsObject()) super->SetSlot("__constructor__", slot->value, false, kHiddenSlot);
    break;
  }
  ScriptAtom value;
  value.SetScriptObject(malloc_, receiver);
  super->SetSuperObject(value);
  if (ScriptObject* above = home->GetPrototypeObject(version)) {
    value.SetScriptObject(malloc_, above);
    super->SetPrototypeProperty(value, 0);
  }
  value.Reset(malloc_);
  // The caller holds the value it stores; made lets go here.
  super->AddRef();
  made.Reset(malloc_);
  return super;
}

// The class a function runs for: a constructor (new, super()) its prototype; a method the
// object it was found on; a function called without the name it was found by (call, apply,
// getters and setters, conversions) the first object of the receiver's prototype chain,
// the receiver first, that holds it in a slot or as a slot's getter or setter, or whose
// prototype it is when it is a constructor. The receiver itself when none does.
ScriptObject* FunctionCall::HomeOf(ScriptObject* function, ScriptObject* receiver) {
  ScriptObject* prototype = nullptr;
  if (ScriptVariable* slot = function->FindVariable("prototype")) {
    prototype = slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  }
  if (construct_ || superCall_) {
    if (prototype) return prototype;
  } else if (foundOn_) {
    return foundOn_;
  }
  const int version = player_->Names().LookupVersion();
  int steps = 0;
  for (ScriptObject* at = receiver; at && steps < kMaxPrototypeWalk; at = at->GetPrototypeObject(version), ++steps) {
    if (at == prototype && at != receiver) return at;
  }
  steps = 0;
  for (ScriptObject* at = receiver; at && steps < kMaxPrototypeWalk; at = at->GetPrototypeObject(version), ++steps) {
    for (ScriptVariable* slot = at->FirstSlot(); slot; slot = slot->Next()) {
      const char* name = slot->Name()->Text();
      // A class's constructor is named on its prototype and its instances, and the class
      // above on the prototype: neither is where the function lives.
      if (std::strcmp(name, "constructor") == 0 || std::strcmp(name, "__constructor__") == 0) continue;
      if (slot->value.GetScriptObject() == function) return at;
      const PropertyCB* property = slot->property;
      if (property &&
          (property->getter.GetScriptObject() == function || property->setter.GetScriptObject() == function)) {
        return at;
      }
    }
  }
  return receiver;
}

void FunctionCall::PreloadRegisters(ActionContext* context, const FunctionHeader& header, ScriptThread* target,
                                    const ScriptAtom& super) {
  int next = 1;
  const int count = context->registerCount;
  if ((header.flags & kPreloadThis) && count >= 2) context->registers[next++].Copy(malloc_, self_);
  if ((header.flags & kPreloadArguments) && next < count) {
    player_->Scripts().ArgumentsArray(context, &context->registers[next++]);
  }
  if ((header.flags & kPreloadSuper) && next < count) context->registers[next++].Copy(malloc_, super);
  ScriptThread* base = target ? target : &player_->RootMovie();
  if ((header.flags & kPreloadRoot) && next < count) {
    SObject* root = base->rootObject ? player_->Names().RootOf(base->rootObject) : player_->RootMovie().rootObject;
    if (root && root->thread) context->registers[next].SetMovieClip(malloc_, root->thread->GetScriptObject());
    ++next;
  }
  if ((header.flags & kPreloadParent) && next < count) {
    SObject* object = base->rootObject;
    SObject* parent = object ? object->parent : nullptr;
    if (parent && parent->thread) context->registers[next].SetMovieClip(malloc_, parent->thread->GetScriptObject());
    ++next;
  }
  if ((header.flags & kPreloadGlobal) && next < count) {
    context->registers[next++].SetScriptObject(malloc_, player_->Scripts().GetGlobalObject());
  }
}

void FunctionCall::SuperAndPreloads(ActionContext* context, const FunctionHeader& header, uint8_t names, int version,
                                    ScriptThread* target, ScriptObject* object, ScriptObject* function) {
  ScriptAtom super;
  const bool superWanted = (header.flags & kPreloadSuper) || (names & FunctionScriptObject::kNamesSuper);
  // Constructors and calls on an object get one; a constructor run on a timeline's object (a
  // class registered for a symbol) holds it as a movie clip.
  ScriptObject* receiver = nullptr;
  if (version >= 6 && superWanted && !(header.flags & kSuppressSuper) && (construct_ || superCall_ || object)) {
    receiver = SuperBottom(self_.IsMovieClip() ? self_.GetMovieClipObject() : self_.GetScriptObject());
  }
  if (receiver) {
    if (ScriptObject* made = MakeSuper(receiver, HomeOf(function, receiver))) {
      super.SetScriptObject(malloc_, made);
      made->Release();
      if (!(header.flags & kPreloadSuper)) context->activation->SetSlot("super", super, false, kHiddenSlot);
    }
  }
  if (context->registers && (header.flags & kPreloads)) PreloadRegisters(context, header, target, super);
  super.Reset(malloc_);
}

bool FunctionCall::CallScript(FunctionScriptObject* function, ScriptObject* object, ScriptThread* thread) {
  CallPlan made;
  const CallPlan* plan = function && function->Bytes() ? PlanOf(function, &made) : nullptr;
  if (!plan) {
    Fail();
    return false;
  }
  const FunctionHeader& header = plan->header;
  const int version = function->Version() ? function->Version() : player_->Scripts().CalcCorePlayerVersion();
  const uint8_t names = plan->names;
  // A borrowed this is taken only where the call can see it.
  if (borrowedSelf_ &&
      (version <= 5 || (names & (FunctionScriptObject::kNamesThis | FunctionScriptObject::kNamesSuper)) ||
       (header.flags & (kPreloadThis | kPreloadSuper)))) {
    self_.SetScriptObject(malloc_, borrowedSelf_);
  }
  ScriptThread* target = nullptr;
  if (version <= 5) {
    ScriptObject* selfObject = self_.IsMovieClip() ? self_.GetMovieClipObject() : self_.GetScriptObject();
    ScriptThread* selfClip = selfObject ? selfObject->GetThread() : nullptr;
    target = selfClip ? selfClip : thread ? thread : ScopeTarget(function->Scope());
  } else {
    ScriptThread* scoped = ScopeTarget(function->Scope());
    target = scoped ? scoped : thread;
  }
  if (!target) target = &player_->RootMovie();
  const bool ownActivation = version <= 5 || plan->activation;
  const bool direct = !construct_ && plan->direct;
  if (!direct && !TakeArguments()) {
    Fail();
    return false;
  }
  // A call with no activation of its own builds the same scope chain every time: a context
  // that kept the last such call of the function keeps it standing.
  const bool sameScope = !ownActivation && version >= 6;
  ScriptHost& host = player_->Scripts();
  ActionContext* context =
      sameScope && ActionFastPaths()
          ? ActionContext::TakeKept(host.BlockPool(), player_->Globals()->MainAllocator(), function)
          : nullptr;
  if (!context) context = ActionContext::Create(&host, sameScope ? function : nullptr);
  const bool kept = context && context->KeepsCallOf(function);
  if (!kept) {
    if (context) context->sharedActivation = ownActivation ? 0 : 1;
    if (!context || !context->MakeOwnList() || (ownActivation && !context->InitVariables(host.Runtime())) ||
        !BuildScope(context, function, target, version)) {
      ActionContext::Free(context);
      Fail();
      return false;
    }
    if (sameScope) context->MarkScopeBuilt();
  }
  if (context->constantPool != function->Pool()) context->SetConstantPool(function->Pool());
  context->callKind = construct_ ? ActionContext::kCallDiscardingResult : ActionContext::kCallForResult;
  context->version = version;
  context->MakeRegisters(header.registerCount);
  ScriptObject* activation = context->activation;
  if (!(header.flags & (kSuppressThis | kPreloadThis)) && (names & FunctionScriptObject::kNamesThis)) {
    activation->SetSlot("this", self_, false, kHiddenSlot);
  }
  if (!kept) {
    context->callee = function;
    function->AddRef();
  }
  if (direct) {
    PopParameters(context, header);
  } else {
    StoreParameters(context, function, header);
  }
  if (!(header.flags & kSuppressArguments)) {
    if (!(header.flags & kPreloadArguments) && (names & FunctionScriptObject::kNamesArguments)) {
      player_->Scripts().AddArgumentsAccessor(activation);
    }
    context->argumentValues = args_;
    context->argumentCount = argc_;
    args_ = nullptr;
    argc_ = 0;
  }
  if ((header.flags & kPreloads) || (names & FunctionScriptObject::kNamesSuper)) {
    SuperAndPreloads(context, header, names, version, target, object, function);
  }
  if (kept) {
    context->list->PushParked(function->Bytes() + header.bodyAt, header.bodyAt, target, header.bodyLength,
                              function->GetSecurityContext());
  } else {
    context->list->Push(function->Bytes() + header.bodyAt, header.bodyAt, target, header.bodyLength,
                        ActionEntry::kActions, function->GetSecurityContext());
  }
  if (player_->DisplayObjects().PushActionContext(context) != 0) {
    ActionContext::Free(context);
    ops_->PushForOneScriptAtom();
    return false;
  }
  if (construct_) ops_->PushScriptAtom(self_);
  return true;
}

namespace {

// How a light call (LightCall) ended.
enum class LightCallEnd : uint8_t { kNotLight, kCalled, kRefused };

// A call by a short form of a bytecode function whose kept plan is light, made in the context
// that kept the function's last call: the steps CallValue and CallScript take for such a call,
// in their order, without the call record of their own. kNotLight, having done nothing, where
// the call is of any other kind or would be refused: the general steps then take it from the
// start and come to the same decisions.
__attribute__((always_inline)) inline LightCallEnd LightCall(ScriptHost& host, CorePlayer* player,
                                                             const int32_t& nesting,
                                                             const ScriptHost::FoundCallee& callee,
                                                             ScriptThread* thread, int argc) {
  FunctionScriptObject* function = PlainCallee(callee);
  const CallPlan* plan = LightPlanOf(function);
  if (!plan || argc < 0 || !CallsGoOn(host, player, nesting)) return LightCallEnd::kNotLight;
  ScriptOperations* ops = host.ScriptOps();
  ScriptThread* target = LightTarget(function, *plan, *HostOf(player).Runtime());
  if (!target) target = thread ? thread : &player->RootMovie();
  ActionContext* context =
      ActionContext::TakeKept(host.ScriptHost::BlockPool(), player->Globals()->MainAllocator(), function);
  if (!context) return LightCallEnd::kNotLight;
  const FunctionHeader& header = plan->header;
  if (context->constantPool != function->Pool()) context->SetConstantPool(function->Pool());
  context->callKind = ActionContext::kCallForResult;
  context->version = function->Version();
  context->MakeRegisters(header.registerCount);
  // A kept context holds no arguments of its last call (Cool let them go).
  OperandStack& stack = ops->Stack();
  header.PopArguments(stack, context->registers, context->registerCount, argc < stack.Count() ? argc : stack.Count());
  context->list->PushParked(function->Bytes() + header.bodyAt, header.bodyAt, target, header.bodyLength,
                            function->GetSecurityContext());
  if (player->DisplayObjects().PushActionContext(context) != 0) {
    ActionContext::Free(context);
    ops->PushForOneScriptAtom();
    return LightCallEnd::kRefused;
  }
  return LightCallEnd::kCalled;
}

// The steps of a call of a value up to the callee's context (or the native's run), the
// running counters' nesting read where the limit is checked. Kept inline: a call by a name a
// short form found (CallNamedSlot) takes only the steps of its own kind.
__attribute__((always_inline)) inline bool CallValue(ScriptHost& host, CorePlayer* player, const int32_t& nesting,
                                                     ScriptObject* object, ScriptThread* thread, const char* name,
                                                     int argc, bool construct, ScriptObject* function, int lookupFlags,
                                                     bool constructActions, const ScriptHost::FoundCallee* callee) {
  ScriptOperations* ops = host.ScriptOps();
  if (!ops) return false;
  if (argc < 0) {
    player->AbortPlayer(ZI_ErrorCorruptData);
    return false;
  }
  if (argc > ops->Stack().Count()) argc = ops->Stack().Count();
  FunctionCall call(player, argc);
  if (host.ScriptsAborted()) {
    call.Fail();
    return false;
  }
  // Too deep a call is refused, and the host learns that the limit was reached.
  auto refusedAtLimit = [&] {
    const int32_t limit = player->Settings().RecursionLimit();
    if (player->DisplayObjects().actionContextCount < limit && nesting < limit) return false;
    host.SetASStackLimitReached();
    call.Fail();
    return true;
  };
  if (FunctionScriptObject* plain = callee ? PlainCallee(*callee) : nullptr) {
    // Nothing of Found, RedirectSuper or the native call applies: the call borrows what the
    // lookup found, with the same checks in the same order.
    call.Borrow(*callee);
    return !refusedAtLimit() && call.CallScript(plain, object, thread);
  }
  const bool found = callee ? call.Found(*callee) : call.Find(object, thread, name, construct, function, lookupFlags);
  if (refusedAtLimit()) return false;
  if (!found || !call.FunctionObject()) {
    call.Fail();
    return false;
  }
  call.RedirectSuper();
  if (!call.FunctionObject() || (construct && !call.Construct(object, thread, function, constructActions))) {
    call.Fail();
    return false;
  }
  // A bytecode function's call takes its arguments itself (CallScript).
  const bool native = call.FunctionObject()->Aux().nativeProc != nullptr;
  if ((native || construct) && !call.TakeArguments()) {
    call.Fail();
    return false;
  }
  if (native) {
    call.CallNative(thread);
    return false;
  }
  return call.CallScript(FunctionScriptObject::From(call.FunctionObject()), object, thread);
}

// CallValue for a callee a short form found that is no light call: kept out of CallNamedSlot,
// so that a light call does not pay for the general steps' registers.
__attribute__((noinline)) bool CallFoundValue(ScriptHost& host, CorePlayer* player, const int32_t& nesting,
                                              ScriptObject* object, ScriptThread* thread, const char* name, int argc,
                                              const ScriptHost::FoundCallee& callee) {
  return CallValue(host, player, nesting, object, thread, name, argc, false, nullptr, ScriptNames::kReadRememberResolve,
                   false, &callee);
}

}  // namespace

bool ScriptHost::DoCallFunction(ScriptObject* object, ScriptThread* thread, const char* name, int argc, bool construct,
                                ScriptObject* function, int lookupFlags, bool constructActions,
                                const FoundCallee* callee) {
  return CallValue(*this, player_, scripts_.actionNesting, object, thread, name, argc, construct, function, lookupFlags,
                   constructActions, callee);
}

bool ScriptHost::CallNamedSlot(ScriptObject* object, ScriptThread* base, StringUID* name, int argc, bool* called,
                               const void* record) {
  // An empty name calls the object itself: the general form's.
  if (!name || !name->Text()[0]) return false;
  // No base is the root timeline, as RootTimeline gives it (a call record passes none so).
  if (!base) base = &player_->RootMovie();
  ScriptNames& names = player_->Names();
  RememberedCall* calls = record ? RememberedCalls() : nullptr;
  RememberedCall* memory = calls ? ScriptNames::CallMemory(record, calls) : nullptr;
  ScriptObject* holder = object;
  // A remembered slot's value is read in place: the call copies it (or borrows it, PlainCallee)
  // before anything runs. Only a lookup the memory does not answer reads into function.
  // (lookedUp): a remembered slot leaves it undefined, with nothing to let go of.
  ScriptAtom function;
  const ScriptAtom* found = memory ? names.RememberedCallee(*memory, object, base, name, &holder) : nullptr;
  const bool lookedUp = !found;
  if (lookedUp) found = names.ReadCalledSlot(object, base, name, &function, &holder, memory);
  if (!found) {
    function.Reset(scriptRuntime_->chunkMalloc);
    return false;
  }
  const FoundCallee callee = {found, holder, object};
  const LightCallEnd light = LightCall(*this, player_, scripts_.actionNesting, callee, base, argc);
  if (light != LightCallEnd::kNotLight) {
    *called = light == LightCallEnd::kCalled;
  } else {
    *called = CallFoundValue(*this, player_, scripts_.actionNesting, object, base, name->Text(), argc, callee);
  }
  if (lookedUp) function.Reset(scriptRuntime_->chunkMalloc);
  return true;
}

// The same decisions CallNamedSlot and LightCall come to for such a call, in their order, up to
// the context they would push: a remembered callee only, and no refusal (a call at the limit,
// or while contexts may not be pushed, is left to them). The callee is to be the running
// function (running, for a call by name) or a leaf (a method of object).
// The remembered call holds again for the same record, timeline and name from the same context
// (whose callee, scope chain and rules a light body changes none of) while the change counter
// and the current sandbox stand, and finds the same slot: what may change without the counter
// (the slot's value, the plan and super object of the function in it, the limits) the caller
// reads again. A text field bound to a variable moves the counter (EditTexts).
FunctionScriptObject* ScriptHost::LightCallee(const ScriptObject* running, ScriptObject* object, ScriptThread* base,
                                              StringUID* name, int argc, const void* record, LightCallAnswer* answer) {
  if (!running == !object || !name || !name->Text()[0] || argc < 0 || !record || !ActionFastPaths()) return nullptr;
  if (!base) base = &player_->RootMovie();
  RememberedCall* calls = RememberedCalls();
  if (!calls) return nullptr;
  RememberedCall* memory = ScriptNames::CallMemory(record, calls);
  ScriptObject* holder = nullptr;
  const ScriptAtom* found = player_->Names().RememberedCallee(*memory, object, base, name, &holder);
  if (!found) return nullptr;
  const FoundCallee callee = {found, holder, object};
  FunctionScriptObject* function = PlainCallee(callee);
  const CallPlan* plan = LightPlanOf(function);
  if (!plan || (object ? !plan->leaf : function != running) || !CallsGoOn(*this, player_, scripts_.actionNesting) ||
      player_->Events().IsInRestrictedMode()) {
    return nullptr;
  }
  const ScriptRuntime& runtime = *scriptRuntime_;
  ScriptThread* scoped = LightTarget(function, *plan, runtime);
  answer->target = scoped ? scoped : base;
  // Only a timeline kept in the plan is the same for as long as the counter stands.
  const bool kept = scoped && plan->target == scoped && plan->targetChanges == runtime.slotChanges;
  answer->slot = kept ? memory->found.slot : nullptr;
  return function;
}

bool ScriptHost::CallFunctionNow(ScriptObject* thisObject, const ScriptAtom& function, ScriptAtom* args, int argc,
                                 ScriptAtom* result) {
  ScriptObject* callee = function.IsObject() ? function.GetScriptObject() : nullptr;
  if (!ScriptOps() || !callee) return false;
  if (callee->Aux().nativeProc) return CallNativeNow(thisObject, callee, args, argc, result);
  return CallNow(thisObject, "", callee, false, args, argc, result);
}

bool ScriptHost::CallMethodNow(ScriptObject* object, const char* name, ScriptAtom* args, int argc, ScriptAtom* result) {
  if (!ScriptOps() || !object) return false;
  return CallNow(object, name, nullptr, false, args, argc, result);
}

bool ScriptHost::ConstructNow(ScriptObject* constructor, ScriptAtom* args, int argc, ScriptAtom* result) {
  if (!ScriptOps() || !constructor) return false;
  return CallNow(nullptr, "", constructor, true, args, argc, result);
}

bool ScriptHost::CallNow(ScriptObject* thisObject, const char* name, ScriptObject* callee, bool construct,
                         ScriptAtom* args, int argc, ScriptAtom* result) {
  ScriptThread* thread = thisObject && thisObject->GetThread() ? thisObject->GetThread() : nullptr;
  return CallNowFrom(thisObject, thread, name, callee, construct, args, argc, result, 0);
}

void ScriptHost::CallFromTimelineNow(ScriptObject* object, ScriptThread* thread, const char* name, bool construct,
                                     ScriptAtom* args, int argc, ScriptAtom* result) {
  if (!ScriptOps() || ScriptsAborted()) return;
  // Names resolve as the script's own calls resolve them, lazily defined globals included.
  CallNowFrom(object, thread, name, nullptr, construct, args, argc, result, ScriptNames::kReadRememberResolve);
}

bool ScriptHost::CallNowFrom(ScriptObject* thisObject, ScriptThread* thread, const char* name, ScriptObject* callee,
                             bool construct, ScriptAtom* args, int argc, ScriptAtom* result, int lookupFlags) {
  ScriptOperations* ops = ScriptOps();
  const int32_t depth = ops->Stack().Count();
  const int32_t contexts = player_->DisplayObjects().actionContextCount;
  for (int i = argc - 1; i >= 0; --i) ops->PushScriptAtom(args[i]);
  if (DoCallFunction(thisObject, thread, name, ops->Stack().Count() - depth, construct, callee, lookupFlags, false)) {
    DoActions2(kOrdinaryRun, false);
  }
  // A run that could not happen (no tick) leaves its context: it goes unrun.
  while (player_->DisplayObjects().actionContextCount > contexts) player_->DisplayObjects().PopActionContext();
  if (ops->Stack().Count() > depth) ops->PopScriptAtom(result);
  while (ops->Stack().Count() > depth) ops->PopAndDiscard();
  return true;
}

// Getters, setters and the conversions call natives straight: their arguments need not
// pass through the operand stack. A native that calls a native (an array converting the
// arrays it holds to text) nests on the native stack, so the call counts against the
// recursion limit as a nested run does.
bool ScriptHost::CallNativeNow(ScriptObject* thisObject, ScriptObject* function, ScriptAtom* args, int argc,
                               ScriptAtom* result) {
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  if (ScriptsAborted()) return false;
  if (scripts_.actionNesting >= player_->Settings().RecursionLimit()) {
    SetASStackLimitReached();
    return false;
  }
  NativeInfo info(malloc);
  info.context = &player_->Natives();
  info.thread = thisObject ? thisObject->GetThread() : nullptr;
  const ScriptObjectLife callerLife(info.thread ? info.thread->GetScriptObject() : nullptr);
  if (info.thread) info.threadLife = &callerLife;
  info.argc = argc;
  info.argv = args;
  info.userData = function->Aux().userData;
  if (thisObject) info.thisValue.SetScriptObject(malloc, thisObject);
  {
    CurrentSecurityContextScope scope(scriptRuntime_, function->GetSecurityContext());
    ++scripts_.actionNesting;
    function->Aux().nativeProc(&info);
    --scripts_.actionNesting;
  }
  result->Copy(malloc, info.result);
  return true;
}

// The arguments array of a context, made on first use with callee and caller.
void ScriptHost::ArgumentsArray(ActionContext* context, ScriptAtom* out) {
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  if (context->argumentsObject) {
    out->Copy(malloc, *context->argumentsObject);
    return;
  }
  ScriptAtom array;
  if (!array.NewArray(scriptRuntime_)) return;
  ScriptObject* object = array.GetScriptObject();
  ScriptAtom value;
  if (context->callee) value.SetScriptObject(malloc, context->callee);
  object->SetSlot("callee", value, false, kHiddenSlot);
  value.SetNull(malloc);
  if (context->next && context->next->callee) value.SetScriptObject(malloc, context->next->callee);
  object->SetSlot("caller", value, false, kHiddenSlot);
  value.Reset(malloc);
  for (int32_t i = 0; i < context->argumentCount; ++i) object->Push(context->argumentValues[i], 0, false);
  context->argumentsObject = ActionContext::NewAtoms(this, 1);
  if (context->argumentsObject) context->argumentsObject->Copy(malloc, array);
  out->Move(malloc, array);
}

void NativeArgs::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ActionContext* context = player ? player->DisplayObjects().GetActionContext() : nullptr;
  if (!context) return;
  if (info->userData == 0) {
    player->Scripts().ArgumentsArray(context, &info->result);
    return;
  }
  if (info->argc < 1) return;
  ChunkMalloc* malloc = player->Scripts().Runtime()->chunkMalloc;
  if (!context->argumentsObject) context->argumentsObject = ActionContext::NewAtoms(&player->Scripts(), 1);
  if (context->argumentsObject) context->argumentsObject->Copy(malloc, info->argv[0]);
}

bool ScriptHost::MakeArgumentsAccessors() {
  ScriptRuntime* runtime = scriptRuntime_;
  if (runtime->argumentsAccessors[0]) return true;
  for (int i = 0; i < 2; ++i) {
    ScriptAtom made;
    if (!made.NewFunction(runtime)) return false;
    ScriptObject* function = made.GetScriptObject();
    function->SetNativeFunc(&NativeArgs::DispatchProc);
    function->SetUserData(uintptr_t(i));
    // A hard reference: the collector keeps them as roots.
    function->HardAddRef();
    function->SetSecurityContext(nullptr);
    function->SetRepairedSecurityContext(nullptr);
    runtime->argumentsAccessors[i] = function;
    made.Reset(runtime->chunkMalloc);
  }
  return true;
}

// An object with no slots and no prototype that stays empty: the scope of calls that keep
// nothing in an activation of their own (NeedsActivation). A hard reference, kept as a root.
ScriptObject* ScriptHost::EmptyScope() {
  if (emptyScope_) return emptyScope_;
  ScriptAtom made;
  if (!made.NewObject(scriptRuntime_, false)) return nullptr;
  emptyScope_ = made.GetScriptObject();
  emptyScope_->HardAddRef();
  emptyScope_->SetSecurityContext(nullptr);
  made.Reset(scriptRuntime_->chunkMalloc);
  return emptyScope_;
}

// The accessor pair is the runtime's own and serves every sandbox, so it holds none: it
// takes the running code's context only while the slot store checks that the code may hold
// it (natives are called without that check, CallFunctionNow).
bool ScriptHost::AddArgumentsAccessor(ScriptObject* activation) {
  if (!MakeArgumentsAccessors()) return false;
  ScriptObject** accessors = scriptRuntime_->argumentsAccessors;
  for (int i = 0; i < 2; ++i) accessors[i]->SetSecurityContext(scriptRuntime_->currentSecurityContext);
  const bool added = activation->AddArguments();
  for (int i = 0; i < 2; ++i) accessors[i]->SetSecurityContext(nullptr);
  return added;
}

void ScriptHost::ReleaseArgumentsAccessors() {
  if (!scriptRuntime_) return;
  if (emptyScope_) emptyScope_->HardRelease();
  emptyScope_ = nullptr;
  for (ScriptObject*& function : scriptRuntime_->argumentsAccessors) {
    if (function) function->HardRelease();
    function = nullptr;
  }
}

// Event-method entries call the timeline object's method (listener events go to its
// listeners); constructor entries construct the timeline's object. False stops the queue.
bool ScriptHost::RunCodelessEntry(ActionEntry* entry, bool constructorList) {
  ScriptThread* thread = entry->thread;
  if (!thread) return true;
  if (constructorList) {
    ConstructThreadObject(thread->rootObject);
    return !player_->Tick().Halted();
  }
  if (entry->kind < 0 || entry->kind >= UserMethods::kMethodCount) return true;
  // A timeline without an object yet has no methods: none is made to find that out.
  ScriptObject* object = thread->scriptObject;
  ScriptOperations* ops = ScriptOps();
  if (!object || !ops) return true;
  CurrentSecurityContextScope scope(scriptRuntime_, entry->context);
  const char* name = UserMethods::GetMethodName(entry->kind);
  if (UserMethods::IsListener(entry->kind)) {
    ScriptAtom argument;
    argument.SetMovieClip(scriptRuntime_->chunkMalloc, thread->scriptObject);
    InvokeListenerScripts(object, name, &argument, 1, false);
    argument.Reset(scriptRuntime_->chunkMalloc);
  } else {
    const int32_t depth = ops->Stack().Count();
    if (DoCallFunction(object, thread, name, 0, false, nullptr, 0, false)) DoActions2(1, false);
    while (ops->Stack().Count() > depth) ops->PopAndDiscard();
  }
  return true;
}

bool ScriptHost::InvokeListenerScripts(ScriptObject* broadcaster, const char* event, ScriptAtom* args, int argc,
                                       bool flag) {
  (void)flag;
  ScriptOperations* ops = ScriptOps();
  if (!ops || !broadcaster) return false;
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  const int32_t depth = ops->Stack().Count();
  for (int i = argc - 1; i >= 0; --i) ops->PushScriptAtom(args[i]);
  ScriptAtom eventName;
  eventName.SetString(malloc, event, scriptRuntime_->swfVersion, scriptRuntime_->codePage);
  ops->PushScriptAtomThenResetIt(eventName);
  const int32_t count = ops->Stack().Count() - depth;
  if (DoCallFunction(broadcaster, broadcaster->GetThread(), "broadcastMessage", count, false, nullptr, 0, false)) {
    DoActions2(kOrdinaryRun, false);
  }
  ScriptAtom result;
  if (ops->Stack().Count() > depth) ops->PopScriptAtom(&result);
  while (ops->Stack().Count() > depth) ops->PopAndDiscard();
  const bool handled = result.GetType() == ScriptAtom::kBoolean && result.GetBoolean();
  result.Reset(malloc);
  return handled;
}

// Player events (keys, the stage) go to the listeners of a global class in every sandbox,
// each broadcast under that sandbox's context.
bool ScriptHost::InvokeListenerScripts(const char* globalName, const char* event, ScriptAtom* args, int argc,
                                       bool flag) {
  if (!globalName || !ScriptOps()) return false;
  if (!ScriptCallInProgress()) scripts_.startTime = player_->GetTime();
  ScriptObject** globalObjects = nullptr;
  int32_t count = 0;
  if (!player_->SecurityContexts().GetGlobalObjects(player_->MainAllocator(), &globalObjects, &count)) return false;
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  bool handled = false;
  for (int32_t i = 0; i < count; ++i) {
    ScriptObject* global = globalObjects[i];
    EnterSecurityContext enter(scriptRuntime_, global->GetSecurityContext());
    ScriptAtom value;
    player_->Names().GetVariable(global, globalName, &value, ScriptNames::kReadRememberResolve, nullptr);
    ScriptObject* broadcaster = value.IsObject() ? value.GetScriptObject() : nullptr;
    if (broadcaster && InvokeListenerScripts(broadcaster, event, args, argc, flag)) handled = true;
    value.Reset(malloc);
  }
  AllocatorFree(globalObjects);
  return handled;
}
