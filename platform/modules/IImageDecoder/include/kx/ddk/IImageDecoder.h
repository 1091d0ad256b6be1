// The image decoder module: JPEG and PNG images decoded on the module's own thread into a plane
// its client provides, with progress reported back through the client's request interface.
#ifndef KX_DDK_IIMAGEDECODER_H
#define KX_DDK_IIMAGEDECODER_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"
#include "kx/marquee/Plane.h"

namespace kx {
namespace marquee {
class MemoryWatchdog;
}

namespace ddk {
namespace imagedecoder {

enum ImageType : uint32_t {
  kImageType_JPEG = 0,
  kImageType_PNG = 1,
};

// 0 and 3 are the results a client acts on; the others say why a stage failed.
enum DecodeResult : int32_t {
  kDecodeResult_OK = 0,
  kDecodeResult_NotDone = 1,
  kDecodeResult_Failed = 2,
  kDecodeResult_Cancelled = 3,
  kDecodeResult_TooLarge = 4,
  kDecodeResult_NoTarget = 5,
};

// Implemented by the client: what the decoder asks about one image, and where it reports.
// The Notify operations are called on the decoder's thread.
class DecodeRequest {
 public:
  virtual ImageType GetImageType() = 0;
  virtual const uint8_t* GetData() = 0;
  virtual uint32_t GetDataLength() = 0;
  // The plane the pixels go to, at GetWidth by GetHeight.
  virtual kx::marquee::Plane* GetTargetPlane() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  // The image is decoded at 1/scale of its size (1 for no scaling).
  virtual uint32_t GetScaleFactor() = 0;
  virtual void GetUnscaledDims(uint32_t* width, uint32_t* height) = 0;
  virtual kx::marquee::ColorFormat GetColorFormat() = 0;
  virtual bool HasAlpha() = 0;
  virtual kx::marquee::MemoryWatchdog* GetMemoryWatchdog() = 0;
  virtual void NotifyImageHeaderDecodeComplete(DecodeResult result, uint32_t width, uint32_t height,
                                               kx::marquee::ColorFormat format, bool alpha) = 0;
  virtual void NotifyImageDataDecodeComplete(DecodeResult result) = 0;
  // A plane at the unscaled size, for a decoder that must decode whole before it reduces.
  virtual kx::marquee::Plane* GetScaledUpTargetPlane() = 0;
  virtual void DestroyOffscreenPlane(kx::marquee::Plane* plane) = 0;

 protected:
  virtual ~DecodeRequest() {}
};

// The module's side of one image. The decode operations return at once; the result arrives
// through the client's Notify operations.
class ImageDecoderRequest {
 public:
  virtual kx::core::KXError DecodeHeader() = 0;
  virtual kx::core::KXError DecodeData() = 0;
  // A stage in progress or asked for later ends with kDecodeResult_Cancelled.
  virtual kx::core::KXError Cancel() = 0;
  // The size the image is decoded at for a scale: floor(width / scale) by floor(height / scale).
  virtual kx::core::KXError GetScaledDims(uint32_t scale, uint32_t* width, uint32_t* height) = 0;

 protected:
  virtual ~ImageDecoderRequest() {}
};

class IImageDecoder : public kx::core::IKXModule {
 public:
  // Null when out of memory. The client's request outlives the module's.
  virtual ImageDecoderRequest* CreateDecodeRequest(DecodeRequest* client) = 0;
  // Waits while the decoder's thread works on the request; null is ignored.
  virtual void DestroyDecodeRequest(ImageDecoderRequest* request) = 0;
};

// Images larger than this on a side are refused at the header.
const uint32_t kMaxImageSide = 65535;

}  // namespace imagedecoder
}  // namespace ddk
}  // namespace kx

#endif
