// The video decoder module as its callers see it: the module interface that makes one decoder
// per video stream, and the per-stream decoder interface.
#ifndef KX_DDK_IFRAMEDECODER_H
#define KX_DDK_IFRAMEDECODER_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/ddk/FrameDecoderRecords.h"
#include "kx/ddk/IHWFrameDecoder.h"

namespace kx {
namespace ddk {

class VideoDecoder {
 public:
  virtual ~VideoDecoder() {}
  virtual DecoderType GetDecoderType() = 0;
  virtual bool IsKeyFrame(const uint8_t* data, uint32_t length) = 0;
  // 1 when it wrote the frame's width and height into the record.
  virtual int32_t GetFrameDimensions(DecoderData& data) = 0;
  // Decodes with an all-zero render record.
  virtual int32_t DecompressFrame(DecoderData& data) = 0;
  // 1 when a frame was decoded.
  virtual int32_t DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) = 0;
  // Converts `count` pixels of the decoded frame from (x, y) to 32-bit ARGB; 1 on success.
  virtual int32_t BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) = 0;
  // Called after a seek.
  virtual int32_t Flush() = 0;
  // Only while IsHWDecoding: the hardware decoder's blit description, and a blit by it.
  virtual int32_t getBlitInfo(kx::marquee::BlitInfo* info) = 0;
  virtual int32_t BitBlit(kx::marquee::BlitInfo* source, kx::marquee::BlitInfo* destination, int32_t flag) = 0;
  virtual bool IsHWDecoding() = 0;
  virtual IHWFrameDecoder* GetHWDecoderModule() = 0;
  // At the end of the stream: 1 when the next picture the decoder held back for reordering
  // became the decoded frame, 0 when none is left (the decoded frame stays as it was). Only
  // a decoder that reorders pictures holds any back.
  virtual int32_t DrainFrame() = 0;
};

class IFrameDecoder : public kx::core::IKXModule {
 public:
  // Null for a type that is not one of DecoderType.
  virtual VideoDecoder* CreateDecoder(DecoderType type) = 0;
  // Null is ignored.
  virtual void DestroyDecoder(VideoDecoder* decoder) = 0;
};

}  // namespace ddk
}  // namespace kx

#endif
