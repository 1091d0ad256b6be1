// A NetStream of a streaming server: its four message channels on the connection's chunk
// writer, its stream id, the commands script sends the server for it, the server's commands
// to it, and the messages and control events the connection routes to it.
#include "core/stream/TeleStream.h"

#include "core/CorePlayer.h"
#include "core/display/VideoCodec.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "net/security/EnterSecurityContext.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/KPMessageStream.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/TSocketIO.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cmath>
#include <cstring>

namespace {

// Weights and priorities of the channels for audio, video, data and commands, type 31.
constexpr uint32_t kChannelWeights[TeleStream::kChannelCount] = {100, 1, 10, 10};
constexpr int32_t kAudioChannelMaximum = 1000;
constexpr uint32_t kAudioChannelDropCount = 500;
constexpr uint16_t kUserControlSetBufferLength = 3;
constexpr uint8_t kAacFormat = 10;

// Keeps a script object alive for the length of a call into script.
class HoldScriptObject {
 public:
  explicit HoldScriptObject(ScriptObject* object) : object_(object) {
    if (object_) object_->HardAddRef();
  }
  ~HoldScriptObject() {
    if (object_) object_->HardRelease();
  }
  HoldScriptObject(const HoldScriptObject&) = delete;
  HoldScriptObject& operator=(const HoldScriptObject&) = delete;

 private:
  ScriptObject* object_;
};

bool IsBooleanValue(const ScriptAtom& value) { return value.GetType() == ScriptAtom::kBoolean; }

bool IsName(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// A finite number as milliseconds (seconds × 1000); false for anything else.
bool Milliseconds(ScriptOperations* ops, ScriptObject* options, const char* key, double* ms) {
  ScriptVariable* slot = options->FindVariable(key);
  if (!slot || !slot->value.IsNumeric()) return false;
  const double value = ops->ToNumber(slot->value, false);
  if (!std::isfinite(value)) return false;
  *ms = value * 1000.0;
  return true;
}

}  // namespace

bool TeleStream::ServerConnection() const {
  return linkSocket && !linkSocket->IsNullConnection() && linkSocket->Transport() != nullptr;
}

// --- Channels.

void TeleStream::SetupChannels(TeleSocket* connection) {
  TSocketIO* transport = connection && !connection->IsNullConnection() ? connection->Transport() : nullptr;
  if (!transport || channelWriter) return;
  KPChunkOutputStream* writer = &transport->Writer();
  Allocator* heap = Heap();
  channelWriter = writer;
  for (int slot = 0; slot < kChannelCount; ++slot) {
    auto* channel = AllocatorNew<KPMessageStream>(heap, heap);
    if (!channel) return;
    if (!channel->SetContext(connection, this, writer)) {
      AllocatorDelete(channel);
      return;
    }
    if (slot == kSlotAudio) {
      channel->maximumLength = kAudioChannelMaximum;
      channel->dropCount = kAudioChannelDropCount;
    }
    writer->Register(channel->Context(), kChannelWeights[slot], slot);
    channels[slot] = channel;
  }
}

void TeleStream::ReleaseChannels() {
  for (KPMessageStream*& channel : channels) {
    if (!channel) continue;
    if (channelWriter && channel->Context()) channelWriter->Unregister(channel->Context());
    AllocatorDelete(channel);
    channel = nullptr;
  }
  channelWriter = nullptr;
}

void TeleStream::SetStreamId(uint32_t id) {
  streamId = id;
  for (KPMessageStream* channel : channels) {
    if (channel) channel->UpdateStreamId();
  }
  if (!ServerConnection() || id == 0) return;
  // Messages the server sent before the stream knew its id were kept by the transport.
  TSocketIO* transport = linkSocket->Transport();
  for (uint32_t i = 0; i < TSocketIO::kMaxPrematureMessages && transport; ++i) {
    KPMessage* held = transport->GetPrematureMessage(id);
    if (!held) break;
    LinkReceiveMessage(held);
  }
  SendBufferLength();
}

void TeleStream::SendBufferLength() {
  if (!ServerConnection() || streamId == 0) return;
  const uint8_t bytes[10] = {uint8_t(kUserControlSetBufferLength >> 8),
                             uint8_t(kUserControlSetBufferLength),
                             uint8_t(streamId >> 24),
                             uint8_t(streamId >> 16),
                             uint8_t(streamId >> 8),
                             uint8_t(streamId),
                             uint8_t(bufferTime >> 24),
                             uint8_t(bufferTime >> 16),
                             uint8_t(bufferTime >> 8),
                             uint8_t(bufferTime)};
  linkSocket->Transport()->Writer().SendUserCtrlMsg(bytes, sizeof(bytes));
}

bool TeleStream::SendStreamCommand(const char* name, uint32_t transactionId, ScriptAtom* args, int argc,
                                   bool onConnection) {
  if (!ServerConnection() || !player) return false;
  KPMessageStream* target = onConnection ? linkSocket->CommandStream() : channels[kSlotData];
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!target || !runtime) return false;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  KPScriptVariableParser writer(ops, false);
  OwnedAtom value(malloc);
  value->SetString(malloc, name, runtime->swfVersion, runtime->codePage);
  writer.PutAnonymousVar(&*value, false);
  value->SetNumber(malloc, double(transactionId));
  writer.PutAnonymousVar(&*value, false);
  value->SetNull(malloc);
  writer.PutAnonymousVar(&*value, false);
  for (int i = 0; i < argc; ++i) writer.PutAnonymousVar(&args[i], false);
  if (writer.Failed()) return false;
  const uint32_t length = writer.parser.position;
  Allocator* heap = Heap();
  KPMessage* message = KPMessage::NewKPMessage(heap, length);
  if (!message) return false;
  if ((length && !message->data) || !message->setSize(heap, length)) {
    KPMessage::DeleteKPMessage(message);
    return false;
  }
  if (length) std::memcpy(message->data, writer.parser.buffer, length);
  message->type = KPMessage::kTypeCommand;
  message->setMsgLen(length);
  message->setMsgTime(Now());
  // The stream's own messages carry its id; those on the connection's stream too when they
  // are about this stream ("closeStream" of a stream going away), "deleteStream" does not.
  message->setStreamID(onConnection && !IsName(name, "closeStream") ? 0 : streamId);
  target->SendMessage(message);
  return true;
}

