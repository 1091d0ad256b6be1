// The On2 VP6 decoder (decoder type 2).
#ifndef VIREO_VIDEODECODER_VIDEODECODERON2VP6_H
#define VIREO_VIDEODECODER_VIDEODECODERON2VP6_H

#include "DecompressVP6.h"
#include "VideoDecoderBase.h"

// Declares the VP6 decoder, which owns a library object and the adapter that works on it. The
// adapter holds the decoded picture, so CurrentFrameRecord simply passes on the adapter's record.
// Size and crop stay in members between calls because only key frames renew the size.
class CVP6Lib;

namespace kx {
namespace ddk {
namespace videodecoder {

class VideoDecoderOn2VP6 : public VideoDecoderBase {
 public:
  explicit VideoDecoderOn2VP6(IHWFrameDecoder* hardwareModule);
  ~VideoDecoderOn2VP6() override;

  DecoderType GetDecoderType() override { return DecoderType_On2VP6; }
  bool IsKeyFrame(const uint8_t* data, uint32_t length) override;
  int32_t GetFrameDimensions(DecoderData& data) override;
  int32_t DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) override;
  using VideoDecoderBase::DecompressFrame;
  const DecodedFrameRecord* CurrentFrameRecord() const override {
    // The adapter is null when the constructor could not allocate it or the library object.
    return m_adapter == nullptr ? nullptr : m_adapter->Record();
  }
  int32_t BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) override;
  int32_t Flush() override { return 0; }

 private:
  bool EnsureOpen();
  int32_t DecompressVideo(DecoderData& data, kx::marquee::RenderInfo& render, const uint8_t* payload, uint32_t length);
  bool ReadCroppedSize(const uint8_t* payload, uint32_t length, int32_t* frameType, int32_t* width, int32_t* height);

  IAllocator m_allocator;
  CVP6Lib* m_lib = nullptr;
  CDecompressVP6* m_adapter = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_cropColumns = 0;  // -1 for embedded video
  // Set to -1 together with m_cropColumns; the pair is tested as one mark.
  int32_t m_cropRows = 0;
  uint32_t m_decodedFrames = 0;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
