// The platform's colour converter as the video decoder module calls it: one converter per pair of
// colour formats, and whole frames (or a cropped part) converted from one buffer into another.
#ifndef VIREO_PLATFORM_COLORCONVERTER_H
#define VIREO_PLATFORM_COLORCONVERTER_H

#include <stddef.h>
#include <stdint.h>

namespace android {

typedef int32_t status_t;

enum {
  OK = 0,
  BAD_VALUE = -22,
  ERROR_UNSUPPORTED = -1010,
};

// The colour formats the converter knows, by their OMX numbers.
enum OMX_COLOR_FORMATTYPE {
  OMX_COLOR_FormatUnused = 0,
  // 32-bit pixels, one native-order word each: alpha in bits 24-31, red 16-23, green 8-15,
  // blue 0-7 (bytes B, G, R, A in memory on a little-endian machine).
  OMX_COLOR_Format32bitARGB8888 = 16,
  // Three planes: Y at full size, then U and V at half the width and half the height
  // (rounded up), each row as long as its plane is wide.
  OMX_COLOR_FormatYUV420Planar = 19,
};

class ColorConverter {
 public:
  ColorConverter(OMX_COLOR_FORMATTYPE from, OMX_COLOR_FORMATTYPE to);
  ~ColorConverter();
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // Whether this pair of formats can be converted (YUV 4:2:0 planar into 32-bit ARGB only).
  bool isValid() const;

  // Converts the source's crop rectangle into the destination's. Crop edges are inclusive
  // pixel indices; both rectangles must lie inside their frames and be of one size, and the
  // source's must start on even coordinates (the chroma samples are shared by 2 x 2 pixels).
  // OK, BAD_VALUE for rectangles or buffers that break those rules, ERROR_UNSUPPORTED for a
  // pair of formats that is not valid or a conversion that cannot be set up.
  status_t convert(const void* srcBits, size_t srcWidth, size_t srcHeight, size_t srcCropLeft, size_t srcCropTop,
                   size_t srcCropRight, size_t srcCropBottom, void* dstBits, size_t dstWidth, size_t dstHeight,
                   size_t dstCropLeft, size_t dstCropTop, size_t dstCropRight, size_t dstCropBottom);

 private:
  OMX_COLOR_FORMATTYPE m_from;
  OMX_COLOR_FORMATTYPE m_to;
};

}  // namespace android

#endif
