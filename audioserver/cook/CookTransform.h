// The inverse modulated lapped transform of a Cook channel in 32-bit fixed point: N coefficients
// give the N samples of a type-IV cosine transform through a complex FFT of N/2 points between
// two rotations; the lapped transform's 2N samples are read from those by symmetry.
#pragma once

#include <cstdint>

#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {

// Bits of growth below which a spectrum needs no scaling inside the transform.
constexpr int kPlainTransformExponent = 3;

// `out` receives the n cosine-transform samples on the coefficients' scale, each within
// +-0x3FFFFFFF. `exponent` is the spectrum's headroom (see spectrumExponent): above
// kPlainTransformExponent the rotations keep the scale, else the pre-rotation shifts right by
// (4 - exponent) and the post-rotation shifts back with saturation.
void inverseTransform(const CookTransformTables& tables, int n, const int32_t* coefficients, int exponent,
                      int32_t* out);

// The headroom of n coefficients whose largest magnitude is `largest`: the bits left below
// 2^30 after the FFT's growth of log2(n / 2) bits and one for the rotations. Negative when
// the transform has to scale down.
int spectrumExponent(int n, int32_t largest);

}  // namespace cook
}  // namespace audiosrv
