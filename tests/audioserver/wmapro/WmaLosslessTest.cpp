// Hand-built lossless WMA Pro subframes: raw samples, Rice-coded residuals with the first-order
// and LPC predictors, uncoded channels, and the fields that make a subframe broken.
#include <gtest/gtest.h>

#include "WmaBitStream.h"
#include "wmapro/WmaFrameHeader.h"
#include "wmapro/WmaLossless.h"
#include "wmapro/WmaSubframe.h"

namespace audiosrv {
namespace {

// A 16 kHz stream of 512-sample frames, one subframe per frame.
constexpr uint32_t kRate = 16000;
// The frame length that goes with kRate; decodeOne fills and copies this many samples of each
// channel.
constexpr uint32_t kSamples = 512;

// Header bits up to the coded bits: fill 0, lossless 1, pure 0, raw.
WmaBitWriter losslessStart(bool raw) { return WmaBitWriter().bit(false).bit(true).bit(false).bit(raw); }

// Decodes one subframe from a fresh stream and returns the channels' samples one after another,
// channel c starting at c * kSamples. The tiling is read first because the subframe decoder works
// from its layout. The checks are EXPECT, since ASSERT cannot be used in a function that returns a
// value.
std::vector<int32_t> decodeOne(uint16_t encoderOptions, const WmaBitWriter& bits, WmaResult* result,
                               uint32_t channels = 1) {
  WmaStreamUnderTest s(wmaTestArgs(channels, 16, encoderOptions, kRate));
  EXPECT_TRUE(s.ready());
  s.load(bits);
  EXPECT_EQ(kWmaOk, readWmaTiling(s.ctx));
  for (uint32_t c = 0; c < channels; ++c) {
    // A value no test expects, so a sample the decoder never wrote shows up as 12345.
    for (uint32_t i = 0; i < kSamples; ++i) s.ctx.channelRecords[c].samples[i] = 12345;
  }
  *result = decodeWmaSubframe(s.ctx);
  std::vector<int32_t> out;
  for (uint32_t c = 0; c < channels; ++c) {
    out.insert(out.end(), s.ctx.channelRecords[c].samples, s.ctx.channelRecords[c].samples + kSamples);
  }
  return out;
}

TEST(WmaLossless, RawSamplesAreSignExtendedAndScaled) {
  // Only two samples are written; the rest of the frame reads as zeros, which is why x[2] is 0.
  WmaBitWriter w = losslessStart(true).bit(true).put(0xffff, 16).put(0x7fff, 16);
  WmaResult result;
  std::vector<int32_t> x = decodeOne(0, w, &result);
  ASSERT_EQ(kWmaOk, result);
  EXPECT_EQ(-1 * 64, x[0]);
  EXPECT_EQ(0x7fff * 64, x[1]);
  EXPECT_EQ(0, x[2]);
}

// Even values are the residuals from 0 up, v / 2; odd ones are negative, -(v + 1) / 2, so 9 gives
// -5.
TEST(WmaLossless, RiceValuesMapToSignedResiduals) {
  const struct {
    uint32_t value;
    int32_t residual;
  } cases[] = {{0, 0}, {1, -1}, {2, 1}, {3, -2}, {4, 2}, {9, -5}};
  for (const auto& c : cases) EXPECT_EQ(c.residual, wmaRiceToResidual(c.value)) << c.value;
}

TEST(WmaLossless, KOfZeroCodesInUnary) {
  // Residuals after the first: 3 (1110), 0 (0), 1 (10), 2 (110), 4 (11110); c = 0 predicts 0.
  WmaBitWriter w = losslessStart(false).bit(true).put(0, 6).put(0, 8).put(0, 5).bit(false).put(7, 16);
  // With k = 0 a value is that many ones and a closing zero, with no low bits. The mapping turns
  // 3, 0, 1, 2, 4 into -2, 0, -1, 1, 2, and the zeros after them decode as residuals of 0.
  w.put(0xe, 4).put(0, 1).put(2, 2).put(6, 3).put(0x1e, 5);
  WmaResult result;
  std::vector<int32_t> x = decodeOne(0, w, &result);
  ASSERT_EQ(kWmaOk, result);
  const int32_t expected[] = {7, -2, 0, -1, 1, 2, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i] * 32, x[i]) << i;
}

TEST(WmaLossless, FirstOrderPredictorWithHalfWeight) {
  WmaBitWriter w = losslessStart(false).bit(true).put(32, 6).put(0, 8).put(0, 5).bit(false).put(64, 16);
  WmaResult result;
  std::vector<int32_t> x = decodeOne(0, w, &result);
  ASSERT_EQ(kWmaOk, result);
  // The weight 32 is in 64ths. All residuals are 0, so each sample is half the one before it; half
  // of 1 rounds up to 1, and the signal stays there to the end of the frame.
  const int32_t expected[] = {64, 32, 16, 8, 4, 2, 1, 1, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i] * 32, x[i]) << i;
  EXPECT_EQ(32, x[kSamples - 1]);
}

