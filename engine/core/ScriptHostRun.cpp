// The script host's side of a run of the interpreter: the outermost run's bookkeeping
// (DoActions), the walk of the player's queues and context stack that hands the interpreter
// its entries (DoActions2), the queues that must run first, the script time-out and the abort
// of scripts, the version of the running code and the player's random generator. The code of
// each entry runs in the interpreter (core/vm/ActionInterpreter.h).
#include "core/ScriptHost.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/CoreGlobals.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/ActionContext.h"
#include "core/vm/ActionInterpreter.h"
#include "foundation/ChunkMalloc.h"
#include "media/PlatformSoundMix.h"
#include "net/security/EnterSecurityContext.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

void ScriptHost::AbortScripts() {
  player_->Tick().MarkScriptsAborted();
  if (scriptRuntime_) scriptRuntime_->scriptAbort = true;
  for (int i = 0; i < DisplayList::kActionListCount; ++i) player_->DisplayObjects().Actions(i).SetOverflow(true);
}

void ScriptHost::SetASStackLimitReached() {
  AbortScripts();
  player_->NotifyError(ZI_ErrorScriptStackLimit);
}

bool ScriptHost::CheckScriptStuck() {
  if (ScriptsAborted()) return false;
  const uint32_t now = player_->GetTime();
  if (((now - scripts_.startTime) & CorePlayer::kClockMask) <= uint32_t(player_->Settings().ScriptTimeout()))
    return true;
  if (player_->QueryScriptStuck()) {
    AbortScripts();
    // Scripting stops; the player itself goes on.
    player_->NotifyError(ZI_ErrorScriptTooLong);
    return false;
  }
  scripts_.startTime = now;
  return true;
}

int ScriptHost::CalcCorePlayerVersion() const {
  const ActionContext* context = player_->DisplayObjects().GetActionContext();
  if (context && context->version > 0) return context->version;
  return player_->RootMovie().version;
}

void ScriptHost::ExceptionNotCaught() {
  scripts_.pendingCompletion = 0;
  if (scriptOperations_) scriptOperations_->PopException(nullptr);
}

bool ScriptHost::CheckActionClass() {
  ActionList& constructors = player_->DisplayObjects().Actions(DisplayList::kConstructorList);
  ActionList& initActions = player_->DisplayObjects().Actions(DisplayList::kInitActionList);
  // Asked on every call and return: with both queues empty there is nothing to push.
  if (!ClassActionsWaiting()) return false;
  if (ScriptsAborted()) return false;
  ActionList& actionList = player_->DisplayObjects().Actions(DisplayList::kActionList);
  ActionContext* top = player_->DisplayObjects().GetActionContext();
  bool pushed = false;
  auto pushFor = [this, &pushed](ActionList& queue) {
    ActionContext* context = ActionContext::Create(this);
    if (!context) return false;
    context->Drain(&queue);
    if (player_->DisplayObjects().PushActionContext(context) != 0) {
      ActionContext::Free(context);
      return false;
    }
    pushed = true;
    return true;
  };
  if ((!top || top->list == &actionList) && constructors.head) {
    if (!pushFor(constructors)) return pushed;
    top = player_->DisplayObjects().GetActionContext();
  }
  if (top && top->list != &actionList && top->list != &constructors) return pushed;
  if (initActions.head) pushFor(initActions);
  return pushed;
}

namespace {

uint32_t RandomClock(void* player) { return static_cast<CorePlayer*>(player)->GetTime(); }

}  // namespace

TRandomFast* ScriptHost::RandomGenerator() {
  if (!scripts_.randomReady) {
    RandomFastSetup(&scripts_.random, &RandomClock, player_);
    RandomFastInit(&scripts_.random);
    scripts_.randomReady = true;
  }
  return &scripts_.random;
}

int32_t ScriptHost::RandomNumber(int32_t limit) { return limit > 0 ? Random(limit, RandomGenerator()) : 0; }

bool ScriptHost::ScriptCallInProgress() const { return scripts_.actionNesting > 0; }

