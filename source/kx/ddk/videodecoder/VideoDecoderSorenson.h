// The Sorenson H.263 decoder (decoder type 1).
#ifndef VIREO_VIDEODECODER_VIDEODECODERSORENSON_H
#define VIREO_VIDEODECODER_VIDEODECODERSORENSON_H

#include "SorensonDecompress.h"
#include "VideoDecoderBase.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// Declares the Sorenson decoder, whose m_adapter is both the decoding handle and the frame record
// that CurrentFrameRecord returns. The constructor opens it and a change of picture size replaces
// it. Callers should therefore fetch the record again after each DecompressFrame instead of
// keeping the pointer.
class VideoDecoderSorenson : public VideoDecoderBase {
 public:
  explicit VideoDecoderSorenson(IHWFrameDecoder* hardwareModule);
  ~VideoDecoderSorenson() override;

  DecoderType GetDecoderType() override { return DecoderType_Sorenson; }
  bool IsKeyFrame(const uint8_t* data, uint32_t length) override;
  int32_t GetFrameDimensions(DecoderData& data) override;
  int32_t DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) override;
  using VideoDecoderBase::DecompressFrame;
  const DecodedFrameRecord* CurrentFrameRecord() const override { return m_adapter; }
  int32_t BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) override;
  // There is nothing to do here, and the answer is 1, where the VP6 decoder gives 0.
  int32_t Flush() override { return 1; }

  void Create(int32_t width, int32_t height);
  void Destroy();

 private:
  int32_t DecompressVideo(DecoderData& data, kx::marquee::RenderInfo& render, const uint8_t* payload, uint32_t length);
  void ReopenAt(int32_t width, int32_t height);

  IAllocator m_allocator;
  DecodedFrameRecord* m_adapter = nullptr;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
