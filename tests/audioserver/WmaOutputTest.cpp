// Checks the WMA Pro output stage: rate planning, the output counters, the mixing matrix moving
// across a hand-out, 16-bit conversion and every fold-down of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "wmapro/WmaOutput.h"

namespace audiosrv {
namespace {

// Drives the output stage through its free functions with small hand-built buffers and compares
// each result with numbers worked out in advance. The stages are tested apart, in the order
// samples meet them: a rate plan, counters that say how many frames may be taken, conversion to
// interleaved 16-bit samples with optional mixing, then the fold-down on those samples. State
// passes between calls through structs owned by the caller, so a reset must come before the
// counters or the mixing state are used. Expected failures are checked as returned status codes.
TEST(WmaOutputTest, RatePlans) {
  const struct {
    uint32_t stream, output;
    bool half;
    uint32_t decoding;
    WmaRatePath path;
    const char* message;
  } cases[] = {
      {44100, 44100, false, 44100, WmaRatePath::kSame, nullptr},
      {44100, 22050, true, 22050, WmaRatePath::kSame, nullptr},
      {48000, 24000, true, 24000, WmaRatePath::kSame, nullptr},
      {32000, 22050, false, 16000, WmaRatePath::kGeneral, "Not support InterpolateResample"},
      {22050, 44100, false, 44100, WmaRatePath::kSame, nullptr},  // a negative shift doubles
      {48000, 48000, true, 24000, WmaRatePath::kDouble, "Not support prvInterpolate2X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stream << " to " << c.output);
    WmaRatePlan plan{};
    ASSERT_EQ(wmaPlanRates(c.stream, c.output, c.half, &plan), 0);
    EXPECT_EQ(plan.decodingRate, c.decoding);
    EXPECT_EQ(plan.path, c.path);
    const char* message = wmaRateMessage(plan);
    // Both sides map null to "-", because building a std::string from a null pointer is undefined.
    EXPECT_EQ(message == nullptr ? std::string("-") : std::string(message),
              c.message == nullptr ? std::string("-") : std::string(c.message));
  }
  WmaRatePlan plan{};
  // The terms are the two rates divided by their greatest common divisor: the decoding rate is
  // 16000, and 16000 and 22050 share 50, which leaves 320 and 441.
  ASSERT_EQ(wmaPlanRates(32000, 22050, false, &plan), 0);
  EXPECT_EQ(plan.decodingTerm, 320u);
  EXPECT_EQ(plan.outputTerm, 441u);
  // Neighbouring integers share no factor, so this ratio cannot be reduced and its terms stay in
  // the tens of thousands.
  EXPECT_EQ(wmaPlanRates(44100, 44101, false, &plan), kWmaNotSupported);  // terms above 9999
  // A stream rate of zero must come back as a status, not as a division by zero.
  EXPECT_EQ(wmaPlanRates(0, 44100, false, &plan), kWmaNotSupported);
}

TEST(WmaOutputTest, CountersFollowFramesAndMoveTheTail) {
  constexpr int32_t kPeriod = 64;
  // Each buffer holds one and a half periods, 96 samples here; the last half period is the tail
  // that moves to the front.
  std::vector<int32_t> left(kPeriod * 3 / 2);
  std::vector<int32_t> right(kPeriod * 3 / 2);
  for (int32_t i = 0; i < kPeriod * 3 / 2; ++i) {
    // Every sample carries its own index, negated on the right, so a moved sample shows where it
    // came from and in which channel.
    left[i] = i;
    right[i] = -i;
  }
  int32_t* buffers[2] = {left.data(), right.data()};
  WmaOutputCounters counters{};
  wmaResetCounters(&counters, kPeriod);
  const int32_t last[2] = {32, 16};
  wmaFinishFrame(&counters, last, 2);
  EXPECT_EQ(counters.end, 96 - 16);
  EXPECT_EQ(wmaFramesReady(counters), 80);
  // Position 50 is still inside the period of 64, so nothing moves yet.
  ASSERT_EQ(wmaAdvance(&counters, 50, buffers, 2), 0);
  EXPECT_EQ(counters.readPosition, 50);
  // 50 + 20 = 70 passes the period, so 64 is taken off both counters: the read position becomes 6
  // and the end goes from 80 to 16.
  ASSERT_EQ(wmaAdvance(&counters, 20, buffers, 2), 0);
  EXPECT_EQ(counters.readPosition, 6);
  EXPECT_EQ(counters.end, 16);
  // Samples 64 to 95 now sit at 0 to 31, so index 0 holds 64 and index 31 on the right holds -95.
  EXPECT_EQ(left[0], 64);
  EXPECT_EQ(right[31], -95);
  // 16 - 6 leaves 10 frames ready, so 11 is one too many.
  EXPECT_EQ(wmaAdvance(&counters, 11, buffers, 2), kWmaFailure);  // more than is ready
}

TEST(WmaOutputTest, ReadPositionPastHalfThePeriodFails) {
  constexpr int32_t kPeriod = 64;
  std::vector<int32_t> samples(kPeriod * 3 / 2);
  int32_t* buffers[1] = {samples.data()};
  WmaOutputCounters counters{kPeriod + 40, 0, kPeriod};
  // Taking 64 off 104 would leave the read position at 40, beyond the 32 samples that the tail
  // provides. The literal does not fit a signed 32-bit integer, hence the cast before comparing.
  EXPECT_EQ(wmaAdvance(&counters, kPeriod + 40, buffers, 1), static_cast<int32_t>(0x80004005u));
}

TEST(WmaOutputTest, SixteenBitConversionSaturates) {
  const int32_t samples[] = {0,         1234,      -1234,    32767,    32768,     -32768,   -32769,
                             INT32_MAX, INT32_MIN, 0x7FFF00, 0x800000, -0x800000, -0x800100};
  constexpr int32_t kCount = sizeof(samples) / sizeof(samples[0]);
  const int16_t sixteen[kCount] = {0,     1234,   -1234, 32767, 32767,  -32768, -32768,
                                   32767, -32768, 32767, 32767, -32768, -32768};
  // With 24 bits each sample loses its low 8 bits, rounding towards minus infinity: 1234 / 256 =
  // 4.8 gives 4 and -1234 / 256 gives -5. Clamping comes after the shift, so 0x7FFF00 fits exactly
  // as 32767 while 0x800000 becomes 32768 and is clamped.
  const int16_t deeper[kCount] = {0, 4, -5, 127, 128, -128, -129, 32767, -32768, 32767, 32767, -32768, -32768};
  for (int32_t bits : {16, 24}) {
    const int32_t* buffers[1] = {samples};
    std::vector<int16_t> out(kCount);
    // A null mixing state converts the samples without any matrix.
    wmaWritePcm(WmaPcmSource{buffers, 1, 0, bits}, nullptr, out.data(), kCount);
    for (int32_t i = 0; i < kCount; ++i)
      EXPECT_EQ(out[i], bits == 16 ? sixteen[i] : deeper[i]) << bits << " bits, sample " << i;
  }
}

// Two channels swapped by the previous frame's matrix and kept by the current one: across a
// hand-out of 4 frames the weights move from the first towards the second in equal steps.
TEST(WmaOutputTest, MixingMatrixMovesFromThePreviousFrameToTheCurrent) {
  // Matrix entries are fixed point with 1 << 30 as 1.0, one row per output channel.
  const int32_t swapMatrix[4] = {0, 1 << 30, 1 << 30, 0};
  const int32_t keepMatrix[4] = {1 << 30, 0, 0, 1 << 30};
  WmaMixingState mixing;
  wmaMixingReset(&mixing, 2);
  // Two calls are needed: the second pushes the swap matrix into the place of the previous frame's
  // matrix.
  wmaMixingNextFrame(&mixing, swapMatrix);
  wmaMixingNextFrame(&mixing, keepMatrix);
  const std::vector<int32_t> left(8, 8000);
  const std::vector<int32_t> right(8, 0);
  const int32_t* buffers[2] = {left.data(), right.data()};
  std::vector<int16_t> out(8);
  wmaWritePcm(WmaPcmSource{buffers, 2, 0, 16}, &mixing, out.data(), 4);
  // Frame i has i/4 of the way behind it, so the hand-out starts wholly on the old matrix and its
  // last frame is at three quarters. The left output is 8000 x i/4, and the right output gets the
  // rest.
  const int16_t expectedLeft[4] = {0, 2000, 4000, 6000};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[2 * i], expectedLeft[i], 1) << i;
    EXPECT_NEAR(out[2 * i + 1], 8000 - expectedLeft[i], 1) << i;
  }
  // A later hand-out of the same frame uses the current matrix throughout.
  wmaWritePcm(WmaPcmSource{buffers, 2, 4, 16}, &mixing, out.data(), 2);
  EXPECT_EQ(out[0], 8000);
  EXPECT_EQ(out[3], 0);
  // A frame without a matrix leaves the samples alone.
  wmaMixingNextFrame(&mixing, nullptr);
  wmaWritePcm(WmaPcmSource{buffers, 2, 0, 16}, &mixing, out.data(), 1);
  EXPECT_EQ(out[0], 8000);
  EXPECT_EQ(out[1], 0);
}

TEST(WmaOutputTest, SingleFrameMatrixAppliesWithoutInterpolation) {
  // The rows are (0.5, 0.5) and (-1, 0), so the outputs are 500 + 1500 = 2000 and -1000.
  const int32_t halfMatrix[4] = {1 << 29, 1 << 29, -(1 << 30), 0};
  WmaMixingState mixing;
  wmaMixingReset(&mixing, 2);
  // After a reset this is the first matrix, so there is no earlier one to move from and it applies
  // in full at once.
  wmaMixingNextFrame(&mixing, halfMatrix);
  const int32_t left[1] = {1000};
  const int32_t right[1] = {3000};
  const int32_t* buffers[2] = {left, right};
  int16_t out[2];
  wmaWritePcm(WmaPcmSource{buffers, 2, 0, 16}, &mixing, out, 1);
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[1], -1000);
}

