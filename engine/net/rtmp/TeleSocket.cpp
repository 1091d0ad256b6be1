// The streaming connection behind a NetConnection object: its life with its object and the
// player, status reports, its NetStreams and the per-tick steps.
#include "net/rtmp/TeleSocket.h"

#include "foundation/Allocator.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/GAPPacket.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleStreamLink.h"
#include "foundation/ChunkMalloc.h"
#include "script/OwnedAtom.h"
#include "script/ScriptOperations.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstdio>

#include <cstring>

namespace {

// Keeps the object alive for the length of a call into script.
class HoldObject {
 public:
  // Null is allowed, so a caller can hold an object it has not checked; nothing is counted then.
  explicit HoldObject(ScriptObject* object) : object_(object) {
    if (object_) object_->HardAddRef();
  }
  ~HoldObject() {
    if (object_) object_->HardRelease();
  }

 private:
  ScriptObject* object_;
};

}  // namespace

// The new connection goes in at the head of the player's list. This links it to the object in one
// direction: until Attach succeeds, the object itself cannot be traced back to the connection with
// Of. A null thread queue does not fail the creation, and the places that use the queue test for
// it.
TeleSocket* TeleSocket::Create(TelePlayer* player, ScriptObject* object) {
  if (!player) return nullptr;
  Allocator* allocator = player->TeleAllocator();
  void* memory = AllocatorAlloc(allocator, sizeof(TeleSocket));
  if (!memory) return nullptr;
  auto* socket = new (memory) TeleSocket(player);
  socket->scriptObject = object;
  socket->securityContext = object ? object->GetSecurityContext() : nullptr;
  socket->threadQueue_ = player->TeleNewThreadQueue();
  TeleSocket*& list = player->TeleSockets();
  socket->next = list;
  list = socket;
  return socket;
}

// The object and the streams are cut loose first, so neither can reach a half-destroyed
// connection. Packets, responders and the blocking message still held here are owned by the
// connection and go with it.
TeleSocket::~TeleSocket() {
  Detach();
  DetachStreams();
  while (GAPPacket* packet = packets_) {
    packets_ = packet->next;
    GAPPacket::Delete(packet);
  }
  while (Responder* responder = responders_) {
    responders_ = responder->next;
    FreeResponder(responder);
  }
  if (blockingMessage_) KPMessage::DeleteKPMessage(blockingMessage_);
  blockingMessage_ = nullptr;
  if (transport_) {
    // The transport outlives this destructor on the dead list, while the command stream is freed
    // below. Its context must leave the writer before that, or the writer would keep a pointer
    // into freed memory. The context is tested because ConnectRtmp may have failed before there
    // was one.
    if (commandStream_ && commandStream_->Context()) transport_->Writer().Unregister(commandStream_->Context());
    TSocketIO::Delete(&player_->TeleDeadTransports(), transport_);
    transport_ = nullptr;
  }
  if (threadQueue_) player_->TeleDeleteThreadQueue(threadQueue_);
  threadQueue_ = nullptr;
  AllocatorDelete(commandStream_);
  commandStream_ = nullptr;
}

// Memory comes from the player's allocator by placement new, hence the explicit destructor call.
// The player's list is not touched here: the caller must have unlinked the socket already.
void TeleSocket::Delete(TeleSocket* socket) {
  if (!socket) return;
  socket->~TeleSocket();
  AllocatorFree(socket);
}

// Unlinks the socket from the player's list before freeing it, so the list never holds a dead
// entry.
void TeleSocket::Destroy(TeleSocket* socket) {
  if (!socket) return;
  for (TeleSocket** link = &socket->player_->TeleSockets(); *link; link = &(*link)->next) {
    if (*link == socket) {
      *link = socket->next;
      break;
    }
  }
  socket->next = nullptr;
  Delete(socket);
}

void TeleSocket::DeleteAll(TelePlayer* player) {
  if (!player) return;
  // Nothing can arrive while the player waits here: connections are closed and destroyed at
  // once rather than polled until their peers answer.
  TeleSocket*& list = player->TeleSockets();
  // The head is taken off before it is deleted, so the list stays valid whatever the destructor
  // sets off.
  while (TeleSocket* socket = list) {
    list = socket->next;
    socket->next = nullptr;
    Delete(socket);
  }
  // The destructors above only closed their transports and put them on this list; no further tick
  // is awaited to destroy them.
  TSocketIO::CleanUp(&player->TeleDeadTransports());
}

