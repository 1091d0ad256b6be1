// Checks the fixed-point inverse MDCT of every supported length and the windowed overlap against
// double-precision transforms written here from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wmapro/WmaImdct.h"

namespace audiosrv {
namespace {

// Rebuilds in floating point what the integer transform and overlap should give, and compares the
// two within a fixed error. Seeded coefficients go through the slow cosine sum and, as a copy,
// through the in-place integer routine; one shared mapping relates the two layouts. The overlap
// tests chain two transforms in a single buffer, since the overlap needs half of the previous
// subframe directly before the current one. The remaining tests compare integer results with each
// other exactly, or check refused lengths and extreme inputs.
constexpr double kImdctPi = 3.14159265358979323846;
constexpr double kImdctFullScale = 2147483648.0;
// Allowed absolute error of a transformed value: 2^31 / 1024 = 2^21, or 2097152.
constexpr double kImdctTolerance = kImdctFullScale / 1024.0;

// All 2N outputs of the inverse MDCT of N coefficients.
std::vector<double> referenceImdct(const std::vector<int32_t>& coefficients) {
  const size_t n = coefficients.size();
  std::vector<double> out(2 * n, 0.0);
  for (size_t t = 0; t < 2 * n; ++t) {
    double sum = 0.0;
    // The product is taken in double, so large coefficients cannot overflow. The cost grows with n
    // squared: about 8.4 million cosines at n = 2048.
    for (size_t k = 0; k < n; ++k) sum += coefficients[k] * std::cos(kImdctPi / n * (t + 0.5 + n / 2.0) * (k + 0.5));
    out[t] = sum;
  }
  return out;
}

// Both ends of the range are inclusive. The distribution's sequence may differ between standard
// libraries, so tests should compare with a computed reference, not with stored numbers.
std::vector<int32_t> randomImdctCoefficients(size_t n, uint32_t seed, int32_t amplitude) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> value(-amplitude, amplitude);
  std::vector<int32_t> coefficients(n);
  for (int32_t& c : coefficients) c = value(random);
  return coefficients;
}

// The in-place result holds only the middle half of the 2n outputs, y[n/2] to y[3n/2 - 1], scaled
// by 4/n. Nothing is lost: the first n outputs are odd about their centre and the last n even
// about theirs, so the outer quarters mirror the middle ones.
double imdctTransformedValue(const std::vector<double>& y, size_t n, size_t j) { return 4.0 / n * y[n / 2 + j]; }

TEST(WmaImdctTest, EveryLengthMatchesTheDoublePrecisionTransform) {
  for (int32_t length = 32; length <= 2048; length *= 2) {
    SCOPED_TRACE(length);
    const std::vector<int32_t> input = randomImdctCoefficients(length, 7u + length, 1 << 28);
    const std::vector<double> y = referenceImdct(input);
    std::vector<int32_t> buffer = input;
    ASSERT_TRUE(wmaInverseMdct(buffer.data(), length, length, false));
    double worst = 0.0;
    for (int32_t j = 0; j < length; ++j)
      worst = std::fmax(worst, std::fabs(buffer[j] - imdctTransformedValue(y, length, j)));
    EXPECT_LT(worst, kImdctTolerance);
  }
}

// Coefficients matched to one output value drive it to 2^29 with no intermediate stage
// saturating; the half-rate transform gives half of every value.
TEST(WmaImdctTest, PeakOutputAndHalfRate) {
  for (int32_t length : {32, 128, 512, 2048}) {
    for (int32_t peak : {0, 5, length / 2 - 1, length - 1}) {
      SCOPED_TRACE(testing::Message() << length << " peak at " << peak);
      std::vector<int32_t> input(length);
      // These are the cosines that referenceImdct multiplies by for output length/2 + peak, so
      // every product there is positive. Their squares sum to about length/2: for 32, 2^28 * 16 *
      // 4/32 = 2^29.
      for (int32_t k = 0; k < length; ++k)
        input[k] = static_cast<int32_t>(
            std::lround((1 << 28) * std::cos(kImdctPi / length * (length + peak + 0.5) * (k + 0.5))));
      const std::vector<double> y = referenceImdct(input);
      std::vector<int32_t> full = input;
      std::vector<int32_t> half = input;
      ASSERT_TRUE(wmaInverseMdct(full.data(), length, length, false));
      ASSERT_TRUE(wmaInverseMdct(half.data(), length, length, true));
      EXPECT_NEAR(full[peak], 1 << 29, kImdctTolerance);
      for (int32_t j = 0; j < length; ++j) {
        EXPECT_NEAR(full[j], imdctTransformedValue(y, length, j), kImdctTolerance);
        EXPECT_NEAR(half[j], imdctTransformedValue(y, length, j) / 2, kImdctTolerance);
      }
    }
  }
}

// Entries 100 to 255 of the first buffer stay random, so the exact comparison fails if any of them
// is read as a coefficient.
TEST(WmaImdctTest, CoefficientsPastTheCodedLengthCountAsZero) {
  std::vector<int32_t> input = randomImdctCoefficients(256, 3u, 1 << 28);
  std::vector<int32_t> truncated = input;
  for (size_t k = 100; k < truncated.size(); ++k) truncated[k] = 0;
  ASSERT_TRUE(wmaInverseMdct(input.data(), 256, 100, false));
  ASSERT_TRUE(wmaInverseMdct(truncated.data(), 256, 256, false));
  EXPECT_EQ(input, truncated);
}

TEST(WmaImdctTest, UnsupportedLengthsPrintAndStayUntransformed) {
  // One length below the supported range, one above it, and one inside it that is not a power of
  // two.
  for (int32_t length : {16, 4096, 48}) {
    std::vector<int32_t> input = randomImdctCoefficients(length, 5u, 1000);
    std::vector<int32_t> buffer = input;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wmaInverseMdct(buffer.data(), length, length, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mdct " + std::to_string(length) + ": not support\n");
    EXPECT_EQ(buffer, input);
  }
}

// Expected finished samples of the boundary between a subframe of p and one of c samples, from
// the full double-precision outputs of both, windowed by the sine window of min(p, c) samples.
std::vector<double> referenceOverlap(const std::vector<double>& yPrevious, int32_t p,
                                     const std::vector<double>& yCurrent, int32_t c) {
  const int32_t overlap = p < c ? p : c;
  std::vector<double> out;
  // u is the time relative to the boundary, giving (p + c) / 2 samples. With p = 256 and c = 64, u
  // runs from -128 to 31: below -32 the previous subframe stands alone, and from -32 on the two
  // are blended.
  for (int32_t u = -p / 2; u < c / 2; ++u) {
    const double angle = kImdctPi / (2.0 * overlap) * (u + overlap / 2.0 + 0.5);
    const bool inside = u >= -overlap / 2 && u < overlap / 2;
    // Outside the overlap the weights are exactly 0 and 1; inside, their squares add up to 1.
    const double rising = inside ? std::sin(angle) : (u < 0 ? 0.0 : 1.0);
    const double falling = inside ? std::cos(angle) : (u < 0 ? 1.0 : 0.0);
    // The guards keep the indexes in range when the lengths differ: the previous subframe supplies
    // only outputs p to 2p - 1, the current one only 0 to c - 1.
    const double previous = u < p / 2 ? 4.0 / p * yPrevious[3 * p / 2 + u] : 0.0;
    const double current = u >= -c / 2 ? 4.0 / c * yCurrent[c / 2 + u] : 0.0;
    // Finished samples are on a scale 32 times smaller than transformed values.
    out.push_back((falling * previous + rising * current) / 32.0);
  }
  return out;
}

// Lays out the previous subframe's kept half and the current subframe's values as the decoder
// does and returns the buffer after the transforms.
std::vector<int32_t> imdctTransformedPair(const std::vector<int32_t>& previous, const std::vector<int32_t>& current) {
  const int32_t p = static_cast<int32_t>(previous.size());
  const int32_t c = static_cast<int32_t>(current.size());
  std::vector<int32_t> whole = previous;
  EXPECT_TRUE(wmaInverseMdct(whole.data(), p, p, false));
  // The upper half of the previous result is outputs p to 3p/2 - 1. The current subframe then
  // starts at index p/2, so index i of the buffer is time i - p/2 from the boundary, matching
  // referenceOverlap.
  std::vector<int32_t> buffer(whole.begin() + p / 2, whole.end());
  buffer.insert(buffer.end(), current.begin(), current.end());
  EXPECT_TRUE(wmaInverseMdct(buffer.data() + p / 2, c, c, false));
  return buffer;
}

TEST(WmaImdctTest, OverlapOfEqualAndUnequalLengths) {
  const int32_t cases[][2] = {{128, 128}, {256, 64}, {64, 256}, {2048, 32}, {32, 2048}};
  for (const auto& lengths : cases) {
    const int32_t p = lengths[0];
    const int32_t c = lengths[1];
    SCOPED_TRACE(testing::Message() << p << " then " << c);
    const std::vector<int32_t> previous = randomImdctCoefficients(p, 11u + p, 1 << 28);
    const std::vector<int32_t> current = randomImdctCoefficients(c, 13u + c, 1 << 28);
    const std::vector<double> expected = referenceOverlap(referenceImdct(previous), p, referenceImdct(current), c);
    std::vector<int32_t> buffer = imdctTransformedPair(previous, current);
    // The last c/2 values belong to the boundary with the following subframe, so the overlap must
    // leave them unchanged.
    const std::vector<int32_t> kept(buffer.begin() + p / 2 + c / 2, buffer.end());
    wmaOverlap(buffer.data(), p, c);
    // The tolerance shrinks with the output scale, to 2^21 / 32 = 65536.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(buffer[i], expected[i], kImdctTolerance / 32.0) << i;
    EXPECT_EQ(std::vector<int32_t>(buffer.begin() + p / 2 + c / 2, buffer.end()), kept);
  }
}

// Equality is exact here: handling two channels together may not change even the rounding. The
// unequal lengths also cover the samples past the window, where only the current subframe
// contributes.
TEST(WmaImdctTest, TwoChannelOverlapMatchesOneChannelAtATime) {
  const std::vector<int32_t> first =
      imdctTransformedPair(randomImdctCoefficients(64, 1u, 1 << 28), randomImdctCoefficients(256, 2u, 1 << 28));
  const std::vector<int32_t> second =
      imdctTransformedPair(randomImdctCoefficients(64, 3u, 1 << 28), randomImdctCoefficients(256, 4u, 1 << 28));
  std::vector<int32_t> pairedFirst = first;
  std::vector<int32_t> pairedSecond = second;
  std::vector<int32_t> singleFirst = first;
  std::vector<int32_t> singleSecond = second;
  wmaOverlapPair(pairedFirst.data(), pairedSecond.data(), 64, 256);
  wmaOverlap(singleFirst.data(), 64, 256);
  wmaOverlap(singleSecond.data(), 64, 256);
  EXPECT_EQ(pairedFirst, singleFirst);
  EXPECT_EQ(pairedSecond, singleSecond);
}

// Extreme inputs saturate instead of overflowing (the sanitizer build traps on overflow).
TEST(WmaImdctTest, ExtremeValuesSaturate) {
  for (int32_t length = 32; length <= 2048; length *= 2) {
    for (int32_t pattern = 0; pattern < 3; ++pattern) {
      // Room for a kept half of length/2 values plus a whole subframe. The largest layout used
      // below, a previous subframe of 32, needs 16 + length, which still fits at length 32.
      std::vector<int32_t> buffer(length / 2 + length);
      for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = pattern == 0 ? INT32_MIN : ((i + pattern) % 3 == 0 ? INT32_MAX : INT32_MIN);
      // No values are compared; the test relies on the calls completing and the transform
      // returning true. Pattern 2 also takes the half-rate path.
      EXPECT_TRUE(wmaInverseMdct(buffer.data() + length / 2, length, length, pattern == 2));
      wmaOverlap(buffer.data(), length, length);
      // Each overlap works on what the one before left in the buffer, so the later calls see a mix
      // of finished and extreme values.
      wmaOverlap(buffer.data(), length, 32);
      wmaOverlap(buffer.data(), 32, length);
    }
  }
}

}  // namespace
}  // namespace audiosrv
