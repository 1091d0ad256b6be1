// The WMA Pro output stage: counters over the per-channel sample buffers, the hand-out into
// interleaved 16-bit PCM with the frame's mixing matrix, and the fold-down chosen at set-up.
#include "wmapro/WmaOutput.h"

#include <cmath>
#include <cstring>

#include "wmapro/WmaFixedPoint.h"

namespace audiosrv {
namespace {

// Upper bound for both terms of the reduced ratio between decoding and output rate; wmaPlanRates
// refuses a plan beyond it.
constexpr uint32_t kWmaRateTermLimit = 9999;

// The fold-down table, its coefficients in units of 2^-23 under the letters that name them.
namespace foldtable {

// Dividing by 8388608 gives the factor, so a is about 0.377. The six-channel left row, a + c + f +
// c, adds up to 8388607, just under 1, so equal full-scale inputs still fit.
constexpr int32_t a = 3165613, b = 4476852, c = 2238426, e = 1582806, f = 746142, g = 1119213, h = 1249412, i = 1766935,
                  j = 588978, k = 883467, l = 2498823, m = 3533870, o = 1177956;

// Each row lists one weight per stream channel in stream order, and places past the stream's
// channel count stay 0. needsLfeFourth is both a condition for the match and, for stereo output,
// what selects the fixed surround routine.
struct FoldDownRows {
  int32_t streamChannels;
  uint32_t mask;  // 0: any mask
  bool needsLfeFourth;
  int32_t mono[8];
  int32_t left[8];
  int32_t right[8];
};

// For a given channel count the conditions exclude each other, so the order of rows does not
// matter. Streams of 4 or 7 channels need one of the exact masks listed; another mask finds no
// row.
constexpr FoldDownRows kFoldDownRows[] = {
    {3, 0, false, {a, a, b}, {a, 0, c}, {0, a, c}},
    {4, 0x107, false, {a, a, b, c}, {a, 0, c, c}, {0, a, c, c}},
    {4, 0x33, false, {a, a, c, c}, {a, 0, c, 0}, {0, a, 0, c}},
    {5, 0, false, {a, a, b, c, c}, {a, 0, c, c, 0}, {0, a, c, 0, c}},
    {6, 0, true, {e, e, c, f, g, g}, {a, 0, c, f, c, 0}, {0, a, c, f, 0, c}},
    {7, 0x13F, false, {l, l, m, o, i, i, m}, {l, 0, i, j, i, 0, i}, {0, l, i, j, 0, i, i}},
    {7, 0x70F, false, {l, l, m, o, m, i, i}, {l, 0, i, j, i, i, 0}, {0, l, i, j, i, 0, i}},
    {8, 0, true, {h, h, i, j, k, k, k, k}, {l, 0, i, j, i, 0, i, 0}, {0, l, i, j, 0, i, 0, i}},
};

}  // namespace foldtable

using foldtable::FoldDownRows;
using foldtable::kFoldDownRows;

// The fixed surround routine's centre and surround weights, in units of 2^-30.
constexpr int64_t kCentreWeight = 760150998;
constexpr int64_t kSurroundWeight = 538145694;

// Euclid's algorithm: 48000 and 44100 leave 3900, 1200, 300 and then 0, so the result is 300.
uint32_t rateGreatestCommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

// The LFE channel is fourth when speaker bit 0x8 is set together with the three bits below it.
bool lfeIsFourth(uint32_t mask) { return (mask & 0xF) == 0xF; }

// A null result makes wmaSelectFoldDown refuse the stream.
const FoldDownRows* foldDownRowsFor(int32_t streamChannels, uint32_t streamMask) {
  for (const FoldDownRows& rows : kFoldDownRows) {
    if (rows.streamChannels != streamChannels) continue;
    if (rows.mask != 0 && rows.mask != streamMask) continue;
    if (rows.needsLfeFourth && !lfeIsFourth(streamMask)) continue;
    return &rows;
  }
  return nullptr;
}

// The unmixed path in wmaWritePcm does the same conversion with its own shift, so a change here
// belongs there too.
int16_t pcmToSixteenBits(int32_t sample, int32_t validBits) {
  return validBits == 16 ? wmaSaturate16(sample) : wmaSaturate16(sample >> 8);
}

// The matrix for frame `index` of a hand-out of `frames`: the previous frame's matrix moved
// towards the current one by `index` steps.
void interpolatedMatrix(const WmaMixingState& mixing, int32_t index, int32_t frames, int32_t* matrix) {
  const int32_t count = mixing.channels * mixing.channels;
  const int64_t reciprocal = (int64_t{1} << 31) / (frames > 0 ? frames : 1);
  for (int32_t i = 0; i < count; ++i) {
    const int64_t from = mixing.previous.coefficients[i];
    const int64_t difference = int64_t{mixing.current.coefficients[i]} - from;
    // The step is the difference divided by `frames` in fixed point. For a difference of 1000 over
    // 4 frames the reciprocal is 2^29, the shifted product 125 and the step 250, so frames 0 to 3
    // add 0, 250, 500 and 750. The current matrix itself is first used by the next hand-out.
    const int64_t step = ((difference * reciprocal) >> 32) * 2;
    matrix[i] = wmaSaturate32(from + step * index);
  }
}

void mixPcmFrame(const int32_t* matrix, int32_t channels, const int32_t* in, int32_t* out) {
  for (int32_t r = 0; r < channels; ++r) {
    int64_t sum = 0;
    // A coefficient of 2^30 stands for 1, so 2^29 times 1000 adds 500. Each product is shifted
    // before it is added, so rounding down happens per term. `out` must not be `in`, as every row
    // reads all inputs.
    for (int32_t c = 0; c < channels; ++c) sum += (int64_t{matrix[r * channels + c]} * in[c]) >> 30;
    out[r] = wmaSaturate32(sum);
  }
}

// Only inputs 0, 1, 2, 4 and 5 are read. The weights are about 0.708 and 0.501, so 1000 on front,
// centre and surround gives 2209; louder input can pass 16 bits and is saturated.
void foldSurroundFrame(const int16_t* in, int16_t* out) {
  const int64_t centre = kCentreWeight * in[2];
  // Both sums are complete before `out` is written, because for the first frame `in` and `out` are
  // the same address.
  const int64_t left = int64_t{in[0]} * (int64_t{1} << 30) + centre + kSurroundWeight * in[4];
  const int64_t right = int64_t{in[1]} * (int64_t{1} << 30) + centre + kSurroundWeight * in[5];
  out[0] = wmaSaturate16(left >> 30);
  out[1] = wmaSaturate16(right >> 30);
}

void foldMatrixFrame(const WmaFoldDown& foldDown, const int16_t* in, int16_t* out) {
  // Results are collected here first: in the first frame out[0] is in[0], which the second output
  // row still has to read. Two places are enough, as wmaSelectFoldDown activates only one or two
  // output channels.
  int16_t folded[2];
  for (int32_t d = 0; d < foldDown.outputChannels; ++d) {
    int64_t sum = 0;
    for (int32_t c = 0; c < foldDown.streamChannels; ++c)
      sum += int64_t{foldDown.matrix[d * foldDown.streamChannels + c]} * in[c];
    folded[d] = wmaSaturate16(sum >> 23);
  }
  for (int32_t d = 0; d < foldDown.outputChannels; ++d) out[d] = folded[d];
}

}  // namespace

int32_t wmaPlanRates(uint32_t streamRate, uint32_t outputRate, bool halfRate, WmaRatePlan* plan) {
  if (streamRate == 0 || outputRate == 0) return kWmaNotSupported;
  int32_t shift = 0;
  if (halfRate) {
    shift = 1;
  } else if (outputRate != streamRate) {
    const double ratio = static_cast<double>(streamRate) / static_cast<double>(outputRate);
    // Rounding picks the power of two nearest to the wanted ratio. 96000 to 48000 gives shift 1
    // and 22050 to 44100 gives -1, both then matching the output rate; 44100 to 48000 gives 0 and
    // leaves a general ratio. With halfRate the output rate has no say in the shift.
    shift = static_cast<int32_t>(std::lround(std::log2(ratio)));
    if (shift > 16 || shift < -1) return kWmaNotSupported;
  }
  // Computed in 64 bits so that doubling a high rate cannot wrap before the range test. A low rate
  // shifted down to 0 is refused as well.
  const uint64_t decodingRate = shift >= 0 ? uint64_t{streamRate} >> shift : uint64_t{streamRate} << -shift;
  if (decodingRate == 0 || decodingRate > UINT32_MAX) return kWmaNotSupported;
  const uint32_t decoding = static_cast<uint32_t>(decodingRate);
  const uint32_t divisor = rateGreatestCommonDivisor(decoding, outputRate);
  plan->decodingRate = decoding;
  plan->outputRate = outputRate;
  plan->rateShift = shift;
  // For 44100 against 48000 the divisor 300 leaves the terms 147 and 160.
  plan->decodingTerm = decoding / divisor;
  plan->outputTerm = outputRate / divisor;
  // The plan is already partly filled at this point and its path is not yet set, so a caller may
  // use it only after a return of 0.
  if (plan->decodingTerm > kWmaRateTermLimit || plan->outputTerm > kWmaRateTermLimit) return kWmaNotSupported;
  if (outputRate == decoding)
    plan->path = WmaRatePath::kSame;
  else if (uint64_t{outputRate} == 2 * uint64_t{decoding})
    plan->path = WmaRatePath::kDouble;
  else
    plan->path = WmaRatePath::kGeneral;
  return 0;
}

// Null means the decoded samples already have the output rate and there is nothing to print.
const char* wmaRateMessage(const WmaRatePlan& plan) {
  switch (plan.path) {
    case WmaRatePath::kSame:
      return nullptr;
    case WmaRatePath::kDouble:
      return "Not support prvInterpolate2X";
    case WmaRatePath::kGeneral:
      return "Not support InterpolateResample";
  }
  return nullptr;
}

void wmaResetCounters(WmaOutputCounters* counters, int32_t period) {
  counters->end = 0;
  counters->readPosition = 0;
  counters->period = period;
}

// The end is worked out afresh from the period, not added to, which fits wmaAdvance having moved
// the counters back. With period 2048, a last subframe of 2048 gives 3072 - 1024 = 2048 and one of
// 512 gives 2816. The channel with the longest last subframe decides, since a hand-out needs all
// channels.
void wmaFinishFrame(WmaOutputCounters* counters, const int32_t* lastSubframeLengths, int32_t channels) {
  const int32_t whole = counters->period + counters->period / 2;
  int32_t end = whole;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t candidate = whole - lastSubframeLengths[c] / 2;
    if (candidate < end) end = candidate;
  }
  counters->end = end;
}

