// XMLSocket objects and their sockets: the natives connect, send and close, the sandbox
// request that comes before every connection, and the framing of received bytes into
// messages ended by a zero byte.
#include "core/natives/XMLSocketNatives.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/navigation/DelayedEvent.h"
#include "core/NativeContext.h"
#include "core/RequestRules.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "foundation/UTFConversion.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "net/socket/SocketConnector.h"
#include "net/socket/SocketHost.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstdio>
#include <cstring>

namespace {

// XMLSocketProc sends a script call to connect, send or close. A connect has two stages:
// ConnectMember checks the arguments and hands a security record to the request rules, and the
// answer comes to XMLSocketTrustCallbackProc, which has ConnectXMLSocket create the socket. Object
// and socket point at each other, through the object's user word and scriptObject, until
// DestroySocket clears both sides. Received bytes pass from OnReceive through Buffer and
// DeliverMessage into a delayed event, and DelayedOnReceive gives its text to onData.
enum class XMLSocketMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_XML_SOCKET) };

constexpr int32_t kHighestPort = 65535;
// Up to this port RequestConnection asks for an exact match whatever the movie's version.
constexpr int32_t kHighestPrivilegedPort = 1023;

// The kind must be tested before the cast, because the user word is a socket pointer only under
// this kind. After DestroySocket the kind is 0, so a detached object gives null here.
XMLScriptSocket* SocketOf(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindXMLSocket) return nullptr;
  return reinterpret_cast<XMLScriptSocket*>(object->Aux().userData);
}

// The running movie's version when there is a runtime, otherwise the player's. It chooses between
// the old and new text handling when sending and receiving.
int ScriptVersion(NativeContext* player) {
  ScriptRuntime* runtime = player->Scripts().Runtime();
  return runtime ? runtime->swfVersion : player->Version();
}

SocketHost* HostOf(NativeContext* player) { return player->Sockets().Host(); }

bool SocketsEnabled(NativeContext* player) {
  SocketHost* host = HostOf(player);
  return host && host->SocketsEnabled();
}

// The script object died: its socket goes with it.
void XMLSocketDestroyFunc(ScriptObject* object) {
  XMLScriptSocket* socket = SocketOf(object);
  if (!socket) return;
  // DestroySocket only unlinks and marks the socket, so the host connection has to be closed
  // separately.
  socket->Close(true);
  socket->DestroySocket();
}

// The security request for host:port, with the status the address was had by.
void RequestConnection(NativeContext* player, ScriptObject* object, SecurityContext* context, const char* host,
                       int32_t port, int32_t status) {
  Allocator* allocator = player->MainAllocator();
  GlintString target("xmlsocket://", allocator, GlintString::kDefaultIncrement);
  target += host;
  target.AppendChar(':');
  target.AppendInt(port, 10);
  // For content that is not player UI, a version 6 movie may use the looser comparison for port
  // 8080 but needs an exact match for port 80; a version 7 movie needs an exact match for both.
  const bool exact = context->IsPlayerUI() || context->version > 6 || port <= kHighestPrivilegedPort;
  const int32_t comparison =
      exact ? SecurityCallbackData::kCompareExact : SecurityCallbackData::kCompareSuperdomainOrUserTrust;
  ScriptObjectHandle* handle = object->GetHandle();
  char* hostCopy = CreateStr(allocator, host);
  SecurityCallbackData* record =
      handle && hostCopy && target.Length() > 0
          ? SecurityCallbackData::Create(&player->Security(), player->PlayerHandle(), context,
                                         &XMLSocketTrustCallbackProc, target.CStr(), comparison)
          : nullptr;
  if (!record) {
    // No record took over the host copy, so it is freed here. The handle needs no release, as its
    // reference is added only below.
    AllocatorFree(hostCopy);
    return;
  }
  // This reference belongs to the record and is given back at the end of
  // XMLSocketTrustCallbackProc.
  handle->AddRef();
  record->data = handle;
  record->socketHost = hostCopy;
  record->socketPort = port;
  record->addressState = status;
  // The fields above must be filled in before this call, since the callback reads them.
  player->Requests().Rules()->CheckRequestSecurity(record);
}

