// The script host's calls into the script runtime: listeners, the version variables and the
// construction of timeline objects, and the script state itself (made on first need, with the
// hooks that join it to the player). The runs of the queued actions (DoActions) live in
// ScriptHostRun.cpp, the collector and timers in ScriptHostCollector.cpp, the global object
// in ScriptHostGlobals.cpp.
#include "core/CorePlayer.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/NativeLibrary.h"
#include "core/text/EditTextTable.h"
#include "net/shared/SharedObjectList.h"
#include "core/vm/ActionContext.h"
#include "core/vm/FunctionScriptObject.h"
#include "foundation/Allocator.h"
#include "foundation/GlintString.h"

#include "core/display/ClipEvents.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/UserMethods.h"
#include "net/security/EnterSecurityContext.h"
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
    case kCharacterButton:
      return "Button";
    case kCharacterEditText:
      return "TextField";
    case kCharacterVideoStream:
      return "Video";
    default:
      return nullptr;
  }
}

// A timeline is still there when the display list still runs it and it was not taken
// off the stage; only the pointer is compared, so a timeline freed meanwhile is not read.
// Whether a timeline, alive when script started running for it, is still in the display list's
// timeline list and not removed once the script is done. The script may have freed it, so it is
// looked for in the list; but when no timeline has left the list meanwhile it is still there if
// it was at the start, which needs no walk (a walk per constructor made a frame that constructs
// many clips cost the square of their number).
class TimelineWatch {
 public:
  TimelineWatch(const DisplayList& list, const ScriptThread* thread)
      : list_(list),
        thread_(thread),
        removedBefore_(list.timelinesRemoved),
        listed_(list.threads == thread || thread->prev) {}
  bool Survived() const {
    if (list_.timelinesRemoved == removedBefore_) return listed_ && !(thread_->flags & ScriptThread::kRemoved);
    for (const ScriptThread* at = list_.threads; at; at = at->next) {
      if (at == thread_) return !(thread_->flags & ScriptThread::kRemoved);
    }
    return false;
  }

 private:
  const DisplayList& list_;
  const ScriptThread* thread_;
  uint32_t removedBefore_;
  bool listed_;
};

// The sandbox a timeline's object is built and classed in: the timeline's own, else its movie's.
SecurityContext* TimelineSandbox(const ScriptThread* thread) {
  return thread->securityContext ? thread->securityContext : thread->movie ? thread->movie->securityContext : nullptr;
}

// Clips and the root clip of a movie (a level's, _root) are MovieClips unless a class is
// registered for their symbol.
bool IsMovieClipKind(const SObject* object) { return object->IsClip() || object->Kind() == kCharacterRootClip; }

}  // namespace

// The constructor of a timeline's object: the global class of its kind for buttons, text
// fields and named videos; for clips, the class registered for the clip's exported symbol.
ScriptObject* ScriptHost::TimelineConstructor(SObject* object) {
  if (const char* className = ConstructorClassOf(object)) {
    ScriptObject* global = GetGlobalObject();
    ScriptVariable* slot = global ? global->FindVariable(className) : nullptr;
    if (global && (!slot || !slot->value.IsObject())) slot = GetVariableFromNativeLibrary(global, className);
    return slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  }
  if (!object->IsClip() || !object->character->exportName) return nullptr;
  ClassTable* classes = GetClassTable(false);
  const ScriptPlayer* movie = activeMovie_ ? activeMovie_ : &player_->RootMovie();
  return classes ? classes->Find(object->character->exportName, movie->version >= 7) : nullptr;
}

