// The NetConnection natives: connecting, calls and headers over the player's streaming connections.
#include "core/natives/NetConnectionNatives.h"

#include "core/CoreHost.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/natives/SystemCapabilities.h"
#include "net/rtmp/TSocketIO.h"
#include "foundation/Allocator.h"
#include "core/RequestRules.h"
#include "foundation/OwnedText.h"
#include "core/URLRequest.h"
#include "foundation/CStringHelpers.h"
#include "net/amf/GAPPacket.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityPlayer.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "net/url/UrlResolution.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstdio>
#include <cstring>

namespace netconnection {

// The kind of an object no native class has claimed.
constexpr uint8_t kNativeKindPlain = 0;

// Carries out the script calls that open, use and close a connection held by a script object.
// DispatchProc receives each call, handles construction at once, and otherwise finds the
// connection object before choosing the operation. The shared state is the TeleSocket that
// TeleSocket::Of finds for that object: connect makes it, and close, call and addHeader do nothing
// without it. Its first packet decides the route of a call: an open packet means a gateway and the
// call joins that packet, otherwise it goes out as an RTMP command. NetworkScriptOps is also the
// entry check of the NetStream natives.
enum NetConnectionMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_NET_CONNECTION) };

// A null context gives null, so Connect needs only one test before it gives up.
TelePlayer* TeleOf(NativeContext* player) { return player ? player->Tele() : nullptr; }

// The object a method works on: this, when the first object along its prototype chain that is
// not a plain object (itself included) is a NetConnection. An instance of a subclass whose
// prototype is a NetConnection qualifies; an object of any other kind (an XML document, a
// sound) does not, whatever its chain holds further up.
ScriptObject* ConnectionObject(NativeInfo* info, int version) {
  if (!info->thisValue.IsObject()) return nullptr;
  ScriptObject* object = info->thisValue.GetScriptObject();
  int steps = 0;
  // The step limit ends the walk even on a chain that loops back on itself; running out of steps
  // gives null, just like a chain of plain objects only.
  for (ScriptObject* at = object; at && steps < kMaxPrototypeWalk; at = at->GetPrototypeObject(version), ++steps) {
    if (at->NativeKind() == kNativeKindPlain) continue;
    // Returns the starting object, not the one that matched: the socket belongs to the instance,
    // while a prototype may be shared by many instances.
    return at->NativeKind() == kNativeKindNetConnection ? object : nullptr;
  }
  return nullptr;
}

// The object comes from the first argument when that is an object, and from this otherwise; with
// neither, nothing is set up.
void Construct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = nullptr;
  if (info->argc > 0 && info->argv[0].IsObject()) {
    object = info->argv[0].GetScriptObject();
  } else if (info->thisValue.IsObject()) {
    object = info->thisValue.GetScriptObject();
  }
  if (!object) return;
  if (KopekObjectPool* pool = info->context->KopekObjects()) pool->Add(object);
  // This mark is what ConnectionObject looks for; without it every later method on the object
  // would be ignored.
  object->SetNativeKind(kNativeKindNetConnection);
  OwnedAtom contentType(ops->Malloc());
  contentType->SetString(ops->Malloc(), "application/x-wdx", info->context->Scripts().Runtime()->swfVersion,
                         info->context->Scripts().Runtime()->codePage);
  object->SetSlot("contentType", *contentType, false, 0);
}

// "uri" becomes undefined: hidden, permanent and read-only.
void SetUriToUndefined(ScriptOperations* ops, ScriptObject* object) {
  // The atom is never assigned, so it is still undefined when it is stored.
  OwnedAtom undefined(ops->Malloc());
  object->SetSlot("uri", *undefined, false, kSlotDontEnum | kSlotDontDelete | kSlotReadOnly | kSlotForceWrite);
}

void SetUri(ScriptOperations* ops, ScriptObject* object, const ScriptAtom& uri) {
  // The slot is read-only yet is written again by later connects and closes, hence the force-write
  // flag beside the read-only one.
  object->SetSlot("uri", uri, false, kSlotDontEnum | kSlotDontDelete | kSlotReadOnly | kSlotForceWrite);
  (void)ops;
}

// A socket made only to tell the object that its connect failed.
void ReportConnectFailed(TelePlayer* tele, ScriptObject* object) {
  TeleSocket* socket = TeleSocket::Create(tele, object);
  if (!socket) return;
  // The 0 reports failure. This socket is never attached and lives only for this one notification,
  // so it is destroyed straight after.
  socket->OnConnect(0);
  TeleSocket::Destroy(socket);
}

