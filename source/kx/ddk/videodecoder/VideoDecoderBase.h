// What the three decoder classes share: the hardware decoder module and object, the set-up
// decision, the forwarding of the hardware-only operations, and the row blit over a record.
#ifndef VIREO_VIDEODECODER_VIDEODECODERBASE_H
#define VIREO_VIDEODECODER_VIDEODECODERBASE_H

#include "DecodedFrameRecord.h"
#include "FrameworkMemory.h"
#include "kx/ddk/IFrameDecoder.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// Sorenson and VP6 pictures larger than this on both sides go to the hardware decoder when
// there is one; smaller ones stay in software.
constexpr int32_t kSoftwareMaxWidth = 320;
constexpr int32_t kSoftwareMaxHeight = 240;

class VideoDecoderBase : public VideoDecoder, public FrameworkObject {
 public:
  explicit VideoDecoderBase(IHWFrameDecoder* hardwareModule) : m_hardwareModule(hardwareModule) {}
  ~VideoDecoderBase() override { DestroyHardware(); }

  int32_t DecompressFrame(DecoderData& data) override;
  using VideoDecoder::DecompressFrame;
  int32_t getBlitInfo(kx::marquee::BlitInfo* info) override;
  int32_t BitBlit(kx::marquee::BlitInfo* source, kx::marquee::BlitInfo* destination, int32_t flag) override;
  bool IsHWDecoding() override { return m_hardwareObject != nullptr; }
  IHWFrameDecoder* GetHWDecoderModule() override { return m_hardwareModule; }
  // Sorenson and VP6 pictures come out in the order they go in: nothing is held back.
  int32_t DrainFrame() override { return 0; }
  // The record the row blits read (after the slots of VideoDecoder, so their order stands);
  // null when the decoder has none.
  virtual const DecodedFrameRecord* CurrentFrameRecord() const = 0;

 protected:
  // Makes the hardware object when there is none (a refusal settles the set-up), else
  // initialises it with this frame (a failure settles the set-up, keeping the object).
  void SetUpHardware(DecoderType type, DecoderData& data, kx::marquee::RenderInfo& render);
  // Sorenson and VP6 frames on the hardware: extra values, decode, present.
  bool DecodeOnHardware(const DecoderData& data, const uint8_t* payload, uint32_t length);
  void DestroyHardware();
  // Converts a span of the record's frame; pixels outside the decoded picture are left alone.
  static void BlitRecordRow(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count,
                            uint32_t* destination);

  IHWFrameDecoder* m_hardwareModule;
  IHWDecoder* m_hardwareObject = nullptr;
  bool m_setUpDone = false;
};

// The payload of a message, which a decoder may step past its header bytes.
struct PayloadView {
  const uint8_t* data;
  uint32_t length;

  explicit PayloadView(const DecoderData& record) : data(record.message.payload), length(record.message.length) {}
  bool Skip(uint32_t count) {
    if (data == nullptr || length < count) return false;
    data += count;
    length -= count;
    return true;
  }
};

// Message payloads of FLV video start with a byte holding the frame type (high nibble, never 0)
// and the codec id (low nibble). A frame of another codec is refused rather than misread.
const uint8_t kFirstFrameTypeByte = 16;
enum { kFlvCodecSorenson = 2, kFlvCodecVP6 = 4, kFlvCodecH264 = 7 };

inline bool IsFlvVideoHeader(uint8_t byte, uint8_t codecId) {
  return byte >= kFirstFrameTypeByte && (byte & 0x0F) == codecId;
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
