// libFuzzer entry for the image decoder module's codecs: arbitrary bytes read as a JPEG or PNG
// header and, when it gives a small enough image, decoded at a chosen scale into a target that
// may have fewer rows than the image. The first byte chooses: bit 0 PNG, bits 1-4 the scale
// less one (JPEG only), bit 5 a target of half the rows.
#include <atomic>
#include <vector>

#include "ImageCodecs.h"

namespace {

using namespace vireo_platform;
using namespace kx::ddk::imagedecoder;

// Larger images only make runs slow; the codecs' size checks are reached by the header alone.
const uint64_t kMostPixels = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > UINT32_MAX) return 0;
  const bool png = (data[0] & 1) != 0;
  const uint32_t scale = png ? 1 : 1 + ((data[0] >> 1) & 15);
  const bool halfRows = (data[0] & 0x20) != 0;
  const uint8_t* image = data + 1;
  const uint32_t length = uint32_t(size - 1);
  ImageHeader header = {0, 0, kx::marquee::kColorFormat_Unknown, false};
  DecodeResult result = png ? ReadPngHeader(image, length, &header) : ReadJpegHeader(image, length, &header);
  if (result != kDecodeResult_OK || uint64_t(header.width) * header.height > kMostPixels) return 0;
  uint32_t width = header.width / scale;
  uint32_t height = header.height / scale;
  if (width == 0 || height == 0) return 0;
  uint32_t rows = halfRows ? (height + 1) / 2 : height;
  std::vector<uint32_t> pixels(size_t(width) * rows);
  std::atomic<bool> cancelled{false};
  ImageDecodeJob job;
  job.data = image;
  job.length = length;
  job.target = TargetPixels{reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, rows,
                            kx::marquee::kColorFormat_ARGB8888_PM};
  job.width = width;
  job.height = height;
  job.cancelled = &cancelled;
  if (png)
    DecodePng(job);
  else
    DecodeJpeg(job);
  return 0;
}
