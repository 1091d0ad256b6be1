// The H.264 decoder. In software it unpacks FLV AVC packets into NAL units for the software
// decoder, and points its frame record at the planes of the decoder's output buffer.
#include "VideoDecoderH264.h"

#include <android/log.h>

#include "AvcPacket.h"
#include "AvcSequenceParameters.h"
#include "ColorConverter.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// The decoder's life (made, set up, flushed, each picture fetched) is logged at debug level:
// error lines are kept for decoding that fails, so that a clip that plays says nothing.
const char kTag[] = "VideoDecoderH264";

bool IsAnnexB(const uint8_t* data, uint32_t length) {
  return length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

}  // namespace

VideoDecoderH264::VideoDecoderH264(IHWFrameDecoder* hardwareModule)
    : VideoDecoderBase(hardwareModule), m_allocator(g_mqAllocator) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::VideoDecoderH264()");
  m_frameRecord = static_cast<DecodedFrameRecord*>(IAllocator_Malloc(&m_allocator, sizeof(DecodedFrameRecord)));
  m_colorTable = OpenColorConverter(&m_allocator);
  if (m_frameRecord != nullptr) {
    GlintMemSet(m_frameRecord, 0, sizeof *m_frameRecord);
    m_frameRecord->planes = m_framePlanes;
    m_frameRecord->byteSamples = 1;
    m_frameRecord->colorTable = m_colorTable;
  }
}

VideoDecoderH264::~VideoDecoderH264() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::~VideoDecoderH264()");
  ReleaseOutputFrame();
  IAllocator_Free(m_frameRecord);
  CloseColorConverter(m_colorTable);
  Destroy();
  DestroyHardware();
}

void VideoDecoderH264::Create() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::Create()");
  if (m_software != nullptr) return;
  m_software = new AndroidAVCDecoder();
  if (m_software != nullptr && m_hardwareObject == nullptr) m_software->start();
}

void VideoDecoderH264::Destroy() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::Destroy()");
  if (m_software == nullptr) return;
  if (m_hardwareObject == nullptr) m_software->stop();
  delete m_software;
  m_software = nullptr;
}

bool VideoDecoderH264::IsKeyFrame(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0 || m_software == nullptr) return false;
  return m_software->checkIDRFrame(data, length);
}

namespace {

struct FirstSequenceParameters {
  AndroidAVCDecoder* decoder;
  uint32_t width;
  uint32_t height;
};

bool MeasureFirstSps(void* context, const uint8_t* nal, uint32_t size) {
  FirstSequenceParameters* first = static_cast<FirstSequenceParameters*>(context);
  if ((nal[0] & kNalTypeMask) != kNalSequenceParameterSet) return true;
  first->decoder->getFrameDimension(nal, size, &first->width, &first->height);
  return false;
}

}  // namespace

int32_t VideoDecoderH264::GetFrameDimensions(DecoderData& data) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::GetFrameDimensions() : isEmbeddedVideo(%d)",
                      data.isEmbeddedVideo);
  PayloadView payload(data);
  if (m_software == nullptr || data.isEmbeddedVideo || payload.length == 0 ||
      !IsFlvVideoHeader(payload.data[0], kFlvCodecH264))
    return 0;
  // A configuration record names its own size; other packets show the last size activated.
  FirstSequenceParameters first = {m_software, m_software->width(), m_software->height()};
  if (payload.length > kAvcPacketHeaderBytes && payload.data[1] == kAvcSequenceHeader) {
    first.width = 0;
    first.height = 0;
    uint32_t lengthSize = 0;
    WalkAvcConfiguration(payload.data + kAvcPacketHeaderBytes, payload.length - kAvcPacketHeaderBytes, &lengthSize,
                         MeasureFirstSps, &first);
  }
  if (first.width == 0 || first.height == 0) return 0;
  data.height = first.height;
  data.width = first.width;
  return 1;
}

