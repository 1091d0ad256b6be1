// Spectrum reconstruction of a WMA Pro subframe: block scaling keeps the quantised values within
// the headroom the channel transforms need, the transforms run before the band gains, and the
// per-channel renormalisation then fills 31 bits for the inverse quantisation.
#include "wmapro/WmaReconstruct.h"

#include <cmath>

#include "wmapro/WmaFixedPoint.h"

namespace audiosrv {
namespace {

constexpr int64_t kLog2TenOver20Q21 = 348329;  // log2(10) / 20 in units of 2^-21
constexpr int64_t kSqrtTwoQ30 = 0x5A827999;

int32_t reconBandExponent(const WmaReconChannel& channel, int32_t band) {
  const int64_t drop =
      int64_t{channel.scaleFactorStep} * (int64_t{channel.maxScaleFactor} - channel.scaleFactors[band]);
  const int64_t exponent = int64_t{channel.quantStep} - drop;
  if (exponent > 1000000) return 1000000;
  if (exponent < -1000000) return -1000000;
  return static_cast<int32_t>(exponent);
}

int32_t reconBandStart(const WmaReconSubframe& subframe, int32_t band) {
  return band == 0 ? 0 : subframe.bandEnds[band - 1];
}

int32_t reconBandStop(const WmaReconSubframe& subframe, int32_t band) {
  const int32_t end = subframe.bandEnds[band];
  return end < subframe.codedLength ? end : subframe.codedLength;
}

uint32_t magnitudeOrOf(const int32_t* values, int32_t count) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < count; ++i) bits |= wmaMagnitude(values[i]);
  return bits;
}

// values x 2^shift, saturated (wmaShift32 for every value). A right shift of a 32-bit value
// stays within 32 bits; a left shift of 31 or more saturates every non-zero value, as 31 does.
void shiftCoefficients(int32_t* values, int32_t count, int32_t shift) {
  if (shift == 0) return;
  if (shift < 0) {
    const int32_t right = -shift > 31 ? 31 : -shift;
    for (int32_t i = 0; i < count; ++i) values[i] >>= right;
    return;
  }
  // In 32 bits, so that the loop vectorises: v x 2^left fits exactly when low <= v <= high.
  const int32_t left = shift > 31 ? 31 : shift;
  const int32_t high = INT32_MAX >> left;
  const int32_t low = INT32_MIN >> left;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = values[i];
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(v) << left);
    values[i] = v > high ? INT32_MAX : (v < low ? INT32_MIN : scaled);
  }
}

bool subframeIsConsistent(const WmaReconSubframe& subframe) {
  if (subframe.length <= 0 || subframe.codedLength < 0 || subframe.codedLength > subframe.length) return false;
  if (subframe.bandCount <= 0 || subframe.bandCount > kWmaMaxBands || subframe.bandEnds == nullptr) return false;
  if (subframe.channelCount <= 0 || subframe.channelCount > kWmaMaxChannels) return false;
  int32_t previous = 0;
  for (int32_t band = 0; band < subframe.bandCount; ++band) {
    if (subframe.bandEnds[band] < previous || subframe.bandEnds[band] > subframe.length) return false;
    previous = subframe.bandEnds[band];
  }
  for (int32_t g = 0; g < subframe.groupCount; ++g) {
    const WmaReconGroup& group = subframe.groups[g];
    if (group.channelCount <= 0 || group.channelCount > subframe.channelCount) return false;
    for (int32_t c = 0; c < group.channelCount; ++c)
      if (group.channels[c] < 0 || group.channels[c] >= subframe.channelCount) return false;
    if (group.transform == WmaGroupTransform::kRotation45 && group.channelCount != 2) return false;
    if (group.transform == WmaGroupTransform::kMatrix && group.matrix == nullptr) return false;
  }
  return true;
}

