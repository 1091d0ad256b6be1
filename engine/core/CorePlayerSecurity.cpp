// The private-access test of the running code against a script object's sandbox.
#include "core/CorePlayer.h"

#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/SecurityContext.h"
#include "script/ActionContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

// Inclusive: version 5 is old, version 6 is not.
constexpr int kLastOldVersion = 5;

// Gives 0 for a timeline without a movie, where IsOldTimeline answers false.
int TimelineVersion(const ScriptThread* thread) { return thread && thread->movie ? thread->movie->version : 0; }

bool IsOldTimeline(const ScriptThread* thread) { return thread && thread->movie && thread->movie->version <= kLastOldVersion; }

}  // namespace

SecurityContext* CorePlayer::CurrentSecurityContext() const {
  return scriptRuntime ? scriptRuntime->currentSecurityContext : nullptr;
}

// The tests run from the cheapest exemption to the sandbox comparison, and the first that grants
// access ends the search.
bool CorePlayer::CanAccessPrivate(ScriptObject* object, int kind) {
  if (kind == kAccessUnchecked || !object) return true;
  ScriptThread* owner = object->GetThread();
  // The code that runs: the timeline of the top call context, else the root movie.
  const ActionContext* context = displayList.GetActionContext();
  const ScriptThread* running = context && context->thisThread ? context->thisThread : nullptr;
  const int runningVersion = running ? TimelineVersion(running) : rootMovie.version;
  // Both sides must be old: version 5 code reaching a version 6 object goes on to the tests below.
  if (runningVersion <= kLastOldVersion && IsOldTimeline(owner)) return true;
  // Ordinary access also reaches a movie's main timeline, recognised by the owner being its own
  // movie.
  if (kind == kAccessOrdinary && owner && owner->movie && static_cast<ScriptThread*>(owner->movie) == owner) {
    return true;
  }
  SecurityContext* current = CurrentSecurityContext();
  // Without a running sandbox there is nothing to compare, so access is granted.
  if (!current) return true;
  return current->CanAccess(object->GetSecurityContext(), 1);
}
