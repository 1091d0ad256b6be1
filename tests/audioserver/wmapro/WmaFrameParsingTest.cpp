// Hand-built bit streams through the WMA Pro frame header, tiling and subframe stages: tiling
// with and without length codes, quantisation-step escapes, scale-factor coding and reuse,
// silent subframes, and the decorrelation matrices.
#include <gtest/gtest.h>

#include "WmaBitStream.h"
#include "wmapro/WmaChannelTransform.h"
#include "wmapro/WmaCoefficients.h"
#include "wmapro/WmaFrameHeader.h"
#include "wmapro/WmaScaleFactors.h"
#include "wmapro/WmaSubframe.h"

namespace audiosrv {
namespace {

// Copies just the first subframeCount entries, so a whole tiling compares in one EXPECT_EQ and the
// unused tail of the array plays no part.
std::vector<uint32_t> lengthsOf(const WmaChannel& ch) {
  return std::vector<uint32_t>(ch.subframeLength, ch.subframeLength + ch.subframeCount);
}

// Reads one tiling per case for a stereo stream and checks the result, the bits used and both
// channels' subframe lengths. The maximum M is 1 shifted left by bits 3..5 of the options: 0x18
// gives 3, so M = 8 and the shortest subframe is 2048 / 8 = 256.
TEST(WmaFrameParsing, Tiling) {
  struct Case {
    const char* what;
    uint16_t encoderOptions;  // bits 3..5 give the maximum subframes
    WmaBitWriter bits;
    WmaResult result;
    std::vector<uint32_t> first, second;
    uint64_t consumed;
  };
  // One flag for tiling both channels alike, then seven 2-bit codes: 1 + 7 * 2 = 15 bits. Seven
  // subframes fill 1792 samples, and the 256 left can only be one shortest subframe, so no eighth
  // code is written.
  WmaBitWriter eights;
  eights.bit(true);
  for (int i = 0; i < 7; ++i) eights.put(3, 2);
  // In the last case the clear flag tiles the channels apart, and the bits 1 and 0 put channel 0
  // alone in the first subframe, whose code 0 is the whole 2048. Only channel 1 then has room, so
  // no more membership bits come: codes 3 and 2 give 512 and 1024, and the final 512 needs no
  // code.
  const Case cases[] = {
      {"one subframe reads no bits", 0x00, WmaBitWriter(), kWmaOk, {2048}, {2048}, 0},
      {"M = 8, length code 3 is S/8; the last needs no code", 0x18, eights, kWmaOk, std::vector<uint32_t>(8, 256),
       std::vector<uint32_t>(8, 256), 15},
      {"M = 8, length code 0 is the whole frame", 0x18, WmaBitWriter().bit(true).put(0, 2), kWmaOk, {2048}, {2048}, 3},
      {"M = 32, a code below S/M", 0x28, WmaBitWriter().bit(true).put(7, 3), kWmaBrokenData, {}, {}, 4},
      {"M = 4, channels tiled apart",
       0x10,
       WmaBitWriter().bit(false).bit(true).bit(false).put(0, 1).put(3, 2).put(2, 2),
       kWmaOk,
       {2048},
       {512, 1024, 512},
       8},
  };
  for (const Case& c : cases) {
    WmaStreamUnderTest s(wmaTestArgs(2, 24, c.encoderOptions));
    ASSERT_TRUE(s.ready()) << c.what;
    s.load(c.bits);
    EXPECT_EQ(c.result, readWmaTiling(s.ctx)) << c.what;
    EXPECT_EQ(c.consumed, s.reader.consumed()) << c.what;
    // A rejected tiling has no lengths to compare, but its result and bit count were checked
    // above.
    if (c.result != kWmaOk) continue;
    EXPECT_EQ(c.first, lengthsOf(s.ctx.channelRecords[0])) << c.what;
    EXPECT_EQ(c.second, lengthsOf(s.ctx.channelRecords[1])) << c.what;
  }
}

// The first field is a signed 6-bit difference from the start value. Its extremes 31 and -32 are
// escapes: 5-bit amounts follow and add up in the same direction until one is below 31, so 31 + 31
// + 31 + 4 = 97, and -32 - 3 = -35 turns 135 into 100.
TEST(WmaFrameParsing, QuantisationStepEscapes) {
  struct Case {
    const char* what;
    WmaBitWriter bits;
    int32_t start;
    int32_t step;
    WmaResult result;
  };
  const Case cases[] = {
      {"31 then 31, 31, 4", WmaBitWriter().put(31, 6).put(31, 5).put(31, 5).put(4, 5), 135, 135 + 97, kWmaOk},
      {"a plain value", WmaBitWriter().put(5, 6), 135, 140, kWmaOk},
      {"-32 then 3", WmaBitWriter().put(0x20, 6).put(3, 5), 135, 100, kWmaOk},
      {"a step of 0 or less", WmaBitWriter().put(0x38, 6), 5, 62, kWmaBrokenData},
  };
  for (const Case& c : cases) {
    WmaStreamUnderTest s(wmaTestArgs(1, 24, 0));
    s.load(c.bits);
    int32_t step = 0;
    EXPECT_EQ(c.result, readWmaQuantStep(s.reader, c.start, &step)) << c.what;
    // Compared for the broken case too: the step starts at 0 here, so the reader has to store its
    // value even when it reports failure.
    EXPECT_EQ(c.step, step) << c.what;
    EXPECT_EQ(c.bits.size(), s.reader.consumed()) << c.what;
  }
}

// A one-channel subframe of the whole frame at level `level`, the channel past its first subframe.
void prepareSubframe(WmaStreamUnderTest& s, uint32_t level) {
  s.ctx.subframe.channelCount = 1;
  s.ctx.subframe.channels[0] = 0;
  s.ctx.subframe.level = level;
  s.ctx.subframe.length = s.ctx.samplesPerFrame >> level;
  // Past the first subframe the scale-factor reader expects a flag bit and may build on the kept
  // factors; at 0 it reads a step and difference codes straight away.
  s.ctx.channelRecords[0].currentSubframe = 1;
}

// Gives each band a value of its own, so a result tells which band it was taken from: with base
// 100, a factor of 103 came from band 3.
void setFactors(WmaChannel& ch, uint32_t level, int32_t base) {
  ch.hasScaleFactors = true;
  ch.scaleLevel[ch.currentSet] = level;
  for (uint32_t b = 0; b < kWmaMaxBands; ++b) ch.scaleFactors[ch.currentSet][b] = base + static_cast<int32_t>(b);
}

TEST(WmaFrameParsing, ScaleFactorEndSymbolAtTheFirstBandChangesNothing) {
  WmaStreamUnderTest s(wmaTestArgs(1, 24, 0x10));
  prepareSubframe(s, 0);
  WmaChannel& ch = s.ctx.channelRecords[0];
  // The kept set has the subframe's own level, so its factors carry over band by band without any
  // mapping.
  setFactors(ch, 0, 40);
  s.load(WmaBitWriter().bit(true).code(kScaleFactorRunLevelCodes, kRunLevelEnd));
  ASSERT_EQ(kWmaOk, readWmaScaleFactors(s.ctx));
  for (uint32_t b = 0; b < s.ctx.bandCount[0]; ++b) EXPECT_EQ(40 + static_cast<int32_t>(b), ch.bandFactors[b]) << b;
  EXPECT_EQ(1u + kScaleFactorRunLevelCodes.lengths[kRunLevelEnd], s.reader.consumed());
}

// Symbol 60 stands for a difference of 0. The first band starts from 45 / 3 = 15 and symbol 62
// adds 2, giving 17; from there odd bands go down by 1 and even ones stay, so 17 is also the
// maximum.
TEST(WmaFrameParsing, ScaleFactorsAreDifferenceCodedFirstAndRunLevelCodedAfter) {
  WmaStreamUnderTest s(wmaTestArgs(1, 24, 0x10));
  prepareSubframe(s, 0);
  WmaChannel& ch = s.ctx.channelRecords[0];
  // Undoes what prepareSubframe set, since only a channel's first subframe is read without the
  // leading flag.
  ch.currentSubframe = 0;
  uint32_t bands = s.ctx.bandCount[0];
  WmaBitWriter bits;
  bits.put(2, 2);  // step 3: the first band starts from 45 / 3
  bits.code(kScaleFactorDifferenceCodes, 62);
  for (uint32_t b = 1; b < bands; ++b) bits.code(kScaleFactorDifferenceCodes, b % 2 ? 59 : 60);
  s.load(bits);
  ASSERT_EQ(kWmaOk, readWmaScaleFactors(s.ctx));
  EXPECT_EQ(3u, ch.scaleStep);
  EXPECT_EQ(17, ch.bandFactors[0]);
  EXPECT_EQ(16, ch.bandFactors[1]);
  EXPECT_EQ(16, ch.bandFactors[2]);
  EXPECT_EQ(17, ch.maxScaleFactor);

  // The next subframe: a pair of run 2, positive, lands on band 2; an escape (level 3, run 1,
  // negative) on band 4; then the end.
  uint32_t pair = 0;
  // Looks the symbol up in the run table instead of fixing its number. A result of 0 means none
  // was found, which the assertion below catches.
  for (uint32_t sym = 2; sym < 120 && pair == 0; ++sym) {
    if (kScaleFactorRun[sym] == 2) pair = sym;
  }
  ASSERT_NE(0u, pair);
  int32_t level = kScaleFactorLevel[pair];
  // A second stream with a fresh context; setFactors plays the part of the factors an earlier
  // subframe left behind.
  WmaStreamUnderTest t(wmaTestArgs(1, 24, 0x10));
  prepareSubframe(t, 0);
  WmaChannel& next = t.ctx.channelRecords[0];
  setFactors(next, 0, 20);
  // The pair skips bands 0 and 1 and adds its level to band 2. The escape's 14 bits are 8 of
  // level, 5 of run and a sign, where 0 is negative: it skips band 3 and takes 3 from band 4, so
  // 24 becomes 21.
  t.load(WmaBitWriter()
             .bit(true)
             .code(kScaleFactorRunLevelCodes, pair)
             .bit(true)
             .code(kScaleFactorRunLevelCodes, kRunLevelEscape)
             .put((3u << 6) | (1u << 1) | 0u, 14)
             .code(kScaleFactorRunLevelCodes, kRunLevelEnd));
  ASSERT_EQ(kWmaOk, readWmaScaleFactors(t.ctx));
  EXPECT_EQ(20, next.bandFactors[0]);
  EXPECT_EQ(21, next.bandFactors[1]);
  EXPECT_EQ(22 + level, next.bandFactors[2]);
  EXPECT_EQ(23, next.bandFactors[3]);
  EXPECT_EQ(24 - 3, next.bandFactors[4]);
}

TEST(WmaFrameParsing, ReusedScaleFactorsTakeTheBandCoveringTheCentre) {
  // Bands of 1024 coefficients at 48 kHz, in units of the 2048-coefficient frame, end at 8, 16,
  // 24, 32, 40, 56, ...; bands of 2048 at 8, 16, 24, 36, 44, 52, ...
  WmaStreamUnderTest s(wmaTestArgs(1, 24, 0x10));
  prepareSubframe(s, 0);
  WmaChannel& ch = s.ctx.channelRecords[0];
  // The kept factors are of level 1 (1024 coefficients) while the subframe is of level 0, so a
  // clear flag makes the reader map them between two band layouts.
  setFactors(ch, 1, 100);
  s.load(WmaBitWriter().bit(false));
  ASSERT_EQ(kWmaOk, readWmaScaleFactors(s.ctx));
  // Band 3 spans 24 to 36 with its centre at 30, inside the kept band from 24 to 32, which is
  // number 3. Band 5 spans 44 to 52, and its centre 48 lies in the kept band from 40 to 56, number
  // 5.
  const struct {
    uint32_t band;
    int32_t factor;
  } expected[] = {{0, 100}, {3, 103}, {5, 105}, {25, 125}};
  for (const auto& e : expected) EXPECT_EQ(e.factor, ch.bandFactors[e.band]) << "band " << e.band;
  EXPECT_EQ(1u, s.reader.consumed());
}

TEST(WmaFrameParsing, ASubframeWithoutTransmittedCoefficientsReadsNoStepOrFactors) {
  WmaStreamUnderTest s(wmaTestArgs(2, 24, 0x00));
  // The six set bits at the end must stay unread: a quantisation step taken from them would move
  // the reader past bit 7 and overwrite the -7 stored below.
  s.load(WmaBitWriter().bit(false).bit(false).bit(false).bit(true).bit(false).bit(false).bit(false).put(0x3f, 6));
  ASSERT_EQ(kWmaOk, readWmaTiling(s.ctx));
  s.ctx.subframe.quantStep = -7;
  // Left over as if from an earlier subframe; a channel that transmits nothing must have its
  // coefficients cleared, not kept.
  s.ctx.channelRecords[1].coefficients[5] = 99;
  ASSERT_EQ(kWmaOk, decodeWmaSubframe(s.ctx));
  EXPECT_EQ(7u, s.reader.consumed());
  EXPECT_EQ(-7, s.ctx.subframe.quantStep);
  EXPECT_EQ(0, s.ctx.channelRecords[1].coefficients[5]);
  // A silent subframe still counts as done, so the channel moves on to its next one.
  EXPECT_EQ(1u, s.ctx.channelRecords[0].currentSubframe);
  EXPECT_EQ(WmaGroupTransform::kNone, s.ctx.groups[0].transform);
}

// Three rows take three angles, one for each pair. With no rotation only the signs remain: true
// gives +1 on the diagonal and false gives -1.
TEST(WmaFrameParsing, CodedMatrixOfZeroAnglesIsTheSignedDiagonal) {
  const int32_t angles[3] = {0, 0, 0};
  const bool signs[3] = {true, false, true};
  int32_t m[9];
  buildWmaCodedMatrix(3, angles, signs, m);
  const int32_t expected[9] = {kWmaOne, 0, 0, 0, -kWmaOne, 0, 0, 0, kWmaOne};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], m[i]) << i;
}