// A timeline's object is built by its class, run at once on the timeline's object; a clip
// without a class takes the MovieClip prototype, runs its construct clip actions and gets
// its init object (earlier movies apply that on placement). Buttons, fields and named videos
// always get their class's object, so that a script of the frame that places them finds it:
// the script state is made for them. A clip is left alone while no script state exists (no
// script can have registered its class yet); GiveClipsTheirClass classes it once its
// sandbox's global object is made.
void ScriptHost::ConstructThreadObject(SObject* object) {
  ScriptThread* thread = object ? object->thread : nullptr;
  if (!thread || !object->character) return;
  if (!scriptRuntime_ && !ConstructorClassOf(object)) return;
  if (!ScriptOps()) return;
  EnterSecurityContext enter(scriptRuntime_, TimelineSandbox(thread));
  ScriptObject* constructor = TimelineConstructor(object);
  if (constructor) {
    ScriptObject* self = thread->GetScriptObject();
    if (!self) return;
    const bool clip = object->IsClip();
    const TimelineWatch watch(player_->DisplayObjects(), thread);
    const int32_t depth = scriptOperations_->Stack().Count();
    if (DoCallFunction(self, thread, "", 0, true, constructor, 0, true)) DoActions2(kOrdinaryRun, false);
    while (scriptOperations_->Stack().Count() > depth) scriptOperations_->PopAndDiscard();
    // A clip whose class answers onLoad gets the call, unless its clip events send it or
    // its constructor took it away.
    if (!clip || !watch.Survived() || thread->clipEvents.first) return;
    ScriptObject* made = thread->scriptObject;
    if (made && (made->GetEventFlags() & uint32_t(kClipEventLoad))) {
      player_->DisplayObjects().PushMethodCall(thread, BehaviorList::GetEventIndex(kClipEventLoad),
                                               DisplayList::kActionList, thread->securityContext);
    }
    return;
  }
  // Without a global object there is no MovieClip class: no object is made to find that out.
  if (IsMovieClipKind(object) && ExistingGlobalObject()) {
    if (ScriptObject* self = thread->GetScriptObject()) SetObjectProto(self, "MovieClip", false);
  }
  const TimelineWatch watch(player_->DisplayObjects(), thread);
  thread->ExecuteConstructActions();
  if (player_->Tick().Halted() || !watch.Survived()) return;
  if (thread->movie && thread->movie->version >= 7) thread->ApplyInitObject();
}

// The root and the clips of the frames before the first script were placed with no global
// object, so with no MovieClip class to take: without this, `instanceof MovieClip` would be
// false for them, and their __proto__ undefined, for the whole run. A clip whose class is
// registered is left to its constructor.
void ScriptHost::GiveClipsTheirClass() {
  if (!scriptRuntime_) return;
  StringUID* proto = scriptRuntime_->Name(ScriptRuntime::kNameProto);
  for (ScriptThread* thread = player_->DisplayObjects().threads; thread; thread = thread->next) {
    SObject* object = thread->rootObject;
    if (!object || !object->character || !IsMovieClipKind(object) || (thread->flags & ScriptThread::kRemoved)) continue;
    EnterSecurityContext enter(scriptRuntime_, TimelineSandbox(thread));
    if (!ExistingGlobalObject() || TimelineConstructor(object)) continue;
    ScriptObject* self = thread->GetScriptObject();
    if (self && !(proto ? self->FindVariable(proto) : self->FindVariable("__proto__")))
      SetObjectProto(self, "MovieClip", false);
  }
}
void ScriptHost::InvokeOnLoadInit(ScriptPlayer* movie) {
  MovieClipLoaderRecord* record = movie ? movie->movieClipLoader : nullptr;
  if (!record) return;
  // The record leaves the movie first: the listeners may unload it.
  movie->movieClipLoader = nullptr;
  record->SendInit(player_);
  MovieClipLoaderRecord::Destroy(player_->MainAllocator(), record);
}
void ScriptHost::InvokeStageListeners(const char* method, bool hasArg, bool arg) {
  if (!scriptRuntime_) return;
  ScriptAtom argument;
  if (hasArg) argument.SetBoolean(scriptRuntime_->chunkMalloc, arg);
  InvokeListenerScripts("Stage", method, &argument, hasArg ? 1 : 0, false);
  argument.Reset(scriptRuntime_->chunkMalloc);
}
// The root clip is sent its load event once its movie is complete, as placed clips are.
void ScriptHost::DispatchRootLoadEvent() {
  BehaviorList& events = player_->RootMovie().clipEvents;
  if (!events.thread) events.SetThread(&player_->RootMovie());
  events.DoEvent(kClipEventLoad);
}

