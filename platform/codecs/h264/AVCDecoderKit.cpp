// The H.264 kit over libavcodec's h264 decoder. Each NAL unit goes to libavcodec as one packet
// (a picture may span several); a finished picture is copied into the caller's frame buffer.
#include "AVCDecoderKit.h"

#include <string.h>

#include <new>

#include "LibavPictureDecoder.h"

namespace {

// Two buffers: one the caller may still be showing, one being written.
const uint32_t kFrameBuffers = 2;
const uint32_t kMacroblock = 16;
const uint32_t kBytesPerMacroblock = 384;

struct AVCKitState {
  vireo_codecs::LibavPictureDecoder decoder;
  uint32_t activeSizeInMbs = 0;
  int32_t nextIndex = 0;
  bool outputPending = false;
  AVCFrameIO output = AVCFrameIO();
};

AVCKitState* StateOf(AVCHandle* handle) {
  if (handle == nullptr) return nullptr;
  if (handle->AVCObject == nullptr) {
    AVCKitState* state = new (std::nothrow) AVCKitState();
    if (state == nullptr) return nullptr;
    if (!state->decoder.Open("h264", true)) {
      delete state;
      return nullptr;
    }
    handle->AVCObject = state;
  }
  return static_cast<AVCKitState*>(handle->AVCObject);
}

// libavcodec reads Annex-B here, so each unit gets its start code back, put in front of it in
// the one copy the decoder makes of every packet.
vireo_codecs::LibavPictureDecoder::Result Feed(AVCKitState* state, const uint8_t* nal, int32_t size) {
  if (nal == nullptr || size <= 0) return vireo_codecs::LibavPictureDecoder::kFailed;
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  return state->decoder.Decode(kStartCode, sizeof kStartCode, nal, static_cast<size_t>(size));
}

uint32_t RoundUp16(int32_t value) {
  return (static_cast<uint32_t>(value) + kMacroblock - 1) / kMacroblock * kMacroblock;
}

// Copies one plane into a buffer of bufferWidth x bufferHeight, repeating the last column and
// row into the padding.
void CopyPlane(const uint8_t* source, int32_t sourceStride, uint32_t width, uint32_t height, uint8_t* target,
               uint32_t bufferWidth, uint32_t bufferHeight) {
  for (uint32_t row = 0; row < bufferHeight; ++row) {
    uint32_t sourceRow = row < height ? row : height - 1;
    const uint8_t* from = source + static_cast<ptrdiff_t>(sourceRow) * sourceStride;
    uint8_t* to = target + static_cast<size_t>(row) * bufferWidth;
    memcpy(to, from, width);
    memset(to + width, from[width - 1], bufferWidth - width);
  }
}

bool ActivateIfResized(AVCHandle* handle, AVCKitState* state, uint32_t sizeInMbs) {
  if (sizeInMbs == state->activeSizeInMbs) return true;
  if (handle->CBAVC_ActivateSPS == nullptr ||
      handle->CBAVC_ActivateSPS(handle->userData, sizeInMbs, kFrameBuffers) == 0)
    return false;
  state->activeSizeInMbs = sizeInMbs;
  state->nextIndex = 0;
  state->outputPending = false;
  return true;
}

bool WritePicture(AVCHandle* handle, AVCKitState* state) {
  vireo_codecs::PicturePlanes picture;
  if (!state->decoder.GetPicture(&picture)) return false;
  uint32_t width = RoundUp16(picture.width);
  uint32_t height = RoundUp16(picture.height);
  if (!ActivateIfResized(handle, state, width / kMacroblock * (height / kMacroblock))) return false;
  uint8_t* buffer = nullptr;
  int32_t index = state->nextIndex;
  if (handle->CBAVC_BindFrame == nullptr || handle->CBAVC_BindFrame(handle->userData, index, &buffer) != 1 ||
      buffer == nullptr)
    return false;
  uint32_t lumaSize = width * height;
  uint32_t chromaWidth = (static_cast<uint32_t>(picture.width) + 1) / 2;
  uint32_t chromaHeight = (static_cast<uint32_t>(picture.height) + 1) / 2;
  CopyPlane(picture.plane[0], picture.stride[0], picture.width, picture.height, buffer, width, height);
  CopyPlane(picture.plane[1], picture.stride[1], chromaWidth, chromaHeight, buffer + lumaSize, width / 2, height / 2);
  CopyPlane(picture.plane[2], picture.stride[2], chromaWidth, chromaHeight, buffer + lumaSize + lumaSize / 4, width / 2,
            height / 2);
  state->output.index = index;
  state->output.pitch = static_cast<int32_t>(width);
  state->output.width = static_cast<int32_t>(width);
  state->output.height = static_cast<int32_t>(height);
  state->outputPending = true;
  state->nextIndex = static_cast<int32_t>((static_cast<uint32_t>(index) + 1) % kFrameBuffers);
  return true;
}

// Parameter sets and SEI produce no picture; anything else from libavcodec is a failure.
int32_t FeedHeader(AVCHandle* handle, const uint8_t* nal, int32_t size) {
  AVCKitState* state = StateOf(handle);
  if (state == nullptr) return AVCDEC_FAIL;
  return Feed(state, nal, size) == vireo_codecs::LibavPictureDecoder::kNoPicture ? AVCDEC_SUCCESS : AVCDEC_FAIL;
}

}  // namespace

