// The script object of a timeline: where its variables live, made when first asked for.
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

ThreadScriptObject* ScriptThread::GetScriptObject() {
  if (scriptObject) return scriptObject;
  CorePlayer* player = GetPlayer();
  ScriptRuntime* runtime = player ? player->ScriptState() : nullptr;
  if (!runtime) return nullptr;
  scriptObject = AllocatorNew<ThreadScriptObject>(runtime->MainAllocator(), runtime, this);
  // A timeline's variables belong to the sandbox of the movie it plays.
  if (scriptObject && movie) scriptObject->SetSecurityContext(movie->securityContext);
  return scriptObject;
}

void ScriptThread::FreeScriptObject() {
  if (!scriptObject) return;
  // The object is embedded in the timeline's life, not counted: it goes with its slots.
  AllocatorDelete(scriptObject);
  scriptObject = nullptr;
}
