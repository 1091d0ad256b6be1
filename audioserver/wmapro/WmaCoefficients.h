// Entropy decoding of the quantised coefficients of one channel of a WMA Pro subframe: the
// vector stage and the run-level stage with their escapes.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

WmaResult readWmaCoefficients(WmaDecoderContext& ctx, WmaChannel& ch, bool vectorCountGiven);

// An extended magnitude after an escape; also used by the vector stage's 1-value escape.
uint32_t readWmaExtendedLevel(WmaBitReader& r);
// An extended run after an escape; false for the broken code 111.
bool readWmaExtendedRun(WmaBitReader& r, uint32_t runBits, uint32_t* run);

}  // namespace audiosrv
