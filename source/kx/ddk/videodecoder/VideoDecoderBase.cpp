// The shared hardware handling of the decoder classes.
#include "VideoDecoderBase.h"

#include "ColorConverter.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// Carries the hardware side of the decoders and the clipped row blit they share. This overload
// supplies an empty RenderInfo and calls the two-argument form, which the concrete decoder
// implements. The hardware object is made on demand by SetUpHardware, used by DecodeOnHardware and
// the blit forwards, and given back by DestroyHardware. While it is null, the forwards answer 0.
int32_t VideoDecoderBase::DecompressFrame(DecoderData& data) {
  kx::marquee::RenderInfo render = kx::marquee::RenderInfo();
  return DecompressFrame(data, render);
}

int32_t VideoDecoderBase::getBlitInfo(kx::marquee::BlitInfo* info) {
  return m_hardwareObject == nullptr ? 0 : m_hardwareObject->getBlitInfo(info);
}

int32_t VideoDecoderBase::BitBlit(kx::marquee::BlitInfo* source, kx::marquee::BlitInfo* destination, int32_t flag) {
  return m_hardwareObject == nullptr ? 0 : m_hardwareObject->BitBlit(source, destination, flag);
}

// Needs a hardware module. A new object is initialised in the same call. Success leaves
// m_setUpDone false, so a caller that tests the flag comes back here with its next frame.
void VideoDecoderBase::SetUpHardware(DecoderType type, DecoderData& data, kx::marquee::RenderInfo& render) {
  if (m_hardwareObject == nullptr) {
    m_hardwareObject = m_hardwareModule->CreateHWDecoder(type);
    if (m_hardwareObject == nullptr) {
      m_setUpDone = true;
      return;
    }
  }
  if (!m_hardwareObject->Initialize(type, data, render)) m_setUpDone = true;
}

// The hardware object must exist. The extra values go in before the decode they belong to, and
// FinishFrame runs only for a frame that decoded.
bool VideoDecoderBase::DecodeOnHardware(const DecoderData& data, const uint8_t* payload, uint32_t length) {
  m_hardwareObject->SetExtraValues(data.message.extraValue1, data.message.extraValue2);
  if (!m_hardwareObject->Decode(payload, length)) return false;
  m_hardwareObject->FinishFrame();
  return true;
}

// Stops the object before returning it to the module that made it. Nulling the pointer lets a
// derived destructor call this and the base destructor call it again.
void VideoDecoderBase::DestroyHardware() {
  if (m_hardwareObject == nullptr) return;
  m_hardwareObject->Stop();
  m_hardwareModule->DestroyHWDecoder(m_hardwareObject);
  m_hardwareObject = nullptr;
}

void VideoDecoderBase::BlitRecordRow(const DecodedFrameRecord* record, int32_t x, int32_t y, int32_t count,
                                     uint32_t* destination) {
  // The host learns the frame size before it decodes; a stream that changed size since must
  // not make a row read outside the planes.
  bool hasFrame = record->planes != nullptr && record->planes[kPlaneY] != nullptr;
  if (hasFrame) {
    if (y < 0 || y >= record->height || x >= record->width || count <= 0) return;
    if (x < 0) {
      // Moves the destination by the pixels cut off on the left, so the rest keep their place: x =
      // -3 with count 10 becomes x = 0, count 7, writing from the fourth pixel.
      destination -= x;
      count += x;
      x = 0;
    }
    // Tested again because a span wholly left of the picture has just shrunk to nothing: x = -10
    // with count 4 gives -6.
    if (count <= 0) return;
    // Cuts the right end: at x = 300 in a width of 320, a count of 50 becomes 20.
    if (count > record->width - x) count = record->width - x;
  }
  BlitYUVto32(record, x, y, count, destination);
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
