// The global object of each security domain and the built-in library movies that fill it:
// a few natives are installed by hand, then the library code binds the built-in classes to
// their natives. Host-supplied class movies run the same way.
#include "core/CorePlayer.h"

#include "core/IntervalMgr.h"
#include "core/vm/ActionContext.h"
#include "core/NativeLibrary.h"
#include "core/swf/SParser.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "script/ClassTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/library/LibraryMovies.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The pseudo-level of the library movie's timeline; its target path is "_global".
constexpr int32_t kLibraryLevel = 15999;
// Library tags are read under these rules whatever the movie says.
constexpr int32_t kLibraryReaderVersion = 6;
constexpr int kTagBad = -2;

struct LibraryMovie {
  const uint8_t* data;
  const int32_t* size;
};

// Built in this order: later movies use the classes of earlier ones.
const LibraryMovie kLibraryMovies[] = {
    {kCoreLibrarySWF, &kCoreLibrarySWFSize},
    {kGeomLibrarySWF, &kGeomLibrarySWFSize},
    {kNetLibrarySWF, &kNetLibrarySWFSize},
};

// A new plain object held by the caller; null when memory runs out.
ScriptObject* NewHeldObject(ScriptRuntime* runtime) {
  ScriptAtom made;
  if (!made.NewObject(runtime, false)) return nullptr;
  ScriptObject* object = made.GetScriptObject();
  object->AddRef();
  made.Reset(runtime->chunkMalloc);
  return object;
}

// Queues the blocks of one tag code (DoAction or DoInitAction) of the movie's first frame;
// false when a bad tag was met.
bool QueueFirstFrame(ScriptPlayer* movie, int tagCode, ActionList* list, SecurityContext* context) {
  SParser reader;
  reader.Attach(nullptr, movie->Script(), movie->tagStart, kLibraryReaderVersion, movie->tagLimit, 0);
  // The sprite id before an init block's actions is not needed: the block runs at once.
  const int32_t skip = tagCode == kTagDoInitAction ? 2 : 0;
  for (;;) {
    const int code = reader.GetTag(movie->tagLimit);
    if (code == kTagBad) return false;
    if (code <= 0 || code == kTagShowFrame) return true;
    if (code == tagCode && reader.tagEnd - reader.pos >= skip) {
      list->Push(movie->Script() + reader.pos + skip, reader.pos + skip, movie, ActionEntry::kUnbounded,
                 ActionEntry::kActions, context);
    }
    reader.pos = reader.tagEnd;
  }
}

// The rules of the running code, which the library's run replaces with its own: the code
// that asked for the global object goes on under its rules.
struct RuleState {
  int swfVersion;
  bool caseSensitive;
  int codePage;
  bool version4Context;
  bool swf7Rules;
};

RuleState SaveRules(const ScriptRuntime* runtime, const ScriptOperations* ops) {
  return RuleState{runtime->swfVersion, runtime->caseSensitive, runtime->codePage, ops && ops->version4Context,
                   ops && ops->swf7Rules};
}

void RestoreRules(const RuleState& rules, ScriptRuntime* runtime, ScriptOperations* ops) {
  runtime->swfVersion = rules.swfVersion;
  runtime->caseSensitive = rules.caseSensitive;
  runtime->codePage = rules.codePage;
  if (!ops) return;
  ops->version4Context = rules.version4Context;
  ops->swf7Rules = rules.swf7Rules;
}

}  // namespace

ScriptObject* ScriptHost::GetGlobalObject() { return GetGlobalObject(true); }

// Each security domain has a global object of its own, so that content of one sandbox never
// sees the globals of another. Code running under no context (before any movie has one)
// shares the player's.
ScriptObject* ScriptHost::GetGlobalObject(bool create) {
  ScriptRuntime* runtime = ScriptState();
  if (!runtime) return nullptr;
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  ScriptObject** slot = domain ? &domain->globalObject : &globalObject_;
  if (*slot || !create) return *slot;
  if (InitGlobalObject()) GiveClipsTheirClass();
  return *slot;
}

