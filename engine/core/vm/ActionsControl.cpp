// Control flow: jumps, try blocks and the completions they hold back (throw and return),
// with scopes, calls of frames, function definitions and class extension.
#include "core/vm/ActionRun.h"
#include "core/vm/FunctionScriptObject.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// What is pending, and also what a block saves while its finally part runs. A thrown value waits
// on the exception stack meanwhile, a returned value on top of the operand stack.
constexpr int32_t kNoCompletion = 0;
constexpr int32_t kThrowing = 1;
constexpr int32_t kReturning = 2;

// Gives the host's own counter by reference, not a field of the context, so a throw that ends one
// context is still pending when another one settles.
int32_t& Pending(ActionRun& run) { return run.host->RunCounters().pendingCompletion; }

// Null comes back for a null name and when memory runs out; EnterCatch then binds the caught value
// to no name.
char* CopyName(ChunkMalloc* malloc, const char* name) {
  if (!name) return nullptr;
  const size_t length = std::strlen(name);
  char* copy = static_cast<char*>(malloc->Alloc(length + 1));
  if (copy) std::memcpy(copy, name, length + 1);
  return copy;
}

// The caught value goes into a register, or under the catch name into a scope of its own
// that covers the catch part.
void EnterCatch(ActionRun& run, ExceptionBlock* block) {
  ActionContext* context = run.context;
  OwnedAtom thrown(run.malloc);
  // This takes the value off the exception stack, so from here on the throw counts as handled,
  // even if no scope can be made or the register does not exist.
  run.ops->PopException(&*thrown);
  OwnedAtom scope(run.malloc);
  if (scope->NewObject(run.runtime, false)) {
    ScriptObject* object = scope->GetScriptObject();
    if (block->catchRegister >= 0) {
      ScriptAtom* slot = run.Register(block->catchRegister);
      if (slot) slot->Move(run.malloc, *thrown);
    } else if (block->catchName) {
      object->SetSlotThenResetSrc(block->catchName, *thrown, false, 0);
    }
    ScriptObjectHandle* handle = ScriptObjectHandle::New(run.runtime, object, true);
    if (handle) {
      // Limits the scope to the bytes of the catch part, so that the name does not cover the code
      // after it.
      handle->SetWithPtrs(block->catchStart, block->catchEnd);
      context->scopeChain.Push(handle);
    }
  }
  run.JumpTo(block->catchStart);
  Pending(run) = kNoCompletion;
  // With a finally part still to come, the block stays and the catch part takes the place of its
  // try range. A throw or return from there finds no catch start and goes to the finally part
  // instead of entering the same catch again.
  if (block->finallyStart) {
    block->tryStart = block->catchStart;
    block->tryEnd = block->catchEnd;
    block->catchStart = nullptr;
    block->catchEnd = nullptr;
    return;
  }
  while (run.ops->Stack().Count() > block->stackDepth) run.ops->PopAndDiscard();
  // Without a finally part the block is finished. It goes last, as the stack is first cut back to
  // the depth it recorded.
  context->DropBlock();
}

// Suspends the completion while the finally part runs. For a return, the value is lifted off, the
// stack cut to the block's depth and the value put back: with depth 2 and five values on the
// stack, three remain, the returned one on top.
void EnterFinally(ActionRun& run, ExceptionBlock* block, int32_t state) {
  OwnedAtom value(run.malloc);
  if (state == kReturning) run.ops->PopScriptAtom(&*value);
  while (run.ops->Stack().Count() > block->stackDepth) run.ops->PopAndDiscard();
  if (state == kReturning) run.ops->PushScriptAtomThenResetIt(*value);
  // Marks the block as running its finally part; SettleCompletion makes the saved state pending
  // again once the position has left that part.
  block->active = 1;
  block->context = run.context;
  block->savedState = state;
  Pending(run) = kNoCompletion;
  run.JumpTo(block->finallyStart);
}

}  // namespace