namespace {

// What script objects ask of timelines and sandboxes: which names are clip-event methods,
// a timeline's version and kind (which events its object's methods answer), and the
// counting of the contexts objects are bound to.
void InstallTimelineHooks(ScriptRuntimeHooks& hooks) {
  hooks.eventMethodIndex = &BehaviorList::GetEventMethodIndex;
  hooks.timelineVersion = [](ScriptThread* thread) -> int {
    return thread && thread->movie ? thread->movie->version : 0;
  };
  hooks.timelineCharacterType = [](ScriptThread* thread) -> int {
    return thread && thread->rootObject ? thread->rootObject->Kind() : 0;
  };
  hooks.securityContextAddRef = [](SecurityContext* context) { context->AddRef(); };
  hooks.securityContextRelease = [](SecurityContext* context) { context->Release(); };
}

// What values and conversions ask of calls: a function run to its end, methods and
// members read as script reads them, and timelines found again by their paths.
void InstallCallHooks(ScriptRuntime* runtime, ScriptOperations* operations) {
  runtime->hooks.callFunction = [](ScriptObject* self, ScriptAtom* function, ScriptAtom* args, int argc,
                                   ScriptAtom* result) -> bool {
    CorePlayer* player = self && self->Player() ? self->Player()->owner : nullptr;
    return player && player->Scripts().CallFunctionNow(self, *function, args, argc, result);
  };
  runtime->hooks.targetPathOf = [](ScriptThread* thread) -> char* {
    CorePlayer* player = thread && thread->displayList ? thread->displayList->player : nullptr;
    if (!player || !player->Scripts().Runtime()) return nullptr;
    GlintString path(player->MainAllocator(), 32, 32);
    if (!player->Names().GetTargetPath(path, thread, '.') || !path.CStr()) return nullptr;
    return CreateStr(player->Scripts().Runtime()->chunkMalloc, path.CStr());
  };
  runtime->hooks.findTimelineByPath = [](ScriptRuntime* runtime, const char* path) -> ScriptObject* {
    CorePlayer* player = runtime->owner;
    ScriptThread* found = player ? player->Names().FindTargetFrom(nullptr, path, ScriptNames::kFindUnchecked) : nullptr;
    return found ? found->GetScriptObject() : nullptr;
  };
  runtime->hooks.findRegisteredClass = [](ScriptRuntime* runtime, const char* name) -> ScriptObject* {
    CorePlayer* player = runtime->owner;
    ClassTable* classes = player && name ? player->Scripts().GetClassTable(false) : nullptr;
    if (!classes) return nullptr;
    const ScriptPlayer* active = player->Scripts().GetActiveActionScriptPlayer();
    const ScriptPlayer* movie = active ? active : &player->RootMovie();
    return classes->Find(name, movie->version >= 7);
  };
  runtime->hooks.constructGlobalClass = [](ScriptRuntime* runtime, const char* className, ScriptAtom* args, int argc,
                                           ScriptAtom* result) -> bool {
    CorePlayer* player = runtime->owner;
    ScriptObject* global = player ? player->Scripts().GetGlobalObject() : nullptr;
    if (!global) return false;
    ScriptVariable* slot = global->FindVariable(className);
    if (!slot || !slot->value.IsObject()) slot = player->Scripts().GetVariableFromNativeLibrary(global, className);
    ScriptObject* constructor = slot ? slot->value.GetScriptObject() : nullptr;
    return constructor && player->Scripts().ConstructNow(constructor, args, argc, result) && result->IsObject();
  };
  // Minutes west of UTC now, as the device clock converts the present time; a clock that
  // fails gives 0.
  runtime->hooks.timeZoneOffset = [](ScriptRuntime* runtime) -> int16_t {
    CorePlayer* player = runtime->owner;
    CoreHost* host = player ? player->Host() : nullptr;
    int64_t now = 0;
    int64_t local = 0;
    if (!host || host->UTCTimeStamp(&now) != 1 || host->UTCToLocalTime(now, &local) != 1) return 0;
    const int64_t minutes = (now - local) / 60000;
    return int16_t(minutes < INT16_MIN ? INT16_MIN : minutes > INT16_MAX ? INT16_MAX : minutes);
  };
  operations->hooks.getMember = [](ScriptOperations* ops, ScriptObject* object, const char* name,
                                   ScriptAtom* out) -> bool {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    return player && player->Names().GetVariable(object, name, out, 0, nullptr);
  };
  operations->hooks.constructWrapper = [](ScriptOperations* ops, const char* className, const ScriptAtom& argument,
                                          ScriptAtom* result) -> bool {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    ScriptObject* global = player ? player->Scripts().GetGlobalObject() : nullptr;
    ScriptVariable* wrapperClass = global ? global->FindVariable(className) : nullptr;
    ScriptObject* constructor = wrapperClass ? wrapperClass->value.GetScriptObject() : nullptr;
    ScriptAtom copy;
    copy.Copy(ops->Malloc(), argument);
    const bool made =
        constructor && player->Scripts().ConstructNow(constructor, &copy, 1, result) && result->IsObject();
    copy.Reset(ops->Malloc());
    return made;
  };
  operations->hooks.globalObject = [](ScriptOperations* ops) -> ScriptObject* {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    return player ? player->Scripts().GetGlobalObject() : nullptr;
  };
}

}  // namespace

