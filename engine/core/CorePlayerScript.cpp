// The player's calls into the script runtime: listeners, the version variables and the
// construction of timeline objects. The interpreter's run (DoActions) lives in
// ActionInterpreter.cpp, the collector and timers in CorePlayerCollector.cpp, the global object
// in CorePlayerGlobals.cpp; the rest are placeholders until the object model is joined to the
// player.
#include "core/CorePlayer.h"
#include "core/MovieClipLoaderRecord.h"

#include "core/display/ClipEvents.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/UserMethods.h"
#include "net/EnterSecurityContext.h"
#include "script/ClassTable.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// The global class whose constructor makes an object of this kind of timeline; null for
// sprites (they take the MovieClip prototype) and kinds without one. A video has one only
// when it is named.
const char* ConstructorClassOf(const SObject* object) {
  const uint8_t kind = object->Kind();
  if (kind == kCharacterVideoStream && (!object->name || !object->name[0])) return nullptr;
  switch (kind) {
    case kCharacterButton: return "Button";
    case kCharacterEditText: return "TextField";
    case kCharacterVideoStream: return "Video";
    default: return nullptr;
  }
}

// A timeline is still there when the display list still runs it and it was not taken
// off the stage; only the pointer is compared, so a timeline freed meanwhile is not read.
bool TimelineSurvived(const DisplayList& list, const ScriptThread* thread) {
  for (const ScriptThread* at = list.threads; at; at = at->next) {
    if (at == thread) return !(thread->flags & ScriptThread::kRemoved);
  }
  return false;
}

}  // namespace

// The constructor of a timeline's object: the global class of its kind for buttons, text
// fields and named videos; for clips, the class registered for the clip's exported symbol.
ScriptObject* CorePlayer::TimelineConstructor(SObject* object) {
  if (const char* className = ConstructorClassOf(object)) {
    ScriptObject* global = GetGlobalObject();
    ScriptVariable* slot = global ? global->FindVariable(className) : nullptr;
    if (global && (!slot || !slot->value.IsObject())) slot = GetVariableFromNativeLibrary(global, className);
    return slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  }
  if (!object->IsClip() || !object->character->exportName) return nullptr;
  ClassTable* classes = GetClassTable(false);
  const ScriptPlayer* movie = activeMovie ? activeMovie : &rootMovie;
  return classes ? classes->Find(object->character->exportName, movie->version >= 7) : nullptr;
}

// A timeline's object is built by its class, run at once on the timeline's object; a clip
// without a class takes the MovieClip prototype, runs its construct clip actions and gets
// its init object (earlier movies apply that on placement). Buttons, fields and named videos
// always get their class's object, so that a script of the frame that places them finds it:
// the script state is made for them. A clip is left alone while no script state exists (no
// script can have registered its class yet).
void CorePlayer::ConstructThreadObject(SObject* object) {
  ScriptThread* thread = object ? object->thread : nullptr;
  if (!thread || !object->character) return;
  if (!scriptRuntime && !ConstructorClassOf(object)) return;
  if (!ScriptOps()) return;
  EnterSecurityContext enter(scriptRuntime, thread->securityContext ? thread->securityContext
                                                                    : thread->movie ? thread->movie->securityContext
                                                                                    : nullptr);
  ScriptObject* constructor = TimelineConstructor(object);
  if (constructor) {
    ScriptObject* self = thread->GetScriptObject();
    if (!self) return;
    const bool clip = object->IsClip();
    const int32_t depth = scriptOperations->Stack().Count();
      if (DoCallFunction(self, thread, "", 0, true, constructor, 0, true)) DoActions2(scripts.actionNesting > 0 ? 1 : 0, false);
    while (scriptOperations->Stack().Count() > depth) scriptOperations->PopAndDiscard();
    // A clip whose class answers onLoad gets the call, unless its clip events send it or
    // its constructor took it away.
    if (!clip || !TimelineSurvived(displayList, thread) || thread->clipEvents.first) return;
    ScriptObject* made = thread->scriptObject;
    if (made && (made->GetEventFlags() & uint32_t(kClipEventLoad))) {
      displayList.PushMethodCall(thread, BehaviorList::GetEventIndex(kClipEventLoad), DisplayList::kActionList,
                                 thread->securityContext);
    }
    return;
  }
  // Without a global object there is no MovieClip class: no object is made to find that out.
  if (object->IsClip() && ExistingGlobalObject()) {
    if (ScriptObject* self = thread->GetScriptObject()) SetObjectProto(self, "MovieClip", false);
  }
  thread->ExecuteConstructActions();
  if (tick_.Halted() || !TimelineSurvived(displayList, thread)) return;
  if (thread->movie && thread->movie->version >= 7) thread->ApplyInitObject();
}
void CorePlayer::InvokeOnLoadInit(ScriptPlayer* movie) {
  MovieClipLoaderRecord* record = movie ? movie->movieClipLoader : nullptr;
  if (!record) return;
  // The record leaves the movie first: the listeners may unload it.
  movie->movieClipLoader = nullptr;
  record->SendInit(this);
  MovieClipLoaderRecord::Destroy(MainAllocator(), record);
}
void CorePlayer::InvokeStageListeners(const char* method, bool hasArg, bool arg) {
  if (!scriptRuntime) return;
  ScriptAtom argument;
  if (hasArg) argument.SetBoolean(scriptRuntime->chunkMalloc, arg);
  InvokeListenerScripts("Stage", method, &argument, hasArg ? 1 : 0, false);
  argument.Reset(scriptRuntime->chunkMalloc);
}
// The root clip is sent its load event once its movie is complete, as placed clips are.
void CorePlayer::DispatchRootLoadEvent() {
  BehaviorList& events = rootMovie.clipEvents;
  if (!events.thread) events.SetThread(&rootMovie);
  events.DoEvent(kClipEventLoad);
}
