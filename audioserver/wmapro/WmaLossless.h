// WMA Pro lossless-coded subframes: time samples sent as prediction residuals (raw, Rice-coded,
// first-order or LPC predicted) and written straight into each channel's frame buffer.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

// Reads everything after the lossless-mode bit and fills the subframe's samples.
WmaResult readWmaLosslessSubframe(WmaDecoderContext& ctx);

// The predictors, over residuals already multiplied by the multiplier (exposed for tests).
void wmaFirstOrderPredict(int32_t* x, uint32_t n, uint32_t c);
void wmaLpcPredict(int32_t* x, uint32_t n, const int32_t* a, uint32_t order, uint32_t shift);
// Rice-coded value to signed residual: 0, 1, 2, 3, 4 -> 0, -1, 1, -2, 2.
int32_t wmaRiceToResidual(uint32_t value);

}  // namespace audiosrv
