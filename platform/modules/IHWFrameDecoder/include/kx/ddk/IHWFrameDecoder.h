// The hardware video decoder module as the video decoder module calls it. This machine has no such
// module; tests register a fake of their own with the kernel under the name "IHWFrameDecoder".
#ifndef KX_DDK_IHWFRAMEDECODER_H
#define KX_DDK_IHWFRAMEDECODER_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/ddk/FrameDecoderRecords.h"

namespace kx {
namespace ddk {

// One stream decoded and presented by the hardware.
class IHWDecoder {
 public:
  virtual ~IHWDecoder() {}
  virtual bool Initialize(DecoderType type, DecoderData& data, kx::marquee::RenderInfo& render) = 0;
  virtual void Stop() = 0;
  // Sorenson and VP6 frames.
  virtual bool Decode(const uint8_t* data, uint32_t length) = 0;
  // H.264 messages, with their time.
  virtual int32_t DecodeTimed(const uint8_t* data, uint32_t length, uint32_t timeMs) = 0;
  virtual void SetExtraValues(uint16_t first, uint16_t second) = 0;
  // Presents a frame that Decode accepted.
  virtual void FinishFrame() = 0;
  virtual int32_t getBlitInfo(kx::marquee::BlitInfo* info) = 0;
  virtual int32_t BitBlit(kx::marquee::BlitInfo* source, kx::marquee::BlitInfo* destination, int32_t flag) = 0;
};

class IHWFrameDecoder : public kx::core::IKXModule {
 public:
  // Null when the hardware cannot take a stream of that type.
  virtual IHWDecoder* CreateHWDecoder(DecoderType type) = 0;
  virtual void DestroyHWDecoder(IHWDecoder* decoder) = 0;
};

}  // namespace ddk
}  // namespace kx

#endif
