// The fake host's JPEG decoder over libjpeg.
#include "support/FakeHostJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// Decodes JPEG data in two layers. DecodeJpegPixels owns the libjpeg state and the error handler,
// while Decode makes the libjpeg calls that may fail; ErrorExit jumps back into Decode, which then
// returns false. FakeHostDecodeJpeg builds on that for the engine: it decodes into a vector first,
// asks for a buffer of the size found, then copies the rows and reports the status.
struct JumpingErrors {
  // Must stay the first member: ErrorExit casts the pointer to this manager back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The 1 makes setjmp in Decode come back
// nonzero.
void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }
void Silent(j_common_ptr, int) {}

// The decode lives in its own function with no objects that need destroying, so the long
// jump out of libjpeg skips nothing.
bool Decode(jpeg_decompress_struct* cinfo, JumpingErrors* errors, const uint8_t* data, size_t length, int* width,
            int* height, uint32_t* (*grow)(void* context, size_t count), void* context) {
  if (setjmp(errors->jump)) return false;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(length));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  *width = int(cinfo->output_width);
  *height = int(cinfo->output_height);
  // The output size is known only once decompression has started, so the pixels are allocated
  // here.
  uint32_t* out = grow(context, size_t(*width) * size_t(*height));
  // The row comes from libjpeg's image pool, so it needs no release of its own when an error jumps
  // out.
  JSAMPARRAY row =
      (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width * 3, 1);
  while (cinfo->output_scanline < cinfo->output_height) {
    // Read before the call, because jpeg_read_scanlines advances output_scanline.
    const size_t y = cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, row, 1);
    for (int x = 0; x < *width; ++x) {
      const uint8_t* p = row[0] + 3 * x;
      // RGB bytes 12 34 56 become 0xFF123456.
      out[y * size_t(*width) + size_t(x)] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

uint32_t* GrowVector(void* context, size_t count) {
  auto* pixels = static_cast<std::vector<uint32_t>*>(context);
  pixels->assign(count, 0);
  return pixels->data();
}

}  // namespace

bool DecodeJpegPixels(const uint8_t* data, size_t length, int* width, int* height, std::vector<uint32_t>* pixels) {
  if (!data || length == 0 || !pixels) return false;
  jpeg_decompress_struct cinfo;
  JumpingErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ErrorExit;
  errors.manager.emit_message = Silent;
  jpeg_create_decompress(&cinfo);
  const bool decoded = Decode(&cinfo, &errors, data, length, width, height, &GrowVector, pixels);
  // Reached after a failure too, since Decode returns normally after the jump.
  jpeg_destroy_decompress(&cinfo);
  return decoded;
}

int16_t FakeHostDecodeJpeg(PX_Object* player, uint32_t requestId, const ZI_ImageData* image) {
  if (!image) return 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // ZI_ImageInfo holds 16-bit sizes, so a larger image counts as a failed decode.
  if (!DecodeJpegPixels(image->data, image->length, &width, &height, &pixels) || width > 0xFFFF || height > 0xFFFF) {
    ZI_NotifyImageDecodeStatus(player, requestId, 1);
    return 0;
  }
  const ZI_ImageInfo info{uint16_t(width), uint16_t(height), 0, 1};
  ZI_ImageBuffer* buffer = ZI_GetDecodeImageBuffer(player, requestId, &info);
  if (!buffer || !buffer->pixels || buffer->rowBytes < width * 4) return 0;
  // Copied row by row because the engine's rows may be longer than width * 4 bytes, while the
  // decoded rows are packed.
  for (int y = 0; y < height; ++y) {
    std::memcpy(buffer->pixels + size_t(y) * size_t(buffer->rowBytes), pixels.data() + size_t(y) * size_t(width),
                size_t(width) * 4);
  }
  ZI_NotifyImageDecodeStatus(player, requestId, 0);
  return 1;
}
