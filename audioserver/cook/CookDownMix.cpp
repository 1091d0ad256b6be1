// The six-to-two down-mix of multichannel Cook output and the two-channel pick for other layouts.
#include "cook/CookDownMix.h"

namespace audiosrv {
namespace cook {
namespace {

constexpr int32_t kDownMixGain = 23166;  // 0.707 in Q15

int16_t saturate16(int32_t value) {
  return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

}  // namespace

void downMixSixToTwo(int16_t* samples, int frames) {
  for (int i = 0; i < frames; ++i) {
    const int16_t* six = samples + 6 * i;
    int32_t left = six[0] + (((six[4] + six[2]) * kDownMixGain) >> 15);
    int32_t right = six[1] + (((six[5] + six[2]) * kDownMixGain) >> 15);
    samples[2 * i] = saturate16(left);
    samples[2 * i + 1] = saturate16(right);
  }
}

void keepFirstTwo(int16_t* samples, int frames, int channels) {
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = samples[channels * i];
    samples[2 * i + 1] = samples[channels * i + 1];
  }
}

}  // namespace cook
}  // namespace audiosrv
