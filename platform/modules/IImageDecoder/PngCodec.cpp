// PNG through libpng's simplified reader: any colour type read as 8-bit RGBA, then handed to the
// row writer at its own size (PNG images are never scaled).
#include <png.h>
#include <string.h>

#include <vector>

#include "ImageCodecs.h"

namespace vireo_platform {

using namespace kx::ddk::imagedecoder;

namespace {

// The image record, freed with the object whatever way the read ends.
class PngImage {
 public:
  PngImage() {
    // libpng expects the record zeroed with its version set before a read begins.
    memset(&m_image, 0, sizeof m_image);
    m_image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&m_image); }
  png_image& image() { return m_image; }

  bool Begin(const uint8_t* data, uint32_t length) {
    return png_image_begin_read_from_memory(&m_image, data, length) != 0;
  }

 private:
  png_image m_image;
};

}  // namespace

DecodeResult ReadPngHeader(const uint8_t* data, uint32_t length, ImageHeader* header) {
  PngImage png;
  if (!png.Begin(data, length)) return kDecodeResult_Failed;
  png_image& image = png.image();
  DecodeResult size = CheckImageSize(image.width, image.height);
  if (size != kDecodeResult_OK) return size;
  header->width = image.width;
  header->height = image.height;
  // Until a caller changes it, the format describes the file's own pixels, so the alpha flag is
  // taken from it here.
  header->alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  header->format = header->alpha ? kx::marquee::kColorFormat_ARGB8888 : kx::marquee::kColorFormat_RGB888;
  return kDecodeResult_OK;
}

DecodeResult DecodePng(const ImageDecodeJob& job) {
  PngImage png;
  if (!png.Begin(job.data, job.length)) return kDecodeResult_Failed;
  png_image& image = png.image();
  // Checked before the pixel buffer is sized, since the dimensions come from the file.
  if (CheckImageSize(image.width, image.height) != kDecodeResult_OK) return kDecodeResult_TooLarge;
  // Asks libpng to convert to four bytes per pixel, the layout AddRow takes. It must precede
  // PNG_IMAGE_SIZE and PNG_IMAGE_ROW_STRIDE, which compute from this format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels;
  pixels.resize(PNG_IMAGE_SIZE(image));
  // The read below decodes the whole image in one call, so a cancel during it is noticed only at
  // the first row of the loop.
  if (job.cancelled->load()) return kDecodeResult_Cancelled;
  // A stride of 0 means rows packed top to bottom without padding; no background is needed because
  // alpha is kept.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return kDecodeResult_Failed;
  ImageRowReducer reducer;
  if (!reducer.Start(job.target, image.width, image.height, job.width, job.height)) return kDecodeResult_Failed;
  size_t rowBytes = PNG_IMAGE_ROW_STRIDE(image);
  for (uint32_t y = 0; y < image.height; ++y) {
    // Stopping here leaves the rows already written in the plane.
    if (job.cancelled->load()) return kDecodeResult_Cancelled;
    reducer.AddRow(pixels.data() + rowBytes * y);
  }
  return reducer.Finish() ? kDecodeResult_OK : kDecodeResult_Failed;
}

DecodeResult CheckImageSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return kDecodeResult_TooLarge;
  // Bounds the RGBA byte count to 32 bits even when both sides pass: 32768 by 32768 needs
  // 4294967296 bytes, one more than UINT32_MAX, and is refused, while 32768 by 32767 passes.
  if (uint64_t(width) * height * 4 > UINT32_MAX) return kDecodeResult_TooLarge;
  return kDecodeResult_OK;
}

}  // namespace vireo_platform
