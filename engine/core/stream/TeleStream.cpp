// The NetStream object: its status events and script calls, and its life. Its natives are
// NetStreamNatives (core/natives/NetStreamNatives.cpp).
#include "core/stream/TeleStream.h"

#include "core/CorePlayer.h"
#include "core/display/VideoCodec.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "media/FileSocket.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/KopekObjectPool.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "net/security/SecurityContext.h"
#include "net/url/UrlResolution.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The names a data message may not call on the NetStream object.
const char* const kExcludedNames[] = {"publish", "play",     "receiveAudio", "receiveVideo", "pause",
                                      "seek",    "close",    "attachAudio",  "attachVideo",  "send",
                                      "call",    "onStatus", "setBufferTime"};

bool Excluded(const char* name) {
  for (const char* excluded : kExcludedNames) {
    if (std::strcmp(excluded, name) == 0) return true;
  }
  return false;
}

void DestroyStreamObject(ScriptObject* object) {
  TeleStream* stream = TeleStream::Of(object);
  if (!stream) return;
  object->SetUserData(0);
  stream->Delete();
}

}  // namespace

TeleStream* TeleStream::Of(ScriptObject* object) {
  AudioConsumerThreadList* consumer = AudioConsumerOfObject(object);
  return consumer ? static_cast<TeleStream*>(consumer) : nullptr;
}

TeleStream::~TeleStream() {
  // The whole stream goes down here, while calls into any of its layers still reach the
  // whole object: the source first (server stream, channels, download, connection), then the
  // playback (clips, decompressor, sound, queues).
  LeaveSource();
  ReleasePlayback();
}

void TeleStream::Delete() {
  Allocator* owner = allocator;
  this->~TeleStream();
  if (owner) owner->Free(this);
}

TeleStream* TeleStream::Create(CorePlayer* player, TeleSocket* connection, ScriptObject* object) {
  if (!player || !connection || !object) return nullptr;
  Allocator* heap = player->MainAllocator();
  void* block = heap ? heap->Alloc(sizeof(TeleStream)) : nullptr;
  if (!block) return nullptr;
  auto* stream = new (block) TeleStream(player, object);
  // The object's user data is the consumer side that attachAudio and attachVideo look for.
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(static_cast<AudioConsumerThreadList*>(stream))) ||
      !object->SetDestroyFunc(&DestroyStreamObject)) {
    object->SetUserData(0);
    stream->Delete();
    return nullptr;
  }
  object->SetNativeKind(kNativeKindNetStream);
  if (KopekObjectPool* pool = player->KopekObjects()) pool->Add(object);
  connection->AddStream(stream);
  stream->SetupChannels(connection);
  return stream;
}

// --- Status events and script calls.

void TeleStream::DoOnStatus(const char* code, const char* level, const char* details) {
  if (!code) return;
  NoteStatus(code);
  if (std::strcmp(code, "NetStream.Play.Stop") == 0) stopRaised = 1;
  // A refused seek raises no Notify: the next seek is taken after either.
  if (std::strcmp(code, "NetStream.Seek.Notify") == 0 || std::strcmp(code, "NetStream.Seek.InvalidTime") == 0)
    seekNotified = 0;
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  if (!runtime || !scriptObject) return;
  EnterSecurityContext enter(runtime, scriptObject->GetSecurityContext());
  HostStatus(code);
  OwnedAtom info(runtime->chunkMalloc);
  if (!info->NewObject(runtime, false)) return;
  ScriptObject* made = info->GetScriptObject();
  player->Scripts().SetObjectProto(made, "Object", false);
  made->SetVariable("code", code, 0);
  made->SetVariable("level", level ? level : "status", 0);
  if (details) made->SetVariable("details", details, 0);
  OwnedAtom result(runtime->chunkMalloc);
  TelePlayer* tele = player->Tele();
  ++scriptDepth;
  const bool ran = tele && tele->TeleCallMethod(scriptObject, "onStatus", &*info, 1, &*result);
  --scriptDepth;
  if (!ran && level && std::strcmp(level, "error") == 0 && linkSocket) {
    linkSocket->DoOnStatus(code, level, nullptr, details, &*info);
  }
}

void TeleStream::CallSendMsg(const uint8_t* data, uint32_t length, bool excludeCommands) {
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!runtime || !ops || !scriptObject || !data || length == 0) return;
  EnterSecurityContext enter(runtime, scriptObject->GetSecurityContext());
  ChunkMalloc* malloc = runtime->chunkMalloc;
  KPScriptVariableParser reader(data, length, ops, false);
  ScriptAtom values[kMaxAmfValues];
  int count = 0;
  while (count < kMaxAmfValues && reader.parser.Remaining() > 0 && !reader.Failed()) {
    reader.GetAnonymousVar(&values[count], false);
    if (reader.Failed()) break;
    ++count;
  }
  // A message that does not read whole calls nothing.
  if (count > 0 && values[0].IsString() && !reader.Failed()) {
    OwnedText text(ops->Malloc(), ops->ToString(values[0]));
    const char* name = text.Get();
    if (name && *name && !(excludeCommands && Excluded(name))) {
      OwnedAtom result(malloc);
      ++scriptDepth;
      if (TelePlayer* tele = player->Tele()) {
        tele->TeleCallMethod(scriptObject, name, count > 1 ? &values[1] : nullptr, count - 1, &*result);
      }
      --scriptDepth;
    }
  }
  for (int i = 0; i < count; ++i) values[i].Reset(malloc);
}
