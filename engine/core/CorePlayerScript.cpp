// The player's calls into the script runtime: listeners, the version variables and the
// construction of timeline objects. The interpreter's run (DoActions) lives in
// ActionInterpreter.cpp, the collector and timers in CorePlayerCollector.cpp, the global object
// in CorePlayerGlobals.cpp; the rest are placeholders until the object model is joined to the
// player.
#include "core/CorePlayer.h"

#include "core/SCharacter.h"
#include "core/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/UserMethods.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// The global class whose constructor makes an object of this kind of timeline; null for
// sprites (they take the MovieClip prototype) and kinds without one.
const char* ConstructorClassOf(uint8_t kind) {
  switch (kind) {
    case kCharacterButton: return "Button";
    case kCharacterEditText: return "TextField";
    case kCharacterVideoStream: return "Video";
    default: return nullptr;
  }
}

}  // namespace

// A timeline's object is built by its class: buttons, text fields and named videos by the
// global constructor of their kind, run at once on the timeline's object; a sprite takes the
// MovieClip prototype. Init objects of SWF 7 and later are applied here (earlier movies apply
// them on placement). Nothing is made for a timeline whose movie has no script state yet.
void CorePlayer::ConstructThreadObject(SObject* object) {
  ScriptThread* thread = object ? object->thread : nullptr;
  if (!thread || !object->character || !scriptRuntime || !ScriptOps()) return;
  const uint8_t kind = object->Kind();
  const char* className = ConstructorClassOf(kind);
  if (kind == kCharacterVideoStream && (!object->name || !object->name[0])) className = nullptr;
  ScriptObject* global = ExistingGlobalObject();
  ScriptVariable* classSlot = className && global ? global->FindVariable(className) : nullptr;
  ScriptObject* constructor = classSlot && classSlot->value.IsObject() ? classSlot->value.GetScriptObject() : nullptr;
  if (constructor) {
    ScriptObject* self = thread->GetScriptObject();
    if (!self) return;
    const int32_t depth = scriptOperations->Stack().Count();
    if (DoCallFunction(self, thread, "", 0, true, constructor, 0, true)) DoActions2(scripts.actionNesting > 0 ? 1 : 0, false);
    while (scriptOperations->Stack().Count() > depth) scriptOperations->PopAndDiscard();
    return;
  }
  if (object->IsClip()) {
    ScriptObject* prototype = MovieClipPrototype();
    ScriptObject* self = prototype ? thread->GetScriptObject() : nullptr;
    if (self && !self->GetPrototypeObject(LookupVersion())) {
      ScriptAtom value;
      value.SetScriptObject(scriptRuntime->chunkMalloc, prototype);
      self->SetPrototypeProperty(value, 0);
      value.Reset(scriptRuntime->chunkMalloc);
    }
  }
  if (thread->movie && thread->movie->version >= 7) thread->ApplyInitObject();
}
void CorePlayer::UpdateEditText() {}
void CorePlayer::ExtensionIdle() {}
void CorePlayer::InvokeOnLoadInit(ScriptPlayer* movie) { (void)movie; }
void CorePlayer::InvokeStageListeners(const char* method, bool hasArg, bool arg) {
  (void)method;
  (void)hasArg;
  (void)arg;
}
void CorePlayer::DispatchRootLoadEvent() {}