// The user data is taken for a TeleSocket only when both the native kind and the destroy function
// match. After Detach the destroy function is cleared, so an object that was once a connection
// gives null even though its kind remains.
TeleSocket* TeleSocket::Of(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindNetConnection) return nullptr;
  if (object->Aux().destroyProc != &TeleSocket::DestroyProc) return nullptr;
  return reinterpret_cast<TeleSocket*>(object->Aux().userData);
}

// Both directions must agree: the object leads to a socket, and that socket still names the
// object.
bool TeleSocket::KeepsObjectAlive(ScriptObject* object) {
  TeleSocket* socket = Of(object);
  return socket && socket->scriptObject == object;
}

// The socket is not freed here. Detach clears scriptObject, which makes HasDisconnectedTransport
// answer true from then on. Streams are told at once for a null connection; otherwise they stay
// linked for now.
void TeleSocket::DestroyProc(ScriptObject* object) {
  TeleSocket* socket = Of(object);
  if (!socket) return;
  if (socket->nullConnection) socket->DetachStreams();
  socket->Detach();
}

bool TeleSocket::Attach() {
  ScriptObject* object = scriptObject;
  if (!object) return false;
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(this)) || !object->SetDestroyFunc(&TeleSocket::DestroyProc)) {
    // The first of the two calls may have succeeded, so the user data is cleared to leave no
    // half-made link.
    object->SetUserData(0);
    return false;
  }
  object->SetNativeKind(kNativeKindNetConnection);
  return true;
}

// May be called repeatedly: scriptObject is cleared first, and a second call finds nothing to do.
void TeleSocket::Detach() {
  ScriptObject* object = scriptObject;
  scriptObject = nullptr;
  // The object may have been attached to a newer socket since, for instance after a reconnect. Its
  // link then belongs to that socket and must not be cleared by this one.
  if (!object || Of(object) != this) return;
  object->SetDestroyFunc(nullptr);
  object->SetUserData(0);
}

// Each stream is fully unlinked before LinkSocketGone runs, and the loop starts from the head
// again, so the callback may change the list.
void TeleSocket::DetachStreams() {
  while (TeleStreamLink* stream = streams_) {
    streams_ = stream->nextLink;
    if (nextInPass_ == stream) nextInPass_ = stream->nextLink;
    stream->nextLink = nullptr;
    stream->linkSocket = nullptr;
    stream->LinkSocketGone();
  }
}

// Adding at the head keeps a new stream out of a pass already running, which goes on from
// nextInPass_. A stream has one nextLink, so it must have left another socket's list before it
// comes here.
void TeleSocket::AddStream(TeleStreamLink* stream) {
  if (!stream || stream->linkSocket == this) return;
  stream->linkSocket = this;
  stream->nextLink = streams_;
  streams_ = stream;
}

void TeleSocket::RemoveStream(TeleStreamLink* stream) {
  for (TeleStreamLink** link = &streams_; *link; link = &(*link)->nextLink) {
    if (*link != stream) continue;
    *link = stream->nextLink;
    // Keeps a running pass valid. With streams A, B, C and A being served, nextInPass_ is B; if
    // A's handler removes B, the pass moves on to C instead of following an unlinked stream.
    if (nextInPass_ == stream) nextInPass_ = stream->nextLink;
    stream->nextLink = nullptr;
    stream->linkSocket = nullptr;
    return;
  }
}

// Id 0 finds nothing, even if a linked stream reports 0.
TeleStreamLink* TeleSocket::FindStream(uint32_t streamId) const {
  if (streamId == 0) return nullptr;
  for (TeleStreamLink* stream = streams_; stream; stream = stream->nextLink) {
    if (stream->LinkStreamId() == streamId) return stream;
  }
  return nullptr;
}

// Succeeds at once and without a transport. Both flags are set before OnConnect, because the
// onStatus handler it runs is script and may already depend on them.
void TeleSocket::ConnectNull() {
  nullConnection = true;
  wasConnected = true;
  OnConnect(1);
}

// A call made from inside an onStatus handler does nothing. Otherwise script hears of the close
// and the object is let go before the transport is closed.
void TeleSocket::Close() {
  if (inOnStatus_) return;
  OnClose();
  if (transport_) transport_->Close();
}

