// JPEG through libjpeg-turbo: the header, and the image decoded at the library's nearest scale
// not smaller than the one asked for, then reduced to the exact size.
// stdio.h first: jpeglib.h names FILE without including it.
#include <stdio.h>

#include <jpeglib.h>
#include <setjmp.h>

#include <vector>

#include "ImageCodecs.h"

namespace vireo_platform {

using namespace kx::ddk::imagedecoder;

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back here.
struct JpegErrorTrap {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1); }

void JpegQuietMessage(j_common_ptr) {}

// One decompressor over a block of memory, destroyed with the object.
class JpegSource {
 public:
  JpegSource() {
    m_info.err = jpeg_std_error(&m_trap.manager);
    m_trap.manager.error_exit = JpegErrorExit;
    m_trap.manager.output_message = JpegQuietMessage;
  }
  ~JpegSource() {
    if (m_created) jpeg_destroy_decompress(&m_info);
  }
  // Called after setjmp: creating may already fail through the trap.
  void Open(const uint8_t* data, uint32_t length) {
    jpeg_create_decompress(&m_info);
    m_created = true;
    jpeg_mem_src(&m_info, data, length);
  }
  // Data that ends early or breaks off is only a warning to libjpeg; here it is a failure.
  bool HadWarnings() const { return m_trap.manager.num_warnings != 0; }
  jpeg_decompress_struct& info() { return m_info; }
  jmp_buf& jump() { return m_trap.jump; }

 private:
  JpegErrorTrap m_trap;
  jpeg_decompress_struct m_info;
  bool m_created = false;
};

// What a decode needs across the trap's jump: kept in the frame that sets it, so a jump never
// skips the destructors of objects made below it.
struct JpegRowBuffers {
  ImageRowReducer reducer;
  std::vector<uint8_t> row;
  std::vector<uint8_t> rgba;
};

// The smallest M of libjpeg-turbo's M/8 scales whose output covers width by height.
unsigned int ScaleNumerator(uint32_t fullWidth, uint32_t fullHeight, uint32_t width, uint32_t height) {
  for (unsigned int m = 1; m < 8; ++m) {
    uint64_t scaledWidth = (uint64_t(fullWidth) * m + 7) / 8;
    uint64_t scaledHeight = (uint64_t(fullHeight) * m + 7) / 8;
    if (scaledWidth >= width && scaledHeight >= height) return m;
  }
  return 8;
}

// Inverted CMYK as written by most encoders: each byte is 255 minus the ink.
void ToRgba(const uint8_t* in, uint8_t* out, uint32_t width, J_COLOR_SPACE space) {
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    if (space == JCS_CMYK) {
      const uint8_t* p = in + size_t(x) * 4;
      out[0] = uint8_t(p[0] * p[3] / 255);
      out[1] = uint8_t(p[1] * p[3] / 255);
      out[2] = uint8_t(p[2] * p[3] / 255);
    } else {
      const uint8_t* p = in + size_t(x) * 3;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
    }
    out[3] = 255;
  }
}

DecodeResult DecodeRows(jpeg_decompress_struct& info, const ImageDecodeJob& job, JpegRowBuffers& buffers) {
  ImageRowReducer& reducer = buffers.reducer;
  if (!reducer.Start(job.target, info.output_width, info.output_height, job.width, job.height))
    return kDecodeResult_Failed;
  std::vector<uint8_t>& row = buffers.row;
  std::vector<uint8_t>& rgba = buffers.rgba;
  row.resize(size_t(info.output_width) * info.output_components);
  rgba.resize(size_t(info.output_width) * 4);
  while (info.output_scanline < info.output_height) {
    if (job.cancelled->load()) return kDecodeResult_Cancelled;
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return kDecodeResult_Failed;
    ToRgba(row.data(), rgba.data(), info.output_width, info.out_color_space);
    reducer.AddRow(rgba.data());
  }
  return reducer.Finish() ? kDecodeResult_OK : kDecodeResult_Failed;
}

}  // namespace

DecodeResult ReadJpegHeader(const uint8_t* data, uint32_t length, ImageHeader* header) {
  JpegSource source;
  jpeg_decompress_struct& info = source.info();
  if (setjmp(source.jump())) return kDecodeResult_Failed;
  source.Open(data, length);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return kDecodeResult_Failed;
  DecodeResult size = CheckImageSize(info.image_width, info.image_height);
  if (size != kDecodeResult_OK) return size;
  header->width = info.image_width;
  header->height = info.image_height;
  header->format = kx::marquee::kColorFormat_RGB888;
  header->alpha = false;
  return kDecodeResult_OK;
}

DecodeResult DecodeJpeg(const ImageDecodeJob& job) {
  JpegSource source;
  JpegRowBuffers buffers;
  jpeg_decompress_struct& info = source.info();
  if (setjmp(source.jump())) return kDecodeResult_Failed;
  source.Open(job.data, job.length);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return kDecodeResult_Failed;
  if (CheckImageSize(info.image_width, info.image_height) != kDecodeResult_OK) return kDecodeResult_TooLarge;
  bool fourChannel = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = fourChannel ? JCS_CMYK : JCS_RGB;
  info.scale_num = ScaleNumerator(info.image_width, info.image_height, job.width, job.height);
  info.scale_denom = 8;
  if (!jpeg_start_decompress(&info)) return kDecodeResult_Failed;
  DecodeResult result = DecodeRows(info, job, buffers);
  if (result != kDecodeResult_OK) {
    jpeg_abort_decompress(&info);
    return result;
  }
  jpeg_finish_decompress(&info);
  return source.HadWarnings() ? kDecodeResult_Failed : kDecodeResult_OK;
}

}  // namespace vireo_platform
