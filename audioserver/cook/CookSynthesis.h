// Windowing, overlap and gain control of one Cook channel, and its 16-bit output.
#pragma once

#include <cstdint>

#include "cook/CookFrameDecoder.h"
#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {

// `cosine` holds the channel's n cosine-transform samples with kSampleFraction fraction bits;
// the lapped transform's halves are read from them by symmetry. `current` and `earlier` are the
// gain levels of this frame and the one before. Writes n samples to `pcm` with `stride` and keeps
// the windowed half that overlaps the next frame.
void synthesizeChannel(CookChannelState& state, const CookTransformTables& tables, int n, const int32_t* cosine,
                       const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride);

}  // namespace cook
}  // namespace audiosrv
