// The software H.264 decoder over the AVC kit.
#include "AndroidAVCDecoder.h"

#include <stdlib.h>

#include <android/log.h>

#include "AvcSequenceParameters.h"
#include "media/stagefright/ColorConverter.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Feeds H.264 NAL units to the AVC kit and hands decoded pictures back as reference-counted
// MediaBuffers. The kit calls back through the handle: activateSPS allocates the set of frames,
// and bindFrame gives out their memory by index. decodeNalUnit or drainFrame sets m_outputReady
// when a picture can be fetched; getOutFrame then asks the kit for its index, finds the buffer in
// m_frames and either adds a reference for the caller or makes an ARGB copy. Parameter sets have
// to be decoded before the slices that use them, and buffers obtained from getOutFrame go back
// through releaseOutFrame.
const char kTag[] = "AndroidAVCDecoder";
// One 4:2:0 macroblock takes 16 x 16 luma bytes and two 8 x 8 chroma blocks: 256 + 64 + 64 = 384.
const uint32_t kBytesPerMacroblock = 384;
const uint8_t kStartCode[4] = {0, 0, 0, 1};
// The most pictures an H.264 stream can hold back for reordering.
const int kMaxHeldBackPictures = 16;

// Matches the four-byte form only. The size test comes first so that a shorter buffer is not read
// past its end.
bool StartsWithStartCode(const uint8_t* data, uint32_t size) {
  return size >= 4 && data[0] == kStartCode[0] && data[1] == kStartCode[1] && data[2] == kStartCode[2] &&
         data[3] == kStartCode[3];
}

// The kit takes signed sizes, so a larger count is capped at INT32_MAX instead of turning negative
// in the cast.
int32_t AsKitSize(uint32_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

}  // namespace

// The static callbacks get this object back through userData, so it has to stay at the same
// address for as long as the kit uses the handle.
AndroidAVCDecoder::AndroidAVCDecoder() : m_handle() {
  m_handle.userData = this;
  m_handle.CBAVC_ActivateSPS = ActivateSPSWrapper;
  m_handle.CBAVC_BindFrame = BindFrameWrapper;
  m_handle.CBAVC_UnbindFrame = UnbindFrame;
  m_handle.CBAVC_Malloc = Malloc;
  m_handle.CBAVC_Free = Free;
}

AndroidAVCDecoder::~AndroidAVCDecoder() {
  releaseFrames();
  PVAVCCleanUpDecoder(&m_handle);
}

int32_t AndroidAVCDecoder::start() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AndroidAVCDecoder::start()");
  PVAVCDecReset(&m_handle);
  m_started = true;
  return 1;
}

int32_t AndroidAVCDecoder::stop() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AndroidAVCDecoder::stop()");
  releaseFrames();
  m_started = false;
  // Makes getOutFrame answer null until a slice or a drain after this point reports a new picture.
  m_outputReady = false;
  return 1;
}

void AndroidAVCDecoder::releaseFrames() {
  for (MediaBuffer* frame : m_frames) {
    // A caller may still hold a reference to this buffer after the decoder lets go, so the buffer
    // must not keep a pointer to the decoder.
    frame->setObserver(nullptr);
    frame->release();
  }
  m_frames.clear();
}

// Folds the decodeNalUnit results into 1 or 0. That a picture became ready is not visible in the
// answer; it shows in whether getOutFrame returns a buffer.
int32_t AndroidAVCDecoder::decodeFrame(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size == 0) return 0;
  return decodeNalUnit(data, size) == kNalFailed ? 0 : 1;
}

int32_t AndroidAVCDecoder::decodeSequenceParameters(const uint8_t* nal, uint32_t size) {
  AvcPictureSize picture;
  // The size is read here first, so a set that ReadAvcPictureSize refuses does not reach the kit.
  // The stored width and height change only after both have accepted the unit.
  if (!ReadAvcPictureSize(nal, size, &picture)) return kNalFailed;
  if (PVAVCDecSeqParamSet(&m_handle, nal, AsKitSize(size)) != AVCDEC_SUCCESS) return kNalFailed;
  m_width = picture.width;
  m_height = picture.height;
  return kNalSequenceParametersRead;
}