bool ScriptHost::DoActions(int pass, bool lookup) {
  if (player_->Events().IsInRestrictedMode()) return true;
  const bool outermost = !scripts_.outermostActive;
  const uint32_t started = outermost ? player_->GetTime() : 0;
  scripts_.outermostActive = true;
  // Number boxes freed during the run serve its next numbers; they go back to their pool
  // when the outermost run ends.
  ChunkMalloc* boxes = outermost && scriptRuntime_ ? scriptRuntime_->chunkMalloc : nullptr;
  if (boxes) boxes->BeginNumberBoxReuse();
  if (outermost && ActionFastPaths()) blockPool_.Open();
  int result = 0;
  {
    KeepSecurityContexts contexts(scriptRuntime_);
    result = DoActions2(pass, lookup);
  }
  if (outermost) {
    scripts_.outermostActive = false;
    scripts_.runTime += int32_t((player_->GetTime() - started) & CorePlayer::kClockMask);
    // The strings kept for push records serve one run: nothing of a movie outlives it there.
    if (scriptRuntime_) scriptRuntime_->ReleasePushedTexts();
    if (boxes) boxes->EndNumberBoxReuse();
    blockPool_.Close();
    FreeRememberedCalls();
  }
  return result != 0 && !ScriptsAborted();
}

namespace {

// Nested runs beyond this stop scripts (natives that call back into code without end).
constexpr int32_t kMaxActionRunNesting = 255;

// One run of the queued actions: it drains the queues through the display list's context
// stack, from the context on top down to the one that was below it when the run began, and
// hands each entry with code to the interpreter.
class QueuedActionsRun {
 public:
  QueuedActionsRun(CorePlayer* player, bool lookup)
      : player_(player), scripts_(player->Scripts()), interpreter_(&player->Scripts()), lookup_(lookup) {}
  int Run(int pass);

 private:
  using EntryEnd = ActionInterpreter::EntryEnd;

  bool Gates(int pass);
  EntryEnd RunEntry(ActionContext* context, ActionEntry* entry);
  void PopContext();
  int RunQueues(int pass);
  void FinishOutermost(ActionContext* below, int pass);

