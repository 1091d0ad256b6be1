// JPEG fixtures for tests, encoded by libjpeg into memory.
#include "support/TestJpeg.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// Makes JPEG streams in memory from a formula for each pixel, and parts a finished stream into
// tables and image. The maker fills an RGB buffer pixel by pixel and hands it to the encoder; the
// splitter works on its own on the bytes it gets. Pixel values wrap at 256: at x = 7 red is 270,
// stored as 14.
void TestPicture(int x, int y, uint8_t* rgb) {
  rgb[0] = uint8_t(x * 37 + 11);
  rgb[1] = uint8_t(y * 53 + 7);
  rgb[2] = uint8_t((x * y * 29) ^ 0x5A);
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* samples, int width, int height, JpegSamples kind, int quality) {
  const int components = kind == JpegSamples::kCmyk ? 4 : 3;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal libjpeg error, so callers get no failure
  // result.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Starting from null and zero, libjpeg allocates the buffer itself and grows it as needed.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = kind == JpegSamples::kCmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so it has to be set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = size_t(width) * size_t(components);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes rows as writable pointers but only reads them.
    JSAMPROW row = const_cast<uint8_t*>(samples) + size_t(cinfo.next_scanline) * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> result(out, out + outSize);
  // Destroying the compressor does not release the memory destination's buffer, so it is freed
  // here, after the copy.
  std::free(out);
  return result;
}

std::vector<uint8_t> MakeTestJpeg(int width, int height, int quality) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) TestPicture(x, y, &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]);
  }
  return EncodeJpeg(rgb.data(), width, height, JpegSamples::kRgb, quality);
}

void SplitJpegTables(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* tables, std::vector<uint8_t>* image) {
  *tables = {0xFF, 0xD8};
  *image = {0xFF, 0xD8};
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const uint8_t marker = jpeg[at + 1];
    // Entropy-coded data follows the start of scan without segment lengths, so the walk ends here
    // and the rest is copied whole.
    if (marker == 0xDA) break;
    // The big-endian length counts its own two bytes but not the marker: 0x00 0x43 is 67, so the
    // segment takes 69 bytes.
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length > jpeg.size() - at - 2) break;  // a segment cut short stays with the image
    std::vector<uint8_t>* to = marker == 0xDB || marker == 0xC4 ? tables : image;
    to->insert(to->end(), jpeg.begin() + long(at), jpeg.begin() + long(at + 2 + length));
    at += 2 + length;
  }
  image->insert(image->end(), jpeg.begin() + long(at), jpeg.end());
  tables->push_back(0xFF);
  tables->push_back(0xD9);
}
