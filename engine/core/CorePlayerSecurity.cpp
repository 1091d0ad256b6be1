// The player's side of the sandboxes: whether running code may reach an object, the
// context of an embedding page, and the access hook the script runtime calls.
#include "core/CorePlayer.h"

#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

bool CanAccessPrivateHook(ScriptObject* object, int access) {
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  if (!runtime || !runtime->owner) return true;
  return runtime->owner->CanAccessPrivate(object, access);
}

// A timeline's object that was made before its movie had a context answers for the movie.
SecurityContext* ContextOf(ScriptObject* object, ScriptPlayer* movie) {
  SecurityContext* context = object->GetSecurityContext();
  return context ? context : movie ? movie->securityContext : nullptr;
}

}  // namespace

void CorePlayer::InstallSecurityHooks(ScriptRuntime* runtime) {
  runtime->owner = this;
  runtime->hooks.canAccessPrivate = &CanAccessPrivateHook;
}

bool CorePlayer::CanAccessPrivate(ScriptObject* object, int access) {
  if (access == kAccessUnchecked || !object) return true;
  ScriptThread* thread = object->GetThread();
  ScriptPlayer* movie = thread ? thread->movie : nullptr;
  ScriptRuntime* runtime = scriptRuntime;
  // Code of version 5 and before predates sandboxes: old movies are open to it.
  if (runtime && runtime->swfVersion <= 5 && movie && movie->version < 6) return true;
  if (access == kAccessOrdinary && movie && thread == movie) return true;
  SecurityContext* current = runtime ? runtime->currentSecurityContext : nullptr;
  if (!current) return true;
  return current->CanAccess(ContextOf(object, movie), true);
}

SecurityContext* CorePlayer::GetSecurityContextForPage(const char* pageUrl, int32_t options) {
  SecurityContext* context =
      securityContextTable.GetContextForURL(MainAllocator(), pageUrl, options, kSecurityExactnessLoose);
  if (!context) return nullptr;
  // A page is judged as content of version 5 unless a movie of its URL set the version.
  if (context->version == 0) {
    context->version = 5;
    context->isPage = true;
  }
  return context;
}
