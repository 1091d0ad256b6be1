// Images decoded by the host for the movies that load them: the requests waiting for the
// host, the pixel buffers the host decodes into and the host's report that a decode ended.
// Asking the host to decode (loaded image files, DefineBits tags) and wrapping the pixels
// into a movie come with the loaded-image code, which extends this class; a request that
// decoded keeps its pixels until that code takes them.
#ifndef VIREO_CORE_STREAMIMAGEMANAGER_H
#define VIREO_CORE_STREAMIMAGEMANAGER_H

#include "platform/public/ZI_Fncs.h"

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
struct SCharacter;

struct StreamImageRequest {
  static constexpr uint8_t kWaiting = 0;
  static constexpr uint8_t kDecoded = 1;

  // The request's id towards the host.
  uint32_t id;
  ScriptPlayer* requestMovie;
  // The decode target handed to the host; its pixels are owned by the request.
  ZI_ImageBuffer buffer;
  ZI_ImageInfo info;
  SCharacter* requestCharacter;
  int32_t requestType;
  uint8_t state;
  StreamImageRequest* next;
};

class StreamImageManager {
 public:
  static constexpr int32_t kBytesPerPixel = 4;

  explicit StreamImageManager(CorePlayer* player) : player_(player) {}
  ~StreamImageManager() { RemoveAll(); }
  StreamImageManager(const StreamImageManager&) = delete;
  StreamImageManager& operator=(const StreamImageManager&) = delete;

  void HandleStreamImageData(ScriptPlayer* movie) { (void)movie; }

  // A zeroed request with a fresh id, entered in the table; null without memory.
  StreamImageRequest* CreateImageRequest();
  StreamImageRequest* GetStreamImageRequest(uint32_t id) const;
  // Takes the request out of the table (cancelling it at the host when asked) and frees it
  // with its pixels.
  void RemoveImageRequest(StreamImageRequest* request, bool cancelAtHost);
  void RemoveAll();
  uint32_t Count() const;

  // The buffer the host decodes the request's image into, sized from the info (32-bit
  // pixels, rows of width x 4 bytes); null for an unknown id, a null info, a width or
  // height of 0, or without memory (error 9, and 8 for the root movie; the request goes).
  ZI_ImageBuffer* GetDecodeImageBuffer(uint32_t id, const ZI_ImageInfo* info);
  // The host finished decoding. An error reports 6 (and 8 for the root movie) and drops the
  // request; success premultiplies the pixels by their alpha when the image has alpha and
  // keeps them. An unknown id is ignored.
  void ImageDecodeNotify(uint32_t id, int32_t error);

 private:
  void ReportFailure(StreamImageRequest* request, int code);
  void Premultiply(StreamImageRequest* request);

  CorePlayer* player_;
  StreamImageRequest* head_ = nullptr;
  uint32_t lastId_ = 0;
};

#endif