// --- Commands from script.

void TeleStream::ServerPlay(ScriptAtom* args, int argc, bool reset) {
  (void)args;
  (void)argc;
  // A publishing stream stops publishing first.
  if (mode == 2) Close();
  streamChanged = 1;
  firstFrameMark = 0;
  if (reset) {
    subscribeTime = 0;
    timeResetPending = 1;
    ClearTrackers();
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandReset, 0);
    if (ExternalBuffering()) {
      audioCodecByte = kNoCodec;
      videoCodecByte = kNoCodec;
    }
    hostPaused = 0;
    hostPausedIt = 0;
    paused = 0;
    endNotified = 0;
    stopRaised = 0;
    InitSmartQueue(bufferTime, true);
  }
  mode = 1;
}

void TeleStream::ServerCommand(const char* name, ScriptAtom* argv, int argc) {
  if (!name || !ServerConnection() || !player) return;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!runtime) return;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  // Publishing is not supported: nothing goes to the server.
  if (IsName(name, "publish")) return;
  ScriptAtom* args = argc > 3 ? &argv[3] : nullptr;
  const int count = argc > 3 ? argc - 3 : 0;

  if (IsName(name, "play2") && count >= 1 && argv[3].IsObject()) {
    ScriptObject* options = argv[3].GetScriptObject();
    ScriptVariable* transition = options->FindVariable("transition");
    enum { kReset, kStop, kAppend, kOther } kind = kReset;
    if (transition && transition->value.IsString()) {
      OwnedText text(ops->Malloc(), ops->ToString(transition->value));
      const char* t = text.Get() ? text.Get() : "";
      if (IsName(t, "reset")) {
        kind = kReset;
      } else if (IsName(t, "stop")) {
        kind = kStop;
      } else if (IsName(t, "append")) {
        kind = kAppend;
      } else {
        kind = kOther;
      }
    }
    if (kind != kOther) {
      ScriptVariable* streamName = options->FindVariable("streamName");
      OwnedAtomArray play(Heap(), malloc, 4);
      ScriptAtom* values = play.Values();
      if (!values) return;
      int playCount = 0;
      bool reset = true;
      if (kind == kStop || !streamName || !streamName->value.IsString()) {
        values[0].SetBoolean(malloc, false);
        playCount = 1;
      } else {
        values[0].Copy(malloc, streamName->value);
        double start = 0;
        double length = 0;
        const bool hasStart = Milliseconds(ops, options, "start", &start);
        const bool hasLength = Milliseconds(ops, options, "len", &length);
        if (kind == kAppend) {
          values[1].SetNumber(malloc, hasStart ? start : -2);
          values[2].SetNumber(malloc, hasLength ? length : -1);
          values[3].SetBoolean(malloc, false);
          playCount = 4;
          reset = false;
        } else if (hasLength) {
          values[1].SetNumber(malloc, hasStart ? start : -2);
          values[2].SetNumber(malloc, length);
          playCount = 3;
        } else if (hasStart) {
          values[1].SetNumber(malloc, start);
          playCount = 2;
        } else {
          playCount = 1;
        }
      }
      ServerPlay(values, playCount, reset);
      SendStreamCommand("play", 0, values, playCount, false);
      return;
    }
    // Any other transition goes to the server as it was asked.
  }

  uint32_t transactionId = 0;
  const bool withResponder = argc > 2 && argv[2].IsObject() && argv[2].GetScriptObject();

  if (IsName(name, "play")) {
    const bool reset = !(argc > 6 && IsBooleanValue(argv[6]) && !argv[6].GetBoolean());
    ServerPlay(args, count, reset);
  } else if (IsName(name, "seek")) {
    if (mode != 1) return;
    const double target = count >= 1 ? ops->ToNumber(argv[3], false) : 0;
    const double rounded = std::isfinite(target) && target > 0 ? std::floor(target + 0.5) : 0;
    seekTime = rounded > 2147483647.0 ? 2147483647u : uint32_t(rounded);
    firstFrameMark = 0;
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, seekTime);
    // The queue stays closed until the server's answer (stream begin) reopens it.
    queue.Clear(true);
    liveQueue.Clear();
    timeResetPending = 1;
    stopRaised = 0;
    firstFrameMark = 1;
  } else if (IsName(name, "pause")) {
    if (mode != 1) return;
    const bool pause = count >= 1 && IsBooleanValue(argv[3]) ? argv[3].GetBoolean() : !paused;
    if (pause == (paused != 0)) return;
    const bool external = ExternalBuffering();
    if (pause) {
      __android_log_print(ANDROID_LOG_DEBUG, "TS", "IStreamPause");
      if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandPause, 0);
      frozenTime = uint32_t(subscribeTime * 1000.0);
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, "TS", "IStreamResume");
      if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandResume, 0);
      if (queue.Channel()) queue.Channel()->paused = 0;
    }
    // A pause closes the queue; a resume leaves it open, because the server sends from the pause
    // position at once and not every server marks that with a stream begin (a queue closed
    // until one would drop the rest of the stream).
    if (external) {
      queue.MarkClosed(!pause);
      if (!pause) queue.Reopen();
    } else {
      queue.Clear(pause);
    }
    liveQueue.Clear();
    paused = pause ? 1 : 0;
    // A toggle tells the server the state it settled on: it cannot know the stream's.
    if (count >= 1 && !IsBooleanValue(argv[3])) argv[3].SetBoolean(malloc, pause);
    if (external && count >= 2) {
      // The host decoder holds what was queued: the server resumes after the last of it.
      KPMessage* audio = queue.PeekLast(kSlotAudio);
      KPMessage* video = queue.PeekLast(kSlotVideo);
      const double position = audio   ? double(audio->getMsgTime())
                              : video ? double(video->getMsgTime())
                                      : std::floor(subscribeTime * 1000.0);
      argv[4].SetNumber(malloc, position + 1);
    }
  }

  if (withResponder && linkSocket) {
    transactionId = linkSocket->NextTransactionId();
    if (!linkSocket->AddResponder(argv[2].GetScriptObject(), transactionId)) transactionId = 0;
  }
  SendStreamCommand(name, transactionId, args, count, false);
}

