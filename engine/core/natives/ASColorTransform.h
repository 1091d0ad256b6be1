// The colour transform a ColorTransform script object holds: eight 16.16 terms, so that
// scripts keep fractions of multipliers and offsets that the display transform rounds.
#ifndef VIREO_CORE_NATIVES_ASCOLORTRANSFORM_H
#define VIREO_CORE_NATIVES_ASCOLORTRANSFORM_H

#include "foundation/Fixed.h"

#include <cstdint>

class ColorTransform;

// Native kinds of the geometry objects whose data lives in native code.
constexpr uint8_t kNativeKindTransform = 31;
constexpr uint8_t kNativeKindColorTransform = 32;

struct ASColorTransform {
  int32_t redMul = kFixedOne;
  int32_t redAdd = 0;
  int32_t greenMul = kFixedOne;
  int32_t greenAdd = 0;
  int32_t blueMul = kFixedOne;
  int32_t blueAdd = 0;
  int32_t alphaMul = kFixedOne;
  int32_t alphaAdd = 0;

  // The display form: multipliers in 1/256, offsets truncated to whole values, flags set.
  void ToDisplay(ColorTransform* out) const;
  // The display form read back into 16.16 terms.
  void FromDisplay(const ColorTransform& in);
  // The terms in the order red, green, blue, alpha, each as multiplier then offset.
  int32_t* Terms() { return &redMul; }
  const int32_t* Terms() const { return &redMul; }
  static constexpr int kTermCount = 8;
};

// (red << 16) | (green << 8) | blue over whole offsets, as scripts read a colour.
inline int32_t PackRGB(int32_t red, int32_t green, int32_t blue) {
  return int32_t((uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue));
}

// Saturating conversion of a script number to a 16.16 term (NaN gives 0).
int32_t ToFixedTerm(double value);

#endif
