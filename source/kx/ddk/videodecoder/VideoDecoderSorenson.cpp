// The Sorenson decoder: the adapter is opened small and re-opened at each new picture size; large
// pictures go to the hardware decoder when there is one.
#include "VideoDecoderSorenson.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Decodes Sorenson H.263 through one adapter handle, which is also the record of the decoded
// picture. Each payload's own header gives its type and size, and DecompressVideo uses that size
// to choose between hardware and software on the first frame. When a decode reports a changed
// size, the adapter is closed, opened at the new size and given the same payload once more.
const int32_t kInitialWidth = 128;
const int32_t kInitialHeight = 96;

}  // namespace

VideoDecoderSorenson::VideoDecoderSorenson(IHWFrameDecoder* hardwareModule)
    : VideoDecoderBase(hardwareModule), m_allocator(g_mqAllocator) {
  Create(kInitialWidth, kInitialHeight);
}

VideoDecoderSorenson::~VideoDecoderSorenson() { Destroy(); }

void VideoDecoderSorenson::Create(int32_t width, int32_t height) {
  // The result may be null, so the methods that use the adapter test it first.
  m_adapter = DecompressOpen(width, height, &m_allocator);
}

void VideoDecoderSorenson::Destroy() {
  DecompressClose(m_adapter);
  // Keeps a later call from using or closing the old handle again.
  m_adapter = nullptr;
}

void VideoDecoderSorenson::ReopenAt(int32_t width, int32_t height) {
  // Closing first discards the last decoded picture, and a record pointer taken from
  // CurrentFrameRecord before this is stale.
  Destroy();
  Create(width, height);
}

bool VideoDecoderSorenson::IsKeyFrame(const uint8_t* data, uint32_t length) {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  if (m_adapter == nullptr) return false;
  // Type 0 is the key frame; a header that cannot be read counts as not one.
  return DecompressGetFrameAttributes(m_adapter, data, length, &type, &width, &height) == 0 && type == 0;
}

int32_t VideoDecoderSorenson::GetFrameDimensions(DecoderData& data) {
  PayloadView payload(data);
  if (m_adapter == nullptr || data.isEmbeddedVideo || payload.length == 0 ||
      !IsFlvVideoHeader(payload.data[0], kFlvCodecSorenson))
    return 0;
  // Only the one FLV header byte goes; unlike VP6, no crop byte follows it.
  payload.Skip(1);
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  if (DecompressGetFrameAttributes(m_adapter, payload.data, payload.length, &type, &width, &height) != 0) return 0;
  data.height = static_cast<uint32_t>(height);
  data.width = static_cast<uint32_t>(width);
  return 1;
}

int32_t VideoDecoderSorenson::DecompressFrame(DecoderData& data, kx::marquee::RenderInfo& render) {
  PayloadView payload(data);
  if (!data.isEmbeddedVideo) {
    if (payload.length == 0 || !IsFlvVideoHeader(payload.data[0], kFlvCodecSorenson)) return 0;
    payload.Skip(1);
  }
  return DecompressVideo(data, render, payload.data, payload.length);
}

int32_t VideoDecoderSorenson::DecompressVideo(DecoderData& data, kx::marquee::RenderInfo& render,
                                              const uint8_t* payload, uint32_t length) {
  // One re-open settles a size change; a second would mean the kit disagrees with itself.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Tested on each pass, since the re-open at the end of the first may have failed.
    if (m_adapter == nullptr) return 0;
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (DecompressGetFrameAttributes(m_adapter, payload, length, &type, &width, &height) != 0) return 0;
    if (!m_setUpDone) {
      bool large = width > kSoftwareMaxWidth && height > kSoftwareMaxHeight;
      if (m_hardwareModule != nullptr && large) {
        SetUpHardware(DecoderType_Sorenson, data, render);
      } else {
        // Replaces the small adapter from the constructor with one of the stream's real size
        // before the first software decode.
        ReopenAt(width, height);
        m_setUpDone = true;
        if (m_adapter == nullptr) return 0;
      }
    }
    int32_t result = 0;
    if (m_hardwareObject != nullptr) {
      if (!DecodeOnHardware(data, payload, length)) return 0;
      bool sameSize = data.height == static_cast<uint32_t>(height) && data.width == static_cast<uint32_t>(width);
      // Reuses the software decoder's result code, so a size mismatch on hardware takes the same
      // retry path below.
      result = sameSize ? 0 : kH263SizeChangedResult;
    } else {
      // The leading :: reaches the library function; without it the name would resolve to this
      // class's own DecompressFrame methods.
      result = ::DecompressFrame(m_adapter, payload, length, nullptr);
    }
    // Stored before the result is judged, so the record carries the stream's size even when this
    // returns 0.
    data.height = static_cast<uint32_t>(height);
    data.width = static_cast<uint32_t>(width);
    if (result == 0) return 1;
    if (result != kH263SizeChangedResult) return 0;
    ReopenAt(width, height);
  }
  return 0;
}

int32_t VideoDecoderSorenson::BlitRow(int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  if (m_hardwareObject != nullptr) return 1;
  if (m_adapter == nullptr) return 0;
  BlitRecordRow(m_adapter, x, y, count, destination);
  return 1;
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