// Needs both a chunk owner and a digest group on it. ConnectToServer refuses schemes 5 and 6
// without this, and ConnectCommand adds "capabilities" only with it.
bool DigestMode(TelePlayer* tele) {
  ChunkStreamOwner* owner = tele->TeleChunkOwner();
  return owner && owner->DigestGroup() != nullptr;
}

// Only the text is folded to lower case, so the prefix must be given in lower case. A text shorter
// than the prefix fails at its terminator, before anything beyond it is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != *prefix) return false;
  }
  return true;
}

// Host, port (-1 when none is given) and path of a canonical "scheme://host[:port]/path".
struct ServerAddress {
  char host[256] = {};
  int32_t port = -1;
  // Points into the URL given to SplitAddress and owns nothing, so that URL must stay allocated
  // while the path is in use.
  const char* path = "";
};

bool SplitAddress(const char* url, ServerAddress* out) {
  const char* start = std::strstr(url, "//");
  if (!start) return false;
  start += 2;
  const char* end = start;
  while (*end && *end != ':' && *end != '/') ++end;
  const size_t length = size_t(end - start);
  // An empty host is refused, and so is one over 255 characters, since the buffer also has to hold
  // the terminator.
  if (length == 0 || length >= sizeof(out->host)) return false;
  std::memcpy(out->host, start, length);
  out->host[length] = 0;
  if (*end == ':') {
    // Digits are read only while the value is at most 65535, so it cannot overflow: the largest
    // value reachable is 655359. For "70000" the loop ends at 70000 and the check below refuses
    // it, as it does port 0 and a colon with no digit after it.
    int32_t port = 0;
    const char* digit = end + 1;
    while (*digit >= '0' && *digit <= '9' && port <= 65535) port = port * 10 + (*digit++ - '0');
    if (digit == end + 1 || port > 65535 || port == 0) return false;
    out->port = port;
    end = digit;
  }
  out->path = end;
  return true;
}

// A null text is stored as an empty string, so the slot is a string either way.
void SetString(ScriptRuntime* runtime, ScriptObject* object, const char* name, const char* text) {
  OwnedAtom value(runtime->chunkMalloc);
  value->SetString(runtime->chunkMalloc, text ? text : "", runtime->swfVersion, runtime->codePage);
  object->SetSlot(name, *value, false, 0);
}

void SetNumber(ScriptRuntime* runtime, ScriptObject* object, const char* name, double number) {
  OwnedAtom value(runtime->chunkMalloc);
  value->SetNumber(runtime->chunkMalloc, number);
  object->SetSlot(name, *value, false, 0);
}

// The connect command: "connect", the transaction id, the connection's description and the
// extra arguments of connect; null without memory.
KPMessage* ConnectCommand(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, TeleSocket* socket,
                          const char* uri, const ServerAddress& address) {
  NativeContext* player = info->context;
  ScriptRuntime* runtime = player->Scripts().Runtime();
  TelePlayer* tele = player->Tele();
  if (!runtime) return nullptr;
  // Everything is serialized into this writer first, because the message can only be sized once
  // the total length is known.
  KPScriptVariableParser writer(ops, false);
  OwnedAtom value(runtime->chunkMalloc);
  value->SetString(runtime->chunkMalloc, "connect", runtime->swfVersion, runtime->codePage);
  writer.PutAnonymousVar(&*value, false);
  // The id comes from the same socket counter that Call uses for its responders.
  value->SetNumber(runtime->chunkMalloc, double(socket->NextTransactionId()));
  writer.PutAnonymousVar(&*value, false);
  OwnedAtom description(runtime->chunkMalloc);
  if (!tele->TeleNewObject(&*description)) return nullptr;
  ScriptObject* made = description->GetScriptObject();
  // One leading slash is dropped: the path "/live/room" is sent as "live/room".
  SetString(runtime, made, "app", address.path[0] == '/' ? address.path + 1 : address.path);
  SetString(runtime, made, "glintVer", kPlayerVersionText);
  SecurityContext* context = object->GetSecurityContext();
  SetString(runtime, made, "swfUrl", context ? context->url.url.CStr() : "");
  // This is the address as the script wrote it, while "app" above comes from the canonical form.
  SetString(runtime, made, "tcUrl", uri);
  if (DigestMode(tele)) SetNumber(runtime, made, "capabilities", 3);
  char agent[600];
  TeleSocket::SetupUserAgent(tele, agent, sizeof(agent));
  SetString(runtime, made, "userAgent", agent);
  SetNumber(runtime, made, "audioCodecs", 1031);
  SetNumber(runtime, made, "videoCodecs", 148);
  // The page address is sent only when the page's status is kPageNamed; otherwise the slot still
  // exists, but holds undefined.
  SecurityContext* page =
      player->Security().PageStatus() == SecurityPlayer::kPageNamed ? player->Security().PageContext() : nullptr;
  if (page) {
    SetString(runtime, made, "pageUrl", page->url.url.CStr());
  } else {
    OwnedAtom undefined(runtime->chunkMalloc);
    made->SetSlot("pageUrl", *undefined, false, 0);
  }
  writer.PutAnonymousVar(&*description, false);
  // Starts at 1 because argument 0 is the address, which the description already carries.
  for (int32_t i = 1; i < info->argc; ++i) writer.PutAnonymousVar(&info->argv[i], false);
  // One check after the last write covers all the values put above.
  if (writer.Failed()) return nullptr;
  Allocator* allocator = player->MainAllocator();
  KPMessage* message = KPMessage::NewKPMessage(allocator, writer.parser.position);
  if (!message) return nullptr;
  // The data buffer must have its full size before the copy below; if that fails, the message is
  // deleted here because the caller never sees it.
  if (!message->setSize(allocator, writer.parser.position)) {
    KPMessage::DeleteKPMessage(message);
    return nullptr;
  }
  // The message gets its own copy, since the writer is a local that ends with this function.
  std::memcpy(message->data, writer.parser.buffer, writer.parser.position);
  message->type = KPMessage::kTypeCommand;
  message->setMsgLen(writer.parser.position);
  message->setMsgTime(player->GetTime());
  // In RTMP, commands for the connection itself travel on message stream 0.
  message->setStreamID(0);
  return message;
}