void ScriptHost::RegisterNative(ScriptObject* object, const char* name, void (*proc)(NativeInfo*), uintptr_t userData) {
  ScriptAtom function;
  if (!object || !function.NewObject(scriptRuntime_, false)) return;
  ScriptObject* made = function.GetScriptObject();
  if (made->SetNativeFunc(proc) && made->SetUserData(userData)) object->SetSlot(name, function, false, 0);
  function.Reset(scriptRuntime_->chunkMalloc);
}

ClassTable* ScriptHost::GetClassTable(bool create) {
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  if (!domain) return nullptr;
  if (!domain->classTable && create)
    domain->classTable = AllocatorNew<ClassTable>(player_->MainAllocator(), player_->MainAllocator());
  return domain->classTable;
}

bool ScriptHost::RegisterObjectClass(const char* name, ScriptObject* constructor) {
  ClassTable* table = GetClassTable(true);
  if (!table) return false;
  const ScriptPlayer* movie = activeMovie_ ? activeMovie_ : &player_->RootMovie();
  return table->Register(name, constructor, movie->version >= 7);
}

void ScriptHost::PushLibrarySWFData(ScriptPlayer* library, const uint8_t* data, int32_t length, int32_t unused) {
  (void)unused;
  library->PushNatLibDataBuf(data, length);
  library->PushDataComplete();
  library->StopPlay();
  ForceActions(library);
}

// The library movie runs in a call context of its own whose scope holds the global object
// twice, so that the library's unqualified assignments land in it.
void ScriptHost::ForceActions(ScriptPlayer* movie) {
  ScriptRuntime* runtime = scriptRuntime_;
  ScriptObject* global = GetGlobalObject(false);
  ActionContext* context = ActionContext::Create(this);
  if (!runtime || !global || !context || !context->MakeOwnList() || !context->InitVariables(runtime) ||
      !context->scopeChain.Push(runtime, global, false) || !context->scopeChain.Push(runtime, global, false) ||
      !context->scopeChain.Push(runtime, context->activation, false)) {
    ActionContext::Free(context);
    return;
  }
  context->callKind = ActionContext::kCallDiscardingResult;
  // The entries carry the library's context: the interpreter makes an entry's context the
  // current one, and the library must build the domain's global object, not the player's.
  if (!QueueFirstFrame(movie, kTagDoAction, context->list, CurrentSecurityContext())) {
    player_->Tick().Halt();
    ActionContext::Free(context);
    return;
  }
  const int32_t contexts = player_->DisplayObjects().actionContextCount;
  if (player_->DisplayObjects().PushActionContext(context) != 0) {
    ActionContext::Free(context);
    return;
  }
  const RuleState rules = SaveRules(runtime, scriptOperations_);
  {
    LibraryRunScope scope(player_);
    // The library runs as a nested run, also when nothing else runs: the end of an outermost
    // run (clearing the stack, dropping unloaded timelines) belongs to the code that asked
    // for the global object, not to the library.
    ++scripts_.actionNesting;
    DoActions(1, false);
    --scripts_.actionNesting;
  }
  RestoreRules(rules, runtime, scriptOperations_);
  // A context the run could not finish must not outlive the library movie.
  while (player_->DisplayObjects().actionContextCount > contexts) player_->DisplayObjects().PopActionContext();
}