// The slot on the script object holds the state, and IsConnected reads it back from there. Script
// sees it as read-only, so the write has to be forced.
void TeleSocket::SetConnected(bool connected) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  if (!runtime || !scriptObject) return;
  OwnedAtom value(runtime->chunkMalloc);
  value->SetBoolean(runtime->chunkMalloc, connected);
  scriptObject->SetSlot("isConnected", *value, false,
                        kSlotDontEnum | kSlotDontDelete | kSlotReadOnly | kSlotForceWrite);
}

bool TeleSocket::IsConnected() const {
  if (!scriptObject) return false;
  ScriptVariable* slot = scriptObject->FindVariable("isConnected");
  return slot && slot->value.GetBoolean();
}

// The slot is set before the report, so the handler already sees the new isConnected. During
// another onStatus call the slot still changes, but no report is sent.
void TeleSocket::OnConnect(int success) {
  if (!scriptObject) return;
  SetConnected(success != 0);
  if (inOnStatus_) return;
  if (success) {
    DoOnStatus("NetConnection.Connect.Success", "status", nullptr, nullptr, nullptr);
  } else {
    DoOnStatus("NetConnection.Connect.Failed", "error", nullptr, nullptr, nullptr);
  }
}

void TeleSocket::OnClose() {
  if (!scriptObject) return;
  SetConnected(false);
  if (!inOnStatus_) DoOnStatus("NetConnection.Connect.Closed", "status", nullptr, nullptr, nullptr);
  // The connection of a null socket ends with its object: its streams play no more.
  if (nullConnection) DetachStreams();
  // Comes last because the report and the slot both need scriptObject, which this clears.
  Detach();
}

// Reports to the object's onStatus, passing info as it is when given, or else a new object built
// from the texts. An error the object has no handler for goes to the system object instead.
// Nothing is reported without an object, a runtime or memory for the status object.
void TeleSocket::DoOnStatus(const char* code, const char* level, const char* description, const char* details,
                            ScriptAtom* info) {
  ScriptObject* object = scriptObject;
  ScriptRuntime* runtime = player_->TeleRuntime();
  if (!object || !runtime) return;
  HoldObject hold(object);
  EnterSecurityContext enter(runtime, object->GetSecurityContext());
  OwnedAtom made(runtime->chunkMalloc);
  ScriptAtom* argument = info;
  if (!argument) {
    if (!player_->TeleNewObject(&*made)) return;
    ScriptObject* status = made->GetScriptObject();
    status->SetVariable("code", code ? code : "", 0);
    status->SetVariable("level", level ? level : "", 0);
    if (description) status->SetVariable("description", description, 0);
    if (details) status->SetVariable("details", details, 0);
    argument = &*made;
  }
  bool error = level && std::strcmp(level, "error") == 0;
  // Without a level argument the level is read from the passed object. A server status whose level
  // is the string "error" thus counts as an error, as if the caller had said so.
  if (!level && argument->IsObject()) {
    ScriptVariable* given = argument->GetScriptObject()->FindVariable("level");
    ScriptOperations* ops = player_->TeleOperations();
    if (given && given->value.IsString() && ops) {
      char* text = ops->ToString(given->value);
      error = text && std::strcmp(text, "error") == 0;
      ops->Malloc()->Free(text);
    }
  }
  // A count rather than a flag, so a nested report ending does not clear it for the outer one. It
  // covers the fallback call too.
  ++inOnStatus_;
  OwnedAtom result(runtime->chunkMalloc);
  const bool ran = player_->TeleCallMethod(object, "onStatus", argument, 1, &*result);
  // The fallback depends on the method being absent, not on what it returned: a handler that ran
  // has dealt with the error.
  if (!ran && error) {
    if (ScriptObject* system = player_->TeleSystemObject()) {
      HoldObject holdSystem(system);
      player_->TeleCallMethod(system, "onStatus", argument, 1, &*result);
    }
  }
  --inOnStatus_;
}

