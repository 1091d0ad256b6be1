// The commands of a NetStream in one table of names and handlers: what the stream does when
// script sends a command to its server, when the server sends the stream a command or a reply,
// and when script sends a command on a connection to no server (the file's commands). A
// command script sends that the table does not name goes to the server as script wrote it
// (with a responder when script gave one); one the server sends that the table does not name
// calls the stream object's function of that name.
#include "core/stream/TeleStreamSource.h"

#include "core/CorePlayer.h"
#include "core/display/VideoCodec.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/KPMessage.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "net/security/EnterSecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cmath>
#include <cstring>

namespace {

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

// The handlers see the stream's state as its members do.
struct TeleStreamSource::Commands {
  // A command script sends on a server connection: argv as the native gets them (the stream,
  // the name, the responder, then the command's arguments, args and count).
  struct ScriptCall {
    const char* name;
    ScriptAtom* argv;
    int argc;
    ScriptAtom* args;
    int count;
    ScriptOperations* ops;
    ChunkMalloc* malloc;
  };
  // A command message of the server: its name, transaction id and values (the fourth on are
  // the arguments; first is the fourth or undefined).
  struct ServerMessage {
    const char* name;
    uint32_t id;
    ScriptAtom* values;
    int count;
    ScriptAtom* first;
    ScriptOperations* ops;
    ChunkMalloc* malloc;
    TelePlayer* tele;
  };
  // One command name and what the stream does with it. toServer: script sends it on a server
  // connection; false when it does not then go to the server as script wrote it. fromServer:
  // the server sends it. onFile: script sends it on a connection to no server.
  struct Entry {
    const char* name;
    bool (*toServer)(TeleStreamSource& s, ScriptCall& call);
    void (*fromServer)(TeleStreamSource& s, ServerMessage& message);
    void (*onFile)(TeleStreamSource& s, ScriptAtom* argv, int argc, ScriptOperations* ops);
  };
  static const Entry* Find(const char* name);
  static void ToServer(TeleStreamSource& s, const char* name, ScriptAtom* argv, int argc);

  static void SendWithResponder(TeleStreamSource& s, ScriptCall& call) {
    uint32_t transactionId = 0;
    const bool withResponder = call.argc > 2 && call.argv[2].IsObject() && call.argv[2].GetScriptObject();
    if (withResponder && s.linkSocket) {
      transactionId = s.linkSocket->NextTransactionId();
      if (!s.linkSocket->AddResponder(call.argv[2].GetScriptObject(), transactionId)) transactionId = 0;
    }
    s.SendStreamCommand(call.name, transactionId, call.args, call.count, false);
  }

  static bool PublishToServer(TeleStreamSource&, ScriptCall&) {
    // Publishing is not supported: nothing goes to the server.
    return false;
  }

  // play2 with a transition of reset, stop or append is a play of the server; any other
  // transition goes to the server as it was asked.
  static bool Play2ToServer(TeleStreamSource& s, ScriptCall& call) {
    if (call.count < 1 || !call.argv[3].IsObject()) return true;
    ScriptOperations* ops = call.ops;
    ChunkMalloc* malloc = call.malloc;
    ScriptObject* options = call.argv[3].GetScriptObject();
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
    if (kind == kOther) return true;
    ScriptVariable* streamName = options->FindVariable("streamName");
    OwnedAtomArray play(s.Heap(), malloc, 4);
    ScriptAtom* values = play.Values();
    if (!values) return false;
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
    ServerPlay(s, reset);
    s.SendStreamCommand("play", 0, values, playCount, false);
    return false;
  }

  static bool PlayToServer(TeleStreamSource& s, ScriptCall& call) {
    // The fourth argument of play false keeps what plays (a playlist's next item).
    const bool reset = !(call.argc > 6 && IsBooleanValue(call.argv[6]) && !call.argv[6].GetBoolean());
    ServerPlay(s, reset);
    return true;
  }

  static void ServerPlay(TeleStreamSource& s, bool reset) {
    // A publishing stream stops publishing first.
    if (s.mode == kModePublish) s.Close();
    s.streamChanged = 1;
    s.leadPending = 1;
    s.leadBase = 0;
    s.quietSeek = 0;
    if (s.serverLead) {
      s.serverLead = 0;
      s.SendBufferLength();
    }
    s.firstFrameMark = 0;
    if (reset) {
      s.subscribeTime = 0;
      s.timeResetPending = 1;
      s.ClearTrackers();
      if (s.videoDecompressor) s.videoDecompressor->DispatchCommand(VideoDecompressor::kCommandReset, 0);
      s.hostFrames.Clear();
      if (s.ExternalBuffering()) {
        s.audioCodecByte = kNoCodec;
        s.videoCodecByte = kNoCodec;
      }
      s.hostPaused = 0;
      s.hostPausedIt = 0;
      s.paused = 0;
      s.endNotified = 0;
      s.stopRaised = 0;
      s.InitSmartQueue(s.bufferTime, true);
    }
    s.mode = kModePlay;
  }