void VideoDecoderH264::ReleaseOutputFrame() {
  if (m_outputFrame == nullptr) return;
  m_software->releaseOutFrame(m_outputFrame);
  m_outputFrame = nullptr;
  for (void*& plane : m_framePlanes) plane = nullptr;
}

int32_t VideoDecoderH264::DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) {
  if (m_setUpDone) {
    if (m_hardwareObject == nullptr) ReleaseOutputFrame();
  } else if (m_hardwareModule != nullptr) {
    SetUpHardware(DecoderType_H264, data, render);
    if (m_hardwareObject == nullptr) Create();
  } else {
    Create();
    m_setUpDone = true;
  }
  PayloadView payload(data);
  if (m_hardwareObject != nullptr)
    return m_hardwareObject->DecodeTimed(payload.data, payload.length, data.message.timeMs);
  return DecodeInSoftware(payload.data, payload.length);
}

bool VideoDecoderH264::DecodeUnit(void* context, const uint8_t* nal, uint32_t size) {
  return static_cast<AndroidAVCDecoder*>(context)->decodeFrame(nal, size) == 1;
}

int32_t VideoDecoderH264::DecodeInSoftware(const uint8_t* payload, uint32_t length) {
  if (m_software == nullptr || payload == nullptr) return 0;
  if (IsAnnexB(payload, length)) return m_software->decodeFrame(payload, length);
  if (length <= kAvcPacketHeaderBytes || !IsFlvVideoHeader(payload[0], kFlvCodecH264)) return 0;
  const uint8_t* body = payload + kAvcPacketHeaderBytes;
  uint32_t bodyLength = length - kAvcPacketHeaderBytes;
  switch (payload[1]) {
    case kAvcSequenceHeader:
      return WalkAvcConfiguration(body, bodyLength, &m_lengthSize, DecodeUnit, m_software) ? 1 : 0;
    case kAvcNalUnits:
      return WalkAvcNalUnits(body, bodyLength, m_lengthSize, DecodeUnit, m_software) ? 1 : 0;
    default:
      return 0;
  }
}

// The output buffer holds Y, U and V at the decoder's size; a buffer too small for that size
// (a stream whose parameter sets disagree with its pictures) is not shown.
void VideoDecoderH264::FetchOutputFrame() {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  m_outputFrame = m_software->getOutFrame(&data, &size, false);
  if (m_outputFrame == nullptr) return;
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::BlitRow()");
  uint64_t width = m_software->width();
  uint64_t height = m_software->height();
  uint64_t lumaSize = width * height;
  if (width == 0 || lumaSize + lumaSize / 2 > size) {
    ReleaseOutputFrame();
    return;
  }
  m_frameRecord->width = static_cast<int32_t>(width);
  m_frameRecord->height = static_cast<int32_t>(height);
  m_frameRecord->yStride = static_cast<int32_t>(width);
  m_frameRecord->uvStride = static_cast<int32_t>(width / 2);
  m_framePlanes[kPlaneY] = data;
  m_framePlanes[kPlaneU] = data + lumaSize;
  m_framePlanes[kPlaneV] = data + lumaSize + lumaSize / 4;
}

int32_t VideoDecoderH264::BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  if (m_hardwareObject != nullptr) return 1;
  if (m_frameRecord == nullptr || m_colorTable == nullptr) return 0;
  if (m_outputFrame == nullptr && m_software != nullptr) FetchOutputFrame();
  BlitRecordRow(m_frameRecord, x, y, count, destination);
  return 1;
}

// The kit writes a drained picture into the frame buffer that is not held for showing, so the
// current picture stays shown until a new one replaces it, and stays when none is left.
int32_t VideoDecoderH264::DrainFrame() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::DrainFrame()");
  if (m_hardwareObject != nullptr || m_software == nullptr) return 0;
  if (m_software->drainFrame() != 1) return 0;
  ReleaseOutputFrame();
  return 1;
}

int32_t VideoDecoderH264::Flush() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "VideoDecoderH264::Flush()");
  return 1;
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
