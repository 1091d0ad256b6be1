// The collector's driver and the player's timers. Reference counting frees what forms no
// cycle; the collector, run only between script runs, frees the cycles: everything in the
// object table turns white, the player's roots are marked, and what stays white is swept.
#include "core/CorePlayer.h"

#include "core/vm/ActionContext.h"
#include "core/CoreGlobals.h"
#include "core/IntervalMgr.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/security/SecurityContext.h"
#include "net/security/EnterSecurityContext.h"
#include "core/NativeLibrary.h"
#include "script/OperandStack.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// A collection is forced this long after the last one even when the count stays low.
constexpr uint32_t kCollectionPeriodMs = 60000;

// The threshold lets the table grow by a quarter over the count after a collection.
uint32_t NextThreshold(size_t count) { return uint32_t(int32_t(count * 5) >> 2); }

void MarkTimelineObject(ScriptThread* thread) {
  if (thread && thread->scriptObject) GCMarkHeld(thread->scriptObject);
}

}  // namespace

bool ScriptHost::ScriptObjectCount(uint32_t* count) const {
  if (!scriptRuntime_ || !scriptRuntime_->objectTable) return false;
  *count = uint32_t(scriptRuntime_->objectTable->Count());
  return true;
}

void ScriptHost::ScriptGarbageCollection() {
  // Objects held only by the interpreter's locals must not be swept: never during a run.
  if (player_->DisplayObjects().GetActionContext() || player_->Tick().OutOfMemory()) return;
  ScriptRuntime* runtime = scriptRuntime_;
  DisableSecurityContext noContext(runtime);
  ScriptObjectTable* table = runtime ? runtime->objectTable : nullptr;
  if (!table) return;
  const uint32_t now = player_->GetTime() & CorePlayer::kClockMask;
  const bool due = ((now - scripts_.lastCollectionTime) & CorePlayer::kClockMask) > kCollectionPeriodMs ||
                   table->Count() > size_t(scripts_.collectorThreshold) ||
                   (xmlDoms_ && player_->Natives().Library()->XmlCollectionDue(xmlDoms_));
  player_->Screen().TestShouldStopDownscalingImages();
  if (!due) return;
  // Calls kept by the run's warm contexts hold their functions and scopes by reference only.
  blockPool_.ForgetKeptCalls();

  // The pool's references are no roots: an object only the pool holds is swept, unless its
  // connection still lives.
  KopekObjectPool* pool = player_->KopekObjects();
  if (pool) pool->UnlockScriptObjects();
  table->Mark();
  for (ScriptThread* thread = player_->DisplayObjects().threads; thread; thread = thread->next) {
    if (thread->scriptObject) thread->scriptObject->Whiten();
  }
  table->UnMark();
  player_->DisplayObjects().GCMark();
  MarkTimelineObject(&player_->RootMovie());
  for (ScriptPlayer* level = player_->Levels().FirstAboveRoot(); level; level = level->nextLayer)
    MarkTimelineObject(level);
  // The player holds no import-library movies open between runs: nothing to mark for them.
  if (scriptOperations_) {
    OperandStack& stack = scriptOperations_->Stack();
    for (int32_t depth = stack.Count() - 1; depth >= 0; --depth) GCMark(*stack.Peek(depth));
  }
  if (intervals_) intervals_->MarkAllUsed();
  if (xmlDoms_) player_->Natives().Library()->SweepXmlDoms(xmlDoms_);
  MarkHeldObjects();
  // Timelines the walk did not reach (a library movie's) keep what they hold, and none
  // of them may stay white once the sweep is over.
  for (ScriptThread* thread = player_->DisplayObjects().threads; thread; thread = thread->next)
    MarkTimelineObject(thread);
  // Last, once every other root is marked: the globals and class tables of the domains
  // still in use.
  player_->SecurityContexts().MarkUsedDomains(table);
  if (pool) pool->Sweep();
  table->Sweep();
  if (pool) pool->LockScriptObjects();
  player_->Globals()->chunkMediator.FreeEmpties();
  scripts_.lastCollectionTime = player_->GetTime() & CorePlayer::kClockMask;
  scripts_.collectorThreshold = NextThreshold(table->Count());
}

// Objects the player holds by pointer: the global object of code without a context, the
// empty scope and the arguments accessors (the domains' global objects are marked with their domains).
void ScriptHost::MarkHeldObjects() {
  GCMark(globalObject_);
  GCMark(scriptRuntime_->argumentsAccessors[0]);
  GCMark(scriptRuntime_->argumentsAccessors[1]);
  GCMark(emptyScope_);
}

IntervalMgr* ScriptHost::Intervals() {
  if (!intervals_) intervals_ = AllocatorNew<IntervalMgr>(player_->MainAllocator(), player_);
  return intervals_;
}

void ScriptHost::DoIntervalFuncs() {
  if (intervals_) intervals_->DoIntervalFuncs();
}

void ScriptHost::ResetIntervals() {
  if (intervals_) intervals_->Reset();
}
