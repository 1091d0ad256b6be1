// The global object of each security domain and the built-in library movies that fill it:
// a few natives are installed by hand, then the library code binds the built-in classes to
// their natives. Host-supplied class movies run the same way.
#include "core/CorePlayer.h"

#include "core/vm/ActionContext.h"
#include "core/natives/NativeRegistry.h"
#include "core/swf/SParser.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "net/EnterSecurityContext.h"
#include "net/SecurityContext.h"
#include "script/ClassTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "script/library/LibraryMovies.h"

#include <cmath>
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

ScriptObject* CorePlayer::GetGlobalObject() { return GetGlobalObject(true); }

// Each security domain has a global object of its own, so that content of one sandbox never
// sees the globals of another. Code running under no context (before any movie has one)
// shares the player's.
ScriptObject* CorePlayer::GetGlobalObject(bool create) {
  ScriptRuntime* runtime = ScriptState();
  if (!runtime) return nullptr;
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  ScriptObject** slot = domain ? &domain->globalObject : &globalObject;
  if (*slot || !create) return *slot;
  InitGlobalObject();
  return *slot;
}

void CorePlayer::RegisterNative(ScriptObject* object, const char* name, void (*proc)(NativeInfo*), uintptr_t userData) {
  ScriptAtom function;
  if (!object || !function.NewObject(scriptRuntime, false)) return;
  ScriptObject* made = function.GetScriptObject();
  if (made->SetNativeFunc(proc) && made->SetUserData(userData)) object->SetSlot(name, function, false, 0);
  function.Reset(scriptRuntime->chunkMalloc);
}

ClassTable* CorePlayer::GetClassTable(bool create) {
  SecurityContext* context = CurrentSecurityContext();
  SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  if (!domain) return nullptr;
  if (!domain->classTable && create) domain->classTable = AllocatorNew<ClassTable>(MainAllocator(), MainAllocator());
  return domain->classTable;
}

bool CorePlayer::RegisterObjectClass(const char* name, ScriptObject* constructor) {
  ClassTable* table = GetClassTable(true);
  if (!table) return false;
  const ScriptPlayer* movie = activeMovie ? activeMovie : &rootMovie;
  return table->Register(name, constructor, movie->version >= 7);
}

void CorePlayer::PushLibrarySWFData(ScriptPlayer* library, const uint8_t* data, int32_t length, int32_t unused) {
  (void)unused;
  library->PushNatLibDataBuf(data, length);
  library->PushDataComplete();
  library->StopPlay();
  ForceActions(library);
}

// The library movie runs in a call context of its own whose scope holds the global object
// twice, so that the library's unqualified assignments land in it.
void CorePlayer::ForceActions(ScriptPlayer* movie) {
  ScriptRuntime* runtime = scriptRuntime;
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
    tick_.Halt();
    ActionContext::Free(context);
    return;
  }
  const int32_t contexts = displayList.actionContextCount;
  if (displayList.PushActionContext(context) != 0) {
    ActionContext::Free(context);
    return;
  }
  const RuleState rules = SaveRules(runtime, scriptOperations);
  {
    LibraryRunScope scope(this);
    // The library runs as a nested run, also when nothing else runs: the end of an outermost
    // run (clearing the stack, dropping unloaded timelines) belongs to the code that asked
    // for the global object, not to the library.
    ++scripts.actionNesting;
    DoActions(1, false);
    --scripts.actionNesting;
  }
  RestoreRules(rules, runtime, scriptOperations);
  // A context the run could not finish must not outlive the library movie.
  while (displayList.actionContextCount > contexts) displayList.PopActionContext();
}

