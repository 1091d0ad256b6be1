// The script host's side of a run of the interpreter: the outermost run's bookkeeping
// (DoActions), the queues that must run first, the script time-out and the abort of scripts,
// the version of the running code and the player's random generator. The run itself is the
// interpreter's (ActionInterpreter.cpp).
#include "core/ScriptHost.h"

#include "core/CorePlayer.h"
#include "core/CoreGlobals.h"
#include "core/vm/ActionContext.h"
#include "foundation/ChunkMalloc.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

bool ScriptHost::ScriptsAborted() const {
  return player_->Tick().ScriptsAborted() || (scriptRuntime_ && scriptRuntime_->scriptAbort);
}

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
  if (((now - scripts_.startTime) & CorePlayer::kClockMask) <= uint32_t(player_->Settings().ScriptTimeout())) return true;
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
  if (ScriptsAborted()) return false;
  ActionList& actionList = player_->DisplayObjects().Actions(DisplayList::kActionList);
  ActionList& constructors = player_->DisplayObjects().Actions(DisplayList::kConstructorList);
  ActionList& initActions = player_->DisplayObjects().Actions(DisplayList::kInitActionList);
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

bool ScriptHost::DoActions(int finalPass, bool lookup) {
  if (player_->Events().IsInRestrictedMode()) return true;
  const bool outermost = !scripts_.outermostActive;
  const uint32_t started = outermost ? player_->GetTime() : 0;
  scripts_.outermostActive = true;
  // Number boxes freed during the run serve its next numbers; they go back to their pool
  // when the outermost run ends.
  ChunkMalloc* boxes = outermost && scriptRuntime_ ? scriptRuntime_->chunkMalloc : nullptr;
  if (boxes) boxes->BeginNumberBoxReuse();
  const int result = DoActions2(finalPass, lookup);
  if (outermost) {
    scripts_.outermostActive = false;
    scripts_.runTime += int32_t((player_->GetTime() - started) & CorePlayer::kClockMask);
    if (boxes) boxes->EndNumberBoxReuse();
  }
  return result != 0 && !ScriptsAborted();
}
