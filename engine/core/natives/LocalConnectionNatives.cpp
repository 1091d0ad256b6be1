// The LocalConnection natives and the player's side of its manager.
#include "core/natives/LocalConnectionNatives.h"

#include "core/CoreHost.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/shared/LocalConnectionManager.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>

// Named rather than anonymous: the unity build joins this file with others.
namespace localconnectionnatives {

// Serves the script calls connect, send, close and domain through one connection manager per
// player, and gives that manager the player's memory, clock, shared segment and script calls.
// DispatchProc fetches the manager, creating it on first need, and picks the native from the
// call's user data. A send packs target, sender details, method and arguments into one run of
// script values, and CallReceiver unpacks the argument part on the receiving side. Calls into a
// receiver or sender run under that object's own security context. DeleteManager ends the manager
// while script calls can still be made.
enum class LocalConnectionMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_LOCAL_CONNECTION) };

// Arguments a received message may carry to its method.
constexpr int kMaxArguments = 256;

// Method names a message may not call: the class's own and the ones the rule asks.
const char* const kReservedMethods[] = {"connect", "send", "close", "domain", "allowDomain", "allowInsecureDomain",
                                        "onStatus"};

// One object is both the manager and the interface the manager calls back. The base constructor
// gets this before the interface part is built, so it may keep the pointer but must not call
// through it; work that needs callbacks belongs in Init.
class PlayerLocalConnections final : public LocalConnectionManager, public LocalConnectionPlayer {
 public:
  explicit PlayerLocalConnections(NativeContext* player) : LocalConnectionManager(this), player_(player) {}
  // Shutdown has to run here: once this body ends the interface part is destroyed before the
  // manager base, so the base destructor could no longer reach these overrides.
  ~PlayerLocalConnections() override { Shutdown(); }

  Allocator* LocalConnectionAllocator() override { return player_->MainAllocator(); }
  uint32_t LocalConnectionClock() override { return player_->GetTime(); }
  uint32_t CreateSharedMemory(uint32_t size) override { return player_->Host()->CreateSharedMemory(size); }
  void DestroySharedMemory(uint32_t handle) override { player_->Host()->DestroySharedMemory(handle); }
  void* LockSharedMemory(uint32_t handle) override { return player_->Host()->LockSharedMemory(handle); }
  void UnlockSharedMemory(uint32_t handle) override { player_->Host()->UnlockSharedMemory(handle); }