// Any argument count other than two leaves the result and the present connection untouched.
void ConnectMember(NativeInfo* info, ScriptOperations* ops, ScriptObject* object) {
  if (info->argc != 2) return;
  NativeContext* player = info->context;
  // The old connection ends before the arguments are checked, so a call with port 0 drops it too.
  if (XMLScriptSocket* previous = SocketOf(object)) {
    previous->ChangeState(GlintNetSocket::kClosed, true);
    previous->DestroySocket();
  }
  // Set first, so that each early return below reports false to the script.
  info->result.SetBoolean(ops->Malloc(), false);
  // A port outside 1..65535 would wrap in the host's 16-bit record.
  const int32_t port = ops->ToInt(info->argv[1]);
  if (port < 1 || port > kHighestPort) return;
  // The repaired context takes precedence. With neither context there is no sandbox to judge the
  // request by, and connect stays false.
  SecurityContext* context = object->GetRepairedSecurityContext();
  if (!context) context = object->GetSecurityContext();
  if (!context) return;
  Allocator* allocator = player->MainAllocator();
  GlintString host(allocator, 0, GlintString::kDefaultIncrement);
  const ScriptAtom& named = info->argv[0];
  // Null and undefined leave the host empty, which selects the movie's own host below; converted,
  // null would become the text "null".
  if (!named.IsNull() && !named.IsUndefined()) {
    ops->ToGlintString(named, &host);
  }
  if (host.Length() == 0 && !StripPrefix(context->url.url.CStr(), "file://")) {
    // No host named: the movie's own.
    GlintString own(context->url.url.CStr(), allocator, GlintString::kDefaultIncrement);
    GlintSecurity::ExtractSubdomainFromPath(own, true);
    host.FreeBuf();
    host.Steal(own);
  }
  GlintString http("http://", allocator, GlintString::kDefaultIncrement);
  http += host;
  if (!player->Requests().Rules()->URLRequestPermitted(player->PlayerHandle(), http.CStr(), context, 0)) return;
  RequestConnection(player, object, context, host.CStr(), port, SecurityCallbackData::kAddressUnknown);
  // True means that the request was made, not that a connection exists; the script learns the
  // outcome through onConnect.
  info->result.SetBoolean(ops->Malloc(), SocketsEnabled(player));
}

// All arguments together form one message: "a" and "b" go out as a, b and one zero byte. Without
// arguments only the zero byte is sent.
void SendMember(NativeInfo* info, ScriptOperations* ops, XMLScriptSocket* socket) {
  if (socket->state == GlintNetSocket::kClosed) return;
  NativeContext* player = info->context;
  const bool toCodePage = ScriptVersion(player) > 5 && ops->UseCodepage();
  Allocator* allocator = player->MainAllocator();
  for (int32_t i = 0; i < info->argc; ++i) {
    GlintString text(allocator, 0, GlintString::kDefaultIncrement);
    ops->ToGlintString(info->argv[i], &text);
    // The conversion may have run script that closed the socket: nothing more goes out.
    if (socket->state == GlintNetSocket::kClosed) return;
    if (!toCodePage) {
      socket->Send(reinterpret_cast<const uint8_t*>(text.CStr()), uint32_t(text.Length()));
      continue;
    }
    char* converted = player->Host()->CodePageFromUTF8(allocator, text.CStr());
    // Leaving the loop still reaches the zero byte below, so parts already sent cannot run into
    // the next message.
    if (!converted) break;
    socket->Send(reinterpret_cast<const uint8_t*>(converted), uint32_t(std::strlen(converted)));
    AllocatorFree(converted);
  }
  const uint8_t end = 0;
  socket->Send(&end, 1);
  SocketHost* host = HostOf(player);
  if (host && !host->SocketsHalted()) socket->FlushOutput();
}

}  // namespace

void XMLSocketProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!ops || !object) return;
  // Numbers above 0xFF are folded into one value that ends in the default case.
  const auto member = static_cast<XMLSocketMember>(info->userData > 0xFF ? 0xFF : info->userData);
  switch (member) {
    case XMLSocketMember::kConnect:
      ConnectMember(info, ops, object);
      break;
    case XMLSocketMember::kSend:
      // Unlike connect, which makes a socket, send and close do nothing on an object without one.
      if (XMLScriptSocket* socket = SocketOf(object)) SendMember(info, ops, socket);
      break;
    case XMLSocketMember::kClose:
      if (XMLScriptSocket* socket = SocketOf(object)) {
        socket->ChangeState(GlintNetSocket::kClosed, true);
        socket->DestroySocket();
      }
      break;
    default:
      break;
  }
}

