// The NetStream object: its natives (slot 2101), its commands on a connection to no server,
// its status events and script calls, its consumers and its life.
#include "core/TeleStream.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/RequestRules.h"
#include "core/ScriptThread.h"
#include "core/URLRequestQueue.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"
#include "foundation/OwnedText.h"
#include "media/FileSocket.h"
#include "media/PlatformSoundMix.h"
#include "net/EnterSecurityContext.h"
#include "net/KPMessage.h"
#include "net/KPMessageStream.h"
#include "net/KPScriptVariableParser.h"
#include "net/KopekObjectPool.h"
#include "net/TelePlayer.h"
#include "net/TSocketIO.h"
#include "net/TeleSocket.h"
#include "net/SecurityContext.h"
#include "net/URLStream.h"
#include "net/UrlResolution.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// These ids arrive in NativeInfo::userData and choose the branch in DispatchProc. The values from
// kTime to kBytesTotal are property getters that Construct registers on the prototype, each paired
// with kReadOnlySetter as its setter.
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

// CallSendMsg consults the list only when its caller asks for the commands to be excluded.
bool Excluded(const char* name) {
  for (const char* excluded : kExcludedNames) {
    if (std::strcmp(excluded, name) == 0) return true;
  }
  return false;
}

// Registered by Create to run when the script object dies. The user data is cleared before the
// stream is deleted, so that a lookup through the object during the teardown finds no stream.
void DestroyStreamObject(ScriptObject* object) {
  TeleStream* stream = TeleStream::Of(object);
  if (!stream) return;
  object->SetUserData(0);
  stream->Delete();
}

double SecondsOf(uint32_t ms) { return double(ms) / 1000.0; }

}  // namespace

// The object stores the AudioConsumerThreadList side of the stream, not the address of the
// TeleStream itself. The static_cast undoes the conversion made in Create, so both places have to
// use the same base.
TeleStream* TeleStream::Of(ScriptObject* object) {
  AudioConsumerThreadList* consumer = AudioConsumerOfObject(object);
  return consumer ? static_cast<TeleStream*>(consumer) : nullptr;
}

// The allocator is kept in a member of its own because Delete needs the same one to give the block
// back.
TeleStream::TeleStream(CorePlayer* owner, ScriptObject* object)
    : player(owner),
      allocator(owner ? owner->MainAllocator() : nullptr),
      scriptObject(object),
      download(owner),
      queue(this) {
  queue.StreamBegin();
  ClearMetaData();
}

TeleStream::~TeleStream() {
  // A server stream closes and is deleted on the server through the connection's own stream:
  // its channels go with it.
  deleting = 1;
  Close();
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  // Only a stream that holds a server id is deleted there; 0 means that it has none. Close has run
  // by now and set the mode to 0, so this test goes by the connection and the id instead of the
  // mode.
  if (runtime && ServerConnection() && streamId && linkSocket->IsConnected()) {
    OwnedAtom id(runtime->chunkMalloc);
    id->SetNumber(runtime->chunkMalloc, double(streamId));
    SendStreamCommand("deleteStream", 0, &*id, 1, true);
  }
  // Messages the transport holds for this id belong to this stream, and so do those the server
  // sends before it reads the delete: a later stream the server gives the same id must not get
  // them.
  if (ServerConnection() && streamId) {
    TSocketIO* transport = linkSocket->Transport();
    while (KPMessage* held = transport->GetPrematureMessage(streamId)) KPMessage::DeleteKPMessage(held);
    transport->RetireStreamId(streamId);
  }
  ReleaseChannels();
  FreeAacConfig();
  KillUrlStreams();
  if (linkSocket) linkSocket->RemoveStream(this);
  // DeleteThread shifts the later entries down, so walking from the end keeps the remaining
  // indexes valid. It also clears each clip's pointer to this stream, which would otherwise
  // outlive it.
  for (int i = audioConsumerCount - 1; i >= 0; --i) DeleteThread(audioConsumers[i].thread);
  if (videoThread) DetachVideo(videoThread, true);
  ReleaseDecompressor();
  queue.ReleaseSound();
  queue.Clear(true);
  liveQueue.Clear();
}

// The counterpart of the placement new in Create. The allocator is copied to a local first, since
// the member may not be read once the destructor has run.
void TeleStream::Delete() {
  Allocator* owner = allocator;
  this->~TeleStream();
  if (owner) owner->Free(this);
}