int32_t wmaFramesReady(const WmaOutputCounters& counters) {
  const int32_t ready = counters.end - counters.readPosition;
  return ready > 0 ? ready : 0;
}

int32_t wmaAdvance(WmaOutputCounters* counters, int32_t frames, int32_t* const* channelBuffers, int32_t channels) {
  // Refused before anything changes, unlike the failure at the end, which comes after counters and
  // buffers have moved.
  if (frames < 0 || frames > wmaFramesReady(*counters)) return kWmaFailure;
  counters->readPosition += frames;
  if (counters->readPosition < counters->period) return 0;
  const int32_t half = counters->period / 2;
  // With period 2048 and both counters at 2816, both become 768. Buffers and counters must move
  // together, or the read position would point at other samples.
  counters->readPosition -= counters->period;
  counters->end -= counters->period;
  for (int32_t c = 0; c < channels; ++c)
    std::memmove(channelBuffers[c], channelBuffers[c] + counters->period, sizeof(int32_t) * static_cast<size_t>(half));
  // Only period / 2 samples were moved down, so a read position beyond them would have no valid
  // data behind it.
  if (counters->readPosition < 0 || counters->readPosition >= half) return kWmaFailure;
  return 0;
}

void wmaMixingReset(WmaMixingState* state, int32_t channels) {
  // The clamp keeps channels x channels within the coefficient arrays. Coefficients are not
  // cleared, as `present` guards their use.
  state->channels = channels < kWmaMaxChannels ? channels : kWmaMaxChannels;
  state->current.present = false;
  state->previous.present = false;
}