void XMLSocketTrustCallbackProc(SecurityCallbackData* record, bool allowed) {
  auto* handle = static_cast<ScriptObjectHandle*>(record->data);
  // From here this function alone owns the handle reference, which it releases at the end whatever
  // the answer was.
  record->data = nullptr;
  NativeContext* player = NativeContextOf(record->player);
  ScriptObject* object = handle && player ? handle->GetScriptObject(true) : nullptr;
  if (object) {
    // Connecting or calling onConnect can run script that drops the object, so it is held until
    // the work is done.
    object->HardAddRef();
    const char* host = record->socketHost ? record->socketHost : "";
    const ZI_PlayerEventInfo* event = HostOf(player) ? HostOf(player)->CurrentSocketEvent() : nullptr;
    // Address 0 means that the answer carries no address, so the connection goes by host name.
    // Otherwise the address is used together with its state, which OnConnect later reads to decide
    // on a retry.
    if (allowed && record->address == 0) {
      ConnectXMLSocket(player, object, host, record->socketPort, event, false, 0,
                       SecurityCallbackData::kAddressFromPolicyFile);
    } else if (allowed) {
      ConnectXMLSocket(player, object, host, record->socketPort, event, true, record->address, record->addressState);
    } else {
      OwnedAtom failed(player->Scripts().Runtime()->chunkMalloc);
      failed->SetBoolean(player->Scripts().Runtime()->chunkMalloc, false);
      EnterSecurityContext enter(player->Scripts().Runtime(), object->GetSecurityContext());
      player->Scripts().CallMethodNow(object, "onConnect", &*failed, 1, nullptr);
    }
    object->HardRelease();
  }
  if (handle) handle->Release();
}

void ConnectXMLSocket(NativeContext* player, ScriptObject* object, const char* host, int32_t port,
                      const ZI_PlayerEventInfo* event, bool hasAddress, uint32_t address, int32_t status) {
  if (!SocketsEnabled(player)) return;
  // Script may have connected the object again between its request and this answer, so a socket is
  // looked for once more.
  if (XMLScriptSocket* previous = SocketOf(object)) {
    previous->ChangeState(GlintNetSocket::kClosed, true);
    previous->DestroySocket();
  }
  auto* socket = AllocatorNew<XMLScriptSocket>(player->MainAllocator(), player, object);
  if (!socket) return;
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(socket)) || !object->SetDestroyFunc(&XMLSocketDestroyFunc)) {
    // DestroySocket would not clear the user word here, because SocketOf does not recognise the
    // object before its kind is set. Both sides are therefore unlinked by hand.
    object->SetUserData(0);
    socket->scriptObject = nullptr;
    socket->deleted = 1;
    return;
  }
  // From this line on SocketOf finds the socket, so the user word has to be in place already.
  object->SetNativeKind(kNativeKindXMLSocket);
  socket->resolutionStatus = status;
  socket->name = CreateStr(player->MainAllocator(), host ? host : "");
  char dotted[16];
  if (hasAddress) {
    std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 0xFF),
                  unsigned((address >> 8) & 0xFF), unsigned(address & 0xFF));
    host = dotted;
  }
  if (socket->Connect(host, port, event)) return;
  // The socket is detached before onConnect runs, so a handler that connects again starts from an
  // object without a socket.
  socket->DestroySocket();
  // Content that was told the connect is under way hears that it failed.
  OwnedAtom failed(player->Scripts().Runtime()->chunkMalloc);
  failed->SetBoolean(player->Scripts().Runtime()->chunkMalloc, false);
  EnterSecurityContext enter(player->Scripts().Runtime(), object->GetSecurityContext());
  player->Scripts().CallMethodNow(object, "onConnect", &*failed, 1, nullptr);
}

XMLScriptSocket::XMLScriptSocket(NativeContext* natives, ScriptObject* object)
    : GlintNetSocket(natives ? natives->Network() : nullptr, natives ? natives->Globals()->asyncManager : nullptr),
      scriptObject(object),
      natives_(natives) {}

XMLScriptSocket::~XMLScriptSocket() {
  if (state != kClosed) Close(true);
  // Clears the object's user word, so that SocketOf cannot return a socket whose memory is gone.
  DestroySocket();
  AllocatorFree(receive_);
  AllocatorFree(host);
  AllocatorFree(name);
}

bool XMLScriptSocket::Connect(const char* target, int32_t targetPort, const ZI_PlayerEventInfo* event) {
  // The old text is freed before target is copied, so target must not point to this socket's own
  // host.
  AllocatorFree(host);
  host = CreateStr(natives_->MainAllocator(), target ? target : "");
  port = targetPort;
  if (!host) return false;
  // The cast keeps the port's value because ConnectMember admits only 1 to 65535.
  return natives_->Sockets().Connect(this, 0, host, uint16_t(port), event, false);
}

