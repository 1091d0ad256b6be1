// Images the host decodes for the engine: the requests waiting for the host, found again by
// their id when the host asks for the buffer to decode into and when it reports the end.
#ifndef VIREO_CORE_STREAMIMAGEMANAGER_H
#define VIREO_CORE_STREAMIMAGEMANAGER_H

#include "public/ZI_Image.h"

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
class SwfDataParser;
class URLStream;
struct SCharacter;

// One image handed to the host. Fields keep the order of the request record; the id is a
// number of its own rather than the record's address, which does not fit 32 bits on a
// 64-bit build.
struct StreamImageRequest {
  ScriptPlayer* requestMovie;
  SwfDataParser* writer;  // writer of a loaded image's synthetic movie (not used by bitmap tags)
  ZI_ImageBuffer imageBuffer;
  uint32_t requestStream;  // id of the URL stream that brought a loaded image, 0 for none
  ZI_ImageInfo imageInfo;
  SCharacter* requestCharacter;  // the bitmap character of a bitmap-tag decode
  int32_t requestType;           // the bitmap tag's code
  uint32_t id;
  uint8_t bitmapLocked;  // the character's pixels are locked for the host to write
  uint8_t decoded;       // the host reported success
};

class StreamImageManager {
 public:
  static constexpr int kMaxRequests = 8;

  explicit StreamImageManager(CorePlayer* owner) : player(owner) {}
  ~StreamImageManager();
  StreamImageManager(const StreamImageManager&) = delete;
  StreamImageManager& operator=(const StreamImageManager&) = delete;

  // A zeroed request with a fresh id, or null when none can be made.
  StreamImageRequest* CreateImageRequest();
  StreamImageRequest* GetStreamImageRequest(uint32_t id) const;
  void RemoveImageRequest(StreamImageRequest* request, bool cancelAtHost);

  // The host's side of a decode: where to write the pixels, and the end of the decode.
  ZI_ImageBuffer* GetDecodeImageBuffer(uint32_t id, const ZI_ImageInfo* info);
  void ImageDecodeNotify(uint32_t id, int32_t error);

  // A loaded image file has arrived whole in the movie's data buffer: a baseline JPEG is
  // wrapped for the engine's own decoder when the host asks for that, anything else goes to
  // the host's decoder, whose pixels land in a synthetic movie the loading movie then plays.
  void HandleStreamImageData(ScriptPlayer* movie, URLStream* stream);
  // The synthetic movie of a loaded image around the request's image information (raw mode:
  // *pixels gets the room left for width x 4 x height pixel bytes, null when the writer's
  // buffer cannot hold them) or around the JPEG file (jpegMode). False without a writer.
  bool WrapImageDataToSWF(StreamImageRequest* request, uint8_t** pixels, const uint8_t* jpeg, uint32_t jpegLength,
                          bool jpegMode);
  // The stream that brought a loaded image closes now that its image is settled.
  void MarkStreamComplete(uint32_t streamId);

  // The buffer a raw-mode image movie needs besides its pixels (frames up to 2880 pixels).
  static constexpr uint32_t kImageMovieOverhead = 122;
  // The widest and tallest frame of an image movie, in pixels.
  static constexpr uint32_t kImageFrameLimit = 2880;
  // Writes an image movie for a movie of receiverVersion. Raw mode (jpeg null): the pixel
  // room (width x 4 x height) is reserved and its offset stored in *pixelOffset, or 0 when
  // the writer's buffer does not hold it; the writer never grows once the room is reserved
  // when it was sized beforehand. JPEG mode: the file follows the bitmap tag's id.
  static void WriteImageMovie(SwfDataParser* writer, int receiverVersion, const ZI_ImageInfo& info, const uint8_t* jpeg,
                              uint32_t jpegLength, uint32_t* pixelOffset);

 private:
  void UnlockBitmap(StreamImageRequest* request);
  // Errors of a loaded image: the code, and 8 besides when the movie is the root movie.
  void NotifyImageError(ScriptPlayer* movie, int code);
  ZI_ImageBuffer* GetLoadedImageBuffer(StreamImageRequest* request, const ZI_ImageInfo& info);
  // The request's synthetic movie becomes its movie's script.
  void FinishLoadedImage(StreamImageRequest* request);

  CorePlayer* player;
  StreamImageRequest* requests[kMaxRequests] = {};
  uint32_t lastId = 0;
};

#endif