// Serves the streams first, then the connection's own commands. The object is held throughout,
// since handlers may drop the last other reference to it.
void TeleSocket::ReceiveCmdMessage() {
  if (!scriptObject) return;
  HoldObject hold(scriptObject);
  EnterSecurityContext enter(player_->TeleRuntime(), scriptObject->GetSecurityContext());
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    // The successor is kept in a member, not a local, so that RemoveStream and DetachStreams can
    // correct it when a handler changes the list. The other passes over the streams work the same
    // way.
    nextInPass_ = stream->nextLink;
    stream->LinkProcessCmdMessages();
  }
  nextInPass_ = nullptr;
  // At most 16 commands are taken per call; the rest wait for a later one. The object is tested
  // each time round because a command may run script that closes the connection.
  for (int i = 0; i < 16 && commandStream_ && scriptObject; ++i) {
    KPMessage* message = commandStream_->GetMessage(KPMessage::kTypeCommand);
    if (!message) break;
    const bool processed = ProcessCommand(message->data, message->getMsgLen());
    KPMessage::DeleteKPMessage(message);
    // A command that could not be processed is still deleted, but it ends this batch.
    if (!processed) break;
  }
}

void TeleSocket::ReceiveDataMessage() {
  if (!scriptObject) return;
  HoldObject hold(scriptObject);
  EnterSecurityContext enter(player_->TeleRuntime(), scriptObject->GetSecurityContext());
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    stream->LinkUpdateDataMessages();
  }
  nextInPass_ = nullptr;
}

void TeleSocket::ReceiveContainerMessage() {
  // Shared objects of the server are not kept: their messages are let go.
  for (int i = 0; i < 16 && commandStream_; ++i) {
    KPMessage* message = commandStream_->GetMessage(KPMessage::kTypeSharedObject);
    if (!message) break;
    KPMessage::DeleteKPMessage(message);
  }
}

void TeleSocket::ServiceVideoThreads() {
  if (threadQueue_) player_->TeleServiceThreads(threadQueue_);
  // Sticky: once the transport has connected, wasConnected stays set after the link breaks.
  if (transport_ && transport_->EverConnected()) wasConnected = true;
}

// Every stream gets its turn even after one has reported work; the result tells whether at least
// one did.
bool TeleSocket::ReceiveAudioVideoMessages() {
  bool worked = false;
  if (!scriptObject) return false;
  HoldObject hold(scriptObject);
  EnterSecurityContext enter(player_->TeleRuntime(), scriptObject->GetSecurityContext());
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    if (stream->LinkUpdateAudioVideo()) worked = true;
  }
  nextInPass_ = nullptr;
  return worked;
}

// Unlike the message passes, this runs even when the script object is gone.
void TeleSocket::AppendNextFileMessages() {
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    stream->LinkAppendNextFileMessages();
  }
  nextInPass_ = nullptr;
}

bool TeleSocket::HasDisconnectedTransport() const {
  // A socket whose object let go of it (closed, reconnected or dead) is over.
  if (!scriptObject) return true;
  // Connected only means not broken, so a transport still connecting does not count as
  // disconnected. A null connection has no transport and lasts as long as its object.
  return transport_ && !transport_->Connected();
}

// True again when the transport is already up. A transport that is still connecting or has broken
// gives false: it is replaced only with the whole socket, so a new attempt needs a new TeleSocket.
bool TeleSocket::ConnectRtmp(const char* host, int32_t port, int32_t scheme) {
  if (transport_ && transport_->Connected() && transport_->EverConnected()) return true;
  if (transport_) return false;
  ChunkStreamOwner* owner = player_->TeleChunkOwner();
  if (!owner || !player_->TeleSocketHost()) return false;
  transport_ = TSocketIO::Create(this, player_->TeleCorePlayer(), player_->TeleSocketHost(), owner);
  if (!transport_) return false;
  commandStream_ = AllocatorNew<KPMessageStream>(player_->TeleAllocator(), player_->TeleAllocator());
  // On failure the transport and command stream stay in their members, and the destructor frees
  // them.
  if (!commandStream_ || !commandStream_->SetContext(this, nullptr, &transport_->Writer())) return false;
  // The command stream is registered with the writer before connecting starts.
  transport_->Writer().Register(commandStream_->Context(), 10, 2);
  return transport_->Connect(host, port, scheme);
}

// Takes ownership of the message and deletes one still waiting. Null clears the message and the
// blocking state together.
void TeleSocket::SetBlockingMessage(KPMessage* message) {
  if (blockingMessage_) KPMessage::DeleteKPMessage(blockingMessage_);
  blockingMessage_ = message;
  blocking_ = message ? kBlockingPending : kBlockingNone;
}

