// The player's script state (the runtime and its conversions, made on first need, with the
// hooks that join them to the player) and the global objects lookups reach: the one of the
// running sandbox, the MovieClip prototype, and the names natives take from the library.
#include "core/CorePlayer.h"
#include "core/text/EditTextTable.h"
#include "foundation/HashTable.h"
#include "core/vm/ActionContext.h"
#include "core/vm/FunctionScriptObject.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/IntervalMgr.h"
#include "core/natives/XMLDom.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptThread.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "net/EnterSecurityContext.h"
#include "net/SecurityContext.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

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
    return player && player->CallFunctionNow(self, *function, args, argc, result);
  };
  runtime->hooks.targetPathOf = [](ScriptThread* thread) -> char* {
    CorePlayer* player = thread && thread->displayList ? thread->displayList->player : nullptr;
    if (!player || !player->scriptRuntime) return nullptr;
    GlintString path(player->MainAllocator(), 32, 32);
    if (!player->Names().GetTargetPath(path, thread, '.') || !path.CStr()) return nullptr;
    return CreateStr(player->scriptRuntime->chunkMalloc, path.CStr());
  };
  runtime->hooks.findTimelineByPath = [](ScriptRuntime* runtime, const char* path) -> ScriptObject* {
    CorePlayer* player = runtime->owner;
    ScriptThread* found = player ? player->Names().FindTargetFrom(nullptr, path, ScriptNames::kFindUnchecked) : nullptr;
    return found ? found->GetScriptObject() : nullptr;
  };
  operations->hooks.getMember = [](ScriptOperations* ops, ScriptObject* object, const char* name,
                                   ScriptAtom* out) -> bool {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    return player && player->Names().GetVariable(object, name, out, 0, nullptr);
  };
  operations->hooks.constructWrapper = [](ScriptOperations* ops, const char* className, const ScriptAtom& argument,
                                          ScriptAtom* result) -> bool {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    ScriptObject* global = player ? player->GetGlobalObject() : nullptr;
    ScriptVariable* wrapperClass = global ? global->FindVariable(className) : nullptr;
    ScriptObject* constructor = wrapperClass ? wrapperClass->value.GetScriptObject() : nullptr;
    ScriptAtom copy;
    copy.Copy(ops->Malloc(), argument);
    const bool made = constructor && player->ConstructNow(constructor, &copy, 1, result) && result->IsObject();
    copy.Reset(ops->Malloc());
    return made;
  };
  operations->hooks.globalObject = [](ScriptOperations* ops) -> ScriptObject* {
    CorePlayer* player = ops->Runtime() ? ops->Runtime()->owner : nullptr;
    return player ? player->GetGlobalObject() : nullptr;
  };
}

}  // namespace

ScriptRuntime* CorePlayer::ScriptState() {
  if (scriptRuntime) return scriptRuntime;
  Allocator* allocator = MainAllocator();
  ScriptRuntime* runtime = AllocatorNew<ScriptRuntime>(allocator);
  ScriptOperations* operations = AllocatorNew<ScriptOperations>(allocator);
  if (!runtime || !operations || !runtime->Init(globals)) {
    AllocatorDelete(operations);
    AllocatorDelete(runtime);
    return nullptr;
  }
  operations->Init(runtime, allocator);
  names_.InstallSecurityHooks(runtime);
  InstallTimelineHooks(runtime->hooks);
  InstallFunctionHooks(runtime->hooks);
  InstallCallHooks(runtime, operations);
  InstallEditTextHooks(runtime->hooks);
  scriptRuntime = runtime;
  scriptOperations = operations;
  MakeArgumentsAccessors();
  SetDeferredPlayerVariables();
  return scriptRuntime;
}

ScriptOperations* CorePlayer::ScriptOps() { return ScriptState() ? scriptOperations : nullptr; }