  CorePlayer* player_;
  // Set when the run began with no context and drained the queues only: nobody waits on a
  // value it leaves above the depth the stack had then.
  bool queuesOnly_ = false;
  int32_t depthAtStart_ = 0;
  ScriptHost& scripts_;
  ActionInterpreter interpreter_;
  bool lookup_;
};

bool QueuedActionsRun::Gates(int pass) {
  CorePlayer* p = player_;
  if (CoreHost* host = p->Host()) host->ClearHostCommandCaches();
  if (!interpreter_.Operations()) return false;
  if (!p->Tick().InsideTick()) return false;
  DisplayList& list = p->DisplayObjects();
  if (!list.GetActionContext() && !list.Actions(DisplayList::kActionList).head &&
      !list.Actions(DisplayList::kInitActionList).head && !list.Actions(DisplayList::kConstructorList).head) {
    return false;
  }
  if (!p->Tick().PlayerStarted() && !lookup_) return false;
  if (scripts_.ScriptsAborted()) return false;
  // A final pass ends everything that runs: it cannot start inside another run.
  if (pass == ScriptHost::kFinalPass && scripts_.RunCounters().actionNesting > 0) return false;
  return true;
}

int QueuedActionsRun::Run(int pass) {
  if (!Gates(pass)) return 1;
  // A nested run may be code of another version (a function of another movie, the library's
  // functions): the code that started it goes on under its own rules.
  ScriptRuntime* runtime = scripts_.Runtime();
  ScriptOperations* ops = interpreter_.Operations();
  const bool nested = scripts_.RunCounters().actionNesting > 0;
  const int version = runtime->swfVersion;
  const bool caseSensitive = runtime->caseSensitive;
  const bool version4Context = ops->version4Context;
  const bool swf7Rules = ops->swf7Rules;
  const int result = RunQueues(pass);
  // The functions whose bodies the run decoded are held no longer: the collector below sees
  // only what script holds.
  interpreter_.ReleaseBodyForms();
  if (nested) {
    runtime->swfVersion = version;
    runtime->caseSensitive = caseSensitive;
    ops->version4Context = version4Context;
    ops->swf7Rules = swf7Rules;
  }
  // The run's nesting is undone: with no context left on the stack, what only cycles hold
  // can go now. The collector refuses by itself while a context is still stacked.
  if (pass == ScriptHost::kFinalPass && result == 1 && scripts_.RunCounters().actionNesting == 0) {
    scripts_.ScriptGarbageCollection();
  }
  return result;
}

int QueuedActionsRun::RunQueues(int pass) {
  CorePlayer* p = player_;
  ScriptRunCounters& counters = scripts_.RunCounters();
  if (counters.actionNesting == 0 && !counters.scriptClockHeld) {
    counters.startTime = p->GetTime() & CorePlayer::kClockMask;
  }
  ++counters.actionNesting;
  struct Nesting {
    ScriptRunCounters& counters;
    ~Nesting() { --counters.actionNesting; }
  } nesting{counters};
  if (counters.actionNesting > kMaxActionRunNesting) {
    scripts_.SetASStackLimitReached();
    return 1;
  }
  DisplayList& list = p->DisplayObjects();
  if (!list.GetActionContext()) {
    queuesOnly_ = true;
    depthAtStart_ = interpreter_.Operations()->Stack().Count();
    ActionContext* bottom = ActionContext::Create(&scripts_);
    if (!bottom) return 1;
    bottom->Drain(&list.Actions(DisplayList::kActionList));
    if (list.PushActionContext(bottom) != 0) {
      ActionContext::Free(bottom);
      return 1;
    }
  }
  ActionContext* below = list.GetActionContext()->next;
  scripts_.CheckActionClass();
  int result = 1;
  while (!p->Tick().Halted() && list.GetActionContext() && list.GetActionContext() != below) {
    ActionContext* context = list.GetActionContext();
    EntryEnd end = EntryEnd::kDone;
    while (ActionEntry* entry = context->list->head) {
      end = RunEntry(context, entry);
      if (end != EntryEnd::kDone || interpreter_.Stopped()) break;
    }
    if (end == EntryEnd::kBadData) {
      result = 0;
      break;
    }
    if (end == EntryEnd::kSwitched) {
      interpreter_.EnterPushedContext();
      scripts_.CheckActionClass();
      continue;
    }
    if (interpreter_.Stopped()) break;
    PopContext();
    if (!p->Tick().Halted() && list.GetActionContext() != below) scripts_.CheckActionClass();
  }
  interpreter_.DropLightFrames();
  if (counters.actionNesting == 1) FinishOutermost(below, pass);
  return result;
}

QueuedActionsRun::EntryEnd QueuedActionsRun::RunEntry(ActionContext* context, ActionEntry* entry) {
  ActionList* queue = context->list;
  if (!entry->actions) {
    // Event-method and constructor entries leave the queue before they call into script.
    ActionEntry* taken = queue->Pop();
    const bool goOn =
        scripts_.RunCodelessEntry(taken, queue == &player_->DisplayObjects().Actions(DisplayList::kConstructorList));
    queue->FreeEntry(taken);
    return goOn ? EntryEnd::kDone : EntryEnd::kStop;
  }
  ScriptPlayer* movie = entry->thread && entry->thread->movie ? entry->thread->movie : &player_->RootMovie();
  StrictModeManager strict(&scripts_, movie);
  return interpreter_.RunEntry(context, entry);
}

void QueuedActionsRun::PopContext() {
  DisplayList& list = player_->DisplayObjects();
  ActionContext* context = list.GetActionContext();
  const bool bottom = context->next == nullptr;
  const int16_t kind = context->callKind;
  ScriptRunCounters& counters = scripts_.RunCounters();
  interpreter_.EndLightFramesOf(context);
  const bool pending = counters.pendingCompletion != 0;
  list.PopActionContext();
  interpreter_.LeftContext(kind, pending);
  if (bottom && counters.pendingCompletion == 1 && counters.actionNesting == 1) scripts_.ExceptionNotCaught();
}

void QueuedActionsRun::FinishOutermost(ActionContext* below, int pass) {
  CorePlayer* p = player_;
  DisplayList& list = p->DisplayObjects();
  ScriptOperations* ops = interpreter_.Operations();
  if (scripts_.ScriptsAborted()) {
    scripts_.AbortScripts();
    while (list.GetActionContext() && list.GetActionContext() != below) list.PopActionContext();
    for (int i = 0; i < DisplayList::kActionListCount; ++i) list.Actions(i).Clear();
    ops->Stack().Clear();
  }
  if (p->Tick().Halted()) {
    // A halted player runs nothing again: what is stacked would only pin objects.
    while (list.GetActionContext() && list.GetActionContext() != below) list.PopActionContext();
  }
  if (pass != ScriptHost::kFinalPass && queuesOnly_) {
    // What frame and event code leaves on the stack is never taken: it would pile up from
    // tick to tick until a final pass.
    while (ops->Stack().Count() > depthAtStart_ && ops->Stack().PopAndDiscard()) continue;
  }
  if (pass == ScriptHost::kFinalPass) {
    // Nothing outside the run waits for a value or an exception of a final pass.
    ops->Stack().Clear();
    ops->Stack().ClearExceptions();
    scripts_.RunCounters().pendingCompletion = 0;
  }
  scripts_.UpdateEditText();
  list.RemoveUnloadedThreads();
  if (!p->Input().KeepsEventInfo()) p->Input().SetEventInfo(0, nullptr, false);
}

}  // namespace

int ScriptHost::DoActions2(int pass, bool lookup) {
  QueuedActionsRun run(player_, lookup);
  return run.Run(pass);
}
