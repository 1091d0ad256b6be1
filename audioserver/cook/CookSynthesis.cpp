// The second transform half, windowed and scaled by the frame's first gain level, overlaps the
// kept first half of the frame before; the sum is then shaped by the earlier frame's gain levels,
// segment by segment, interpolating where a level changes. Samples are carried in Q12.
#include "cook/CookSynthesis.h"

#include <cstring>

namespace audiosrv {
namespace cook {
namespace {

constexpr int kSampleFraction = 12;
constexpr int64_t kSampleLimit = int64_t{1} << 31;

int64_t shiftSaturated(int64_t value, int shift) {
  if (shift >= 0) {
    if (shift > 30) return value == 0 ? 0 : value > 0 ? kSampleLimit : -kSampleLimit;
    int64_t limit = kSampleLimit >> shift;
    if (value > limit) return kSampleLimit;
    if (value < -limit) return -kSampleLimit;
    return value * (int64_t{1} << shift);
  }
  if (shift <= -63) return 0;
  int64_t shifted = (value + (int64_t{1} << (-shift - 1))) >> -shift;
  return shifted > kSampleLimit ? kSampleLimit : shifted < -kSampleLimit ? -kSampleLimit : shifted;
}

// Scales a segment from 2^from towards 2^to: sample i gets 2^(from + (to - from) * i / count),
// its whole part as a shift and its fraction from the step table, so nothing accumulates.
void shapeSegment(int64_t* samples, int count, int from, int to) {
  int stepsPerSample = 128 / count;
  for (int i = 0; i < count; ++i) {
    int position = from * 128 + (to - from) * i * stepsPerSample;
    int whole = position >= 0 ? position / 128 : -((-position + 127) / 128);
    int64_t scaled = (samples[i] * kGainStepsQ30[position - whole * 128]) >> 30;
    samples[i] = shiftSaturated(scaled, whole);
  }
}

int16_t toSample(int64_t value) {
  int64_t rounded = (value + (1 << (kSampleFraction - 1))) >> kSampleFraction;
  return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded < -32768 ? -32768 : rounded);
}

}  // namespace

void synthesizeChannel(CookChannelState& state, const CookTransformTables& tables, int n, const int32_t* transformed,
                       int exponent, const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride) {
  int64_t samples[kMaxSamplesPerChannel];
  const int32_t* window = tables.window;
  const int32_t* second = transformed + n;
  int currentShift = exponent - 31 + kSampleFraction + current[0];
  int previousShift = state.previousExponent - 31 + kSampleFraction;
  for (int i = 0; i < n; ++i) {
    int64_t now = shiftSaturated(static_cast<int64_t>(second[i]) * window[i], currentShift);
    int64_t before = shiftSaturated(static_cast<int64_t>(state.previous[i]) * window[n - 1 - i], previousShift);
    samples[i] = now - before;
  }
  int segment = n / 8;
  for (int s = 0; s < 8; ++s) {
    if (earlier[s] == 0 && earlier[s + 1] == 0) continue;
    shapeSegment(samples + s * segment, segment, earlier[s], earlier[s + 1]);
  }
  for (int i = 0; i < n; ++i) pcm[i * stride] = toSample(samples[i]);
  std::memcpy(state.previous, transformed, sizeof(int32_t) * n);
  state.previousExponent = exponent;
}

}  // namespace cook
}  // namespace audiosrv