// Connect has already set the result to false, so only the two success paths touch it. Once the
// canonical address exists, each path frees it exactly once, and each failure from then on is
// reported through ReportConnectFailed.
void ConnectToServer(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, TelePlayer* tele) {
  NativeContext* player = info->context;
  Allocator* allocator = player->MainAllocator();
  OwnedText uriText(ops->Malloc(), ops->ToString(info->argv[0]));
  const char* uri = uriText.Get();
  if (!uri) return;
  SetUri(ops, object, info->argv[0]);
  // Scheme 2 is the gateway and the default, so an "http:" address keeps it. The colon is part of
  // each prefix, so "rtmpe:" does not match "rtmp:" and at most one of the tests succeeds.
  int32_t scheme = 2;
  if (StartsWithNoCase(uri, "rtmp:")) scheme = 1;
  if (StartsWithNoCase(uri, "rtmpe:")) scheme = 5;
  if (StartsWithNoCase(uri, "rtmpte:")) scheme = 6;
  SecurityContext* context = object->GetSecurityContext();
  // An empty address, or scheme 5 or 6 without a digest group, fails before any canonical form is
  // made.
  bool failed = !*uri || ((scheme == 5 || scheme == 6) && !DigestMode(tele));
  char* canonical =
      failed ? nullptr : TeleSocket::CanonicalizeUriPath(allocator, uri, context ? context->url.url.CStr() : "");
  if (!canonical) {
    ReportConnectFailed(tele, object);
    return;
  }
  ServerAddress address;
  // Only RTMP needs the host and port split out; a gateway is reached by its whole canonical
  // address, so SplitAddress is skipped for it.
  failed = StartsWithNoCase(uri, "asfunction:") || (scheme != 2 && !SplitAddress(canonical, &address));
  // The rules are asked on behalf of the script that is running now; the object's own context
  // stands in when there is none.
  SecurityContext* caller = player->Scripts().Runtime() ? player->Scripts().Runtime()->currentSecurityContext : nullptr;
  if (!caller) caller = context;
  // The check uses the canonical address, the same one the connection is made with, and comes
  // before any socket is created for it.
  if (!failed && !player->Requests().Rules()->URLRequestPermitted(player->PlayerHandle(), canonical, caller, 0))
    failed = true;
  TeleSocket* socket = failed ? nullptr : TeleSocket::Create(tele, object);
  if (socket && scheme == 2) {
    // A gateway: calls go into packets posted once per tick.
    GAPPacket* packet = socket->Attach() ? GAPPacket::Create(tele, socket, object, canonical) : nullptr;
    AllocatorFree(canonical);
    // A null packet means that either Attach or the packet's creation failed; both end the same
    // way.
    if (!packet) {
      TeleSocket::Destroy(socket);
      ReportConnectFailed(tele, object);
      return;
    }
    // From here on Call finds this packet through Packets() and takes the remoting route.
    socket->AddZizPacket(packet);
    info->result.SetBoolean(ops->Malloc(), true);
    return;
  }
  // Clearing the pointer sends a failed RTMP connect through the common failure block below.
  if (socket && !socket->ConnectRtmp(address.host, address.port, scheme)) {
    TeleSocket::Destroy(socket);
    socket = nullptr;
  }
  // Must run before the canonical address is freed, because address.path points into it.
  KPMessage* command = socket ? ConnectCommand(info, ops, object, socket, uri, address) : nullptr;
  AllocatorFree(canonical);
  // Without a socket there is no command either, so the first test keeps Attach from being called
  // on null.
  if (!command || !socket->Attach()) {
    if (command) KPMessage::DeleteKPMessage(command);
    if (socket) TeleSocket::Destroy(socket);
    ReportConnectFailed(tele, object);
    return;
  }
  // The command now goes to the socket; this function deletes it only on the failure path above.
  socket->SetBlockingMessage(command);
  info->result.SetBoolean(ops->Malloc(), true);
}

