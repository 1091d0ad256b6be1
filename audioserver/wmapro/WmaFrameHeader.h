// Reading a WMA Pro frame header: the length field, the tiling of the frame into subframes per
// channel, the frame's channel mixing matrix, the dynamic-range byte and the trim.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

WmaResult readWmaFrameHeader(WmaDecoderContext& ctx);

// The header's tiling and its channel mixing matrix, each on its own (for tests).
WmaResult readWmaTiling(WmaDecoderContext& ctx);
WmaResult readWmaMixingMatrix(WmaDecoderContext& ctx);

}  // namespace audiosrv
