// The SharedObject natives and the player's side of the shared-object list.
#include "core/natives/SharedObjectNatives.h"

#include "core/CoreHost.h"
#include "core/navigation/DelayedEvent.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/natives/SystemCapabilities.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "net/shared/SharedObjectList.h"
#include "net/url/UrlResolution.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Script calls enter through DispatchProc, which picks the member by the call's userData and works
// on the player's one list. Create, Find and Flush turn script arguments into calls on that list
// and its outcome into a script result. The list works back through PlayerSharedObjectList, which
// passes storage requests to the host and carries init and status calls into script. MakeList has
// to supply the player's list first, since without one the dispatcher returns with the result
// untouched. The runtime hooks reach the same list from the collector's side.
enum class SharedObjectMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_SHARED_OBJECT) };

constexpr int32_t kMaxReportedSize = 2147483647;

// The class is both the list and the player interface that the list calls back. Its constructor
// hands itself to the base before player_ is set, so the base constructor may keep the pointer but
// must not call through it.
class PlayerSharedObjectList final : public SharedObjectList, public SharedObjectPlayer {
 public:
  explicit PlayerSharedObjectList(NativeContext* player) : SharedObjectList(this), player_(player) {}
  // The objects are deleted here and not left to the base destructor, because by then virtual
  // calls would no longer reach the overrides below.
  ~PlayerSharedObjectList() override { DeleteAllSharedObjects(); }

  Allocator* SharedObjectAllocator() override { return player_->MainAllocator(); }
  ScriptOperations* SharedObjectOperations() override { return player_->Scripts().ExistingOperations(); }
  // The storage calls return the host's int16_t answer unchanged. The request id goes along with
  // them, and CancelSharedObjectRequest names a request by the same kind of id.
  int16_t SetPersistentData(const char* dirName, const char* siName, const void* data, uint32_t length,
                            uint32_t requestId) override {
    return player_->Host()->SetPersistentData(dirName, siName, data, length, requestId);
  }
  int16_t GetPersistentDataSize(const char* dirName, const char* siName, uint32_t requestId) override {
    return player_->Host()->GetPersistentDataSize(dirName, siName, requestId);
  }
  int16_t GetPersistentData(const char* dirName, const char* siName, void* buffer, uint32_t length,
                            uint32_t requestId) override {
    return player_->Host()->GetPersistentData(dirName, siName, buffer, length, requestId);
  }
  int16_t GetMaxPersistentStorage(const char* dirName, uint32_t* limit) override {
    return player_->Host()->GetMaxPersistentStorage(dirName, limit);
  }
  void CancelSharedObjectRequest(uint32_t requestId) override { player_->Host()->CancelSharedObjectRequest(requestId); }
  // The status is queued as a delayed event instead of being delivered inside this call. If the
  // event cannot be allocated, nothing is queued.
  void QueueSharedObjectStatus(uint32_t requestId, int32_t value, int32_t code) override {
    auto* event =
        AllocatorNew<DelayedSharedObjectStatusEvent>(player_->MainAllocator(), int32_t(requestId), value, code);
    if (event) player_->Events().AddDelayedEvent(event, false);
  }
  // The listener has two forms: with a listenerMethod that method is called on it, without one the
  // listener is itself called as the function. Either way the shared object's script object is the
  // only argument.
  void DeliverInit(SharedObject* object) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    if (!runtime || !object->listener || !object->scriptObject) return;
    ScriptObject* listener = object->listener;
    // The call runs in the listener's security context, not in whichever one is current when the
    // list delivers.
    EnterSecurityContext enter(runtime, listener->GetSecurityContext());
    OwnedAtom argument(runtime->chunkMalloc);
    OwnedAtom result(runtime->chunkMalloc);
    if (!argument->SetScriptObject(runtime->chunkMalloc, object->scriptObject)) return;
    if (object->listenerMethod) {
      player_->Scripts().CallMethodNow(listener, object->listenerMethod, &*argument, 1, &*result);
    } else {
      // The listener fills both roles here, wrapped in an atom as the function and passed as the
      // object it is called on.
      OwnedAtom function(runtime->chunkMalloc);
      if (!function->SetScriptObject(runtime->chunkMalloc, listener)) return;
      player_->Scripts().CallFunctionNow(listener, *function, &*argument, 1, &*result);
    }
  }
  // Calls onStatus on the shared object's own script object, in that object's security context. An
  // object without a script side hears nothing.
  void DeliverStatus(SharedObject* object, const char* code, const char* level) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    if (!runtime || !object->scriptObject) return;
    ScriptObject* target = object->scriptObject;
    EnterSecurityContext enter(runtime, target->GetSecurityContext());
    OwnedAtom info(runtime->chunkMalloc);
    OwnedAtom result(runtime->chunkMalloc);
    if (!MakeStatusObject(code, level, nullptr, &*info)) return;
    player_->Scripts().CallMethodNow(target, "onStatus", &*info, 1, &*result);
  }
  bool NewDataObject(ScriptAtom* out) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    if (!runtime || !out->NewObject(runtime, false)) return false;
    player_->Scripts().SetObjectProto(out->GetScriptObject(), "Object", false);
    return true;
  }

  // On false, out holds no usable status object, so callers must stop. A null description leaves
  // that property off altogether, as DeliverStatus does.
  bool MakeStatusObject(const char* code, const char* level, const char* description, ScriptAtom* out) {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    if (!runtime || !out->NewObject(runtime, false)) return false;
    ScriptObject* made = out->GetScriptObject();
    player_->Scripts().SetObjectProto(made, "Object", false);
    made->SetVariable("code", code, 0);
    made->SetVariable("level", level, 0);
    if (description) made->SetVariable("description", description, 0);
    return true;
  }

  NativeContext* Owner() const { return player_; }

 private:
  // Not owned. The callbacks use it without a null check, so the player must outlive the list.
  NativeContext* player_;
};

