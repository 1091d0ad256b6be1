// The decompressor that forwards to a host instance (NativeVideo group): it turns display
// objects, frames and commands into the records of the host's table and reads the answers.
#ifndef VIREO_CORE_DISPLAY_VIDEOCODEC_H
#define VIREO_CORE_DISPLAY_VIDEOCODEC_H

#include "media/VideoDecompressor.h"
#include "public/SI_Fncs.h"
#include "render/BitmapStore.h"

class Allocator;
class CoreHost;
class CRaster;
class DisplayHost;
struct SObject;

class VideoCodec final : public VideoDecompressor {
 public:
  // FLV video codec ids.
  static constexpr int32_t kCodecSorenson = 2;
  static constexpr int32_t kCodecVP6 = 4;
  static constexpr int32_t kCodecVP6Alpha = 5;
  static constexpr int32_t kCodecH264 = 7;
  // The largest side of a frame the engine takes from a host.
  static constexpr uint32_t kMaxFrameSide = 4096;

  // A decompressor for a NetStream: null when the host gave no table (or no memory).
  static VideoDecompressor* CreateKopekDecompressor(DisplayHost* host, int32_t codecId);
  // Makes the decompressor of an embedded video object for its stream's codec byte: the
  // object's previous one is released, the new one is stored in the object (null when it
  // could not be made).
  static void CreateEmbeddedDecompressor(DisplayHost* host, SObject* object);

  VideoCodec(DisplayHost* host, int32_t codecId);
  ~VideoCodec() override;
  void Delete() override;

  int IsUsedHWDecoder(void* rectangle) override;
  int32_t VideoMessageCodecType(uint32_t index) override;
  int DecompressVideoMessage(VideoTarget* target, KPMessage* message, NetStream* stream) override;
  int DecompressVideoEmbedded(VideoTarget* target, const uint8_t* data, uint32_t length, uint32_t time,
                              uint16_t frameRate, uint16_t frameNumber) override;
  int VideoEmbeddedIsKeyFrame(VideoTarget* target, const uint8_t* data, uint32_t length) override;
  int BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) override;
  int BlitTo32Single(int32_t x, int32_t y, uint32_t* destination) override;
  int BlitTo16(int32_t x, int32_t y, int32_t count, uint16_t* destination, int32_t pixelFormat) override;
  int BlitTo16Single(int32_t x, int32_t y, uint16_t* destination, int32_t pixelFormat) override;
  int FlushAfterSeek() override;
  int SetVideoRectangle(VideoTarget* target, const MATRIX* matrix) override;
  int SendMetaData(const IVideoMetaDataStruct* metadata) override;
  int DecompressAudioEmbedded(IVideoExternalBufferingDataStruct* record) override;
  int SendEmbeddedAudioInfo(uint8_t soundFormat) override;
  int QueryVideoConfigFlags(uint32_t audioCodec, uint32_t* flags) override;
  int DispatchCommand(uint32_t command, uint32_t value) override;
  int DecompressData(KPMessage* message, NetStream* stream) override;
  int32_t GetVideoPosition() override;
  int GetBufferLevels(uint32_t* first, uint32_t* second) override;
  int ShowDelayedPicture(VideoTarget* target, NetStream* stream) override;

  // The player's video object behind a decompressor's target.
  static SObject* ObjectOf(VideoTarget* target);

  // The frame size the host reports (GetFrameDimensions); false when it reports none.
  bool FrameDimensions(uint32_t* width, uint32_t* height);
  // Makes the object's bitmap the given size: pixels (format 5) when noPixels is 0 or alpha
  // is set, else a pixel-less video frame (format 6). A size of 0 or above kMaxFrameSide is
  // refused (false) and the bitmap stays as it was.
  bool ReallocBitmap(SObject* object, uint32_t width, uint32_t height, int noPixels, uint8_t alpha);
  // The message's type, payload, length (never beyond its buffer) and time; the two extra
  // values stay as they were.
  static void KPMessageToIVideoMsg(const KPMessage* message, IVideoMsg* msg);
  // Passes of the H.264 loop for one call, at most.
  static constexpr int kMaxUnitPasses = 64;

  IVideoDecompressorInstance* instance = nullptr;
  const IVideoDecompressorFunctions* functions = nullptr;
  DisplayHost* host = nullptr;
  uint8_t noFrame = 1;
  int32_t codecId = 0;
  int16_t videoRect[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax in device pixels

 private:
  int SendMisc(IVideoMiscDataStruct* record);
  // The decode of an H.264 message, reading on through the stream's queue; answers 0 to its
  // caller. pictures tells whether the host decoded anything.
  int DecompressVideoMessageH264(SObject* object, IVideoDecompressDataStruct* data, NetStream* stream, bool* pictures);
  // A picture was decoded for the object: it is shown through the object's bitmap, whose
  // video surface this decompressor feeds.
  void ShowThrough(SObject* object, uint32_t width, uint32_t height, bool hadPixels, uint8_t alpha);
  // A copy of the message the host gave back goes into the stream's queue.
  static void Requeue(const IVideoMsg* returned, NetStream* stream);
};

// Video display objects (VideoObject.cpp).
struct STransform;

// What a placed video holds besides its frame number: kept apart so objects of other kinds do
// not carry it.
struct VideoObjectState {
  VideoDecompressor* decompressor = nullptr;
  SBitmapCore bitmap;           // the decoded frame (pixels, or a frame the decompressor supplies)
  int32_t startTime = 0;        // host time of placement, 31 bits
  uint32_t mode = 0;            // configuration flags: 0x2, 0x4, 0x8 overlay modes, 0x10 no decoding
  int32_t nudgeFrame = -1;      // the enclosing timeline's frame at the last seek nudge (mode 0x2)
  uint8_t clear = 0;            // script asked for the shown frame to go
  uint8_t overlayCounted = 0;   // counted in the cached surfaces above (overlay modes)
  uint8_t externalCounted = 0;  // counted in the player's overlay-video count
};

// Placement of a video: start time, an empty bitmap, the embedded decompressor for codec
// bytes 2 and 4 with its metadata, and the player's video mode settled.
void PlaceVideoObject(DisplayHost* host, SObject* object);
// The decompressor and bitmap of a video object go (its release).
void ReleaseVideoObject(SObject* object);
// A video in an overlay mode leaves the overlay counts of the cached surfaces above it.
void LeaveVideoOverlay(SObject* object);
// A video that a stream's decoder shows in an overlay mode joins those counts, once.
void EnterVideoOverlay(SObject* object);
// Decodes the frame the object shows and builds its edges and fill; true when there was
// nothing to do or it succeeded.
bool BuildVideoEdges(SObject* object, const STransform* t, CRaster* raster);
// Asks the object's decompressor for its frame size, else the recorded size, in pixels.
void VideoObjectSize(SObject* object, uint32_t* width, uint32_t* height);

#endif
