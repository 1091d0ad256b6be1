// Images the host decodes for the engine: the requests waiting for the host, found again by
// their id when the host asks for the buffer to decode into and when it reports the end.
#ifndef VIREO_CORE_STREAMIMAGEMANAGER_H
#define VIREO_CORE_STREAMIMAGEMANAGER_H

#include "public/ZI_Image.h"

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
struct SCharacter;

// One image handed to the host. Fields keep the order of the request record; the id is a
// number of its own rather than the record's address, which does not fit 32 bits on a
// 64-bit build.
struct StreamImageRequest {
  ScriptPlayer* requestMovie;
  void* writer;  // writer of a loaded image's synthetic movie (not used by bitmap tags)
  ZI_ImageBuffer imageBuffer;
  void* requestStream;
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

  // Loaded image files are not decoded by the host yet: their data stays unused.
  void HandleStreamImageData(ScriptPlayer* movie) { (void)movie; }

 private:
  void UnlockBitmap(StreamImageRequest* request);

  CorePlayer* player;
  StreamImageRequest* requests[kMaxRequests] = {};
  uint32_t lastId = 0;
};

#endif