// The class movie's blocks run in a context of their own, ahead of anything the content
// has queued: init blocks first, then the frame's actions.
int ScriptHost::ForceAllActions(ScriptPlayer* movie) {
  if (!movie || !ScriptState()) return 0;
  // A class movie the host installs has no sandbox of its own: its classes are for the
  // content, so it runs in the root movie's.
  SecurityContext* context = movie->securityContext ? movie->securityContext : player_->RootMovie().securityContext;
  ActionContext* run = ActionContext::Create(this);
  if (!run || !run->MakeOwnList()) {
    ActionContext::Free(run);
    return 0;
  }
  if (!QueueFirstFrame(movie, kTagDoInitAction, run->list, context) ||
      !QueueFirstFrame(movie, kTagDoAction, run->list, context)) {
    player_->Tick().Halt();
    ActionContext::Free(run);
    return 0;
  }
  const int32_t contexts = player_->DisplayObjects().actionContextCount;
  if (player_->DisplayObjects().PushActionContext(run) != 0) {
    ActionContext::Free(run);
    return 0;
  }
  const TickState::RunAsStarted saved = player_->Tick().BeginRunAsStarted();
  const bool wasInstalling = installingPreInstalledClasses_;
  const bool wasKept = scriptRuntime_->keepEnteredContexts;
  installingPreInstalledClasses_ = true;
  scriptRuntime_->keepEnteredContexts = true;
  const bool ran = DoActions(1, false);
  scriptRuntime_->keepEnteredContexts = wasKept;
  installingPreInstalledClasses_ = wasInstalling;
  player_->Tick().EndRunAsStarted(saved);
  // Nothing of the class movie may be left once it is gone.
  while (player_->DisplayObjects().actionContextCount > contexts) player_->DisplayObjects().PopActionContext();
  return ran ? 1 : 0;
}

bool ScriptHost::InitGlobalObject() {
  ScriptRuntime* runtime = ScriptState();
  if (!runtime) return false;
  const bool wasSuspended = suspendContextSubstitution_;
  const bool wasKept = runtime->keepEnteredContexts;
  suspendContextSubstitution_ = true;
  runtime->keepEnteredContexts = true;
  struct Restore {
    ScriptHost* host;
    bool suspended;
    bool kept;
    ~Restore() {
      host->suspendContextSubstitution_ = suspended;
      host->scriptRuntime_->keepEnteredContexts = kept;
    }
  } restore{this, wasSuspended, wasKept};

  if (!player_->Names().BuildPropertyNameTable()) return false;
  auto* library = AllocatorNew<ScriptPlayer>(player_->MainAllocator(), kLibraryLevel, player_);
  if (!library) return false;
  player_->DisplayObjects().AddThread(library);
  SecurityContext* context = CurrentSecurityContext();
  SecurityContext* clone =
      context ? player_->SecurityContexts().MakeStandardLibraryClone(player_->MainAllocator(), context) : nullptr;
  if (context && !clone) {
    AllocatorDelete(library);
    return false;
  }
  EnterSecurityContext enter(runtime, clone);
  if (clone) library->SetSecurityContext(clone);

  SecurityDomain* domain = clone ? clone->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  ScriptObject** slot = domain ? &domain->globalObject : &globalObject_;
  ScriptObject* global = NewHeldObject(runtime);
  if (!global) {
    AllocatorDelete(library);
    return false;
  }
  *slot = global;
  if (domain) global->SetDomainForGlobalObject(domain);
  if (!BuildGlobalObject(global, library)) {
    AllocatorDelete(library);
    *slot = nullptr;
    global->Release();
    return false;
  }
  AllocatorDelete(library);
  return true;
}