// The class movie's blocks run in a context of their own, ahead of anything the content
// has queued: init blocks first, then the frame's actions.
int CorePlayer::ForceAllActions(ScriptPlayer* movie) {
  if (!movie || !ScriptState()) return 0;
  // A class movie the host installs has no sandbox of its own: its classes are for the
  // content, so it runs in the root movie's.
  SecurityContext* context = movie->securityContext ? movie->securityContext : rootMovie.securityContext;
  ActionContext* run = ActionContext::Create(this);
  if (!run || !run->MakeOwnList()) {
    ActionContext::Free(run);
    return 0;
  }
  if (!QueueFirstFrame(movie, kTagDoInitAction, run->list, context) ||
      !QueueFirstFrame(movie, kTagDoAction, run->list, context)) {
    tick_.Halt();
    ActionContext::Free(run);
    return 0;
  }
  const int32_t contexts = displayList.actionContextCount;
  if (displayList.PushActionContext(run) != 0) {
    ActionContext::Free(run);
    return 0;
  }
  const TickState::RunAsStarted wasRunning = tick_.BeginRunAsStarted();
  const bool wasInstalling = installingPreInstalledClasses;
  const bool wasKept = scriptRuntime->keepEnteredContexts;
  installingPreInstalledClasses = true;
  scriptRuntime->keepEnteredContexts = true;
  const bool ran = DoActions(1, false);
  scriptRuntime->keepEnteredContexts = wasKept;
  installingPreInstalledClasses = wasInstalling;
  tick_.EndRunAsStarted(wasRunning);
  // Nothing of the class movie may be left once it is gone.
  while (displayList.actionContextCount > contexts) displayList.PopActionContext();
  return ran ? 1 : 0;
}

bool CorePlayer::InitGlobalObject() {
  ScriptRuntime* runtime = ScriptState();
  if (!runtime) return false;
  const bool wasSuspended = suspendContextSubstitution;
  const bool wasKept = runtime->keepEnteredContexts;
  suspendContextSubstitution = true;
  runtime->keepEnteredContexts = true;
  struct Restore {
    CorePlayer* player;
    bool suspended;
    bool kept;
    ~Restore() {
      player->suspendContextSubstitution = suspended;
      player->scriptRuntime->keepEnteredContexts = kept;
    }
  } restore{this, wasSuspended, wasKept};

  if (!names_.BuildPropertyNameTable()) return false;
  auto* library = AllocatorNew<ScriptPlayer>(MainAllocator(), kLibraryLevel, this);
  if (!library) return false;
  displayList.AddThread(library);
  SecurityContext* context = CurrentSecurityContext();
  SecurityContext* clone = context ? securityContextTable.MakeStandardLibraryClone(MainAllocator(), context) : nullptr;
  if (context && !clone) {
    AllocatorDelete(library);
    return false;
  }
  EnterSecurityContext enter(runtime, clone);
  if (clone) library->SetSecurityContext(clone);

  SecurityDomain* domain = clone ? clone->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
  ScriptObject** slot = domain ? &domain->globalObject : &globalObject;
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

bool CorePlayer::BuildGlobalObject(ScriptObject* global, ScriptPlayer* library) {
  ChunkMalloc* malloc = scriptRuntime->chunkMalloc;
  ScriptAtom self;
  self.SetScriptObject(malloc, global);
  global->SetSlot("_global", self, false, 0);
  self.Reset(malloc);
  RegisterNative(global, "ASnative", &LookupNativeProc, 0);
  RegisterNative(global, "ASconstructor", &LookupNativeProc, 1);

  ScriptAtom object;
  ScriptAtom function;
  const bool made = LookupNativeProc(this, kNativeObjectClass, kNativeObjectConstructor, true, &object) &&
                    LookupNativeProc(this, kNativeObjectClass, kNativeObjectConstructor, true, &function);
  if (made) {
    global->SetSlot("Object", object, false, 0);
    global->SetSlot("Function", function, false, kSlotHiddenBelow6);
    ScriptObject* functionPrototype = GlobalClassPrototype(this, ScriptRuntime::kNameFunction);
    ScriptAtom link;
    link.SetScriptObject(malloc, functionPrototype);
    object.GetScriptObject()->SetPrototypeProperty(link, 0);
    function.GetScriptObject()->SetPrototypeProperty(link, 0);
    link.Reset(malloc);
  }
  object.Reset(malloc);
  function.Reset(malloc);
  if (!made) return false;
  global->SetNumber("NaN", std::numeric_limits<double>::quiet_NaN(), 0);
  global->SetNumber("Infinity", std::numeric_limits<double>::infinity(), 0);

  for (const LibraryMovie& movie : kLibraryMovies) {
    PushLibrarySWFData(library, movie.data, *movie.size, 0);
    if (tick_.Halted()) return false;
  }
  InitExtensions(global);
  global->DeleteSlot("_global", nullptr);
  for (ScriptVariable* slot = global->FirstSlot(); slot; slot = slot->Next()) slot->flags |= kSlotDontEnum;
  if (ScriptVariable* resolve = global->FindVariable("__resolve")) resolve->flags |= kSlotDontDelete | kSlotReadOnly;
  return true;
}