void wmaMixingNextFrame(WmaMixingState* state, const int32_t* matrix) {
  // The old matrix must be saved before the new one overwrites it. A frame without a matrix also
  // passes through here, so the frame after it finds no previous matrix and starts without
  // interpolation.
  state->previous = state->current;
  state->current.present = matrix != nullptr;
  if (matrix == nullptr) return;
  const int32_t count = state->channels * state->channels;
  for (int32_t i = 0; i < count; ++i) state->current.coefficients[i] = matrix[i];
}

void wmaWritePcm(const WmaPcmSource& source, WmaMixingState* mixing, int16_t* out, int32_t frames) {
  const int32_t channels = source.channels;
  // A matrix for another channel count is ignored and the channels go out unmixed.
  const bool mixes = mixing != nullptr && mixing->current.present && mixing->channels == channels;
  // Interpolation needs a matrix in both this frame and the one before it.
  const bool interpolates = mixes && mixing->previous.present;
  if (!mixes) {
    // No matrix: each channel converts on its own, in a loop the compiler can keep tight.
    const int32_t drop = source.validBits == 16 ? 0 : 8;
    if (channels == 2) {
      const int32_t* left = source.channelBuffers[0] + source.readPosition;
      const int32_t* right = source.channelBuffers[1] + source.readPosition;
      for (int32_t i = 0; i < frames; ++i) {
        out[2 * i] = wmaSaturate16(left[i] >> drop);
        out[2 * i + 1] = wmaSaturate16(right[i] >> drop);
      }
      return;
    }
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t* from = source.channelBuffers[c] + source.readPosition;
      // Channel c starts at sample c and steps by the channel count, which interleaves the
      // channels.
      int16_t* to = out + c;
      for (int32_t i = 0; i < frames; ++i) to[i * channels] = wmaSaturate16(from[i] >> drop);
    }
    return;
  }
  // These arrays are large enough because mixing requires the channel count to equal
  // mixing->channels, which wmaMixingReset limits to kWmaMaxChannels.
  int32_t matrix[kWmaMaxChannels * kWmaMaxChannels];
  int32_t in[kWmaMaxChannels];
  int32_t mixed[kWmaMaxChannels];
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) in[c] = source.channelBuffers[c][source.readPosition + i];
    const int32_t* frame = in;
    if (mixes) {
      if (interpolates) interpolatedMatrix(*mixing, i, frames, matrix);
      mixPcmFrame(interpolates ? matrix : mixing->current.coefficients, channels, in, mixed);
      frame = mixed;
    }
    for (int32_t c = 0; c < channels; ++c) out[i * channels + c] = pcmToSixteenBits(frame[c], source.validBits);
  }
  // Clearing the flag makes the ramp run once; a later hand-out of the same frame would otherwise
  // start again from the old matrix.
  if (interpolates) mixing->previous.present = false;
}