// The downcast holds only while the player's list is one that MakeList built. A null player or a
// null list gives null.
PlayerSharedObjectList* ListOf(NativeContext* player) {
  return player ? static_cast<PlayerSharedObjectList*>(player->SharedObjects()) : nullptr;
}

// Only a real string counts: a number such as 5 is not converted but treated like a missing
// argument. On true, out holds non-null text.
bool StringArgument(NativeInfo* info, int index, OwnedText* out, ScriptOperations* ops) {
  if (index >= info->argc || !info->argv[index].IsString()) return false;
  *out = OwnedText(ops->Malloc(), ops->ToString(info->argv[index]));
  return out->Get() != nullptr;
}

// Create and Find both pass this text beside the name, so a lookup uses the same root as the
// creation did.
const char* RootText(NativeContext* player) { return player->MovieUrl().secondUrl.CStr(); }

// The creation failed for want of a name: the top-level status object hears of it.
void ReportCreateFailure(PlayerSharedObjectList* list, NativeContext* player) {
  ScriptRuntime* runtime = player->Scripts().Runtime();
  ScriptObject* global = player->Scripts().GetGlobalObject();
  if (!runtime || !global) return;
  // Script can replace or remove System, so a value that is not an object ends the report quietly.
  ScriptVariable* system = global->FindVariable("System");
  if (!system || !system->value.IsObject()) return;
  EnterSecurityContext enter(runtime, global->GetSecurityContext());
  OwnedAtom info(runtime->chunkMalloc);
  OwnedAtom result(runtime->chunkMalloc);
  if (!list->MakeStatusObject("SharedObject.Failed", "error", "Could not create shared object.", &*info)) return;
  player->Scripts().CallMethodNow(system->value.GetScriptObject(), "onStatus", &*info, 1, &*result);
}

void Create(NativeInfo* info, PlayerSharedObjectList* list, ScriptOperations* ops) {
  // Set first, so that each early return below already answers false.
  info->result.SetBoolean(ops->Malloc(), false);
  if (info->argc < 3) return;
  ScriptObject* target = info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  const bool secure = info->argc > 3 && ops->ToBoolean(info->argv[3]);
  SecurityContext* context = info->context->Scripts().CurrentSecurityContext();
  if (secure && (!context || strncmp(context->url.url.CStr(), "https://", 8) != 0)) return;
  OwnedText name(ops->Malloc(), nullptr);
  // The name is checked before the target, so a missing name is reported even when the target is
  // no object either.
  if (!StringArgument(info, 1, &name, ops)) {
    ReportCreateFailure(list, info->context);
    return;
  }
  if (!target) return;
  SharedObject* made = list->Create(target, name.Get(), RootText(info->context), context, secure);
  info->result.SetBoolean(ops->Malloc(), made != nullptr);
}

void Find(NativeInfo* info, PlayerSharedObjectList* list, ScriptOperations* ops) {
  info->result.SetNull(ops->Malloc());
  OwnedText name(ops->Malloc(), nullptr);
  if (!StringArgument(info, 0, &name, ops)) return;
  // The secure flag is argument 2 here but argument 3 in Create.
  const bool secure = info->argc > 2 && ops->ToBoolean(info->argv[2]);
  SharedObject* open = list->Find(name.Get(), RootText(info->context), secure);
  // An open object that no longer has a script object is answered with null, like one that was not
  // found.
  if (open && open->scriptObject) info->result.SetScriptObject(ops->Malloc(), open->scriptObject);
}

