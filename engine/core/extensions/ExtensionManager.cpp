// Registration of host extension classes on a global object, the dispatch of their
// constructors and methods to the plug-in, their destruction and their per-tick updates.
#include "core/extensions/ExtensionManager.h"

#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "core/natives/NativeRegistry.h"
#include "core/ScriptThread.h"
#include "core/extensions/ExtensionInterfaceInternal.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Classes and methods are hidden from enumeration and cannot be deleted, but script may still
// assign over them. The class id is read-only as well, because ClassOf turns it back into a table
// index.
constexpr uint16_t kMemberFlags = kSlotDontEnum | kSlotDontDelete;
constexpr uint16_t kClassIdFlags = kSlotDontEnum | kSlotDontDelete | kSlotReadOnly;
constexpr const char* kClassIdName = "extnClassID";

// Compares whole segments, case included. It is asked about package segments only, so a class may
// carry one of these words as its last segment.
bool IsReservedPackage(const char* segment) {
  return std::strcmp(segment, "glint") == 0 || std::strcmp(segment, "wq") == 0 || std::strcmp(segment, "_global") == 0;
}

// A name without a dot that the core library lists among its built-in class names.
bool IsBuiltInName(ScriptObject* global, const char* name) {
  // The list holds plain names, so a class inside a package cannot clash with it.
  if (std::strchr(name, '.')) return false;
  ScriptVariable* table = global->FindVariable("__nameTable");
  // If the global object has no such list, no name counts as built in and the class goes on to
  // registration.
  if (!table || !table->value.IsObject()) return false;
  return table->value.GetScriptObject()->FindVariable(name) != nullptr;
}

// Marks a plug-in callback in progress for the interface's lifetime rules.
class PluginCall {
 public:
  // Entering here and leaving in the destructor keeps the depth balanced on each way out of the
  // enclosing block.
  explicit PluginCall(ExtensionInterfaceInternal* extension) : extension_(extension) { extension_->EnterCall(); }
  ~PluginCall() { extension_->LeaveCall(); }
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  ExtensionInterfaceInternal* extension_;
};

// The object an extension instance of this player answers for, or null.
ExtensionManager* ManagerOf(ScriptObject* object) {
  // DestroyFunc is a static callback that is given only the object, so the manager has to be found
  // through the runtime and player the object belongs to.
  ScriptRuntime* runtime = object ? object->Player() : nullptr;
  NativeContext* player = NativeContextOf(runtime);
  return player ? player->Scripts().Extensions() : nullptr;
}

}  // namespace

ExtensionManager::~ExtensionManager() {
  while (PluginInfo* plugin = firstPlugin) {
    // The next pointer is read and the record unlinked before release runs, since the plug-in may
    // free its record there.
    firstPlugin = plugin->next;
    plugin->next = nullptr;
    if (plugin->release) plugin->release(plugin);
  }
  // The interface goes after the plug-ins because they may still call it from release. The class
  // records in classTable are the plug-ins' own; only the array is freed.
  ExtensionInterfaceInternal::Delete(extension);
  AllocatorFree(classTable);
  AllocatorFree(updates);
}

// Gives the length classTable needs, with the unused places below kFirstNativeIndex included. Each
// class takes one entry for its constructor and one per method: two classes with 3 and 0 methods
// need kFirstNativeIndex + 5.
int32_t ExtensionManager::CountEntries(const PluginInfo* first) {
  int32_t count = kFirstNativeIndex;
  for (const PluginInfo* plugin = first; plugin; plugin = plugin->next) {
    for (const ExtensionClassInfo* cls = plugin->classes; cls; cls = cls->next) {
      count += (cls->methodCount > 0 ? cls->methodCount : 0) + 1;
    }
  }
  return count;
}