int32_t wmaSelectFoldDown(int32_t streamChannels, uint32_t streamMask, int32_t outputChannels, uint32_t outputMask,
                          WmaFoldDown* foldDown) {
  *foldDown = WmaFoldDown{};
  foldDown->streamChannels = streamChannels;
  foldDown->outputChannels = outputChannels;
  // An equal description needs no folding and leaves `active` false. The same channel count with a
  // different mask goes on and needs a matching row.
  if (streamChannels == outputChannels && streamMask == outputMask) return 0;
  if (outputChannels < 1 || outputChannels > 2) return kWmaNotSupported;
  const FoldDownRows* rows = foldDownRowsFor(streamChannels, streamMask);
  if (rows == nullptr) return kWmaNotSupported;
  foldDown->active = true;
  // The matrix below is filled even when this is set, but wmaFoldDown then uses the fixed routine
  // instead.
  foldDown->surroundToStereo = outputChannels == 2 && rows->needsLfeFourth;
  for (int32_t c = 0; c < streamChannels; ++c) {
    if (outputChannels == 1) {
      foldDown->matrix[c] = rows->mono[c];
      continue;
    }
    foldDown->matrix[c] = rows->left[c];
    // The right row follows directly after the streamChannels weights of the left, the layout
    // foldMatrixFrame indexes.
    foldDown->matrix[streamChannels + c] = rows->right[c];
  }
  return 0;
}

void wmaFoldDown(const WmaFoldDown& foldDown, int16_t* samples, int32_t frames) {
  if (!foldDown.active) return;
  // Running upwards makes the in-place fold work: table rows have at least 3 stream channels and
  // the output at most 2, so writes never reach a frame still to be read. With 6 channels to 2,
  // frame 1 reads samples 6 to 11 and writes 2 and 3.
  for (int32_t i = 0; i < frames; ++i) {
    const int16_t* in = samples + i * foldDown.streamChannels;
    int16_t* out = samples + i * foldDown.outputChannels;
    if (foldDown.surroundToStereo)
      foldSurroundFrame(in, out);
    else
      foldMatrixFrame(foldDown, in, out);
  }
}

}  // namespace audiosrv
