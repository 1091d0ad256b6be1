// The VP6 decoder. FLV video carries a crop byte after the header byte: the picture is the
// decoded macroblocks less that many columns (high nibble) and rows (low nibble).
#include "VideoDecoderOn2VP6.h"

#include <new>

#include "VP6Lib.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Decodes VP6 video through an adapter built over a library object, or on the hardware decoder for
// large FLV pictures. GetFrameDimensions and DecompressFrame both strip the FLV header, keep the
// crop amounts in members and open the adapter on first use. Key frames of FLV video set the
// picture size, and the frames between them reuse it. Embedded video has no such header and takes
// its size from the caller's record instead.
const uint8_t kInterFrameBit = 0x80;
const uint32_t kFlvHeaderBytes = 2;  // frame type and codec, then the crop byte

}  // namespace

VideoDecoderOn2VP6::VideoDecoderOn2VP6(IHWFrameDecoder* hardwareModule)
    : VideoDecoderBase(hardwareModule), m_allocator(g_mqAllocator) {
  void* libBlock = IAllocator_Malloc(&m_allocator, sizeof(CVP6Lib));
  // A failed allocation leaves m_adapter null, which EnsureOpen later turns into a refusal to
  // decode.
  if (libBlock == nullptr) return;
  m_lib = new (libBlock) CVP6Lib();
  void* adapterBlock = IAllocator_Malloc(&m_allocator, sizeof(CDecompressVP6));
  if (adapterBlock != nullptr) m_adapter = new (adapterBlock) CDecompressVP6(m_lib);
}

VideoDecoderOn2VP6::~VideoDecoderOn2VP6() {
  // The adapter was given m_lib, so it goes first. Both were made by placement new in allocator
  // memory, hence the explicit destructor call before each free.
  if (m_adapter != nullptr) {
    m_adapter->~CDecompressVP6();
    IAllocator_Free(m_adapter);
  }
  if (m_lib != nullptr) {
    m_lib->~CVP6Lib();
    IAllocator_Free(m_lib);
  }
  DestroyHardware();
}

bool VideoDecoderOn2VP6::EnsureOpen() {
  if (m_adapter == nullptr) return false;
  // Once open, the first test ends the expression, so the open call is not repeated for each
  // frame.
  return m_adapter->IsOpen() || (m_adapter->DecompressVP6Open() == 1 && m_adapter->IsOpen());
}

bool VideoDecoderOn2VP6::IsKeyFrame(const uint8_t* data, uint32_t length) {
  // Expects data past the FLV header: a first byte of 0x7F is a key frame, 0x80 is not.
  return data != nullptr && length > 0 && (data[0] & kInterFrameBit) == 0;
}

bool VideoDecoderOn2VP6::ReadCroppedSize(const uint8_t* payload, uint32_t length, int32_t* frameType, int32_t* width,
                                         int32_t* height) {
  // Needs an open adapter and crop members already set from this packet. A 320 by 240 picture with
  // crop byte 0x08 comes out as 320 by 232.
  if (m_adapter->DecompressVP6GetFrameAttributes(payload, length, frameType, width, height) != kVP6Ok) return false;
  *width -= m_cropColumns;
  *height -= m_cropRows;
  return true;
}

int32_t VideoDecoderOn2VP6::GetFrameDimensions(DecoderData& data) {
  PayloadView payload(data);
  if (data.isEmbeddedVideo || payload.length < kFlvHeaderBytes || !IsFlvVideoHeader(payload.data[0], kFlvCodecVP6))
    return 0;
  m_cropColumns = payload.data[1] >> 4;
  m_cropRows = payload.data[1] & 0x0F;
  payload.Skip(kFlvHeaderBytes);
  if (!EnsureOpen()) return 0;
  // Any other frame reports the size kept from earlier, which is 0 by 0 on a new decoder.
  if (IsKeyFrame(payload.data, payload.length)) {
    int32_t type = 0;
    if (!ReadCroppedSize(payload.data, payload.length, &type, &m_width, &m_height)) return 0;
  }
  data.height = static_cast<uint32_t>(m_height);
  data.width = static_cast<uint32_t>(m_width);
  return 1;
}

int32_t VideoDecoderOn2VP6::DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) {
  PayloadView payload(data);
  if (data.isEmbeddedVideo) {
    m_width = static_cast<int32_t>(data.width);
    m_height = static_cast<int32_t>(data.height);
    // A nibble gives 0 to 15, so a pair of -1 cannot come from a crop byte and marks embedded
    // video for DecompressVideo.
    m_cropColumns = -1;
    m_cropRows = -1;
  } else {
    if (payload.length < kFlvHeaderBytes || !IsFlvVideoHeader(payload.data[0], kFlvCodecVP6)) return 0;
    m_cropColumns = payload.data[1] >> 4;
    m_cropRows = payload.data[1] & 0x0F;
    payload.Skip(kFlvHeaderBytes);
  }
  return DecompressVideo(data, render, payload.data, payload.length);
}

int32_t VideoDecoderOn2VP6::DecompressVideo(DecoderData& data, kx::marquee::RenderInfo& render, const uint8_t* payload,
                                            uint32_t length) {
  if (!EnsureOpen()) return 0;
  bool flvVideo = !(m_cropColumns == -1 && m_cropRows == -1);
  if (flvVideo && IsKeyFrame(payload, length)) {
    int32_t type = 0;
    if (!ReadCroppedSize(payload, length, &type, &m_width, &m_height)) return 0;
    if (!m_setUpDone) {
      // Both sides must exceed their limits; a picture that is only wide, or only tall, stays in
      // software.
      if (m_hardwareModule != nullptr && m_width > kSoftwareMaxWidth && m_height > kSoftwareMaxHeight)
        SetUpHardware(DecoderType_On2VP6, data, render);
      else
        m_setUpDone = true;
    }
  }
  // The object decides the path, so a set-up that leaves it null still gets this frame decoded in
  // software.
  if (m_hardwareObject == nullptr) {
    if (m_adapter->DecompressVP6Frame(payload, length, nullptr, m_width, m_height) != kVP6Ok) return 0;
  } else if (!DecodeOnHardware(data, payload, length)) {
    return 0;
  }
  data.height = static_cast<uint32_t>(m_height);
  data.width = static_cast<uint32_t>(m_width);
  ++m_decodedFrames;
  return 1;
}

int32_t VideoDecoderOn2VP6::BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  // Reports success without writing to destination, because the software record does not hold a
  // hardware-decoded picture.
  if (m_hardwareObject != nullptr) return 1;
  if (m_adapter == nullptr || m_adapter->Record() == nullptr) return 0;
  BlitRecordRow(m_adapter->Record(), x, y, count, destination);
  return 1;
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