// --- Commands from the server.

void TeleStream::ServerStatus(ScriptAtom* info) {
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  TelePlayer* tele = player ? player->Tele() : nullptr;
  if (!runtime || !tele || !scriptObject || !info) return;
  EnterSecurityContext enter(runtime, scriptObject->GetSecurityContext());
  bool error = false;
  if (info->IsObject()) {
    ScriptVariable* level = info->GetScriptObject()->FindVariable("level");
    ScriptOperations* ops = player->Scripts().ScriptOps();
    if (level && level->value.IsString() && ops) {
      OwnedText text(ops->Malloc(), ops->ToString(level->value));
      error = text.Get() && IsName(text.Get(), "error");
    }
  }
  OwnedAtom result(runtime->chunkMalloc);
  ++scriptDepth;
  const bool ran = tele->TeleCallMethod(scriptObject, "onStatus", info, 1, &*result);
  --scriptDepth;
  if (!ran && error && linkSocket) linkSocket->DoOnStatus(nullptr, "error", nullptr, nullptr, info);
}

void TeleStream::ProcessCmdMessage(KPMessage* message) {
  if (!message || !message->data || !player || !scriptObject) return;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  TelePlayer* tele = player->Tele();
  if (!runtime || !tele) return;
  HoldScriptObject hold(scriptObject);
  EnterSecurityContext enter(runtime, scriptObject->GetSecurityContext());
  ChunkMalloc* malloc = runtime->chunkMalloc;
  OwnedAtomArray array(Heap(), malloc, kMaxAmfValues);
  ScriptAtom* values = array.Values();
  if (!values) return;
  int count = 0;
  {
    KPScriptVariableParser reader(message->data, message->getMsgLen(), ops, false);
    while (count < kMaxAmfValues && reader.parser.Remaining() > 0) {
      reader.GetAnonymousVar(&values[count], false);
      if (reader.Failed()) break;
      ++count;
    }
    // A message that does not read whole is ignored like one with too few values.
    if (reader.Failed()) {
      __android_log_print(ANDROID_LOG_WARN, "NetStream", "command message unreadable: ignored");
      return;
    }
  }
  if (count < 3 || !values[0].IsString()) return;
  OwnedText nameText(ops->Malloc(), ops->ToString(values[0]));
  const char* name = nameText.Get();
  if (!name) return;
  uint32_t id = 0;
  if (values[1].IsNumeric()) {
    const double number = ops->ToNumber(values[1], false);
    if (number >= 1 && number < 4294967296.0 && std::floor(number) == number) id = uint32_t(number);
  }
  OwnedAtom none(malloc);
  ScriptAtom* first = count > 3 ? &values[3] : &*none;

  if (IsName(name, "_result") || IsName(name, "_error")) {
    ScriptObject* responder = linkSocket && id ? linkSocket->ResponderObject(id) : nullptr;
    if (!responder) return;
    HoldScriptObject holdResponder(responder);
    const bool isResult = IsName(name, "_result");
    OwnedAtom result(malloc);
    ++scriptDepth;
    const bool ran = tele->TeleCallMethod(responder, isResult ? "onResult" : "onStatus", first, 1, &*result);
    --scriptDepth;
    if (!isResult && !ran) ServerStatus(first);
    if (linkSocket) linkSocket->DropResponder(id);
    return;
  }

  if (IsName(name, "onStatus")) {
    ScriptVariable* slot = first->IsObject() ? first->GetScriptObject()->FindVariable("code") : nullptr;
    OwnedText code(ops->Malloc(), slot && slot->value.IsString() ? ops->ToString(slot->value) : nullptr);
    const char* codeText = code.Get() ? code.Get() : "";
    if (ExternalBuffering() && IsName(codeText, "NetStream.Play.Stop")) return;
    const bool badName = IsName(codeText, "NetStream.Publish.BadName");
    ServerStatus(first);
    if (badName) {
      Close();
      NoteStatus("NetStream.Publish.BadName");
    }
    return;
  }

  // A call from the server: the stream object's function of that name.
  ScriptObject* target = scriptObject;
  const char* function = name;
  if (const char* slash = std::strrchr(name, '/')) {
    target = TeleSocket::ObjectAtPath(scriptObject, name, size_t(slash - name));
    function = slash + 1;
  }
  OwnedAtom result(malloc);
  bool ran = false;
  if (target && *function) {
    HoldScriptObject holdTarget(target);
    ++scriptDepth;
    ran = tele->TeleCallMethod(target, function, count > 3 ? &values[3] : nullptr, count > 3 ? count - 3 : 0, &*result);
    --scriptDepth;
  }
  if (id == 0) return;
  if (ran) {
    SendStreamCommand("_result", id, &*result, 1, false);
    return;
  }
  OwnedAtom failure(malloc);
  if (!tele->TeleNewObject(&*failure)) return;
  failure->GetScriptObject()->SetVariable("code", "NetConnection.Call.Failed", 0);
  failure->GetScriptObject()->SetVariable("level", "error", 0);
  SendStreamCommand("_error", id, &*failure, 1, false);
}