TEST(WmaFrameParsing, CodedMatrixRotatesRowsAndRoundsToTwoHundredFiftySixths) {
  // One angle of 16 (a quarter turn of pi / 4) between two positive rows.
  const int32_t angles[1] = {16};
  const bool signs[2] = {true, true};
  int32_t m[4];
  buildWmaCodedMatrix(2, angles, signs, m);
  const int32_t c = 181 << 22;  // cos(pi / 4) rounded to 1/256
  EXPECT_EQ(c, m[0]);
  EXPECT_EQ(c, m[1]);
  EXPECT_EQ(-c, m[2]);
  EXPECT_EQ(c, m[3]);
}

TEST(WmaFrameParsing, DefaultMatrices) {
  WmaStreamUnderTest s(wmaTestArgs(7, 24, 0x00));
  ASSERT_TRUE(s.ready());
  // All default matrices share one array, with an offset for each channel count. They are stored
  // row by row, so steps of 7 walk down the first column; 3/8 stands near 1 / sqrt(7), and seven
  // of its squares sum to 63/64.
  const int32_t* seven = s.ctx.defaultMatrices.get() + s.ctx.defaultMatrixOffset[7];
  for (int k = 0; k < 7; ++k) EXPECT_EQ(3 * (kWmaOne / 8), seven[k * 7]) << "row " << k;
  const int32_t* two = s.ctx.defaultMatrices.get() + s.ctx.defaultMatrixOffset[2];
  EXPECT_EQ(-181 * (1 << 22), two[1]);
  EXPECT_EQ(kWmaOne, s.ctx.defaultMatrices[s.ctx.defaultMatrixOffset[1]]);
}

}  // namespace
}  // namespace audiosrv

