// The script object of a timeline: where its variables live, made when first asked for,
// with the sandbox it belongs to and the init object a script placed the clip with.
#include "core/vm/ActionContext.h"
#include "core/display/ClipEvents.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

ThreadScriptObject* ScriptThread::GetScriptObject() {
  if (scriptObject) return scriptObject;
  CorePlayer* player = GetPlayer();
  ScriptRuntime* runtime = player ? player->Scripts().ScriptState() : nullptr;
  if (!runtime) return nullptr;
  scriptObject = AllocatorNew<ThreadScriptObject>(runtime->MainAllocator(), runtime, this);
  // A timeline's variables belong to its own sandbox, else to that of the movie it plays.
  if (scriptObject)
    scriptObject->SetSecurityContext(securityContext ? securityContext : movie ? movie->securityContext : nullptr);
  return scriptObject;
}

void ScriptThread::FreeScriptObject() {
  SetInitObject(nullptr);
  if (!scriptObject) return;
  // The object is embedded in the timeline's life, not counted: it goes with its slots.
  scriptObject->SetSecurityContext(nullptr);
  AllocatorDelete(scriptObject);
  scriptObject = nullptr;
}

void ScriptThread::SetSecurityContext(SecurityContext* context) {
  if (context == securityContext) return;
  if (context) context->AddRef();
  SecurityContext* old = securityContext;
  securityContext = context;
  if (scriptObject) scriptObject->SetSecurityContext(context);
  if (old) old->Release();
}

void ScriptThread::SetInitObject(ScriptObject* object) {
  if (object == initObject) return;
  if (object) object->AddRef();
  ScriptObject* old = initObject;
  initObject = object;
  if (old) old->Release();
}

bool ScriptThread::ApplyInitObject() {
  ScriptObject* init = initObject;
  if (!init) return false;
  ThreadScriptObject* target = GetScriptObject();
  if (!target) return false;
  // Held across the copy: a setter run by a store could otherwise let go of it.
  init->AddRef();
  for (ScriptVariable* slot = init->FirstSlot(); slot; slot = slot->Next()) {
    if (slot->flags & kSlotDontEnum) continue;
    target->SetSlot(slot->Name(), slot->value, true, 0);
  }
  SetInitObject(nullptr);
  init->Release();
  return true;
}

void ScriptThread::ExecuteConstructActions() {
  CorePlayer* player = GetPlayer();
  if (!player || !clipEvents.first) return;
  ActionContext* context = ActionContext::Create(&player->Scripts());
  if (!context || !context->MakeOwnList() || !clipEvents.CollectEvent(kClipEventConstruct, context->list)) {
    ActionContext::Free(context);
    return;
  }
  if (player->DisplayObjects().PushActionContext(context) != 0) {
    ActionContext::Free(context);
    return;
  }
  player->Scripts().DoActions2(ScriptHost::kOrdinaryRun, false);
}