  // Gives three answers: kMissing when the receiver has no such function, 1 when the function
  // returns something true, and 0 when it returns something false or could not be run.
  int AskReceiver(ScriptObject* receiver, const char* function, const char* domain) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    ScriptOperations* ops = player_->Scripts().ScriptOps();
    if (!runtime || !ops) return 0;
    // Entered before the lookup, so finding the function and calling it both happen under the
    // receiver's context.
    EnterSecurityContext enter(runtime, receiver->GetSecurityContext());
    OwnedAtom callee(runtime->chunkMalloc);
    // A property that exists but is no function, such as a number stored under that name, counts
    // as missing. IsObject is tested first because the object is read right after it.
    if (!player_->Names().GetVariable(receiver, function, &*callee, 0, nullptr) || !callee->IsObject() ||
        !callee->GetScriptObject()->IsFunctionObject()) {
      return LocalConnectionDecision::kMissing;
    }
    OwnedAtom argument(runtime->chunkMalloc);
    OwnedAtom result(runtime->chunkMalloc);
    argument->SetString(runtime->chunkMalloc, domain, runtime->swfVersion, runtime->codePage);
    // A call that cannot be made is a refusal, not kMissing, so the caller can tell a failed rule
    // from an absent one.
    if (!player_->Scripts().CallFunctionNow(receiver, *callee, &*argument, 1, &*result)) return 0;
    return ops->ToBoolean(*result) ? 1 : 0;
  }

  // Reads all values, puts them back in order and calls the method. The return value tells only
  // whether the bytes could be read: the outcome of the method call is not reported.
  bool CallReceiver(ScriptObject* receiver, const char* method, const uint8_t* bytes, uint32_t length) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    ScriptOperations* ops = player_->Scripts().ScriptOps();
    if (!runtime || !ops) return false;
    EnterSecurityContext enter(runtime, receiver->GetSecurityContext());
    ChunkMalloc* malloc = runtime->chunkMalloc;
    // The sender wrote its arguments last first: they are called in the order it was given them.
    ScriptAtom values[kMaxArguments];
    // Counts values that were read completely. The reversal, the call and the release loop all
    // depend on it.
    int count = 0;
    bool read = true;
    {
      // The inner block ends the reader's life before any script of the receiver runs.
      KPScriptVariableParser reader(bytes, length, ops, false);
      while (reader.parser.Remaining() > 0) {
        // Tested before the read, so the index stays within 0 to 255. A message with 257 values is
        // refused whole, not cut to the first 256.
        if (count == kMaxArguments) {
          read = false;
          break;
        }
        reader.GetAnonymousVar(&values[count], false);
        if (reader.Failed()) {
          read = false;
          break;
        }
        ++count;
      }
    }
    if (read) {
      // Swaps from both ends by moving the values. Stored 3, 2, 1 becomes 1, 2, 3 after one pass
      // with i = 0 and j = 2; the middle value stays, and zero or one value needs no pass.
      for (int i = 0, j = count - 1; i < j; ++i, --j) {
        ScriptAtom swap;
        swap.Move(malloc, values[i]);
        values[i].Move(malloc, values[j]);
        values[j].Move(malloc, swap);
      }
      OwnedAtom result(malloc);
      player_->Scripts().CallMethodNow(receiver, method, count ? values : nullptr, count, &*result);
    }
    // The array holds plain atoms, so they are released by hand, also when the message was refused
    // halfway.
    for (int i = 0; i < count; ++i) values[i].Reset(malloc);
    return read;
  }

  // Calls the sender's onStatus with a new object whose level property holds the given text. If
  // that object cannot be made, the handler is not called at all.
  void SendStatus(ScriptObject* sender, const char* level) override {
    ScriptRuntime* runtime = player_->Scripts().Runtime();
    if (!runtime) return;
    EnterSecurityContext enter(runtime, sender->GetSecurityContext());
    OwnedAtom info(runtime->chunkMalloc);
    OwnedAtom result(runtime->chunkMalloc);
    if (!info->NewObject(runtime, false)) return;
    // The prototype is set before the object reaches the handler, so script sees it as an ordinary
    // Object.
    player_->Scripts().SetObjectProto(info->GetScriptObject(), "Object", false);
    info->GetScriptObject()->SetVariable("level", level, 0);
    player_->Scripts().CallMethodNow(sender, "onStatus", &*info, 1, &*result);
  }

 private:
  NativeContext* player_;
};

// Ignores case, so "Send" and "SEND" are refused just like "send".
bool Reserved(const char* method) {
  for (const char* name : kReservedMethods)
    if (GlintStrICmp(name, method) == 0) return true;
  return false;
}

// The argument as text when it is a non-empty string.
bool NonEmptyString(NativeInfo* info, int index, ScriptOperations* ops, OwnedText* out) {
  // The index is checked before argv is read. Other types are not converted: the number 5 is
  // refused instead of becoming "5".
  if (index >= info->argc || !info->argv[index].IsString()) return false;
  *out = OwnedText(ops->Malloc(), ops->ToString(info->argv[index]));
  return out->Get() && *out->Get();
}