// Folds one frame holding 1000 x (channel + 1) and compares each output with the table's row.
struct FoldCase {
  int32_t channels;
  uint32_t mask;
  int32_t outputs;
  std::vector<double> rows;  // outputs x channels weights
};

TEST(WmaOutputTest, EveryFoldDownRowOfTheTable) {
  // Each letter stands for one weight that several rows share. Six and eight channels to stereo
  // have no row here because they take the fixed routine.
  constexpr double a = 0.37737, b = 0.53368, c = 0.26684, e = 0.18869, f = 0.08895, g = 0.13342, h = 0.14894,
                   i = 0.21064, j = 0.07021, k = 0.10532, l = 0.29788, m = 0.42127, o = 0.14042;
  const std::vector<FoldCase> cases = {
      {3, 0x7, 1, {a, a, b}},
      {3, 0x7, 2, {a, 0, c, 0, a, c}},
      {4, 0x107, 1, {a, a, b, c}},
      {4, 0x107, 2, {a, 0, c, c, 0, a, c, c}},
      {4, 0x33, 1, {a, a, c, c}},
      {4, 0x33, 2, {a, 0, c, 0, 0, a, 0, c}},
      {5, 0x37, 1, {a, a, b, c, c}},
      {5, 0x37, 2, {a, 0, c, c, 0, 0, a, c, 0, c}},
      {6, 0x3F, 1, {e, e, c, f, g, g}},
      {7, 0x13F, 1, {l, l, m, o, i, i, m}},
      {7, 0x13F, 2, {l, 0, i, j, i, 0, i, 0, l, i, j, 0, i, i}},
      {7, 0x70F, 1, {l, l, m, o, m, i, i}},
      {7, 0x70F, 2, {l, 0, i, j, i, i, 0, 0, l, i, j, i, 0, i}},
      {8, 0x63F, 1, {h, h, i, j, k, k, k, k}},
  };
  for (const FoldCase& fold : cases) {
    SCOPED_TRACE(testing::Message() << fold.channels << " channels, mask " << fold.mask << " to " << fold.outputs);
    WmaFoldDown foldDown;
    // The output mask must fit the output count: 0x4 is the front centre speaker for mono, 0x3 the
    // front pair for stereo.
    ASSERT_EQ(wmaSelectFoldDown(fold.channels, fold.mask, fold.outputs, fold.outputs == 1 ? 0x4u : 0x3u, &foldDown), 0);
    EXPECT_FALSE(foldDown.surroundToStereo);
    std::vector<int16_t> samples;
    for (int32_t frame = 0; frame < 2; ++frame)
      for (int32_t ch = 0; ch < fold.channels; ++ch) samples.push_back(int16_t(1000 * (ch + 1)));
    // The fold works in place and packs the results, so the second frame is read at channel stride
    // but written at output stride. Two frames are used to catch a mix-up of the two.
    wmaFoldDown(foldDown, samples.data(), 2);
    for (int32_t frame = 0; frame < 2; ++frame) {
      for (int32_t out = 0; out < fold.outputs; ++out) {
        double expected = 0.0;
        // For three channels to stereo the left output is 0.37737 x 1000 + 0.26684 x 3000 =
        // 1177.9.
        for (int32_t ch = 0; ch < fold.channels; ++ch)
          expected += fold.rows[out * fold.channels + ch] * 1000.0 * (ch + 1);
        EXPECT_NEAR(samples[frame * fold.outputs + out], expected, 2.0) << out;
      }
    }
  }
}