KPMessage* TeleSocket::TakeBlockingMessage() {
  if (blocking_ != kBlockingPending) return nullptr;
  KPMessage* message = blockingMessage_;
  blockingMessage_ = nullptr;
  // The message now belongs to the caller, but the connection stays blocked: the state goes back
  // to none when a successful answer to connect arrives in ProcessCommand, or when
  // SetBlockingMessage is given null.
  blocking_ = kBlockingHeld;
  return message;
}

// The reference is taken only once the record exists, so after false the caller has nothing to
// undo. The responder must not be null. The record is raw memory, so all its fields have to be set
// here.
bool TeleSocket::AddResponder(ScriptObject* responder, uint32_t id) {
  auto* record = static_cast<Responder*>(AllocatorAlloc(player_->TeleAllocator(), sizeof(Responder)));
  if (!record) return false;
  responder->HardAddRef();
  record->object = responder;
  record->id = id;
  record->next = responders_;
  responders_ = record;
  return true;
}

// Unlinks the record and hands it over; the caller must pass it to FreeResponder, or its object
// reference leaks. If an id occurs twice, the newest is found first.
TeleSocket::Responder* TeleSocket::TakeResponder(uint32_t id) {
  for (Responder** link = &responders_; *link; link = &(*link)->next) {
    Responder* responder = *link;
    if (responder->id != id) continue;
    *link = responder->next;
    responder->next = nullptr;
    return responder;
  }
  return nullptr;
}

void TeleSocket::FreeResponder(Responder* responder) {
  ScriptObject* object = responder->object;
  AllocatorFree(responder);
  // Released last, after the record is gone, because dropping the final reference may destroy the
  // object.
  if (object) object->HardRelease();
}

bool TeleSocket::SendCommand(const uint8_t* bytes, uint32_t length) {
  // There is no command stream before ConnectRtmp, nor on a null connection, so commands fail
  // there.
  if (!commandStream_) return false;
  return commandStream_->SendMessage(KPMessage::kTypeCommand, bytes, length, player_->TeleClock());
}

// Runs a method the server named on the connection object. With a nonzero id it answers with four
// values: the outcome, the id, null, and the payload. For id 7 and a method returning 5 that is
// "_result", 7, null, 5.
void TeleSocket::CallServerMethod(const char* name, uint32_t id, ScriptAtom* args, int argc) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  ScriptOperations* ops = player_->TeleOperations();
  if (!runtime || !ops || !scriptObject) return;
  OwnedAtom result(runtime->chunkMalloc);
  const bool ran = player_->TeleCallMethod(scriptObject, name, args, argc, &*result);
  if (id == 0) return;
  // The server asked for an answer: the method's value, or an error when there is no method.
  KPScriptVariableParser writer(ops, false);
  OwnedAtom value(runtime->chunkMalloc);
  value->SetString(runtime->chunkMalloc, ran ? "_result" : "_error", runtime->swfVersion, runtime->codePage);
  writer.PutAnonymousVar(&*value, false);
  value->SetNumber(runtime->chunkMalloc, double(id));
  writer.PutAnonymousVar(&*value, false);
  value->SetNull(runtime->chunkMalloc);
  writer.PutAnonymousVar(&*value, false);
  if (ran) {
    writer.PutAnonymousVar(&*result, false);
  } else {
    OwnedAtom error(runtime->chunkMalloc);
    if (!player_->TeleNewObject(&*error)) return;
    error->GetScriptObject()->SetVariable("code", "NetConnection.Call.Failed", 0);
    error->GetScriptObject()->SetVariable("level", "error", 0);
    writer.PutAnonymousVar(&*error, false);
  }
  // An answer that could not be written completely is not sent at all.
  if (!writer.Failed()) SendCommand(writer.parser.buffer, writer.parser.position);
}