namespace audiosrv {
namespace {

TEST(WmaCoefficientCoding, ExtendedLevelsAndRuns) {
  // The prefix picks the width of the level: 0 for 8 bits, 10 for 16, 111 for 31 and 110 for 24.
  // The wide ones are written here in two parts, so 2 in the upper 15 bits and 7 in the lower 9
  // make 2 * 512 + 7 = 1031.
  const struct {
    WmaBitWriter bits;
    uint32_t level;
  } levels[] = {
      {WmaBitWriter().put(0, 1).put(0xab, 8), 0xab},
      {WmaBitWriter().put(2, 2).put(0x1234, 16), 0x1234},
      {WmaBitWriter().put(3, 2).bit(true).put(3, 15).put(5, 16), 3 * 65536 + 5},
      {WmaBitWriter().put(3, 2).bit(false).put(2, 15).put(7, 9), 2 * 512 + 7},
  };
  for (const auto& c : levels) {
    WmaStreamUnderTest s(wmaTestArgs(1, 24, 0));
    s.load(c.bits);
    EXPECT_EQ(c.level, readWmaExtendedLevel(s.reader));
    EXPECT_EQ(c.bits.size(), s.reader.consumed());
  }
  // Prefix 0 is a run of 0, 10 adds 1 to a 2-bit field (3 gives 4), 110 adds 4 to a field as wide
  // as the caller says, 11 bits here (5 gives 9), and 111 is invalid.
  const struct {
    WmaBitWriter bits;
    bool valid;
    uint32_t run;
  } runs[] = {
      {WmaBitWriter().put(0, 1), true, 0},
      {WmaBitWriter().put(2, 2).put(3, 2), true, 4},
      {WmaBitWriter().put(6, 3).put(5, 11), true, 9},
      {WmaBitWriter().put(7, 3), false, 0},
  };
  for (const auto& c : runs) {
    WmaStreamUnderTest s(wmaTestArgs(1, 24, 0));
    s.load(c.bits);
    uint32_t run = 99;
    EXPECT_EQ(c.valid, readWmaExtendedRun(s.reader, 11, &run));
    if (c.valid) {
      EXPECT_EQ(c.run, run);
    }
  }
}

TEST(WmaCoefficientCoding, VectorThenRunLevelStagesOfAOneChannelSubframe) {
  // 16 kHz, 16 valid bits: 512 coefficients, stored shifted left by 5.
  WmaStreamUnderTest s(wmaTestArgs(1, 16, 0x00, 16000));
  ASSERT_TRUE(s.ready());
  // Each hex digit is one magnitude, the first coefficient in the top digit, so 0x1000 means 1, 0,
  // 0, 0. The search has no bound and relies on the table holding that entry.
  uint32_t oneThenZeros = 0;
  while (kVector4Magnitudes[oneThenZeros] != 0x1000) ++oneThenZeros;
  ASSERT_EQ(0u, kCoefficientRun0[2]);
  ASSERT_EQ(1u, kCoefficientRun0[3]);
  ASSERT_EQ(1u, kCoefficientLevel0[3]);
  WmaBitWriter w;
  w.bit(false).bit(false);  // no fill, not lossless
  w.bit(true);              // the channel transmits
  w.bit(true).put(1, 8);    // one vector
  w.put(0, 6);              // quantisation step as is
  w.put(0, 2);              // scale-factor step 1
  for (uint32_t b = 0; b < s.ctx.bandCount[0]; ++b) w.code(kScaleFactorDifferenceCodes, 60);
  w.bit(false);  // coefficient code set 0
  w.code(kVector4Codes, oneThenZeros).bit(true);
  // The vector filled coefficients 0 to 3. Symbol 3 has run 1 and level 1, so it skips 4 and, with
  // a clear sign bit, puts -1 at 5.
  w.code(kCoefficientRunLevelCodes0, 3).bit(false);
  // The escape spells out level 200 and run 1 + 1 = 2, both in the extended forms tested above: 6
  // and 7 are skipped and +200 lands on 8.
  w.code(kCoefficientRunLevelCodes0, kRunLevelEscape).put(0, 1).put(200, 8).put(2, 2).put(1, 2).bit(true);
  w.code(kCoefficientRunLevelCodes0, kRunLevelEnd);
  s.load(w);
  ASSERT_EQ(kWmaOk, readWmaTiling(s.ctx));
  ASSERT_EQ(kWmaOk, decodeWmaSubframe(s.ctx));
  EXPECT_EQ(w.size(), s.reader.consumed());
  EXPECT_EQ(90, s.ctx.subframe.quantStep);
  const int32_t* c = s.ctx.channelRecords[0].coefficients;
  const int32_t expected[10] = {32, 0, 0, 0, 0, -32, 0, 0, 200 * 32, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], c[i]) << i;
  EXPECT_EQ(0, c[511]);
  EXPECT_EQ(45, s.ctx.channelRecords[0].bandFactors[0]);
}

}  // namespace
}  // namespace audiosrv

