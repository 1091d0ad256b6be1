// The streaming connection behind a NetConnection object: its life with its object and the
// player, status reports, its NetStreams and the per-tick steps.
#include "net/TeleSocket.h"

#include "foundation/Allocator.h"
#include "net/EnterSecurityContext.h"
#include "net/KopekObjectPool.h"
#include "net/TelePlayer.h"
#include "net/TeleStreamLink.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstring>

namespace {

// Keeps the object alive for the length of a call into script.
class HoldObject {
 public:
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

TeleSocket* TeleSocket::Create(TelePlayer* player, ScriptObject* object) {
  if (!player) return nullptr;
  Allocator* allocator = player->TeleAllocator();
  void* memory = AllocatorAlloc(allocator, sizeof(TeleSocket));
  if (!memory) return nullptr;
  auto* socket = new (memory) TeleSocket(player);
  socket->scriptObject = object;
  // Stored as a plain pointer; no reference is taken here.
  socket->securityContext = object ? object->GetSecurityContext() : nullptr;
  socket->threadQueue_ = player->TeleNewThreadQueue();
  TeleSocket*& list = player->TeleSockets();
  socket->next = list;
  list = socket;
  return socket;
}

// The object is unbound first, so its destroy callback can no longer lead to this memory. The
// thread queue is deleted through the player, so the player must outlive its sockets.
TeleSocket::~TeleSocket() {
  Detach();
  DetachStreams();
  if (threadQueue_) player_->TeleDeleteThreadQueue(threadQueue_);
  threadQueue_ = nullptr;
}

void TeleSocket::Delete(TeleSocket* socket) {
  if (!socket) return;
  socket->~TeleSocket();
  AllocatorFree(socket);
}

void TeleSocket::Destroy(TeleSocket* socket) {
  if (!socket) return;
  // Walking the links rather than the sockets lets the head and a later entry be unlinked the same
  // way. A socket that is not in the list is still deleted below.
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
  while (TeleSocket* socket = list) {
    // Each socket is unlinked before it is deleted, so the list never leads to one that is being
    // destroyed, and the loop rereads the head each time.
    list = socket->next;
    socket->next = nullptr;
    Delete(socket);
  }
}

TeleSocket* TeleSocket::Of(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindNetConnection) return nullptr;
  // The destroy callback serves as the tag of a bound object: the user data is read as a
  // TeleSocket only while this callback is set.
  if (object->Aux().destroyProc != &TeleSocket::DestroyProc) return nullptr;
  return reinterpret_cast<TeleSocket*>(object->Aux().userData);
}

bool TeleSocket::KeepsObjectAlive(ScriptObject* object) {
  TeleSocket* socket = Of(object);
  return socket && socket->scriptObject == object;
}

void TeleSocket::DestroyProc(ScriptObject* object) {
  TeleSocket* socket = Of(object);
  if (!socket) return;
  // Streams of a null connection are cut off with the object; those of other connections stay
  // linked until the socket itself is destroyed. The socket is not freed here: Detach only leaves
  // it reporting a disconnected transport.
  if (socket->nullConnection) socket->DetachStreams();
  socket->Detach();
}

bool TeleSocket::Attach() {
  ScriptObject* object = scriptObject;
  if (!object) return false;
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(this)) || !object->SetDestroyFunc(&TeleSocket::DestroyProc)) {
    // Undoes a half-made binding. The native kind is set only once both the user data and the
    // callback are in place.
    object->SetUserData(0);
    return false;
  }
  object->SetNativeKind(kNativeKindNetConnection);
  return true;
}

void TeleSocket::Detach() {
  ScriptObject* object = scriptObject;
  scriptObject = nullptr;
  // The object may by now be bound to another socket, whose binding must stay untouched. A second
  // Detach finds scriptObject null and also stops here.
  if (!object || Of(object) != this) return;
  object->SetDestroyFunc(nullptr);
  object->SetUserData(0);
}

void TeleSocket::DetachStreams() {
  while (TeleStreamLink* stream = streams_) {
    streams_ = stream->nextLink;
    if (nextInPass_ == stream) nextInPass_ = stream->nextLink;
    stream->nextLink = nullptr;
    stream->linkSocket = nullptr;
    stream->LinkSocketGone();
  }
}

void TeleSocket::AddStream(TeleStreamLink* stream) {
  // Adding a stream twice would make the list loop back on itself. A new stream goes to the head,
  // so a pass already under way does not reach it.
  if (!stream || stream->linkSocket == this) return;
  stream->linkSocket = this;
  stream->nextLink = streams_;
  streams_ = stream;
}

