// Vector expansion, quantisation steps and decoupling of the Cook spectrum, in fixed point: the
// coefficients carry kSampleFraction fraction bits of the output's scale, and the frame's
// exponent tells the transform how much room they leave.
#include "cook/CookSpectrum.h"

#include <cstring>

#include "cook/CookTables.h"
#include "cook/CookTransform.h"

namespace audiosrv {
namespace cook {
namespace {

constexpr int kCentroidAndStepFraction = 42;  // Q12 centroid times Q30 step mantissa
constexpr int64_t kCoefficientLimit = 0x3FFFFFFF;

// Magnitude indexes and signs of one region; false when the codes run past the reader's end.
bool readRegionVectors(CookBitReader& bits, int category, int* magnitudes, bool* negative) {
  int perVector = kValuesPerVector[category];
  int radix = kMaxMagnitude[category] + 1;
  bool whole = true;
  for (int v = 0; v < kVectorsPerRegion[category]; ++v) {
    int symbol = bits.readCode(kSpectrumTables[category]);
    if (bits.left() < 0) {
      symbol = 0;
      whole = false;
    }
    int* digits = magnitudes + v * perVector;
    for (int j = perVector - 1; j >= 0; --j) {
      int rest = static_cast<int>((static_cast<int64_t>(symbol) * kInverseRadixQ20[category]) >> 20);
      digits[j] = symbol - rest * radix;
      symbol = rest;
    }
    for (int j = 0; j < perVector; ++j) {
      negative[v * perVector + j] = false;
      if (digits[j] == 0) continue;
      if (bits.left() > 0)
        negative[v * perVector + j] = bits.read(1) == 1;
      else
        whole = false;
    }
  }
  return whole;
}

// Scales one region by its step 2^(envelope / 2); steps beyond the coefficient range saturate.
int32_t scaleRegion(int category, int envelope, const int* magnitudes, const bool* negative, int32_t* out) {
  int shift = kCentroidAndStepFraction - kSampleFraction - (envelope >> 1);
  int64_t mantissa = kPowerStepsQ30[(envelope & 1) * 64];
  int32_t largest = 0;
  for (int i = 0; i < kRegionSize; ++i) {
    int64_t value = static_cast<int64_t>(kCentroidsQ12[category * 14 + magnitudes[i]]) * mantissa;
    // The product is below 2^46: the smallest steps leave nothing, and the largest still shift down.
    value = shift >= 62 ? 0 : (value + (int64_t{1} << (shift - 1))) >> shift;
    if (value > kCoefficientLimit) value = kCoefficientLimit;
    if (value > largest) largest = static_cast<int32_t>(value);
    out[i] = static_cast<int32_t>(negative[i] ? -value : value);
  }
  return largest;
}

}  // namespace

void readSpectrum(CookBitReader& bits, const CookDecoder& decoder, CookRegionPlan& plan, int count,
                  CookSpectrum* spectrum) {
  std::memset(spectrum->values, 0, sizeof(int32_t) * count);
  int magnitudes[kRegionSize];
  bool negative[kRegionSize];
  bool silentFromHere = false;
  int32_t largest = 0;
  for (int region = 0; region < decoder.totalRegions; ++region) {
    int category = silentFromHere ? 7 : plan.categories[region];
    if (category >= 7) continue;
    if (!readRegionVectors(bits, category, magnitudes, negative)) {
      silentFromHere = true;
      continue;
    }
    int32_t regionLargest =
        scaleRegion(category, plan.envelope[region], magnitudes, negative, spectrum->values + region * kRegionSize);
    if (regionLargest > largest) largest = regionLargest;
  }
  spectrum->exponent = spectrumExponent(decoder.samplesPerChannel, largest);
}

void splitCoupledChannels(const CookDecoder& decoder, const CookSpectrum& joint, const int* couplingValues,
                          CookSpectrum* left, CookSpectrum* right) {
  int n = decoder.samplesPerChannel;
  std::memset(left->values, 0, sizeof(int32_t) * n);
  std::memset(right->values, 0, sizeof(int32_t) * n);
  left->exponent = right->exponent = joint.exponent;
  for (int region = 0; region < decoder.couplingStart; ++region) {
    std::memcpy(left->values + region * kRegionSize, joint.values + region * 2 * kRegionSize,
                sizeof(int32_t) * kRegionSize);
    std::memcpy(right->values + region * kRegionSize, joint.values + (region * 2 + 1) * kRegionSize,
                sizeof(int32_t) * kRegionSize);
  }
  const int32_t* gains = kDecouplingGainsQ30 + (decoder.couplingBits - 2) * 63;
  int mirror = (1 << decoder.couplingBits) - 2;
  for (int region = decoder.couplingStart; region < decoder.regions; ++region) {
    int value = couplingValues[kCouplingBand[region]];
    int64_t leftGain = gains[value];
    int64_t rightGain = gains[mirror - value];
    const int32_t* source = joint.values + (decoder.couplingStart + region) * kRegionSize;
    for (int j = 0; j < kRegionSize; ++j) {
      left->values[region * kRegionSize + j] = static_cast<int32_t>((source[j] * leftGain) >> 30);
      right->values[region * kRegionSize + j] = static_cast<int32_t>((source[j] * rightGain) >> 30);
    }
  }
}

}  // namespace cook
}  // namespace audiosrv
