// The NetConnection natives and the player's side of its connections.
#include "core/natives/NetConnectionNatives.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "net/KopekObjectPool.h"
#include "net/TelePlayer.h"
#include "net/TeleSocket.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace netconnection {

// The object a member of that name holds, found along the prototype chain.
ScriptObject* FunctionMember(ScriptObject* object, const char* name, int version) {
  for (int steps = 0; object && steps < kMaxPrototypeWalk; ++steps) {
    if (ScriptVariable* slot = object->FindVariable(name)) {
      return slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
    }
    object = object->GetPrototypeObject(version);
  }
  return nullptr;
}

enum NetConnectionMember : uintptr_t {
  kConnect = 0,
  kClose = 1,
  kCall = 2,
  kAddHeader = 3,
  kConstruct = 200,
};

class CoreTelePlayer final : public TelePlayer {
 public:
  explicit CoreTelePlayer(CorePlayer* player) : player_(player) {}

  Allocator* TeleAllocator() override { return player_->MainAllocator(); }
  ScriptRuntime* TeleRuntime() override { return player_->Scripts().Runtime(); }
  TeleSocket*& TeleSockets() override { return player_->TeleSockets(); }
  KopekObjectPool* TelePool() override { return player_->KopekObjects(); }
  uint32_t TeleClock() override { return player_->GetTime(); }

  bool TeleCallMethod(ScriptObject* object, const char* name, ScriptAtom* args, int argc, ScriptAtom* result) override {
    ScriptRuntime* runtime = TeleRuntime();
    if (!player_->Scripts().ScriptOps() || !runtime || !object) return false;
    ScriptObject* callee = FunctionMember(object, name, runtime->swfVersion);
    if (!callee || (!callee->IsScriptFunction() && !callee->IsFunctionObject())) return false;
    player_->Scripts().CallMethodNow(object, name, args, argc, result);
    return true;
  }

  bool TeleNewObject(ScriptAtom* out) override {
    ScriptRuntime* runtime = TeleRuntime();
    if (!runtime || !out->NewObject(runtime, false)) return false;
    player_->Scripts().SetObjectProto(out->GetScriptObject(), "Object", false);
    return true;
  }

  ScriptObject* TeleSystemObject() override {
    ScriptObject* global = player_->Scripts().GetGlobalObject();
    if (!global) return nullptr;
    ScriptVariable* system = global->FindVariable("System");
    if (system && system->value.IsObject()) return system->value.GetScriptObject();
    return global;
  }

  ThreadQueue* TeleNewThreadQueue() override { return player_->Host()->NewThreadQueue(); }
  void TeleDeleteThreadQueue(ThreadQueue* queue) override { player_->Host()->DeleteThreadQueue(queue); }
  void TeleServiceThreads(ThreadQueue* queue) override { player_->Host()->ServiceThreadQueue(queue); }
  TSafeThread* TeleStartThread(ThreadQueue* queue, TeleThreadEntry entry, void* argument) override {
    return player_->Host()->StartSafeThread(queue, entry, argument);
  }
  void TeleStopThread(TSafeThread* thread) override { player_->Host()->StopSafeThread(thread); }
  bool TeleThreadStopping(TSafeThread* thread) override { return player_->Host()->SafeThreadStopping(thread); }

 private:
  CorePlayer* player_;
};

TelePlayer* TeleOf(CorePlayer* player) { return player ? player->Tele() : nullptr; }

// The object a method works on: this, when it is a NetConnection object or inherits from one.
ScriptObject* ConnectionObject(NativeInfo* info) {
  if (!info->thisValue.IsObject()) return nullptr;
  ScriptObject* object = info->thisValue.GetScriptObject();
  return object && object->NativeKind() == kNativeKindNetConnection ? object : nullptr;
}

void Construct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = nullptr;
  if (info->argc > 0 && info->argv[0].IsObject()) {
    object = info->argv[0].GetScriptObject();
  } else if (info->thisValue.IsObject()) {
    object = info->thisValue.GetScriptObject();
  }
  if (!object) return;
  if (KopekObjectPool* pool = info->player->KopekObjects()) pool->Add(object);
  object->SetNativeKind(kNativeKindNetConnection);
  OwnedAtom contentType(ops->Malloc());
  contentType->SetString(ops->Malloc(), "application/x-wdx", info->player->Scripts().Runtime()->swfVersion,
                         info->player->Scripts().Runtime()->codePage);
  object->SetSlot("contentType", *contentType, false, 0);
}

// "uri" becomes undefined: hidden, permanent and read-only.
void SetUriToUndefined(ScriptOperations* ops, ScriptObject* object) {
  OwnedAtom undefined(ops->Malloc());
  object->SetSlot("uri", *undefined, false, kSlotDontEnum | kSlotDontDelete | kSlotReadOnly | kSlotForceWrite);
}

void SetUri(ScriptOperations* ops, ScriptObject* object, const ScriptAtom& uri) {
  object->SetSlot("uri", uri, false, kSlotDontEnum | kSlotDontDelete | kSlotReadOnly | kSlotForceWrite);
  (void)ops;
}

// A socket made only to tell the object that its connect failed.
void ReportConnectFailed(TelePlayer* tele, ScriptObject* object) {
  TeleSocket* socket = TeleSocket::Create(tele, object);
  if (!socket) return;
  socket->OnConnect(0);
  TeleSocket::Destroy(socket);
}

void Connect(NativeInfo* info, ScriptOperations* ops, ScriptObject* object) {
  info->result.SetBoolean(ops->Malloc(), false);
  if (info->argc < 1) return;
  TelePlayer* tele = TeleOf(info->player);
  if (!tele) return;
  if (TeleSocket* previous = TeleSocket::Of(object)) {
    // A connect made from the status call of the same connection does nothing.
    if (previous->InOnStatus()) return;
    SetUriToUndefined(ops, object);
    previous->OnClose();
    previous->Detach();
  }
  const ScriptAtom& uri = info->argv[0];
  if (uri.IsNull() || uri.IsUndefined()) {
    SetUri(ops, object, uri);
    TeleSocket* socket = TeleSocket::Create(tele, object);
    if (!socket) return;
    if (!socket->Attach()) {
      TeleSocket::Destroy(socket);
      return;
    }
    info->result.SetBoolean(ops->Malloc(), true);
    socket->ConnectNull();
    return;
  }
  // Connections to servers are not made by this player yet.
  ReportConnectFailed(tele, object);
}

}  // namespace netconnection

void NetConnectionNatives::DispatchProc(NativeInfo* info) {
  CorePlayer* player = info->player;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  if (info->userData == netconnection::kConstruct) {
    netconnection::Construct(info, ops);
    return;
  }
  ScriptObject* object = netconnection::ConnectionObject(info);
  if (!object) return;
  switch (info->userData) {
    case netconnection::kConnect:
      netconnection::Connect(info, ops, object);
      break;
    case netconnection::kClose:
      if (TeleSocket* socket = TeleSocket::Of(object)) {
        if (socket->InOnStatus()) break;
        netconnection::SetUriToUndefined(ops, object);
        socket->Close();
      }
      break;
    case netconnection::kCall:
      // A connection to no server takes no calls.
      break;
    case netconnection::kAddHeader:
      break;
    default:
      break;
  }
}

TelePlayer* NetConnectionNatives::MakeTelePlayer(CorePlayer* player) {
  return AllocatorNew<netconnection::CoreTelePlayer>(player->MainAllocator(), player);
}

void NetConnectionNatives::DeleteTelePlayer(TelePlayer* telePlayer) {
  AllocatorDelete(static_cast<netconnection::CoreTelePlayer*>(telePlayer));
}