// The result starts as false, so each early return answers false. A name beginning with an
// underscore is registered as it stands; another gets the object's domain in front, so "chat"
// under the domain d.com becomes "d.com:chat".
void NativeConnect(NativeInfo* info, LocalConnectionManager* manager, ScriptObject* self, ScriptOperations* ops) {
  info->result.SetBoolean(ops->Malloc(), false);
  OwnedText name(ops->Malloc(), nullptr);
  // The colon separates domain and name, so a name may not hold one: the domain part has to come
  // from the object's own security context.
  if (!self || !NonEmptyString(info, 0, ops, &name) || strchr(name.Get(), ':')) return;
  Allocator* heap = info->context->MainAllocator();
  GlintString full(heap, 0, GlintString::kDefaultIncrement);
  if (name.Get()[0] == '_') {
    full = name.Get();
  } else {
    LocalConnectionManager::DomainOf(heap, self->GetSecurityContext(), false, full);
    // Without a domain the full name would be ":chat", owned by no domain, so nothing is
    // connected.
    if (full.Length() == 0) return;
    full.AppendChar(':');
    full.AppendString(name.Get());
  }
  // Lasts until the function returns and so covers Connect; the domain was already worked out
  // above.
  DisableSecurityContext unchecked(info->context->Scripts().Runtime());
  info->result.SetBoolean(ops->Malloc(), manager->Connect(self, full.CStr()));
}

// The writer takes script values only, so these three helpers wrap plain C++ values in a temporary
// atom for one write.
void PutString(KPScriptVariableParser& writer, ScriptRuntime* runtime, const char* text) {
  OwnedAtom value(runtime->chunkMalloc);
  value->SetString(runtime->chunkMalloc, text, runtime->swfVersion, runtime->codePage);
  writer.PutAnonymousVar(&*value, false);
}

void PutNumber(KPScriptVariableParser& writer, ScriptRuntime* runtime, double number) {
  OwnedAtom value(runtime->chunkMalloc);
  value->SetNumber(runtime->chunkMalloc, number);
  writer.PutAnonymousVar(&*value, false);
}

void PutBoolean(KPScriptVariableParser& writer, ScriptRuntime* runtime, bool flag) {
  OwnedAtom value(runtime->chunkMalloc);
  value->SetBoolean(runtime->chunkMalloc, flag);
  writer.PutAnonymousVar(&*value, false);
}

// Writes the fields in a fixed order: target, sender's domain, then the extras the target's
// version calls for, then method and arguments. The order and the version tests are the message
// format, so they must change together with the code that reads it.
void NativeSend(NativeInfo* info, LocalConnectionManager* manager, ScriptObject* self, ScriptOperations* ops) {
  info->result.SetBoolean(ops->Malloc(), false);
  ScriptRuntime* runtime = info->context->Scripts().Runtime();
  OwnedText name(ops->Malloc(), nullptr);
  OwnedText method(ops->Malloc(), nullptr);
  if (!self || !runtime || info->argc < 2 || !NonEmptyString(info, 0, ops, &name) ||
      !NonEmptyString(info, 1, ops, &method) || Reserved(method.Get())) {
    return;
  }
  SecurityContext* context = self->GetSecurityContext();
  Allocator* heap = info->context->MainAllocator();
  GlintString loose(heap, 0, GlintString::kDefaultIncrement);
  LocalConnectionManager::DomainOf(heap, context, false, loose);
  // The loose domain is both the default prefix of the target and the sender field for older
  // receivers, so a send without it is dropped.
  if (loose.Length() == 0) return;
  GlintString target(heap, 0, GlintString::kDefaultIncrement);
  // Unlike connect, send accepts a colon, since the target may belong to another domain.
  // "d.com:chat" and "_chat" are used as given, while "chat" gets the sender's own domain.
  if (strchr(name.Get(), ':') || name.Get()[0] == '_') {
    target = name.Get();
  } else {
    target = loose.CStr();
    target.AppendChar(':');
    target.AppendString(name.Get());
  }
  // Asked with the finished target name, because the answer decides which fields follow.
  const int version = manager->TargetVersion(target.CStr());
  GlintString exact(heap, 0, GlintString::kDefaultIncrement);
  LocalConnectionManager::DomainOf(heap, context, true, exact);

  KPScriptVariableParser writer(ops, false);
  PutString(writer, runtime, target.CStr());
  PutString(writer, runtime, version > 1 ? exact.CStr() : loose.CStr());
  // Version 1 gets neither of these flags. Without a security context both are false.
  if (version > 1) {
    PutBoolean(writer, runtime, context && context->IsExact());
    PutBoolean(writer, runtime, context && GlintStrNICmp(context->url.url.CStr(), "https:", 6) == 0);
  }
  // A version 3 target gets these fields in addition to the two flags above, not in their place.
  if (version > 2) {
    const int32_t realm = context ? context->GetRealm() : int32_t(kSecurityRealmRemote);
    PutNumber(writer, runtime, realm);
    PutNumber(writer, runtime, context ? context->version : 0);
    // The path field exists for this realm only, so a reader must look at the realm to know
    // whether the next value is a path or the method. An empty path falls back to the whole URL.
    if (realm == kSecurityRealmLocalWithFile) {
      const UrlResolution* url = context ? &context->url : nullptr;
      PutString(writer, runtime, !url ? "" : url->path.Length() ? url->path.CStr() : url->url.CStr());
    }
  }
  PutString(writer, runtime, method.Get());
  // Stops at index 2 because 0 and 1 are the name and the method. With arguments 7 and 8 it writes
  // 8, then 7, which CallReceiver turns round again.
  for (int32_t i = info->argc - 1; i >= 2; --i) writer.PutAnonymousVar(&info->argv[i], false);
  // One value that could not be written cancels the whole send, and the result stays false.
  if (writer.Failed()) return;
  info->result.SetBoolean(ops->Malloc(), manager->Send(self, writer.parser.buffer, writer.parser.position));
}

}  // namespace localconnectionnatives