// Six and eight channels with the LFE fourth fold to stereo through the fixed routine:
// left = L + 0.70795 C + 0.50119 Ls, right = R + 0.70795 C + 0.50119 Rs, saturated.
TEST(WmaOutputTest, SurroundToStereoRoutine) {
  for (int32_t channels : {6, 8}) {
    SCOPED_TRACE(channels);
    WmaFoldDown foldDown;
    ASSERT_EQ(wmaSelectFoldDown(channels, channels == 6 ? 0x3Fu : 0x63Fu, 2, 0x3, &foldDown), 0);
    EXPECT_TRUE(foldDown.surroundToStereo);
    std::vector<int16_t> samples;
    // The loud LFE at index 3 and the 7000s at indexes 6 and 7 are there to show up as an error if
    // they leak into the result.
    const int16_t quiet[8] = {1000, -2000, 3000, 30000, 4000, -5000, 7000, 7000};
    const int16_t loud[8] = {30000, -30000, 20000, 0, 10000, -10000, 0, 0};
    for (const int16_t* frame : {quiet, loud})
      for (int32_t ch = 0; ch < channels; ++ch) samples.push_back(frame[ch]);
    wmaFoldDown(foldDown, samples.data(), 2);
    EXPECT_NEAR(samples[0], 1000 + 0.70795 * 3000 + 0.50119 * 4000, 1.0);
    EXPECT_NEAR(samples[1], -2000 + 0.70795 * 3000 - 0.50119 * 5000, 1.0);
    // 30000 + 14159 + 5012 = 49171 exceeds 16 bits and is clamped, while the right side, at
    // -20853, stays in range.
    EXPECT_EQ(samples[2], 32767);
    EXPECT_EQ(samples[3], -30000 + 14159 - 5012);
  }
}