  static bool SeekToServer(TeleStreamSource& s, ScriptCall& call) {
    if (s.mode != kModePlay) return false;
    const double target = call.count >= 1 ? call.ops->ToNumber(call.argv[3], false) : 0;
    const double rounded = std::isfinite(target) && target > 0 ? std::floor(target + 0.5) : 0;
    s.seekTime = rounded > 2147483647.0 ? 2147483647u : uint32_t(rounded);
    s.leadPending = 1;
    s.leadBase = s.seekTime;
    s.quietSeek = 0;
    s.firstFrameMark = 0;
    if (s.videoDecompressor) s.videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, s.seekTime);
    s.hostFrames.Clear();
    // The s.queue stays closed until the server's answer (stream begin) reopens it.
    s.queue.Clear(true);
    s.liveQueue.Clear();
    s.timeResetPending = 1;
    s.stopRaised = 0;
    s.firstFrameMark = 1;
    return true;
  }

  static bool PauseToServer(TeleStreamSource& s, ScriptCall& call) {
    if (s.mode != kModePlay) return false;
    ScriptAtom* argv = call.argv;
    const bool pause = call.count >= 1 && IsBooleanValue(argv[3]) ? argv[3].GetBoolean() : !s.paused;
    if (pause == (s.paused != 0)) return false;
    const bool external = s.ExternalBuffering();
    if (pause) {
      __android_log_print(ANDROID_LOG_DEBUG, "TS", "IStreamPause");
      if (s.videoDecompressor) s.videoDecompressor->DispatchCommand(VideoDecompressor::kCommandPause, 0);
      s.frozenTime = uint32_t(s.subscribeTime * 1000.0);
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, "TS", "IStreamResume");
      if (s.videoDecompressor) s.videoDecompressor->DispatchCommand(VideoDecompressor::kCommandResume, 0);
      if (s.queue.Channel()) s.queue.Channel()->paused = 0;
    }
    // A pause closes the s.queue; a resume leaves it open, because the server sends from the pause
    // position at once and not every server marks that with a stream begin (a s.queue closed
    // until one would drop the rest of the stream).
    if (external) {
      s.queue.MarkClosed(!pause);
      if (!pause) s.queue.Reopen();
    } else {
      s.queue.Clear(pause);
    }
    s.liveQueue.Clear();
    s.paused = pause ? 1 : 0;
    // A toggle tells the server the state it settled on: it cannot know the stream's.
    if (call.count >= 1 && !IsBooleanValue(argv[3])) argv[3].SetBoolean(call.malloc, pause);
    if (external && call.count >= 2) {
      // The host decoder holds what was queued: the server resumes after the last of it.
      KPMessage* audio = s.queue.PeekLast(kSlotAudio);
      KPMessage* video = s.queue.PeekLast(kSlotVideo);
      const double position = audio   ? double(audio->getMsgTime())
                              : video ? double(video->getMsgTime())
                                      : std::floor(s.subscribeTime * 1000.0);
      argv[4].SetNumber(call.malloc, position + 1);
    }
    return true;
  }

  static void Play2OnFile(TeleStreamSource& s, ScriptAtom* argv, int argc, ScriptOperations* ops) {
    if (argc < 4 || !argv[3].IsObject()) return;
    ScriptObject* options = argv[3].GetScriptObject();
    ScriptVariable* streamName = options ? options->FindVariable("streamName") : nullptr;
    if (!streamName || !streamName->value.IsString()) return;
    OwnedText url(ops->Malloc(), ops->ToString(streamName->value));
    s.Play(url.Get());
  }

  static void SeekOnFile(TeleStreamSource& s, ScriptAtom* argv, int argc, ScriptOperations* ops) {
    if (argc < 4) return;
    s.Seek(ops->ToNumber(argv[3], false));
  }

  static void PauseOnFile(TeleStreamSource& s, ScriptAtom* argv, int argc, ScriptOperations* ops) {
    int flag = -1;
    if (argc > 3 && !argv[3].IsUndefined() && !argv[3].IsNull()) flag = ops->ToBoolean(argv[3]) ? 1 : 0;
    s.Pause(flag);
  }

  static void ReplyFromServer(TeleStreamSource& s, ServerMessage& message) {
    // The connection keeps the responders: it delivers the reply, and an error nobody took
    // comes back to the stream (LinkUnansweredError).
    if (s.linkSocket) s.linkSocket->DeliverReply(IsName(message.name, "_result"), message.id, message.first, &s);
  }

  static void StatusFromServer(TeleStreamSource& s, ServerMessage& message) {
    ScriptOperations* ops = message.ops;
    ScriptAtom* first = message.first;
    ScriptVariable* slot = first->IsObject() ? first->GetScriptObject()->FindVariable("code") : nullptr;
    OwnedText code(ops->Malloc(), slot && slot->value.IsString() ? ops->ToString(slot->value) : nullptr);
    const char* codeText = code.Get() ? code.Get() : "";
    if (s.ExternalBuffering() && IsName(codeText, "NetStream.Play.Stop")) return;
    // The server's answer to a seek the stream made itself (see RestartWithRecordingsLead).
    if (s.quietSeek && IsName(codeText, "NetStream.Seek.Notify")) {
      s.quietSeek = 0;
      return;
    }
    const bool badName = IsName(codeText, "NetStream.Publish.BadName");
    s.ServerStatus(first);
    if (badName) {
      s.Close();
      s.NoteStatus("NetStream.Publish.BadName");
    }
  }

  // A call from the server: the stream object's function of that name, or one of an object
  // below it ("a/b/f"); with a transaction id the server hears its value or that it failed.
  static void CallFromServer(TeleStreamSource& s, ServerMessage& message) {
    const char* name = message.name;
    ScriptObject* target = s.scriptObject;
    const char* function = name;
    if (const char* slash = std::strrchr(name, '/')) {
      target = TeleSocket::ObjectAtPath(s.scriptObject, name, size_t(slash - name));
      function = slash + 1;
    }
    OwnedAtom result(message.malloc);
    bool ran = false;
    if (target && *function) {
      HoldScriptObject holdTarget(target);
      ++s.scriptDepth;
      ran = message.tele->TeleCallMethod(target, function, message.count > 3 ? &message.values[3] : nullptr,
                                         message.count > 3 ? message.count - 3 : 0, &*result);
      --s.scriptDepth;
    }
    if (message.id == 0) return;
    if (ran) {
      s.SendStreamCommand("_result", message.id, &*result, 1, false);
      return;
    }
    OwnedAtom failure(message.malloc);
    if (!message.tele->TeleNewObject(&*failure)) return;
    failure->GetScriptObject()->SetVariable("code", "NetConnection.Call.Failed", 0);
    failure->GetScriptObject()->SetVariable("level", "error", 0);
    s.SendStreamCommand("_error", message.id, &*failure, 1, false);
  }
};

