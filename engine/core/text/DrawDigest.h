// Words a text draw depends on, mixed into one 64-bit name: two draws with the same words
// give the same name.
#ifndef VIREO_CORE_TEXT_DRAWDIGEST_H
#define VIREO_CORE_TEXT_DRAWDIGEST_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

struct DrawDigest {
  uint64_t h = 0x6A09E667F3BCC908ull;
  void Mix(uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  }
  void MixRect(const SRECT& r) {
    Mix(uint64_t(uint32_t(r.xmin)) << 32 | uint32_t(r.xmax));
    Mix(uint64_t(uint32_t(r.ymin)) << 32 | uint32_t(r.ymax));
  }
  void MixColour(SRGB c) {
    Mix(uint64_t(c.red) | uint64_t(c.green) << 8 | uint64_t(c.blue) << 16 | uint64_t(c.alpha) << 24);
  }
};

#endif
