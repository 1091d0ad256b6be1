// The renderer's colour records (SRGB, RGBI, gradient stops) and the colour transform a
// display object applies to everything it draws.
#ifndef VIREO_RENDER_COLORTRANSFORM_H
#define VIREO_RENDER_COLORTRANSFORM_H

#include "foundation/ColorTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The renderer handles an RGBI as two words: word 0 = blue | green << 16 and
// word 1 = red | alpha << 16, each lane holding a premultiplied 0..255 value.
inline uint32_t RGBIWord0(const RGBI& c) { return uint32_t(c.blue) | (uint32_t(c.green) << 16); }
inline uint32_t RGBIWord1(const RGBI& c) { return uint32_t(c.red) | (uint32_t(c.alpha) << 16); }
// Little-endian targets store the two words as they lie in the record, in one store; field
// by field the compiler splits and merges the lanes again.
inline void RGBISetWords(RGBI* c, uint32_t word0, uint32_t word1) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static_assert(sizeof(RGBI) == 8 && offsetof(RGBI, blue) == 0 && offsetof(RGBI, alpha) == 6,
                "RGBI is blue, green, red, alpha");
  const uint64_t both = uint64_t(word0) | (uint64_t(word1) << 32);
  std::memcpy(c, &both, sizeof both);
#else
  c->blue = uint16_t(word0);
  c->green = uint16_t(word0 >> 16);
  c->red = uint16_t(word1);
  c->alpha = uint16_t(word1 >> 16);
#endif
}

// The colour stops of a gradient: ratios ascend over 0..255, colours are straight alpha.
struct GradColorRamp {
  static constexpr int kMaxStops = 16;
  uint8_t nStops;
  uint8_t ratios[kMaxStops];
  SRGB colors[kMaxStops];
};

// Multipliers are in 1/256 (256 = 1.0). The flags tell which terms are not the identity so
// that painting can skip the transform or use the cheaper offset-only form.
class ColorTransform {
 public:
  static constexpr uint32_t kNeedMul = 0x1;
  static constexpr uint32_t kNeedAdd = 0x2;

  uint32_t flags = 0;
  int16_t alphaMul = 256;
  int16_t alphaAdd = 0;
  int16_t redMul = 256;
  int16_t redAdd = 0;
  int16_t greenMul = 256;
  int16_t greenAdd = 0;
  int16_t blueMul = 256;
  int16_t blueAdd = 0;

  void Clear();
  void CalcFlags();
  // This transform becomes "this applied after other".
  void Concat(const ColorTransform& other);

  SRGB Apply(SRGB color) const;
  void Apply(RGBI* colors, int32_t count) const;
  void Apply(GradColorRamp* ramp) const;

  // Whether what it paints can come out less opaque than it is.
  bool LowersAlpha() const { return flags != 0 && (alphaMul < 256 || alphaAdd < 0); }
};

bool Equal(const ColorTransform& t1, const ColorTransform& t2);

int ApplyChannel(int value, int multiplier, int offset);
int ApplyChannelB(int value, int multiplier, int offset);

#endif
