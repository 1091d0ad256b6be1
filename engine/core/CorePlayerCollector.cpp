// The collector's driver and the player's timers. Reference counting frees what forms no
// cycle; the collector, run only between script runs, frees the cycles: everything in the
// object table turns white, the player's roots are marked, and what stays white is swept.
#include "core/CorePlayer.h"

#include "core/vm/ActionContext.h"
#include "core/CoreGlobals.h"
#include "core/IntervalMgr.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/natives/XMLDom.h"
#include "net/SecurityContext.h"
#include "net/EnterSecurityContext.h"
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

bool CorePlayer::ScriptObjectCount(uint32_t* count) const {
  if (!scriptRuntime || !scriptRuntime->objectTable) return false;
  *count = uint32_t(scriptRuntime->objectTable->Count());
  return true;
}

void CorePlayer::ScriptGarbageCollection() {
  // Objects held only by the interpreter's locals must not be swept: never during a run.
  if (displayList.GetActionContext() || tick_.OutOfMemory()) return;
  ScriptRuntime* runtime = scriptRuntime;
  DisableSecurityContext noContext(runtime);
  ScriptObjectTable* table = runtime ? runtime->objectTable : nullptr;
  if (!table) return;
  const uint32_t now = GetTime() & kClockMask;
  const bool due = ((now - scripts.lastCollectionTime) & kClockMask) > kCollectionPeriodMs ||
                   table->Count() > size_t(scripts.collectorThreshold) ||
                   (xmlDoms && xmlDoms->CollectionDue());
  Screen().TestShouldStopDownscalingImages();
  if (!due) return;

  table->Mark();
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) {
    if (thread->scriptObject) thread->scriptObject->SetFlags(kObjectWhite);
  }
  table->UnMark();
  displayList.GCMark();
  MarkTimelineObject(&rootMovie);
  for (ScriptPlayer* level = levels_.FirstAboveRoot(); level; level = level->nextLayer) MarkTimelineObject(level);
  // The player holds no import-library movies open between runs: nothing to mark for them.
  if (scriptOperations) {
    OperandStack& stack = scriptOperations->Stack();
    for (int32_t depth = stack.Count() - 1; depth >= 0; --depth) GCMark(*stack.Peek(depth));
  }
  if (intervals) intervals->MarkAllUsed();
  if (xmlDoms) {
    xmlDoms->SweepPhase1();
    xmlDoms->SweepPhase2();
  }
  securityContextTable.MarkAllUsed();
  MarkHeldObjects();
  // Timelines the walk did not reach (a library movie's) keep what they hold, and none
  // of them may stay white once the sweep is over.
  for (ScriptThread* thread = displayList.threads; thread; thread = thread->next) MarkTimelineObject(thread);
  table->SweepPhase1();
  table->SweepPhase2();
  table->SweepPhase3();
  globals->chunkMediator.FreeEmpties();
  scripts.lastCollectionTime = GetTime() & kClockMask;
  scripts.collectorThreshold = NextThreshold(table->Count());
}

// Objects the player holds by pointer: every global object and the arguments accessors.
void CorePlayer::MarkHeldObjects() {
  GCMark(globalObject);
  for (SecurityDomain* domain = securityContextTable.FirstDomain(); domain; domain = domain->next) {
    GCMark(domain->globalObject);
  }
  GCMark(scriptRuntime->argumentsAccessors[0]);
  GCMark(scriptRuntime->argumentsAccessors[1]);
}

IntervalMgr* CorePlayer::Intervals() {
  if (!intervals) intervals = AllocatorNew<IntervalMgr>(MainAllocator(), this);
  return intervals;
}

void CorePlayer::DoIntervalFuncs() {
  if (intervals) intervals->DoIntervalFuncs();
}
