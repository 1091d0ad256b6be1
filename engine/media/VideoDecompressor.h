// The player's video decompressor: one host decoder behind a fixed set of operations, for a
// NetStream or for a video embedded in a movie's timeline. A movie whose stream sound goes to
// the decoder of its embedded video hands the sound over here too. The concrete decompressor
// that forwards to the host's instance derives from it; tests put a recording one in its place.
#ifndef VIREO_MEDIA_VIDEODECOMPRESSOR_H
#define VIREO_MEDIA_VIDEODECOMPRESSOR_H

#include "media/VideoTarget.h"
#include "render/VideoFrameSource.h"

#include <cstddef>
#include <cstdint>

class Allocator;
struct EmbeddedAudioLink;
struct IVideoExternalBufferingDataStruct;
struct IVideoMetaDataStruct;
class KPMessage;
struct MATRIX;
class NetStream;

// The player's bookkeeping of the video embedded in its movies, shared by their decompressors.
struct EmbeddedVideoState {
  static constexpr uint32_t kFlagsNotAsked = 0x8000;
  uint32_t configFlags = kFlagsNotAsked;  // the first embedded decompressor's answer, cached
  int32_t externalCount = 0;              // embedded videos the host buffers or renders
  uint32_t keepAlive = 0;                 // nonzero: the audio receiver goes with its last reference
  int32_t overlayCount = 0;               // video objects in an overlay mode
  uint32_t mediaConfig = 0;               // the player's media configuration word
};

class VideoDecompressor {
 public:
  // Commands of DispatchCommand.
  static constexpr uint32_t kCommandPause = 0;
  static constexpr uint32_t kCommandResume = 1;
  static constexpr uint32_t kCommandSeek = 2;
  static constexpr uint32_t kCommandVolume = 3;
  static constexpr uint32_t kCommandReset = 4;
  static constexpr uint32_t kCommandEndOfStream = 5;

  // The rasteriser's 16-bit pixel formats, passed through to the host unchanged.
  enum PixelFormat : int32_t { kPixel565 = 0 };

  VideoDecompressor() : frameSource(this) {}
  virtual ~VideoDecompressor();

  // The operations in the order of the decompressor's table.
  virtual int IsUsedHWDecoder(void* rectangle) = 0;
  virtual int32_t VideoMessageCodecType(uint32_t index) = 0;
  virtual int DecompressVideoMessage(VideoTarget* target, KPMessage* message, NetStream* stream) = 0;
  virtual int DecompressVideoEmbedded(VideoTarget* target, const uint8_t* data, uint32_t length, uint32_t time,
                                      uint16_t frameRate, uint16_t frameNumber) = 0;
  virtual int VideoEmbeddedIsKeyFrame(VideoTarget* target, const uint8_t* data, uint32_t length) = 0;
  virtual int BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) = 0;
  virtual int BlitTo32Single(int32_t x, int32_t y, uint32_t* destination) = 0;
  virtual int BlitTo16(int32_t x, int32_t y, int32_t count, uint16_t* destination, int32_t pixelFormat) = 0;
  virtual int BlitTo16Single(int32_t x, int32_t y, uint16_t* destination, int32_t pixelFormat) = 0;
  virtual int FlushAfterSeek() = 0;
  virtual int SetVideoRectangle(VideoTarget* target, const MATRIX* matrix) = 0;
  virtual int SendMetaData(const IVideoMetaDataStruct* metadata) = 0;
  // A block of a movie's stream sound (type 8).
  virtual int DecompressAudioEmbedded(IVideoExternalBufferingDataStruct* record) = 0;
  // The SWF sound-format byte of the movie's stream sound.
  virtual int SendEmbeddedAudioInfo(uint8_t soundFormat) = 0;
  virtual int QueryVideoConfigFlags(uint32_t audioCodec, uint32_t* flags) = 0;
  virtual int DispatchCommand(uint32_t command, uint32_t value) = 0;
  virtual int DecompressData(KPMessage* message, NetStream* stream) = 0;
  virtual int32_t GetVideoPosition() = 0;
  virtual int GetBufferLevels(uint32_t* first, uint32_t* second) = 0;
  // At the end of a stream whose pictures the engine draws: has the host make the next picture
  // it held back for reordering its current frame, shown through the target. 1 when it did, 0
  // when none is left (the target keeps its picture).
  virtual int ShowDelayedPicture(VideoTarget* target, NetStream* stream) {
    (void)target;
    (void)stream;
    return 0;
  }

  // Sends the volume (a timeline's in percent, scaled by the player's percent) when the
  // timeline's or the player's volume changed or when forced; clears the timeline's flag.
  void SendVolume(int32_t timelineVolume, uint8_t* timelineChanged, int32_t playerPercent, bool playerChanged,
                  bool force) {
    if (!*timelineChanged && !playerChanged && !force) return;
    *timelineChanged = 0;
    DispatchCommand(kCommandVolume, uint32_t(int64_t(timelineVolume) * playerPercent / 100));
  }

  void AddRef() { ++refCount; }
  // Drops a reference and deletes the decompressor at the last one. An embedded decompressor
  // of a player whose embedded video goes outside the engine first settles that bookkeeping;
  // the receiver of the movie's stream sound may stay alive (see the .cpp).
  void DecRef();
  // Deletes the decompressor the way it was made.
  virtual void Delete();

  // The rasteriser's row buffer: at least bytes, null when it cannot be had. A new buffer
  // forgets the line it held.
  void* BlitBuffer(size_t bytes);
  // 0 when the buffer already holds the line key with at least count pixels; otherwise
  // remembers them and answers 1 (the caller fetches the row).
  int BlitNewLine(int32_t key, int32_t count);

  // The renderer's view of this decompressor's current frame.
  VideoFrameSource* FrameSource() { return &frameSource; }

  Allocator* allocator = nullptr;          // the owning player's; blocks of the decompressor come from it
  EmbeddedVideoState* state = nullptr;     // the owning player's embedded-video bookkeeping
  EmbeddedAudioLink* audioLink = nullptr;  // the movie's stream-sound link (embedded only)
  void* lineBuffer = nullptr;
  int32_t lineBufferSize = 0;
  int32_t lineKey = -1;
  int32_t lineCount = 0;
  int32_t refCount = 1;
  uint8_t embedded = 0;
  uint8_t keptForAudio = 0;  // outlived its object as the receiver of the movie's sound

 private:
  class Source : public VideoFrameSource {
   public:
    explicit Source(VideoDecompressor* owner) : owner_(owner) {}
    void BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) override;
    void BlitTo32Single(int32_t x, int32_t y, uint32_t* result) override;
    void* BlitBuffer(size_t bytes) override { return owner_->BlitBuffer(bytes); }
    bool BlitNewLine(uint32_t key, int32_t count) override { return owner_->BlitNewLine(int32_t(key), count) != 0; }
    Allocator* GetAllocator() override { return owner_->allocator; }
    void AddRef() override { owner_->AddRef(); }
    void DecRef() override { owner_->DecRef(); }

   private:
    VideoDecompressor* owner_;
  };
  Source frameSource;
};

// What a movie keeps of the video decompressor that receives its stream sound.
struct EmbeddedAudioLink {
  VideoDecompressor* decompressor = nullptr;  // null while no embedded video took the audio
  uint8_t hasAudio = 0;                       // the movie's stream sound was found
  uint8_t started = 0;                        // blocks were sent
  uint8_t soundFormat = 0;                    // the format byte last sent
  int32_t latencyMs = 0;                      // the seek latency of the last block sent
};

#endif
