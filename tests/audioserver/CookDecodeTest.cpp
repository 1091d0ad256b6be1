// Cook through the server: the real mono and joint-stereo streams against ffmpeg's decode,
// multichannel streams built from their frames, the down-mix, and the frame handling the
// client sees (start-up frames, byte 8, an input segment the server only reads).
#include <cstring>

#include "Ac3Session.h"
#include "AudioServerTest.h"
#include "CookSession.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

constexpr int kSamplesPerChannel = 1024;
// ffmpeg's decoder fills the zero coefficients of categories 5 and 6 and every coefficient of
// category 7 with random noise, which this decoder leaves at zero: what is left between the two
// is that noise (its own decode with another noise sequence differs from it by as much). The
// mono stream codes little that way; the joint-stereo one codes much of its upper band so, and
// matches at the full bound only below it (an 8-sample box filter, first zero at 5.5 kHz). The
// regions themselves are compared one by one in the decoder's own tests.
constexpr double kMonoSnr = 40.0;
constexpr double kJointStereoSnr = 30.0;
constexpr int kLowPassWidth = 8;

std::vector<uint8_t> frameAt(const std::vector<uint8_t>& frames, size_t index) {
  return std::vector<uint8_t>(frames.begin() + index * kCookFrameBytes, frames.begin() + (index + 1) * kCookFrameBytes);
}

size_t frameCount(const std::vector<uint8_t>& frames) { return frames.size() / kCookFrameBytes; }

class CookDecodeTest : public AudioServerTest {
 protected:
  void SetUp() override {
    AudioServerTest::SetUp();
    startAndConnect();
    client().createInputSegment(8192);
    ASSERT_TRUE(selectCook(client()));
    mono_ = readFixture("cook_mono.frames");
    stereo_ = readFixture("cook_stereo.frames");
    ASSERT_EQ(24u, frameCount(mono_));
    ASSERT_EQ(24u, frameCount(stereo_));
  }

  void open(const CookOpen& spec) {
    int32_t budget = 0;
    ASSERT_TRUE(openCook(client(), spec, &budget));
    ASSERT_EQ(kTagCook, client().word(0));
    EXPECT_EQ(0x30000, budget);
    EXPECT_EQ(0, client().word(0x0c));
  }

  CookDecoded decode(const std::vector<uint8_t>& frames, int frameBytes, int outputChannels) {
    CookDecoded decoded;
    EXPECT_TRUE(decodeCookFrames(client(), frames, frameBytes, outputChannels, &decoded));
    return decoded;
  }

  std::vector<uint8_t> mono_;
  std::vector<uint8_t> stereo_;
};

TEST_F(CookDecodeTest, RealStreamsMatchTheReferenceAfterTwoSilentStartupFrames) {
  const struct {
    const char* name;
    std::vector<uint8_t> codecData;
    int channels;
    double snr;
  } streams[] = {{"cook_mono", cookMonoCodecData(), 1, kMonoSnr},
                 {"cook_stereo", cookStereoCodecData(), 2, kJointStereoSnr}};
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    CookOpen spec;
    spec.codecData = s.codecData;
    spec.channels = s.channels;
    open(spec);
    std::vector<uint8_t> frames = readFixture(std::string(s.name) + ".frames");
    std::vector<int16_t> reference = samples16(readFixture(std::string(s.name) + ".s16le"));
    CookDecoded decoded = decode(frames, kCookFrameBytes, s.channels);
    ASSERT_EQ(frameCount(frames), decoded.pcmBytes.size());
    for (size_t i = 0; i < decoded.pcmBytes.size(); ++i) {
      EXPECT_EQ(i < 2 ? 0 : kSamplesPerChannel * s.channels * 2, decoded.pcmBytes[i]) << i;
      EXPECT_EQ(kCookFrameBytes, decoded.consumed[i]) << i;
    }
    ASSERT_EQ(reference.size(), decoded.pcm.size());
    std::vector<int16_t> lowGot = lowPassed(decoded.pcm, s.channels, kLowPassWidth);
    std::vector<int16_t> lowReference = lowPassed(reference, s.channels, kLowPassWidth);
    for (int c = 0; c < s.channels; ++c) {
      EXPECT_GE(alignedChannelSnr(decoded.pcm, s.channels, c, reference, s.channels, c, kSamplesPerChannel), s.snr)
          << "channel " << c;
      EXPECT_GE(alignedChannelSnr(lowGot, s.channels, c, lowReference, s.channels, c, kSamplesPerChannel), kMonoSnr)
          << "channel " << c << " below the upper band";
    }
  }
}