// call (name, responder, arguments...) on a gateway: a message of the packet being filled,
// whose response URI carries the responder's id.
void CallRemoting(NativeInfo* info, ScriptOperations* ops, TeleSocket* socket, GAPPacket* packet,
                  ScriptRuntime* runtime) {
  // Without a responder the response URI stays "/"; with id 7 it becomes "/7". A slash, ten digits
  // and the terminator need 12 bytes, so any 32-bit id fits in the 16.
  char uri[16] = "/";
  if (info->argc > 1 && info->argv[1].IsObject()) {
    const uint32_t id = socket->NextRemotingId();
    // The responder is registered before the message is queued; if that fails, the call is
    // dropped.
    if (!socket->AddResponder(info->argv[1].GetScriptObject(), id)) return;
    std::snprintf(uri, sizeof(uri), "/%u", unsigned(id));
  }
  OwnedAtom arguments(runtime->chunkMalloc);
  if (!arguments->NewArray(runtime)) return;
  ScriptObject* array = arguments->GetScriptObject();
  // Arguments 0 and 1 are the name and the responder, so argument 2 becomes element 0. A call
  // without further arguments still sends an empty array.
  for (int32_t i = 2; i < info->argc; ++i) array->SetAt(i - 2, info->argv[i], false);
  KPScriptVariableParser writer(ops, true);
  writer.PutAnonymousVar(&*arguments, false);
  OwnedText target(ops->Malloc(), ops->ToString(info->argv[0]));
  if (writer.Failed() || !target.Get()) return;
  packet->AddMessage(target.Get(), uri, writer.parser.buffer, writer.parser.position);
}

// addHeader (name, mustUnderstand, value): a header of the packet being filled.
void AddHeader(NativeInfo* info, ScriptOperations* ops, TeleSocket* socket) {
  GAPPacket* packet = socket->Packets();
  // Without an open packet, as on an RTMP connection, the header is silently ignored. The name
  // must already be a string; other types are not converted.
  if (!packet || packet->IsClosed() || info->argc < 1 || !info->argv[0].IsString()) return;
  ScriptRuntime* runtime = info->context->Scripts().Runtime();
  if (!runtime) return;
  OwnedText name(ops->Malloc(), ops->ToString(info->argv[0]));
  const bool mustUnderstand = info->argc > 1 && ops->ToBoolean(info->argv[1]);
  // A value passed as undefined gives a header with no body, while a value left out altogether is
  // serialized as null below.
  if (info->argc > 2 && info->argv[2].IsUndefined()) {
    packet->AddHeader(name.Get(), mustUnderstand, nullptr, 0);
    return;
  }
  OwnedAtom value(runtime->chunkMalloc);
  if (info->argc > 2)
    value->Copy(runtime->chunkMalloc, info->argv[2]);
  else
    value->SetNull(runtime->chunkMalloc);
  KPScriptVariableParser writer(ops, true);
  writer.PutAnonymousVar(&*value, false);
  if (writer.Failed()) return;
  packet->AddHeader(name.Get(), mustUnderstand, writer.parser.buffer, writer.parser.position);
}

