// Turns MP3 bytes arriving in pieces of any size into a synthetic streaming movie: a movie
// header with an MP3 sound-stream head, then one frame per MP3 frame, each carrying that
// frame as a sound-stream block. The output comes in chunks, one per converted piece, that
// concatenate into one movie. It also keeps the seek table: the file offset of the first
// MP3 frame of every whole second of audio.
#ifndef VIREO_CORE_MP3STREAMCONVERTER_H
#define VIREO_CORE_MP3STREAMCONVERTER_H

#include "foundation/Allocator.h"

#include <cstdint>

// A byte ring of fixed capacity (8,192 bytes) holding the MP3 bytes not yet cut into frames.
class CircularQueue {
 public:
  static constexpr uint32_t kCapacity = 8192;

  CircularQueue() {}
  ~CircularQueue();
  bool Construct(Allocator* allocator);
  uint32_t Size() const { return write_ >= read_ ? write_ - read_ : write_ + kCapacity - read_; }
  // n bytes when they fit (n must be smaller than the free space), else 0.
  uint32_t Write(const uint8_t* data, uint32_t n);
  // At most the size; consumed when asked.
  uint32_t Read(uint8_t* destination, uint32_t n, bool consume);
  uint32_t Peek(uint8_t* destination, uint32_t n) { return Read(destination, n, false); }
  // Nothing when offset >= size; else at most size - offset bytes.
  uint32_t PeekAt(uint8_t* destination, uint32_t offset, uint32_t n) const;
  void Skip(uint32_t n);
  void Empty() { read_ = write_ = 0; }

 private:
  CircularQueue(const CircularQueue&) = delete;
  CircularQueue& operator=(const CircularQueue&) = delete;

  uint8_t* buffer_ = nullptr;
  uint32_t write_ = 0;
  uint32_t read_ = 0;
};

class MP3StreamConverter {
 public:
  // One converted piece: owned by the caller (AllocatorFree), frames first..last.
  struct Chunk {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
  };

  static constexpr uint32_t kSliceBytes = 4096;
  // Offset of the movie header's frame rate (8.8) in the first chunk.
  static constexpr uint32_t kFrameRateOffset = 17;

  explicit MP3StreamConverter(Allocator* allocator) : allocator_(allocator) {}
  ~MP3StreamConverter();
  bool Construct();
  // Forgets everything converted (the seek table stays); the next frame starts a new movie
  // when restartMovie is set, else continues the frame numbering at frameCount.
  void Initialize(uint64_t fileOffset, uint32_t frameCount, bool restartMovie);

  enum Result { kNoFrames, kChunk, kNoMemory, kHalted };
  // Converts one piece of the download. finished marks the end of the download (the piece
  // may be empty): only then is a frame that the bytes held end exactly with taken without
  // seeing the next header. A chunk is made when at least one frame was converted.
  Result Convert(const uint8_t* data, uint32_t length, bool finished, Chunk* chunk);
  // Stops the conversion between frames (the player was halted).
  void SetHalted(bool halted) { halted_ = halted; }

  bool Started() const { return started_; }
  uint32_t FrameCount() const { return frameCount_; }
  double ConvertedMilliseconds() const { return convertedMs_; }
  double FrameMilliseconds() const { return frameMs_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint32_t Channels() const { return channels_; }
  uint32_t Bitrate() const { return bitrate_; }
  // The stream head's rate code (1 11,025 Hz, 2 22,050 Hz, 3 44,100 Hz family).
  int RateCode() const { return rateCode_; }

  // The file offset of the first frame of second n, or -1 when not yet converted.
  int64_t GetSeekOffset(uint32_t second) const;
  uint32_t SeekCount() const { return seekCount_; }
  // An estimate of the whole file's duration from the bytes per millisecond so far.
  double EstimatedTotalMilliseconds(uint64_t fileLength) const;

 private:
  MP3StreamConverter(const MP3StreamConverter&) = delete;
  MP3StreamConverter& operator=(const MP3StreamConverter&) = delete;

  bool AddSeekOffset(uint64_t offset);
  // Cuts the frames the ring holds; false when writing ran out of memory.
  bool CutFrames(class SwfDataParser* out, bool moreInput, bool finished, uint32_t* frames, double* durationMs,
                 bool* headerWritten);
  bool WriteHeader(class SwfDataParser* out, const uint8_t* header);

  Allocator* allocator_;
  CircularQueue ring_;
  bool constructed_ = false;
  bool started_ = false;
  bool halted_ = false;
  uint32_t frameCount_ = 0;
  double convertedMs_ = 0;
  double frameMs_ = 0;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  uint32_t bitrate_ = 0;
  int rateCode_ = 0;
  // File offset of the ring's first byte.
  uint64_t ringOffset_ = 0;
  uint64_t* seekTable_ = nullptr;
  uint32_t seekCount_ = 0;
  uint32_t seekCapacity_ = 0;
};

#endif