// W and G of one channel from the smallest and largest exponent over its bands.
void measureGains(const WmaReconSubframe& subframe, WmaReconChannel& channel) {
  channel.scale.accumulatedShift = subframe.initialShift;
  channel.scale.wholeBits = 0;
  channel.scale.largestGain = WmaBandGain{0, 0};
  if (channel.scaleFactors == nullptr) return;
  int32_t smallest = reconBandExponent(channel, 0);
  int32_t largest = smallest;
  for (int32_t band = 1; band < subframe.bandCount; ++band) {
    const int32_t exponent = reconBandExponent(channel, band);
    if (exponent < smallest) smallest = exponent;
    if (exponent > largest) largest = exponent;
  }
  channel.scale.wholeBits = wmaGainBits(smallest < 0 ? 0 : smallest);
  channel.scale.largestGain = wmaBandGain(largest, channel.scale.wholeBits);
}

// One shift for all channels that leaves the largest of them within the headroom limit.
void applyCommonShift(WmaReconSubframe& subframe) {
  int32_t shift = 64;
  for (int32_t c = 0; c < subframe.channelCount; ++c) {
    const uint32_t bits = magnitudeOrOf(subframe.channels[c].coefficients, subframe.length);
    if (bits == 0) continue;
    const int32_t headroom = subframe.headroom - wmaBitLength(bits - 1);
    if (headroom < shift) shift = headroom;
  }
  for (int32_t c = 0; c < subframe.channelCount; ++c) {
    WmaReconChannel& channel = subframe.channels[c];
    shiftCoefficients(channel.coefficients, subframe.length, shift);
    channel.scale.accumulatedShift += shift;
  }
}

void applyStereoRotation(const WmaReconSubframe& subframe, const WmaReconGroup& group) {
  int32_t* first = subframe.channels[group.channels[0]].coefficients;
  int32_t* second = subframe.channels[group.channels[1]].coefficients;
  for (int32_t band = 0; band < subframe.bandCount; ++band) {
    const bool rotated = group.bandTransformed == nullptr || group.bandTransformed[band] != 0;
    const int32_t start = reconBandStart(subframe, band);
    const int32_t stop = reconBandStop(subframe, band);
    if (rotated) {
      for (int32_t i = start; i < stop; ++i) {
        const int64_t a = first[i];
        const int64_t b = second[i];
        first[i] = wmaSaturate32(a - b);
        second[i] = wmaSaturate32(a + b);
      }
      continue;
    }
    for (int32_t i = start; i < stop; ++i) {
      const int64_t a = first[i];
      const int64_t b = second[i];
      first[i] = wmaSaturate32((a * kSqrtTwoQ30) >> 30);
      second[i] = wmaSaturate32((b * kSqrtTwoQ30) >> 30);
    }
  }
}

void applyMatrix(const WmaReconSubframe& subframe, const WmaReconGroup& group) {
  const int32_t n = group.channelCount;
  int32_t* lanes[kWmaMaxChannels];
  for (int32_t c = 0; c < n; ++c) lanes[c] = subframe.channels[group.channels[c]].coefficients;
  int32_t input[kWmaMaxChannels];
  for (int32_t band = 0; band < subframe.bandCount; ++band) {
    if (group.bandTransformed != nullptr && group.bandTransformed[band] == 0) continue;
    for (int32_t i = reconBandStart(subframe, band); i < reconBandStop(subframe, band); ++i) {
      for (int32_t c = 0; c < n; ++c) input[c] = lanes[c][i];
      for (int32_t r = 0; r < n; ++r) {
        const int32_t* row = group.matrix + r * n;
        int64_t sum = 0;
        for (int32_t c = 0; c < n; ++c) sum += (int64_t{row[c]} * input[c]) >> 30;
        lanes[r][i] = wmaSaturate32(sum);
      }
    }
  }
}

