// WMA Pro scale factors: difference-coded new sets, run-level coded updates, and reuse of the
// previous set resampled to the current subframe's bands.
#pragma once

#include "wmapro/WmaDecoderContext.h"

namespace audiosrv {

WmaResult readWmaScaleFactors(WmaDecoderContext& ctx);

// Makes the channel's previous factors this subframe's, by band centre (also used by lossless
// subframes, so that a later transform subframe can reuse them).
void resampleWmaScaleFactors(const WmaDecoderContext& ctx, WmaChannel& ch);

}  // namespace audiosrv