// Makes the stream in memory from the player's heap and ties it to its script object, whose
// destroy function then ends it. Null means that nothing was attached.
TeleStream* TeleStream::Create(CorePlayer* player, TeleSocket* connection, ScriptObject* object) {
  if (!player || !connection || !object) return nullptr;
  Allocator* heap = player->MainAllocator();
  void* block = heap ? heap->Alloc(sizeof(TeleStream)) : nullptr;
  if (!block) return nullptr;
  auto* stream = new (block) TeleStream(player, object);
  // The object's user data is the consumer side that attachAudio and attachVideo look for.
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(static_cast<AudioConsumerThreadList*>(stream))) ||
      !object->SetDestroyFunc(&DestroyStreamObject)) {
    // The object must not keep the address of a stream that is about to be freed.
    object->SetUserData(0);
    stream->Delete();
    return nullptr;
  }
  // DispatchProc accepts only objects of this kind, so the mark is set once the user data and the
  // destroy function are both in place.
  object->SetNativeKind(kNativeKindNetStream);
  if (KopekObjectPool* pool = player->KopekObjects()) pool->Add(object);
  connection->AddStream(stream);
  stream->SetupChannels(connection);
  return stream;
}

// --- The player's pieces.

uint32_t TeleStream::Now() { return player ? player->GetTime() : 0; }
Allocator* TeleStream::Heap() { return player ? player->MainAllocator() : nullptr; }
// Falls back to the main heap when the player has no globals, and gives null without a player.
Allocator* TeleStream::LargeAllocator() {
  CoreGlobals* globals = player ? player->Globals() : nullptr;
  return globals ? globals->LargeBufferAllocator() : Heap();
}
void TeleStream::NotifyError(int16_t code) {
  if (player) player->NotifyError(code);
}
// An interval of zero or less is replaced by 83, so the result is never zero.
uint32_t TeleStream::PlayerFrameInterval() {
  const int32_t interval = player ? player->FrameInterval() : 0;
  return interval > 0 ? uint32_t(interval) : 83;
}
// The frame estimator found frames closer together than the movie's: the host is asked to
// tick faster, or the video would show only the frames that fall on the movie's ticks.
void TeleStream::UpdateFrameInterval(uint32_t intervalMs) {
  CoreHost* host = player ? player->Host() : nullptr;
  // A larger value would turn negative in the signed parameter, so it is not passed on.
  if (host && intervalMs <= 0x7FFFFFFFu) host->UpdateFrameInterval(int32_t(intervalMs));
}
int32_t TeleStream::MaxVideoFramesToProcess() { return player ? player->Settings().MaxVideoFramesToProcess() : 0; }
void TeleStream::SetNetworkDataLoading(bool loading) {
  if (player) player->SetNetworkDataLoading(loading ? 1 : 0);
}
bool TeleStream::ReadsMP4() { return fileSocket && fileSocket->Format() == FileSocket::kMP4; }

// True says only that there was a reader to run, not that the slice read anything.
bool TeleStream::RunFileSlice() {
  if (!fileSocket) return false;
  FileSocket::FileThreadFunc(fileSocket);
  return true;
}

// The thread is started in the queue of the stream's connection, so a stream without a connection
// gets null and its caller has to cope without the thread.
void* TeleStream::StartThread(void (*entry)(void*), void* argument) {
  TelePlayer* tele = player ? player->Tele() : nullptr;
  ThreadQueue* threads = linkSocket ? linkSocket->Threads() : nullptr;
  if (!tele || !threads) return nullptr;
  return tele->TeleStartThread(threads, entry, argument);
}

void TeleStream::StopThread(void* thread) {
  TelePlayer* tele = player ? player->Tele() : nullptr;
  if (tele && thread) tele->TeleStopThread(static_cast<TSafeThread*>(thread));
}

// A local file's name comes as UTF-8 from the URL; the device's file system names files in its
// code page. Paths here already have the device's form ("/" separators, "C:" for a drive), so
// the code page is the whole mapping. Null (the caller keeps the UTF-8 name) when the host
// cannot convert it.
char* TeleStream::NativeLocalPath(const char* utf8Path, Allocator* alloc) {
  CoreHost* host = player ? player->Host() : nullptr;
  if (!host || !utf8Path || !alloc) return nullptr;
  char* converted = host->CodePageFromUTF8(alloc, utf8Path);
  // A failed conversion gives an empty text.
  if (converted && !*converted && *utf8Path) {
    AllocatorFree(converted);
    return nullptr;
  }
  return converted;
}

bool TeleStream::StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) {
  return download.BufferPool(bufferSize, bufferCount);
}

SoundMixPlayer* TeleStream::MixPlayer() { return player ? player->SoundHost() : nullptr; }