// Bits of V - 1, V being the largest magnitude the inverse quantisation can produce (rounded up).
int32_t largestOutputBits(uint32_t magnitudes, const WmaBandGain& gain) {
  const uint64_t product = uint64_t{magnitudes} * static_cast<uint32_t>(gain.mantissa);
  if (gain.shift < 0) return wmaBitLength(product) - gain.shift;
  if (gain.shift > 63) return 0;
  const uint64_t roundUp = (uint64_t{1} << gain.shift) - 1;
  const uint64_t largest = (product + roundUp) >> gain.shift;
  return largest == 0 ? -1 : wmaBitLength(largest - 1);
}

void renormalise(const WmaReconSubframe& subframe, WmaReconChannel& channel) {
  if (channel.scaleFactors == nullptr) return;
  const uint32_t bits = magnitudeOrOf(channel.coefficients, subframe.length);
  if (bits == 0) return;
  const int32_t outputBits = largestOutputBits(bits, channel.scale.largestGain);
  if (outputBits < 0) return;
  const int32_t shift = 31 - outputBits;
  shiftCoefficients(channel.coefficients, subframe.length, shift);
  channel.scale.accumulatedShift += shift;
}

int32_t dequantise(const WmaReconSubframe& subframe, WmaReconChannel& channel) {
  int32_t* values = channel.coefficients;
  if (channel.scaleFactors == nullptr) {
    if (channel.transmitted) return kWmaBrokenData;
    for (int32_t i = 0; i < subframe.length; ++i) values[i] = 0;
    return 0;
  }
  for (int32_t band = 0; band < subframe.bandCount; ++band) {
    const WmaBandGain gain = wmaBandGain(reconBandExponent(channel, band), channel.scale.wholeBits);
    if (gain.shift > 63) return kWmaBrokenData;
    const int32_t start = reconBandStart(subframe, band);
    const int32_t stop = reconBandStop(subframe, band);
    if (gain.shift >= 0) {
      // The common case: a plain arithmetic right shift of the product (63 at most, as
      // wmaShift64 bounds it).
      const int32_t right = gain.shift > 63 ? 63 : gain.shift;
      const int64_t mantissa = gain.mantissa;
      for (int32_t i = start; i < stop; ++i) values[i] = wmaSaturate32((int64_t{values[i]} * mantissa) >> right);
      continue;
    }
    for (int32_t i = start; i < stop; ++i) {
      const int64_t product = int64_t{values[i]} * gain.mantissa;
      values[i] = wmaSaturate32(wmaShift64(product, -gain.shift));
    }
  }
  return 0;
}

bool anySubframeChannelTransmitted(const WmaReconSubframe& subframe) {
  for (int32_t c = 0; c < subframe.channelCount; ++c)
    if (subframe.channels[c].transmitted) return true;
  return false;
}

}  // namespace

WmaBandGain wmaBandGain(int32_t exponent, int32_t extraShift) {
  if (exponent >= kWmaBandGainFirst && exponent <= kWmaBandGainLast) {
    WmaBandGain gain = kWmaBandGainTable[exponent - kWmaBandGainFirst];
    gain.shift += extraShift;
    return gain;
  }
  const int64_t position = int64_t{exponent} * kLog2TenOver20Q21;
  const int32_t index = static_cast<int32_t>((position >> 15) & 63);
  const int64_t fraction = position & 0x7FFF;
  const int64_t low = kWmaPow2Fraction[index];
  const int64_t step = kWmaPow2Fraction[index + 1] - low;
  const int64_t mantissa = low + ((step * fraction) >> 16) * 2;
  const int64_t shift = 30 - (position >> 21) + extraShift;
  return WmaBandGain{static_cast<int32_t>(mantissa), static_cast<int32_t>(shift)};
}

int32_t wmaGainBits(int32_t exponent) {
  if (exponent < 0) return 0;
  if (exponent > 186) return 30;
  return kWmaGainBits[exponent];
}

