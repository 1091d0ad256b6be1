// The player's side of its streaming connections: what the connections (net/TelePlayer.h)
// ask of the player, its scripts and its host.
#include "core/CoreTelePlayer.h"

#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/PlayerVersion.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/amf/GAPPacket.h"
#include "net/security/SecurityContext.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TelePlayer.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// The object a member of that name holds, found along the prototype chain.
ScriptObject* FunctionMember(ScriptObject* object, const char* name, int version) {
  // The step limit ends the walk on a prototype chain that loops back on itself; the answer is
  // then null, as for a name that is not found.
  for (int steps = 0; object && steps < kMaxPrototypeWalk; ++steps) {
    // The nearest slot of that name decides. If it holds a number or a string, the answer is null
    // even when an object further up the chain has a member of the same name.
    if (ScriptVariable* slot = object->FindVariable(name)) {
      return slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
    }
    object = object->GetPrototypeObject(version);
  }
  return nullptr;
}

// Answers the connections by passing their questions on to the player, its scripts and its host.
// The one piece of state kept here besides the player is the head of the list of dead transports.
class CoreTelePlayer final : public TelePlayer {
 public:
  explicit CoreTelePlayer(CorePlayer* player) : player_(player) {}

  Allocator* TeleAllocator() override { return player_->MainAllocator(); }
  ScriptRuntime* TeleRuntime() override { return player_->Scripts().Runtime(); }
  // A reference to the player's own list head, so a connection can link or unlink itself in place.
  TeleSocket*& TeleSockets() override { return player_->TeleSockets(); }
  KopekObjectPool* TelePool() override { return player_->KopekObjects(); }
  uint32_t TeleClock() override { return player_->GetTime(); }

  // True means that a callable member was found and the call was made; it says nothing of how the
  // script fared. The member is looked up first because the call itself goes by name, and on false
  // nothing has been called and result is untouched.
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

  // A script can delete or overwrite System, so the global object stands in when the member is
  // missing or is no object. Null is left for a player without a global object.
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
  CorePlayer* TeleCorePlayer() override { return player_; }
  SocketHost* TeleSocketHost() override { return player_->Sockets().Host(); }
  ChunkStreamOwner* TeleChunkOwner() override { return player_->Host()->ChunkOwner(); }
  // The head is handed out by reference because TSocketIO::CleanUp takes its address, both in the
  // player's network slice and in DeleteCoreTelePlayer.
  TSocketIO*& TeleDeadTransports() override { return deadTransports_; }
  ScriptOperations* TeleOperations() override { return player_->Scripts().ScriptOps(); }
  const char* TeleVersionText() override { return kPlayerVersionText; }
  // Writes at most size bytes, the terminator included: with size 8, "HandsetOne" becomes
  // "Handset". On false, text is left as it was.
  bool TeleDeviceName(char* text, uint32_t size) override {
    char buffer[256] = {};
    if (size == 0 || !player_->Host()->DeviceName(buffer)) return false;
    // Ends the text inside the buffer even if the host filled all 256 bytes, so the copy below
    // cannot read past it.
    buffer[sizeof(buffer) - 1] = 0;
    std::strncpy(text, buffer, size - 1);
    text[size - 1] = 0;
    return true;
  }
  int32_t TeleNetworkKind() override { return player_->Host()->NetworkKind(); }

  // Queues one remoting packet as a POST. The new script object carries the serial as its user
  // data and a native kind of its own, which tell the answer's receiver which call it belongs to.
  bool TelePostRemoting(const char* url, const uint8_t* body, uint32_t length, ScriptObject* connection,
                        uint32_t serial) override {
    ScriptRuntime* runtime = TeleRuntime();
    if (!runtime || !url || !body || length == 0 || !connection) return false;
    Allocator* allocator = player_->MainAllocator();
    // The request object stands for the packet in the player's requests and streams.
    ScriptAtom target;
    if (!target.NewObject(runtime, false)) return false;
    ScriptObject* request = target.GetScriptObject();
    request->SetNativeKind(kNativeKindRemotingRequest);
    request->SetUserData(uintptr_t(serial));
    URLRequest queued;
    queued.flags = URLRequest::kPost | URLRequest::kVariablesLoad | URLRequest::kRemotingCall;
    queued.url = CreateStr(allocator, url);
    // The body is binary and may hold zero bytes, so its length travels separately. The extra byte
    // is for a terminator that is not counted: a body of 20 bytes takes 21 here, with
    // postDataLength 20.
    queued.postData = static_cast<char*>(AllocatorAlloc(allocator, length + 1));
    // Reading the serial back makes sure that the object really stored it. On this path the
    // request has no script object or security context yet, so there are no references of theirs
    // to give back.
    if (!queued.url || !queued.postData || uint32_t(request->Aux().userData) != serial) {
      URLRequest::DeleteURLRequest(allocator, &queued);
      target.Reset(runtime->chunkMalloc);
      return false;
    }
    std::memcpy(queued.postData, body, length);
    queued.postData[length] = 0;
    queued.postDataLength = length;
    // The request's own reference must be taken before the atom is reset, since the atom's hold
    // may be the last one on the object.
    request->HardAddRef();
    queued.scriptObject = request;
    target.Reset(runtime->chunkMalloc);
    SecurityContext* context = connection->GetRepairedSecurityContext();
    // The repaired context is preferred and the plain one is the fallback. Both may be null, and
    // the request then goes out without a context.
    if (!context) context = connection->GetSecurityContext();
    queued.securityContext = context;
    if (context) context->AddRef();
    // The request runs in the player's names of the object's sandbox.
    request->SetSecurityContext(connection->GetSecurityContext());
    return player_->Requests().Add(&queued);
  }

 private:
  CorePlayer* player_;
  TSocketIO* deadTransports_ = nullptr;
};

}  // namespace

TelePlayer* MakeCoreTelePlayer(CorePlayer* player) {
  return AllocatorNew<CoreTelePlayer>(player->MainAllocator(), player);
}

// The dead transports go first, because the head of their list is a member of the object deleted
// here. The cast relies on the pointer having come from MakeCoreTelePlayer.
void DeleteCoreTelePlayer(TelePlayer* telePlayer) {
  if (telePlayer) TSocketIO::CleanUp(&telePlayer->TeleDeadTransports());
  AllocatorDelete(static_cast<CoreTelePlayer*>(telePlayer));
}
