// The lapped transform's half that belongs to this frame is windowed and added to the windowed
// half the frame before left; the sum, kSampleFraction bits above the output, is shifted down and
// saturated to 16 bits. With gain changes in either frame, this frame's half is first scaled by
// its first gain level and the sum is shaped by the earlier frame's levels, segment by segment,
// interpolating where a level changes, all in 32 bits below the largest level.
#include "cook/CookSynthesis.h"

namespace audiosrv {
namespace cook {
namespace {

constexpr int kWindowFraction = 31;
constexpr int kGainStepFraction = 30;

int32_t windowed(int32_t sample, int32_t window) {
  return static_cast<int32_t>((static_cast<int64_t>(sample) * window + (int64_t{1} << (kWindowFraction - 1))) >>
                              kWindowFraction);
}

int16_t saturated16(int64_t value) {
  return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

// A sample `exponent` bits below its true scale, shifted to 16 bits.
int16_t toSample(int32_t value, int exponent) {
  int shift = kSampleFraction - exponent;
  if (shift >= 0) return saturated16(value >> shift);
  return saturated16(static_cast<int64_t>(value) * (int64_t{1} << -shift));
}

bool hasGainChanges(const int8_t* levels) {
  for (int i = 0; i < kGainPoints; ++i) {
    if (levels[i] != 0) return true;
  }
  return false;
}

int largestLevel(const int8_t* levels, int count) {
  int largest = 0;
  for (int i = 0; i < count; ++i) largest = levels[i] > largest ? levels[i] : largest;
  return largest;
}

// Scales a segment by 2^(from + (to - from) * i / count) for sample i, both levels at most 0:
// the whole part of the exponent as a shift and its fraction from the step table, so nothing
// accumulates and nothing grows.
void shapeSegment(int32_t* samples, int count, int from, int to) {
  int stepsPerSample = 128 / count;
  for (int i = 0; i < count; ++i) {
    int position = from * 128 + (to - from) * i * stepsPerSample;
    int whole = position >= 0 ? position / 128 : -((-position + 127) / 128);
    int64_t value = (static_cast<int64_t>(samples[i]) * kPowerStepsQ30[position - whole * 128]) >> kGainStepFraction;
    samples[i] = static_cast<int32_t>(value >> -whole);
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
    pcm[i * stride] = toSample(windowed(cosine[half - 1 - i], window[i]) + state.previous[i], 0);
  }
  for (int i = half; i < n; ++i) {
    pcm[i * stride] = toSample(windowed(cosine[i - half], window[i]) + state.previous[i], 0);
  }
}

// Levels above 0 would grow the samples: the largest ones of this frame's half and of the
// earlier frame's shape are taken out first (every scale is then at most 1) and put back by a
// smaller output shift, saturating.
void gainControlledOutput(const CookChannelState& state, const int32_t* window, int n, const int32_t* cosine,
                          const int8_t* current, const int8_t* earlier, int16_t* pcm, int stride) {
  int ownRaise = current[0] > 0 ? current[0] : 0;
  int shapeRaise = largestLevel(earlier, kGainPoints);
  int32_t samples[kMaxSamplesPerChannel];
  for (int i = 0; i < n; ++i) {
    samples[i] =
        (windowed(ownHalf(cosine, n, i), window[i]) >> (ownRaise - current[0])) + (state.previous[i] >> ownRaise);
  }
  int segment = n / 8;
  for (int s = 0; s < 8; ++s) {
    int from = earlier[s] - shapeRaise;
    int to = earlier[s + 1] - shapeRaise;
    if (from == 0 && to == 0) continue;
    shapeSegment(samples + s * segment, segment, from, to);
  }
  for (int i = 0; i < n; ++i) pcm[i * stride] = toSample(samples[i], ownRaise + shapeRaise);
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
