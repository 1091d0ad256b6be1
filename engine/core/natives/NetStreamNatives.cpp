// The NetStream class's natives (native class 2101): the constructor that makes a stream on its
// connection, the methods the library binds by name, the commands its script sends through
// method 202, and the read-only properties the constructor adds to the prototype.
#include "core/natives/NetStreamNatives.h"

#include "core/natives/NetConnectionNatives.h"

#include "core/NativeContext.h"
#include "core/stream/TeleStream.h"
#include "core/natives/NativeMethods.h"
#include "foundation/OwnedText.h"
#include "media/FileSocket.h"
#include "net/security/SecurityContext.h"
#include "net/rtmp/TeleSocket.h"
#include "net/url/UrlResolution.h"
#include "script/NativeInfo.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cmath>
#include <cstring>

namespace {

// In a namespace of their own: these names are common to several native classes.
namespace netstream {
// Gives a script object a stream on an existing connection, and answers its methods and property
// reads. DispatchProc serves both, because the constructor installs it as the getter and setter of
// the properties, and the member id in userData tells them apart. The connection must have its
// TeleSocket before the stream is constructed; afterwards each call finds the stream again through
// TeleStream::Of. An object of the right kind but without a stream reads as zeros, and its other
// methods do nothing.
enum NetStreamMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_NET_STREAM) };
}  // namespace netstream
using netstream::NetStreamMember;

// Streams keep times in whole milliseconds and scripts see seconds: 1500 becomes 1.5.
double SecondsOf(uint32_t ms) { return double(ms) / 1000.0; }

}  // namespace

// Argument 0 is the new object and argument 1 its connection.
void NetStreamNatives::Construct(NativeInfo* info, ScriptOperations* ops) {
  (void)ops;
  if (info->argc < 2 || !info->argv[0].IsObject() || !info->argv[1].IsObject()) return;
  ScriptObject* object = info->argv[0].GetScriptObject();
  TeleSocket* connection = TeleSocket::Of(info->argv[1].GetScriptObject());
  // An object that already has a stream keeps it, so constructing twice does not make a second
  // one. A connection that was never connected has no socket, and no stream is made on it.
  if (!object || !connection || TeleStream::Of(object)) return;
  if (!TeleStream::Create(info->context->PlayerHandle(), connection, object)) return;
  // Read-only properties, once per prototype.
  ScriptObject* proto = object->GetPrototypeObject(ops->CalcCorePlayerVersion());
  // "bytesTotal" is the last entry of the table, so finding it means that the whole table has been
  // added.
  if (proto && !proto->FindVariable("bytesTotal")) {
    static const struct {
      const char* name;
      uintptr_t id;
    } kProperties[] = {{"time", netstream::kTime},
                       {"currentFps", netstream::kCurrentFps},
                       {"bufferTime", netstream::kBufferTime},
                       {"bufferLength", netstream::kBufferLength},
                       {"liveDelay", netstream::kLiveDelay},
                       {"bytesLoaded", netstream::kBytesLoaded},
                       {"bytesTotal", netstream::kBytesTotal}};
    // Getter and setter are the same function with different ids; DispatchProc returns at once for
    // the setter's id, so assignments are discarded.
    for (const auto& p : kProperties)
      proto->AddProperty(p.name, &NetStreamNatives::DispatchProc, p.id, netstream::kReadOnlySetter);
  }
}

