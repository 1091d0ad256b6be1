// The dynamic-range stage: inactive at level 0, the byte's attenuation at levels 1 and 2 once the
// gain has settled, the limiter holding a loud signal to full scale, and a decoder opened with a
// level directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "WmaTestSupport.h"
#include "wmapro/WmaDynamicRange.h"

namespace audiosrv {
namespace {

constexpr int32_t kDrcFrame = 2048;
constexpr uint32_t kDrcRate = 48000;

// Runs `frames` frames of a sine of `amplitude` through the stage; returns the last frame's peak.
double drcSettledPeak(WmaDynamicRange& stage, uint8_t frameGain, double amplitude, int frames) {
  std::vector<int32_t> left(kDrcFrame), right(kDrcFrame);
  int32_t* buffers[2] = {left.data(), right.data()};
  double peak = 0;
  for (int f = 0; f < frames; ++f) {
    for (int32_t i = 0; i < kDrcFrame; ++i) {
      left[i] = right[i] = static_cast<int32_t>(amplitude * std::sin(0.05 * (f * kDrcFrame + i)));
    }
    wmaDynamicRangeApply(&stage, frameGain, buffers, 2, 0, kDrcFrame);
    peak = 0;
    for (int32_t v : left) peak = std::fmax(peak, std::abs(v));
  }
  return peak;
}

TEST(WmaDynamicRange, SettledGainPerLevelAndByte) {
  struct Case {
    int32_t level;
    uint8_t frameGain;
    double amplitude;
    double expectedRatio;
  } cases[] = {
      {0, 80, 10000, 1.0},                       // not engaged
      {2, 0, 10000, 1.0},                        // byte 0: no attenuation
      {2, 80, 10000, std::pow(10.0, -0.5)},      // 80 steps of 1/8 dB
      {1, 80, 10000, std::pow(10.0, -0.25)},     // half as much at level 1
      {2, 0, 4 * 32767, 32767.0 / (4 * 32767)},  // the limiter holds full scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " byte " << int{c.frameGain});
    WmaDynamicRange stage;
    wmaDynamicRangeSetUp(&stage, c.level, kDrcRate, 16);
    EXPECT_EQ(c.level != 0, stage.active);
    EXPECT_NEAR(drcSettledPeak(stage, c.frameGain, c.amplitude, 40) / c.amplitude, c.expectedRatio,
                0.01 * c.expectedRatio);
  }
}

TEST(WmaDynamicRange, AttackIsFasterThanRelease) {
  WmaDynamicRange stage;
  wmaDynamicRangeSetUp(&stage, 2, kDrcRate, 16);
  drcSettledPeak(stage, 160, 1000, 2);
  const double fallen = 1.0 - static_cast<double>(stage.gain) / (1 << 30);
  drcSettledPeak(stage, 160, 1000, 40);
  const int64_t low = stage.gain;
  drcSettledPeak(stage, 0, 1000, 2);
  const double risen = static_cast<double>(stage.gain - low) / (1 << 30);
  EXPECT_GT(fallen, 2 * risen);
}

// A decoder opened directly with a level runs the stage on the stream's own bytes and hands out as
// many frames as without it.
TEST(WmaDynamicRange, DecoderOpenedWithALevel) {
  const WmaSampleStream s = wmaSampleStreams()[0];
  const std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(s.file), s.packetBytes);
  uint64_t frames[2] = {};
  for (int level = 0; level < 2; ++level) {
    WmaOpenArguments args = s.args;
    args.optionBits = 0x2 | 0x40;
    args.dynamicRangeLevel = static_cast<uint16_t>(2 * level);
    WmaDecoderState decoder;
    WmaOpenPlan plan;
    ASSERT_EQ(decoder.open(args, &plan), kWmaOk);
    frames[level] = feedAllPackets(decoder, packets);
  }
  EXPECT_EQ(frames[0], frames[1]);
}

}  // namespace
}  // namespace audiosrv
