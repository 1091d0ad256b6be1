// libFuzzer entry for the video decoder module: arbitrary frames through the Sorenson, VP6 and
// H.264 decoders as the host calls them (frame size, decode, rows), with embedded and FLV video.
//
// Input: one byte choosing the decoder (low two bits) and embedded video (bit 2), then frames,
// each a 16-bit big-endian length and that many bytes; a length past the end takes the rest.
#include <stdint.h>
#include <stddef.h>

#include <vector>

#include "IFrameDecoderImpl.h"
#include "kx/core/KXKernelHost.h"

KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel);

namespace {

using namespace kx::ddk;

const uint32_t kMaxBlitRows = 8;

IFrameDecoder* Module() {
  static IFrameDecoder* module = [] {
    IKXModule_KXModule_PutKernel(kx::core::KXKernel_GetKernel());
    return new videodecoder::IFrameDecoderImpl();
  }();
  return module;
}

void DecodeOne(VideoDecoder* decoder, const uint8_t* frame, size_t length, bool embedded) {
  DecoderData data = DecoderData();
  data.message.payload = frame;
  data.message.length = uint32_t(length);
  data.isEmbeddedVideo = embedded;
  data.width = 64;
  data.height = 48;
  decoder->IsKeyFrame(frame, uint32_t(length));
  decoder->GetFrameDimensions(data);
  if (decoder->DecompressFrame(data) != 1) return;
  uint32_t width = data.width < 4096 ? data.width : 4096;
  static std::vector<uint32_t> row(4096);
  for (uint32_t y = 0; y < data.height && y < kMaxBlitRows; ++y)
    decoder->BlitRow(0, int32_t(y), int32_t(width), row.data());
  decoder->BlitRow(int32_t(width) - 3, int32_t(data.height) - 1, 3, row.data());
}

// The pictures the decoder held back, as at the end of a stream, each blitted.
void Drain(VideoDecoder* decoder) {
  static std::vector<uint32_t> row(64);
  for (int held = 0; held < 17 && decoder->DrainFrame() == 1; ++held)
    decoder->BlitRow(0, 0, int32_t(row.size()), row.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const DecoderType kTypes[4] = {DecoderType_Sorenson, DecoderType_On2VP6, DecoderType_H264, DecoderType_H264};
  VideoDecoder* decoder = Module()->CreateDecoder(kTypes[data[0] & 3]);
  bool embedded = (data[0] & 4) != 0;
  // Drained after every message, so that decodes follow drains as after a seek at the end.
  bool drainEach = (data[0] & 8) != 0;
  size_t at = 1;
  while (decoder != nullptr && at < size) {
    size_t length = at + 2 <= size ? size_t(data[at]) << 8 | data[at + 1] : 0;
    at += 2;
    if (at > size) break;
    if (length > size - at) length = size - at;
    DecodeOne(decoder, data + at, length, embedded);
    if (drainEach) Drain(decoder);
    at += length;
  }
  if (decoder != nullptr) Drain(decoder);
  Module()->DestroyDecoder(decoder);
  return 0;
}