// Reads one command laid out as name, id, a third value that is not used, then arguments from
// index 3. It routes replies, status reports and method calls. False means nothing was run, and
// makes ReceiveCmdMessage stop its batch.
bool TeleSocket::ProcessCommand(const uint8_t* bytes, uint32_t length) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  ScriptOperations* ops = player_->TeleOperations();
  if (!runtime || !ops || !scriptObject) return false;
  constexpr int kMaxValues = 64;
  OwnedAtomArray array(player_->TeleAllocator(), runtime->chunkMalloc, kMaxValues);
  ScriptAtom* values = array.Values();
  if (!values) return false;
  int count = 0;
  {
    KPScriptVariableParser reader(bytes, length, ops, false);
    // Reading stops at 64 values, which leaves room for 61 arguments; further ones are ignored
    // without failing the command.
    while (count < kMaxValues && reader.parser.Remaining() > 0) {
      reader.GetAnonymousVar(&values[count], false);
      if (reader.Failed()) break;
      ++count;
    }
    // Dropped means not run at all: the values read before the fault would otherwise reach
    // script as a call with its arguments cut, or a cut answer to connect would connect.
    if (reader.Failed()) {
      __android_log_print(ANDROID_LOG_WARN, "NetConnection", "command message unreadable at byte %u of %u: dropped",
                          unsigned(reader.parser.position < length ? reader.parser.position : length),
                          unsigned(length));
      return false;
    }
  }
  if (count < 3 || !values[0].IsString()) return false;
  char* name = ops->ToString(values[0]);
  if (!name) return false;
  // Copying to the stack lets the heap text be freed at once, so no later return has to do it.
  // Names are cut to 255 characters.
  char nameCopy[256];
  std::strncpy(nameCopy, name, sizeof(nameCopy) - 1);
  nameCopy[sizeof(nameCopy) - 1] = 0;
  ops->Malloc()->Free(name);
  const double idValue = values[1].IsNumeric() ? ops->ToNumber(values[1], false) : 0;
  // The range is tested before the conversion, since converting a double that does not fit is
  // undefined. Fractions are cut, so 7.9 gives 7; 0, negatives, NaN and 4294967296 give 0, which
  // means no answer is wanted.
  const uint32_t id = idValue >= 1 && idValue < 4294967296.0 ? uint32_t(idValue) : 0;
  ScriptAtom* first = count > 3 ? &values[3] : nullptr;
  const bool isResult = std::strcmp(nameCopy, "_result") == 0;
  const bool isError = std::strcmp(nameCopy, "_error") == 0;
  HoldObject hold(scriptObject);
  // Id 1 is reserved for connect, so its answer is handled here and never looked up among the
  // responders.
  if (id == 1 && (isResult || isError)) {
    // The answer to the connect command.
    SetConnected(!isError);
    // Success lifts the block whether the blocking message was pending or already taken.
    if (!isError) blocking_ = kBlockingNone;
    if (!inOnStatus_) DoOnStatus(nullptr, nullptr, nullptr, nullptr, first);
    return true;
  }
  if (isResult || isError) {
    OwnedAtom none(runtime->chunkMalloc);
    // A reply whose id has no responder is dropped and still counts as processed, so the batch
    // goes on. The empty atom gives the handler an argument when the server sent none.
    DeliverReply(isResult, id, first ? first : &*none, nullptr);
    return true;
  }
  if (std::strcmp(nameCopy, "onStatus") == 0) {
    OwnedAtom none(runtime->chunkMalloc);
    // Passing an atom even without arguments keeps DoOnStatus from building a status object of its
    // own.
    DoOnStatus(nullptr, nullptr, nullptr, nullptr, first ? first : &*none);
    return true;
  }
  // Any other name is a method call. Five values read, for example, mean two arguments, starting
  // at index 3.
  CallServerMethod(nameCopy, id, count > 3 ? &values[3] : nullptr, count > 3 ? count - 3 : 0);
  return true;
}

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Only text is lowered, so the prefix must be given in lower case. A text shorter than the prefix
// fails at its terminator.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text;
    char b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Appends text (n bytes, or up to its end) to a growing heap text; false without memory.
bool Append(Allocator* allocator, char** out, size_t* length, const char* text, size_t n) {
  // The old text is freed only after being copied. On failure out is left as it was, so the caller
  // still owns it and must free it.
  auto* grown = static_cast<char*>(AllocatorAlloc(allocator, *length + n + 1));
  if (!grown) return false;
  if (*length) std::memcpy(grown, *out, *length);
  std::memcpy(grown + *length, text, n);
  grown[*length + n] = 0;
  AllocatorFree(*out);
  *out = grown;
  *length += n;
  return true;
}

}  // namespace

