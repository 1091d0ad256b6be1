// The playback of a NetStream: its clock, its playback and live queues, the video
// decompressor and the sound channel they feed, the clips that show and play it, and the
// per-tick audio, video and data update. What fills the queues (a file reader or a
// streaming server) and what script sees of the stream sit above it (TeleStreamSource,
// TeleStream); the playback reaches them only through the few calls it declares for them.
#ifndef VIREO_CORE_TELESTREAMPLAYBACK_H
#define VIREO_CORE_TELESTREAMPLAYBACK_H

#include "core/AudioConsumerThreadList.h"
#include "core/VideoConsumerThreadList.h"
#include "core/stream/HostShownFrames.h"
#include "media/MediaFileHost.h"
#include "media/NetStream.h"
#include "media/PlaybackQueue.h"
#include "media/PlaybackStreamOwner.h"
#include "media/StreamStatistics.h"
#include "public/SI_Fncs.h"

#include <cstdint>

class CorePlayer;
class CoreSoundMix;
class FileSocket;
class KPMessage;
class ScriptThread;
struct SObject;

class TeleStreamPlayback : public AudioConsumerThreadList,
                           public VideoConsumerThreadList,
                           public PlaybackStreamOwner,
                           public MediaFileHost,
                           public NetStream {
 public:
  static constexpr uint32_t kNoServerMinBuffer = 500;
  static constexpr uint8_t kNoCodec = 0xFF;
  static constexpr uint8_t kAudioOnlyCodec = 16;
  static constexpr uint32_t kStopDriftMs = 50;
  static constexpr uint32_t kSwitchWaitMs = 499;
  static constexpr int kMaxDataMessagesPerTick = 17;
  static constexpr int kMaxLiveFramesPerTick = 21;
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
  // What the stream does: nothing, plays, publishes.
  enum Mode : int16_t { kModeIdle = 0, kModePlay = 1, kModePublish = 2 };

  TeleStreamPlayback(const TeleStreamPlayback&) = delete;
  TeleStreamPlayback& operator=(const TeleStreamPlayback&) = delete;

  // --- The per-tick steps.
  // The reader moves what it read into the queue.
  void AppendNextFileMessages();
  // Decoding and showing; the result of the last decode.
  int UpdateAudioVideo();
  // Data messages that are due, each a script call; true when one was delivered.
  bool UpdateDataMessage(bool byTime, uint32_t limit);
  // The data messages of a tick (at most kMaxDataMessagesPerTick).
  void UpdateDataMessages();

  // --- Commands of a stream that plays a file (connection to no server).
  void Seek(double targetMs);
  void Pause(int flag);  // 1 pause, 0 resume, -1 toggle
  // The host pauses or resumes the player.
  void PauseOrResume(bool pause);

  // A data or video message of the server while the buffer time is 0: into the live queue.
  void ProcessDataMessage(KPMessage* message);
  void ProcessVideoMessage(KPMessage* message);
  bool UsingLiveQueue() const { return usingLiveQueue != 0; }
  LiveQueue& Live() { return liveQueue; }
  uint32_t LiveDelayMs() const { return liveDelayAccumulator; }
  bool HasAacConfig() const { return aacConfig != nullptr; }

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
  uint8_t VideoCodecByte() const { return videoCodecByte; }
  uint32_t ExternalFlagsValue() const { return externalFlags; }
  // The last tick showed a picture.
  bool FrameShown() const { return frameShown != 0; }

  // --- PlaybackStreamOwner: the player's services and the playback's state.
  uint32_t Now() override;
  Allocator* Heap() override;
  Allocator* LargeAllocator() override;
  void NotifyError(int16_t code) override;
  uint32_t PlayerFrameInterval() override;
  uint32_t StageFrameTime() override;
  uint32_t ShowTime() override;
  void UpdateFrameInterval(uint32_t intervalMs) override;
  int32_t MaxVideoFramesToProcess() override;
  const char* LastStatus() override { return lastStatus; }
  bool IsPaused() override { return paused != 0; }
  uint32_t FrozenTime() override { return frozenTime; }
  void SetFrozenTime(uint32_t time) override { frozenTime = time; }
  uint32_t SeekTime() override { return seekTime; }
  void SeekRefused() override;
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
  void StopThread(void* thread) override;
  MediaFileHost* Files() override { return this; }
  char* NativeLocalPath(const char* utf8Path, Allocator* alloc) override;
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

 protected:
  explicit TeleStreamPlayback(CorePlayer* player);
  ~TeleStreamPlayback();

  // --- What the playback asks of the layers above it.
  // The script object's function named by a data message runs with the message's values.
  virtual void DeliverDataMessage(const uint8_t* data, uint32_t length) = 0;
  // True while the stream plays from a streaming server.
  virtual bool FromServer() const = 0;
  // The buffer time changed: a server hears it.
  virtual void BufferTimeChanged() {}
  // The queues were cleared while the stream publishes: what waits to go out goes.
  virtual void DropUnsentMedia() {}
  // The first audio message of a new stream from a server, before the decompressor is asked
  // how it plays it; newDecompressor when one was made for it.
  virtual void ServerAudioStarts(KPMessage* audio, bool newDecompressor) {
    (void)audio;
    (void)newDecompressor;
  }

  // The playback starts anew (a new file or stream, a close): queues, clock and marks.
  void ResetPlayback(bool closeQueue);
  // The playback stops: no sound, nothing shown, no decompressor, the video let go.
  void StopPlayback();
  // The stream goes: its clips let go of it, its decompressor, sound and queues are released.
  void ReleasePlayback();
  void ClearTrackers();
  void ClearMetaData();
  void DetachVideo(ScriptThread* thread, bool touchObject);
  void ReleaseDecompressor();
  void InitSmartQueue(uint32_t ms, bool clear);
  void NoteStatus(const char* code);
  void HostStatus(const char* code);
  // The kept AAC sequence header of a server stream.
  void KeepAacConfig(KPMessage* audio);
  void HandAacConfig(uint32_t firstAudioTime, uint32_t streamId);
  void FreeAacConfig();
  // The thread that plays the stream's sound first, or null.
  ScriptThread* FirstAudioConsumer() const { return audioConsumerCount ? audioConsumers[0].thread : nullptr; }
  // The player's sound mixer, or null.
  CoreSoundMix* Mixer() const;
  // Every clip that plays the stream's sound lets go of it.
  void DetachAllAudio();

  int16_t mode = kModeIdle;
  CorePlayer* player;
  Allocator* allocator;
  uint32_t seekTime = 0;
  // The stream's time when the last seek was asked: where a refused seek goes on from.
  uint32_t seekOrigin = 0;
  // The reader of a local file or progressive download that fills the queue; made and
  // deleted by the source above.
  FileSocket* fileSocket = nullptr;
  VideoDecompressor* videoDecompressor = nullptr;
  double subscribeTime = 0;
  uint8_t timeResetPending = 0;
  uint8_t paused = 0;
  uint32_t frozenTime = 0;
  uint8_t firstFrameMark = 0;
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
  uint8_t endNotified = 0;
  uint8_t stopRaised = 0;
  uint8_t seekNotified = 0;
  uint8_t httpDownload = 0;
  uint8_t usingLiveQueue = 0;
  uint32_t liveDelayAccumulator = 0;
  // Frames a host that shows the stream itself was handed and has not reached yet; forgotten
  // whenever the host is told to drop what it holds (a seek, a new stream).
  HostShownFrames hostFrames;

 private:
  void SetSubscribeTime(uint32_t timeMs);
  bool HasVideoCodecChanged(KPMessage* message);
  bool HasAudioCodecChanged(KPMessage* message);
  bool HasVideoStreamChanged(KPMessage* message);
  static bool IsCriticalMessage(KPMessage* message);
  bool CreateVideoDecompressor(KPMessage* message, SObject* object);
  bool UpdateNewStream(uint32_t switchPoint);
  // Asks the decompressor how it plays the stream and keeps the answer (the external flags).
  // The live queue decodes every frame itself (engineDecodes): a host that would buffer and
  // show the stream on its own gets the frames through its decoder, and the engine shows them.
  void ConfigureDecompressor(uint8_t audioFormat, SObject* object, bool engineDecodes = false);
  void UpdateMetaData(uint32_t limit);
  void SendVolume(bool apply);
  int SendExternalBufferingData(KPMessage* message);
  bool DecompressVideoMessage(KPMessage* message, bool clearCache, bool withoutObject);
  // Once a tick after a file stream's last video message: the next picture the decoder held
  // back, when due.
  void ShowDelayedPicture();
  // Keeps the frame interval of the video decoded, and starts counting held-back pictures anew.
  void NoteVideoDecoded(const KPMessage* message);
  void MoveQueuedMessages(uint32_t before, uint32_t after);
  KPMessage* TakeLiveFrame();
  // A live stream's sound plays through the smart queue's sound channel.
  void PlayLiveSound();

  // Timelines that play the stream's sound (at most kMaxAudioConsumers).
  static constexpr int kMaxAudioConsumers = 8;
  struct AudioConsumer {
    ScriptThread* thread;
    AudioConsumerThreadList** slot;
  };
  AudioConsumer audioConsumers[kMaxAudioConsumers] = {};
  int audioConsumerCount = 0;
  ScriptThread* videoThread = nullptr;
  uint8_t skipToTarget = 0;
  uint8_t justSeeked = 0;
  uint8_t seekPendingMark = 0;
  uint32_t switchTime = 0;
  int64_t seekBase = 0;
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
  // The last AAC sequence header of the stream, handed to a new decompressor.
  KPMessage* aacConfig = nullptr;

 protected:
  // Last: the queue asks the stream for its state (its decompressor) while it is made.
  TInAvSmartQueue queue;
  LiveQueue liveQueue;
};

#endif