namespace {
// Null when the player, its globals or the mixer is absent. The wrappers below then answer 0 or do
// nothing, so their callers need no check of their own.
CoreSoundMix* MixerOf(CorePlayer* player) {
  CoreGlobals* globals = player ? player->Globals() : nullptr;
  return globals ? globals->soundMix : nullptr;
}
}  // namespace

int TeleStream::AddSound(CSoundChannel* channel) {
  CoreSoundMix* mixer = MixerOf(player);
  if (!mixer) return 0;
  // AddThread puts new consumers first, so the sound is tied to the clip attached last, or to no
  // clip when none is attached.
  ScriptThread* thread = audioConsumerCount ? audioConsumers[0].thread : nullptr;
  return mixer->AddSound(channel, thread);
}
int32_t TeleStream::NumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) {
  CoreSoundMix* mixer = MixerOf(player);
  return mixer ? mixer->GetNumTotalSamples(channel, nativeRate) : 0;
}
int32_t TeleStream::BufferedSamples(const CSoundChannel* channel) {
  CoreSoundMix* mixer = MixerOf(player);
  return mixer ? mixer->SamplesInPlayingBuffer(channel) : 0;
}
bool TeleStream::SoundPlaying(const CSoundChannel* channel) { return channel && channel->IsPlaying(); }
// The mixer counts the samples of a channel the device has played (completed buffers) and
// when it last finished one: the audio clock of the stream runs on them.
uint32_t TeleStream::ConsumedSamples(const CSoundChannel* channel) {
  return channel && channel->completed > 0 ? uint32_t(channel->completed) : 0;
}
void TeleStream::SetConsumedSamples(CSoundChannel* channel, uint32_t samples) {
  // The mask drops the top bit so that the signed counter cannot become negative, which
  // ConsumedSamples would read as 0. For example, 0x80000005 is stored as 5.
  if (channel) channel->completed = int32_t(samples & 0x7FFFFFFFu);
}
uint32_t TeleStream::LastFillTime(const CSoundChannel* channel) { return channel ? channel->lastComplete : 0; }
void TeleStream::LockAudioCallback() {
  if (CoreSoundMix* mixer = MixerOf(player)) mixer->LockAudioCallback();
}
void TeleStream::UnlockAudioCallback() {
  if (CoreSoundMix* mixer = MixerOf(player)) mixer->UnlockAudioCallback();
}
void TeleStream::SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
  if (SoundMixPlayer* host = MixPlayer()) host->SetupSoundDecompressor(decompressor, info);
}
void TeleStream::DestroySoundDecompressor(void* decompressor) {
  if (SoundMixPlayer* host = MixPlayer()) host->DestroySoundDecompressor(decompressor);
}
void TeleStream::ReleaseChannel(CSoundChannel* channel) {
  if (!channel) return;
  // The sound is stopped first, because the channel may not be touched after this reference is
  // given up.
  channel->Stop();
  channel->Release();
}

// --- Local files through the host.

bool TeleStream::OpenMediaFile(void** file, const char* path, int32_t mode) {
  // Files are opened for reading only. A refusal here leaves *file as it was; past this point it
  // is null unless the host supplies a handle.
  if (mode != kMediaFileRead || !player || !player->Host() || !path) return false;
  *file = nullptr;
  // The host has to report success and also supply a handle; either one alone counts as a failure.
  return player->Host()->OpenHostFile(file, path) != 0 && *file;
}
uint32_t TeleStream::ReadMediaFile(void* file, void* buffer, uint32_t count) {
  return player && player->Host() ? player->Host()->ReadHostFile(file, buffer, count) : 0;
}
int64_t TeleStream::MediaFileSize(void* file) {
  // Without a host the size is -1, which keeps it apart from the 0 of an empty file.
  return player && player->Host() ? player->Host()->HostFileSize(file) : -1;
}
bool TeleStream::SeekMediaFile(void* file, int64_t offset, int32_t origin) {
  return player && player->Host() && player->Host()->SeekHostFile(file, offset, origin) != 0;
}
void TeleStream::CloseMediaFile(void* file) {
  if (player && player->Host()) player->Host()->CloseHostFile(file);
}

// --- The decompressor's message path.

void TeleStream::DropFrontVideoMessage() { KPMessage::DeleteKPMessage(queue.PopFrontForce(kSlotVideo)); }

bool TeleStream::AppendNextFileMessage() {
  if (!fileSocket) return false;
  fileSocket->AppendNextMessage();
  return true;
}

// --- Status events and script calls.

void TeleStream::NoteStatus(const char* code) {
  // The queue's buffer events compare against these texts; keep the caller's static text.
  lastStatus = code;
}

void TeleStream::HostStatus(const char* code) {
  if (player && player->Host()) player->Host()->FLVStatus(code);
}