// Returns a new text the caller must free with AllocatorFree, or null. A uri with its own host is
// copied unchanged; one starting with a slash borrows the host, and if need be the scheme, from
// base; a relative one is resolved against the directory of base.
char* TeleSocket::CanonicalizeUriPath(Allocator* allocator, const char* uri, const char* base) {
  if (!uri) return nullptr;
  static const char* const kSchemes[] = {"http:", "https:", "rtmp:", "rtmpe:", "rtmpte:"};
  const char* scheme = "";
  for (const char* candidate : kSchemes) {
    if (StartsWithNoCase(uri, candidate)) {
      scheme = candidate;
      break;
    }
  }
  const size_t schemeLength = std::strlen(scheme);
  const char* rest = uri + schemeLength;
  // A scheme with nothing after it names no target.
  if (schemeLength && !*rest) return nullptr;
  char* out = nullptr;
  size_t length = 0;
  if (StartsWith(rest, "//")) {
    return Append(allocator, &out, &length, uri, std::strlen(uri)) ? out : nullptr;
  }
  const bool rtmp = schemeLength && scheme[0] == 'r';
  const char* movie = base ? base : "";
  const bool local = StartsWithNoCase(movie, "file:") || !*movie;
  // An explicit port right after the scheme.
  const char* port = rest;
  const char* afterPort = rest;
  if (*rest == ':') {
    afterPort = rest + 1;
    while (*afterPort >= '0' && *afterPort <= '9') ++afterPort;
    // A colon without digits is no port and stays part of the path. For ":1936/app" the port text
    // is ":1936", 5 characters with its colon, and the path is "/app".
    if (afterPort == rest + 1) afterPort = rest;
  }
  const size_t portLength = size_t(afterPort - port);
  const char* path = afterPort;
  // The movie's scheme and host: "scheme://host" of the base URL.
  const char* movieHost = std::strstr(movie, "//");
  // Stopping at a colon leaves out the movie's own port; a port reaches the result of a slash path
  // only from the uri.
  const char* movieHostEnd = movieHost ? movieHost + 2 : movie;
  while (*movieHostEnd && *movieHostEnd != '/' && *movieHostEnd != ':' && *movieHostEnd != '?') ++movieHostEnd;
  const char* movieScheme = movie;
  // Counted up to the slashes, so the colon is included: 5 for "http:".
  const size_t movieSchemeLength = movieHost ? size_t(movieHost - movie) : 0;
  const char* useScheme = schemeLength ? scheme : movieScheme;
  const size_t useSchemeLength = schemeLength ? schemeLength : movieSchemeLength;
  bool ok = true;
  if (*path == '/') {
    // Joins scheme, slashes, host, port and path: "rtmp:", "//", "host", ":1936" and "/app". A
    // movie from a file, or no base at all, gives "localhost" as the host.
    ok = Append(allocator, &out, &length, useScheme, useSchemeLength) && Append(allocator, &out, &length, "//", 2);
    if (local) {
      ok = ok && Append(allocator, &out, &length, "localhost", 9);
    } else if (movieHost) {
      ok = ok && Append(allocator, &out, &length, movieHost + 2, size_t(movieHostEnd - movieHost - 2));
    }
    ok = ok && Append(allocator, &out, &length, port, portLength) &&
         Append(allocator, &out, &length, path, std::strlen(path));
  } else {
    // A relative path: only for gateways of movies that came over the network.
    if (rtmp || local || !movieHost) {
      AllocatorFree(out);
      return nullptr;
    }
    // The search for the last slash ends before the query or fragment, so a slash in there is not
    // taken for a directory. It also starts behind the scheme's slashes: a base with no path keeps
    // its whole host, and the path follows after one slash.
    const char* query = movie;
    while (*query && *query != '?' && *query != '#') ++query;
    const char* lastSlash = nullptr;
    for (const char* at = movieHost + 2; at < query; ++at) {
      if (*at == '/') lastSlash = at;
    }
    const char* directoryEnd = lastSlash ? lastSlash : query;
    ok = Append(allocator, &out, &length, movie, size_t(directoryEnd - movie)) &&
         Append(allocator, &out, &length, "/", 1) && Append(allocator, &out, &length, path, std::strlen(path));
  }
  if (!ok) {
    AllocatorFree(out);
    return nullptr;
  }
  return out;
}

// A null player, or one without a device name, gives "Unknown" for the name. The result is cut to
// size and always terminated.
void TeleSocket::SetupUserAgent(TelePlayer* player, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  char device[256] = {};
  if (!player || !player->TeleDeviceName(device, sizeof(device)) || !device[0]) {
    std::strcpy(device, "Unknown");
  }
  for (char* at = device; *at; ++at) {
    // Spaces separate the parts of the text, so the name must not contain any.
    if (*at == ' ') *at = '-';
  }
  const char* network = "Unknown";
  switch (player ? player->TeleNetworkKind() : 0) {
    case 1:
      network = "2G";
      break;
    case 2:
      network = "2.5G";
      break;
    case 3:
      network = "3G";
      break;
    default:
      break;
  }
  std::snprintf(buffer, size, "Vireo/3.1.1 Device/%s Profile/%s Network/%s", device, device, network);
}