void ExtensionManager::Init(ScriptObject* global) {
  // The host is asked once per manager, while registration further down is repeated for each
  // global object passed in. After a failure the flag stays set, so later calls stop at the check
  // below without asking again.
  if (!hostAsked) {
    hostAsked = true;
    extension = ExtensionInterfaceInternal::New(player);
    if (!extension) return;
    // Plug-ins receive the operation table here, so the interface has to exist before the host is
    // asked.
    firstPlugin = player->Host()->HostPluginInfo(&extension->functions);
    if (!firstPlugin) {
      ExtensionInterfaceInternal::Delete(extension);
      extension = nullptr;
      return;
    }
    classTableSize = CountEntries(firstPlugin);
    classTable = static_cast<ExtensionClassInfo**>(
        AllocatorAlloc(player->MainAllocator(), sizeof(ExtensionClassInfo*) * size_t(classTableSize)));
    updates = static_cast<UpdateEntry*>(
        AllocatorAlloc(player->MainAllocator(), sizeof(UpdateEntry) * size_t(kUpdateCapacity)));
    // DispatchProc takes a null entry as an index nobody registered, so the table has to start out
    // zeroed.
    if (classTable) std::memset(classTable, 0, sizeof(ExtensionClassInfo*) * size_t(classTableSize));
  }
  if (!extension || !HasTables() || !global) return;
  // Numbering starts over for each global object, so registering the classes again refills the
  // same table and does not run past its end.
  nextIndex = kFirstNativeIndex;
  for (PluginInfo* plugin = firstPlugin; plugin; plugin = plugin->next) AddPlugin(plugin, global);
}

void ExtensionManager::AddPlugin(PluginInfo* plugin, ScriptObject* global) {
  if (!plugin || !HasTables()) return;
  for (ExtensionClassInfo* cls = plugin->classes; cls; cls = cls->next) {
    // A skipped class uses up no index; the next one takes the place it would have had.
    if (!cls->name || IsBuiltInName(global, cls->name)) continue;
    RegisterClass(plugin, cls, global);
  }
}

bool ExtensionManager::RegisterClass(PluginInfo* plugin, ExtensionClassInfo* cls, ScriptObject* global) {
  const int32_t methods = cls->methodCount > 0 ? cls->methodCount : 0;
  // Room is checked for the whole class at once, so InstallMethods can number its methods without
  // checking again. With nextIndex 10 and 2 methods the class fills 10 to 12, which needs a table
  // of at least 13.
  if (nextIndex + methods + 1 > classTableSize) return false;
  // EnterPackages cuts the path by writing into it, so it works on a copy and leaves the plug-in's
  // name whole.
  char* path = CreateStr(player->MainAllocator(), cls->name);
  if (!path) return false;
  char* className = nullptr;
  ScriptObject* scope = EnterPackages(path, &className, global);
  bool registered = false;
  OwnedAtom constructor(player->Scripts().ScriptState()->chunkMalloc);
  // The order matters: className is null when scope is, so it is read only after that test. A name
  // already present in the scope is left alone, and the constructor function is made only when
  // nothing else stands in the way.
  if (scope && *className && !scope->FindVariable(className) &&
      LookupNativeProc(player, kNativeId, uint32_t(nextIndex), true, &*constructor)) {
    classTable[nextIndex] = cls;
    cls->constructorIndex = nextIndex;
    cls->plugin = plugin;
    scope->SetSlot(className, *constructor, false, kMemberFlags);
    // From here nextIndex is constructorIndex + 1, so method i gets constructorIndex + 1 + i.
    // CallMethod works back from exactly this layout.
    ++nextIndex;
    registered = InstallMethods(cls, constructor->GetScriptObject());
  }
  // className points into path, so the copy is freed only after the last use of the name.
  AllocatorFree(path);
  return registered;
}

// Walks the package segments of path (cut in place) from the global object, making missing
// packages; className gets the last segment. Null when a segment stops the registration.
ScriptObject* ExtensionManager::EnterPackages(char* path, char** className, ScriptObject* global) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ScriptObject* scope = global;
  char* segment = path;
  // For "a.b.C" this enters a, then b, and leaves C as the class name; a name without a dot skips
  // the loop and stays on the global object.
  for (char* dot = std::strchr(segment, '.'); dot; dot = std::strchr(segment, '.')) {
    *dot = '\0';
    // Packages made for earlier segments remain when a later one fails: "a.wq.C" leaves an empty
    // package a behind.
    if (std::strlen(segment) > size_t(kMaxPackageSegment) || IsReservedPackage(segment)) return nullptr;
    if (ScriptVariable* existing = scope->FindVariable(segment)) {
      // A package name already taken by something that is no object stops the class; the existing
      // value is not replaced.
      if (!existing->value.IsObject()) return nullptr;
      scope = existing->value.GetScriptObject();
    } else {
      ScriptAtom package;
      if (!package.NewArray(runtime)) return nullptr;
      ScriptVariable* slot = scope->SetSlotThenResetSrc(segment, package, false, 0);
      if (!slot || !slot->value.IsObject()) return nullptr;
      scope = slot->value.GetScriptObject();
    }
    segment = dot + 1;
  }
  *className = segment;
  return scope;
}

