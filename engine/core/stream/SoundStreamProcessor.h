// Plays an MP3 file while it downloads. The bytes the URL stream writes into the movie's
// buffer ring wait in StreamMemIO until the converter cuts them into a streaming movie (one
// sound-stream block per MP3 frame); the converted chunks wait in a ScriptQueue until the
// movie's stream channel pulls them block by block. The queue pre-buffers before playing,
// keeps a short history for seeking back, and a seek beyond it restarts the download at the
// seek table's offset for that second.
#ifndef VIREO_CORE_SOUNDSTREAMPROCESSOR_H
#define VIREO_CORE_SOUNDSTREAMPROCESSOR_H

#include "core/stream/MP3StreamConverter.h"
#include "core/stream/TeleStreamDownload.h"
#include "media/ScriptQueue.h"

#include <cstdint>

class ScriptPlayer;
class URLStream;

// The downloaded pieces not yet converted, as they lie in the movie's ring buffers. Pieces
// that continue the same buffer are joined; a buffer read to its end and filled to its size
// goes back to the ring (and from there to a host waiting for room).
class StreamMemIO {
 public:
  static constexpr uint32_t kMaxPieces = 16;

  StreamMemIO(BufferRingOwner* ring, uint32_t bufferSize) : ring_(ring), bufferSize_(bufferSize) {}
  // False when the piece cannot be held (more buffers than the ring has).
  bool Append(const uint8_t* data, uint32_t length);
  // The unread part of the oldest piece; false when nothing is unread.
  bool GetFirstBuffer(const uint8_t** data, uint32_t* length) const;
  // n bytes of the oldest piece were converted.
  void Read(uint32_t n);
  uint64_t Unread() const { return unread_; }
  uint64_t Consumed() const { return consumed_; }
  void SetConsumed(uint64_t consumed) { consumed_ = consumed; }
  // Every full buffer goes back to the ring; nothing is held any more.
  void Empty();

 private:
  struct Piece {
    const uint8_t* buffer;  // where the piece's buffer begins
    uint32_t filled;        // bytes written into it
    uint32_t read;          // bytes converted
  };
  void Release(const Piece& piece);

  BufferRingOwner* ring_;
  uint32_t bufferSize_;
  Piece pieces_[kMaxPieces] = {};
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  uint64_t unread_ = 0;
  uint64_t consumed_ = 0;
};

class SoundStreamProcessor {
 public:
  // Seek states.
  static constexpr int kSeekNone = 0;
  static constexpr int kSeekWaiting = 1;  // the target lies beyond the converted data
  static constexpr int kSeekFailed = 2;
  // The frame range of the chunk that ends the stream.
  static constexpr uint32_t kEndFrame = 0x8FFFFFFF;

  // The state that outlives a restarted download.
  struct State {
    double estimatedTotalMs = 0;
    double convertedMs = 0;
    int seekState = kSeekNone;
    uint32_t seekTarget = 0;
    int64_t contentLength = -1;
    uint64_t received = 0;
  };

  explicit SoundStreamProcessor(ScriptPlayer* movie);
  ~SoundStreamProcessor();
  SoundStreamProcessor(const SoundStreamProcessor&) = delete;
  SoundStreamProcessor& operator=(const SoundStreamProcessor&) = delete;

  // The converter's ring, the piece list (over the movie's ring buffers) and the queue.
  bool Construct();
  // Empties everything held and starts a new movie.
  void Initialize();
  bool AllocateState();
  void DestroyState();
  State* GetState() { return state_; }

  // One buffer the URL stream wrote. Until the first chunk exists it is converted at once.
  void CreateStreamingImage(URLStream* stream, const uint8_t* data, uint32_t length);
  // Per tick: converts what waits while the queue has room, ends the stream once the
  // download has ended, and starts the movie's stream channel once enough is buffered.
  void ProcessSoundStream();
  // The pull of the movie's stream channel: the next block, 0 while pre-buffering or at the end.
  int DoStreamedSoundFrame();
  // The mixer consumed the block at data: the chunk before the one holding it may go.
  void ScriptBufferConsumed(const void* data);
  // Playback goes on at frame; false when the data must be fetched again.
  bool Seek(int32_t frame);
  bool SeekInScriptQueue(uint32_t frame);
  int64_t GetSeekOffset(uint32_t second) const { return converter_.GetSeekOffset(second); }
  bool IsScriptQueueEmpty() const { return queue_.Count() == 0; }
  // Queues a converted chunk and completes a seek waiting for it.
  void PushDataBuf(uint8_t* data, uint32_t length, uint32_t firstFrame, uint32_t lastFrame);
  // The URL stream ended (with its whole file).
  void SetDownloadFinished();
  bool DownloadFinished() const { return finished_; }
  // The pre-buffer threshold in bytes, from a stream block's frame header.
  void SetPrebufferThreshold(uint32_t bytes);
  bool ThresholdSet() const { return thresholdSet_; }

  const MP3StreamConverter& Converter() const { return converter_; }
  const ScriptQueue& Queue() const { return queue_; }
  // The frame duration in milliseconds, 0 before the first frame.
  double FrameMilliseconds() const { return converter_.FrameMilliseconds(); }
  uint32_t FrameCount() const { return converter_.FrameCount(); }

 private:
  // Converts waiting pieces while the queue has room for them.
  void ConvertWaiting();
  bool ConvertPiece(const uint8_t* data, uint32_t length, bool last);
  // The stream head of the first chunk becomes the movie's stream sound.
  void TakeStreamHead(const uint8_t* head, uint32_t length);
  void StartChannel();
  bool PushEnd();
  // The movie plays from the start of the queue's current chunk, at its first frame.
  void PositionAt(uint32_t frame);

  ScriptPlayer* movie_;
  MP3StreamConverter converter_;
  TeleStreamDownload download_;
  StreamMemIO* memIO_ = nullptr;
  ScriptQueue queue_;
  State* state_ = nullptr;
  bool constructed_ = false;
  bool finished_ = false;
  bool endPushed_ = false;
  bool headTaken_ = false;
  bool thresholdSet_ = false;
  // The last 128 bytes of the download, offered as an ID3v1 tag when it ends.
  uint8_t tail_[128] = {};
  uint32_t tailFilled_ = 0;
  // The read position in the queue's current chunk.
  uint32_t offset_ = 0;
  // The frame of the next block the channel reads.
  uint32_t frame_ = 0;
  // The frame playback skips to before it plays (a seek within a chunk).
  uint32_t skipTo_ = 0;
  // The next show-frame starts the chunk's first frame (no frame before it to count on from).
  bool nextIsFirst_ = false;
  // The first bytes of the file, handed to the ID3 reader together.
  static constexpr uint32_t kID3v2Probe = 10;
  uint8_t head_[kID3v2Probe] = {};
};

#endif