// Raises one status event. The code is noted first, then the host is told, then an object with
// code, level and details is handed to the script object's onStatus. Without a script runtime or a
// script object only the notes on the stream are made, and the host hears nothing.
void TeleStream::DoOnStatus(const char* code, const char* level, const char* details) {
  if (!code) return;
  NoteStatus(code);
  if (std::strcmp(code, "NetStream.Play.Stop") == 0) stopRaised = 1;
  // Seek sets this flag and refuses further seeks while it stands, so this event is what lets the
  // script seek again.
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
  // The handler may call back into this stream, for example to close it or to play something else.
  // The depth is raised just around the call and lowered whatever the call returns.
  ++scriptDepth;
  const bool ran = tele && tele->TeleCallMethod(scriptObject, "onStatus", &*info, 1, &*result);
  --scriptDepth;
  // An error that the stream's own handler did not take is offered to the connection with the same
  // info object. A null level is shown to the script as "status" and is never passed on.
  if (!ran && level && std::strcmp(level, "error") == 0 && linkSocket) {
    linkSocket->DoOnStatus(code, level, nullptr, details, &*info);
  }
}

// Reads a data message as a run of values: the first is the name of a method, the rest are its
// arguments. A message with the text "onCue" and two numbers calls onCue on the script object with
// those two numbers, count being 3 and the argument count 2.
void TeleStream::CallSendMsg(const uint8_t* data, uint32_t length, bool excludeCommands) {
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!runtime || !ops || !scriptObject || !data || length == 0) return;
  EnterSecurityContext enter(runtime, scriptObject->GetSecurityContext());
  ChunkMalloc* malloc = runtime->chunkMalloc;
  KPScriptVariableParser reader(data, length, ops, false);
  ScriptAtom values[kMaxAmfValues];
  int count = 0;
  // At most kMaxAmfValues values are read. The loop also ends at the end of the data or at the
  // first value that cannot be read.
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
        // The arguments are passed in place from the second element on, so the values are reset
        // only after the call has returned.
        tele->TeleCallMethod(scriptObject, name, count > 1 ? &values[1] : nullptr, count - 1, &*result);
      }
      --scriptDepth;
    }
  }
  for (int i = 0; i < count; ++i) values[i].Reset(malloc);
}

// --- Life.

void TeleStream::ClearTrackers() {
  for (int i = 0; i < kTrackerCount; ++i) {
    // The video playback tracker is left out, so its figures carry over when Play or Close clears
    // the others.
    if (i == kTrackVideoPlayback) continue;
    trackers[i].Clear();
  }
  droppedFrames = 0;
}

void TeleStream::ClearMetaData() {
  metadata = IVideoMetaDataStruct{};
  metadata.duration = -1;
  metadataSeen = 0;
}

// Sets the buffer time and, when asked, empties the queue. What happens besides depends on the
// mode the stream is still in: 1 while it plays, 2 while it publishes.
void TeleStream::InitSmartQueue(uint32_t ms, bool clear) {
  queue.SetBufferTime(ms);
  if (clear) {
    liveDelayAccumulator = 0;
    queue.Clear(true);
    if (mode == 1) usingLiveQueue = 0;
  }
  // Nothing is published: what waits to go out is let go.
  if (mode == 2) {
    if (channels[kSlotAudio]) channels[kSlotAudio]->ClearOutQueue();
    if (channels[kSlotVideo]) channels[kSlotVideo]->ClearOutQueue();
  }
}

// Brings the stream back to its idle state. Play asks for a new file reader, while Close asks for
// none. The running transfers are ended first, before fileSocket is given the new reader.
void TeleStream::Reset(bool makeReader, bool closeQueue) {
  KillUrlStreams();
  if (makeReader && player)
    fileSocket = FileSocket::NewFileSocket(this, &queue, player->Scripts().CalcCorePlayerVersion());
  // This has to come before the mode is set to 0 below, because InitSmartQueue goes by the old
  // mode to decide which queues to let go.
  InitSmartQueue(bufferTime, true);
  queue.Clear(closeQueue);
  liveQueue.Clear();
  switchTime = 0;
  subscribeTime = 0;
  timeResetPending = 1;
  firstFrameMark = 0;
  endNotified = 0;
  stopRaised = 0;
  seekNotified = 0;
  // The stream is idle from here on; Play sets the mode to 1 again after its call.
  mode = 0;
  hostPaused = 0;
  hostPausedIt = 0;
  ClearMetaData();
  audioCodecByte = kNoCodec;
  videoCodecByte = kNoCodec;
}