TEST_F(CookDecodeTest, TwoMonoSubStreamsFillTheirOwnChannels) {
  // Channel 0 decodes the mono frames from the first, channel 1 from the second on; each
  // multichannel frame is the two mono frames and the second one's size in 2-byte units.
  std::vector<uint8_t> codecData;
  for (uint32_t mask : {1u, 2u}) {
    CookHeaderFields header;
    header.version = 0x02000000;
    header.regions = 47;
    header.channelMask = mask;
    std::vector<uint8_t> bytes = cookHeader(header);
    codecData.insert(codecData.end(), bytes.begin(), bytes.end());
  }
  const int frameBytes = 2 * kCookFrameBytes + 1;
  std::vector<uint8_t> frames;
  for (size_t i = 0; i + 1 < frameCount(mono_); ++i) {
    std::vector<uint8_t> first = frameAt(mono_, i);
    std::vector<uint8_t> second = frameAt(mono_, i + 1);
    frames.insert(frames.end(), first.begin(), first.end());
    frames.insert(frames.end(), second.begin(), second.end());
    frames.push_back(kCookFrameBytes / 2);
  }
  CookOpen spec;
  spec.codecData = codecData;
  spec.frameBytes = frameBytes;
  spec.channels = 2;
  open(spec);
  CookDecoded decoded = decode(frames, frameBytes, 2);
  EXPECT_EQ(0, decoded.pcmBytes[0]);
  EXPECT_EQ(0, decoded.pcmBytes[1]);
  EXPECT_EQ(kSamplesPerChannel * 2 * 2, decoded.pcmBytes[2]);
  EXPECT_EQ(frameBytes, decoded.consumed[2]);

  std::vector<int16_t> reference = samples16(readFixture("cook_mono.s16le"));
  std::vector<int16_t> shifted(reference.begin() + kSamplesPerChannel, reference.end());
  EXPECT_GE(alignedChannelSnr(decoded.pcm, 2, 0, reference, 1, 0, kSamplesPerChannel), kMonoSnr);
  EXPECT_GE(alignedChannelSnr(decoded.pcm, 2, 1, shifted, 1, 0, kSamplesPerChannel), kMonoSnr);
}

class CookSixChannelTest : public CookDecodeTest {
 protected:
  void SetUp() override {
    CookDecodeTest::SetUp();
    for (uint32_t mask : {0x3u, 0xCu, 0x30u}) {
      CookHeaderFields header;
      header.samplesPerFrame = 2048;
      header.regions = 37;
      header.couplingStart = 6;
      header.couplingBits = 5;
      header.version = 0x02000000;
      header.channelMask = mask;
      std::vector<uint8_t> bytes = cookHeader(header);
      codecData_.insert(codecData_.end(), bytes.begin(), bytes.end());
    }
    // Pair k of the six channels decodes the stereo frames from frame k on.
    for (size_t i = 0; i + 2 < frameCount(stereo_); ++i) {
      for (size_t k = 0; k < 3; ++k) {
        std::vector<uint8_t> frame = frameAt(stereo_, i + k);
        frames_.insert(frames_.end(), frame.begin(), frame.end());
      }
      frames_.push_back(kCookFrameBytes / 2);
      frames_.push_back(kCookFrameBytes / 2);
    }
  }
  CookDecoded decodeSix(int outputChannels) {
    CookOpen spec;
    spec.codecData = codecData_;
    spec.frameBytes = kFrameBytes;
    spec.channels = 6;
    open(spec);
    return decode(frames_, kFrameBytes, outputChannels);
  }

