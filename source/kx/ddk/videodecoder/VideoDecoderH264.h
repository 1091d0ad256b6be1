// The H.264 decoder (decoder type 3): the hardware decoder when the module makes one, else the
// software decoder over FLV AVC packets.
#ifndef VIREO_VIDEODECODER_VIDEODECODERH264_H
#define VIREO_VIDEODECODER_VIDEODECODERH264_H

#include "AndroidAVCDecoder.h"
#include "VideoDecoderBase.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// Declares the state and entry points for decoding one H.264 stream. The public overrides answer
// the base interface, while the private helpers split software decoding into handling units and
// fetching or releasing an output frame. CurrentFrameRecord hands out m_frameRecord itself, so a
// caller gets null until a record has been set.
class VideoDecoderH264 : public VideoDecoderBase {
 public:
  explicit VideoDecoderH264(IHWFrameDecoder* hardwareModule);
  ~VideoDecoderH264() override;

  DecoderType GetDecoderType() override { return DecoderType_H264; }
  bool IsKeyFrame(const uint8_t* data, uint32_t length) override;
  int32_t GetFrameDimensions(DecoderData& data) override;
  int32_t DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) override;
  using VideoDecoderBase::DecompressFrame;
  const DecodedFrameRecord* CurrentFrameRecord() const override { return m_frameRecord; }
  int32_t BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) override;
  int32_t Flush() override;
  int32_t DrainFrame() override;

  void Create();
  void Destroy();

 private:
  int32_t DecodeInSoftware(const uint8_t* payload, uint32_t length);
  void ReleaseOutputFrame();
  void FetchOutputFrame();
  // Static so that it can be passed as a plain function pointer; any object it needs has to arrive
  // through context.
  static bool DecodeUnit(void* context, const uint8_t* nal, uint32_t size);

  AndroidAVCDecoder* m_software = nullptr;
  MediaBuffer* m_outputFrame = nullptr;
  DecodedFrameRecord* m_frameRecord = nullptr;
  void* m_framePlanes[kPlaneCount] = {};
  ColorConverter_t* m_colorTable = nullptr;
  IAllocator m_allocator;
  // Starts at 4 for every new decoder.
  uint32_t m_lengthSize = 4;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
