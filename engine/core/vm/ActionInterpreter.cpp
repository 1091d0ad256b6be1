// The interpreter's loop over one entry's action records (ActionInterpreter.h): the dispatch
// over the action codes (ActionCodes.h), where each case goes straight to its action's
// operation (ActionRun.h), which decodes the record's operands; the loop keeps the bounds,
// the try blocks, the with scopes and the script-time countdown.
#include "core/vm/ActionInterpreter.h"

#include "net/security/EnterSecurityContext.h"

#include "core/vm/ActionContext.h"
#include "core/vm/ActionRun.h"
#include "core/vm/DecodedLoop.h"
#include "core/vm/FunctionScriptObject.h"
#include "core/vm/ScriptMachineHost.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "public/ZI_Fncs.h"
#include "script/OperandStack.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <climits>
#include <new>

namespace actionswitches {
bool fastPaths = true;
bool loopDecoding = true;
}  // namespace actionswitches

#ifdef VIREO_INVARIANT_CHECKS
void SetActionFastPaths(bool on) { actionswitches::fastPaths = on; }
void SetLoopDecoding(bool on) { actionswitches::loopDecoding = on; }
#else
void SetActionFastPaths(bool) {}
void SetLoopDecoding(bool) {}
#endif

ActionInterpreter::ActionInterpreter(ScriptMachineHost* host) : scriptsStopped_(host->ScriptsStoppedFlag()) {
  run_.host = host;
  run_.halted = host->HaltedFlag();
  run_.ops = host->Operations();
  run_.runtime = host->Runtime();
  run_.malloc = run_.runtime ? run_.runtime->chunkMalloc : nullptr;
}

// DoActionCleanUp: the run's registers go, and so does its count.
ActionInterpreter::~ActionInterpreter() {
  DropLightFrames();
  AllocatorFree(lightFrames_);
  ReleaseBodyForms();
  for (ScriptAtom& value : run_.registers) value.Reset(run_.malloc);
}

void ActionInterpreter::LeftContext(int16_t callKind, bool pendingCompletion) {
  LeaveCalledContext(callKind, pendingCompletion);
}

__attribute__((always_inline)) inline void ActionInterpreter::LeaveCalledContext(int16_t callKind,
                                                                                 bool pendingCompletion) {
  if (callKind == ActionContext::kCallForResult && !run_.returned && !pendingCompletion)
    run_.ops->PushForOneScriptAtom();
  if (callKind == ActionContext::kCallDiscardingResult && run_.returned && !pendingCompletion)
    run_.ops->PopAndDiscard();
  run_.returned = false;
  run_.returnedInto = true;
}