int32_t AndroidAVCDecoder::decodeNalUnit(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size == 0) return kNalFailed;
  // The kit is given the unit from its header byte on: 00 00 00 01 67 becomes 67, whose low five
  // bits are type 7, a sequence parameter set.
  if (StartsWithStartCode(data, size)) {
    data += 4;
    size -= 4;
  } else if (size >= 4) {
    // A unit without a start code (as FLV packets carry them) is the usual case, not a fault.
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%x/%x/%x/%x", data[0], data[1], data[2], data[3]);
  }
  int32_t nalType = 0;
  int32_t nalRefIdc = 0;
  if (PVAVCDecGetNALType(data, AsKitSize(size), &nalType, &nalRefIdc) != AVCDEC_SUCCESS) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot determine nal type");
    return kNalFailed;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AndroidAVCDecoder::decodeNalUnit() : NalType(%d) size(%u)", nalType,
                      size);
  switch (nalType) {
    case kNalSlice:
    case kNalIdrSlice: {
      int32_t result = PVAVCDecodeSlice(&m_handle, data, AsKitSize(size));
      // Both results mean the slice was taken in but no picture is due for output yet, so
      // m_outputReady is left as it was.
      if (result == AVCDEC_SUCCESS || result == AVCDEC_PICTURE_READY) return kNalDecoded;
      if (result == AVCDEC_PICTURE_OUTPUT_READY) {
        m_outputReady = true;
        return kNalPictureReady;
      }
      __android_log_print(ANDROID_LOG_ERROR, kTag, "failed to decode frame (res = %d)", result);
      return kNalFailed;
    }
    case kNalSei:
      return PVAVCDecSEI(&m_handle, data, AsKitSize(size)) == AVCDEC_SUCCESS ? kNalDecoded : kNalFailed;
    // A delimiter carries no picture data, so it counts as decoded without a call to the kit.
    case kNalAccessUnitDelimiter:
      return kNalDecoded;
    case kNalSequenceParameterSet:
      return decodeSequenceParameters(data, size);
    case kNalPictureParameterSet:
      return PVAVCDecPicParamSet(&m_handle, data, AsKitSize(size)) == AVCDEC_SUCCESS ? kNalPictureParametersRead
                                                                                     : kNalFailed;
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Should not be here, unknown nalType %d", nalType);
      return kNalFailed;
  }
}

int32_t AndroidAVCDecoder::drainFrame() {
  // An error from the kit moves on to the next held-back picture; the bound ends the loop even if
  // the kit reports nothing but errors.
  for (int picture = 0; picture < kMaxHeldBackPictures; ++picture) {
    int32_t result = PVAVCDecDrain(&m_handle);
    if (result == AVCDEC_PICTURE_OUTPUT_READY) {
      m_outputReady = true;
      return 1;
    }
    if (result == AVCDEC_SUCCESS) return 0;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "failed to drain frame (res = %d)", result);
  }
  return 0;
}

bool AndroidAVCDecoder::checkIDRFrame(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length <= 4) return false;
  __android_log_print(ANDROID_LOG_DEBUG, "VideoDecoderH264",
                      "VideoDecoderH264::IsKeyFrame() : Data(%x, %x %x, %x, %x) Len(%u)", data[0], data[1], data[2],
                      data[3], data[4], length);
  // Tries the length-prefixed form first: 00 00 00 05 65 in a 9-byte buffer gives 5 = 9 - 4, so
  // the header byte is at index 4.
  uint32_t prefixedLength = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
  uint32_t header = 4;
  if (prefixedLength != length - 4) {
    // Otherwise looks for a start code with at least three zeros. 00 00 00 01 65 puts the header
    // at 4, and two more leading zeros put it at 6.
    uint32_t first = 0;
    while (first < length && data[first] == 0) ++first;
    if (first == length) return false;
    if (first >= 3 && data[first] == 1) header = first + 1;
    if (header >= length) return false;
  }
  uint8_t nal = data[header];
  bool forbidden = (nal & 0x80) != 0;
  uint32_t refIdc = (nal >> 5) & 0x03;
  // 0x65 passes: the forbidden bit is 0, the reference value is 3 and the type is 5. An IDR
  // picture is a reference picture, so a reference value of 0 is refused.
  return !forbidden && (nal & kNalTypeMask) == kNalIdrSlice && refIdc != 0;
}

// The first byte must be the NAL header. Unlike decodeNalUnit this strips no start code, and a
// leading zero byte reads as type 0 and is refused.
void AndroidAVCDecoder::getFrameDimension(const uint8_t* data, uint32_t length, uint32_t* width, uint32_t* height) {
  AvcPictureSize picture;
  if (data == nullptr || length == 0 || (data[0] & kNalTypeMask) != kNalSequenceParameterSet ||
      !ReadAvcPictureSize(data, length, &picture)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot determine nal type");
    return;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Dimension : (W:%u, H:%u), Aligned(W:%u, H:%u)", picture.codedWidth,
                      picture.codedHeight, picture.width, picture.height);
  *width = picture.width;
  *height = picture.height;
}

MediaBuffer* AndroidAVCDecoder::getOutFrame(uint8_t** data, uint32_t* size, bool convert) {
  if (!m_outputReady) return nullptr;
  int32_t index = -1;
  int32_t release = 0;
  AVCFrameIO output;
  // m_outputReady stays set after a picture is fetched, so it is the kit's answer here that ends a
  // loop of calls.
  if (PVAVCDecGetOutput(&m_handle, &index, &release, &output) != 1) return nullptr;
  if (index < 0 || static_cast<size_t>(index) >= m_frames.size()) return nullptr;
  MediaBuffer* frame = m_frames[static_cast<size_t>(index)];
  if (convert) return convertFrame(frame, output, data, size);
  // The caller's reference comes on top of the decoder's own, so the buffer outlives a stop or a
  // new activateSPS until releaseOutFrame.
  frame->set_range(0, frame->size());
  frame->add_ref();
  *data = static_cast<uint8_t*>(frame->data());
  *size = static_cast<uint32_t>(frame->size());
  return frame;
}