void XMLScriptSocket::Close(bool immediate) {
  if (immediate) natives_->Sockets().Close(this);
}

void XMLScriptSocket::DestroySocket() {
  // The object may hold a newer socket by now, and that link must survive. A second call finds
  // scriptObject null and changes nothing on the object.
  if (scriptObject && SocketOf(scriptObject) == this) {
    scriptObject->SetUserData(0);
    scriptObject->SetDestroyFunc(nullptr);
    scriptObject->SetNativeKind(0);
  }
  scriptObject = nullptr;
  // The memory is not freed here, so callers further up the stack can still finish with the
  // socket.
  deleted = 1;
}

void XMLScriptSocket::CallObject(const char* name, ScriptAtom* argument) {
  ScriptRuntime* runtime = natives_->Scripts().Runtime();
  // The script may end in DestroySocket, which clears scriptObject; the local pointer makes sure
  // the reference is released on the object that was held.
  ScriptObject* object = scriptObject;
  if (!runtime || !object) return;
  // The script may close, reconnect or drop its object: both stay until the call is over.
  ++busy;
  object->HardAddRef();
  {
    EnterSecurityContext enter(runtime, object->GetSecurityContext());
    natives_->Scripts().CallMethodNow(object, name, argument, argument ? 1 : 0, nullptr);
  }
  object->HardRelease();
  // A count rather than a flag, because calls nest: OnConnect raises it to 1, its CallObject to 2,
  // and each lowers it again.
  --busy;
}

void XMLScriptSocket::OnConnect(bool failed) {
  ScriptRuntime* runtime = natives_->Scripts().Runtime();
  if (!runtime || !scriptObject) return;
  // A connect the script or a retry starts may empty the trash: this socket stays until the
  // end of its own call.
  ++busy;
  OwnedAtom success(runtime->chunkMalloc);
  success->SetBoolean(runtime->chunkMalloc, !failed);
  ScriptObject* object = scriptObject;
  object->HardAddRef();
  CallObject("onConnect", &*success);
  // A failed socket is given up, unless the script has replaced or closed it meanwhile.
  if (failed && scriptObject == object) {
    DestroySocket();
    // A connect to an address copied from the domain is tried once more by the name the
    // script gave, not by the dotted address that failed, so that the host resolves it afresh.
    if (resolutionStatus == SecurityCallbackData::kAddressFromDomain && name) {
      SecurityContext* context = object->GetRepairedSecurityContext();
      if (!context) context = object->GetSecurityContext();
      // A retry starts as kAddressGiven. Only kAddressFromDomain leads to a retry, so a failure
      // under the new status ends the attempts.
      if (context) RequestConnection(natives_, object, context, name, port, SecurityCallbackData::kAddressGiven);
    }
  }
  object->HardRelease();
  --busy;
}

void XMLScriptSocket::OnClose() {
  // If the handler connects again, ConnectMember has already detached this socket, and the
  // DestroySocket below leaves the object's new state alone.
  CallObject("onClose", nullptr);
  // The connection is over: the object lets go of its socket (a new connect makes another).
  DestroySocket();
}

// Owns text and frees it on both paths. A message still queued when the socket was detached finds
// no scriptObject and is dropped.
void XMLScriptSocket::DelayedOnReceive(char* text) {
  ScriptRuntime* runtime = natives_->Scripts().Runtime();
  if (!runtime || !scriptObject || !text) {
    AllocatorFree(text);
    return;
  }
  OwnedAtom value(runtime->chunkMalloc);
  value->SetString(runtime->chunkMalloc, text, ScriptVersion(natives_), runtime->codePage);
  AllocatorFree(text);
  CallObject("onData", &*value);
}

bool XMLScriptSocket::Buffer(const uint8_t* bytes, uint32_t length) {
  if (length == 0) return true;
  // The sum cannot wrap, because OnReceive has already held it to kMaxMessageBytes.
  const uint32_t needed = receiveLength_ + length;
  if (needed > receiveCapacity_) {
    // Capacity doubles from 256: a need of 700 bytes gives 512, then 1024. Doubling keeps many
    // small arrivals from copying the buffer each time.
    uint32_t capacity = receiveCapacity_ ? receiveCapacity_ : 256;
    while (capacity < needed) capacity = capacity <= kMaxMessageBytes ? capacity * 2 : needed;
    auto* grown = static_cast<uint8_t*>(AllocatorAlloc(natives_->MainAllocator(), capacity));
    // The old buffer is still intact here; OnReceive answers the false by closing the connection.
    if (!grown) return false;
    if (receiveLength_) std::memcpy(grown, receive_, receiveLength_);
    AllocatorFree(receive_);
    receive_ = grown;
    receiveCapacity_ = capacity;
  }
  std::memcpy(receive_ + receiveLength_, bytes, length);
  receiveLength_ = needed;
  return true;
}