void TeleSocket::FlushPendingPacket() {
  // New packets go in at the head, so just the newest is looked at; a closed one is left alone.
  if (packets_ && !packets_->IsClosed()) packets_->Flush();
}

void TeleSocket::AddZizPacket(GAPPacket* packet) {
  if (!packet) return;
  packet->next = packets_;
  packets_ = packet;
  remoting = true;
}

// Unlinks without freeing, which is left to the caller. A packet not in the list does no harm. The
// remoting flag falls with the last packet.
void TeleSocket::RemoveZizPacket(GAPPacket* packet) {
  for (GAPPacket** link = &packets_; *link; link = &(*link)->next) {
    if (*link != packet) continue;
    *link = packet->next;
    packet->next = nullptr;
    break;
  }
  if (!packets_) remoting = false;
}

void TeleSocket::ClosePackets() {
  // Closing may finish a packet (nothing outstanding): the list is walked from the head again.
  for (;;) {
    GAPPacket* open = nullptr;
    for (GAPPacket* packet = packets_; packet; packet = packet->next) {
      if (!packet->IsClosed()) {
        open = packet;
        break;
      }
    }
    if (!open) return;
    open->Close();
    // A closed packet still awaiting answers stays in the list; it is deleted here only when
    // nothing is outstanding.
    if (open->Outstanding() == 0) {
      RemoveZizPacket(open);
      GAPPacket::Delete(open);
    }
  }
}

// Gives a reply to the responder registered for the id; false when there is none, and always for
// id 0. The record is taken from the list before script runs, so one reply cannot be delivered
// twice.
bool TeleSocket::DeliverReply(bool isResult, uint32_t id, ScriptAtom* value, TeleStreamLink* stream) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  Responder* responder = id && runtime ? TakeResponder(id) : nullptr;
  if (!responder) return false;
  HoldObject holdResponder(responder->object);
  OwnedAtom result(runtime->chunkMalloc);
  const bool ran = player_->TeleCallMethod(responder->object, isResult ? "onResult" : "onStatus", value, 1, &*result);
  // Only errors have a fallback; a result without an onResult method is let go. The stream answers
  // for its own errors. Otherwise the explicit "error" level lets DoOnStatus go on to the system
  // object even when the value carries no level.
  if (!isResult && !ran) {
    if (stream) {
      stream->LinkUnansweredError(value);
    } else {
      DoOnStatus(nullptr, "error", nullptr, nullptr, value);
    }
  }
  FreeResponder(responder);
  return true;
}

// The record stays registered and no reference is added, so the pointer is good only while the
// responder or another holder keeps the object alive.
ScriptObject* TeleSocket::ResponderObject(uint32_t id) const {
  for (Responder* responder = responders_; responder; responder = responder->next) {
    if (responder->id == id) return responder->object;
  }
  return nullptr;
}

// Forgets the responder without calling it; an unknown id is ignored.
void TeleSocket::DropResponder(uint32_t id) {
  if (Responder* responder = TakeResponder(id)) FreeResponder(responder);
}

// Follows names separated by slashes, starting at object; repeated, leading and trailing slashes
// are skipped, so "/a//b/" gives member b of member a. An empty path gives object itself. The
// length bounds the path, which needs no terminator, and no reference is added to the result.
ScriptObject* TeleSocket::ObjectAtPath(ScriptObject* object, const char* path, size_t length) {
  const char* at = path;
  const char* end = path + length;
  while (object && at < end) {
    while (at < end && *at == '/') ++at;
    if (at >= end) break;
    const char* stop = at;
    while (stop < end && *stop != '/') ++stop;
    char name[256];
    const size_t n = size_t(stop - at);
    // A name of 256 characters or more fails instead of being cut, since a cut name could find a
    // different member.
    if (n >= sizeof(name)) return nullptr;
    std::memcpy(name, at, n);
    name[n] = 0;
    ScriptVariable* slot = object->FindVariable(name);
    // A missing member or one that is not an object makes this null, which ends the loop and is
    // the result.
    object = slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
    at = stop;
  }
  return object;
}
