// The WMA Pro dynamic-range stage: a compressor and limiter over each frame's finished samples,
// driven by the frame's dynamic-range byte through a gain table, with the peak measured per
// block across channels and the gain smoothed with attack and release times. It runs only when
// the decoder is opened with a non-zero level.
#pragma once

#include <cstdint>

namespace audiosrv {

constexpr int32_t kWmaDynamicRangeAttackMs = 100;
constexpr int32_t kWmaDynamicRangeReleaseMs = 500;

struct WmaDynamicRange {
  bool active = false;
  // Gain per dynamic-range byte, units of 2^-30: each step is 1/8 dB of attenuation at level 2
  // and half that at level 1.
  int32_t gainTable[256] = {};
  int32_t fullScale = 0;  // the largest sample the hand-out keeps, at the buffers' scale
  uint32_t sampleRate = 0;
  int64_t gain = 0;  // the smoothed gain, units of 2^-30
};

// Prepares the stage for `level` (0 leaves it inactive, 1 or 2 engage it).
void wmaDynamicRangeSetUp(WmaDynamicRange* stage, int32_t level, uint32_t decodingRate, int32_t validBits);
void wmaDynamicRangeReset(WmaDynamicRange* stage);

// Applies the stage to `count` samples of each channel from `from`, the samples one frame made
// final, with that frame's dynamic-range byte.
void wmaDynamicRangeApply(WmaDynamicRange* stage, uint8_t frameGain, int32_t* const* buffers, int32_t channels,
                          int32_t from, int32_t count);

}  // namespace audiosrv
