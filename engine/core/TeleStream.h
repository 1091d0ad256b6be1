// The native side of the script class NetStream: one per NetStream object, owned by its
// NetConnection. On a connection to no server it plays a local file or a progressive
// download through its file reader (FileSocket) and playback queue: the commands "play",
// "play2", "seek" and "pause", the per-tick playback (data messages, metadata, stream
// switches, the video decompressor, frame dropping, external buffering), its status events,
// and the clips and the video it feeds.
#ifndef VIREO_CORE_TELESTREAM_H
#define VIREO_CORE_TELESTREAM_H

#include "core/AudioConsumerThreadList.h"
#include "core/TeleStreamDownload.h"
#include "core/VideoConsumerThreadList.h"
#include "media/MediaFileHost.h"
#include "media/NetStream.h"
#include "media/PlaybackQueue.h"
#include "media/PlaybackStreamOwner.h"
#include "media/StreamStatistics.h"
#include "net/TeleStreamLink.h"
#include "public/SI_Fncs.h"

#include <cstdint>

class CorePlayer;
class FileSocket;
class KPMessageStream;
class KPChunkOutputStream;
class ScriptAtom;
class ScriptObject;
class ScriptThread;
class SecurityContext;
class TeleSocket;
class URLStream;
struct SObject;

class TeleStream final : public AudioConsumerThreadList,
                         public VideoConsumerThreadList,
                         public PlaybackStreamOwner,
                         public MediaFileHost,
                         public NetStream,
                         public TeleStreamLink {
 public:
  static constexpr uint32_t kNoServerMinBuffer = 500;
  static constexpr uint8_t kNoCodec = 0xFF;
  static constexpr uint8_t kAudioOnlyCodec = 16;
  static constexpr uint32_t kStopDriftMs = 50;
  static constexpr uint32_t kSwitchWaitMs = 499;
  static constexpr int kMaxDataMessagesPerTick = 17;
  static constexpr int kMaxAmfValues = 64;
  // Trackers: bytes received of every type, audio, video, data; played audio and video.
  enum Tracker {
    kTrackAll,
    kTrackAudio,
    kTrackVideo,
    kTrackData,
    kTrackAudioPlayback,
    kTrackVideoPlayback,
    kTrackMax,
    kTrackerCount
  };

  // The stream behind a NetStream object (kind 16), or null.
  static TeleStream* Of(ScriptObject* object);
  // Makes the stream of object on the connection (the constructor's work); null when it
  // cannot be allocated.
  static TeleStream* Create(CorePlayer* player, TeleSocket* connection, ScriptObject* object);

  TeleStream(CorePlayer* player, ScriptObject* object);
  // Destroys and frees the stream.
  void Delete();
  ~TeleStream();
  TeleStream(const TeleStream&) = delete;
  TeleStream& operator=(const TeleStream&) = delete;

  // --- The connection's per-tick calls, in its order.
  // The reader moves what it read into the queue.
  void AppendNextFileMessages();
  // Decoding and showing; the result of the last decode.
  int UpdateAudioVideo();
  // Data messages that are due, each a script call; true when one was delivered.
  bool UpdateDataMessage(bool byTime, uint32_t limit);

  // --- TeleStreamLink: the connection's calls.
  uint32_t LinkStreamId() const override { return streamId; }
  void LinkUpdateDataMessages() override;
  bool LinkUpdateAudioVideo() override;
  void LinkAppendNextFileMessages() override { AppendNextFileMessages(); }
  void LinkReceiveMessage(KPMessage* message) override;
  void LinkPauseOrResume(bool pause) override { PauseOrResume(pause); }
  bool LinkIsRenderingByHWVDec(void* rectangle) override { return IsRenderingByHWVDec(rectangle); }
  // The connection went: the stream stops and forgets it; it lives on with its object.
  void LinkSocketGone() override;
  void LinkProcessCmdMessages() override;
  void LinkLogMessage(const KPMessage* message) override;
  void LinkControlEvent(uint16_t event) override;

  // --- A stream of a streaming server (TeleStreamRtmp.cpp, TeleStreamLiveQueue.cpp).
  static constexpr int kChannelCount = 4;
  static constexpr int kMaxCommandMessagesPerTick = 16;
  static constexpr int kMaxLiveFramesPerTick = 21;
  // True on a connection to a streaming server (it has a transport).
  bool ServerConnection() const;
  // Method 201: the server's id for the stream; held messages for it are taken over.
  void SetStreamId(uint32_t id);
  // A command of script on a server connection (method 202); argv as the native gets them.
  void ServerCommand(const char* name, ScriptAtom* argv, int argc);
  // One command message of the server for this stream.
  void ProcessCmdMessage(KPMessage* message);
  // A data or video message of the server while the buffer time is 0: into the live queue.
  void ProcessDataMessage(KPMessage* message);
  void ProcessVideoMessage(KPMessage* message);
  bool UsingLiveQueue() const { return usingLiveQueue != 0; }
  LiveQueue& Live() { return liveQueue; }
  uint32_t LiveDelayMs() const { return liveDelayAccumulator; }
  KPMessageStream* Channel(int slot) const { return slot >= 0 && slot < kChannelCount ? channels[slot] : nullptr; }
  bool HasAacConfig() const { return aacConfig != nullptr; }

  // --- Operations of the player and the connection.
  void DoOnStatus(const char* code, const char* level, const char* details) override;
  void Close();
  void Reset(bool makeReader, bool closeQueue);
  void KillUrlStreams();
  // A progressive download: the request for the URL (the NetStream object is its target),
  // the URL stream that brings it, its bytes, and its end. DownloadClosed answers whether the
  // URL stream's close waits until the stream lets it go (its reader reads the loader's ring).
  void AddURLRequest(const char* url);
  void AttachURLStream(URLStream* stream);
  void PushDownloadData(const uint8_t* data, int32_t length, int64_t total, bool newBuffer);
  bool DownloadClosed(URLStream* stream, int64_t total, bool ring);
  void DownloadEnded(int64_t total);
  // The loader's ring goes while the reader reads it in place: the reader goes first.
  void DownloadRingGone();
  bool SetDelayUrlStreamClose(URLStream* stream);
  bool DownloadRequested() const { return loadPending != 0; }
  void PauseOrResume(bool pause);
  // True on a connection to no server (file playback); false without a connection.
  bool NullConnection() const;
  // The output rectangle when the host decoder shows the video itself.
  bool IsRenderingByHWVDec(void* rectangle);
  // The attached video's display object, when it is a video character.
  SObject* GetSObject();
  double getTime();
  int32_t getTimeDrift();
  void SetBufferTimeMs(uint32_t ms);
  KPMessage* Peek(int slot, int n) { return bufferTime ? queue.Peek(slot, n) : nullptr; }

  // --- Consumers.
  void AddThread(ScriptThread* thread, AudioConsumerThreadList** slot) override;
  void DeleteThread(ScriptThread* thread) override;
  void AddVideoThread(ScriptThread* thread) override;
  void DeleteVideoThread(ScriptThread* thread) override;
  void ForgetVideoThread(ScriptThread* thread) override;

  // --- Views for the natives and tests.
  int Mode() const { return mode; }
  bool Paused() const { return paused != 0; }
  uint32_t DroppedFrames() const { return droppedFrames; }
  uint32_t BufferTimeMs() const { return bufferTime; }
  FileSocket* Reader() const { return fileSocket; }
  TInAvSmartQueue& Queue() { return queue; }
  VideoDecompressor* CurrentDecompressor() const { return videoDecompressor; }
  ScriptThread* VideoThread() const { return videoThread; }
  const IVideoMetaDataStruct& MetaData() const { return metadata; }
  uint32_t StreamId() const { return streamId; }
  ScriptObject* ScriptObj() const { return scriptObject; }
  TeleSocket* Connection() const { return linkSocket; }
  uint8_t VideoCodecByte() const { return videoCodecByte; }
  uint32_t ExternalFlagsValue() const { return externalFlags; }

  // --- PlaybackStreamOwner.
  uint32_t Now() override;
  Allocator* Heap() override;
  Allocator* LargeAllocator() override;
  void NotifyError(int16_t code) override;
  uint32_t PlayerFrameInterval() override;
  void UpdateFrameInterval(uint32_t intervalMs) override;
  int32_t MaxVideoFramesToProcess() override;
  const char* LastStatus() override { return lastStatus; }
  bool IsPaused() override { return paused != 0; }
  uint32_t FrozenTime() override { return frozenTime; }
  void SetFrozenTime(uint32_t time) override { frozenTime = time; }
  uint32_t SeekTime() override { return seekTime; }
  bool SkipToTarget() override { return skipToTarget != 0; }
  void SetSkipToTarget(bool skip) override { skipToTarget = skip ? 1 : 0; }
  void SetJustSeeked() override { justSeeked = 1; }
  void SetFirstFrameMark() override { firstFrameMark = 1; }
  void ClearEndOfStream() override { endNotified = 0; }
  bool SeekPendingMark() override { return seekPendingMark != 0; }
  void ClearSeekPendingMark() override { seekPendingMark = 0; }
  bool ExternalBuffering() override { return (externalFlags & IVideoConfig_ExternalBuffering) != 0; }
  VideoDecompressor* Decompressor() override { return videoDecompressor; }
  uint32_t BufferTime() override { return bufferTime; }
  void SetBufferTime(uint32_t ms) override { SetBufferTimeMs(ms); }
  bool ReadTransactionTime(KPMessage* message) override;
  bool HasAudioStreamChanged(KPMessage* message) override;
  void SetAudioStreamChanged() override { streamChanged = 1; }
  uint32_t RecentFrameSpan() override { return fps.Span(); }
  bool RunFileSlice() override;
  bool ReadsFile() override { return fileSocket != nullptr; }
  bool ReadsMP4() override;
  BpsTracker* AudioPlaybackTracker() override { return &trackers[kTrackAudioPlayback]; }
  void* StartThread(void (*entry)(void*), void* argument) override;
  void StopThread(void* thread) override;
  MediaFileHost* Files() override { return this; }
  char* NativeLocalPath(const char* utf8Path, Allocator* alloc) override;
  bool StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) override;
  BufferRingOwner* RingOwner() override { return &download; }
  bool URLStreamLive() override { return download.URLStreamLive(); }
  void NotifyBufferEmptied(uint8_t* buffer) override { download.GiveBufferBack(buffer); }
  int64_t HostBytesLoaded() override { return download.HostBytesLoaded(); }
  void CloseStream() override { Close(); }
  void SetNetworkDataLoading(bool loading) override;
  void MessageReceived(KPMessage* message) override;
  SoundMixPlayer* MixPlayer() override;
  int AddSound(CSoundChannel* channel) override;
  int32_t NumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) override;
  int32_t BufferedSamples(const CSoundChannel* channel) override;
  bool SoundPlaying(const CSoundChannel* channel) override;
  uint32_t ConsumedSamples(const CSoundChannel* channel) override;
  void SetConsumedSamples(CSoundChannel* channel, uint32_t samples) override;
  uint32_t LastFillTime(const CSoundChannel* channel) override;
  void LockAudioCallback() override;
  void UnlockAudioCallback() override;
  void SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) override;
  void DestroySoundDecompressor(void* decompressor) override;
  void ReleaseChannel(CSoundChannel* channel) override;

  // --- MediaFileHost: local files through the host's file callbacks.
  bool OpenMediaFile(void** file, const char* path, int32_t mode) override;
  uint32_t ReadMediaFile(void* file, void* buffer, uint32_t count) override;
  int64_t MediaFileSize(void* file) override;
  bool SeekMediaFile(void* file, int64_t offset, int32_t origin) override;
  void CloseMediaFile(void* file) override;
  void DeleteMediaFile(const char* path) override { (void)path; }

  // --- NetStream (the decompressor's message path).
  Allocator* MessageAllocator() override { return Heap(); }
  void RequeueMessage(KPMessage* message) override { queue.Append(message); }
  KPMessage* PeekVideoMessage() override { return queue.Peek(kSlotVideo, 0); }
  void DropFrontVideoMessage() override;
  bool AppendNextFileMessage() override;
  uint32_t ExternalFlags() override { return externalFlags; }

  // --- Commands (method 202) and natives; argv as the native gets them.
  void Command(const char* name, ScriptAtom* argv, int argc);
  bool Play(const char* url);
  void Seek(double targetMs);
  void Pause(int flag);  // 1 pause, 0 resume, -1 toggle
  void CallSendMsg(const uint8_t* data, uint32_t length, bool excludeCommands);

 private:
  void ClearTrackers();
  void DetachVideo(ScriptThread* thread, bool touchObject);
  void DetachAllVideos();
  void ReleaseDecompressor();
  void SetSubscribeTime(uint32_t timeMs);
  bool HasVideoCodecChanged(KPMessage* message);
  bool HasAudioCodecChanged(KPMessage* message);
  bool HasVideoStreamChanged(KPMessage* message);
  static bool IsCriticalMessage(KPMessage* message);
  bool CreateVideoDecompressor(KPMessage* message, SObject* object);
  bool UpdateNewStream(uint32_t switchPoint);
  // Asks the decompressor how it plays the stream and keeps the answer (the external flags).
  void ConfigureDecompressor(uint8_t audioFormat, SObject* object);
  void UpdateMetaData(uint32_t limit);
  void SendVolume(bool apply);
  int SendExternalBufferingData(KPMessage* message);
  bool DecompressVideoMessage(KPMessage* message, bool clearCache, bool withoutObject);
  // Once a tick after a file stream's last video message: the next picture the decoder held
  // back, when due.
  void ShowDelayedPicture();
  // Keeps the frame interval of the video decoded, and starts counting held-back pictures anew.
  void NoteVideoDecoded(const KPMessage* message);
  void InitSmartQueue(uint32_t ms, bool clear);
  // Server streams: the message channels, commands and the live queue.
  void SetupChannels(TeleSocket* connection);
  void ReleaseChannels();
  bool SendStreamCommand(const char* name, uint32_t transactionId, ScriptAtom* args, int argc, bool onConnection);
  void SendBufferLength();
  void ServerPlay(ScriptAtom* args, int argc, bool reset);
  void ServerStatus(ScriptAtom* info);
  void MoveQueuedMessages(uint32_t before, uint32_t after);
  KPMessage* TakeLiveFrame();
  // A live stream's sound plays through the smart queue's sound channel.
  void PlayLiveSound();
  void KeepAacConfig(KPMessage* audio);
  void HandAacConfig(uint32_t firstAudioTime);
  void FreeAacConfig();
  void ClearMetaData();
  void NoteStatus(const char* code);
  void HostStatus(const char* code);
  friend struct NetStreamNatives;

  int16_t mode = 0;
  uint32_t streamId = 0;
  CorePlayer* player;
  Allocator* allocator;
  ScriptObject* scriptObject;
  uint32_t seekTime = 0;
  FileSocket* fileSocket = nullptr;
  // Timelines that play the stream's sound (at most kMaxAudioConsumers).
  static constexpr int kMaxAudioConsumers = 8;
  struct AudioConsumer {
    ScriptThread* thread;
    AudioConsumerThreadList** slot;
  };
  AudioConsumer audioConsumers[kMaxAudioConsumers] = {};
  int audioConsumerCount = 0;
  ScriptThread* videoThread = nullptr;
  VideoDecompressor* videoDecompressor = nullptr;
  double subscribeTime = 0;
  uint8_t timeResetPending = 0;
  uint8_t paused = 0;
  uint32_t frozenTime = 0;
  uint8_t skipToTarget = 0;
  uint8_t seekNotified = 0;
  uint8_t justSeeked = 0;
  uint8_t firstFrameMark = 0;
  uint8_t seekPendingMark = 0;
  uint32_t bufferTime = 0;
  uint8_t hostPaused = 0;
  uint8_t hostPausedIt = 0;  // the host's pause paused the stream (it was playing)
  uint8_t streamChanged = 0;
  uint32_t externalFlags = 0;
  BpsTracker trackers[kTrackerCount];
  CurrentFps fps;
  uint32_t droppedFrames = 0;
  uint8_t audioCodecByte = kNoCodec;
  uint8_t videoCodecByte = kNoCodec;
  uint32_t switchTime = 0;
  int64_t seekBase = 0;
  uint8_t endNotified = 0;
  uint8_t stopRaised = 0;
  uint32_t pendingBufferTime = 0;
  IVideoMetaDataStruct metadata = {};
  uint32_t metadataTime = 0;
  uint8_t metadataSeen = 0;
  const char* lastStatus = nullptr;
  uint8_t frameShown = 0;
  // The pictures a decoder held back for reordering, shown once the stream has ended, one a
  // frame interval: the interval between the last two video messages decoded, when the next
  // one is due, how many came, and whether none is left (nothing is held before a picture).
  uint32_t lastVideoTime = 0;
  uint32_t videoFrameSpan = 0;
  uint32_t delayedPictureDue = 0;
  uint8_t delayedPictures = 0;
  uint8_t delayedPicturesDone = 1;
  uint8_t httpDownload = 0;
  // The download: requested and not yet opened; its URL stream's close held back.
  uint8_t loadPending = 0;
  uint8_t delayUrlClose = 0;
  TeleStreamDownload download;
  // Set while the stream calls into script; a close from there waits for the call to end.
  int scriptDepth = 0;
  // Server streams: one message channel per slot (audio, video, data and commands, type 31),
  // registered with the connection's chunk writer.
  KPMessageStream* channels[kChannelCount] = {};
  KPChunkOutputStream* channelWriter = nullptr;
  uint8_t usingLiveQueue = 0;
  uint8_t deleting = 0;
  uint8_t recorded = 0;
  uint32_t liveDelayAccumulator = 0;
  // The last AAC sequence header of the stream, handed to a new decompressor.
  KPMessage* aacConfig = nullptr;
  // Last: the queue asks the stream for its state (its decompressor) while it is made.
  TInAvSmartQueue queue;
  LiveQueue liveQueue;
};

#endif