bool ExtensionManager::InstallMethods(ExtensionClassInfo* cls, ScriptObject* constructor) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ScriptObject* prototype = nullptr;
  if (ScriptVariable* slot = constructor->FindVariable(runtime->Name(ScriptRuntime::kNamePrototype))) {
    // Without a prototype object the prototype methods are left out below, while static ones are
    // still installed.
    if (slot->value.IsObject()) prototype = slot->value.GetScriptObject();
  }
  for (int32_t i = 0; i < cls->methodCount; ++i) {
    // The index is used up even when the method is then skipped, so that position i in the
    // plug-in's arrays keeps matching the index.
    const int32_t index = nextIndex++;
    classTable[index] = cls;
    // A missing kinds array gives -1, which matches neither target, so none of the class's methods
    // is installed.
    const int32_t kind = cls->methodKinds ? cls->methodKinds[i] : -1;
    const char* name = cls->methodNames ? cls->methodNames[i] : nullptr;
    ScriptObject* target = kind == ZI_ExtnPrototypeMethod ? prototype
                           : kind == ZI_ExtnStaticMethod  ? constructor
                                                          : nullptr;
    if (!target || !name) continue;
    OwnedAtom function(runtime->chunkMalloc);
    if (LookupNativeProc(player, kNativeId, uint32_t(index), false, &*function)) {
      target->SetSlot(name, *function, false, kMemberFlags);
    }
  }
  return true;
}

// Fills in what all callbacks have in common. Arguments, result and instance data are left to the
// caller, which starts from a zeroed record.
void ExtensionManager::FillCall(FnInfo* call, ExtensionClassInfo* cls, ScriptObject* object) {
  call->extension = &extension->functions;
  call->allocator = extension->PlatformAllocator();
  call->object = reinterpret_cast<ExtensionObject*>(object);
  call->pluginData = cls->plugin ? cls->plugin->userData : nullptr;
}

// The one native function behind each constructor and method; the index in userData tells them
// apart. It prepares the call record and passes it to Construct or CallMethod.
void ExtensionManager::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ExtensionManager* manager = player ? player->Scripts().Extensions() : nullptr;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!manager || !manager->extension || !manager->HasTables() || !ops) return;
  // Script can reach any index through ASnative: only registered ones are called.
  const uintptr_t index = info->userData;
  // The comparison is unsigned, so a negative index turned into a large number is rejected by the
  // same test.
  if (index >= uintptr_t(manager->classTableSize) || !manager->classTable[index]) return;
  ScriptObject* object = ops->ToObject(info->thisValue);
  if (!object) return;
  ExtensionClassInfo* cls = manager->classTable[index];
  FnInfo call = {};
  manager->FillCall(&call, cls, object);
  ExtensionValue* arguments[ZI_EXTN_MAX_ARGUMENTS];
  // Arguments beyond ZI_EXTN_MAX_ARGUMENTS are dropped without notice, and argc tells the plug-in
  // only how many it really received.
  const int32_t count = info->argc < ZI_EXTN_MAX_ARGUMENTS ? info->argc : ZI_EXTN_MAX_ARGUMENTS;
  // The plug-in gets the addresses of the script's own argument atoms, not copies; they are not
  // its cells to free.
  for (int32_t i = 0; i < count; ++i) arguments[i] = reinterpret_cast<ExtensionValue*>(&info->argv[i]);
  call.argc = uint32_t(count > 0 ? count : 0);
  call.argv = arguments;
  call.result = &info->result;
  // Calls nest, so the outer callback's timeline is saved here and put back at the end. Otherwise
  // the outer plug-in would go on resolving names from the inner call's timeline.
  ScriptThread* saved = manager->extension->timeline;
  manager->extension->timeline = info->thread;
  PluginCall running(manager->extension);
  if (int32_t(index) == cls->constructorIndex) {
    manager->Construct(cls, int32_t(index), object, &call);
  } else {
    manager->CallMethod(cls, int32_t(index), object, &call);
  }
  manager->extension->timeline = saved;
}