MediaBuffer* AndroidAVCDecoder::convertFrame(MediaBuffer* frame, const AVCFrameIO& output, uint8_t** data,
                                             uint32_t* size) {
  // The picture as the kit laid it out in the frame: the luma plane at its (macroblock-rounded)
  // size, then the two chroma planes; nothing outside the frame's memory is read.
  const uint64_t width = output.width > 0 ? static_cast<uint64_t>(output.width) : 0;
  const uint64_t height = output.height > 0 ? static_cast<uint64_t>(output.height) : 0;
  const uint64_t pixels = width * height;
  // The converter is given no pitch, so rows must be packed. For 1280 x 720 the planes need 921600
  // + 460800 = 1382400 bytes and the ARGB copy 3686400, computed in 64 bits before being narrowed.
  if (pixels == 0 || output.pitch != output.width || pixels + pixels / 2 > frame->size() || pixels * 4 > UINT32_MAX) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AndroidAVCDecoder::getOutFrame() : no picture of %dx%d to convert",
                        output.width, output.height);
    return nullptr;
  }
  MediaBuffer* argb = MediaBuffer::Create(static_cast<size_t>(pixels * 4));
  if (argb == nullptr) return nullptr;
  android::ColorConverter converter(android::OMX_COLOR_FormatYUV420Planar, android::OMX_COLOR_Format32bitARGB8888);
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  // The crop rectangles are inclusive, hence w - 1 and h - 1 for the whole picture.
  if (!converter.isValid() || converter.convert(frame->data(), w, h, 0, 0, w - 1, h - 1, argb->data(), w, h, 0, 0,
                                                w - 1, h - 1) != android::OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AndroidAVCDecoder::getOutFrame() : colour conversion failed");
    argb->release();
    return nullptr;
  }
  // The copy belongs to the caller alone: releasing it (releaseOutFrame) frees it.
  argb->add_ref();
  *data = static_cast<uint8_t*>(argb->data());
  *size = static_cast<uint32_t>(argb->size());
  return argb;
}

void AndroidAVCDecoder::releaseOutFrame(MediaBuffer* buffer) {
  if (buffer != nullptr) buffer->release();
}

int32_t AndroidAVCDecoder::activateSPS(uint32_t sizeInMbs, uint32_t numBuffers) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AndroidAVCDecoder::activateSPS() : sizeInMbs(%u), numBuffers(%u)",
                      sizeInMbs, numBuffers);
  // A stream that changes its picture size mid-way activates again; its old buffers go first
  // rather than ending the process.
  releaseFrames();
  for (uint32_t i = 0; i < numBuffers; ++i) {
    // 1280 x 720 is 80 x 45 = 3600 macroblocks, which gives 1382400 bytes a frame.
    MediaBuffer* frame = MediaBuffer::Create(static_cast<size_t>(sizeInMbs) * kBytesPerMacroblock);
    // All or nothing: a failed allocation also gives back the frames already made, and the kit is
    // told 0.
    if (frame == nullptr) {
      releaseFrames();
      return 0;
    }
    frame->setObserver(this);
    m_frames.push_back(frame);
  }
  return 1;
}

int32_t AndroidAVCDecoder::bindFrame(int32_t index, uint8_t** yuv) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AndroidAVCDecoder::bindFrame() : index(%d)", index);
  // The assert ends the process, so the indexing below runs only with a valid index.
  if (index < 0 || static_cast<size_t>(index) >= m_frames.size())
    __android_log_assert("index < frame count", kTag, "bindFrame index %d out of range", index);
  *yuv = static_cast<uint8_t*>(m_frames[static_cast<size_t>(index)]->data());
  return 1;
}

int32_t AndroidAVCDecoder::ActivateSPSWrapper(void* userData, uint32_t sizeInMbs, uint32_t numBuffers) {
  return static_cast<AndroidAVCDecoder*>(userData)->activateSPS(sizeInMbs, numBuffers);
}

int32_t AndroidAVCDecoder::BindFrameWrapper(void* userData, int32_t index, uint8_t** yuv) {
  return static_cast<AndroidAVCDecoder*>(userData)->bindFrame(index, yuv);
}

// There is nothing to undo: the frames stay in m_frames until releaseFrames.
void AndroidAVCDecoder::UnbindFrame(void*, int32_t) {}

// Negative sizes are refused before the cast, which would turn them into huge ones.
void* AndroidAVCDecoder::Malloc(void*, int32_t size, int32_t) {
  return size <= 0 ? nullptr : malloc(static_cast<size_t>(size));
}

void AndroidAVCDecoder::Free(void*, void* block) { free(block); }

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx
