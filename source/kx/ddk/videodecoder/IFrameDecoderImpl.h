// The decoder module object: makes and destroys decoders, and holds the hardware decoder module
// when the kernel has one.
#ifndef VIREO_VIDEODECODER_IFRAMEDECODERIMPL_H
#define VIREO_VIDEODECODER_IFRAMEDECODERIMPL_H

#include "FrameworkMemory.h"
#include "kx/ddk/IFrameDecoder.h"

namespace kx {
namespace ddk {
namespace videodecoder {

class IFrameDecoderImpl : public IFrameDecoder, public FrameworkObject {
 public:
  IFrameDecoderImpl();
  ~IFrameDecoderImpl() override;

  VideoDecoder* CreateDecoder(DecoderType type) override;
  void DestroyDecoder(VideoDecoder* decoder) override;

 private:
  IHWFrameDecoder* m_hardwareModule = nullptr;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