namespace {

// Frees a hot loop's decoded form and takes its bytes off the host's count.
void DropDecodedLoop(ActionRun& run, DecodedLoop* loop) {
  if (!loop) return;
  run.host->RunCounters().decodedBytes -= uint32_t(loop->Size());
  DecodedLoop::Destroy(run.malloc, loop);
}

// An append whose records reach the time-out check: they are charged one by one as the
// record path charges them (the join's text work with the join), and the check is made where
// the countdown reaches 0. The register holds the appended text already; where the check falls
// between the join and the store, it is made with the join on the stack, and a run it ends is
// left as the record path leaves it: the joined text on the stack, the register's text as it
// was. The countdown after the records; 0 when the run ends.
__attribute__((noinline)) uint16_t AppendReachesCheck(ActionRun& run, ScriptRunCounters& counters,
                                                      const DecodedRecord& step, int32_t keptUnits, uint32_t work,
                                                      const bool* stopped, const bool* runtimeAbort,
                                                      uint16_t countdown) {
  OperandStack& stack = run.ops->Stack();
  // The push leaves the countdown above 0 (the step is taken only above its records).
  uint32_t left = uint32_t(countdown) - 1;
  left = work >= left ? 1 : left - work;
  for (int record = 2; record <= step.fastRecords; ++record) {
    if (--left != 0) continue;
    ScriptAtom* joined = record == 2 ? stack.PushUndefined() : nullptr;
    counters.actionCountdown = counters.actionsPerCheck;
    run.host->CheckScriptTime();
    left = counters.actionsPerCheck;
    if (run.entry->actions == nullptr || run.returned || *stopped || *runtimeAbort) {
      if (joined) {
        joined->Copy(run.malloc, *step.store);
        GlintString16 before(step.store->GetStringRep16(), 0, keptUnits);
        if (!before.Body() || !step.store->SetString(run.malloc, before)) step.store->Reset(run.malloc);
      }
      return 0;
    }
    if (joined) stack.PopAndDiscard();
  }
  return uint16_t(left);
}

// The push's value k as the name of a read or store taken with it: a text the record made
// already, short enough to charge no text work; null where the records run one by one.
StringRep16* KeptName(const ActionRun& run, const DecodedRecord& push, int k) {
  if (push.kinds[k] != DecodedRecord::kTextValue || push.textVersion != run.version) return nullptr;
  StringRep16* name = push.texts[k].GetPlainString();
  if (!name || push.textCodePage != run.CodePage() || size_t(name->Length()) >= ScriptRuntime::kTextPerAction) {
    return nullptr;
  }
  return name;
}

// The slot the GetVariable record read finds for the name the push's text k gives, as the read
// fused with the push finds it; null where the records run one by one.
const ScriptVariable* DecodedVariableRead(ActionRun& run, const DecodedRecord& push, int k, const DecodedRecord& read,
                                          const ScriptThread* target) {
  StringRep16* name = KeptName(run, push, k);
  return name ? actions::RememberedVariableRead(run, read.remembered, target, name) : nullptr;
}

// The slot the SetVariable record write stores into plainly for the name the push's text k
// gives, as it stores through its remembered slot; null where the records run one by one.
ScriptVariable* DecodedVariableWrite(ActionRun& run, const DecodedRecord& push, int k, const DecodedRecord& write,
                                     const ScriptThread* target) {
  StringRep16* name = KeptName(run, push, k);
  ScriptVariable* slot = name ? actions::RememberedVariableOf(run, write.remembered, target, name) : nullptr;
  return slot && write.remembered.object->TakesPlainStore(slot) ? slot : nullptr;
}

// An inline integer stepped by 1 (down when subtract), as an Increment or Decrement leaves it;
// false where the result leaves the inline range.
bool StepInline(int32_t* x, bool subtract) {
  *x = subtract ? *x - 1 : *x + 1;
  return *x >= 0 && *x <= ScriptAtom::kMaxInlineInteger;
}

// An inline integer stored plainly into the slot, as the stack value holding it moves in.
void StorePlainInteger(ChunkMalloc* malloc, ScriptObject* owner, ScriptVariable* slot, int32_t value) {
  ScriptAtom result;
  result.SetInt(malloc, value);
  owner->StorePlain(slot, result);
}

// The number an operator made, stored plainly into the slot as the stack value it would have
// pushed moves in: inline where it can be, else boxed, the slot's own box taking it where it
// has one. False, with nothing done, where no box could be had.
bool StoreDecodedNumber(ChunkMalloc* malloc, ScriptObject* owner, ScriptVariable* slot, double value) {
  if (!slot->value.HasOrigin() && slot->value.IsNumber()) {
    slot->IncreaseCounter();
    slot->value.SetPlainNumberDirect(malloc, value);  // a boxed word takes any number
    return true;
  }
  ScriptAtom result;
  if (!result.SetNumber(malloc, value)) {
    result.Reset(malloc);
    return false;
  }
  owner->StorePlain(slot, result);
  return true;
}

// A register group's operands as plain integers: each a register of the run's file holding
// one, or the group's own integer; false where either is anything else.
__attribute__((always_inline)) inline bool RegisterOperands(const DecodedRecord& step, const ScriptAtom* registers,
                                                            int32_t registerCount, int32_t* x, int32_t* y) {
  int32_t* const out[2] = {x, y};
  for (int i = 0; i < 2; ++i) {
    const int32_t index = step.operandRegisters[i];
    if (index == DecodedRecord::kNoRegister) {
      *out[i] = step.operandIntegers[i];
    } else if (uint32_t(index) >= uint32_t(registerCount) || !registers[index].GetPlainInteger(out[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

ActionInterpreter::EntryEnd ActionInterpreter::RunEntry(ActionContext* context, ActionEntry* entry) {
  run_.context = context;
  bool prepared = PrepareEntry(entry);
  HotLoop hot;
  for (;;) {
    EntryEnd end = EntryEnd::kStop;
    if (prepared) {
      run_.context->list->running = run_.entry;
      const ActionFlow flow = LoopRecords(&hot);
      // The decoded records may have gone into calls and out of them: the run's context and
      // entry are the ones it ended in.
      ActionEntry* running = run_.entry;
      run_.context->list->running = nullptr;
      if (unprepared_) {
        unprepared_ = false;
        prepared = false;
        continue;
      }
      if (returnRefused_) {
        returnRefused_ = false;
        DropHot(&hot);
        DropPlaces();
        return EntryEnd::kStop;
      }
      // The code of a light frame's call ended where the context's would have ended.
      if (flow != ActionFlow::kSwitch && flow != ActionFlow::kBadData && InLightFrame() && !Stopped()) {
        if (ReturnFromLightFrame(&hot)) {
          prepared = true;
          continue;
        }
        if (unprepared_) {
          unprepared_ = false;
          prepared = false;
          continue;
        }
        // The entry went under a leaf's call: the call ends first, as its own context would
        // (its entry went with the same timeline's), and the entry's run after it.
        if (InLightFrame() && lightFrames_[lightCount_ - 1].leaf) EndTopLightFrame();
      }
      if (flow == ActionFlow::kSwitch && EnterCall(&hot)) {
        prepared = PrepareEntry(run_.context->list->head);
        if (prepared) TakeBodyForm(&hot);
        continue;
      }
      end = EndOf(running, flow);
    }
    if (callDepth_ > 0) {
      // A callee's entry ended: the walk would run the context's next entry, or pop the
      // context once it has none.
      if (end == EntryEnd::kDone) end = run_.context->list->head ? EntryEnd::kSwitched : EntryEnd::kStop;
      if (end == EntryEnd::kStop && !Stopped() && ReturnFromCall(&hot)) {
        prepared = true;
        continue;
      }
    }
    DropHot(&hot);
    DropPlaces();
    return end;
  }
}

ActionInterpreter::EntryEnd ActionInterpreter::EndOf(ActionEntry* entry, ActionFlow flow) {
  if (flow == ActionFlow::kBadData) return EntryEnd::kBadData;
  if (flow == ActionFlow::kSwitch) return EntryEnd::kSwitched;
  if (Stopped()) return EntryEnd::kStop;
  ActionContext* context = run_.context;
  const bool functionReturn = run_.returned && context->callKind != ActionContext::kQueued;
  if (functionReturn ||
      (run_.host->RunCounters().pendingCompletion == 1 && context->callKind != ActionContext::kQueued)) {
    // The function's context ends here; its caller takes the result or the exception.
    return EntryEnd::kStop;
  }
  LeaveEntry(entry, run_.returned);
  return EntryEnd::kDone;
}

__attribute__((always_inline)) inline bool ActionInterpreter::EnterCall(HotLoop* hot) {
  ScriptMachineHost* host = run_.host;
  ActionContext* caller = run_.context;
  ActionContext* callee = host->TopContext();
  // One context pushed on the caller, of a call with a list of its own (the walk asks the
  // constructor and init queues nothing then), whose code runs under the movie already
  // active (the walk would enter it again).
  if (!ActionFastPaths() || !callee || callee->next != caller || callee->callKind == ActionContext::kQueued ||
      !callee->ownsList || !callee->list) {
    return false;
  }
  ActionEntry* entry = callee->list->head;
  if (!entry || !entry->actions) return false;
  // The run's entry runs under its timeline's movie (the walk entered it so, or a switch found
  // or made it so): a callee of the same timeline runs under it too.
  ScriptThread* thread = entry->thread;
  if (!(thread && thread == run_.entry->thread) && host->MovieOf(thread) != host->ActiveMovie()) return false;
  if (callDepth_ < kKeptPlaces) {
    CallerPlace& place = places_[callDepth_];
    place.base = run_.base;
    place.backExtent = run_.backExtent;
    place.endBound = run_.endBound;
    place.hot = *hot;
    *hot = HotLoop();
  } else {
    DropHot(hot);
  }
  ++callDepth_;
  run_.returnedInto = false;
  run_.context = callee;
  return true;
}

bool ActionInterpreter::ReturnFromCall(HotLoop* hot) {
  ScriptMachineHost* host = run_.host;
  ActionContext* callee = run_.context;
  ActionContext* caller = callee->next;
  ActionEntry* entry = caller ? caller->list->head : nullptr;
  // The walk would pop the callee, find both class queues empty and run the entry at the
  // head of the caller's list.
  if (host->TopContext() != callee || !entry || !entry->actions || host->ClassActionsWaiting()) return false;
  // The callee's form goes (the hot loop is set below).
  if (!hot->shared) DropDecodedLoop(run_, hot->loop);
  --callDepth_;
  const int16_t kind = callee->callKind;
  if (lightCount_ > 0) EndLightFramesOf(callee);
  const bool pending = host->RunCounters().pendingCompletion != 0;
  host->PopTopContext();
  LeaveCalledContext(kind, pending);
  // The caller's code runs under its movie again, as the walk enters it for the entry.
  const bool same = KeepsPrepared(caller, entry);
  ScriptPlayer* movie = same && prepared_.movie ? prepared_.movie : host->MovieOf(entry->thread);
  if (host->ActiveMovie() != movie) host->SetActiveMovie(movie);
  run_.context = caller;
  // The caller goes on where the call moved its entry, seen from where its run began, so
  // that its hot loop's positions still hold.
  CallerPlace* place = callDepth_ < kKeptPlaces ? &places_[callDepth_] : nullptr;
  const int32_t at = place && place->base ? int32_t(entry->actions - place->base) : 0;
  const bool kept = place && place->Holds(at);
  // As the walk, a caller that cannot be prepared again ends its entry's run there.
  const bool prepared = (kept && same && PrepareAgain(entry)) || Prepare(entry, !kept);
  if (prepared && prepared_.entry == entry) prepared_.movie = movie;
  if (prepared && kept) {
    run_.base = place->base;
    run_.backExtent = place->backExtent;
    run_.endBound = place->endBound;
    run_.position = at;
    *hot = place->hot;
  } else {
    *hot = HotLoop();
    if (place) DropHot(&place->hot);
  }
  // The place is written again before a call at this depth keeps anything in it.
  if (place) place->hot.loop = nullptr;
  return prepared;
}

void ActionInterpreter::DropHot(HotLoop* hot) {
  if (!hot->shared) DropDecodedLoop(run_, hot->loop);
  *hot = HotLoop();
}

__attribute__((always_inline)) inline const ActionInterpreter::BodyForm* ActionInterpreter::TakeBodyForm(HotLoop* hot) {
  ScriptObject* function = run_.context->callee;
  if (!function || !LoopDecoding()) return nullptr;
  BodyForm* free = nullptr;
  for (BodyForm& body : bodies_) {
    if (!body.function) {
      if (!free) free = &body;
      continue;
    }
    if (body.function != function || body.base != run_.base || body.backExtent != run_.backExtent ||
        body.endBound != run_.endBound || body.version != run_.version) {
      continue;
    }
    // Code that runs once never pays for decoding: the form is made at the second call.
    if (!body.loop && ++body.calls >= 2 && run_.endBound > 0) {
      const int32_t lowest = run_.backExtent == ActionEntry::kUnbounded ? INT32_MIN : -run_.backExtent;
      // The body's registers differ from call to call: the form names none of them, so it
      // groups no register step and reads registers from the run.
      body.loop = DecodedLoop::Create(run_.malloc, run_.base, lowest, run_.endBound, 0, run_.endBound - 1, nullptr, 0,
                                      run_.version);
      if (body.loop) {
        ScriptRunCounters& counters = run_.host->RunCounters();
        counters.decodedBytes += uint32_t(body.loop->Size());
        if (counters.decodedBytes > counters.decodedBytesPeak) counters.decodedBytesPeak = counters.decodedBytes;
      }
    }
    if (body.loop) {
      hot->loop = body.loop;
      hot->shared = true;
    }
    return &body;
  }
  if (!free) return nullptr;
  function->AddRef();
  free->function = function;
  free->base = run_.base;
  free->backExtent = run_.backExtent;
  free->endBound = run_.endBound;
  free->version = run_.version;
  free->calls = 1;
  return free;
}

void ActionInterpreter::ReleaseBodyForms() {
  for (BodyForm& body : bodies_) {
    if (!body.function) continue;
    DropDecodedLoop(run_, body.loop);
    body.function->Release();
    body = BodyForm();
  }
}

void ActionInterpreter::DropPlaces() {
  for (int32_t i = 0; i < callDepth_ && i < kKeptPlaces; ++i) {
    DropHot(&places_[i].hot);
    places_[i] = CallerPlace();
  }
  callDepth_ = 0;
}

// The activation's "this" slot, kept for HoldsTimelineThis while the change counter and the
// case rule it was found under hold; null where the slot cannot be kept (a watch, a property,
// a hidden slot, or none).
ScriptVariable* ActionInterpreter::FindThisSlot(ScriptObject* activation) {
  const ScriptRuntime& runtime = *run_.runtime;
  keptThis_.slot = nullptr;
  if (activation->Aux().watchTable) return nullptr;
  ScriptVariable* slot = activation->FindVariable(runtime.Name(ScriptRuntime::kNameThis));
  if (!slot || slot->property || (slot->flags & kSlotHiddenFromObjectRead)) return nullptr;
  keptThis_ = {activation, slot, runtime.slotChanges, runtime.caseSensitive};
  return slot;
}

// Whether the activation's "this" already is the timeline exactly as the store below would
// leave it, so that storing it again would change nothing: no watch or setter to run, no flag
// the store clears, no origin. A script's overwrite is a different value and is stored over.
// The slot itself is kept from the last time: while the change counter stands, no slot was
// made or removed, no watch or setter added and no flag written, so only its value may have
// changed (a plain store does not move the counter).
__attribute__((always_inline)) inline bool ActionInterpreter::HoldsTimelineThis(ScriptObject* activation,
                                                                                ScriptObject* timeline) {
  if (!ActionFastPaths() || !activation) return false;
  const ScriptRuntime& runtime = *run_.runtime;
  const KeptThis& kept = keptThis_;
  ScriptVariable* slot = kept.slot;
  if (!slot || kept.activation != activation || kept.changes != runtime.slotChanges ||
      kept.caseSensitive != runtime.caseSensitive) {
    slot = FindThisSlot(activation);
    if (!slot) return false;
  }
  // A handle still attached to its object gives that object, as resolving it would.
  ScriptObjectHandle* handle = slot->value.GetPlainMovieClipHandle();
  if (!handle) return false;
  ScriptObject* object = handle->Object();
  return (object ? object : handle->GetScriptObject(true)) == timeline;
}

bool ActionInterpreter::PrepareEntry(ActionEntry* entry, bool bounds) { return Prepare(entry, bounds); }

__attribute__((always_inline)) inline bool ActionInterpreter::Prepare(ActionEntry* entry, bool bounds) {
  ActionContext* context = run_.context;
  ScriptMachineHost* host = run_.host;
  ScriptThread* thread = entry->thread;
  // A function call has set the version of the movie that defined the function: the body
  // runs under it whatever timeline it targets (a call without a target gets the root).
  if (context->callKind == ActionContext::kQueued || context->version <= 0) {
    context->version = host->CodeVersion(thread);
  }
  context->version4 = context->version <= 4 && context->callKind == ActionContext::kQueued;
  SetRunRules(context, entry);
  if (!context->sharedActivation && !context->InitVariables(run_.runtime)) return false;
  // A timeline's object is made on first need: only queued code asks for it.
  if (context->callKind == ActionContext::kQueued) {
    ThreadScriptObject* timeline = thread ? host->TimelineObject(thread) : nullptr;
    if (timeline && !HoldsTimelineThis(context->activation, timeline)) {
      ScriptAtom self;
      self.SetMovieClip(run_.malloc, timeline);
      context->activation->SetSlotThenResetSrc("this", self, false, kSlotDontEnum);
      context->thisThread = thread;
    }
    if (!(run_.returnedInto && context->scopeChain.Count() > 0)) {
      ScopeChain& chain = context->scopeChain;
      chain.Clear();
      chain.Push(run_.runtime, host->GlobalObject(), false);
      if (thread && host->TimelineObject(thread)) chain.Push(run_.runtime, host->TimelineObject(thread), false);
      chain.Push(run_.runtime, context->activation, false);
    }
    if (timeline) {
      // The movie and "this" are kept once a return asks for them.
      prepared_ = {entry, context, context->list, context->list->departures, run_.runtime->slotChanges, timeline};
    }
  }
  SetRunEntry(entry, bounds);
  return true;
}

// Prepare of an entry of a called function's context (EnterCall): no queued code's steps.
__attribute__((always_inline)) inline bool ActionInterpreter::PrepareCalled(ActionEntry* entry) {
  ActionContext* context = run_.context;
  if (context->version <= 0) context->version = run_.host->CodeVersion(entry->thread);
  context->version4 = 0;
  SetRunRules(context, entry);
  if (!context->sharedActivation && !context->InitVariables(run_.runtime)) return false;
  SetRunEntry(entry, true);
  return true;
}

__attribute__((always_inline)) inline void ActionInterpreter::SetRunRules(ActionContext* context,
                                                                          const ActionEntry* entry) {
  run_.version = context->version;
  run_.ops->version4Context = context->version4 != 0;
  run_.ops->swf7Rules = run_.host->CaseSensitiveNames();
  run_.runtime->caseSensitive = run_.ops->swf7Rules;
  run_.runtime->swfVersion = context->version;
  // The entry's code runs under its context and speaks for it (allowDomain opens its doors),
  // as entering the context would make it: library code called by content of its own domain
  // serves that content.
  if (!entry->context || run_.runtime->currentSecurityContext != entry->context) {
    EnterSecurityContext::SwitchTo(run_.runtime, entry->context);
  }
}

__attribute__((always_inline)) inline void ActionInterpreter::SetRunEntry(ActionEntry* entry, bool bounds) {
  ActionContext* context = run_.context;
  run_.entry = entry;
  if (bounds) {
    run_.base = entry->actions;
    run_.backExtent = entry->backExtent;
    run_.endBound = entry->length != ActionEntry::kUnbounded
                        ? entry->length
                        : run_.host->UnboundedCodeLength(entry->thread, entry->actions);
    if (run_.endBound < 0) run_.endBound = 0;
    run_.position = 0;
  }
  if (!run_.returnedInto && (context->targetFlag || context->target)) context->ClearTarget();
  run_.returnedInto = false;
  run_.skip = 0;
  run_.returned = false;
}

__attribute__((always_inline)) inline bool ActionInterpreter::KeepsPrepared(const ActionContext* caller,
                                                                            const ActionEntry* entry) const {
  const PreparedEntry& kept = prepared_;
  return ActionFastPaths() && kept.entry == entry && kept.context == caller && kept.list == caller->list &&
         kept.departures == caller->list->departures && kept.slotChanges == run_.runtime->slotChanges;
}

// Prepare of a queued entry returned into (its scope chain stands), with what KeepsPrepared
// proved the same taken from then: the version the context holds, the timeline's object.
// Only a "this" stored over since sends it to Prepare, which stores the timeline again.
__attribute__((always_inline)) inline bool ActionInterpreter::PrepareAgain(ActionEntry* entry) {
  ActionContext* context = run_.context;
  if (!context->activation || !run_.returnedInto || context->scopeChain.Count() == 0) return false;
  PreparedEntry& kept = prepared_;
  // The "this" slot still holds the handle attached to the timeline that it held when it was
  // last found to: while no slot changed since, the slot is there as it was, and the handle's
  // object is still the timeline (it would lose it only if the object went).
  if (!kept.thisHandle || kept.thisSlot->value.GetPlainMovieClipHandle() != kept.thisHandle ||
      kept.caseSensitive != run_.runtime->caseSensitive) {
    if (!HoldsTimelineThis(context->activation, kept.timeline)) return false;
    ScriptObjectHandle* handle = keptThis_.slot->value.GetPlainMovieClipHandle();
    kept.thisSlot = keptThis_.slot;
    kept.thisHandle = handle->Object() == kept.timeline ? handle : nullptr;
    kept.caseSensitive = keptThis_.caseSensitive;
  }
  SetRunRules(context, entry);
  SetRunEntry(entry, false);
  return true;
}

void ActionInterpreter::LeaveEntry(ActionEntry* entry, bool returned) {
  ActionContext* context = run_.context;
  const bool queued = context->callKind == ActionContext::kQueued;
  if (returned && queued) run_.ops->PopAndDiscard();
  if (queued) context->scopeChain.Clear();
  if (context->list->head == entry) context->list->RemoveHead();
  if (queued && run_.host->RunCounters().pendingCompletion == 1) run_.host->DropUncaughtException();
  if (queued) {
    context->FreeVariables();
    while (context->exceptionBlocks) context->DropBlock();
  }
  run_.returned = false;
}

// Reads the code and length of the record at the position; false when it breaks a bound.
bool ActionInterpreter::ReadRecord() {
  ActionRun& run = run_;
  run.code = run.base[run.position];
  run.payload = run.position + 1;
  run.next = run.payload;
  if (run.code < kFirstActionWithLength) return true;
  if (run.payload + 2 > run.endBound) return false;
  const int32_t length = int32_t(run.base[run.payload]) | (int32_t(run.base[run.payload + 1]) << 8);
  run.payload += 2;
  run.next = run.payload + length;
  return run.InBounds(run.payload) && run.next <= run.endBound;
}

ActionFlow ActionInterpreter::LoopRecords(HotLoop* hot) {
  ActionRun& run = run_;
  ScriptMachineHost* host = run.host;
  ScriptRunCounters& counters = host->RunCounters();
  ActionContext* context = run.context;
  // Handlers never move the entry's bytes or bounds (a call switches contexts instead), so
  // the checks below read them from locals; both bounds are still checked on every record.
  const uint8_t* base = run.base;
  int32_t endBound = run.endBound;
  int32_t lowest = run.backExtent == ActionEntry::kUnbounded ? INT32_MIN : -run.backExtent;
  auto inBounds = [&lowest, &endBound](int32_t at) { return at >= lowest && at <= endBound; };
  const bool* stopped = host->ScriptsStoppedFlag();
  const bool* runtimeAbort = run.runtime ? &run.runtime->scriptAbort : stopped;
  auto aborted = [stopped, runtimeAbort] { return *stopped || *runtimeAbort; };
  ScriptThread* thread = run.entry->thread;
  bool setsThis = context->callKind == ActionContext::kQueued && thread;
  const bool fastPaths = ActionFastPaths();
  for (;;) {
    if (fastPaths && !aborted() && Quiet(counters)) {
      ActionFlow ended = ActionFlow::kNext;
      if (QuietRecords(counters, stopped, runtimeAbort, hot, &ended)) return ended;
      if (run.context != context || run.base != base || run.endBound != endBound) {
        // The decoded records went into a call or out of one: the general loop goes on in
        // the entry the run is in now.
        context = run.context;
        base = run.base;
        endBound = run.endBound;
        lowest = run.backExtent == ActionEntry::kUnbounded ? INT32_MIN : -run.backExtent;
        thread = run.entry->thread;
        setsThis = context->callKind == ActionContext::kQueued && thread;
      }
    }
    if (context->exceptionBlocks || counters.pendingCompletion != 0) {
      ActionFlow settled = actions::SettleCompletion(run);
      if (settled != ActionFlow::kNext) return settled;
    }
    if (context->scopeChain.WithCount() > 0) context->scopeChain.PurgeWith(base + run.position);
    if (aborted()) return ActionFlow::kEndEntry;
    const int32_t position = run.position;
    if (!inBounds(position)) break;
    if (position >= endBound || base[position] == ActionByte(ActionCode::kEnd)) return ActionFlow::kEndEntry;
    if (setsThis && thread != context->thisThread) {
      if (ThreadScriptObject* timeline = host->TimelineObject(thread)) {
        ScriptAtom self;
        self.SetMovieClip(run.malloc, timeline);
        context->activation->SetSlotThenResetSrc("this", self, false, kSlotDontEnum);
        context->thisThread = thread;
      }
    }
    if (!ReadRecord()) break;
    ActionFlow flow = ActionFlow::kNext;
    if (run.skip > 0) {
      --run.skip;
    } else {
      run.target = context->targetFlag ? context->target : thread;
      flow = Dispatch();
    }
    if (*run.halted) return ActionFlow::kBadData;
    if (flow == ActionFlow::kBadData || !inBounds(run.position)) break;
    if (run.runtime && run.runtime->workUnits) {
      // Work on long texts brings the time-out check nearer.
      const uint32_t units = run.runtime->workUnits;
      run.runtime->workUnits = 0;
      uint16_t& countdown = counters.actionCountdown;
      countdown = units >= countdown ? uint16_t(1) : uint16_t(countdown - units);
    }
    if (--counters.actionCountdown == 0) {
      counters.actionCountdown = counters.actionsPerCheck;
      host->CheckScriptTime();
    }
    if (flow != ActionFlow::kNext) return flow;
    if (run.entry->actions == nullptr) return ActionFlow::kEndEntry;  // cancelled meanwhile
    if (run.returned || aborted()) return ActionFlow::kEndEntry;
    run.position = run.next;
    if (!inBounds(run.position)) break;
  }
  return run.BadData();
}

// The loop checks the abort flags itself before it asks.
__attribute__((always_inline)) inline bool ActionInterpreter::Quiet(const ScriptRunCounters& counters) const {
  const ActionRun& run = run_;
  const ActionContext* context = run.context;
  if (context->exceptionBlocks || counters.pendingCompletion != 0) return false;
  if (context->scopeChain.WithCount() > 0 || run.skip > 0 || run.returned || *run.halted) return false;
  if (run.runtime && run.runtime->workUnits) return false;
  ScriptThread* const thread = run.entry->thread;
  if (context->callKind == ActionContext::kQueued && thread && thread != context->thisThread) return false;
  return run.entry->actions != nullptr;
}

// The quiet set: records whose work cannot run script code, throw, halt, stop scripts, open
// a scope or charge text work, so that between two of them none of the general loop's checks
// of that state can change. What remains per record is the bounds, the End byte, the record's
// own length and the countdown. A record outside the set, or one whose operands would take
// its action off the inline-integer path, goes back to the general loop untouched.
bool ActionInterpreter::QuietRecords(ScriptRunCounters& counters, const bool* stopped, const bool* runtimeAbort,
                                     HotLoop* hot, ActionFlow* flow) {
  ActionRun& run = run_;
  if (hot->loop && hot->loop->Covers(run.position)) {
    // The general loop mostly ran the record the form left it, and comes back after it.
    const DecodedLoop& loop = *hot->loop;
    const int32_t index = run.position == hot->resumePosition && hot->resumeIndex != DecodedRecord::kNowhere
                              ? hot->resumeIndex
                          : run.position == loop.Head() ? 0
                                                        : loop.IndexOf(run.position);
    if (index != DecodedRecord::kNowhere)
      return DecodedRecords(*hot->loop, index, counters, stopped, runtimeAbort, hot, flow);
  }
  const uint8_t* const base = run.base;
  const int32_t endBound = run.endBound;
  const int32_t lowest = run.backExtent == ActionEntry::kUnbounded ? INT32_MIN : -run.backExtent;
  auto inBounds = [lowest, endBound](int32_t at) { return at >= lowest && at <= endBound; };
  OperandStack& stack = run.ops->Stack();
  ChunkMalloc* const malloc = run.malloc;
  uint16_t& countdown = counters.actionCountdown;
  using A = ActionCode;
  for (;;) {
    const int32_t position = run.position;
    if (position < lowest || position >= endBound) return false;
    if (hot->loop && position == hot->loop->Head()) {
      return DecodedRecords(*hot->loop, 0, counters, stopped, runtimeAbort, hot, flow);
    }
    const uint8_t code = base[position];
    int32_t payload = position + 1;
    int32_t next = payload;
    if (code >= kFirstActionWithLength) {
      if (payload + 2 > endBound) return false;
      next = payload + 2 + (int32_t(base[payload]) | (int32_t(base[payload + 1]) << 8));
      payload += 2;
      if (next > endBound) return false;
    }
    run.code = code;
    run.payload = payload;
    run.next = next;
    switch (A(code)) {
      case A::kPush:
        actions::Push(run);
        break;
      case A::kPop:
        stack.PopAndDiscard();
        break;
      case A::kStoreRegister:
        actions::StoreRegister(run);
        break;
      case A::kJump: {
        if (next - payload < 2) return false;
        const int32_t target = next + int16_t(base[payload] | (base[payload + 1] << 8));
        if (!inBounds(target)) return false;
        run.next = target;
        break;
      }
      case A::kIf: {
        const ScriptAtom* top = stack.Peek(0);
        bool taken = false;
        int32_t number = 0;
        if (next - payload < 2 || !top) return false;
        if (top->GetPlainInteger(&number)) {
          taken = number != 0;
        } else if (!top->GetPlainBoolean(&taken)) {
          return false;
        }
        const int32_t target = next + int16_t(base[payload] | (base[payload + 1] << 8));
        if (taken && !inBounds(target)) return false;
        stack.PopAndDiscard();
        if (taken) run.next = target;
        break;
      }
      case A::kAdd:
      case A::kAdd2:
      case A::kSubtract:
      case A::kLess2:
      case A::kGreater: {
        int32_t a = 0;
        int32_t b = 0;
        const ScriptAtom* second = stack.Peek(1);
        if (!second || !second->GetPlainInteger(&a) || !stack.Peek(0)->GetPlainInteger(&b)) {
          // Other numbers take the operators' own number forms, which call no script code.
          if (stack.StackContainsTwoNumbers() < 0) return false;
          if (A(code) == A::kLess2) {
            actions::Less2(run);
          } else if (A(code) == A::kGreater) {
            actions::Greater(run);
          } else if (A(code) == A::kSubtract) {
            run.ops->prvActionSubtract();
          } else {
            run.ops->prvActionAdd();
          }
          break;
        }
        stack.PopAndDiscard();
        if (A(code) == A::kLess2 || A(code) == A::kGreater) {
          stack.PopAndDiscard();
          actions::BoolCheck(run, A(code) == A::kLess2 ? a < b : b < a);
        } else {
          // Inline integers are at most 28 bits: neither result overflows.
          stack.Peek(0)->SetInt(malloc, A(code) == A::kSubtract ? a - b : a + b);
        }
        break;
      }
      case A::kIncrement:
      case A::kDecrement: {
        ScriptAtom* top = stack.Peek(0);
        int32_t value = 0;
        if (!top || !top->GetPlainInteger(&value)) {
          if (stack.StackContainsNumber() < 0) return false;
          if (A(code) == A::kIncrement) {
            run.ops->prvActionIncrement();
          } else {
            run.ops->prvActionDecrement();
          }
          break;
        }
        top->SetInt(malloc, A(code) == A::kIncrement ? value + 1 : value - 1);
        break;
      }
      case A::kMultiply:
      case A::kModulo:
      case A::kDivide:
        if (stack.StackContainsTwoNumbers() < 0) return false;
        if (A(code) == A::kMultiply) {
          run.ops->prvActionMultiply();
        } else if (A(code) == A::kModulo) {
          run.ops->prvActionModulo();
        } else {
          actions::Divide(run);
        }
        break;
      default:
        return false;
    }
    if (run.next <= position) BranchedBack(hot, run.next, position);
    // The general loop's tail: the time-out check where it always is, then the next record.
    if (--countdown == 0) {
      countdown = counters.actionsPerCheck;
      run.host->CheckScriptTime();
      if (run.entry->actions == nullptr || run.returned || *stopped || *runtimeAbort) {
        *flow = ActionFlow::kEndEntry;
        return true;
      }
      run.position = run.next;
      if (!inBounds(run.position)) break;
      return false;
    }
    run.position = run.next;
    if (!inBounds(run.position)) break;
  }
  *flow = run.BadData();
  return true;
}

void ActionInterpreter::BranchedBack(HotLoop* hot, int32_t head, int32_t last) {
  // A loop is decoded the second time its branch is taken, so that code that runs once
  // never pays for it; a run that keeps finding new loops stops decoding after a few.
  constexpr int32_t kBranchesBeforeDecoding = 2;
  constexpr int32_t kMostDecodes = 8;
  if (++hot->branchesBack < kBranchesBeforeDecoding || hot->decodes >= kMostDecodes || !LoopDecoding()) return;
  if (hot->loop && !hot->shared && hot->loop->Covers(head)) return;
  ActionRun& run = run_;
  const int32_t lowest = run.backExtent == ActionEntry::kUnbounded ? INT32_MIN : -run.backExtent;
  ++hot->decodes;
  if (!hot->shared) DropDecodedLoop(run, hot->loop);
  hot->shared = false;
  hot->resumePosition = DecodedRecord::kNowhere;
  ActionContext* context = run.context;
  ScriptAtom* registers = context->registers ? context->registers : run.registers;
  const int32_t registerCount = context->registers ? context->registerCount : ActionRun::kGlobalRegisters;
  hot->loop = DecodedLoop::Create(run.malloc, run.base, lowest, run.endBound, head, last, registers, registerCount,
                                  run.version);
  hot->branchesBack = 0;
  if (hot->loop) {
    ScriptRunCounters& counters = run.host->RunCounters();
    counters.decodedBytes += uint32_t(hot->loop->Size());
    if (counters.decodedBytes > counters.decodedBytesPeak) counters.decodedBytesPeak = counters.decodedBytes;
  }
}

// The quiet records of a decoded loop: the same work and the same checks of state as
// QuietRecords, without reading a record's bytes or checking its bounds again (the form did
// both once). The countdown is kept here and written back whenever the run leaves.
ActionInterpreter::DecodedEnd ActionInterpreter::RunDecoded(const DecodedLoop& loop, int32_t index,
                                                            ScriptRunCounters& counters, const bool* stopped,
                                                            const bool* runtimeAbort, HotLoop* hot, ActionFlow* flow) {
  using R = DecodedRecord;
  using A = ActionCode;
  ActionRun& run = run_;
  // The form, context and registers the run is in: a call or a return switches them all.
  const R* records = loop.Records();
  OperandStack& stack = run.ops->Stack();
  ChunkMalloc* const malloc = run.malloc;
  ScriptOperations* const ops = run.ops;
  ActionContext* context = run.context;
  ScriptAtom* registers = context->registers ? context->registers : run.registers;
  int32_t registerCount = context->registers ? context->registerCount : ActionRun::kGlobalRegisters;
  ScriptThread* thread = run.entry->thread;
  uint16_t countdown = counters.actionCountdown;
  // Leaves for the general loop, which runs the record at position.
  const R* at = records + index;
  auto leave = [&](int32_t position) {
    counters.actionCountdown = countdown;
    run.position = position;
    hot->resumePosition = at->nextPosition;
    hot->resumeIndex = at->next;
    return DecodedEnd::kLeft;
  };
  // Work a handler did on long texts brings the time-out check nearer.
  auto chargeWork = [&run, &countdown] {
    if (run.runtime && run.runtime->workUnits) {
      const uint32_t units = run.runtime->workUnits;
      run.runtime->workUnits = 0;
      countdown = units >= countdown ? uint16_t(1) : uint16_t(countdown - units);
    }
  };
  // The record that ends the run here is charged, and the time-out check made where it falls.
  auto chargeLast = [&run, &countdown, &counters] {
    if (--countdown == 0) {
      counters.actionCountdown = counters.actionsPerCheck;
      run.host->CheckScriptTime();
    } else {
      counters.actionCountdown = countdown;
    }
  };
  // The handlers read the record from the run.
  auto prepare = [&run](const R& record) {
    run.code = record.code;
    run.payload = record.payload;
    run.next = record.end;
  };
  // A name action or call runs its handler as the general loop runs it: the target set and
  // the countdown the counters' while a getter, setter, watch or callee may run code of its
  // own; takeBack brings the countdown back and answers whether the player halted.
  auto handOver = [&](const R& record) {
    prepare(record);
    run.position = record.position;
    run.target = context->targetFlag ? context->target : thread;
    counters.actionCountdown = countdown;
  };
  auto takeBack = [&] {
    countdown = counters.actionCountdown;
    return *run.halted;
  };
  // The pushes a group stands for would need no room the stack does not have. Nothing in
  // the quiet set aborts scripts (the time-out check, which may, ends the run here), so the
  // stack's refusal of pushes while aborted never applies.
  auto room = [&stack] { return stack.Count() + 2 <= stack.Capacity(); };
  // A pushed text: the string the record made for it last time, while the version and code
  // page are the ones it was made under (the entry's bytes do not change while it runs).
  auto pushText = [&run, malloc](const R& record, int k, ScriptAtom* slot) {
    const int codePage = run.CodePage();
    if (record.texts[k].IsString() && record.textCodePage == codePage && record.textVersion == run.version) {
      slot->Copy(malloc, record.texts[k]);
      return;
    }
    const char* text = reinterpret_cast<const char*>(run.base + record.textPositions[k]);
    if (!slot->SetString(malloc, text, run.version, codePage) || !slot->IsString()) return;
    if (record.textCodePage != codePage || record.textVersion != run.version) {
      for (ScriptAtom& kept : record.texts) kept.Reset(malloc);
      record.textCodePage = codePage;
      record.textVersion = run.version;
    }
    record.texts[k].Copy(malloc, *slot);
  };
  // A push's value k into the slot just pushed (undefined): an integer, a register of the
  // file (one outside it pushes undefined), or a text.
  auto pushValue = [&](const R& record, int k, ScriptAtom* slot) {
    if (record.kinds[k] == R::kIntegerValue) {
      slot->SetInt(malloc, record.values[k]);
    } else if (uint32_t(record.values[k]) < uint32_t(registerCount)) {
      slot->Copy(malloc, registers[record.values[k]]);
    } else if (record.kinds[k] == R::kTextValue) {
      pushText(record, k, slot);
    }
  };
  // The slot a name read right after a push would read through its remembered slot, and how
  // many of the push's last values it takes: a GetMember its object (a register) and name, a
  // GetVariable its name, read from the target it would run with.
  auto fusedRead = [&run, &records, &registers, &registerCount, &context, &thread](
                       const R& push, int* taken) -> const ScriptVariable* {
    const int count = push.count;
    if (count < 1 || push.next == R::kNowhere) return nullptr;
    const R& read = records[push.next];
    if (read.op != R::kNameAction || !read.remembered.slot) return nullptr;
    if (A(read.code) == A::kGetVariable) {
      StringRep16* name = KeptName(run, push, count - 1);
      *taken = 1;
      return name ? actions::RememberedVariableRead(run, read.remembered,
                                                    context->targetFlag ? context->target : thread, name)
                  : nullptr;
    }
    if (count < 2 || A(read.code) != A::kGetMember) return nullptr;
    const int32_t index = push.values[count - 2];
    if (push.kinds[count - 2] != R::kRegisterValue || uint32_t(index) >= uint32_t(registerCount)) return nullptr;
    StringRep16* name = KeptName(run, push, count - 1);
    *taken = 2;
    return name ? actions::RememberedMemberOf(run, read.remembered, registers[index].GetPlainObject(), name) : nullptr;
  };
  // A name action through its remembered slot (a variable's read from the target the record
  // would run with); false, having done nothing, where the general handler is to run it.
  auto rememberedNameAction = [&run, &context, &thread](const R& record) {
    const ScriptThread* target = context->targetFlag ? context->target : thread;
    switch (A(record.code)) {
      case A::kGetVariable:
        return actions::ReadRememberedVariable(run, record.remembered, target);
      case A::kSetVariable:
        return actions::WriteRememberedVariable(run, record.remembered, target);
      case A::kGetMember:
        return actions::ReadRememberedMember(run, record.remembered);
      default:
        return actions::WriteRememberedMember(run, record.remembered);
    }
  };
  // A call record's handler, its operands popped, or the name (object, count) a push right
  // before it handed over; run as the general loop runs it (handOver), a call that pushed a
  // context charged to the countdown, the time-out check made, and the switch taken. Kept
  // inline: out of line, every call pays for reaching the records' state through memory.
  enum class CallEnd : uint8_t { kGoOn, kEnded, kSwitched };
  auto runCall = [&](const R& record, const ScriptAtom* name, const ScriptAtom* object, const int32_t* count)
      __attribute__((always_inline)) {
    handOver(record);
    const A code = A(record.code);
    const ActionFlow result = name ? actions::CallNamed(run, code == A::kCallMethod, *name, object, count)
                                   : actions::Call(run, code == A::kCallMethod || code == A::kNewMethod,
                                                   code == A::kNewObject || code == A::kNewMethod);
    if (takeBack()) {
      *flow = ActionFlow::kBadData;
      return CallEnd::kEnded;
    }
    if (result == ActionFlow::kBadData) {
      *flow = run.BadData();
      return CallEnd::kEnded;
    }
    chargeWork();
    if (result == ActionFlow::kNext) return CallEnd::kGoOn;
    chargeLast();
    // The caller comes back after the call.
    hot->resumePosition = record.nextPosition;
    hot->resumeIndex = record.next;
    *flow = result;
    return result == ActionFlow::kSwitch && SwitchIntoCall(hot) ? CallEnd::kSwitched : CallEnd::kEnded;
  };
  // The run went into a callee or back into its caller, prepared as the walk would leave it:
  // it goes on here in that entry's form where the general loop would hand it over to the
  // quiet records (true, at set), and leaves for the general loop (which reads the run's state
  // again) elsewhere.
  auto enterSwitched = [&]() __attribute__((always_inline)) {
    if (*stopped || *runtimeAbort || !Quiet(counters) || !hot->loop || !hot->loop->Covers(run.position)) return false;
    const DecodedLoop& next = *hot->loop;
    const int32_t position = run.position;
    const int32_t resumed = position == hot->resumePosition && hot->resumeIndex != R::kNowhere ? hot->resumeIndex
                            : position == next.Head()                                          ? 0
                                                                                               : next.IndexOf(position);
    if (resumed == R::kNowhere) return false;
    records = next.Records();
    context = run.context;
    registers = context->registers ? context->registers : run.registers;
    registerCount = context->registers ? context->registerCount : ActionRun::kGlobalRegisters;
    thread = run.entry->thread;
    countdown = counters.actionCountdown;
    at = records + resumed;
    // As on entry: a form whose registers are not the run's is left to the general loop.
    if (next.Registers() && next.Registers() != registers) {
      leave(at->position);
      return false;
    }
    return true;
  };
  // The groups name the registers the loop was decoded for (the form lives while one entry
  // runs on one context, so these are the run's).
  if (loop.Registers() && loop.Registers() != registers) return leave(records[index].position);
  int32_t goPosition = 0;
  for (;;) {
    // A group runs as one step on plain numbers, with the values it would have pushed never
    // put on the stack, and a jump as one step; its records are charged to the countdown
    // together, which the step leaves above 0 (the time-out check comes with a record taken
    // on its own, where the records would have reached it). Anything else, or a step whose
    // values are not plain numbers, runs record by record below.
    // The steps never touch the stack, so the room it has for the pushes a group stands for
    // is looked at once for them all (a stack that has none runs the records).
    if (countdown > at->fastRecords && room()) {
      // Each step's code goes on to the next step's itself.
      static const void* const kStepCode[] = {
          &&byRecords,       &&compareBranch,   &&storeSum,        &&storeSum,    &&jumpStep,        &&appendStore,
          &&copyStore,       &&leftForm,        &&memberStep,      &&stepCompare, &&variableCompare, &&variableStep,
          &&variableOperate, &&registerCompare, &&registerOperate, &&pushStep,    &&stackOperate,    &&popStore};
      static_assert(R::kOnItsOwn == 0 && R::kCompareBranch == 1 && R::kOperateStore == 2 && R::kStepStore == 3 &&
                        R::kJumpStep == 4 && R::kAppendStore == 5 && R::kCopyStore == 6 && R::kLeaveStep == 7 &&
                        R::kMemberStep == 8 && R::kStepCompare == 9 && R::kVariableCompare == 10 &&
                        R::kVariableStep == 11 && R::kVariableOperate == 12 && R::kRegisterCompare == 13 &&
                        R::kRegisterOperate == 14 && R::kPushStep == 15 && R::kStackOperate == 16 && R::kPopStore == 17,
                    "kStepCode follows DecodedRecord::Fast");
      // The countdown as the steps take it, written back when they end.
      uint16_t remaining = countdown;
      // The step and where it goes on, the block's own (no lambda holds them, so that they
      // stay in registers); the record path takes the step back from here.
      const R* step = at;
      int32_t stepPosition = 0;
      const R* go = nullptr;
      int32_t x = 0;
      int32_t y = 0;
      double a = 0;
      double b = 0;
      // The step's records charged, on to the step at go.
#define VIREO_NEXT_STEP(records)                        \
  do {                                                  \
    remaining = uint16_t(remaining - (records));        \
    step = go;                                          \
    if (remaining <= step->fastRecords) goto byRecords; \
    goto* kStepCode[step->fast];                        \
  } while (false)
      goto* kStepCode[step->fast];
    compareBranch : {
      bool holds = false;
      if (step->left->GetPlainInteger(&x) && step->right->GetPlainInteger(&y)) {
        holds = x < y;
      } else if (step->left->GetPlainNumber(&a) && step->right->GetPlainNumber(&b) && a == a && b == b) {
        holds = a < b;
      } else {
        goto byRecords;
      }
      go = holds ? step->fastTarget : step->fastFall;
      stepPosition = holds ? step->fastTargetPosition : step->fastFallPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    storeSum : {
      // The register takes the result as it would take the moved stack value: it must hold
      // a plain number, whose box (if any) then takes it.
      ScriptAtom* store = step->store;
      if (!store->GetPlainNumber(&a)) goto byRecords;
      if (step->left->GetPlainInteger(&x) && step->right->GetPlainInteger(&y)) {
        const int64_t result = step->subtract ? int64_t(x) - y : int64_t(x) + y;
        if (result >= 0 && result <= ScriptAtom::kMaxInlineInteger) {
          store->SetInt(malloc, int32_t(result));
        } else if (!store->SetPlainNumberDirect(malloc, double(result))) {
          store->Reset(malloc);
        }
      } else if (step->left->GetPlainNumber(&a) && step->right->GetPlainNumber(&b)) {
        // As the value the stack would have handed over: inline when it can be, else boxed.
        if (!store->SetPlainNumberDirect(malloc, step->subtract ? a - b : a + b)) store->Reset(malloc);
      } else {
        goto byRecords;
      }
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    jumpStep:
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    copyStore:
      // The register takes the value as the moved stack copy would give it.
      if (step->left != step->store) step->store->Copy(malloc, *step->left);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    appendStore : {
      // The join's result would replace the register's text: when nothing else holds that
      // text it takes the appended units itself. The join's charge for its long text comes
      // with the group's records; where the time-out check falls among them it is made there
      // (AppendReachesCheck).
      ScriptAtom* store = step->store;
      StringRep16* body = store->GetPlainString();
      if (!body || body->RefCount() != 1) goto byRecords;
      const int32_t kept = body->UnitCount();
      const uint32_t work = uint32_t((size_t(kept) + size_t(step->unitCount)) / ScriptRuntime::kTextPerAction);
      if (!body->AppendInPlace(step->units, step->unitCount)) goto byRecords;
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      if (uint32_t(remaining) > step->fastRecords + work) VIREO_NEXT_STEP(step->fastRecords + work);
      remaining = AppendReachesCheck(run, counters, *step, kept, work, stopped, runtimeAbort, remaining);
      if (remaining == 0) {
        *flow = ActionFlow::kEndEntry;
        return DecodedEnd::kEnded;
      }
      VIREO_NEXT_STEP(0);
    }
    memberStep : {
      // Both names hit their records' remembered slots (as the fused read and the plain
      // store find them), the member read holds a plain integer whose step stays inline, and
      // the store is a plain one: the result moves into the slot as the store would move it,
      // nothing pushed. Anything else runs the records, which check again and do the same.
      // The pushes the records would make need room for three values.
      if (stack.Count() + 3 > stack.Capacity()) goto byRecords;
      const R& read = step[1];
      const R& write = step[3];
      StringRep16* readName = KeptName(run, *step, 3);
      StringRep16* writeName = readName ? KeptName(run, *step, 1) : nullptr;
      if (!writeName) goto byRecords;
      const ScriptVariable* from =
          actions::RememberedMemberOf(run, read.remembered, step->left->GetPlainObject(), readName);
      if (!from || !from->value.GetPlainInteger(&x)) goto byRecords;
      if (!StepInline(&x, step->subtract)) goto byRecords;
      ScriptVariable* into =
          actions::RememberedMemberOf(run, write.remembered, step->store->GetPlainObject(), writeName);
      if (!into || !write.remembered.object->TakesPlainStore(into)) goto byRecords;
      StorePlainInteger(malloc, write.remembered.object, into, x);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    stepCompare : {
      // As the records leave it: the register holds the stepped value (it must hold a plain
      // number, as for storeSum, and the result stay inline), then compared with the other
      // value, which is read after the store (it may be the same register).
      ScriptAtom* store = step->store;
      if (!step->left->GetPlainInteger(&x) || !store->GetPlainNumber(&a)) goto byRecords;
      if (!StepInline(&x, step->subtract)) goto byRecords;
      if (step->right == store) {
        b = double(x);
      } else if (!step->right->GetPlainNumber(&b) || b != b) {
        goto byRecords;
      }
      store->SetInt(malloc, x);
      const bool holds = step->greater ? b < double(x) : double(x) < b;
      go = holds ? step->fastTarget : step->fastFall;
      stepPosition = holds ? step->fastTargetPosition : step->fastFallPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    variableCompare : {
      // The variable's value as the read fused with the push finds it, against the pushed
      // value, both plain numbers, as the compare and its If take them.
      const ScriptVariable* from =
          DecodedVariableRead(run, *step, 0, step[1], context->targetFlag ? context->target : thread);
      if (!from || !from->value.GetPlainNumber(&a) || !step->right->GetPlainNumber(&b) || a != a || b != b)
        goto byRecords;
      const bool holds = step->greater ? b < a : a < b;
      go = holds ? step->fastTarget : step->fastFall;
      stepPosition = holds ? step->fastTargetPosition : step->fastFallPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    variableStep : {
      // Both names hit their records' remembered slots (as the fused read and the plain store
      // find them), the variable holds a plain integer whose step stays inline, and the store
      // is a plain one: the result moves in as the store would move it, nothing pushed.
      const ScriptThread* target = context->targetFlag ? context->target : thread;
      const ScriptVariable* from = DecodedVariableRead(run, *step, 1, step[1], target);
      if (!from || !from->value.GetPlainInteger(&x)) goto byRecords;
      if (!StepInline(&x, step->subtract)) goto byRecords;
      const R& write = step[step->fastRecords - 1];
      ScriptVariable* into = DecodedVariableWrite(run, *step, 0, write, target);
      if (!into) goto byRecords;
      StorePlainInteger(malloc, write.remembered.object, into, x);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    variableOperate : {
      // As variableStep, with the other operand pushed or read from its variable (the
      // records would push three values), both plain numbers.
      if (stack.Count() + 3 > stack.Capacity()) goto byRecords;
      const ScriptThread* target = context->targetFlag ? context->target : thread;
      const ScriptVariable* from = DecodedVariableRead(run, *step, 1, step[1], target);
      if (!from || !from->value.GetPlainNumber(&a)) goto byRecords;
      if (step->right) {
        if (!step->right->GetPlainNumber(&b)) goto byRecords;
      } else {
        const ScriptVariable* other = DecodedVariableRead(run, step[2], 0, step[3], target);
        if (!other || !other->value.GetPlainNumber(&b)) goto byRecords;
      }
      const R& write = step[step->fastRecords - 1];
      ScriptVariable* into = DecodedVariableWrite(run, *step, 0, write, target);
      if (!into || !StoreDecodedNumber(malloc, write.remembered.object, into, step->subtract ? a - b : a + b))
        goto byRecords;
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    registerCompare:
      // As the push fed to its compare takes plain integers; anything else runs the records.
      if (!RegisterOperands(*step, registers, registerCount, &x, &y)) goto byRecords;
      go = x < y ? step->fastTarget : step->fastFall;
      stepPosition = x < y ? step->fastTargetPosition : step->fastFallPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    registerOperate:
      // As the push fed to its operation pushes the result. A step that pushes leaves the
      // room every step is taken with (room) for the next: the stack must have it besides
      // the value pushed.
      if (stack.Count() + 3 > stack.Capacity() || !RegisterOperands(*step, registers, registerCount, &x, &y))
        goto byRecords;
      stack.PushUndefined()->SetInt(malloc, step->subtract ? x - y : x + y);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    pushStep:
      // As the record pushes its values (a register outside the run's file as undefined),
      // leaving room as registerOperate does.
      if (stack.Count() + step->count + 2 > stack.Capacity()) goto byRecords;
      for (int i = 0; i < step->count; ++i) {
        ScriptAtom* slot = stack.PushUndefined();
        const int32_t value = step->values[i];
        if (step->kinds[i] == R::kIntegerValue) {
          slot->SetInt(malloc, value);
        } else if (uint32_t(value) < uint32_t(registerCount)) {
          slot->Copy(malloc, registers[value]);
        }
      }
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    stackOperate : {
      // As the record makes it on two plain integers; anything else runs the record.
      const ScriptAtom* second = stack.Peek(1);
      if (!second || !second->GetPlainInteger(&x) || !stack.Peek(0)->GetPlainInteger(&y)) goto byRecords;
      stack.PopAndDiscard();
      stack.Peek(0)->SetInt(malloc, step->subtract ? x - y : x + y);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
    }
    popStore:
      if (uint32_t(step->registerIndex) >= uint32_t(registerCount)) goto byRecords;
      stack.PopScriptAtom(&registers[step->registerIndex]);
      go = step->fastTarget;
      stepPosition = step->fastTargetPosition;
      VIREO_NEXT_STEP(step->fastRecords);
#undef VIREO_NEXT_STEP
    leftForm:
      counters.actionCountdown = remaining;
      run.position = stepPosition;
      if (!run.InBounds(stepPosition)) {
        *flow = run.BadData();
        return DecodedEnd::kEnded;
      }
      return DecodedEnd::kLeft;
    byRecords:
      countdown = remaining;
      at = step;
    }
    const R& record = *at;
    int32_t go = record.next;
    goPosition = record.nextPosition;
    // Set by a record whose handler may have run script code or changed the run's state.
    bool recheck = false;
    switch (record.op) {
      case R::kPushValues: {
        // A push that feeds the call right after it pushes only what the call does not take
        // from it, is charged, and the call runs with the rest (never where the time-out
        // check would fall between the two). The name is the push's text as it would push it.
        const int fed = record.feedsCall;
        const ScriptAtom* name = fed ? &record.texts[record.count - 1] : nullptr;
        if (name && countdown > 2 && name->IsString() && record.textCodePage == run.CodePage() &&
            record.textVersion == run.version && stack.Count() + record.count <= stack.Capacity()) {
          const int kept = record.count - fed;
          for (int i = 0; i < kept; ++i) pushValue(record, i, stack.PushUndefined());
          const R& call = records[record.next];
          const bool method = A(call.code) == A::kCallMethod;
          ScriptAtom number;
          const ScriptAtom* object = nullptr;
          int operand = record.count - 2;
          if (method && fed >= 2) {
            // An integer object, or a register out of the file (pushed as undefined).
            object = &number;
            if (record.kinds[operand] == R::kIntegerValue) {
              number.SetInt(malloc, record.values[operand]);
            } else if (uint32_t(record.values[operand]) < uint32_t(registerCount)) {
              object = &registers[record.values[operand]];
            }
            --operand;
          }
          const int32_t* count = fed == (method ? 3 : 2) ? &record.values[operand] : nullptr;
          --countdown;
          // A light function calling itself, or a leaf method of a plain object: the call record
          // charged as its handler's run charges it, after the call is made.
          LightEntry light = LightEntry::kNotTaken;
          if (count && !method) {
            light = EnterLightFrame<false>(call, *name, nullptr, *count, hot);
          } else if (count && object) {
            if (ScriptObject* plain = object->GetPlainObject())
              light = EnterLightFrame<true>(call, *name, plain, *count, hot);
          }
          if (light != LightEntry::kNotTaken) {
            // Where nothing was charged but the record, no code ran: the callee starts at the
            // form's head with its own registers, the rest of the run's state as it was.
            if (light == LightEntry::kSameForm && countdown > 1 && !run.runtime->workUnits && hot->loop->Head() == 0) {
              counters.actionCountdown = --countdown;
              registers = context->registers ? context->registers : run.registers;
              registerCount = context->registers ? context->registerCount : ActionRun::kGlobalRegisters;
              at = records;
              continue;
            }
            chargeWork();
            chargeLast();
            if (enterSwitched()) continue;
            return DecodedEnd::kLeft;
          }
          const CallEnd end = runCall(call, name, object, count);
          number.Reset(malloc);
          if (end == CallEnd::kSwitched) {
            if (enterSwitched()) continue;
            return DecodedEnd::kLeft;
          }
          if (end != CallEnd::kGoOn) return DecodedEnd::kEnded;
          go = call.next;
          goPosition = call.nextPosition;
          recheck = true;
          break;
        }
        // A push that feeds the operation right after it with plain integers only (registers
        // of the file holding them, integers of the inline range) has the operation made on
        // them without pushing them. The two records are charged together (never where the
        // time-out check would fall between them), and only where the stack has room for the
        // values the push would have pushed.
        if (record.feedsOperation && countdown > 2 && stack.Count() + record.count <= stack.Capacity()) {
          int32_t operands[2] = {0, 0};
          bool plain = true;
          for (int i = 0; i < record.count && plain; ++i) {
            const int32_t value = record.values[i];
            if (record.kinds[i] == R::kIntegerValue) {
              operands[i] = value;
              plain = value >= 0 && value <= ScriptAtom::kMaxInlineInteger;
            } else {
              plain = uint32_t(value) < uint32_t(registerCount) && registers[value].GetPlainInteger(&operands[i]);
            }
          }
          if (plain) {
            const R& operation = records[record.next];
            const A code = A(operation.code);
            go = operation.next;
            goPosition = operation.nextPosition;
            --countdown;
            // As the operation's record makes it from the two values (inline integers do not
            // overflow), or the one.
            if (operation.op == R::kCompare) {
              bool result = code == A::kLess2 ? operands[0] < operands[1] : operands[1] < operands[0];
              if (operation.flags & R::kNegate) result = !result;
              if ((operation.flags & R::kFusedIf) && result) {
                go = operation.target;
                goPosition = operation.targetPosition;
                break;
              }
              if (!(operation.flags & R::kFusedIf) && ops->PushForOneScriptAtom())
                stack.Peek(0)->SetBoolean(malloc, result);
              go = operation.fall;
              goPosition = operation.fallPosition;
              break;
            }
            const int32_t result = operation.op == R::kStep
                                       ? (code == A::kIncrement ? operands[0] + 1 : operands[0] - 1)
                                   : code == A::kSubtract ? operands[0] - operands[1]
                                                          : operands[0] + operands[1];
            stack.PushUndefined()->SetInt(malloc, result);
            break;
          }
        }
        // A push whose last values are what a GetMember or GetVariable right after reads
        // through its remembered slot (fusedRead) pushes the slot's value in their place, and
        // the two records are charged together (never where the time-out check would fall
        // between them: the text is short, so the read charges no text work).
        int taken = 0;
        const ScriptVariable* read = countdown > 2 ? fusedRead(record, &taken) : nullptr;
        const int count = read ? record.count - taken : record.count;
        for (int i = 0; i < count; ++i) {
          ScriptAtom* slot = stack.PushUndefined();
          if (!slot) break;
          pushValue(record, i, slot);
        }
        if (read) {
          const R& member = records[record.next];
          ScriptAtom* slot = stack.PushUndefined();
          if (slot && !slot->Copy(malloc, read->value)) slot->Reset(malloc);
          go = member.next;
          goPosition = member.nextPosition;
          --countdown;
        }
        break;
      }
      case R::kPush:
        prepare(record);
        actions::Push(run);
        break;
      case R::kPop:
        stack.PopAndDiscard();
        break;
      case R::kStoreRegister: {
        const int32_t into = record.registerIndex;
        ScriptAtom* slot = into >= 0 && into < registerCount ? &registers[into] : nullptr;
        if (record.flags) {
          if (slot) {
            stack.PopScriptAtom(slot);
          } else {
            stack.PopAndDiscard();
          }
        } else if (slot) {
          stack.PeekScriptAtom(slot);
        }
        break;
      }
      case R::kJump:
        go = record.target;
        goPosition = record.targetPosition;
        break;
      case R::kIf: {
        const ScriptAtom* top = stack.Peek(0);
        bool taken = false;
        int32_t number = 0;
        if (!top) return leave(record.position);
        if (top->GetPlainInteger(&number)) {
          taken = number != 0;
        } else if (!top->GetPlainBoolean(&taken)) {
          return leave(record.position);
        }
        stack.PopAndDiscard();
        if (taken) {
          go = record.target;
          goPosition = record.targetPosition;
        }
        break;
      }
      case R::kAddSubtract: {
        int32_t a = 0;
        int32_t b = 0;
        const ScriptAtom* second = stack.Peek(1);
        double x = 0;
        double y = 0;
        if (second && second->GetPlainInteger(&a) && stack.Peek(0)->GetPlainInteger(&b)) {
          stack.PopAndDiscard();
          // Inline integers are at most 28 bits: neither result overflows.
          stack.Peek(0)->SetInt(malloc, A(record.code) == A::kSubtract ? a - b : a + b);
        } else if (second && second->GetPlainNumber(&x) && stack.Peek(0)->GetPlainNumber(&y)) {
          // The operators' number form: the lower value's box takes the result.
          const double result = A(record.code) == A::kSubtract ? x - y : x + y;
          stack.PopAndDiscard();
          ScriptAtom* lower = stack.Peek(0);
          if (!lower->IsNumber() || !lower->SetNumberDirect(malloc, result)) lower->SetNumber(malloc, result);
        } else if (stack.StackContainsTwoNumbers() < 0) {
          return leave(record.position);
        } else if (A(record.code) == A::kSubtract) {
          ops->prvActionSubtract();
        } else {
          ops->prvActionAdd();
        }
        break;
      }
      case R::kCompare: {
        double a = 0;
        double b = 0;
        const ScriptAtom* second = stack.Peek(1);
        if (second && second->GetPlainNumber(&a) && stack.Peek(0)->GetPlainNumber(&b)) {
          stack.PopAndDiscard();
          stack.PopAndDiscard();
          if (a != a || b != b) {
            // An undefined comparison pushes undefined and has no tail.
            stack.PushForOneScriptAtom();
            break;
          }
          bool result = A(record.code) == A::kLess2 ? a < b : b < a;
          if (record.flags & R::kNegate) result = !result;
          if ((record.flags & R::kFusedIf) && result) {
            go = record.target;
            goPosition = record.targetPosition;
            break;
          }
          if (!(record.flags & R::kFusedIf) && ops->PushForOneScriptAtom()) stack.Peek(0)->SetBoolean(malloc, result);
          go = record.fall;
          goPosition = record.fallPosition;
          break;
        }
        if (stack.StackContainsTwoNumbers() < 0) return leave(record.position);
        prepare(record);
        if (A(record.code) == A::kLess2) {
          actions::Less2(run);
        } else {
          actions::Greater(run);
        }
        goPosition = run.next;
        go = DecodedLoop::Resume(record, run.next);
        break;
      }
      case R::kStep: {
        ScriptAtom* top = stack.Peek(0);
        int32_t value = 0;
        const bool up = A(record.code) == A::kIncrement;
        if (top && top->GetPlainInteger(&value)) {
          top->SetInt(malloc, up ? value + 1 : value - 1);
        } else if (stack.StackContainsNumber() < 0) {
          return leave(record.position);
        } else if (up) {
          ops->prvActionIncrement();
        } else {
          ops->prvActionDecrement();
        }
        break;
      }
      case R::kNumberOp:
        if (stack.StackContainsTwoNumbers() < 0) return leave(record.position);
        if (A(record.code) == A::kMultiply) {
          ops->prvActionMultiply();
        } else if (A(record.code) == A::kModulo) {
          ops->prvActionModulo();
        } else {
          prepare(record);
          actions::Divide(run);
        }
        break;
      case R::kNameAction: {
        // A read or plain store through the record's remembered slot runs no code and leaves
        // the run's state as it was: it needs no hand-over, and no check of the state after it.
        if (rememberedNameAction(record)) {
          chargeWork();
          break;
        }
        // As the general loop runs it (handOver), the text work it charged brought into the
        // countdown, and the run's state checked again after it.
        handOver(record);
        ActionFlow result = ActionFlow::kNext;
        // A read of a plain slot runs no code and leaves the run's state as it was.
        recheck = true;
        switch (A(record.code)) {
          case A::kGetVariable:
            if (actions::ReadVariableSlot(run, &record.remembered)) {
              recheck = false;
            } else {
              result = actions::GetVariable(run);
            }
            break;
          case A::kGetMember:
            if (actions::ReadMemberSlot(run, &record.remembered)) {
              recheck = false;
            } else {
              result = actions::GetMember(run);
            }
            break;
          case A::kSetVariable:
            result = actions::SetVariable(run, &record.remembered);
            break;
          default:
            result = actions::SetMember(run, &record.remembered);
            break;
        }
        if (takeBack()) {
          *flow = ActionFlow::kBadData;
          return DecodedEnd::kEnded;
        }
        if (result != ActionFlow::kNext) {
          *flow = result == ActionFlow::kBadData ? run.BadData() : result;
          return DecodedEnd::kEnded;
        }
        chargeWork();
        break;
      }
      case R::kCall: {
        const CallEnd end = runCall(record, nullptr, nullptr, nullptr);
        if (end == CallEnd::kSwitched) {
          if (enterSwitched()) continue;
          return DecodedEnd::kLeft;
        }
        if (end != CallEnd::kGoOn) return DecodedEnd::kEnded;
        recheck = true;
        break;
      }
      case R::kReturn: {
        // No try block and nothing pending (the run is quiet): the code returns, as the
        // general loop ends it after the countdown.
        run.position = record.position;
        if (context->exceptionBlocks || counters.pendingCompletion != 0) {
          *flow = actions::Return(run);
        } else {
          // What Return does where no try block or completion is about.
          run.returned = true;
          *flow = ActionFlow::kEndEntry;
        }
        const bool checked = countdown == 1;
        chargeLast();
        if (*flow == ActionFlow::kEndEntry && InLightFrame()) {
          bool sameForm = false;
          if (!ReturnFromLightFrame(hot, &sameForm)) return DecodedEnd::kEnded;
          // The caller goes on after its call record, in the same form, where the time-out
          // check ran no code.
          if (sameForm && !checked && hot->resumeIndex != R::kNowhere && run.position == hot->resumePosition) {
            registers = context->registers ? context->registers : run.registers;
            registerCount = context->registers ? context->registerCount : ActionRun::kGlobalRegisters;
            at = records + hot->resumeIndex;
            continue;
          }
          if (enterSwitched()) continue;
          return DecodedEnd::kLeft;
        }
        if (*flow != ActionFlow::kEndEntry || !SwitchOutOfCall(hot)) return DecodedEnd::kEnded;
        if (enterSwitched()) continue;
        return DecodedEnd::kLeft;
      }
      case R::kLeave:
      default:
        return leave(record.position);
    }
    // The general loop's tail, as in QuietRecords.
    if (--countdown == 0) {
      counters.actionCountdown = counters.actionsPerCheck;
      run.host->CheckScriptTime();
      if (run.entry->actions == nullptr || run.returned || *stopped || *runtimeAbort) {
        *flow = ActionFlow::kEndEntry;
        return DecodedEnd::kEnded;
      }
      go = R::kNowhere;
    } else if (recheck) {
      if (run.entry->actions == nullptr || run.returned || *stopped || *runtimeAbort) {
        counters.actionCountdown = countdown;
        *flow = ActionFlow::kEndEntry;
        return DecodedEnd::kEnded;
      }
      // Whatever the quiet records cannot take (a completion, a scope, a new `this`) is
      // the general loop's from the next record on.
      if (!Quiet(counters)) go = R::kNowhere;
    }
    if (go == R::kNowhere) {
      if (countdown != 0) counters.actionCountdown = countdown;
      run.position = goPosition;
      if (!run.InBounds(goPosition)) {
        *flow = run.BadData();
        return DecodedEnd::kEnded;
      }
      return DecodedEnd::kLeft;
    }
    at = records + go;
  }
}

bool ActionInterpreter::DecodedRecords(const DecodedLoop& loop, int32_t index, ScriptRunCounters& counters,
                                       const bool* stopped, const bool* runtimeAbort, HotLoop* hot, ActionFlow* flow) {
  return RunDecoded(loop, index, counters, stopped, runtimeAbort, hot, flow) == DecodedEnd::kEnded;
}

// A call record's handler pushed a context: as RunEntry takes the switch, without leaving the
// decoded records. False, with nothing done, where the walk must take it. Kept out of the
// records' loop, with the steps it takes inline.
__attribute__((noinline)) bool ActionInterpreter::SwitchIntoCall(HotLoop* hot) {
  ActionList* callerList = run_.context->list;
  if (!EnterCall(hot)) return false;
  callerList->running = nullptr;
  ActionList* list = run_.context->list;
  if (!PrepareCalled(list->head)) {
    // RunEntry goes on with the entry unprepared, as after its own EnterCall.
    unprepared_ = true;
    return false;
  }
  TakeBodyForm(hot);
  list->running = run_.entry;
  return true;
}

// A Return ended the callee's entry: as RunEntry ends it (EndOf gives a stop for a function's
// return) and goes back into the caller. False where RunEntry must take the end itself, or
// where the return was refused (RunEntry then stops, as it does after ReturnFromCall).
bool ActionInterpreter::SwitchOutOfCall(HotLoop* hot) {
  ActionContext* callee = run_.context;
  if (callDepth_ <= 0 || !run_.returned || callee->callKind == ActionContext::kQueued || Stopped()) return false;
  callee->list->running = nullptr;
  if (!ReturnFromCall(hot)) {
    returnRefused_ = true;
    return false;
  }
  run_.context->list->running = run_.entry;
  return true;
}

template <bool kLeaf>
__attribute__((noinline)) ActionInterpreter::LightEntry ActionInterpreter::EnterLightFrame(const DecodedRecord& call,
                                                                                           const ScriptAtom& name,
                                                                                           ScriptObject* object,
                                                                                           int32_t argc, HotLoop* hot) {
  ActionRun& run = run_;
  ActionContext* context = run.context;
  ActionEntry* entry = run.entry;
  int32_t* contexts = run.host->ContextCountPlace();
  // What a call made from the context may change: a target, a try block, its entry going.
  if (!contexts || !LoopDecoding() || argc < 0 || lightCount_ >= kLightFrames || context->targetFlag ||
      context->target || context->exceptionBlocks || !entry->actions) {
    return LightEntry::kNotTaken;
  }
  // The host's answer for the record, or what proved it the last time.
  const void* record = run.base + call.payload;
  const ScriptRuntime& runtime = *run.runtime;
  ScriptMachineHost* host = run.host;
  LightProof* proof = &lightProofs_[lightProofs_[1].record == record ? 1 : 0];
  FunctionScriptObject* function = nullptr;
  // A method's lookup starts from its object and reads the context's "this" timeline only; a
  // call by name is the running function's own.
  if (proof->record == record && proof->context == context && proof->object == object &&
      (kLeaf ? proof->thisThread == context->thisThread : proof->function == context->callee) &&
      proof->thread == entry->thread && proof->changes == runtime.slotChanges &&
      proof->security == runtime.currentSecurityContext && runtime.caseSensitive &&
      proof->slot->value.GetPlainObject() == proof->function && proof->function->KeptPlan() == proof->plan &&
      proof->function->Aux().superObject.IsUndefined() && host->TopContext() == context && !Stopped() &&
      !host->ContextsRefused() && *contexts < host->RecursionLimit() &&
      host->RunCounters().actionNesting < host->RecursionLimit()) {
    // What the checks below found of the same function and context then holds still.
    function = proof->function;
  } else {
    // A context that runs a light function's call has no activation of its own and a list of
    // its own; a leaf runs in any.
    if (!kLeaf && (!context->callee || context->callKind == ActionContext::kQueued || !context->sharedActivation ||
                   !context->ownsList)) {
      return LightEntry::kNotTaken;
    }
    // The name as the call record's short form takes it, one that charges no text work.
    StringRep16* text = name.GetPlainString();
    StringUID* kept = text && !text->IsEmpty() ? text->CachedName() : nullptr;
    if (!kept || kept->Player() != run.runtime || size_t(text->Length()) >= ScriptRuntime::kTextPerAction) {
      return LightEntry::kNotTaken;
    }
    ScriptMachineHost::LightCallAnswer answer;
    function = host->LightCallee(kLeaf ? nullptr : context->callee, object, entry->thread, kept, argc, record, &answer);
    if (!function) return LightEntry::kNotTaken;
    // The context the call would push would run the same body under the same rules: the same
    // timeline, sandbox and version.
    if (answer.target != entry->thread || function->KeptPlan()->header.registerCount > kLightRegisters ||
        context->version != function->Version() || entry->context != function->GetSecurityContext()) {
      return LightEntry::kNotTaken;
    }
    if (answer.slot) {
      if (proof->record != record) {
        lightProofs_[1] = lightProofs_[0];
        proof = &lightProofs_[0];
      }
      *proof = {record,
                context,
                object,
                context->thisThread,
                entry->thread,
                runtime.slotChanges,
                runtime.currentSecurityContext,
                answer.slot,
                function,
                function->KeptPlan()};
    }
  }
  const FunctionScriptObject::CallHeader& header = function->KeptPlan()->header;
  // The same constant pool and the same movie active; the movie is the one a frame of the
  // context's found for the same timeline.
  ScriptPlayer* movie = host->ActiveMovie();
  if (context->constantPool != function->Pool() ||
      (!(InLightFrame() && lightFrames_[lightCount_ - 1].movie == movie) && host->MovieOf(entry->thread) != movie)) {
    return LightEntry::kNotTaken;
  }
  if (!lightFrames_) {
    void* block = AllocatorAlloc(run.host->PlayerAllocator(), sizeof(LightFrame) * kLightFrames);
    if (!block) return LightEntry::kNotTaken;
    lightFrames_ = static_cast<LightFrame*>(block);
    for (int32_t i = 0; i < kLightFrames; ++i) {
      for (ScriptAtom& value : lightFrames_[i].window) new (&value) ScriptAtom();
    }
  }
  // The caller comes back after the call record.
  hot->resumePosition = call.nextPosition;
  hot->resumeIndex = call.next;
  LightFrame& frame = lightFrames_[lightCount_++];
  frame.context = context;
  // A leaf runs as its own context's callee would be: code it runs through a getter or a
  // conversion finds it as its caller.
  frame.leaf = kLeaf;
  if (kLeaf) {
    frame.callee = context->callee;
    frame.holdsCallee = false;
    context->callee = function;
  }
  frame.registers = context->registers;
  frame.registerCount = context->registerCount;
  frame.movie = movie;
  frame.pool = context->constantPool;
  frame.resume = run.base + call.end;
  frame.place.base = run.base;
  frame.place.backExtent = run.backExtent;
  frame.place.endBound = run.endBound;
  frame.place.hot = *hot;
  ScriptAtom* registers = header.registerCount > 0 ? frame.window : nullptr;
  context->registers = registers;
  context->registerCount = uint8_t(header.registerCount > 0 ? header.registerCount : 0);
  // The arguments, as a light call takes them.
  OperandStack& stack = run.ops->Stack();
  header.PopArguments(stack, registers, context->registerCount, argc < stack.Count() ? argc : stack.Count());
  ++*contexts;
  run.returnedInto = false;
  const uint8_t* body = function->Bytes() + header.bodyAt;
  const int32_t backExtent = header.bodyAt < 0 ? ActionEntry::kUnbounded : header.bodyAt;
  // A caller that runs the body's form from the body's start (the usual recursion) goes on
  // with the same form and view of the bytes: only the rules are made current again, as
  // preparing the entry would. The entry is left as the caller's last call left it: its
  // bytes are the same and nothing reads where it stands until a call or a return moves it
  // (a return from the frame takes its caller's place from the frame).
  if (!kLeaf && hot->shared && hot->loop && run.base == body && run.backExtent == backExtent &&
      run.endBound == header.bodyLength) {
    frame.movedEntry = false;
    SetRunRules(context, entry);
    run.position = 0;
    run.skip = 0;
    run.returned = false;
    HotLoop form;
    form.loop = hot->loop;
    form.shared = true;
    *hot = form;
    return LightEntry::kSameForm;
  }
  // Otherwise the entry moves to the callee's code as a call's own entry would start there.
  frame.movedEntry = true;
  frame.actions = entry->actions;
  frame.backExtent = entry->backExtent;
  frame.length = entry->length;
  entry->actions = body;
  entry->backExtent = backExtent;
  entry->length = header.bodyLength;
  *hot = HotLoop();
  // As a called function's entry, which a context that has its activation (or runs without
  // one) takes without fail: none of the steps of queued code, which would build the scope
  // chain of a queued caller again.
  PrepareCalled(entry);
  // A leaf is held while it is the callee: by its kept form's entry, which holds it for the rest
  // of the run (frames end before the run does), or else by the frame.
  if (!TakeBodyForm(hot) && kLeaf) {
    function->AddRef();
    frame.holdsCallee = true;
  }
  return LightEntry::kPrepared;
}

__attribute__((always_inline)) inline void ActionInterpreter::PopLightFrame(bool restoreEntry) {
  LightFrame& frame = lightFrames_[--lightCount_];
  ActionContext* context = frame.context;
  // The window goes back undefined.
  if (context->registers == frame.window) {
    ActionContext::UndefineAtoms(frame.window, context->registerCount, [this] { return run_.malloc; });
  }
  context->registers = frame.registers;
  context->registerCount = frame.registerCount;
  if (restoreEntry && frame.movedEntry) {
    ActionEntry* entry = run_.entry;
    entry->actions = frame.actions;
    entry->backExtent = frame.backExtent;
    entry->length = frame.length;
  }
  // What the callee's own context would have taken with it: the constant pool it set, the
  // target it set.
  if (context->constantPool != frame.pool) context->SetConstantPool(frame.pool);
  if (context->targetFlag || context->target) context->ClearTarget();
  if (frame.leaf) {
    ScriptObject* function = context->callee;
    context->callee = frame.callee;
    if (frame.holdsCallee) function->Release();
  }
  --*run_.host->ContextCountPlace();
}

bool ActionInterpreter::ReturnFromLightFrame(HotLoop* hot, bool* sameForm) {
  ActionEntry* entry = run_.entry;
  if (Stopped() || !entry->actions) return false;
  if (!hot->shared) DropDecodedLoop(run_, hot->loop);
  const bool pending = run_.host->RunCounters().pendingCompletion != 0;
  PopLightFrame(true);
  // The frame taken off stays as it was until the next call takes its place.
  const LightFrame& frame = lightFrames_[lightCount_];
  const CallerPlace& place = frame.place;
  LeaveCalledContext(ActionContext::kCallForResult, pending);
  ScriptMachineHost* host = run_.host;
  if (host->ActiveMovie() != frame.movie) host->SetActiveMovie(frame.movie);
  // As ReturnFromCall: the caller goes on after its call record, seen from where its run
  // began.
  const int32_t at = place.base ? int32_t(frame.resume - place.base) : 0;
  const bool kept = place.Holds(at);
  if (kept && place.base == run_.base && place.backExtent == run_.backExtent && place.endBound == run_.endBound) {
    // The view of the bytes the call left: only the rules are made current again.
    SetRunRules(run_.context, entry);
    run_.returnedInto = false;
    run_.skip = 0;
    run_.returned = false;
    run_.position = at;
    *hot = place.hot;
    if (sameForm) *sameForm = true;
    return true;
  }
  return ReturnIntoMovedEntry(frame, kept, at, hot);
}

// Kept out of ReturnFromLightFrame, whose usual return (a recursion's) does not take it.
__attribute__((noinline)) bool ActionInterpreter::ReturnIntoMovedEntry(const LightFrame& frame, bool kept, int32_t at,
                                                                       HotLoop* hot) {
  ActionEntry* entry = run_.entry;
  const CallerPlace& place = frame.place;
  // The entry stands where the caller goes on, as the call record's handler left it, and is
  // prepared again as ReturnFromCall prepares it.
  int32_t delta = int32_t(frame.resume - entry->actions);
  entry->JumpRelative(delta);
  const bool prepared = (kept && KeepsPrepared(run_.context, entry) && PrepareAgain(entry)) || Prepare(entry, !kept);
  if (prepared && kept) {
    run_.base = place.base;
    run_.backExtent = place.backExtent;
    run_.endBound = place.endBound;
    run_.position = at;
    *hot = place.hot;
  } else {
    *hot = HotLoop();
    HotLoop dropped = place.hot;
    DropHot(&dropped);
  }
  if (!prepared) unprepared_ = true;
  return prepared;
}

void ActionInterpreter::EndLightFramesOf(ActionContext* context) {
  while (lightCount_ > 0 && lightFrames_[lightCount_ - 1].context == context) EndTopLightFrame();
}

void ActionInterpreter::EndTopLightFrame() {
  const bool pending = run_.host->RunCounters().pendingCompletion != 0;
  DropHot(&lightFrames_[lightCount_ - 1].place.hot);
  PopLightFrame(false);
  LeaveCalledContext(ActionContext::kCallForResult, pending);
}

void ActionInterpreter::DropLightFrames() {
  while (lightCount_ > 0) {
    DropHot(&lightFrames_[lightCount_ - 1].place.hot);
    PopLightFrame(false);
  }
}

// One case per action: it goes straight to the action's operation.
ActionFlow ActionInterpreter::Dispatch() {
  ActionRun& run = run_;
  ScriptOperations* ops = run.ops;
  using A = ActionCode;
  // clang-format off
  switch (A(run.code)) {
    // Timelines and targets.
    case A::kNextFrame: return actions::NextFrame(run);
    case A::kPrevFrame: return actions::PrevFrame(run);
    case A::kPlay: return actions::Play(run);
    case A::kStop: return actions::Stop(run);
    case A::kGotoFrame: return actions::GotoFrame(run);
    case A::kGoToLabel: return actions::GoToLabel(run);
    case A::kGotoFrame2: return actions::GotoFrame2(run);
    case A::kWaitForFrame: return actions::WaitForFrame(run);
    case A::kWaitForFrame2: return actions::WaitForFrame2(run);
    case A::kSetTarget: return actions::SetTarget(run);
    case A::kSetTarget2: return actions::SetTarget2(run);
    case A::kGetProperty: return actions::GetProperty(run);
    case A::kSetProperty: return actions::SetProperty(run);
    case A::kCloneSprite: return actions::CloneSprite(run);
    case A::kRemoveSprite: return actions::RemoveSprite(run);
    // The host: quality, sounds, trace, drags, commands, random numbers and the clock.
    case A::kToggleQuality: return actions::ToggleQuality(run);
    case A::kStopSounds: return actions::StopSounds(run);
    case A::kTrace: return actions::Trace(run);
    case A::kStartDrag: return actions::StartDrag(run);
    case A::kEndDrag: return actions::EndDrag(run);
    case A::kHxCommand2: return actions::HxCommand2(run);
    case A::kRandomNumber: return actions::RandomNumber(run);
    case A::kGetTime: return actions::GetTime(run);
    case A::kGetUrl: return actions::GetUrl(run);
    case A::kGetUrl2: return actions::GetUrl2(run);
    // Arithmetic: the operators work on the stack themselves.
    case A::kAdd: ops->prvActionAdd(); return ActionFlow::kNext;
    case A::kSubtract: ops->prvActionSubtract(); return ActionFlow::kNext;
    case A::kMultiply: ops->prvActionMultiply(); return ActionFlow::kNext;
    case A::kDivide: return actions::Divide(run);
    case A::kModulo: ops->prvActionModulo(); return ActionFlow::kNext;
    case A::kAdd2: ops->prvActionAdd2(); return ActionFlow::kNext;
    case A::kIncrement: ops->prvActionIncrement(); return ActionFlow::kNext;
    case A::kDecrement: ops->prvActionDecrement(); return ActionFlow::kNext;
    case A::kBitAnd: ops->prvActionBitAnd(); return ActionFlow::kNext;
    case A::kBitOr: ops->prvActionBitOr(); return ActionFlow::kNext;
    case A::kBitXor: ops->prvActionBitXor(); return ActionFlow::kNext;
    case A::kBitLShift: ops->prvActionBitLShift(); return ActionFlow::kNext;
    case A::kBitRShift: ops->prvActionBitRShift(); return ActionFlow::kNext;
    case A::kBitURShift: ops->prvActionBitURShift(); return ActionFlow::kNext;
    // Comparisons.
    case A::kEquals: return actions::Equals(run);
    case A::kLess: return actions::Less(run);
    case A::kAnd: return actions::And(run);
    case A::kOr: return actions::Or(run);
    case A::kStringEquals: return actions::StringEquals(run);
    case A::kStringLess: return actions::StringLess(run);
    case A::kStringGreater: return actions::StringGreater(run);
    case A::kLess2: return actions::Less2(run);
    case A::kGreater: return actions::Greater(run);
    case A::kEquals2: return actions::Equals2(run);
    case A::kStrictEquals: return actions::StrictEquals(run);
    case A::kInstanceOf: return actions::InstanceOf(run);
    // Strings.
    case A::kNot: return actions::Not(run);
    case A::kStringLength: return actions::StringLength(run, false);
    case A::kMbStringLength: return actions::StringLength(run, true);
    case A::kStringExtract: return actions::StringExtract(run, false);
    case A::kMbStringExtract: return actions::StringExtract(run, true);
    case A::kStringAdd: return actions::StringAdd(run);
    case A::kCharToAscii: return actions::CharToAscii(run, false);
    case A::kMbCharToAscii: return actions::CharToAscii(run, true);
    case A::kAsciiToChar: return actions::AsciiToChar(run, false);
    case A::kMbAsciiToChar: return actions::AsciiToChar(run, true);
    // The stack, registers, conversions and literals.
    case A::kPush: return actions::Push(run);
    case A::kPop: ops->PopAndDiscard(); return ActionFlow::kNext;
    case A::kPushDuplicate: return actions::PushDuplicate(run);
    case A::kStackSwap: return actions::StackSwap(run);
    case A::kStoreRegister: return actions::StoreRegister(run);
    case A::kConstantPool: return actions::ConstantPoolAction(run);
    case A::kToInteger: return actions::ToInteger(run);
    case A::kToNumber: return actions::ToNumber(run);
    case A::kToString: return actions::ToString(run);
    case A::kTypeOf: return actions::TypeOf(run);
    case A::kTargetPath: return actions::TargetPath(run);
    case A::kCastOp: return actions::CastOp(run);
    case A::kImplementsOp: return actions::ImplementsOp(run);
    case A::kInitArray: return actions::InitArray(run);
    case A::kInitObject: return actions::InitObject(run);
    // Variables and members.
    case A::kGetVariable: return actions::GetVariable(run);
    case A::kSetVariable: return actions::SetVariable(run);
    case A::kDefineLocal: return actions::DefineLocal(run, true);
    case A::kDefineLocal2: return actions::DefineLocal(run, false);
    case A::kDelete: return actions::DeleteMember(run);
    case A::kDelete2: return actions::DeleteVariable(run);
    case A::kGetMember: return actions::GetMember(run);
    case A::kSetMember: return actions::SetMember(run);
    case A::kEnumerate: return actions::Enumerate(run);
    case A::kEnumerate2: return actions::Enumerate2(run);
    // Calls, definitions and control flow.
    case A::kCallFunction: return actions::Call(run, false, false);
    case A::kNewObject: return actions::Call(run, false, true);
    case A::kCallMethod: return actions::Call(run, true, false);
    case A::kNewMethod: return actions::Call(run, true, true);
    case A::kCall: return actions::CallFrame(run);
    case A::kDefineFunction: return actions::DefineFunction(run, false);
    case A::kDefineFunction2: return actions::DefineFunction(run, true);
    case A::kExtends: return actions::Extends(run);
    case A::kReturn: return actions::Return(run);
    case A::kJump: return actions::Jump(run);
    case A::kIf: return actions::If(run);
    case A::kTry: return actions::Try(run);
    case A::kThrow: return actions::Throw(run);
    case A::kWith: return actions::With(run);
    // End never reaches here (the loop stops on it); StrictMode and the codes nothing runs
    // are skipped by their length.
    case A::kEnd:
    case A::kStrictMode:
    default:
      return ActionFlow::kNext;
  }
  // clang-format on
}

ScratchText::~ScratchText() {
  if (text && malloc_) malloc_->Free(text);
}

ActionFlow ActionRun::BadData() {
  host->HaltPlayer(ZI_ErrorCorruptData);
  return ActionFlow::kBadData;
}

const char* PayloadReader::String() {
  const char* text = reinterpret_cast<const char*>(data_ + at_);
  for (int32_t i = at_; i < end_; ++i) {
    if (data_[i] == 0) {
      at_ = i + 1;
      return text;
    }
  }
  at_ = end_;
  short_ = true;
  return nullptr;
}