namespace actions {

// Runs before each action: it drops blocks the position has left, revives a completion whose
// finally part is over, then offers what is pending to the blocks from the innermost out.
ActionFlow SettleCompletion(ActionRun& run) {
  ActionContext* context = run.context;
  // The common case: no try block and nothing pending.
  if (!context->exceptionBlocks && Pending(run) == kNoCompletion) return ActionFlow::kNext;
  const uint8_t* at = run.Address(run.position);
  // A try body that ends normally loses its block here, and its finally part is then reached as
  // plain code. While something is pending the blocks must stay, since they are what it is offered
  // to.
  if (Pending(run) == kNoCompletion) {
    while (ExceptionBlock* block = context->exceptionBlocks) {
      if (block->active || block->InTry(at)) break;
      context->DropBlock();
    }
  }
  // A block still inside its finally part, or not yet in it, ends this walk. One that has left it
  // hands back the throw or return it held.
  while (ExceptionBlock* block = context->exceptionBlocks) {
    if (!block->active || block->InFinally(at)) break;
    const int32_t saved = block->savedState;
    context->DropBlock();
    if (saved != kNoCompletion) Pending(run) = saved;
  }
  for (;;) {
    const int32_t state = Pending(run);
    if (state == kNoCompletion) return ActionFlow::kNext;
    ExceptionBlock* block = context->exceptionBlocks;
    // No block is left to take it. A return is complete at this point, while a throw stays pending
    // after the entry ends.
    if (!block) {
      if (state == kReturning) {
        Pending(run) = kNoCompletion;
        run.returned = true;
      }
      return ActionFlow::kEndEntry;
    }
    // A completion that comes up inside a finally part replaces the one the block had saved, so
    // the block goes without giving it back.
    if (block->active) {
      context->DropBlock();
      continue;
    }
    // Only a throw enters a catch part; a return passes it by and looks for a finally part.
    if (state == kThrowing && block->catchStart) {
      EnterCatch(run, block);
      // EnterCatch set the next position only. The action about to run must be read from there, so
      // the current position follows.
      run.position = run.next;
      return ActionFlow::kNext;
    }
    if (block->finallyStart) {
      EnterFinally(run, block, state);
      run.position = run.next;
      return ActionFlow::kNext;
    }
    // This block has no part for the completion, such as a return inside a try with only a catch;
    // the next block out is asked.
    context->DropBlock();
  }
}

ActionFlow Jump(ActionRun& run) {
  PayloadReader reader(run);
  const int16_t offset = reader.S16();
  if (reader.Short()) return run.BadData();
  // The offset counts from the end of the record: with next at 102, an offset of -12 goes on at
  // 90. The target may lie before base, as far as the back extent allows.
  run.next += offset;
  return run.InBounds(run.next) ? ActionFlow::kNext : run.BadData();
}

ActionFlow If(ActionRun& run) {
  PayloadReader reader(run);
  const int16_t offset = reader.S16();
  if (reader.Short()) return run.BadData();
  OwnedAtom condition(run.malloc);
  run.ops->PopScriptAtom(&*condition);
  // The condition is popped whichever way it goes, and a false one leaves next at the following
  // record.
  if (!run.ops->ToBoolean(*condition)) return ActionFlow::kNext;
  run.next += offset;
  return run.InBounds(run.next) ? ActionFlow::kNext : run.BadData();
}

// Only records the ranges of the parts, which follow the record back to back; the try body then
// runs as ordinary actions until SettleCompletion acts on the block.
ActionFlow Try(ActionRun& run) {
  PayloadReader reader(run);
  const uint8_t flags = reader.U8();
  const int32_t trySize = reader.U16();
  const int32_t catchSize = reader.U16();
  const int32_t finallySize = reader.U16();
  int32_t catchRegister = -1;
  const char* catchName = nullptr;
  if (flags & kTryCatchInRegister) {
    catchRegister = reader.U8();
  } else {
    catchName = reader.String();
  }
  if (reader.Short()) return run.BadData();
  const bool hasCatch = (flags & kTryHasCatch) != 0;
  const bool hasFinally = (flags & kTryHasFinally) != 0;
  // With neither part, or with both of them empty, there is nothing to enter and the body runs
  // without a block.
  if ((!hasCatch && !hasFinally) || (catchSize == 0 && finallySize == 0)) return ActionFlow::kNext;
  // The bodies must lie in the entry's bytes, or the addresses kept would point past them.
  if (run.next + trySize + catchSize + finallySize > run.endBound) return run.BadData();
  ExceptionBlock* block =
      static_cast<ExceptionBlock*>(AllocatorAlloc(run.host->PlayerAllocator(), sizeof(ExceptionBlock)));
  if (!block) return ActionFlow::kNext;
  const uint8_t* start = run.Address(run.next);
  block->allocator = run.malloc;
  block->tryStart = start;
  block->tryEnd = start + trySize;
  // With next at 50 and sizes 20, 10 and 5, the try part is 50 to 70, the catch 70 to 80 and the
  // finally 80 to 85. A part the flags leave out gets null addresses, which is how
  // SettleCompletion knows it is absent.
  block->catchStart = hasCatch ? block->tryEnd : nullptr;
  block->catchEnd = hasCatch ? block->tryEnd + catchSize : nullptr;
  block->finallyStart = hasFinally ? block->tryEnd + catchSize : nullptr;
  block->finallyEnd = hasFinally ? block->finallyStart + finallySize : nullptr;
  // Values pushed before the try survive a throw; those above this depth are discarded when the
  // block is left through its catch or finally.
  block->stackDepth = run.ops->Stack().Count();
  block->catchRegister = catchRegister;
  block->active = 0;
  block->savedState = 0;
  block->context = run.context;
  block->catchName = catchRegister < 0 ? CopyName(run.malloc, catchName) : nullptr;
  run.context->PushBlock(block);
  return ActionFlow::kNext;
}

ActionFlow Throw(ActionRun& run) {
  ActionContext* context = run.context;
  // A throw out of a finally part overrides the completion saved there, so that block goes first.
  if (context->exceptionBlocks && context->exceptionBlocks->active) context->DropBlock();
  if (Pending(run) == kReturning) run.ops->PopAndDiscard();
  if (Pending(run) == kThrowing) run.ops->PopException(nullptr);
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  run.ops->PushException(*value);
  Pending(run) = kThrowing;
  // The jump to a catch or finally part is not made here but by SettleCompletion before the next
  // action.
  return ActionFlow::kNext;
}

// The returned value is not popped on any path; it stays on top of the stack for whoever takes the
// result.
ActionFlow Return(ActionRun& run) {
  ActionContext* context = run.context;
  ExceptionBlock* block = context->exceptionBlocks;
  // A return inside a finally part overrides what the block saved: a held throw gives up its
  // exception, and the entry ends at once.
  if (block && block->active) {
    if (block->savedState == kThrowing) run.ops->PopException(nullptr);
    Pending(run) = kNoCompletion;
    run.returned = true;
    return ActionFlow::kEndEntry;
  }
  // Inside a try the return only becomes pending, so that SettleCompletion can run a finally part
  // before the entry ends.
  if (block) {
    Pending(run) = kReturning;
    return ActionFlow::kNext;
  }
  int32_t& pending = Pending(run);
  if (pending == kThrowing) run.ops->PopException(nullptr);
  pending = kNoCompletion;
  run.returned = true;
  return ActionFlow::kEndEntry;
}

ActionFlow With(ActionRun& run) {
  PayloadReader reader(run);
  const int32_t size = reader.U16();
  if (reader.Short()) return run.BadData();
  OwnedAtom value(run.malloc);
  run.ops->PopScriptAtom(&*value);
  ScriptObject* object = run.ops->ToObject(*value);
  ScopeChain& chain = run.context->scopeChain;
  // The body is skipped as a whole when it cannot get its scope: with next at 40 and size 25, the
  // run goes on at 65. The value has been popped by then either way.
  if (!object || chain.IsFull() || run.next + size > run.endBound) {
    run.next += size;
    return ActionFlow::kNext;
  }
  ScriptObjectHandle* handle = ScriptObjectHandle::New(run.runtime, object, true);
  if (!handle) return run.BadData();
  // The object is in scope only for the bytes of the body.
  handle->SetWithPtrs(run.Address(run.next), run.Address(run.next + size));
  chain.Push(handle);
  return ActionFlow::kNext;
}

ActionFlow CallFrame(ActionRun& run) {
  ScriptMachineHost* host = run.host;
  if (host->CallDepthReached()) {
    host->StackLimitReached();
    return ActionFlow::kNext;
  }
  ScratchText frameText(run.malloc, run.ops->Pop());
  ActionContext* context = ActionContext::Create(host);
  if (!context) return ActionFlow::kNext;
  int32_t frame = 0;
  ScriptThread* thread = host->ResolveFrame(frameText.Get(), run.RefreshTarget(), &frame);
  if (!thread || !context->MakeOwnList()) {
    ActionContext::Free(context);
    return ActionFlow::kNext;
  }
  // The entry stays queued below the new context, so its start is moved past this record first;
  // otherwise it would run the call again on coming back.
  run.MoveEntryTo(run.next);
  // The frame's actions run in the sandbox of the calling entry.
  if (!host->QueueFrameActions(thread, frame, context->list, run.entry ? run.entry->context : nullptr)) {
    ActionContext::Free(context);
    return run.BadData();
  }
  context->version = run.version;
  // Until this succeeds the new context belongs to this handler, which frees it on each failure;
  // afterwards it must not.
  if (!host->PushContext(context)) {
    ActionContext::Free(context);
    return ActionFlow::kEndEntry;
  }
  return ActionFlow::kSwitch;
}

namespace {

// Skips a definition's parameter table and reads its body size; false when the record
// is too short for it.
bool SkipParameters(PayloadReader& reader, bool function2, int32_t* bodySize) {
  const int32_t parameters = reader.U16();
  if (function2) {
    reader.U8();
    reader.U16();
  }
  // The count comes from the record, so the loop also stops once the reader runs short instead of
  // going through up to 65535 parameters.
  for (int32_t i = 0; i < parameters && !reader.Short(); ++i) {
    if (function2) reader.U8();
    reader.String();
  }
  *bodySize = reader.U16();
  // A reader that has run short stays so, which lets one check at the end cover all the reads.
  return !reader.Short();
}

// A new function object with its prototype object, linked both ways; false when memory
// runs out.
bool MakeFunction(ActionRun& run, ScriptAtom* function) {
  OwnedAtom prototype(run.malloc);
  if (!function->NewFunction(run.runtime) || !prototype->NewObject(run.runtime, false)) return false;
  ScriptObject* object = function->GetScriptObject();
  // Functions are instances of Function and their prototypes plain objects.
  run.host->MakeInstanceOf(object, "Function");
  LinkToObjectPrototype(run, prototype->GetScriptObject());
  // This must come before the prototype slot is set, because that call resets the atom the
  // prototype object is reached through here.
  prototype->GetScriptObject()->SetSlot("constructor", *function, false, kSlotDontEnum | kSlotDontDelete);
  object->SetSlotThenResetSrc("prototype", *prototype, false, kSlotDontEnum | kSlotDontDelete);
  return true;
}

}  // namespace

// The function keeps its parameter table and body (decoded when it is called), the pool
// and the scope chain in force here.
ActionFlow DefineFunction(ActionRun& run, bool function2) {
  PayloadReader reader(run);
  const char* name = reader.String();
  // Just past the name and its NUL: with the payload at 10 and the name "add", the table starts at
  // 14.
  const int32_t parameterTable = run.payload + (name ? int32_t(std::strlen(name)) + 1 : 0);
  int32_t bodySize = 0;
  if (!name || !SkipParameters(reader, function2, &bodySize)) return run.BadData();
  // The body follows the record. Stepping over it now means the run goes on behind it even if the
  // function cannot be made.
  run.next += bodySize;
  if (!run.InBounds(run.next)) return run.BadData();
  OwnedAtom function(run.malloc);
  if (!MakeFunction(run, &*function)) return ActionFlow::kNext;
  auto* object = static_cast<FunctionScriptObject*>(function->GetScriptObject());
  ActionContext* context = run.context;
  ScriptPlayer* hint = run.host->MovieOf(run.target);
  // The second length covers the parameter table, the body size and the body: from a table at 14
  // to a next position of 60, that is 46 bytes.
  object->SetFunctionData(run.host, run.Address(run.payload), parameterTable - run.payload, run.next - parameterTable,
                          context->constantPool, hint, &context->scopeChain, function2);
  // A function without a name is a value for the code that follows; a named one is stored and
  // leaves nothing on the stack.
  if (!*name) {
    run.ops->PushScriptAtomThenResetIt(*function);
    return ActionFlow::kNext;
  }
  // From version 6 on, a function named inside a function call becomes a local of that call.
  // Elsewhere it goes to the target's timeline object, and with no target either it is dropped.
  ScriptObject* home =
      context->IsFunctionCall() && context->ownsList && run.version >= 6 ? context->activation : nullptr;
  if (!home && run.target) home = run.host->TimelineObject(run.target);
  if (home) home->SetSlotThenResetSrc(name, *function, false, home == context->activation ? kSlotDontDelete : 0);
  return ActionFlow::kNext;
}

ActionFlow Extends(ActionRun& run) {
  OwnedAtom superclass(run.malloc);
  OwnedAtom subclass(run.malloc);
  // The superclass lies on top of the stack, with the subclass below it.
  run.ops->PopScriptAtom(&*superclass);
  run.ops->PopScriptAtom(&*subclass);
  ScriptObject* super = run.ops->ToObject(*superclass);
  ScriptObject* sub = run.ops->ToObject(*subclass);
  OwnedAtom made(run.malloc);
  if (!super || !sub || !made->NewObject(run.runtime, false)) return ActionFlow::kNext;
  ScriptObject* object = made->GetScriptObject();
  // The new object inherits from the superclass's prototype, and subclass instances reach the
  // inherited members through it.
  if (ScriptVariable* prototype = super->FindVariable("prototype")) object->SetPrototypeProperty(prototype->value, 0);
  const uint16_t hidden = run.version <= 5 ? uint16_t(kSlotDontEnum | kSlotHiddenFromObjectRead) : kSlotDontEnum;
  object->SetSlot("__constructor__", *superclass, false, hidden);
  // The subclass gets a new prototype object, so members placed on its earlier one are not carried
  // over.
  sub->SetSlotThenResetSrc("prototype", *made, false, kSlotDontEnum | kSlotDontDelete);
  return ActionFlow::kNext;
}

}  // namespace actions