// --- What the connection routes to the stream.

void TeleStream::LinkProcessCmdMessages() {
  for (int i = 0; i < kMaxCommandMessagesPerTick; ++i) {
    KPMessageStream* commands = channels[kSlotData];
    KPMessage* message = commands ? commands->GetMessage(KPMessage::kTypeCommand) : nullptr;
    if (!message) return;
    ProcessCmdMessage(message);
    KPMessage::DeleteKPMessage(message);
  }
}

void TeleStream::LinkLogMessage(const KPMessage* message) {
  // Only this stream's own messages count in its statistics.
  if (!message || streamId == 0 || message->getStreamID() != streamId) return;
  const uint32_t now = Now();
  const uint32_t bytes = message->getMsgLen();
  trackers[kTrackAll].LogDataTransfer(now, bytes, message->type);
  const int tracker = message->type == KPMessage::kTypeAudio   ? kTrackAudio
                      : message->type == KPMessage::kTypeVideo ? kTrackVideo
                                                               : kTrackData;
  trackers[tracker].LogDataTransfer(now, bytes, message->type);
}

void TeleStream::LinkControlEvent(uint16_t event) {
  switch (event) {
    case 0:
      queue.StreamBegin();
      break;
    case 1:
    case 2:
      queue.SetStreamToDry();
      break;
    case 4:
      recorded = 1;
      if (bufferTime == 0) SetBufferTimeMs(TInAvSmartQueue::kDefaultBufferTime);
      break;
    case 31:
    case 32:
      trackers[kTrackAll].LogControlMessage(Now(), int16_t(event));
      break;
    default:
      break;
  }
}

