// The VP6 kit over libavcodec's vp6f decoder. Key-frame headers are read here so the caller
// learns a frame's size before it decodes; cropping is the caller's business, so the decoder
// always yields whole macroblocks.
#include "VP6Lib.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "LibavPictureDecoder.h"

// Keeps two separate things: the size from the last key frame's header, and a decoder with its
// latest picture. Loading a header needs no running decoder, while decoding fails until
// StartDecoder has succeeded. Stopping or restarting the decoder drops the picture but keeps the
// key-frame size; Init forgets both. The decoder pointer must be null before Init runs, because
// Init begins by deleting it.
CVP6Lib::CVP6Lib() : failed(false), m_decoder(nullptr) { Init(); }

CVP6Lib::~CVP6Lib() { StopDecoder(); }

void CVP6Lib::Init() {
  StopDecoder();
  failed = false;
  m_lastKeyFrame = VP6FrameHeader();
  m_haveKeyFrame = false;
  m_haveYUV = false;
  m_yuv = VP6YUVConfig();
}

bool CVP6Lib::StartDecoder() {
  StopDecoder();
  m_decoder = new (std::nothrow) vireo_codecs::LibavPictureDecoder();
  // A decoder that failed to open is deleted at once, so a non-null m_decoder means an opened one.
  if (m_decoder == nullptr || !m_decoder->Open("vp6f", false)) {
    StopDecoder();
    return false;
  }
  return true;
}

void CVP6Lib::StopDecoder() {
  delete m_decoder;
  m_decoder = nullptr;
  // The planes in m_yuv came from the decoder just deleted, so they must no longer be handed out.
  m_haveYUV = false;
}

bool CVP6Lib::DecodeFrameToYUV(const uint8_t* data, uint32_t length) {
  // Cleared first, so that after a failed decode GetYUVConfig answers zeros instead of the
  // previous picture.
  m_haveYUV = false;
  if (m_decoder == nullptr) return false;
  if (m_decoder->Decode(data, length) != vireo_codecs::LibavPictureDecoder::kPicture) return false;
  vireo_codecs::PicturePlanes picture;
  if (!m_decoder->GetPicture(&picture)) return false;
  m_yuv.yWidth = picture.width;
  m_yuv.yHeight = picture.height;
  m_yuv.yStride = picture.stride[0];
  // Halves round up: a width of 17 gives 9 chroma columns.
  m_yuv.uvWidth = (picture.width + 1) / 2;
  m_yuv.uvHeight = (picture.height + 1) / 2;
  m_yuv.uvStride = picture.stride[1];
  m_yuv.y = const_cast<uint8_t*>(picture.plane[0]);
  m_yuv.u = const_cast<uint8_t*>(picture.plane[1]);
  m_yuv.v = const_cast<uint8_t*>(picture.plane[2]);
  m_haveYUV = true;
  return true;
}

void CVP6Lib::GetYUVConfig(VP6YUVConfig* config) const { *config = m_haveYUV ? m_yuv : VP6YUVConfig(); }

void* CVP6Lib::Allocate(size_t size) { return malloc(size); }

void CVP6Lib::Release(void* block) { free(block); }

namespace {

const uint8_t kInterFrameBit = 0x80;
const uint8_t kSeparatedCoefficientsBit = 0x01;
const uint8_t kFilterHeaderBits = 0x06;
// Tested against the second byte, unlike the coefficient bit of the same value, which belongs to
// the first.
const uint8_t kInterlacedBit = 0x01;
const uint32_t kLastSubVersion = 8;

// A key frame: flags, version, an optional 2-byte coefficient offset, then the stored
// macroblock rows and columns and the displayed ones.
bool ReadKeyFrameSize(const uint8_t* data, uint32_t length, VP6FrameHeader* header) {
  if (length < 2) return false;
  uint8_t version = data[1];
  if ((version >> 3) > kLastSubVersion || (version & kInterlacedBit) != 0) return false;
  bool hasOffset = (data[0] & kSeparatedCoefficientsBit) != 0 || (version & kFilterHeaderBits) == 0;
  uint32_t sizeAt = hasOffset ? 4 : 2;
  // All four size bytes must be present, though only the stored pair is read.
  if (length < sizeAt + 4) return false;
  uint32_t rows = data[sizeAt];
  uint32_t columns = data[sizeAt + 1];
  if (rows == 0 || columns == 0) return false;
  header->frameType = kVP6KeyFrame;
  // Macroblocks are 16 pixels and the header counts in units of 8: 20 columns and 15 rows become
  // 40 and 30, which is 320 x 240.
  header->horizontalCount = columns * 2;
  header->verticalCount = rows * 2;
  return true;
}

}  // namespace

int32_t VP6_LoadFrame(CVP6Lib* lib, const uint8_t* data, uint32_t length, VP6FrameHeader* header) {
  if (lib == nullptr || data == nullptr || length == 0) return 0;
  if ((data[0] & kInterFrameBit) == 0) {
    if (!ReadKeyFrameSize(data, length, header)) return 0;
    // Reached only with a good header, so a malformed key frame leaves the earlier size in force
    // for later inter frames.
    lib->m_lastKeyFrame = *header;
    lib->m_haveKeyFrame = true;
    return 1;
  }
  if (!lib->m_haveKeyFrame) return 0;
  *header = lib->m_lastKeyFrame;
  header->frameType = kVP6InterFrame;
  return 1;
}