  static constexpr int kFrameBytes = 3 * kCookFrameBytes + 2;
  std::vector<uint8_t> codecData_;
  std::vector<uint8_t> frames_;
};

TEST_F(CookSixChannelTest, ThreeStereoSubStreamsGiveSixChannelsInMaskOrder) {
  CookDecoded six = decodeSix(6);
  ASSERT_EQ(kSamplesPerChannel * 6 * 2, six.pcmBytes[2]);
  std::vector<int16_t> reference = samples16(readFixture("cook_stereo.s16le"));
  for (int pair = 0; pair < 3; ++pair) {
    std::vector<int16_t> shifted(reference.begin() + pair * kSamplesPerChannel * 2, reference.end());
    for (int c = 0; c < 2; ++c) {
      EXPECT_GE(alignedChannelSnr(six.pcm, 6, 2 * pair + c, shifted, 2, c, kSamplesPerChannel), kJointStereoSnr)
          << "pair " << pair << " channel " << c;
    }
  }
}

TEST_F(CookSixChannelTest, TwoRequestedChannelsAreTheDownMixOfTheSix) {
  std::vector<int16_t> six = decodeSix(6).pcm;
  CookDecoded two = decodeSix(2);
  ASSERT_EQ(kSamplesPerChannel * 2 * 2, two.pcmBytes[2]);
  ASSERT_EQ(six.size() / 3, two.pcm.size());
  auto saturate = [](int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; };
  for (size_t i = 0; i < two.pcm.size() / 2; ++i) {
    const int16_t* s = &six[6 * i];
    ASSERT_EQ(saturate(s[0] + (((s[4] + s[2]) * 23166) >> 15)), two.pcm[2 * i]) << i;
    ASSERT_EQ(saturate(s[1] + (((s[5] + s[2]) * 23166) >> 15)), two.pcm[2 * i + 1]) << i;
  }
}

TEST_F(CookDecodeTest, ByteEightIsIgnoredAndTheInputIsLeftAsTheClientWroteIt) {
  CookOpen spec;
  spec.codecData = cookMonoCodecData();
  open(spec);
  std::vector<uint8_t> frame = frameAt(mono_, 0);
  std::memcpy(client().input(), frame.data(), frame.size());
  ASSERT_TRUE(client().command(kCmdDecode, {{0x08, 3}, {0x0c, 1}}));
  EXPECT_EQ(kCookFrameBytes, client().word(0x08)) << "the whole frame is consumed";
  EXPECT_EQ(0, std::memcmp(frame.data(), client().input(), frame.size())) << "the frame is unmasked in a copy";
}

TEST_F(CookDecodeTest, BadFramesAreSilentAndTheStreamGoesOn) {
  CookOpen spec;
  spec.codecData = cookStereoCodecData();
  spec.channels = 2;
  open(spec);
  std::vector<uint8_t> frames(stereo_.begin(), stereo_.begin() + 12 * kCookFrameBytes);
  uint32_t seed = 12345;
  for (int i = 4 * kCookFrameBytes; i < 5 * kCookFrameBytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    frames[i] = static_cast<uint8_t>(seed >> 16);
  }
  for (int bit = 0; bit < 8 * kCookFrameBytes; bit += 37) frames[6 * kCookFrameBytes + bit / 8] ^= 1 << (bit % 8);
  frames.insert(frames.end(), kCookFrameBytes, 0xff);
  CookDecoded decoded = decode(frames, kCookFrameBytes, 2);
  ASSERT_EQ(13u, decoded.consumed.size());
  for (int32_t consumed : decoded.consumed) EXPECT_EQ(kCookFrameBytes, consumed);
  EXPECT_EQ(kSamplesPerChannel * 4, decoded.pcmBytes[11]) << "good frames after the bad ones decode";
  EXPECT_TRUE(server().running());
}

}  // namespace
}  // namespace audiosrv_test
