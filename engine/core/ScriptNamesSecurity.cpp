// The player's side of the sandboxes: whether running code may reach an object, the
// context of an embedding page, and the access hook the script runtime calls.
#include "core/CorePlayer.h"

#include "core/IntervalMgr.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/security/SecurityContext.h"
#include "core/vm/ActionContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

constexpr int kLastOldVersion = 5;

bool CanAccessPrivateHook(ScriptObject* object, int access) {
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  if (!runtime || !runtime->owner) return true;
  return runtime->owner->Names().CanAccessPrivate(object, access);
}

// A timeline's object that was made before its movie had a context answers for the movie.
SecurityContext* ContextOf(ScriptObject* object, ScriptPlayer* movie) {
  SecurityContext* context = object->GetSecurityContext();
  return context ? context : movie ? movie->securityContext : nullptr;
}

bool IsOldVersion(int version) { return version >= 1 && version <= kLastOldVersion; }

int TimelineVersion(const ScriptThread* thread) { return thread && thread->movie ? thread->movie->version : 0; }

}  // namespace

void ScriptNames::InstallSecurityHooks(ScriptRuntime* runtime) {
  runtime->owner = player_;
  runtime->hooks.canAccessPrivate = &CanAccessPrivateHook;
  runtime->hooks.securityContextGlobalObject = [](SecurityContext* context) -> ScriptObject* {
    SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
    return domain ? domain->globalObject : nullptr;
  };
  runtime->hooks.globalObject = [](ScriptRuntime* state) -> ScriptObject* {
    return state->owner ? state->owner->Scripts().GetGlobalObject(false) : nullptr;
  };
}

bool ScriptNames::CanAccessPrivate(ScriptObject* object, int access) {
  if (access == kAccessUnchecked || !object) return true;
  ScriptThread* thread = object->GetThread();
  ScriptPlayer* movie = thread ? thread->movie : nullptr;
  // Code of version 5 and before predates sandboxes: old movies are open to it. The running
  // code is that of the top call context's timeline, else the root movie's; a player without
  // a movie has no old content.
  if (movie && IsOldVersion(movie->version)) {
    const ActionContext* context = player_->DisplayObjects().GetActionContext();
    const int runningVersion =
        context && context->thisThread ? TimelineVersion(context->thisThread) : player_->RootMovie().version;
    if (IsOldVersion(runningVersion)) return true;
  }
  if (access == kAccessOrdinary && movie && thread == movie) return true;
  SecurityContext* current = player_->Scripts().CurrentSecurityContext();
  if (!current) return true;
  return current->CanAccess(ContextOf(object, movie), true);
}

SecurityContext* ScriptNames::GetSecurityContextForPage(const char* pageUrl, int32_t options) {
  SecurityContext* context =
      player_->SecurityContexts().GetContextForURL(player_->MainAllocator(), pageUrl, options, kSecurityExactnessLoose);
  if (!context) return nullptr;
  // A page is judged as content of version 5 unless a movie of its URL set the version.
  if (context->version == 0) {
    context->version = 5;
    context->isPage = true;
  }
  context->AddRef();
  return context;
}
