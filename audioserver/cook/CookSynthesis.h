// Windowing, overlap and gain control of one Cook channel, and its 16-bit output.
#pragma once

#include <cstdint>

#include "cook/CookFrameDecoder.h"
#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {

// `transformed` holds the channel's 2n transform samples on the scale 2^exponent. `current` and
// `earlier` are the gain levels of this frame and the one before. Writes n samples to `pcm`
// with `stride` and keeps the first half for the next frame.
void synthesizeChannel(CookChannelState& state, const CookTransformTables& tables, int n, const int32_t* transformed,
                       int exponent, const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride);

}  // namespace cook
}  // namespace audiosrv