void TeleStream::ReleaseDecompressor() {
  // The member is cleared before the reference is dropped, so that nothing run by DecRef can find
  // the old decompressor through the stream.
  VideoDecompressor* old = videoDecompressor;
  videoDecompressor = nullptr;
  externalFlags = 0;
  if (old) old->DecRef();
}

// Ends playback or publishing but keeps the stream usable: the connection, the id and the audio
// consumers stay, and a later Play can start again. The attached video is let go. Also run by the
// destructor and when the connection goes away.
void TeleStream::Close() {
  // The server is told first, because the test needs the mode that Reset is about to set to 0. The
  // last argument tells SendStreamCommand whether the stream is being destroyed.
  if ((mode == 1 || mode == 2) && ServerConnection() && linkSocket->IsConnected()) {
    SendStreamCommand("closeStream", 0, nullptr, 0, deleting != 0);
  }
  Reset(false, true);
  queue.ReleaseSound();
  paused = 0;
  fps = CurrentFps();
  // The attached video shows nothing from now on.
  if (videoThread) {
    SObject* object = GetSObject();
    if (object && object->video) {
      object->video->clear = 1;
      object->FreeCache();
      object->Modify();
    }
  }
  // The video lets go of the stream.
  if (videoThread) DetachVideo(videoThread, true);
  // Comes after DetachVideo, which recognises the display object's decompressor by comparing it
  // with the stream's. With the stream's pointer already null the object would keep its reference.
  ReleaseDecompressor();
  ClearTrackers();
}

bool TeleStream::NullConnection() const { return linkSocket && linkSocket->IsNullConnection(); }

void TeleStream::LinkSocketGone() {
  Close();
  mode = 0;
  // The connection's writer is still there: the channels leave it now.
  ReleaseChannels();
}

void TeleStream::LinkUpdateDataMessages() {
  queue.DataBound().Drops().Settle();
  liveQueue.DataBound().Drops().Settle();
  // The mode is tested on each pass because a message can run script that closes the stream. The
  // limit keeps a long run of data messages from taking up the whole tick.
  for (int i = 0; i < kMaxDataMessagesPerTick; ++i) {
    if (mode != 1 || !UpdateDataMessage(false, 0)) break;
  }
}

// The result tells the connection whether the update left a frame marked as shown; a stream that
// is not playing answers false without any work.
bool TeleStream::LinkUpdateAudioVideo() {
  if (mode != 1) return false;
  UpdateAudioVideo();
  return frameShown != 0;
}

// The host's own pause, kept apart from the script's. hostPaused remembers the host's last
// request, and hostPausedIt whether that request is what stopped the stream.
void TeleStream::PauseOrResume(bool pause) {
  if (mode == 0) return;
  // A file coming over HTTP is left alone, and hostPaused does not change for it either.
  if (fileSocket && httpDownload) return;
  // A repeated request is ignored. Otherwise a second pause would find the stream already paused,
  // clear hostPausedIt, and the host's resume would no longer start it.
  if (pause == (hostPaused != 0)) return;
  hostPaused = pause ? 1 : 0;
  __android_log_print(ANDROID_LOG_DEBUG, "TS", "PauseOrResume");
  __android_log_print(ANDROID_LOG_DEBUG, "TS", "TeleStream::PauseOrResume - DispatchProc");
  // A stream the script paused stays paused through the host's pause and resume: only a
  // stream the host paused is resumed by it.
  if (pause) {
    hostPausedIt = paused ? 0 : 1;
    if (hostPausedIt) Pause(1);
  } else if (hostPausedIt) {
    hostPausedIt = 0;
    Pause(0);
  }
}

// --- Consumers.

void TeleStream::AddThread(ScriptThread* thread, AudioConsumerThreadList** slot) {
  if (!thread) return;
  for (int i = 0; i < audioConsumerCount; ++i) {
    if (audioConsumers[i].thread == thread) return;
  }
  if (audioConsumerCount == kMaxAudioConsumers) {
    // No room: the clip stays unattached.
    if (slot && *slot == this) *slot = nullptr;
    return;
  }
  // New consumers go first.
  for (int i = audioConsumerCount; i > 0; --i) audioConsumers[i] = audioConsumers[i - 1];
  audioConsumers[0] = AudioConsumer{thread, slot};
  ++audioConsumerCount;
}

void TeleStream::DeleteThread(ScriptThread* thread) {
  for (int i = 0; i < audioConsumerCount; ++i) {
    if (audioConsumers[i].thread != thread) continue;
    // Read before the shift below, which overwrites this entry.
    AudioConsumerThreadList** slot = audioConsumers[i].slot;
    for (int k = i; k + 1 < audioConsumerCount; ++k) audioConsumers[k] = audioConsumers[k + 1];
    --audioConsumerCount;
    // The clip may have been given another source in the meantime, so the pointer is cleared only
    // while it still names this stream.
    if (slot && *slot == this) *slot = nullptr;
    return;
  }
}