// Answers a number in each case: the value starts at 0 and stays so without a stream or for an
// unknown id.
void NetStreamNatives::Property(NativeInfo* info, TeleStream* stream, uintptr_t id, ScriptOperations* ops) {
  ChunkMalloc* malloc = ops->Malloc();
  double value = 0;
  if (stream) {
    switch (id) {
      case netstream::kTime:
        value = stream->getTime();
        break;
      case netstream::kCurrentFps:
        value = double(stream->fps.Fps());
        break;
      case netstream::kBufferTime:
        value = SecondsOf(stream->bufferTime);
        break;
      case netstream::kBufferLength:
        // Counted only while the mode is 1. The live delay below reads a separate queue and does
        // not depend on the mode.
        value = stream->mode == 1 ? SecondsOf(stream->queue.GetBufferLength(kSlotAll)) : 0;
        break;
      case netstream::kLiveDelay:
        value = SecondsOf(stream->liveQueue.GetBufferLength(kSlotAll));
        break;
      case netstream::kBytesLoaded:
        // The byte counts come from the file socket, so a stream without one reports 0 for both.
        value = stream->fileSocket ? double(stream->fileSocket->ReceivedSize()) : 0;
        break;
      case netstream::kBytesTotal:
        value = stream->fileSocket ? double(stream->fileSocket->TotalSize()) : 0;
        break;
      default:
        break;
    }
  }
  info->result.SetNumber(malloc, value);
}

// Builds a new object on each call, a snapshot that does not follow the stream afterwards. Without
// a stream the slots are still there, holding zeros.
void NetStreamNatives::Info(NativeInfo* info, TeleStream* stream, ScriptOperations* ops) {
  ScriptRuntime* runtime = ops->Runtime();
  if (!runtime || !info->result.NewObject(runtime, false)) return;
  ScriptObject* made = info->result.GetScriptObject();
  info->context->Scripts().SetObjectProto(made, "Object", false);
  // The time is read once, so that all the rates are worked out for the same moment.
  const uint32_t now = stream ? stream->Now() : 0;
  auto bps = [&](int t) { return stream ? double(stream->trackers[t].GetBps(now)) : 0.0; };
  auto bytes = [&](int t) { return stream ? double(stream->trackers[t].GetBytes()) : 0.0; };
  const bool playing = stream && stream->mode == 1;
  auto bufferBytes = [&](int slot) { return playing ? double(stream->queue.GetBufferByteLength(slot)) : 0.0; };
  auto bufferLength = [&](int slot) -> double {
    if (!playing) return 0;
    // With external buffering the audio and video levels come from the decompressor, while data is
    // still measured in the stream's own queue.
    if (stream->ExternalBuffering() && slot != kSlotData && stream->videoDecompressor) {
      uint32_t audio = 0;
      uint32_t video = 0;
      stream->videoDecompressor->GetBufferLevels(&audio, &video);
      const uint32_t level = slot == kSlotAudio ? audio : video;
      // The value 0xFFFFFFFF is reported as 0; converted like the others it would show as about
      // 4294967 seconds.
      return level == 0xFFFFFFFFu ? 0 : SecondsOf(level);
    }
    return SecondsOf(stream->queue.GetBufferLength(slot));
  };
  made->SetNumber("currentBytesPerSecond", bps(TeleStream::kTrackAll), 0);
  made->SetNumber("byteCount", bytes(TeleStream::kTrackAll), 0);
  made->SetNumber("maxBytesPerSecond", stream ? double(stream->trackers[TeleStream::kTrackAll].GetMaxBps(now)) : 0, 0);
  made->SetNumber("audioBytesPerSecond", bps(TeleStream::kTrackAudio), 0);
  made->SetNumber("audioByteCount", bytes(TeleStream::kTrackAudio), 0);
  made->SetNumber("videoBytesPerSecond", bps(TeleStream::kTrackVideo), 0);
  made->SetNumber("videoByteCount", bytes(TeleStream::kTrackVideo), 0);
  made->SetNumber("dataBytesPerSecond", bps(TeleStream::kTrackData), 0);
  made->SetNumber("dataByteCount", bytes(TeleStream::kTrackData), 0);
  // Frames are counted here only when the stream does its own buffering; with external buffering
  // the slot reads 0.
  made->SetNumber("droppedFrames", stream && !stream->ExternalBuffering() ? double(stream->droppedFrames) : 0, 0);
  // The sum of the separate video and audio playback trackers.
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
  // A constant, so the slot exists but does not vary with the stream.
  made->SetNumber("SRTT", 0, 0);
}

