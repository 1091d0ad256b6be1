// Runs a signal through the whole WMA Pro reconstruction chain: coefficients of subframes of
// unequal lengths, computed here by a double-precision windowed MDCT and quantised, come back
// through inverse quantisation, inverse MDCT, scale restoration and overlap as the signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "wmapro/WmaImdct.h"
#include "wmapro/WmaReconstruct.h"

namespace audiosrv {
namespace {

constexpr double kChainPi = 3.14159265358979323846;
constexpr int32_t kChainExponent = 20;  // every band's gain is 10
constexpr double kChainGain = 10.0;

double chainSignal(int32_t t) {
  return 10000.0 * std::sin(2.0 * kChainPi * t * 0.013) + 5000.0 * std::cos(2.0 * kChainPi * t * 0.071);
}

// Window of the subframe at `offset` of `length` samples, at time t, with the overlaps to its
// neighbours.
double chainWindow(int32_t t, int32_t offset, int32_t length, int32_t leftOverlap, int32_t rightOverlap) {
  const int32_t end = offset + length;
  if (t < offset - leftOverlap / 2 || t >= end + rightOverlap / 2) return 0.0;
  if (t < offset + leftOverlap / 2)
    return std::sin(kChainPi / (2.0 * leftOverlap) * (t - offset + leftOverlap / 2.0 + 0.5));
  if (t >= end - rightOverlap / 2)
    return std::cos(kChainPi / (2.0 * rightOverlap) * (t - end + rightOverlap / 2.0 + 0.5));
  return 1.0;
}

// Quantised coefficients (stored as a 16-bit stream stores them) of one subframe. Coded spectra
// are the negated MDCT of the signal, so the chain gives the signal back from them.
std::vector<int32_t> chainCoefficients(int32_t offset, int32_t length, int32_t leftOverlap, int32_t rightOverlap) {
  std::vector<int32_t> stored(length);
  for (int32_t k = 0; k < length; ++k) {
    double sum = 0.0;
    for (int32_t n = 0; n < 2 * length; ++n) {
      const int32_t t = offset - length / 2 + n;
      sum += chainWindow(t, offset, length, leftOverlap, rightOverlap) * chainSignal(t) *
             std::cos(kChainPi / length * (n + 0.5 + length / 2.0) * (k + 0.5));
    }
    stored[k] = static_cast<int32_t>(std::lround(-sum / kChainGain)) * 32;
  }
  return stored;
}

// Reconstructs, transforms and rescales one mono subframe in place.
void chainTransform(int32_t* values, int32_t length) {
  const int32_t bandEnds[1] = {length};
  const int32_t factors[1] = {0};
  WmaReconChannel channel{};
  channel.coefficients = values;
  channel.transmitted = true;
  channel.quantStep = kChainExponent;
  channel.scaleFactorStep = 1;
  channel.scaleFactors = factors;
  WmaReconSubframe subframe{};
  subframe.length = length;
  subframe.codedLength = length;
  subframe.bandCount = 1;
  subframe.bandEnds = bandEnds;
  subframe.lfeCutoff = length;
  subframe.headroom = wmaHeadroomLimit(1);
  subframe.initialShift = 5;
  subframe.channelCount = 1;
  subframe.channels = &channel;
  ASSERT_EQ(wmaReconstructSubframe(subframe), 0);
  ASSERT_TRUE(wmaInverseMdct(values, length, length, false));
  wmaRestoreScale(values, length, channel.scale);
}

TEST(WmaChainTest, SubframesOfUnequalLengthsRebuildTheSignal) {
  const int32_t lengths[] = {256, 64, 256, 128, 128, 512, 32};
  constexpr int32_t kCount = sizeof(lengths) / sizeof(lengths[0]);
  std::vector<int32_t> kept;
  int32_t offset = 0;
  for (int32_t s = 0; s < kCount; ++s) {
    const int32_t length = lengths[s];
    const int32_t previous = s == 0 ? length : lengths[s - 1];
    const int32_t next = s + 1 == kCount ? length : lengths[s + 1];
    const int32_t leftOverlap = previous < length ? previous : length;
    const int32_t rightOverlap = next < length ? next : length;
    SCOPED_TRACE(testing::Message() << "subframe " << s << " of " << length);
    std::vector<int32_t> buffer = kept;
    const std::vector<int32_t> stored = chainCoefficients(offset, length, leftOverlap, rightOverlap);
    buffer.insert(buffer.end(), stored.begin(), stored.end());
    chainTransform(buffer.data() + previous / 2 * (s == 0 ? 0 : 1), length);
    if (s > 0) {
      wmaOverlap(buffer.data(), previous, length);
      for (int32_t i = 0; i < (previous + length) / 2; ++i) {
        const int32_t t = offset - previous / 2 + i;
        ASSERT_NEAR(buffer[i], chainSignal(t), 12.0) << "time " << t;
      }
    }
    const size_t keptStart = (s == 0 ? 0 : previous / 2) + length / 2;
    kept.assign(buffer.begin() + static_cast<std::ptrdiff_t>(keptStart), buffer.end());
    offset += length;
  }
}

}  // namespace
}  // namespace audiosrv
