// The engine's two colour records: a straight-alpha colour as content gives it, and the
// renderer's wide premultiplied pixel with room for channel sums.
#ifndef VIREO_FOUNDATION_COLORTYPES_H
#define VIREO_FOUNDATION_COLORTYPES_H

#include <cstdint>

// Read as a little-endian 32-bit word: red in bits 0-7, alpha in bits 24-31.
struct SRGB {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

// Read as two 32-bit words: blue | green << 16 and red | alpha << 16.
struct RGBI {
  uint16_t blue;
  uint16_t green;
  uint16_t red;
  uint16_t alpha;
};

#endif  // VIREO_FOUNDATION_COLORTYPES_H