// call (name, responder, arguments...) on an RTMP connection: a command message; a responder
// object gets the next transaction id.
void Call(NativeInfo* info, ScriptOperations* ops, TeleSocket* socket) {
  // A connection to no server takes no calls.
  if (info->argc < 1 || socket->IsNullConnection()) return;
  ScriptRuntime* runtime = info->context->Scripts().Runtime();
  if (!runtime) return;
  // An open packet marks a gateway connection; anything else needs the command stream checked
  // below, or the call is dropped.
  GAPPacket* head = socket->Packets();
  if (head && !head->IsClosed()) {
    CallRemoting(info, ops, socket, head, runtime);
    return;
  }
  if (!socket->CommandStream()) return;
  ScriptObject* responder = info->argc > 1 && info->argv[1].IsObject() ? info->argv[1].GetScriptObject() : nullptr;
  // Id 0 stays for a call without a responder, which in RTMP means that no reply is expected.
  uint32_t id = 0;
  if (responder) {
    id = socket->NextTransactionId();
    // Registered before the command is sent, so that a reply with this id has its responder in
    // place.
    if (!socket->AddResponder(responder, id)) return;
  }
  KPScriptVariableParser writer(ops, false);
  writer.PutAnonymousVar(&info->argv[0], false);
  OwnedAtom value(runtime->chunkMalloc);
  value->SetNumber(runtime->chunkMalloc, double(id));
  writer.PutAnonymousVar(&*value, false);
  // The null fills the command object's place, which RTMP puts between the id and the arguments.
  value->SetNull(runtime->chunkMalloc);
  writer.PutAnonymousVar(&*value, false);
  for (int32_t i = 2; i < info->argc; ++i) writer.PutAnonymousVar(&info->argv[i], false);
  if (!writer.Failed()) socket->SendCommand(writer.parser.buffer, writer.parser.position);
}

void Connect(NativeInfo* info, ScriptOperations* ops, ScriptObject* object) {
  // Set first, so that each early return below answers false without further work.
  info->result.SetBoolean(ops->Malloc(), false);
  if (info->argc < 1) return;
  TelePlayer* tele = TeleOf(info->context);
  if (!tele) return;
  if (TeleSocket* previous = TeleSocket::Of(object)) {
    // A connect made from the status call of the same connection does nothing.
    if (previous->InOnStatus()) return;
    // The address is cleared before Close, so anything that looks at the object during the closing
    // already finds undefined.
    SetUriToUndefined(ops, object);
    previous->Close();
    // Closing alone leaves the old socket tied to the object; it is detached so that a new one can
    // take its place. The close method does not do this.
    previous->Detach();
  }
  const ScriptAtom& uri = info->argv[0];
  // Connecting to null or undefined means a connection without a server: "uri" keeps whichever of
  // the two was passed, and Call ignores calls on it.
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
  ConnectToServer(info, ops, object, tele);
}

}  // namespace netconnection

ScriptOperations* NetConnectionNatives::NetworkScriptOps(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return nullptr;
  ScriptRuntime* runtime = ops->Runtime();
  // Content is refused only when this context exists and has the local protocol; a missing runtime
  // or context does not block the native.
  SecurityContext* repaired = runtime ? runtime->repairedSecurityContext : nullptr;
  if (repaired && repaired->url.protocolType == UrlResolution::kProtocolMfp) return nullptr;
  return ops;
}

void NetConnectionNatives::DispatchProc(NativeInfo* info) {
  ScriptOperations* ops = NetworkScriptOps(info);
  if (!ops) return;
  // Handled before the object lookup, because an object under construction does not carry the kind
  // mark yet.
  if (info->userData == netconnection::kConstruct) {
    netconnection::Construct(info, ops);
    return;
  }
  ScriptRuntime* runtime = ops->Runtime();
  ScriptObject* object = netconnection::ConnectionObject(info, runtime ? runtime->swfVersion : 0);
  // A method called on the wrong kind of object does nothing and leaves the result untouched.
  if (!object) return;
  switch (info->userData) {
    case netconnection::kConnect:
      netconnection::Connect(info, ops, object);
      break;
    case netconnection::kClose:
      if (TeleSocket* socket = TeleSocket::Of(object)) {
        // As in Connect, a close made from inside the connection's own status call is ignored.
        if (socket->InOnStatus()) break;
        netconnection::SetUriToUndefined(ops, object);
        socket->Close();
        socket->ClosePackets();
      }
      break;
    case netconnection::kCall:
      if (TeleSocket* socket = TeleSocket::Of(object)) netconnection::Call(info, ops, socket);
      break;
    case netconnection::kAddHeader:
      if (TeleSocket* socket = TeleSocket::Of(object)) netconnection::AddHeader(info, ops, socket);
      break;
    default:
      break;
  }
}