void TeleSocket::RemoveStream(TeleStreamLink* stream) {
  for (TeleStreamLink** link = &streams_; *link; link = &(*link)->nextLink) {
    if (*link != stream) continue;
    *link = stream->nextLink;
    // Keeps a running pass valid, and must come before nextLink is cleared. With streams A, B, C
    // and A being called, nextInPass_ is B; if that call removes B, it moves to C.
    if (nextInPass_ == stream) nextInPass_ = stream->nextLink;
    stream->nextLink = nullptr;
    stream->linkSocket = nullptr;
    return;
  }
}

TeleStreamLink* TeleSocket::FindStream(uint32_t streamId) const {
  // Id 0 never matches, even if a linked stream reports it.
  if (streamId == 0) return nullptr;
  for (TeleStreamLink* stream = streams_; stream; stream = stream->nextLink) {
    if (stream->LinkStreamId() == streamId) return stream;
  }
  return nullptr;
}

void TeleSocket::ConnectNull() {
  nullConnection = true;
  wasConnected = true;
  OnConnect(1);
}

void TeleSocket::Close() {
  // A close asked for while an onStatus handler of this connection runs is ignored.
  if (inOnStatus_) return;
  OnClose();
}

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

void TeleSocket::OnConnect(int success) {
  if (!scriptObject) return;
  // Set before the report, so that an onStatus handler already reads the new value.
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
  // Comes last because the report above needs scriptObject. From here on HasDisconnectedTransport
  // returns true.
  Detach();
}

void TeleSocket::DoOnStatus(const char* code, const char* level, const char* description, const char* details,
                            ScriptAtom* info) {
  ScriptObject* object = scriptObject;
  ScriptRuntime* runtime = player_->TeleRuntime();
  if (!object || !runtime) return;
  // The handler may drop the last other reference to the object or detach it from the socket, so
  // the calls below use the held local pointer.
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
  // A counter rather than a flag, because a handler can cause another report before it returns;
  // the inner one must not clear the outer one's mark.
  ++inOnStatus_;
  OwnedAtom result(runtime->chunkMalloc);
  const bool ran = player_->TeleCallMethod(object, "onStatus", argument, 1, &*result);
  // Level decides the fallback even when the caller supplied info. An unhandled
  // "NetConnection.Connect.Failed" has level "error" and goes on to the system object, while
  // "NetConnection.Connect.Success" has "status" and stops here.
  if (!ran && level && std::strcmp(level, "error") == 0) {
    if (ScriptObject* system = player_->TeleSystemObject()) {
      HoldObject holdSystem(system);
      player_->TeleCallMethod(system, "onStatus", argument, 1, &*result);
    }
  }
  --inOnStatus_;
}

void TeleSocket::ReceiveCmdMessage() {
  if (!scriptObject) return;
  HoldObject hold(scriptObject);
  EnterSecurityContext enter(player_->TeleRuntime(), scriptObject->GetSecurityContext());
  // The next stream is read from nextInPass_ and not from stream->nextLink, since a stream removed
  // during its own call has a null nextLink and would end the pass early.
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    stream->LinkProcessCmdMessages();
  }
  nextInPass_ = nullptr;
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

void TeleSocket::ReceiveContainerMessage() {}

void TeleSocket::ServiceVideoThreads() {
  // Needs no script object, so the queue is serviced even after the object has let go.
  if (threadQueue_) player_->TeleServiceThreads(threadQueue_);
}

bool TeleSocket::ReceiveAudioVideoMessages() {
  bool worked = false;
  if (!scriptObject) return false;
  HoldObject hold(scriptObject);
  EnterSecurityContext enter(player_->TeleRuntime(), scriptObject->GetSecurityContext());
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    // No early exit: each stream gets its turn even after one has reported work.
    if (stream->LinkUpdateAudioVideo()) worked = true;
  }
  nextInPass_ = nullptr;
  return worked;
}

void TeleSocket::AppendNextFileMessages() {
  // Unlike the receive passes, this one runs without a script object and enters no security
  // context.
  for (TeleStreamLink* stream = streams_; stream; stream = nextInPass_) {
    nextInPass_ = stream->nextLink;
    stream->LinkAppendNextFileMessages();
  }
  nextInPass_ = nullptr;
}

bool TeleSocket::HasDisconnectedTransport() const {
  // A socket whose object let go of it (closed, reconnected or dead) is over.
  return scriptObject == nullptr;
}
