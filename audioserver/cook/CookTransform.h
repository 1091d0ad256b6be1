// The inverse modulated lapped transform of a Cook channel in 32-bit fixed point: N coefficients
// give 2N time samples through a complex FFT of N/2 points between two rotations.
#pragma once

#include <cstdint>

#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {

// `out` receives 2n samples on the coefficients' scale. The coefficients must leave
// log2(n) + 2 bits of headroom below 2^31.
void inverseTransform(const CookTransformTables& tables, int n, const int32_t* coefficients, int32_t* out);

}  // namespace cook
}  // namespace audiosrv
