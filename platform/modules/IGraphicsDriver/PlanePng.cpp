// Writing a memory plane out as an 8-bit RGBA PNG file: each row is converted from the plane's
// format to straight-alpha RGBA, then handed to libpng.
#include "PlanePng.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vireo_platform {

using kx::core::KXError;
using namespace kx::marquee;

namespace {

// Turns a plane's pixels into RGBA bytes one row at a time and streams them to a PNG file.
// WritePlaneAsPNG owns the row buffer and the FILE and holds the plane's lock while WriteRows
// runs, so all three are released after a libpng failure too. ConvertRow chooses the conversion by
// format for each pixel.
uint8_t Expand5(uint32_t value) { return static_cast<uint8_t>((value << 3) | (value >> 2)); }

// The top two bits are repeated at the bottom so that the full range is reached: 63 becomes 255,
// 32 becomes 130 and 0 stays 0.
uint8_t Expand6(uint32_t value) { return static_cast<uint8_t>((value << 2) | (value >> 4)); }

// Adding alpha / 2 rounds to the nearest value: colour 64 at alpha 128 gives 16384 / 128 = 128. A
// colour above its alpha would pass 255 and is capped. Alpha must not be 0; ConvertWord handles
// that case itself.
uint8_t Unpremultiply(uint32_t colour, uint32_t alpha) {
  uint32_t straight = (colour * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

void ConvertWord(uint32_t word, bool premultiplied, uint8_t* out) {
  uint32_t alpha = word >> 24;
  uint32_t red = (word >> 16) & 0xFF;
  uint32_t green = (word >> 8) & 0xFF;
  uint32_t blue = word & 0xFF;
  // At alpha 255 the division would give back the same colour, so opaque pixels skip it.
  if (premultiplied && alpha != 255) {
    if (alpha == 0) {
      red = green = blue = 0;
    } else {
      red = Unpremultiply(red, alpha);
      green = Unpremultiply(green, alpha);
      blue = Unpremultiply(blue, alpha);
    }
  }
  out[0] = static_cast<uint8_t>(red);
  out[1] = static_cast<uint8_t>(green);
  out[2] = static_cast<uint8_t>(blue);
  out[3] = static_cast<uint8_t>(alpha);
}

// half comes from a 16-bit value, so the topmost field needs no mask after its shift.
void ConvertHalf(uint32_t half, ColorFormat format, uint8_t* out) {
  switch (format) {
    case kColorFormat_ARGB4444:
      // Times 17 repeats the four bits: 0x8 becomes 0x88 and 0xF becomes 255.
      out[0] = static_cast<uint8_t>(((half >> 8) & 0xF) * 17);
      out[1] = static_cast<uint8_t>(((half >> 4) & 0xF) * 17);
      out[2] = static_cast<uint8_t>((half & 0xF) * 17);
      out[3] = static_cast<uint8_t>((half >> 12) * 17);
      return;
    case kColorFormat_RGB565:
      out[0] = Expand5(half >> 11);
      out[1] = Expand6((half >> 5) & 0x3F);
      out[2] = Expand5(half & 0x1F);
      out[3] = 255;
      return;
    default:  // ARGB1555 and RGB555 share the colour bits
      out[0] = Expand5((half >> 10) & 0x1F);
      out[1] = Expand5((half >> 5) & 0x1F);
      out[2] = Expand5(half & 0x1F);
      // The single alpha bit gives either 0 or 255; without one the pixel is opaque.
      out[3] = format == kColorFormat_ARGB1555 ? ((half & 0x8000) != 0 ? 255 : 0) : 255;
      return;
  }
}

void ConvertRow(const uint8_t* source, uint32_t width, ColorFormat format, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    if (format == kColorFormat_ARGB8888 || format == kColorFormat_ARGB8888_PM) {
      uint32_t word;
      // memcpy reads the word without asking for an aligned source.
      memcpy(&word, source + x * 4, sizeof(word));
      ConvertWord(word, format == kColorFormat_ARGB8888_PM, out);
    } else if (format == kColorFormat_RGB888) {
      // The bytes lie in memory as blue, green, red, so they are swapped round.
      out[0] = source[x * 3 + 2];
      out[1] = source[x * 3 + 1];
      out[2] = source[x * 3];
      out[3] = 255;
    } else {
      uint16_t half;
      memcpy(&half, source + x * 2, sizeof(half));
      ConvertHalf(half, format, out);
    }
  }
}

// Kept free of C++ objects with destructors: libpng reports failures by longjmp.
bool WriteRows(FILE* file, MemoryPlane& plane, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A later libpng error jumps back to this setjmp with a non-zero result and lands in the
  // clean-up below. png and info are not changed after it, so their values are still good then.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  uint32_t width = plane.GetWidth();
  uint32_t height = plane.GetHeight();
  uint32_t stride = plane.GetStride();
  ColorFormat format = plane.GetColorFormat();
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    // Steps by stride, not by width, because rows are padded: three RGB888 pixels take 9 bytes in
    // a row of 12.
    ConvertRow(plane.Pixels() + static_cast<size_t>(y) * stride, width, format, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

KXError WritePlaneAsPNG(MemoryPlane& plane, const char* path) {
  if (path == nullptr) return kx::core::KXError_InvalidParameters;
  ColorFormat format = plane.GetColorFormat();
  // ConvertRow treats whatever is neither 32-bit nor RGB888 as 16-bit, so smaller formats are
  // refused here, before the file is created.
  if (ColorFormatBitsPerPixel(format) < 16) return kx::core::KXError_Usage;
  uint8_t* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(plane.GetWidth()) * 4));
  if (row == nullptr) return kx::core::KXError_NoMemory;
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    free(row);
    return kx::core::KXError_NotFound;
  }
  // Locked while read: a thread drawing into the plane finishes its picture first.
  plane.Lock();
  bool written = WriteRows(file, plane, row);
  plane.Unlock(0);
  // fclose writes out what is still buffered, so its failure counts as a failed save.
  bool closed = fclose(file) == 0;
  free(row);
  return written && closed ? kx::core::KXError_OK : kx::core::KXError_Generic;
}

}  // namespace vireo_platform