// For a missing object or one that is not stored, the result is left untouched.
void Flush(NativeInfo* info, PlayerSharedObjectList* list, ScriptOperations* ops, SharedObject* object) {
  if (!object || !object->IsStored()) return;
  uint32_t minimum = 0;
  if (info->argc > 0 && info->argv[0].IsNumeric()) {
    const double requested = ops->ToNumber(info->argv[0], false);
    // The clamp comes before the cast because converting an out-of-range double to uint32_t is
    // undefined. 1000.9 gives 1000 and 5e9 gives 0xFFFFFFFF, while 0.5, negatives and NaN fail the
    // first test and leave 0.
    if (requested >= 1) minimum = requested >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(requested);
  }
  // Read before UpdateClient, which may change it: the last two branches judge the state the
  // object had when flush was called.
  const uint16_t before = object->state;
  const int outcome = list->UpdateClient(object, minimum);
  if (outcome == SharedObjectList::kWritePending) {
    info->result.SetString(ops->Malloc(), "pending", 6, 0);
  } else if (outcome == SharedObjectList::kWriteFailed) {
    info->result.SetBoolean(ops->Malloc(), false);
    // The result is set before onStatus runs script.
    list->DeliverStatus(object, "SharedObject.Flush.Failed", "error");
  } else if (before == SharedObject::kStateWriting) {
    // This call left no write pending, but one was already under way before it, so script still
    // gets "pending".
    info->result.SetString(ops->Malloc(), "pending", 6, 0);
  } else {
    info->result.SetBoolean(ops->Malloc(), before != SharedObject::kStateFailed);
  }
}

}  // namespace

void SharedObjectNatives::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  PlayerSharedObjectList* list = ListOf(player);
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!list || !ops) return;
  ScriptRuntime* runtime = ops->Runtime();
  SecurityContext* repaired = runtime ? runtime->repairedSecurityContext : nullptr;
  // With a repaired context of this protocol no member runs, and the result stays as it was.
  if (repaired && repaired->url.protocolType == UrlResolution::kProtocolMfp) return;
  // With the host's flag off, find and create answer null and getMaxSize answers 0; the other
  // members do nothing.
  const bool enabled = (player->Host()->CreationFlags() & kCreateSharedObjects) != 0;
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  // Can be null when the call's this is no shared object, so flush, getSize and clear check it
  // before use.
  SharedObject* object = SharedObjectList::Of(self);
  switch (SharedObjectMember(info->userData)) {
    case SharedObjectMember::kFlush:
      if (enabled) Flush(info, list, ops, object);
      break;
    case SharedObjectMember::kGetSize:
      if (enabled && object) info->result.SetNumber(ops->Malloc(), double(list->RecordSize(object)));
      break;
    case SharedObjectMember::kClear:
      if (enabled && object) list->Clear(object);
      break;
    case SharedObjectMember::kFind:
      if (enabled) {
        Find(info, list, ops);
      } else {
        info->result.SetNull(ops->Malloc());
      }
      break;
    case SharedObjectMember::kCreate:
      if (enabled) {
        Create(info, list, ops);
      } else {
        info->result.SetNull(ops->Malloc());
      }
      break;
    case SharedObjectMember::kGetMaxSize: {
      if (!enabled) {
        info->result.SetNumber(ops->Malloc(), 0);
        break;
      }
      uint32_t limit = 0;
      if (!list->MaxSize(object, &limit)) {
        info->result.SetNull(ops->Malloc());
        break;
      }
      // A limit of 3000000000 is reported as 2147483647, and smaller ones as they are.
      info->result.SetNumber(ops->Malloc(), limit > uint32_t(kMaxReportedSize) ? double(kMaxReportedSize) : limit);
      break;
    }
    case SharedObjectMember::kAddListener: {
      if (!enabled || info->argc < 2) break;
      OwnedText name(ops->Malloc(), nullptr);
      if (!StringArgument(info, 0, &name, ops)) break;
      ScriptObject* target = info->argv[1].IsObject() ? info->argv[1].GetScriptObject() : nullptr;
      if (!target) break;
      OwnedText method(ops->Malloc(), nullptr);
      // The method name is optional, but a third argument that is not a string cancels the
      // registration instead of falling back to calling the target itself.
      if (info->argc > 2 && !StringArgument(info, 2, &method, ops)) break;
      list->AddListener(name.Get(), target, method.Get());
      break;
    }
    case SharedObjectMember::kRemoveListener: {
      if (!enabled) break;
      OwnedText name(ops->Malloc(), nullptr);
      if (StringArgument(info, 0, &name, ops)) list->RemoveListener(name.Get());
      break;
    }
    default:
      break;
  }
}

SharedObjectList* SharedObjectNatives::MakeList(NativeContext* player) {
  return AllocatorNew<PlayerSharedObjectList>(player->MainAllocator(), player);
}

// The hooks are plain functions that receive only the script object, so each finds its list from
// there: forget through the object's player, sweep through the shared object's own list pointer.
void SharedObjectNatives::InstallHooks(ScriptRuntime* runtime) {
  runtime->hooks.sharedObjectForget = [](ScriptObject* object) {
    NativeContext* player = NativeContextOf(object->Player());
    if (PlayerSharedObjectList* list = ListOf(player)) list->RemoveScriptObjectReferences(object);
  };
  runtime->hooks.sharedObjectSweep = [](ScriptObject* object) {
    // White objects are the ones the collector has not reached. The others survive the collection
    // and need no write now.
    if (!object->IsWhite()) return;
    SharedObject* shared = SharedObjectList::Of(object);
    if (shared && shared->list) shared->list->FlushMarkedProc(shared);
  };
}