TEST(WmaOutputTest, FoldDownSelection) {
  const struct {
    int32_t channels;
    uint32_t mask;
    int32_t outputs;
    uint32_t outputMask;
    int32_t status;
    bool active;
  } cases[] = {
      {2, 0x3, 2, 0x3, 0, false},
      {6, 0x3F, 6, 0x3F, 0, false},
      {2, 0x3, 1, 0x4, kWmaNotSupported, false},
      {1, 0x4, 2, 0x3, kWmaNotSupported, false},
      {2, 0x3, 6, 0x3F, kWmaNotSupported, false},
      {6, 0x3F, 4, 0x33, kWmaNotSupported, false},
      {4, 0x0F, 2, 0x3, kWmaNotSupported, false},
      {7, 0x3F0, 2, 0x3, kWmaNotSupported, false},
      {6, 0x637, 2, 0x3, kWmaNotSupported, false},  // no LFE
      {9, 0x1FF, 2, 0x3, kWmaNotSupported, false},
      {3, 0x7, 2, 0x3, 0, true},
      {6, 0x3F, 2, 0x3, 0, true},
  };
  for (const auto& s : cases) {
    WmaFoldDown foldDown;
    EXPECT_EQ(wmaSelectFoldDown(s.channels, s.mask, s.outputs, s.outputMask, &foldDown), s.status)
        << s.channels << " channels to " << s.outputs;
    // The active flag is compared just for accepted selections; equal channel counts are accepted
    // with no fold to run.
    if (s.status == 0) {
      EXPECT_EQ(foldDown.active, s.active) << s.channels;
    }
  }
}

}  // namespace
}  // namespace audiosrv