int32_t wmaLfeCutoff(int32_t length, uint32_t sampleRate) {
  if (sampleRate == 0) return length;
  const float edge = 2.0f * static_cast<float>(length) * 220.0f / static_cast<float>(sampleRate);
  int32_t cutoff = static_cast<int32_t>(std::floor(edge + 0.5f)) + 1;
  if (cutoff < 4) cutoff = 4;
  return cutoff < length ? cutoff : length;
}

int32_t wmaHeadroomLimit(int32_t channels) {
  if (channels <= 1) return 30;
  return 29 - (wmaBitLength(static_cast<uint32_t>(channels - 1)) - 1);
}

void wmaApplyChannelGroup(const WmaReconSubframe& subframe, const WmaReconGroup& group) {
  switch (group.transform) {
    case WmaGroupTransform::kNone:
      return;
    case WmaGroupTransform::kRotation45:
      applyStereoRotation(subframe, group);
      return;
    case WmaGroupTransform::kMatrix:
      applyMatrix(subframe, group);
      return;
  }
}

void wmaLimitLfeBandwidth(int32_t* coefficients, int32_t cutoff, int32_t length) {
  for (int32_t i = cutoff < 0 ? 0 : cutoff; i < length; ++i) coefficients[i] = 0;
}

int32_t wmaReconstructSubframe(WmaReconSubframe& subframe) {
  if (!subframeIsConsistent(subframe)) return kWmaBrokenData;
  for (int32_t c = 0; c < subframe.channelCount; ++c) measureGains(subframe, subframe.channels[c]);
  if (!anySubframeChannelTransmitted(subframe)) {
    for (int32_t c = 0; c < subframe.channelCount; ++c)
      wmaLimitLfeBandwidth(subframe.channels[c].coefficients, 0, subframe.length);
    return 0;
  }
  applyCommonShift(subframe);
  for (int32_t g = 0; g < subframe.groupCount; ++g) wmaApplyChannelGroup(subframe, subframe.groups[g]);
  for (int32_t c = 0; c < subframe.channelCount; ++c) {
    WmaReconChannel& channel = subframe.channels[c];
    renormalise(subframe, channel);
    if (channel.isLfe) wmaLimitLfeBandwidth(channel.coefficients, subframe.lfeCutoff, subframe.length);
    const int32_t status = dequantise(subframe, channel);
    if (status != 0) return status;
  }
  return 0;
}

// The coded spectra are the negated MDCT of the signal at half the scale the transform chain
// gives back (measured against the reference decode of real streams): one more bit of shift and a
// sign change bring transformed subframes to the level lossless ones reach the overlap with.
void wmaRestoreScale(int32_t* samples, int32_t count, const WmaChannelScale& scale) {
  const int64_t shift = int64_t{scale.accumulatedShift} - scale.wholeBits - kWmaRestoreShift;
  const int32_t bounded = shift > 64 ? 64 : (shift < -64 ? -64 : static_cast<int32_t>(shift));
  if (bounded >= 0) {
    // A right shift: 63 at most, as wmaShift64 bounds it; only -INT32_MIN needs the saturation.
    // In 32 bits, so that the loop vectorises; a shift past 31 gives what 31 gives.
    const int32_t right = bounded > 31 ? 31 : bounded;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t shifted = samples[i] >> right;
      const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(shifted));
      samples[i] = shifted == INT32_MIN ? INT32_MAX : negated;
    }
    return;
  }
  // A left shift of 31 or more saturates every non-zero value, as 31 does; v x 2^left fits
  // exactly when low <= v <= high, and its negation saturates only at INT32_MIN.
  const int32_t left = -bounded > 31 ? 31 : -bounded;
  const int32_t high = INT32_MAX >> left;
  const int32_t low = INT32_MIN >> left;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = samples[i];
    const uint32_t scaled = static_cast<uint32_t>(v) << left;
    const int32_t negated = scaled == 0x80000000u ? INT32_MAX : static_cast<int32_t>(0u - scaled);
    samples[i] = v > high ? INT32_MIN : (v < low ? INT32_MAX : negated);
  }
}

}  // namespace audiosrv
