// What the WMA Pro bit-stream decoder, the reconstruction and the output stage share: the size
// limits their records are sized by and the kinds of channel-group transform.
#pragma once

#include <cstdint>

namespace audiosrv {

constexpr int32_t kWmaMaxChannels = 32;
// Scale-factor bands of one subframe length: at most one per critical frequency and the last.
constexpr int32_t kWmaMaxBands = 32;
constexpr int32_t kWmaMaxSubframes = 32;
constexpr int32_t kWmaMaxLevels = 8;
constexpr int32_t kWmaMaxSamplesPerFrame = 2048;

// A group of two coded with the 45-degree rotation carries kRotation45; the reconstruction has a
// routine of its own for it in a two-channel stream and takes it as the rotation's 2 x 2 matrix
// (kMatrix) elsewhere.
enum class WmaGroupTransform : uint8_t { kNone, kRotation45, kMatrix };

}  // namespace audiosrv
