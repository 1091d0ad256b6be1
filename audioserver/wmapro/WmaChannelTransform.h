// The channel groups of a WMA Pro subframe and their decorrelation transforms: the 45-degree
// rotation, the default matrices and the matrices coded as rotation angles.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

// Reads the groups of the subframe's channels and each group's transform.
WmaResult readWmaChannelGroups(WmaDecoderContext& ctx);

// Builds an n-by-n matrix from n(n-1)/2 angle codes (each a in -32..31 for a * pi / 64) and n
// sign bits, rounded to multiples of 1/256, in units of 2^-30.
void buildWmaCodedMatrix(uint32_t n, const int32_t* angles, const bool* signs, int32_t* matrix);

// sin and cos of a * pi / 64 in units of 2^-30, for a from -32 to 31.
int32_t wmaRotationSin(int32_t angle);
int32_t wmaRotationCos(int32_t angle);

}  // namespace audiosrv