void ExtensionManager::Construct(ExtensionClassInfo* cls, int32_t index, ScriptObject* object, FnInfo* call) {
  ZI_ExtnHookProc hook = cls->plugin ? cls->plugin->hook : nullptr;
  // A class with neither a hook nor a constructor makes no instances: the object stays an ordinary
  // one, without class id or destroy callback.
  if (!hook && !cls->constructor) return;
  // A timeline or an object that another class already keeps native data in is not made
  // into an instance: its own destroy callback and data would be lost.
  if (object->IsThreadScriptObject()) return;
  if (object->Aux().destroyProc && object->Aux().destroyProc != &DestroyFunc) return;
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  // AsBroadcaster.initialize gives the object the broadcastMessage function FireEvent looks for.
  // It runs before the callback, so a constructor can already fire events. If AsBroadcaster is not
  // found, construction goes on without it.
  if (cls->broadcaster) {
    OwnedAtom broadcaster(runtime->chunkMalloc);
    ScriptObject* global = player->Scripts().GetGlobalObject();
    if (global && player->Names().GetVariable(global, "AsBroadcaster", &*broadcaster, 0, nullptr) &&
        broadcaster->IsObject()) {
      OwnedAtom argument(runtime->chunkMalloc);
      OwnedAtom ignored(runtime->chunkMalloc);
      argument->SetScriptObject(runtime->chunkMalloc, object);
      player->Scripts().CallMethodNow(broadcaster->GetScriptObject(), "initialize", &*argument, 1, &*ignored);
    }
  }
  // The object is an instance from here on, so that the constructor callback may already ask
  // for its updates.
  object->SetClassName(cls->name);
  ScriptAtom id;
  id.SetInt(runtime->chunkMalloc, index);
  // ClassOf reads this index back at each tick and on destruction to find the class again.
  object->SetSlot(kClassIdName, id, false, kClassIdFlags);
  object->SetDestroyFunc(&DestroyFunc);
  // DispatchProc pointed result at the script's return value, but a constructor uses it to hand
  // back its instance data. Left as it was, a constructor that sets nothing would have the address
  // of that value stored as its data.
  call->result = nullptr;
  call->instanceData = nullptr;
  if (hook) {
    hook(ZI_ExtnHookConstruct, cls, 0, call);
  } else {
    cls->constructor(call);
  }
  // A constructor may answer through either field; result wins when both are set.
  void* instance = call->result ? call->result : call->instanceData;
  object->SetUserData(reinterpret_cast<uintptr_t>(instance));
}

void ExtensionManager::CallMethod(ExtensionClassInfo* cls, int32_t index, ScriptObject* object, FnInfo* call) {
  // Undoes the numbering of RegisterClass: with the constructor at 10, index 12 is method 1. The
  // range check matters because the number goes on to index the plug-in's own arrays.
  const int32_t method = index - cls->constructorIndex - 1;
  if (method < 0 || method >= cls->methodCount) return;
  // Only an instance made by a constructor of ours carries instance data: any other object
  // a script calls the method on has none, rather than some other class's native data.
  const bool instance = object->Aux().destroyProc == &DestroyFunc;
  call->instanceData = instance ? reinterpret_cast<void*>(object->Aux().userData) : nullptr;
  // A plug-in with a hook gets all its calls there, and the per-method callbacks are then not
  // looked at. The same preference holds for construction, updates and destruction.
  if (ZI_ExtnHookProc hook = cls->plugin ? cls->plugin->hook : nullptr) {
    hook(ZI_ExtnHookMethod, cls, method, call);
    return;
  }
  ZI_ExtnCallback callback = cls->methodCallbacks ? cls->methodCallbacks[method] : nullptr;
  if (callback) callback(call);
}

ExtensionClassInfo* ExtensionManager::ClassOf(ScriptObject* object) {
  if (!HasTables()) return nullptr;
  // The id slot decides when it exists: a value that is no number or out of range gives null, with
  // no second try by name.
  if (ScriptVariable* slot = object->FindVariable(kClassIdName)) {
    const int32_t index = slot->value.IsNumeric() ? slot->value.GetNumberAsInt() : -1;
    return index >= 0 && index < classTableSize ? classTable[index] : nullptr;
  }
  // An instance whose id slot is gone is found by the class name Construct set. If two plug-ins
  // use the same name, the first in the list is taken.
  const char* className = object->Aux().className;
  if (!className) return nullptr;
  for (PluginInfo* plugin = firstPlugin; plugin; plugin = plugin->next) {
    for (ExtensionClassInfo* cls = plugin->classes; cls; cls = cls->next) {
      if (cls->name && std::strcmp(cls->name, className) == 0) return cls;
    }
  }
  return nullptr;
}