void TeleStream::LinkReceiveMessage(KPMessage* message) {
  if (!message) return;
  if (!ServerConnection()) {
    // Only streams of a streaming server take server messages.
    KPMessage::DeleteKPMessage(message);
    return;
  }
  const uint8_t type = message->type;
  if (type == KPMessage::kTypeAudio || type == KPMessage::kTypeVideo || type == KPMessage::kTypeData) {
    if (type == KPMessage::kTypeAudio) KeepAacConfig(message);
    if (bufferTime > 0) {
      queue.Append(message);
    } else if (type == KPMessage::kTypeVideo) {
      ProcessVideoMessage(message);
    } else if (type == KPMessage::kTypeData) {
      ProcessDataMessage(message);
    } else {
      // A live stream's sound: the live queue keeps only pictures and data, and dropping the
      // sound would leave a stream played without a buffer silent. The smart queue's sound
      // channel plays it (the queue's own buffer time is never 0).
      queue.Append(message);
      usingLiveQueue = 1;
    }
    return;
  }
  KPMessageStream* channel = Channel(message->getMsgSlot());
  if (channel) {
    channel->ReceiveMsg(message);
  } else {
    KPMessage::DeleteKPMessage(message);
  }
}

// --- AAC configuration.

void TeleStream::KeepAacConfig(KPMessage* audio) {
  if (!audio || !audio->data || audio->getMsgLen() < 2 || (audio->data[0] >> 4) != kAacFormat) return;
  if (audio->data[1] != 0) return;
  KPMessage* copy = audio->clone(Heap());
  if (!copy) return;
  FreeAacConfig();
  aacConfig = copy;
}

void TeleStream::FreeAacConfig() {
  KPMessage::DeleteKPMessage(aacConfig);
  aacConfig = nullptr;
}

void TeleStream::HandAacConfig(uint32_t firstAudioTime) {
  if (!aacConfig) return;
  KPMessage* copy = aacConfig->clone(Heap());
  if (!copy) return;
  copy->setMsgTime(firstAudioTime);
  copy->setStreamID(streamId);
  queue.Prepend(copy);
}