namespace {

// Adding a command: one line here and its handler above.
using Handlers = TeleStreamSource::Commands;
const Handlers::Entry kCommandTable[] = {
    // name      script to a server         from the server               script on a file
    {"publish", &Handlers::PublishToServer, nullptr, nullptr},
    {"play2", &Handlers::Play2ToServer, nullptr, &Handlers::Play2OnFile},
    {"play", &Handlers::PlayToServer, nullptr, nullptr},
    {"seek", &Handlers::SeekToServer, nullptr, &Handlers::SeekOnFile},
    {"pause", &Handlers::PauseToServer, nullptr, &Handlers::PauseOnFile},
    {"_result", nullptr, &Handlers::ReplyFromServer, nullptr},
    {"_error", nullptr, &Handlers::ReplyFromServer, nullptr},
    {"onStatus", nullptr, &Handlers::StatusFromServer, nullptr},
};

}  // namespace

const TeleStreamSource::Commands::Entry* TeleStreamSource::Commands::Find(const char* name) {
  for (const Entry& entry : kCommandTable) {
    if (IsName(name, entry.name)) return &entry;
  }
  return nullptr;
}

void TeleStreamSource::Command(const char* name, ScriptAtom* argv, int argc) {
  if (!name || !player) return;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!ops) return;
  if (ServerConnection()) {
    Commands::ToServer(*this, name, argv, argc);
    return;
  }
  // Commands on a stream whose connection is gone are dropped.
  if (!NullConnection()) return;
  const Commands::Entry* entry = Commands::Find(name);
  if (entry && entry->onFile) entry->onFile(*this, argv, argc, ops);
}

void TeleStreamSource::Commands::ToServer(TeleStreamSource& s, const char* name, ScriptAtom* argv, int argc) {
  if (!name || !s.ServerConnection() || !s.player) return;
  ScriptOperations* ops = s.player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  if (!runtime) return;
  ScriptCall call{name, argv, argc, argc > 3 ? &argv[3] : nullptr, argc > 3 ? argc - 3 : 0, ops, runtime->chunkMalloc};
  const Entry* entry = Find(name);
  if (entry && entry->toServer && !entry->toServer(s, call)) return;
  SendWithResponder(s, call);
}

// --- Commands and replies of the server.

void TeleStreamSource::ProcessCmdMessage(KPMessage* message) {
  if (!message || !message->data || !player || !scriptObject) return;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptRuntime* runtime = ops ? ops->Runtime() : nullptr;
  TelePlayer* tele = Tele();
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
  Commands::ServerMessage received{name, id, values, count, count > 3 ? &values[3] : &*none, ops, malloc, tele};
  const Commands::Entry* entry = Commands::Find(name);
  if (entry && entry->fromServer) {
    entry->fromServer(*this, received);
  } else {
    Commands::CallFromServer(*this, received);
  }
}

void TeleStreamSource::ServerStatus(ScriptAtom* info) {
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  TelePlayer* tele = Tele();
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