// Keeps the link between stream and video one to one: the stream's former video and the clip's
// former stream are both let go before the two pointers are set to each other.
void TeleStream::AddVideoThread(ScriptThread* thread) {
  if (!thread || thread == videoThread) return;
  if (videoThread) DetachVideo(videoThread, true);
  if (thread->videoSource && thread->videoSource != this) thread->videoSource->DeleteVideoThread(thread);
  videoThread = thread;
  thread->videoSource = this;
  SObject* object = GetSObject();
  if (object && object->video && videoDecompressor && object->video->decompressor != videoDecompressor) {
    // The display object holds a reference of its own. It gives up the one on its old decompressor
    // and takes a new one on the stream's, which DetachVideo later drops.
    if (object->video->decompressor) object->video->decompressor->DecRef();
    videoDecompressor->AddRef();
    object->video->decompressor = videoDecompressor;
  }
}

// Undoes AddVideoThread; any thread but the attached one is ignored. touchObject is false when the
// display object must be left alone, and then its decompressor and the reference on it stay as
// they are.
void TeleStream::DetachVideo(ScriptThread* thread, bool touchObject) {
  if (!thread || thread != videoThread) return;
  if (touchObject) {
    SObject* object = GetSObject();
    if (object && object->video && object->video->decompressor) {
      VideoDecompressor* held = object->video->decompressor;
      // The object may hold a decompressor that did not come from this stream, and that one is not
      // ours to release.
      if (held == videoDecompressor) {
        object->FreeCache();
        object->video->decompressor = nullptr;
        held->DecRef();
      }
    }
  }
  if (thread->videoSource == this) thread->videoSource = nullptr;
  videoThread = nullptr;
}

void TeleStream::DeleteVideoThread(ScriptThread* thread) { DetachVideo(thread, true); }
void TeleStream::ForgetVideoThread(ScriptThread* thread) { DetachVideo(thread, false); }

// Finds the display object of the attached clip, and gives null unless its character is a video
// stream. Callers still have to check the object's video member.
SObject* TeleStream::GetSObject() {
  SObject* object = videoThread ? videoThread->rootObject : nullptr;
  return object && object->character && object->character->kind == kCharacterVideoStream ? object : nullptr;
}

// --- Commands.

bool TeleStream::Play(const char* text) {
  if (!player || !text) return false;
  // A download asked for and not yet opened is not replaced.
  if (loadPending) return false;
  // Raises a short buffer time to the minimum but leaves a longer one alone; setBufferTime applies
  // the same minimum without a server.
  if (bufferTime < kNoServerMinBuffer) bufferTime = kNoServerMinBuffer;
  Reset(true, false);
  ClearTrackers();
  mode = 1;
  paused = 0;
  queue.ReleaseSound();
  // A relative name is the movie's neighbour, as for every other load, never a file of the
  // process's working folder: that would also let a movie from the network read local files.
  char* resolved = player->ResolveURL(text);
  if (!resolved) return false;
  UrlResolution url(Heap(), resolved, nullptr, false, nullptr);
  AllocatorFree(resolved);
  if (url.url.Length() == 0) return false;
  // An asfunction: address names a script function to call and has no media behind it.
  if (std::strncmp(url.url.CStr(), "asfunction:", 11) == 0) return false;
  // The request is judged by the rights of the stream's own object. Only when it has no context do
  // those of the running script count.
  SecurityContext* context = scriptObject ? scriptObject->GetSecurityContext() : nullptr;
  if (!context) context = player->Scripts().CurrentSecurityContext();
  if (!player->Requests().Rules()->URLRequestPermitted(player, url.url.CStr(), context,
                                                       UrlStreamSecurity::kPurposeChecked)) {
    return false;
  }
  if (!fileSocket) return true;
  // PauseOrResume goes by this flag to leave HTTP downloads running.
  httpDownload = url.protocolType == UrlResolution::kProtocolHttp ? 1 : 0;
  if (linkSocket) linkSocket->filePlayback = true;
  fileSocket->SetTo(url, false);
  // Local files are read through the host's file calls, so only the other protocols need a
  // request.
  if (url.protocolType != UrlResolution::kProtocolFile) AddURLRequest(url.url.CStr());
  // The decompressor outlives a change of file, since Reset does not release it, and has to forget
  // the state left by the previous one.
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandReset, 0);
  if (ExternalBuffering()) {
    audioCodecByte = kNoCodec;
    videoCodecByte = kNoCodec;
  }
  streamChanged = 1;
  return true;
}

