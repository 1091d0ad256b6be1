// The NetStream object: its natives (slot 2101), its status events and script calls, and its
// life.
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

enum Method : uintptr_t {
  kClose = 0,
  kAttachAudio = 1,
  kAttachVideo = 2,
  kSetBufferTime = 4,
  kConstructor = 200,
  kStreamId = 201,
  kCommand = 202,
  kTime = 300,
  kCurrentFps = 301,
  kBufferTime = 302,
  kBufferLength = 303,
  kLiveDelay = 304,
  kBytesLoaded = 305,
  kBytesTotal = 306,
  kInfo = 343,
  kReadOnlySetter = 1000,
};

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

double SecondsOf(uint32_t ms) { return double(ms) / 1000.0; }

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
  if (std::strcmp(code, "NetStream.Seek.Notify") == 0) seekNotified = 0;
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

// --- Natives.

struct TeleStreamNatives {
  static void Construct(NativeInfo* info, ScriptOperations* ops) {
    (void)ops;
    if (info->argc < 2 || !info->argv[0].IsObject() || !info->argv[1].IsObject()) return;
    ScriptObject* object = info->argv[0].GetScriptObject();
    TeleSocket* connection = TeleSocket::Of(info->argv[1].GetScriptObject());
    if (!object || !connection || TeleStream::Of(object)) return;
    if (!TeleStream::Create(info->player, connection, object)) return;
    // Read-only properties, once per prototype.
    ScriptObject* proto = object->GetPrototypeObject(ops->CalcCorePlayerVersion());
    if (proto && !proto->FindVariable("bytesTotal")) {
      static const struct {
        const char* name;
        uintptr_t id;
      } kProperties[] = {{"time", kTime},
                         {"currentFps", kCurrentFps},
                         {"bufferTime", kBufferTime},
                         {"bufferLength", kBufferLength},
                         {"liveDelay", kLiveDelay},
                         {"bytesLoaded", kBytesLoaded},
                         {"bytesTotal", kBytesTotal}};
      for (const auto& p : kProperties) proto->AddProperty(p.name, &TeleStream::DispatchProc, p.id, kReadOnlySetter);
    }
  }

  static void Property(NativeInfo* info, TeleStream* stream, uintptr_t id, ScriptOperations* ops) {
    ChunkMalloc* malloc = ops->Malloc();
    double value = 0;
    if (stream) {
      switch (id) {
        case kTime:
          value = stream->getTime();
          break;
        case kCurrentFps:
          value = double(stream->fps.Fps());
          break;
        case kBufferTime:
          value = SecondsOf(stream->bufferTime);
          break;
        case kBufferLength:
          value = stream->mode == 1 ? SecondsOf(stream->queue.GetBufferLength(kSlotAll)) : 0;
          break;
        case kLiveDelay:
          value = SecondsOf(stream->liveQueue.GetBufferLength(kSlotAll));
          break;
        case kBytesLoaded:
          value = stream->fileSocket ? double(stream->fileSocket->ReceivedSize()) : 0;
          break;
        case kBytesTotal:
          value = stream->fileSocket ? double(stream->fileSocket->TotalSize()) : 0;
          break;
        default:
          break;
      }
    }
    info->result.SetNumber(malloc, value);
  }

  static void Info(NativeInfo* info, TeleStream* stream, ScriptOperations* ops) {
    ScriptRuntime* runtime = ops->Runtime();
    if (!runtime || !info->result.NewObject(runtime, false)) return;
    ScriptObject* made = info->result.GetScriptObject();
    info->player->Scripts().SetObjectProto(made, "Object", false);
    const uint32_t now = stream ? stream->Now() : 0;
    auto bps = [&](int t) { return stream ? double(stream->trackers[t].GetBps(now)) : 0.0; };
    auto bytes = [&](int t) { return stream ? double(stream->trackers[t].GetBytes()) : 0.0; };
    const bool playing = stream && stream->mode == 1;
    auto bufferBytes = [&](int slot) { return playing ? double(stream->queue.GetBufferByteLength(slot)) : 0.0; };
    auto bufferLength = [&](int slot) -> double {
      if (!playing) return 0;
      if (stream->ExternalBuffering() && slot != kSlotData && stream->videoDecompressor) {
        uint32_t audio = 0;
        uint32_t video = 0;
        stream->videoDecompressor->GetBufferLevels(&audio, &video);
        const uint32_t level = slot == kSlotAudio ? audio : video;
        return level == 0xFFFFFFFFu ? 0 : SecondsOf(level);
      }
      return SecondsOf(stream->queue.GetBufferLength(slot));
    };
    made->SetNumber("currentBytesPerSecond", bps(TeleStream::kTrackAll), 0);
    made->SetNumber("byteCount", bytes(TeleStream::kTrackAll), 0);
    made->SetNumber("maxBytesPerSecond", stream ? double(stream->trackers[TeleStream::kTrackAll].GetMaxBps(now)) : 0,
                    0);
    made->SetNumber("audioBytesPerSecond", bps(TeleStream::kTrackAudio), 0);
    made->SetNumber("audioByteCount", bytes(TeleStream::kTrackAudio), 0);
    made->SetNumber("videoBytesPerSecond", bps(TeleStream::kTrackVideo), 0);
    made->SetNumber("videoByteCount", bytes(TeleStream::kTrackVideo), 0);
    made->SetNumber("dataBytesPerSecond", bps(TeleStream::kTrackData), 0);
    made->SetNumber("dataByteCount", bytes(TeleStream::kTrackData), 0);
    made->SetNumber("droppedFrames", stream && !stream->ExternalBuffering() ? double(stream->droppedFrames) : 0, 0);
    made->SetNumber("playbackBytesPerSecond",
                    stream ? double(stream->trackers[TeleStream::kTrackVideoPlayback].GetPlaybackBps() +
                                    stream->trackers[TeleStream::kTrackAudioPlayback].GetPlaybackBps())
                           : 0,
                    0);
    made->SetNumber("audioBufferByteLength", bufferBytes(kSlotAudio), 0);
    made->SetNumber("videoBufferByteLength", bufferBytes(kSlotVideo), 0);
    made->SetNumber("dataBufferByteLength", bufferBytes(kSlotData), 0);
    made->SetNumber("audioBufferLength", bufferLength(kSlotAudio), 0);
    made->SetNumber("videoBufferLength", bufferLength(kSlotVideo), 0);
    made->SetNumber("dataBufferLength", bufferLength(kSlotData), 0);
    made->SetNumber("SRTT", 0, 0);
  }
};

void TeleStream::DispatchProc(NativeInfo* info) {
  CorePlayer* player = info->player;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  ScriptRuntime* runtime = ops->Runtime();
  SecurityContext* repaired = runtime ? runtime->repairedSecurityContext : nullptr;
  if (repaired && repaired->url.protocolType == UrlResolution::kProtocolMfp) return;
  const uintptr_t id = info->userData;
  if (id == kConstructor) {
    TeleStreamNatives::Construct(info, ops);
    return;
  }
  if (id == kReadOnlySetter) return;
  // Methods 201 and 202 work on their first argument, the others on this.
  ScriptObject* self = nullptr;
  if (id == kStreamId || id == kCommand) {
    self = info->argc > 0 && info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  } else {
    self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  }
  if (!self || self->NativeKind() != kNativeKindNetStream) return;
  TeleStream* stream = TeleStream::Of(self);
  switch (id) {
    case kClose:
      if (stream) stream->Close();
      return;
    case kAttachAudio:
    case kAttachVideo:
      // No microphone or camera sources here: nothing is attached.
      return;
    case kSetBufferTime: {
      if (!stream || info->argc < 1) return;
      const double seconds = ops->ToNumber(info->argv[0], false);
      double ms = std::isnan(seconds) ? 0 : seconds * 1000.0;
      if (ms < 0) ms = 0;
      if (ms > 2147483647.0) ms = 2147483647.0;
      uint32_t value = uint32_t(ms);
      if (stream->NullConnection() && value < kNoServerMinBuffer) {
        value = kNoServerMinBuffer;
      }
      stream->SetBufferTimeMs(value);
      return;
    }
    case kStreamId:
      if (stream && info->argc > 1) stream->SetStreamId(uint32_t(ops->ToInt(info->argv[1])));
      return;
    case kCommand: {
      if (!stream || info->argc < 2) return;
      OwnedText name(ops->Malloc(), ops->ToString(info->argv[1]));
      if (!name.Get()) return;
      if (std::strcmp(name.Get(), "play") == 0 && !stream->ServerConnection()) {
        // "play" answers whether the URL was taken.
        bool ok = false;
        if (info->argc > 3 && info->argv[3].IsString() && stream->NullConnection()) {
          OwnedText url(ops->Malloc(), ops->ToString(info->argv[3]));
          ok = stream->Play(url.Get());
        }
        info->result.SetBoolean(ops->Malloc(), ok);
        return;
      }
      stream->Command(name.Get(), info->argv, info->argc);
      return;
    }
    case kInfo:
      TeleStreamNatives::Info(info, stream, ops);
      return;
    case kTime:
    case kCurrentFps:
    case kBufferTime:
    case kBufferLength:
    case kLiveDelay:
    case kBytesLoaded:
    case kBytesTotal:
      TeleStreamNatives::Property(info, stream, id, ops);
      return;
    default:
      return;
  }
}
