// A NetStream stand-in for the playback queue and the file source: a clock the test moves,
// the status events and host requests recorded, the reader's thread ticked in a thread queue,
// and a download delivered in pieces through a plain memory source or a ring of host buffers.
#ifndef VIREO_TESTS_ENGINE_MEDIA_STREAMRIG_H
#define VIREO_TESTS_ENGINE_MEDIA_STREAMRIG_H

#include "media/CyclingMemIO.h"
#include "media/FileSocket.h"
#include "media/MediaFileHost.h"
#include "media/PlaybackQueue.h"
#include "media/PlaybackStreamOwner.h"
#include "media/StreamStatistics.h"
#include "media/VideoDecompressor.h"
#include "platform/SafeThread.h"
#include "support/TestAllocator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KPMessage;

// A video decompressor that records the queue's commands.
class RecordingDecompressor : public VideoDecompressor {
 public:
  int IsUsedHWDecoder(void*) override { return 0; }
  int32_t VideoMessageCodecType(uint32_t) override { return 0; }
  int DecompressVideoMessage(VideoTarget*, KPMessage*, NetStream*) override { return 0; }
  int DecompressVideoEmbedded(VideoTarget*, const uint8_t*, uint32_t, uint32_t, uint16_t, uint16_t) override {
    return 0;
  }
  int VideoEmbeddedIsKeyFrame(VideoTarget*, const uint8_t*, uint32_t) override { return 0; }
  int BlitTo32(int32_t, int32_t, int32_t, uint32_t*) override { return 0; }
  int BlitTo32Single(int32_t, int32_t, uint32_t*) override { return 0; }
  int BlitTo16(int32_t, int32_t, int32_t, uint16_t*, int32_t) override { return 0; }
  int BlitTo16Single(int32_t, int32_t, uint16_t*, int32_t) override { return 0; }
  int FlushAfterSeek() override { return ++flushes; }
  int SetVideoRectangle(VideoTarget*, const MATRIX*) override { return 0; }
  int SendMetaData(const IVideoMetaDataStruct*) override { return 0; }
  int DecompressAudioEmbedded(IVideoExternalBufferingDataStruct*) override { return 0; }
  int SendEmbeddedAudioInfo(uint8_t) override { return 0; }
  int QueryVideoConfigFlags(uint32_t, uint32_t*) override { return 0; }
  int DispatchCommand(uint32_t command, uint32_t value) override {
    commands.push_back({command, value});
    return 1;
  }
  int DecompressData(KPMessage*, NetStream*) override { return 0; }
  int32_t GetVideoPosition() override { return 0; }
  int GetBufferLevels(uint32_t*, uint32_t*) override { return 0; }

  int flushes = 0;
  std::vector<std::pair<uint32_t, uint32_t>> commands;
};

struct StatusEvent {
  std::string code;
  std::string level;
  std::string details;
  uint32_t time;
};

// A message as it left the queue.
struct TakenMessage {
  uint8_t type;
  uint32_t time;
  std::vector<uint8_t> payload;
};

class TestStreamOwner : public PlaybackStreamOwner, public BufferRingOwner, public MediaFileHost {
 public:
  TestStreamOwner();
  virtual ~TestStreamOwner();