// Moves a playing file to a target in milliseconds. Whatever is buffered belongs to the old place
// and is dropped before the reader is asked for the new one.
void TeleStream::Seek(double target) {
  // One seek at a time: until "NetStream.Seek.Notify" has been raised for the last one, or the
  // stream is reset, further calls are ignored.
  if (mode != 1 || !fileSocket || seekNotified) return;
  if (std::isnan(target) || std::isinf(target) || target < 0) return;
  // Rounds to the nearest millisecond and limits the result to the largest signed 32-bit value:
  // 1499.6 becomes 1500, and 3000000000 becomes 2147483647.
  const double rounded = std::floor(target + 0.5);
  const uint32_t ms = rounded > 2147483647.0 ? 2147483647u : uint32_t(rounded);
  firstFrameMark = 0;
  if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandSeek, ms);
  queue.Clear(false);
  liveQueue.Clear();
  fileSocket->Clear();
  seekTime = ms;
  // Resuming starts the clock at frozenTime, so a seek made during a pause has to move it as well,
  // or playback would go on from the old time.
  if (paused) frozenTime = ms;
  timeResetPending = 1;
  seekNotified = 1;
  fileSocket->RequestSeek();
  fileSocket->SetPausedFramePending(true);
  endNotified = 0;
  // The stop noted by DoOnStatus belonged to the old position.
  stopRaised = 0;
  firstFrameMark = 1;
}

// A negative flag toggles, 0 resumes and any other value pauses. Asking for the state the stream
// is already in skips both branches and changes only the marks at the end.
void TeleStream::Pause(int flag) {
  if (mode != 1) return;
  const bool pause = flag < 0 ? !paused : flag != 0;
  CoreSoundMix* mixer = MixerOf(player);
  if (pause && !paused) {
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandPause, 0);
    // Keeps the playing position in milliseconds for the resume: a subscribeTime of 2.5 seconds
    // gives 2500.
    frozenTime = uint32_t(subscribeTime * 1000.0);
    HostStatus("NetStream.Play.Pause");
    if (mixer && queue.Channel()) mixer->PauseSound(queue.Channel());
    if (fileSocket) fileSocket->SetPausedFramePending(true);
    __android_log_print(ANDROID_LOG_DEBUG, "TS", "\nVideoPaused");
  } else if (!pause && paused) {
    if (videoDecompressor) videoDecompressor->DispatchCommand(VideoDecompressor::kCommandResume, 0);
    HostStatus("NetStream.Play.Resume");
    // While the queue is still filling, the clock is not started here.
    if (!queue.Buffering()) queue.StartClockAt(frozenTime);
    // Running again before the mixer resumes: reopening the device pulls sound at once, and
    // a stream still marked paused would hand it silence and lose its place in the sound.
    paused = 0;
    if (mixer) mixer->ResumeDeviceSound(MixPlayer());
    if (queue.Channel()) queue.Channel()->paused = 0;
    __android_log_print(ANDROID_LOG_DEBUG, "TS", "\nVideoResumed");
  }
  paused = pause ? 1 : 0;
  firstFrameMark = 1;
  endNotified = 0;
}

// Runs a stream command by name. A server connection gets it whole; without a server only play2,
// seek and pause are carried out and other names do nothing. The arguments keep their places from
// the native call: argv[0] is the stream object, argv[1] the name, and the command's own arguments
// begin at argv[3].
void TeleStream::Command(const char* name, ScriptAtom* argv, int argc) {
  if (!name || !player) return;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!ops) return;
  if (ServerConnection()) {
    ServerCommand(name, argv, argc);
    return;
  }
  // Commands on a stream whose connection is gone are dropped.
  if (!NullConnection()) return;
  if (std::strcmp(name, "play2") == 0) {
    if (argc < 4 || !argv[3].IsObject()) return;
    // Of the options object only streamName is used, and it has to be a string already.
    ScriptObject* options = argv[3].GetScriptObject();
    ScriptVariable* streamName = options ? options->FindVariable("streamName") : nullptr;
    if (!streamName || !streamName->value.IsString()) return;
    OwnedText url(ops->Malloc(), ops->ToString(streamName->value));
    Play(url.Get());
    return;
  }
  if (std::strcmp(name, "seek") == 0) {
    if (argc < 4) return;
    Seek(ops->ToNumber(argv[3], false));
    return;
  }
  if (std::strcmp(name, "pause") == 0) {
    // A missing, undefined or null argument leaves -1, which makes Pause toggle.
    int flag = -1;
    if (argc > 3 && !argv[3].IsUndefined() && !argv[3].IsNull()) flag = ops->ToBoolean(argv[3]) ? 1 : 0;
    Pause(flag);
    return;
  }
}

