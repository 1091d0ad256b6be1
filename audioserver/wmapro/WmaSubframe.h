// Decoding one WMA Pro subframe: its header (fill bits, lossless mode, channel groups, transmit
// bits, vector counts, quantisation step and modifiers), scale factors and coefficients.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

// Picks the channels whose next subframe starts first and is shortest, and decodes that
// subframe for them.
WmaResult decodeWmaSubframe(WmaDecoderContext& ctx);

// The quantisation step after the common start value (exposed for tests).
WmaResult readWmaQuantStep(WmaBitReader& r, int32_t start, int32_t* step);

}  // namespace audiosrv