bool ScriptHost::BuildGlobalObject(ScriptObject* global, ScriptPlayer* library) {
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  ScriptAtom self;
  self.SetScriptObject(malloc, global);
  global->SetSlot("_global", self, false, 0);
  self.Reset(malloc);
  NativeContext& natives = player_->Natives();
  NativeLibrary* classes = natives.Library();
  if (!classes) return false;
  RegisterNative(global, "ASnative", classes->NativeLookupProc(), 0);
  RegisterNative(global, "ASconstructor", classes->NativeLookupProc(), 1);

  ScriptAtom object;
  ScriptAtom function;
  const bool made =
      classes->MakeObjectConstructor(natives, &object) && classes->MakeObjectConstructor(natives, &function);
  if (made) {
    global->SetSlot("Object", object, false, 0);
    global->SetSlot("Function", function, false, kSlotHiddenBelow6);
    ScriptObject* functionPrototype = classes->GlobalClassPrototype(natives, ScriptRuntime::kNameFunction);
    ScriptAtom link;
    link.SetScriptObject(malloc, functionPrototype);
    object.GetScriptObject()->SetPrototypeProperty(link, 0);
    function.GetScriptObject()->SetPrototypeProperty(link, 0);
    // Added on purpose: Function's prototype inherits Object's. Made before Object is
    // stored, it would have no prototype of its own, yet class code uses Object's methods
    // on functions (static accessors by addProperty, watch, toString), and a function is
    // an instance of Object.
    ScriptObject* objectPrototype = classes->GlobalClassPrototype(natives, ScriptRuntime::kNameObject);
    if (functionPrototype && objectPrototype) {
      link.SetScriptObject(malloc, objectPrototype);
      functionPrototype->SetPrototypeProperty(link, 0);
    }
    link.Reset(malloc);
  }
  object.Reset(malloc);
  function.Reset(malloc);
  if (!made) return false;
  global->SetNumber("NaN", std::numeric_limits<double>::quiet_NaN(), 0);
  global->SetNumber("Infinity", std::numeric_limits<double>::infinity(), 0);

  for (const LibraryMovie& movie : kLibraryMovies) {
    PushLibrarySWFData(library, movie.data, *movie.size, 0);
    if (player_->Tick().Halted()) return false;
  }
  InitExtensions(global);
  global->DeleteSlot("_global", nullptr);
  for (ScriptVariable* slot = global->FirstSlot(); slot; slot = slot->Next())
    slot->AddFlags(global->Player(), kSlotDontEnum);
  if (ScriptVariable* resolve = global->FindVariable("__resolve")) {
    resolve->AddFlags(global->Player(), kSlotDontDelete | kSlotReadOnly);
  }
  return true;
}

void ScriptHost::ReleaseGlobalObjects() {
  // Timers and class tables hold script values too: they go with the globals.
  AllocatorDelete(intervals_);
  intervals_ = nullptr;
  player_->SecurityContexts().DestroyClassTablesAndCallbacks();
  if (globalObject_) globalObject_->Release();
  globalObject_ = nullptr;
  for (SecurityDomain* domain = player_->SecurityContexts().FirstDomain(); domain; domain = domain->next) {
    if (domain->globalObject) domain->globalObject->Release();
    domain->globalObject = nullptr;
  }
}

SecurityContext* ScriptHost::CurrentSecurityContext() const {
  return scriptRuntime_ ? scriptRuntime_->currentSecurityContext : nullptr;
}

ScriptHost::LibraryRunScope::LibraryRunScope(CorePlayer* p) : player(p) {
  ++player->Scripts().libraryForcingCount_;
  saved = player->Tick().BeginRunAsStarted();
}

ScriptHost::LibraryRunScope::~LibraryRunScope() {
  player->Tick().EndRunAsStarted(saved);
  --player->Scripts().libraryForcingCount_;
}

ScriptVariable* ScriptHost::GetVariableFromNativeLibrary(ScriptObject* object, const char* name) {
  ScriptObject* global = ExistingGlobalObject();
  if (!object || !name || !global || !ScriptState()) return nullptr;
  ChunkMalloc* malloc = scriptRuntime_->chunkMalloc;
  ScriptAtom value;
  ScriptVariable* slot = nullptr;
  // The library defines its names lazily, also for natives asking before the player started
  // (a field's or video's class when the first frame places it).
  LibraryRunScope scope(player_);
  if (player_->Names().GetVariable(object, name, &value, ScriptNames::kReadRememberResolve, nullptr)) {
    slot = global->SetSlot(name, value, false, kSlotDontEnum);
  }
  value.Reset(malloc);
  return slot;
}

