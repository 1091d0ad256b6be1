// Reading a WMA Pro frame header: the length field, the tiling of the frame into subframes per
// channel, the frame's channel mixing matrix, the dynamic-range byte and the trim.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

WmaResult readWmaFrameHeader(WmaDecoderContext& ctx);

// The tiling alone, and the length code of one subframe (exposed for tests).
WmaResult readWmaTiling(WmaDecoderContext& ctx);
WmaResult readWmaMixingMatrix(WmaDecoderContext& ctx);

}  // namespace audiosrv
