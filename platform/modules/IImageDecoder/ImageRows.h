// Rows of a decoded image on their way into the target plane: reduced from the size the codec
// produced to the size the client asked for, premultiplied when the plane wants it, and clipped
// to the plane so that no write leaves its rows.
#ifndef VIREO_PLATFORM_IMAGEROWS_H
#define VIREO_PLATFORM_IMAGEROWS_H

#include <stdint.h>

#include <vector>

#include "kx/marquee/Plane.h"

namespace vireo_platform {

struct TargetPixels {
  uint8_t* pixels;
  uint32_t stride;
  uint32_t width;  // the plane's, which bound every write
  uint32_t height;
  kx::marquee::ColorFormat format;
};

// True for the plane formats the decoder writes (32-bit words 0xAARRGGBB).
bool IsWritableTargetFormat(kx::marquee::ColorFormat format);

// Takes source rows of sourceWidth RGBA pixels, top to bottom, and writes the image reduced to
// width by height: each target pixel is the mean of the source pixels that fall on it.
class ImageRowReducer {
 public:
  // False when the sizes are empty or the target is larger than the source.
  bool Start(const TargetPixels& target, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height);
  void AddRow(const uint8_t* rgba);
  // Writes what is left; true when every source row arrived.
  bool Finish();

 private:
  void FlushRow();

  TargetPixels m_target = {nullptr, 0, 0, 0, kx::marquee::kColorFormat_Unknown};
  uint32_t m_sourceWidth = 0;
  uint32_t m_sourceHeight = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_sourceRow = 0;
  uint32_t m_targetRow = 0;
  uint32_t m_rowsInSum = 0;
  std::vector<uint32_t> m_sums;     // four channels per target pixel
  std::vector<uint32_t> m_columns;  // target column of each source column
  std::vector<uint32_t> m_columnCounts;
};

}  // namespace vireo_platform

#endif
