// Bitmap tags: DefineBits with JPEGTables, DefineBitsJPEG2/3 and DefineBitsLossless 1/2.
// They are written with the long tag header, as the engine re-reads them from their header.
#ifndef VIREO_TOOLS_SWF_BITMAPTAGS_H
#define VIREO_TOOLS_SWF_BITMAPTAGS_H

#include <cstdint>
#include <vector>

#include "swf/SwfTag.h"

namespace swf {

Tag JPEGTables(Bytes tables);
// JPEG image data whose tables come from the movie's JPEGTables tag.
Tag DefineBits(uint16_t id, Bytes jpegImage);
Tag DefineBitsJPEG2(uint16_t id, Bytes jpeg);
// `alpha` is one byte per pixel, uncompressed; the writer deflates it.
Tag DefineBitsJPEG3(uint16_t id, Bytes jpeg, const Bytes& alpha);

enum LosslessFormat : uint8_t { kLosslessColorMapped8 = 3, kLosslessRgb15 = 4, kLosslessRgb32 = 5 };

struct LosslessBitmap {
  uint16_t id = 1;
  uint8_t format = kLosslessRgb32;
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<Color> colorTable;  // format 3: 1 to 256 entries (RGB, or RGBA for Lossless2)
  // Pixel rows without padding: width bytes (format 3), 2 x width (format 4, big-endian
  // 1:5:5:5), 4 x width (format 5, A/x R G B). The writer pads each row to 4 bytes.
  Bytes pixels;
};

Tag DefineBitsLossless(const LosslessBitmap& bitmap);
Tag DefineBitsLossless2(const LosslessBitmap& bitmap);

// The zlib data the lossless tags carry (colour table and padded rows), for malformed variants.
Bytes LosslessZlibData(const LosslessBitmap& bitmap, bool withAlpha);

}  // namespace swf

#endif