// The tick state is the player's member: only its address is taken while the player is built.
ScriptHost::ScriptHost(CorePlayer* player) : player_(player), tick_(&player->Tick()) {}

void ScriptHost::BindPlayerState() {
  DisplayList& list = player_->DisplayObjects();
  BindState(&scripts_, &list.actionContexts, &list.actionContextCount, player_->Settings().RecursionLimitPlace(),
            player_->Events().RestrictedFlag(), &list.Actions(DisplayList::kConstructorList),
            &list.Actions(DisplayList::kInitActionList), &player_->RootMovie().version);
}

ScriptRuntime* ScriptHost::ScriptState() {
  if (scriptRuntime_) return scriptRuntime_;
  Allocator* allocator = player_->MainAllocator();
  ScriptRuntime* runtime = AllocatorNew<ScriptRuntime>(allocator);
  ScriptOperations* operations = AllocatorNew<ScriptOperations>(allocator);
  if (!runtime || !operations || !runtime->Init(player_->Globals())) {
    AllocatorDelete(operations);
    AllocatorDelete(runtime);
    return nullptr;
  }
  operations->Init(runtime, allocator);
  player_->Names().InstallSecurityHooks(runtime);
  InstallTimelineHooks(runtime->hooks);
  InstallFunctionHooks(runtime->hooks);
  InstallCallHooks(runtime, operations);
  if (NativeLibrary* library = player_->Natives().Library()) library->InstallSharedObjectHooks(runtime);
  InstallEditTextHooks(runtime->hooks);
  scriptRuntime_ = runtime;
  scriptOperations_ = operations;
  MakeArgumentsAccessors();
  SetDeferredPlayerVariables();
  return scriptRuntime_;
}

void ScriptHost::DestroyScriptState() {
  if (!scriptRuntime_) return;
  // Open shared objects are written while their data can still be read.
  if (player_->SharedObjects()) player_->SharedObjects()->PlayerEnding();
  // Connections and queued messages hold handles of the runtime's objects.
  NativeLibrary* library = player_->Natives().Library();
  if (library) library->DeleteLocalConnections(player_->Natives());
  // Stacked call contexts hold references into the runtime's objects: they go before it.
  player_->DisplayObjects().EmptyActionContextStack();
  // Nodes hold their script objects by hard reference: they let go while the runtime lives.
  if (xmlDoms_) {
    library->DeleteXmlDoms(xmlDoms_);
    xmlDoms_ = nullptr;
  }
  ReleaseArgumentsAccessors();
  ReleaseGlobalObjects();
  // The timelines' variables hold names of the runtime's tables: they go first.
  player_->DisplayObjects().FreeScriptObjects();
  player_->RootMovie().FreeScriptObject();
  player_->RootMovie().DropConstantPools();
  for (ScriptPlayer* movie = player_->Levels().FirstAboveRoot(); movie; movie = movie->nextLayer)
    movie->DropConstantPools();
  scriptOperations_->Destroy();
  AllocatorDelete(scriptOperations_);
  scriptOperations_ = nullptr;
  AllocatorDelete(scriptRuntime_);
  scriptRuntime_ = nullptr;
  // The pending changes named slots of the runtime just gone.
  AllocatorDelete(editTexts_);
  editTexts_ = nullptr;
  player_->Names().DropPropertyNameTable();
  FreeRememberedCalls();
}