  // PlaybackStreamOwner
  uint32_t Now() override { return now; }
  Allocator* Heap() override { return &heap; }
  Allocator* LargeAllocator() override { return &heap; }
  void NotifyError(int16_t code) override { errors.push_back(code); }
  uint32_t PlayerFrameInterval() override { return frameInterval; }
  void UpdateFrameInterval(uint32_t intervalMs) override { frameIntervalRequests.push_back(intervalMs); }
  int32_t MaxVideoFramesToProcess() override { return maxVideoFrames; }
  void DoOnStatus(const char* code, const char* level, const char* details) override;
  const char* LastStatus() override { return statuses.empty() ? nullptr : statuses.back().code.c_str(); }
  bool IsPaused() override { return paused; }
  uint32_t FrozenTime() override { return frozenTime; }
  void SetFrozenTime(uint32_t time) override { frozenTime = time; }
  uint32_t SeekTime() override { return seekTime; }
  void SeekRefused() override {
    ++seeksRefused;
    seekTime = seekOrigin;
  }
  bool SkipToTarget() override { return skipToTarget; }
  void SetSkipToTarget(bool skip) override { skipToTarget = skip; }
  void SetJustSeeked() override { justSeeked = true; }
  void SetFirstFrameMark() override { ++firstFrameMarks; }
  void ClearEndOfStream() override { endOfStream = false; }
  bool SeekPendingMark() override { return seekPendingMark; }
  void ClearSeekPendingMark() override { seekPendingMark = false; }
  bool ExternalBuffering() override { return externalBuffering; }
  VideoDecompressor* Decompressor() override { return decompressor; }
  uint32_t BufferTime() override { return bufferTime; }
  void SetBufferTime(uint32_t ms) override;
  bool ReadTransactionTime(KPMessage*) override { return false; }
  bool HasAudioStreamChanged(KPMessage*) override { return false; }
  void SetAudioStreamChanged() override { audioStreamChanged = true; }
  uint32_t RecentFrameSpan() override { return frameSpan; }
  uint32_t StageFrameTime() override { return stageFrameTime; }
  uint32_t ShowTime() override { return showTime != kFollowsNow ? showTime : now; }
  bool RunFileSlice() override;
  bool ReadsFile() override { return socket != nullptr; }
  bool ReadsMP4() override { return socket && socket->Format() == FileSocket::kMP4; }
  BpsTracker* AudioPlaybackTracker() override { return &audioPlayback; }
  void* StartThread(void (*entry)(void*), void* argument) override;
  void StopThread(void* thread) override;
  MediaFileHost* Files() override { return files ? files : this; }
  char* NativeLocalPath(const char* utf8Path, Allocator* alloc) override;
  bool StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) override;
  BufferRingOwner* RingOwner() override { return this; }
  bool URLStreamLive() override { return ringMode; }
  void NotifyBufferEmptied(uint8_t* buffer) override { GiveBufferBack(buffer); }
  int64_t HostBytesLoaded() override { return -1; }
  void CloseStream() override;
  void SetNetworkDataLoading(bool loading) override { networkLoading = loading; }
  SoundMixPlayer* MixPlayer() override { return nullptr; }
  int AddSound(CSoundChannel* channel) override;
  int32_t NumTotalSamples(const CSoundChannel*, int32_t) override { return totalSamples; }
  int32_t BufferedSamples(const CSoundChannel*) override { return bufferedSamples; }
  bool SoundPlaying(const CSoundChannel*) override { return soundPlaying; }
  uint32_t ConsumedSamples(const CSoundChannel*) override { return consumedSamples; }
  void SetConsumedSamples(CSoundChannel*, uint32_t samples) override { consumedSamples = samples; }
  uint32_t LastFillTime(const CSoundChannel*) override { return lastFillTime; }
  void LockAudioCallback() override { ++locks; }
  void UnlockAudioCallback() override { --locks; }
  void SetupSoundDecompressor(void*, ZI_StreamSoundDecompressorInfo*) override { ++decompressorSetups; }
  void DestroySoundDecompressor(void*) override {}
  void ReleaseChannel(CSoundChannel* channel) override;

  // BufferRingOwner: the host's side of the ring download.
  bool HasURLStream() override { return ringMode; }
  bool RequestStreamSeek(int64_t position) override;
  void ResetStreamBuffers() override {}
  void GiveBufferBack(uint8_t* buffer) override;

  // MediaFileHost: in-memory files by name.
  bool OpenMediaFile(void** file, const char* path, int32_t mode) override;
  uint32_t ReadMediaFile(void* file, void* buffer, uint32_t count) override;
  int64_t MediaFileSize(void* file) override;
  bool SeekMediaFile(void* file, int64_t offset, int32_t origin) override;
  void CloseMediaFile(void* file) override;
  void DeleteMediaFile(const char*) override {}

  // The socket's life, as the NetStream runs it.
  void Play(int32_t protocolType, const char* path);
  void DeleteSocket();
  // One player tick: the clock moves, the download delivers its next piece (pieceSize bytes,
  // 0 = all that is left), the reader's slice runs and the queue takes the messages.
  void Tick(uint32_t ms = 10);
  // Ticks until "NetStream.Play.Stop" or another final event, at most maxTicks; drains
  // the queue into taken after each tick. False when it did not end.
  bool RunToEnd(int maxTicks = 2000000);
  void DrainQueue();
  bool Saw(const std::string& code) const;
  int Count(const std::string& code) const;

  // The download.
  void SetDownload(std::vector<uint8_t> bytes, size_t pieceSize, bool ring, bool knownSize = true);
  void DeliverPiece();
  bool DownloadDone() const { return downloadEnded; }

  TestAllocator heap;
  ThreadQueue threads;
  std::unique_ptr<TInAvSmartQueue> queue;
  FileSocket* socket = nullptr;
  MediaFileHost* files = nullptr;

  uint32_t now = 1000;
  uint32_t frameInterval = 83;
  std::vector<uint32_t> frameIntervalRequests;
  int32_t maxVideoFrames = 0;
  std::vector<int16_t> errors;
  std::vector<StatusEvent> statuses;
  bool paused = false;
  uint32_t frozenTime = 0;
  uint32_t seekTime = 0;
  // Where a refused seek goes back to (the stream's time when it was asked), and how often.
  uint32_t seekOrigin = 0;
  int seeksRefused = 0;
  bool skipToTarget = false;
  bool justSeeked = false;
  int firstFrameMarks = 0;
  bool endOfStream = true;
  bool seekPendingMark = false;
  bool externalBuffering = false;
  VideoDecompressor* decompressor = nullptr;
  uint32_t bufferTime = 100;
  bool audioStreamChanged = false;
  uint32_t frameSpan = 0;
  // The stage frame's time and the time a tick's picture stands for (the player's clock, which
  // may part from the stream's): by default no stage frame, and the picture's time is now.
  static constexpr uint32_t kFollowsNow = 0xFFFFFFFFu;
  uint32_t stageFrameTime = 0xFFFFFFFFu;
  uint32_t showTime = kFollowsNow;
  BpsTracker audioPlayback;
  bool networkLoading = false;
  int closes = 0;
  int32_t totalSamples = 4096;
  int32_t bufferedSamples = 0;
  bool soundPlaying = true;
  uint32_t consumedSamples = 0;
  uint32_t lastFillTime = 0;
  int locks = 0;
  int decompressorSetups = 0;
  int addSoundResult = 1;
  std::vector<CSoundChannel*> addedChannels;
  std::vector<uint8_t> addedFormats;
  int releasedChannels = 0;
  bool drainQueue = true;
  std::vector<TakenMessage> taken;

  std::map<std::string, std::vector<uint8_t>> fileData;

  // Download state.
  std::vector<uint8_t> download;
  size_t pieceSize = 0;
  int64_t delivered = 0;
  bool downloadStarted = false;
  bool downloadEnded = false;
  bool knownSize = true;
  bool ringMode = false;
  bool refuseAppends = false;
  uint32_t ringBufferSize = 64 * 1024;
  uint32_t ringBufferCount = 16;
  std::vector<std::vector<uint8_t>> ringPool;
  std::vector<uint8_t*> freeBuffers;
  uint8_t* writeBuffer = nullptr;
  uint32_t writeFill = 0;
  std::vector<int64_t> streamSeeks;

 private:
  struct OpenFile {
    const std::vector<uint8_t>* bytes;
    int64_t pos;
  };
};

#endif