// Works on one complete message without its zero byte. It needs a scriptObject, which OnReceive
// checks before any message is delivered.
char* XMLScriptSocket::DecodeMessage() {
  Allocator* allocator = natives_->MainAllocator();
  const uint8_t* bytes = receive_;
  const uint32_t length = receiveLength_;
  // Older movies take the bytes as they came, in the player's code page.
  if (ScriptVersion(natives_) < 6) return CreateStr(allocator, reinterpret_cast<const char*>(bytes), int(length));
  // FE FF marks big-endian and FF FE little-endian UTF-16. The mark is not part of the text: FE FF
  // 4E 2D yields the single character U+4E2D.
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return CopyUTF16BytesToUTF8(allocator, bytes + 2, length - 2, true);
  }
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return CopyUTF16BytesToUTF8(allocator, bytes + 2, length - 2, false);
  }
  // The buffer holds no closing zero, so the length is passed along to make a proper text.
  char* text = CreateStr(allocator, reinterpret_cast<const char*>(bytes), int(length));
  // System.useCodepage of the socket's own sandbox decides.
  EnterSecurityContext enter(natives_->Scripts().Runtime(), scriptObject->GetSecurityContext());
  ScriptOperations* ops = natives_->Scripts().ScriptOps();
  if (!text || !ops || !ops->UseCodepage()) return text;
  char* converted = natives_->Host()->UTF8FromCodePage(allocator, text, kCharEncodingNative);
  AllocatorFree(text);
  // Null after a failed conversion, which DeliverMessage treats as a lost message.
  return converted;
}

void XMLScriptSocket::DeliverMessage() {
  char* text = DecodeMessage();
  // Reset even when decoding failed, or the lost bytes would begin the next message. The buffer
  // and its capacity stay for reuse.
  receiveLength_ = 0;
  // Without memory the message is lost; the stream of messages goes on.
  if (!text) return;
  // Queued instead of called directly, so that no onData script runs while OnReceive is still
  // walking through the bytes.
  auto* event = AllocatorNew<DelayedEvent>(natives_->MainAllocator(), DelayedEvent::kEventSocketReceived);
  if (!event) {
    AllocatorFree(text);
    return;
  }
  event->value = int32_t(id);
  event->object = this;
  // The event now carries the text, which is why it is freed here only when no event could be
  // made.
  event->data = text;
  natives_->Events().AddDelayedEvent(event, false);
}

// OnReceive also comes here when Buffer gets no memory, since a message with a gap could not be
// delivered whole.
void XMLScriptSocket::CloseOverlongMessage() {
  __android_log_print(ANDROID_LOG_WARN, "XMLSocket",
                      "message of more than %u bytes without its end: connection to %s:%d closed",
                      unsigned(kMaxMessageBytes), host ? host : "", int(port));
  AllocatorFree(receive_);
  receive_ = nullptr;
  receiveLength_ = 0;
  receiveCapacity_ = 0;
  natives_->Sockets().Close(this);
  // Queues the close event (onClose) as a close by the peer would.
  ChangeState(kClosed, false);
}

// Bytes "ab", zero, "cd" deliver "ab" and leave "cd" buffered; a later "e" and zero complete it as
// "cde". Two zeros in a row deliver an empty message.
void XMLScriptSocket::OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) {
  if (ignored || !scriptObject || !bytes || state == kClosed) return;
  natives_->SetNetworkDataLoading(1);
  const uint8_t* end = bytes + length;
  while (bytes < end) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes, 0, size_t(end - bytes)));
    const uint32_t run = uint32_t((zero ? zero : end) - bytes);
    // The sum is taken in 64 bits so that a huge run cannot wrap past the limit. A message of
    // exactly 1048576 bytes still passes, as the zero byte is not counted.
    if (uint64_t(receiveLength_) + run > kMaxMessageBytes || !Buffer(bytes, run)) {
      CloseOverlongMessage();
      break;
    }
    if (!zero) break;
    DeliverMessage();
    bytes = zero + 1;
  }
  // The loop is left only by break or by its condition, so the loading mark set above is always
  // taken back.
  natives_->SetNetworkDataLoading(0);
}