// --- Natives.

struct TeleStreamNatives {
  // Takes the new NetStream object and its connection as the two arguments. An object that already
  // has a stream is left as it is, so a second call cannot replace the first stream.
  static void Construct(NativeInfo* info, ScriptOperations* ops) {
    (void)ops;
    if (info->argc < 2 || !info->argv[0].IsObject() || !info->argv[1].IsObject()) return;
    ScriptObject* object = info->argv[0].GetScriptObject();
    TeleSocket* connection = TeleSocket::Of(info->argv[1].GetScriptObject());
    if (!object || !connection || TeleStream::Of(object)) return;
    if (!TeleStream::Create(info->context->PlayerHandle(), connection, object)) return;
    // Read-only properties, once per prototype.
    ScriptObject* proto = object->GetPrototypeObject(ops->CalcCorePlayerVersion());
    // "bytesTotal" is the last property added below, so finding it means that the others were
    // added before it.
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

  // Answers a property getter. Without a stream, as after the native side was destroyed, the
  // result is the number 0 and not undefined.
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
          // The queue's length counts only while the stream plays; in other modes the property
          // reads 0.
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

  // Fills a new object with the stream's current figures. The fields are set even without a
  // stream, each then being 0, so a script can read them without testing.
  static void Info(NativeInfo* info, TeleStream* stream, ScriptOperations* ops) {
    ScriptRuntime* runtime = ops->Runtime();
    if (!runtime || !info->result.NewObject(runtime, false)) return;
    ScriptObject* made = info->result.GetScriptObject();
    info->context->Scripts().SetObjectProto(made, "Object", false);
    // Taken once, so that the rates below are all measured against the same moment.
    const uint32_t now = stream ? stream->Now() : 0;
    auto bps = [&](int t) { return stream ? double(stream->trackers[t].GetBps(now)) : 0.0; };
    auto bytes = [&](int t) { return stream ? double(stream->trackers[t].GetBytes()) : 0.0; };
    const bool playing = stream && stream->mode == 1;
    auto bufferBytes = [&](int slot) { return playing ? double(stream->queue.GetBufferByteLength(slot)) : 0.0; };
    auto bufferLength = [&](int slot) -> double {
      if (!playing) return 0;
      // When the decompressor does its own buffering, the sound and video levels are asked of it.
      // Data messages still wait in the stream's queue, so their length comes from there.
      if (stream->ExternalBuffering() && slot != kSlotData && stream->videoDecompressor) {
        uint32_t audio = 0;
        uint32_t video = 0;
        stream->videoDecompressor->GetBufferLevels(&audio, &video);
        const uint32_t level = slot == kSlotAudio ? audio : video;
        // All bits set is not a length: it is reported as 0 and not as some 4294967 seconds.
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

// The single entry point for the natives and the property getters; the user data says which one
// was called. Calls on an unsuitable object return without setting a result.
void TeleStream::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  ScriptRuntime* runtime = ops->Runtime();
  SecurityContext* repaired = runtime ? runtime->repairedSecurityContext : nullptr;
  if (repaired && repaired->url.protocolType == UrlResolution::kProtocolMfp) return;
  const uintptr_t id = info->userData;
  // Handled before the object is checked, because the object gets its native kind only when Create
  // succeeds.
  if (id == kConstructor) {
    TeleStreamNatives::Construct(info, ops);
    return;
  }
  // Assigning to one of the properties has no effect and raises no error.
  if (id == kReadOnlySetter) return;
  // Methods 201 and 202 work on their first argument, the others on this.
  ScriptObject* self = nullptr;
  if (id == kStreamId || id == kCommand) {
    self = info->argc > 0 && info->argv[0].IsObject() ? info->argv[0].GetScriptObject() : nullptr;
  } else {
    self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  }
  // The kind is checked before the user data is read as a stream, since other native objects may
  // keep something else there.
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
      // Seconds become whole milliseconds: 1.5 gives 1500, while NaN and negative values give 0.
      // The upper limit is needed because converting a double beyond the integer's range is
      // undefined in C++.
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
      // Without a server, play is handled apart from the other commands because it returns a
      // value. Towards a server it goes through Command like the rest and sets no result here.
      if (std::strcmp(name.Get(), "play") == 0 && !stream->ServerConnection()) {
        // "play" answers whether the URL was taken.
        bool ok = false;
        // Anything but a string, or a stream whose connection is gone, answers false without
        // touching the current playback.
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