void ScriptHost::SetObjectProto(ScriptObject* object, const char* className, bool methodForm) {
  if (!object || !className || !ScriptState()) return;
  EnterSecurityContext enter(scriptRuntime_, object->GetSecurityContext());
  ScriptObject* global = ExistingGlobalObject();
  if (!global) return;
  // Every function defined and many a native object come here: the names they use most are
  // the runtime's interned ones, which saves interning the same texts again each time.
  ScriptRuntime* runtime = scriptRuntime_;
  StringUID* classKnown = nullptr;
  if (std::strcmp(className, "Function") == 0) {
    classKnown = runtime->Name(ScriptRuntime::kNameFunction);
  } else if (std::strcmp(className, "Object") == 0) {
    classKnown = runtime->Name(ScriptRuntime::kNameObject);
  }
  StringUID* prototypeName = runtime->Name(ScriptRuntime::kNamePrototype);
  StringUID* constructorName = runtime->Name(ScriptRuntime::kNameConstructor);
  ScriptVariable* slot = classKnown ? global->FindVariable(classKnown) : global->FindVariable(className);
  if (!slot) slot = GetVariableFromNativeLibrary(global, className);
  ScriptObject* constructor = slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  ScriptVariable* prototype = nullptr;
  if (constructor) {
    prototype = prototypeName ? constructor->FindVariable(prototypeName) : constructor->FindVariable("prototype");
  }
  if (!prototype || !prototype->value.IsObject()) return;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  ScriptAtom value;
  value.SetScriptObject(malloc, constructor);
  if (constructorName) {
    object->SetSlot(constructorName, value, false, kSlotDontEnum | kSlotDontDelete);
  } else {
    object->SetSlot("constructor", value, false, kSlotDontEnum | kSlotDontDelete);
  }
  value.Copy(malloc, prototype->value);
  object->SetPrototypeProperty(value, methodForm ? kSlotHiddenBelow6 : 0);
  value.Reset(malloc);
}

ScriptObject* ScriptHost::ExistingGlobalObject() const {
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  return domain ? domain->globalObject : globalObject_;
}

void ScriptHost::SetSoundVariables() {
  if (NativeLibrary* library = player_->Natives().Library()) library->SetSoundVariables(player_->Natives());
}

void ScriptHost::SetDeviceCapabilitiesVariables() {
  if (NativeLibrary* library = player_->Natives().Library())
    library->SetDeviceCapabilitiesVariables(player_->Natives());
}

// A movie without scripts never needs the script state, so none is made for the variables
// alone: they are set when it is (SetDeferredPlayerVariables).
void ScriptHost::SetVersionVariable(ScriptPlayer* movie) {
  ScriptObject* object = movie && scriptRuntime_ ? movie->GetScriptObject() : nullptr;
  NativeLibrary* library = player_->Natives().Library();
  if (object && library) library->SetVersionVariable(object);
}

void ScriptHost::SetSoundAndCapabilityVariables() {
  if (!scriptRuntime_) {
    capabilityVariablesPending_ = true;
    return;
  }
  SetSoundVariables();
  SetDeviceCapabilitiesVariables();
}

void ScriptHost::SetDeferredPlayerVariables() {
  if (!player_->Tick().SwfBufferPending()) SetVersionVariable(&player_->RootMovie());
  for (ScriptPlayer* layer = player_->Levels().FirstAboveRoot(); layer; layer = layer->nextLayer)
    SetVersionVariable(layer);
  if (!capabilityVariablesPending_) return;
  capabilityVariablesPending_ = false;
  SetSoundAndCapabilityVariables();
}

void ScriptHost::InitExtensions(ScriptObject* global) {
  if (NativeLibrary* library = player_->Natives().Library()) library->InitExtensions(player_->Natives(), global);
}

void ScriptHost::DestroyExtensions() {
  if (NativeLibrary* library = player_->Natives().Library()) library->DestroyExtensions(player_->Natives());
}

void ScriptHost::ExtensionIdle() {
  if (NativeLibrary* library = player_->Natives().Library()) library->ExtensionIdle(player_->Natives());
}