void CorePlayer::DestroyScriptState() {
  if (!scriptRuntime) return;
  // Stacked call contexts hold references into the runtime's objects: they go before it.
  displayList.EmptyActionContextStack();
  // Nodes hold their script objects by hard reference: they let go while the runtime lives.
  if (xmlDoms) {
    AllocatorDelete(xmlDoms);
    xmlDoms = nullptr;
  }
  ReleaseArgumentsAccessors();
  ReleaseGlobalObjects();
  // The timelines' variables hold names of the runtime's tables: they go first.
  displayList.FreeScriptObjects();
  rootMovie.FreeScriptObject();
  rootMovie.DropConstantPools();
  for (ScriptPlayer* movie = levels_.FirstAboveRoot(); movie; movie = movie->nextLayer) movie->DropConstantPools();
  scriptOperations->Destroy();
  AllocatorDelete(scriptOperations);
  scriptOperations = nullptr;
  AllocatorDelete(scriptRuntime);
  scriptRuntime = nullptr;
  // The pending changes named slots of the runtime just gone.
  AllocatorDelete(editTexts);
  editTexts = nullptr;
  names_.DropPropertyNameTable();
}

void CorePlayer::ReleaseGlobalObjects() {
  // Timers and class tables hold script values too: they go with the globals.
  AllocatorDelete(intervals);
  intervals = nullptr;
  securityContextTable.DestroyClassTablesAndCallbacks();
  if (globalObject) globalObject->Release();
  globalObject = nullptr;
  for (SecurityDomain* domain = securityContextTable.FirstDomain(); domain; domain = domain->next) {
    if (domain->globalObject) domain->globalObject->Release();
    domain->globalObject = nullptr;
  }
}

SecurityContext* CorePlayer::CurrentSecurityContext() const {
  return scriptRuntime ? scriptRuntime->currentSecurityContext : nullptr;
}

// The running sandbox's global object when it was made already: a lookup alone makes none.
ScriptObject* CorePlayer::ExistingGlobalObject() const {
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  return domain ? domain->globalObject : globalObject;
}

ScriptObject* CorePlayer::MovieClipPrototype() {
  ScriptObject* global = ExistingGlobalObject();
  ScriptVariable* clip = global ? global->FindVariable("MovieClip") : nullptr;
  ScriptObject* constructor = clip ? clip->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype = constructor ? constructor->FindVariable("prototype") : nullptr;
  return prototype ? prototype->value.GetScriptObject() : nullptr;
}

ScriptVariable* CorePlayer::GetVariableFromNativeLibrary(ScriptObject* object, const char* name) {
  ScriptObject* global = ExistingGlobalObject();
  if (!object || !name || !global || !ScriptState()) return nullptr;
  ChunkMalloc* malloc = scriptRuntime->chunkMalloc;
  ScriptAtom value;
  ScriptVariable* slot = nullptr;
  // The library defines its names lazily, also for natives asking before the player started
  // (a field's or video's class when the first frame places it).
  LibraryRunScope scope(this);
  if (names_.GetVariable(object, name, &value, ScriptNames::kReadRememberResolve, nullptr)) {
    slot = global->SetSlot(name, value, false, kSlotDontEnum);
  }
  value.Reset(malloc);
  return slot;
}

void CorePlayer::SetObjectProto(ScriptObject* object, const char* className, bool methodForm) {
  if (!object || !className || !ScriptState()) return;
  EnterSecurityContext enter(scriptRuntime, object->GetSecurityContext());
  ScriptObject* global = ExistingGlobalObject();
  if (!global) return;
  ScriptVariable* slot = global->FindVariable(className);
  if (!slot) slot = GetVariableFromNativeLibrary(global, className);
  ScriptObject* constructor = slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype = constructor ? constructor->FindVariable("prototype") : nullptr;
  if (!prototype || !prototype->value.IsObject()) return;
  ChunkMalloc* malloc = scriptRuntime->chunkMalloc;
  ScriptAtom value;
  value.SetScriptObject(malloc, constructor);
  object->SetSlot("constructor", value, false, kSlotDontEnum | kSlotDontDelete);
  value.Copy(malloc, prototype->value);
  object->SetPrototypeProperty(value, methodForm ? kSlotHiddenBelow6 : 0);
  value.Reset(malloc);
}
