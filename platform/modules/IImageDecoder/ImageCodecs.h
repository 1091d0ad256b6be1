// The two codecs behind the image decoder: each reads its header, and decodes the whole image
// into the target through the row reducer, stopping early when the request is cancelled.
#ifndef VIREO_PLATFORM_IMAGECODECS_H
#define VIREO_PLATFORM_IMAGECODECS_H

#include <stdint.h>

#include <atomic>

#include "ImageRows.h"
#include "kx/ddk/IImageDecoder.h"

namespace vireo_platform {

struct ImageHeader {
  uint32_t width;
  uint32_t height;
  kx::marquee::ColorFormat format;
  bool alpha;
};

struct ImageDecodeJob {
  const uint8_t* data;
  uint32_t length;
  TargetPixels target;
  uint32_t width;  // the size asked for
  uint32_t height;
  const std::atomic<bool>* cancelled;
};

// Sides over kMaxImageSide, or a pixel count whose 32-bit words do not fit 32 bits, are refused.
kx::ddk::imagedecoder::DecodeResult CheckImageSize(uint32_t width, uint32_t height);

kx::ddk::imagedecoder::DecodeResult ReadJpegHeader(const uint8_t* data, uint32_t length, ImageHeader* header);
kx::ddk::imagedecoder::DecodeResult DecodeJpeg(const ImageDecodeJob& job);

kx::ddk::imagedecoder::DecodeResult ReadPngHeader(const uint8_t* data, uint32_t length, ImageHeader* header);
kx::ddk::imagedecoder::DecodeResult DecodePng(const ImageDecodeJob& job);

}  // namespace vireo_platform

#endif
