// The WMA Pro dynamic-range stage (see WmaDynamicRange.h).
#include "wmapro/WmaDynamicRange.h"

#include <cmath>

#include "wmapro/WmaFixedPoint.h"

namespace audiosrv {

namespace {

// Applies each frame's coded gain to the PCM in short blocks, with a limiter and smoothing. Set-up
// fills a gain table and puts the running gain at unity; apply then picks a target per block,
// lowers it if the block's peak would exceed full scale, moves the gain part of the way there and
// scales the samples. The running gain carries over between calls, so calls must follow stream
// order, with a reset where continuity ends.
constexpr int64_t kUnityGain = int64_t{1} << 30;
constexpr int32_t kBlockSamples = 128;
constexpr int32_t kMinBlocks = 2;
constexpr int32_t kMaxBlocks = 16;

int32_t blockPeak(int32_t* const* buffers, int32_t channels, int32_t from, int32_t count) {
  uint32_t peak = 0;
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t i = from; i < from + count; ++i) {
      const uint32_t magnitude = wmaMagnitude(buffers[c][i]);
      if (magnitude > peak) peak = magnitude;
    }
  }
  // The magnitude of INT32_MIN is 2^31, which does not fit the signed result, so it is clamped.
  return peak > INT32_MAX ? INT32_MAX : static_cast<int32_t>(peak);
}

// The share of the distance to the target a block of `count` samples covers, units of 2^-30.
int64_t smoothingStep(uint32_t rate, int32_t count, int32_t milliseconds) {
  // Exponential approach with the given time constant, so longer blocks cover more of the
  // distance. At 48000 Hz and 10 ms the constant is 480 samples, and a block of 128 covers 1 -
  // exp(-128 / 480), about 0.23.
  const double samples = static_cast<double>(rate) * milliseconds / 1000.0;
  return static_cast<int64_t>(std::llround((1.0 - std::exp(-count / samples)) * kUnityGain));
}

void scaleBlock(int32_t* const* buffers, int32_t channels, int32_t from, int32_t count, int64_t gain) {
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t i = from; i < from + count; ++i) buffers[c][i] = wmaSaturate32((buffers[c][i] * gain) >> 30);
  }
}

}  // namespace

void wmaDynamicRangeSetUp(WmaDynamicRange* stage, int32_t level, uint32_t decodingRate, int32_t validBits) {
  *stage = WmaDynamicRange{};
  if (level <= 0 || decodingRate == 0) return;
  stage->active = true;
  stage->sampleRate = decodingRate;
  stage->fullScale = validBits == 16 ? INT16_MAX : INT16_MAX * 256;
  // Code b attenuates by b steps: at level 2, code 48 means 6 dB, a factor of about 0.501. Code 0
  // is unity.
  const double stepDb = level >= 2 ? 0.125 : 0.0625;
  for (int32_t b = 0; b < 256; ++b) {
    stage->gainTable[b] = static_cast<int32_t>(std::llround(std::pow(10.0, -b * stepDb / 20.0) * kUnityGain));
  }
  wmaDynamicRangeReset(stage);
}

void wmaDynamicRangeReset(WmaDynamicRange* stage) { stage->gain = kUnityGain; }

void wmaDynamicRangeApply(WmaDynamicRange* stage, uint8_t frameGain, int32_t* const* buffers, int32_t channels,
                          int32_t from, int32_t count) {
  if (!stage->active || count <= 0) return;
  // 2048 samples make 16 blocks of 128, 4096 make 16 of 256, and 100 make 2 of 50. A single sample
  // makes one block, which keeps length above zero.
  int32_t blocks = count / kBlockSamples;
  blocks = blocks < kMinBlocks ? kMinBlocks : (blocks > kMaxBlocks ? kMaxBlocks : blocks);
  if (blocks > count) blocks = count;
  const int32_t length = count / blocks;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t start = from + b * length;
    // The last block takes the division's remainder: 1000 samples give six blocks of 142 and one
    // of 148.
    const int32_t size = b + 1 == blocks ? from + count - start : length;
    int64_t target = stage->gainTable[frameGain];
    const int32_t peak = blockPeak(buffers, channels, start, size);
    // The limiter: no block's peak may pass full scale once the gain has settled.
    if (peak > 0 && ((int64_t{peak} * target) >> 30) > stage->fullScale) {
      // With full scale 32767, a peak of 65534 brings the target down to one half.
      target = (int64_t{stage->fullScale} << 30) / peak;
    }
    const int32_t time = target < stage->gain ? kWmaDynamicRangeAttackMs : kWmaDynamicRangeReleaseMs;
    const int64_t step = smoothingStep(stage->sampleRate, size, time);
    stage->gain += ((target - stage->gain) * step) >> 30;
    scaleBlock(buffers, channels, start, size, stage->gain);
  }
}

}  // namespace audiosrv