void ExtensionManager::DestroyFunc(ScriptObject* object) {
  ExtensionManager* manager = ManagerOf(object);
  if (!manager || !manager->extension) return;
  ExtensionClassInfo* cls = manager->ClassOf(object);
  if (!cls) {
    // Even without a class the object must leave the update list, which holds bare pointers; Idle
    // would otherwise read an object that no longer exists.
    manager->StopUpdates(object);
    return;
  }
  FnInfo call = {};
  manager->FillCall(&call, cls, object);
  call.instanceData = reinterpret_cast<void*>(object->Aux().userData);
  {
    PluginCall running(manager->extension);
    if (ZI_ExtnHookProc hook = cls->plugin ? cls->plugin->hook : nullptr) {
      hook(ZI_ExtnHookDestroy, cls, 0, &call);
    } else if (cls->destructor) {
      cls->destructor(&call);
    }
  }
  // Taking the object off the list after the callback also removes an entry the callback itself
  // may have added.
  manager->StopUpdates(object);
}

int32_t ExtensionManager::StartUpdates(ScriptObject* object, ScriptThread* timeline) {
  if (!updates) return ZI_ExtnRefused;
  for (int32_t i = 0; i < updateCount; ++i) {
    // Asking twice is fine and keeps the first timeline. As this test precedes the capacity check,
    // a listed object gets ZI_ExtnOK even when the list is full.
    if (updates[i].object == object) return ZI_ExtnOK;
  }
  if (updateCount >= kUpdateCapacity) return ZI_ExtnRefused;
  // Only an extension instance is called (and taken off the list when it dies); any other
  // object would leave the list at the next tick anyway, so it is not listed at all.
  if (object->Aux().destroyProc != &DestroyFunc) return ZI_ExtnOK;
  // The entry takes no reference on the object, so being updated does not keep it alive;
  // DestroyFunc removes it in time.
  updates[updateCount++] = {object, timeline};
  return ZI_ExtnOK;
}

int32_t ExtensionManager::StopUpdates(ScriptObject* object) {
  for (int32_t i = 0; i < updateCount; ++i) {
    if (updates[i].object != object) continue;
    // The last entry fills the gap, so the order is not kept: stopping A in [A, B, C] leaves [C,
    // B]. Idle has to allow for this move.
    updates[i] = updates[--updateCount];
    return ZI_ExtnOK;
  }
  return ZI_ExtnRefused;
}

// Only the pointer is compared: a timeline freed meanwhile is not read.
bool ExtensionManager::TimelineAlive(ScriptThread* timeline) const {
  for (const ScriptThread* at = player->DisplayObjects().threads; at; at = at->next) {
    // A timeline still in the list but marked as removed counts as gone.
    if (at == timeline) return !(timeline->flags & ScriptThread::kRemoved);
  }
  return false;
}

// Gives each listed instance its update callback once per tick. Callbacks may start or stop
// updates meanwhile, so the count is read again on each pass, and instances added during the loop
// get their turn in the same tick.
void ExtensionManager::Idle() {
  if (player->Events().IsInRestrictedMode() || !extension || updateCount == 0) return;
  // The clock is started only when no script call is running, so a tick inside one does not
  // restart the outer call's clock.
  if (!player->Scripts().ScriptCallInProgress()) player->Scripts().StartScriptClock(player->GetTime());
  int32_t i = 0;
  while (i < updateCount) {
    // A copy, because the callback may overwrite this place in the array.
    UpdateEntry entry = updates[i];
    // The id slot is required here, so the search by class name in ClassOf is not used for
    // updates.
    ExtensionClassInfo* cls = entry.object->FindVariable(kClassIdName) ? ClassOf(entry.object) : nullptr;
    if (!cls) {
      // The index stays put, so the entry moved into this place is looked at next.
      updates[i] = updates[--updateCount];
      continue;
    }
    extension->timeline = TimelineAlive(entry.timeline) ? entry.timeline : nullptr;
    FnInfo call = {};
    FillCall(&call, cls, entry.object);
    call.instanceData = reinterpret_cast<void*>(entry.object->Aux().userData);
    {
      PluginCall running(extension);
      if (ZI_ExtnHookProc hook = cls->plugin ? cls->plugin->hook : nullptr) {
        hook(ZI_ExtnHookUpdate, cls, 0, &call);
      } else if (cls->update) {
        cls->update(&call);
      }
    }
    // A callback that stopped its own updates moved another entry into this place.
    if (i < updateCount && updates[i].object == entry.object) ++i;
    if (player->Tick().Halted()) break;
  }
  // Also reached when a halt ends the loop early, so operations called between callbacks go back
  // to the root movie.
  extension->timeline = nullptr;
}