namespace audiosrv {
namespace {

TEST(WmaFrameParsing, ChannelMixingMatrix) {
  WmaStreamUnderTest stereo(wmaTestArgs(2, 24, 0));
  // Each entry is a signed 4-bit number, negated and divided by 8: 0x8 is -8 and gives 1, 0x4
  // gives -1/2, and 0xf is -1 and gives 1/8. Two flags and four entries make 18 bits.
  stereo.load(WmaBitWriter().bit(true).bit(true).put(0x8, 4).put(0x4, 4).put(0x0, 4).put(0xf, 4));
  ASSERT_EQ(kWmaOk, readWmaMixingMatrix(stereo.ctx));
  EXPECT_TRUE(stereo.ctx.frame.mixingPresent);
  const int32_t coded[4] = {kWmaOne, -kWmaOne / 2, 0, kWmaOne / 8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(coded[i], stereo.ctx.frame.mixing[i]) << i;
  EXPECT_EQ(18u, stereo.reader.consumed());

  WmaStreamUnderTest surround(wmaTestArgs(6, 24, 0));
  // A clear second flag means no coded entries follow, so the built-in matrix is used. Its row 2
  // takes half of channels 0 and 1 and nothing of channel 2 itself.
  surround.load(WmaBitWriter().bit(true).bit(false));
  ASSERT_EQ(kWmaOk, readWmaMixingMatrix(surround.ctx));
  ASSERT_TRUE(surround.ctx.frame.mixingPresent);
  const int32_t* m = surround.ctx.frame.mixing;
  EXPECT_EQ(kWmaOne / 2, m[2 * 6 + 0]);
  EXPECT_EQ(kWmaOne / 2, m[2 * 6 + 1]);
  EXPECT_EQ(0, m[2 * 6 + 2]);
  EXPECT_EQ(kWmaOne, m[5 * 6 + 5]);

  WmaStreamUnderTest four(wmaTestArgs(4, 24, 0));
  four.load(WmaBitWriter().bit(true).bit(false));
  ASSERT_EQ(kWmaOk, readWmaMixingMatrix(four.ctx));
  EXPECT_FALSE(four.ctx.frame.mixingPresent) << "only 5.1 has a built-in matrix";
}

}  // namespace
}  // namespace audiosrv
