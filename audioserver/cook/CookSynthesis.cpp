// The lapped transform's half that belongs to this frame is windowed and added to the windowed
// half the frame before left; the sum, kSampleFraction bits above the output, is shifted down and
// saturated to 16 bits. With gain changes in either frame, this frame's half is first scaled by
// its first gain level and the sum is shaped by the earlier frame's levels, segment by segment,
// interpolating where a level changes.
#include "cook/CookSynthesis.h"

namespace audiosrv {
namespace cook {
namespace {

constexpr int kWindowFraction = 31;
constexpr int kGainStepFraction = 30;
constexpr int64_t kSumLimit = int64_t{1} << 31;  // far past 16 bits, and a step product stays in 64 bits

int32_t windowed(int32_t sample, int32_t window) {
  return static_cast<int32_t>((static_cast<int64_t>(sample) * window + (int64_t{1} << (kWindowFraction - 1))) >>
                              kWindowFraction);
}

int16_t toSample(int64_t value) {
  int64_t shifted = value >> kSampleFraction;
  return static_cast<int16_t>(shifted > 32767 ? 32767 : shifted < -32768 ? -32768 : shifted);
}

bool hasGainChanges(const int8_t* levels) {
  for (int i = 0; i < kGainPoints; ++i) {
    if (levels[i] != 0) return true;
  }
  return false;
}

// value * 2^shift, held within +-kSumLimit so that later scaling cannot overflow.
int64_t scaled(int64_t value, int shift) {
  if (shift < 0) return value >> -shift;
  int64_t limit = kSumLimit >> shift;
  if (value > limit) return kSumLimit;
  if (value < -limit) return -kSumLimit;
  return value * (int64_t{1} << shift);
}

// Scales a segment from 2^from towards 2^to: sample i gets 2^(from + (to - from) * i / count),
// its whole part as a shift and its fraction from the step table, so nothing accumulates.
void shapeSegment(int64_t* samples, int count, int from, int to) {
  int stepsPerSample = 128 / count;
  for (int i = 0; i < count; ++i) {
    int position = from * 128 + (to - from) * i * stepsPerSample;
    int whole = position >= 0 ? position / 128 : -((-position + 127) / 128);
    int64_t value = (samples[i] * kGainStepsQ30[position - whole * 128]) >> kGainStepFraction;
    samples[i] = scaled(value, whole);
  }
}

// This frame's half of the lapped transform runs backwards through the first half of the cosine
// samples and forwards through their second half.
int32_t ownHalf(const int32_t* cosine, int n, int i) { return i < n / 2 ? cosine[n / 2 - 1 - i] : cosine[i - n / 2]; }

void keepOverlap(CookChannelState& state, const int32_t* window, int n, const int32_t* cosine) {
  int half = n / 2;
  for (int i = 0; i < half; ++i) state.previous[i] = windowed(cosine[i + half], window[n - 1 - i]);
  for (int i = half; i < n; ++i) state.previous[i] = -windowed(cosine[3 * half - 1 - i], window[n - 1 - i]);
}

void plainOutput(const CookChannelState& state, const int32_t* window, int n, const int32_t* cosine, int16_t* pcm,
                 int stride) {
  int half = n / 2;
  for (int i = 0; i < half; ++i) {
    pcm[i * stride] = toSample(static_cast<int64_t>(windowed(cosine[half - 1 - i], window[i])) + state.previous[i]);
  }
  for (int i = half; i < n; ++i) {
    pcm[i * stride] = toSample(static_cast<int64_t>(windowed(cosine[i - half], window[i])) + state.previous[i]);
  }
}

void gainControlledOutput(const CookChannelState& state, const int32_t* window, int n, const int32_t* cosine,
                          const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride) {
  int64_t samples[kMaxSamplesPerChannel];
  for (int i = 0; i < n; ++i) samples[i] = scaled(windowed(ownHalf(cosine, n, i), window[i]), current[0]) + state.previous[i];
  int segment = n / 8;
  for (int s = 0; s < 8; ++s) {
    if (earlier[s] == 0 && earlier[s + 1] == 0) continue;
    shapeSegment(samples + s * segment, segment, earlier[s], earlier[s + 1]);
  }
  for (int i = 0; i < n; ++i) pcm[i * stride] = toSample(samples[i]);
}

}  // namespace

void synthesizeChannel(CookChannelState& state, const CookTransformTables& tables, int n, const int32_t* cosine,
                       const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride) {
  if (hasGainChanges(current) || hasGainChanges(earlier)) {
    gainControlledOutput(state, tables.window, n, cosine, current, earlier, pcm, stride);
  } else {
    plainOutput(state, tables.window, n, cosine, pcm, stride);
  }
  keepOverlap(state, tables.window, n, cosine);
}

}  // namespace cook
}  // namespace audiosrv