TEST(WmaLossless, LpcPredictorOfOrderTwo) {
  // Order 2, shift 2, coefficients of 5 bits (3 and -2), multiplier 2, k = 2.
  const int32_t a[2] = {3, -2};
  const int32_t residuals[] = {10, -3, 5, 0, -7, 2};
  WmaBitWriter w = losslessStart(false).bit(true);
  // Order and multiplier are stored less one: 1 means order 2 and 1 means a multiplier of 2.
  w.bit(true).put(1, 5).put(2, 4).put(2, 3).put(1, 8);
  w.put(3, 5).put(0x1e, 5).put(2, 5).bit(false).put(10, 16);
  for (int i = 1; i < 6; ++i) {
    int32_t r = residuals[i];
    // The inverse of wmaRiceToResidual. With k = 2, residual -3 becomes 5: quotient 1 as a one and
    // a closing zero, then the low bits 01.
    uint32_t v = r < 0 ? static_cast<uint32_t>(-2 * r - 1) : static_cast<uint32_t>(2 * r);
    for (uint32_t q = v >> 2; q > 0; --q) w.bit(true);
    w.bit(false).put(v & 3, 2);
  }
  WmaResult result;
  // Option 0x100 adds the flag that chooses LPC; streams without it go straight to the first-order
  // weight.
  std::vector<int32_t> x = decodeOne(0x100, w, &result);
  ASSERT_EQ(kWmaOk, result);
  // x[i] = res[i] - ((a0 x[i-1] + a1 x[i-2]) >> shift) from the third sample on, after the
  // residuals are multiplied by m; the first two follow the second-order trend.
  std::vector<int32_t> expected(6);
  expected[0] = residuals[0] * 2;
  expected[1] = expected[0] + residuals[1] * 2;
  for (int i = 2; i < 6; ++i) {
    // The shift rounds down, also below zero. The samples run 20, 14, 10, 0, -9, and the last is 4
    // - (-27 >> 2) = 4 + 7 = 11.
    expected[i] = residuals[i] * 2 - ((a[0] * expected[i - 1] + a[1] * expected[i - 2]) >> 2);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i] * 32, x[i]) << i;
}

TEST(WmaLossless, AnUncodedChannelIsSilent) {
  WmaBitWriter w = WmaBitWriter().bit(false).bit(true).bit(false).bit(true).bit(true).bit(false);
  w.put(0x1234, 16);
  WmaResult result;
  std::vector<int32_t> x = decodeOne(0, w, &result, 2);
  ASSERT_EQ(kWmaOk, result);
  EXPECT_EQ(0x1234 * 64, x[0]);
  // Channel 1 has no bits in the stream, so its fill value must have been overwritten with zeros.
  for (uint32_t i = 0; i < kSamples; ++i) ASSERT_EQ(0, x[kSamples + i]) << i;
}

TEST(WmaLossless, BrokenFields) {
  const struct {
    const char* what;
    uint16_t encoderOptions;
    WmaBitWriter bits;
  } cases[] = {
      {"pure lossless", 0, WmaBitWriter().bit(false).bit(true).bit(true)},
      {"LPC shift 13", 0x100, losslessStart(false).bit(true).bit(true).put(1, 5).put(13, 4).put(0, 3)},
      {"Rice parameter above the valid bits", 0, losslessStart(false).bit(true).put(0, 6).put(0, 8).put(17, 5)},
  };
  // decodeOne also expects the tiling to succeed, so each failure comes from the subframe itself.
  for (const auto& c : cases) {
    WmaResult result;
    decodeOne(c.encoderOptions, c.bits, &result);
    EXPECT_EQ(kWmaBrokenData, result) << c.what;
  }
}

}  // namespace
}  // namespace audiosrv