using namespace localconnectionnatives;

LocalConnectionManager* LocalConnectionNatives::Manager(NativeContext* player) {
  if (!player) return nullptr;
  if (!player->LocalConnections()) {
    auto* made = AllocatorNew<PlayerLocalConnections>(player->MainAllocator(), player);
    if (!made) return nullptr;
    // Stored before Init, so a request for the manager made during Init finds this one instead of
    // creating a second.
    player->SetLocalConnections(made);
    made->Init();
  }
  return player->LocalConnections();
}

void LocalConnectionNatives::DeleteManager(NativeContext* player) {
  LocalConnectionManager* manager = player ? player->LocalConnections() : nullptr;
  if (!manager) return;
  // Cleared before the delete, so the player no longer hands out the manager while its Shutdown
  // runs.
  player->SetLocalConnections(nullptr);
  AllocatorDelete(static_cast<PlayerLocalConnections*>(manager));
}

// When this is not an object, connect, send and close answer false. Without script operations or a
// manager the result is left untouched.
void LocalConnectionNatives::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  LocalConnectionManager* manager = LocalConnectionNatives::Manager(player);
  if (!manager) return;
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  switch (LocalConnectionMember(info->userData)) {
    case LocalConnectionMember::kConnect:
      NativeConnect(info, manager, self, ops);
      break;
    case LocalConnectionMember::kSend:
      NativeSend(info, manager, self, ops);
      break;
    case LocalConnectionMember::kClose:
      info->result.SetBoolean(ops->Malloc(), self && manager->Close(self));
      break;
    case LocalConnectionMember::kDomain: {
      SecurityContext* context = self ? self->GetSecurityContext() : nullptr;
      Allocator* heap = player->MainAllocator();
      GlintString domain(heap, 0, GlintString::kDefaultIncrement);
      // Uses the exact form when the context is exact, whereas connect builds its prefix from the
      // loose form, so the two texts may differ.
      LocalConnectionManager::DomainOf(heap, context, context && context->IsExact(), domain);
      ScriptRuntime* runtime = player->Scripts().Runtime();
      if (runtime) info->result.SetString(ops->Malloc(), domain.CStr(), runtime->swfVersion, runtime->codePage);
      break;
    }
    default:
      break;
  }
}
