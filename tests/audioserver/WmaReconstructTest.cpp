// Checks the WMA Pro spectrum reconstruction: band gains looked up and interpolated, the LFE
// cutoff, the headroom limit, block scaling with the channel transforms and the inverse
// quantisation of whole subframes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "wmapro/WmaReconstruct.h"

namespace audiosrv {
namespace {

// Exercises the fixed-point spectrum reconstruction, first its small helpers and then whole
// subframes, by turning results back into real numbers and comparing them with the formula. A gain
// is a mantissa with a right shift, and a channel's coefficients come back with a scale record
// that tells how far they were shifted. Subframe tests build a fixture, change a few fields, run
// the reconstruction in place and undo the scale to read the values. The final tests feed bad or
// extreme input and look at the status or at defined behaviour.
double bandGainValue(const WmaBandGain& gain) { return gain.mantissa * std::pow(2.0, -gain.shift); }

TEST(WmaReconstructTest, BandGainsFollowTenToTheExponentOverTwenty) {
  const struct {
    int32_t exponent;
    double relative;
  } cases[] = {{-64, 1e-6}, {0, 1e-6},   {1, 1e-6},   {100, 1e-6}, {257, 1e-6},
               {258, 1e-4}, {-65, 1e-4}, {300, 1e-4}, {-200, 1e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exponent);
    const WmaBandGain gain = wmaBandGain(c.exponent, 0);
    const double expected = std::pow(10.0, c.exponent / 20.0);
    // Dividing by the expected gain makes the tolerance relative, which is needed as the gains run
    // from 10^-10 to 10^15.
    EXPECT_NEAR(bandGainValue(gain) / expected, 1.0, c.relative);
    // The mantissa has its top bit at position 30, so every gain keeps the full precision of a
    // positive 32-bit integer.
    EXPECT_GE(gain.mantissa, 1 << 30);
    EXPECT_LE(gain.mantissa, INT32_MAX);
  }
}

TEST(WmaReconstructTest, ExtraShiftAddsToEveryGain) {
  // Both ends of the tight range and their outer neighbours are tried; 7 extra bits divide the
  // gain by 128 without touching the mantissa.
  for (int32_t exponent : {-64, 257, 258, -65}) {
    const WmaBandGain plain = wmaBandGain(exponent, 0);
    const WmaBandGain shifted = wmaBandGain(exponent, 7);
    EXPECT_EQ(shifted.mantissa, plain.mantissa);
    EXPECT_EQ(shifted.shift, plain.shift + 7);
  }
}

TEST(WmaReconstructTest, GainBitsAreTheWholeBitsCappedAtThirty) {
  // One bit is 20 log10(2) = 6.02 steps, so 6 gives 0 and 7 gives 1. Step 187 would be 31 bits and
  // is capped at 30.
  const int32_t cases[][2] = {{0, 0}, {6, 0}, {7, 1}, {20, 3}, {120, 19}, {186, 30}, {187, 30}, {5000, 30}};
  for (const auto& c : cases) EXPECT_EQ(wmaGainBits(c[0]), c[1]) << c[0];
}

TEST(WmaReconstructTest, LfeCutoffPerSubframeLength) {
  // The cutoff shrinks with the subframe: 20 at length 2048 would be 0.6 at length 64, so a
  // minimum of 4 applies. The length itself is the upper bound, as the last case with 2 shows.
  const int32_t cases[][3] = {{2048, 48000, 20}, {64, 48000, 4}, {1024, 44100, 11},
                              {32, 8000, 4},     {4, 48000, 4},  {2, 48000, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(wmaLfeCutoff(c[0], static_cast<uint32_t>(c[1])), c[2]) << c[0] << " at " << c[1];
}

TEST(WmaReconstructTest, HeadroomLimitByChannelCount) {
  // Adding up n channels can make a value n times larger, so the limit is 30 minus the base-2
  // logarithm of n rounded up: 5 to 8 channels give up 3 bits.
  const int32_t cases[][2] = {{1, 30}, {2, 29}, {3, 28},  {4, 28},  {5, 27},
                              {8, 27}, {9, 26}, {16, 26}, {17, 25}, {32, 25}};
  for (const auto& c : cases) EXPECT_EQ(wmaHeadroomLimit(c[0]), c[1]) << c[0];
}

// A subframe with its own buffers, band edges and scale factors, every band at factor 0 so that
// every band's gain is 10^(step/20).
struct ReconSubframeFixture {
  // The records and the subframe hold raw pointers into this object's own vectors. Resizing one of
  // them, or using a copy after the original is gone, would leave those pointers dangling.
  explicit ReconSubframeFixture(int32_t channels, int32_t length = 64)
      : coefficients(channels, std::vector<int32_t>(length, 0)),
        factors(channels, std::vector<int32_t>(4, 0)),
        records(channels) {
    // Entries are exclusive ends of four equal bands; at length 64 they are 16, 32, 48 and 64.
    bandEnds = {length / 4, length / 2, 3 * length / 4, length};
    for (int32_t c = 0; c < channels; ++c) {
      WmaReconChannel& record = records[c];
      record = WmaReconChannel{};
      record.coefficients = coefficients[c].data();
      record.transmitted = true;
      // A step of 0 with factors equal to the maximum gives 10^0 = 1, so the gain changes nothing
      // unless a test sets it.
      record.quantStep = 0;
      record.scaleFactorStep = 1;
      record.maxScaleFactor = 0;
      record.scaleFactors = factors[c].data();
    }
    subframe.length = length;
    subframe.codedLength = length;
    subframe.bandCount = 4;
    subframe.bandEnds = bandEnds.data();
    subframe.lfeCutoff = 4;
    subframe.headroom = wmaHeadroomLimit(channels);
    // Input coefficients carry 5 fractional bits, which is why the tests write values as 300 << 5.
    subframe.initialShift = 5;
    subframe.channelCount = channels;
    subframe.channels = records.data();
    // With no groups the channels pass without a transform.
    subframe.groupCount = 0;
    subframe.groups = nullptr;
  }

  // The value a stored coefficient comes back as once its scale is undone.
  double restored(int32_t channel, int32_t index) const {
    const WmaChannelScale& scale = records[channel].scale;
    // The 5 matches the initial shift, so the result is in the units of the input and callers
    // divide by 32 to get the plain value.
    return coefficients[channel][index] * std::pow(2.0, -(scale.accumulatedShift - scale.wholeBits - 5));
  }

  std::vector<std::vector<int32_t>> coefficients;
  std::vector<std::vector<int32_t>> factors;
  std::vector<WmaReconChannel> records;
  std::vector<int32_t> bandEnds;
  WmaReconSubframe subframe{};
};

TEST(WmaReconstructTest, StereoBandWithTransformBitClearIsScaledBySqrtTwo) {
  ReconSubframeFixture fixture(2);
  // One flag per band: index 3 lies in band 0, which is rotated, and index 20 in band 1, which is
  // not.
  const uint8_t transformed[4] = {1, 0, 1, 1};
  WmaReconGroup group{};
  group.channelCount = 2;
  group.channels[0] = 0;
  group.channels[1] = 1;
  group.transform = WmaGroupTransform::kRotation45;
  group.bandTransformed = transformed;
  fixture.subframe.groupCount = 1;
  fixture.subframe.groups = &group;
  fixture.coefficients[0][3] = 300 << 5;  // band 0, rotated
  fixture.coefficients[1][3] = 100 << 5;
  fixture.coefficients[0][20] = 300 << 5;  // band 1, left alone
  // Written as a product because shifting a negative value left is undefined before C++20.
  fixture.coefficients[1][20] = -100 * 32;
  ASSERT_EQ(wmaReconstructSubframe(fixture.subframe), 0);
  // The rotation is a plain difference and sum, 300 - 100 and 300 + 100. That is the square root
  // of two larger than a true rotation, so a band left alone gets the same factor to keep the
  // levels equal.
  EXPECT_NEAR(fixture.restored(0, 3) / 32.0, 200.0, 1e-3);
  EXPECT_NEAR(fixture.restored(1, 3) / 32.0, 400.0, 1e-3);
  EXPECT_NEAR(fixture.restored(0, 20) / 32.0, 300.0 * std::sqrt(2.0), 1e-3);
  EXPECT_NEAR(fixture.restored(1, 20) / 32.0, -100.0 * std::sqrt(2.0), 1e-3);
}

TEST(WmaReconstructTest, MatrixGroupMixesItsChannels) {
  ReconSubframeFixture fixture(3);
  // Rows (1, 0, 0), (0.5, 0.5, 0), (0, -1, 0.25) in units of 2^-30.
  const int32_t matrix[9] = {1 << 30, 0, 0, 1 << 29, 1 << 29, 0, 0, -(1 << 30), 1 << 28};
  WmaReconGroup group{};
  group.channelCount = 3;
  group.channels[0] = 0;
  group.channels[1] = 1;
  group.channels[2] = 2;
  group.transform = WmaGroupTransform::kMatrix;
  group.matrix = matrix;
  fixture.subframe.groupCount = 1;
  fixture.subframe.groups = &group;
  fixture.coefficients[0][40] = 1000 << 5;
  fixture.coefficients[1][40] = 200 << 5;
  fixture.coefficients[2][40] = -400 * 32;
  ASSERT_EQ(wmaReconstructSubframe(fixture.subframe), 0);
  EXPECT_NEAR(fixture.restored(0, 40) / 32.0, 1000.0, 1e-3);
  // 0.5 x 1000 + 0.5 x 200 = 600, and the third row gives -200 - 0.25 x 400 = -300. Both need the
  // unmixed inputs, so results must not overwrite a channel that a later row still reads.
  EXPECT_NEAR(fixture.restored(1, 40) / 32.0, 600.0, 1e-3);
  EXPECT_NEAR(fixture.restored(2, 40) / 32.0, -300.0, 1e-3);
}

// Block scaling: magnitudes are brought up to the headroom limit before the transforms, and each
// channel then fills 31 bits; the restored values carry the band gains exactly.
TEST(WmaReconstructTest, BlockScalingKeepsValuesAndFillsTheWord) {
  ReconSubframeFixture fixture(5);
  fixture.records[0].quantStep = 40;   // gain 100 in every band
  fixture.factors[0] = {-2, 0, 0, 0};  // band 0 at 20 dB less: gain 10
  // The exponent of band 0 is 40 - 2 x 10 = 20, while the other bands stay at 40.
  fixture.records[0].scaleFactorStep = 10;
  fixture.coefficients[0][1] = 7 << 5;
  fixture.coefficients[0][50] = -3 * 32;
  fixture.coefficients[1][2] = 1 << 5;
  ASSERT_EQ(wmaReconstructSubframe(fixture.subframe), 0);
  EXPECT_NEAR(fixture.restored(0, 1) / 32.0, 7.0 * 10.0, 1e-6);
  EXPECT_NEAR(fixture.restored(0, 50) / 32.0, -3.0 * 100.0, 1e-6);
  EXPECT_NEAR(fixture.restored(1, 2) / 32.0, 1.0, 1e-6);
  // The values are tiny on input, so reaching 2^29 shows that they were shifted up to use the
  // word.
  EXPECT_GE(std::abs(fixture.coefficients[0][50]), 1 << 29);
  EXPECT_GE(std::abs(fixture.coefficients[1][2]), 1 << 29);
  // A channel of zeros has no magnitude to scale by and must simply stay zero.
  EXPECT_EQ(fixture.coefficients[2], std::vector<int32_t>(64, 0));
}

TEST(WmaReconstructTest, LfeChannelKeepsOnlyCoefficientsBelowTheCutoff) {
  ReconSubframeFixture fixture(2);
  // The fixture sets the cutoff to 4, so indexes 0 to 3 survive in this channel, and the other one
  // shows that the limit follows the flag.
  fixture.records[1].isLfe = true;
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t i = 0; i < 64; ++i) fixture.coefficients[c][i] = 5 << 5;
  ASSERT_EQ(wmaReconstructSubframe(fixture.subframe), 0);
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_NE(fixture.coefficients[0][i], 0) << i;
    if (i < 4)
      EXPECT_NE(fixture.coefficients[1][i], 0) << i;
    else
      EXPECT_EQ(fixture.coefficients[1][i], 0) << i;
  }
}

TEST(WmaReconstructTest, SubframeWithoutTransmittedChannelsStaysZero) {
  ReconSubframeFixture fixture(2);
  fixture.records[0].transmitted = false;
  fixture.records[1].transmitted = false;
  // A leftover value in the buffer must be cleared, since nothing was sent for the channel; this
  // is a normal subframe and returns 0.
  fixture.coefficients[0][5] = 99;
  ASSERT_EQ(wmaReconstructSubframe(fixture.subframe), 0);
  EXPECT_EQ(fixture.coefficients[0], std::vector<int32_t>(64, 0));
}

TEST(WmaReconstructTest, BrokenSubframesAreRefused) {
  {
    ReconSubframeFixture fixture(2);
    // The channel is still marked as transmitted, so its factors would be needed.
    fixture.records[1].scaleFactors = nullptr;
    EXPECT_EQ(wmaReconstructSubframe(fixture.subframe), kWmaBrokenData);
  }
  {
    ReconSubframeFixture fixture(2);
    fixture.subframe.length = 0;
    EXPECT_EQ(wmaReconstructSubframe(fixture.subframe), kWmaBrokenData);
  }
  {
    ReconSubframeFixture fixture(1);
    // The exponent is -2000 / 20 = -100, and 10^-100 is about 2^-332.
    fixture.records[0].quantStep = -2000;  // a gain far below 2^-63
    fixture.coefficients[0][0] = 1;
    EXPECT_EQ(wmaReconstructSubframe(fixture.subframe), kWmaBrokenData);
  }
}

// Hostile values: every magnitude, huge steps and extreme scale factors must saturate, never
// overflow (the sanitizer build checks).
TEST(WmaReconstructTest, ExtremeValuesSaturate) {
  for (int32_t step : {0, 500, 100000, -100}) {
    ReconSubframeFixture fixture(2);
    fixture.records[0].quantStep = step;
    fixture.records[1].quantStep = step;
    fixture.records[0].scaleFactorStep = 4;
    // Multiplied by the step of 4 these factors come close to plus and minus 2^30, the range where
    // sums with the quantiser step grow large.
    fixture.factors[0] = {INT32_MIN / 8, 0, INT32_MAX / 8, 5};
    for (int32_t i = 0; i < 64; ++i) {
      // INT32_MIN has no positive counterpart in 32 bits, so taking its magnitude carelessly would
      // overflow.
      fixture.coefficients[0][i] = (i & 1) ? INT32_MIN : INT32_MAX;
      fixture.coefficients[1][i] = i * 12345;
    }
    WmaReconGroup group{};
    group.channelCount = 2;
    // The first entry is already 0 from the value initialisation, so the pair is channels 0 and 1.
    group.channels[1] = 1;
    group.transform = WmaGroupTransform::kRotation45;
    fixture.subframe.groupCount = 1;
    fixture.subframe.groups = &group;
    const int32_t status = wmaReconstructSubframe(fixture.subframe);
    // Either outcome is accepted, as the test is about defined arithmetic and not about which
    // steps are refused.
    EXPECT_TRUE(status == 0 || status == kWmaBrokenData);
    // The scale is undone whatever the status was, so the record has to hold usable shifts even
    // after a refusal.
    for (int32_t c = 0; c < 2; ++c) wmaRestoreScale(fixture.coefficients[c].data(), 64, fixture.records[c].scale);
  }
}

}  // namespace
}  // namespace audiosrv
