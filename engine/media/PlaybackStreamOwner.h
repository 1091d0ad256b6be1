// What the playback queue and the file reader need of the NetStream that owns them: its
// clock, its seek and pause state, its status events, its host pieces (files, the URL
// stream's buffer ring, the mixer) and its decoders. The NetStream implements it; tests give
// one that records what the queue and the reader ask for.
#ifndef VIREO_MEDIA_PLAYBACKSTREAMOWNER_H
#define VIREO_MEDIA_PLAYBACKSTREAMOWNER_H

#include <cstdint>

class Allocator;
class BpsTracker;
class BufferRingOwner;
class CSoundChannel;
class KPMessage;
class MediaFileHost;
class SoundMixPlayer;
class VideoDecompressor;
struct ZI_StreamSoundDecompressorInfo;

class PlaybackStreamOwner {
 public:
  // --- Time and memory
  // The player's wall clock in ms (wraps as the host's does).
  virtual uint32_t Now() = 0;
  // The player heap, for records and messages.
  virtual Allocator* Heap() = 0;
  // Large blocks (byte sources, tables, messages): host memory when the player may use it,
  // else the heap.
  virtual Allocator* LargeAllocator() = 0;
  virtual void NotifyError(int16_t code) = 0;
  // The player's frame interval in ms, and the request to tick faster.
  virtual uint32_t PlayerFrameInterval() = 0;
  // A time on the stage's grid of frames (by Now()'s clock), for the video to keep its frames
  // clear of the stage's frames; 0xFFFFFFFF when the video runs on the stream clock as it is.
  virtual uint32_t StageFrameTime() { return 0xFFFFFFFFu; }
  // The time the picture of this tick stands for: Now(), or, on a tick that advances a frame,
  // the time that frame was due (a tick may come late; its frame stands for the frame's time).
  virtual uint32_t ShowTime() { return Now(); }
  virtual void UpdateFrameInterval(uint32_t intervalMs) = 0;
  // The host's maximum number of video frames to process for an exact seek (0: none set).
  virtual int32_t MaxVideoFramesToProcess() = 0;

  // --- NetStream state
  virtual void DoOnStatus(const char* code, const char* level, const char* details) = 0;
  // The code of the last status event the NetStream raised (null for none).
  virtual const char* LastStatus() = 0;
  virtual bool IsPaused() = 0;
  virtual uint32_t FrozenTime() = 0;
  virtual void SetFrozenTime(uint32_t time) = 0;
  virtual uint32_t SeekTime() = 0;
  // The reader cannot serve the seek (its target lies past the downloaded part): the stream
  // plays on from where it stood when the seek was asked, which becomes the seek time.
  virtual void SeekRefused() = 0;
  // Decoding up to a seek target without showing the frames.
  virtual bool SkipToTarget() = 0;
  virtual void SetSkipToTarget(bool skip) = 0;
  virtual void SetJustSeeked() = 0;
  virtual void SetFirstFrameMark() = 0;
  virtual void ClearEndOfStream() = 0;
  // The seek-pending mark of an externally buffering stream.
  virtual bool SeekPendingMark() = 0;
  virtual void ClearSeekPendingMark() = 0;
  // The stream hands its messages to the host's external buffering.
  virtual bool ExternalBuffering() = 0;
  virtual VideoDecompressor* Decompressor() = 0;
  virtual uint32_t BufferTime() = 0;
  virtual void SetBufferTime(uint32_t ms) = 0;
  // True when the data message carries a transaction marker.
  virtual bool ReadTransactionTime(KPMessage* message) = 0;
  virtual bool HasAudioStreamChanged(KPMessage* message) = 0;
  virtual void SetAudioStreamChanged() = 0;
  // Span in ms between the earliest and latest of the last 16 shown frames (0 unknown).
  virtual uint32_t RecentFrameSpan() = 0;
  // The stream's file reader runs one slice (false when it has none).
  virtual bool RunFileSlice() = 0;
  // The stream is fed by a file reader, and that reader reads an MP4 file.
  virtual bool ReadsFile() = 0;
  virtual bool ReadsMP4() = 0;
  // The tracker that logs the audio blocks pulled for playback (null: not logged).
  virtual BpsTracker* AudioPlaybackTracker() = 0;

  // --- Sources
  // Starts a cooperative thread in the connection's thread queue that runs entry (argument)
  // once per player tick; null when it cannot. Stopping runs the entry once more (the caller
  // has set its own stop mark, so that the entry releases what it holds), then forgets it.
  virtual void* StartThread(void (*entry)(void*), void* argument) = 0;
  virtual void StopThread(void* thread) = 0;
  virtual MediaFileHost* Files() = 0;
  // The local path of a file URL converted to the device code page and mapped for the host;
  // a text from alloc (freed by the caller), null when conversion fails.
  virtual char* NativeLocalPath(const char* utf8Path, Allocator* alloc) = 0;
  // The URL stream's buffer ring when its movie has a stream buffer pool (false otherwise).
  virtual bool StreamBufferPool(uint32_t* bufferSize, uint32_t* bufferCount) = 0;
  virtual BufferRingOwner* RingOwner() = 0;
  // The URL stream exists, is not deleted and has a movie.
  virtual bool URLStreamLive() = 0;
  virtual void NotifyBufferEmptied(uint8_t* buffer) = 0;
  // The host's count of loaded bytes of a download of known size (-1 unknown).
  virtual int64_t HostBytesLoaded() = 0;
  // Closes the NetStream (a source refused bytes).
  virtual void CloseStream() = 0;
  // The player's network-data-loading mark around allocations of network data.
  virtual void SetNetworkDataLoading(bool loading) = 0;
  // The reader received a message of the file (audio, video or data) for the queue.
  virtual void MessageReceived(KPMessage* message) { (void)message; }

  // --- Sound
  virtual SoundMixPlayer* MixPlayer() = 0;
  // Adds the channel to the mixer under the attached sound's timeline (or the root's);
  // 1 when it plays.
  virtual int AddSound(CSoundChannel* channel) = 0;
  virtual int32_t NumTotalSamples(const CSoundChannel* channel, int32_t nativeRate) = 0;
  // Samples of the channel the mixer holds in its buffers that are not played yet.
  virtual int32_t BufferedSamples(const CSoundChannel* channel) = 0;
  virtual bool SoundPlaying(const CSoundChannel* channel) = 0;
  // Samples of the channel the mixer has consumed, and when it last filled from it.
  virtual uint32_t ConsumedSamples(const CSoundChannel* channel) = 0;
  virtual void SetConsumedSamples(CSoundChannel* channel, uint32_t samples) = 0;
  virtual uint32_t LastFillTime(const CSoundChannel* channel) = 0;
  virtual void LockAudioCallback() = 0;
  virtual void UnlockAudioCallback() = 0;
  virtual void SetupSoundDecompressor(void* decompressor, ZI_StreamSoundDecompressorInfo* info) = 0;
  virtual void DestroySoundDecompressor(void* decompressor) = 0;
  // Gives the channel's decompressor back to the mixer's owner and drops the channel.
  virtual void ReleaseChannel(CSoundChannel* channel) = 0;

 protected:
  ~PlaybackStreamOwner() = default;
};

#endif