int32_t PVAVCDecGetNALType(const uint8_t* bitstream, int32_t size, int32_t* nalType, int32_t* nalRefIdc) {
  if (bitstream == nullptr || size <= 0 || (bitstream[0] & 0x80) != 0) return AVCDEC_FAIL;
  *nalType = bitstream[0] & 0x1F;
  *nalRefIdc = (bitstream[0] >> 5) & 0x03;
  return AVCDEC_SUCCESS;
}

int32_t PVAVCDecSeqParamSet(AVCHandle* handle, const uint8_t* nal, int32_t size) {
  return FeedHeader(handle, nal, size);
}

int32_t PVAVCDecPicParamSet(AVCHandle* handle, const uint8_t* nal, int32_t size) {
  return FeedHeader(handle, nal, size);
}

int32_t PVAVCDecSEI(AVCHandle* handle, const uint8_t* nal, int32_t size) { return FeedHeader(handle, nal, size); }

int32_t PVAVCDecodeSlice(AVCHandle* handle, const uint8_t* nal, int32_t size) {
  AVCKitState* state = StateOf(handle);
  if (state == nullptr) return AVCDEC_FAIL;
  vireo_codecs::LibavPictureDecoder::Result result = Feed(state, nal, size);
  if (result == vireo_codecs::LibavPictureDecoder::kFailed) return AVCDEC_FAIL;
  if (result == vireo_codecs::LibavPictureDecoder::kNoPicture) return AVCDEC_SUCCESS;
  return WritePicture(handle, state) ? AVCDEC_PICTURE_OUTPUT_READY : AVCDEC_FAIL;
}

int32_t PVAVCDecDrain(AVCHandle* handle) {
  // No decoder made yet has nothing held back.
  AVCKitState* state = handle == nullptr ? nullptr : static_cast<AVCKitState*>(handle->AVCObject);
  if (state == nullptr) return AVCDEC_SUCCESS;
  vireo_codecs::LibavPictureDecoder::Result result = state->decoder.Drain();
  if (result == vireo_codecs::LibavPictureDecoder::kFailed) return AVCDEC_FAIL;
  if (result == vireo_codecs::LibavPictureDecoder::kNoPicture) return AVCDEC_SUCCESS;
  return WritePicture(handle, state) ? AVCDEC_PICTURE_OUTPUT_READY : AVCDEC_FAIL;
}

int32_t PVAVCDecGetOutput(AVCHandle* handle, int32_t* index, int32_t* release, AVCFrameIO* output) {
  AVCKitState* state = handle == nullptr ? nullptr : static_cast<AVCKitState*>(handle->AVCObject);
  if (state == nullptr || !state->outputPending) return 0;
  state->outputPending = false;
  *index = state->output.index;
  if (release != nullptr) *release = 0;
  if (output != nullptr) *output = state->output;
  return 1;
}

void PVAVCDecReset(AVCHandle* handle) {
  AVCKitState* state = StateOf(handle);
  if (state == nullptr) return;
  state->decoder.Reset();
  state->outputPending = false;
  // The caller drops its frame buffers when it stops, so the next picture activates anew.
  state->activeSizeInMbs = 0;
}

void PVAVCCleanUpDecoder(AVCHandle* handle) {
  if (handle == nullptr) return;
  delete static_cast<AVCKitState*>(handle->AVCObject);
  handle->AVCObject = nullptr;
}