void NetStreamNatives::DispatchProc(NativeInfo* info) {
  ScriptOperations* ops = NetConnectionNatives::NetworkScriptOps(info);
  if (!ops) return;
  const uintptr_t id = info->userData;
  // Must come before the kind check below, since construction takes its objects from the arguments
  // and not from this.
  if (id == netstream::kConstructor) {
    NetStreamNatives::Construct(info, ops);
    return;
  }
  if (id == netstream::kReadOnlySetter) return;
  // Methods 201 and 202 work on their first argument, the others on this.
  ScriptObject* self = nullptr;
  if (id == netstream::kStreamId || id == netstream::kCommand) {
    self = info->argc > 0 && info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  } else {
    self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  }
  // Only the object's own kind counts; unlike the NetConnection natives, this does not walk the
  // prototype chain. On a mismatch the result is left untouched.
  if (!self || self->NativeKind() != kNativeKindNetStream) return;
  TeleStream* stream = TeleStream::Of(self);
  switch (id) {
    case netstream::kClose:
      if (stream) stream->Close();
      return;
    case netstream::kAttachAudio:
    case netstream::kAttachVideo:
      // No microphone or camera sources here: nothing is attached.
      return;
    case netstream::kSetBufferTime: {
      if (!stream || info->argc < 1) return;
      const double seconds = ops->ToNumber(info->argv[0], false);
      // The value is brought into range before the cast, because converting a negative or too
      // large double to an unsigned integer is undefined in C++. So 2.5 gives 2500, while -1 and
      // NaN give 0, and 3000000 seconds is held at 2147483647 ms.
      double ms = std::isnan(seconds) ? 0 : seconds * 1000.0;
      if (ms < 0) ms = 0;
      if (ms > 2147483647.0) ms = 2147483647.0;
      uint32_t value = uint32_t(ms);
      // Without a server there is a lower limit, so asking for 0 here sets kNoServerMinBuffer
      // instead.
      if (stream->NullConnection() && value < TeleStream::kNoServerMinBuffer) {
        value = TeleStream::kNoServerMinBuffer;
      }
      stream->SetBufferTimeMs(value);
      return;
    }
    case netstream::kStreamId:
      if (stream && info->argc > 1) stream->SetStreamId(uint32_t(ops->ToInt(info->argv[1])));
      return;
    case netstream::kCommand: {
      if (!stream || info->argc < 2) return;
      OwnedText name(ops->Malloc(), ops->ToString(info->argv[1]));
      if (!name.Get()) return;
      // With a server connection "play" is not special and goes through Command like the other
      // names.
      if (std::strcmp(name.Get(), "play") == 0 && !stream->ServerConnection()) {
        // "play" answers whether the URL was taken.
        bool ok = false;
        // Arguments 0 and 1 are the stream and the command name, and the URL is argument 3;
        // argument 2 is not looked at here. With a missing or non-string URL, or a connection that
        // is not a null one, the answer stays false.
        if (info->argc > 3 && info->argv[3].IsString() && stream->NullConnection()) {
          OwnedText url(ops->Malloc(), ops->ToString(info->argv[3]));
          ok = stream->Play(url.Get());
        }
        info->result.SetBoolean(ops->Malloc(), ok);
        return;
      }
      // The whole argument list is passed on, with the stream and the command name still at the
      // front.
      stream->Command(name.Get(), info->argv, info->argc);
      return;
    }
    case netstream::kInfo:
      NetStreamNatives::Info(info, stream, ops);
      return;
    // These ids arrive from the getters added in Construct; a null stream is allowed, as Property
    // then answers 0.
    case netstream::kTime:
    case netstream::kCurrentFps:
    case netstream::kBufferTime:
    case netstream::kBufferLength:
    case netstream::kLiveDelay:
    case netstream::kBytesLoaded:
    case netstream::kBytesTotal:
      NetStreamNatives::Property(info, stream, id, ops);
      return;
    default:
      return;
  }
}
