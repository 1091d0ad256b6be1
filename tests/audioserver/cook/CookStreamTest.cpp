// The Cook stream in process: creation limits, codec data that opens or fails, the multichannel
// frame split and channel pick, the down-mix's saturation, and hostile frames.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cook/CookDownMix.h"
#include "cook/CookFrameDecoder.h"
#include "cook/CookStream.h"

namespace audiosrv {
namespace {

// Exercises the Cook code at three levels: the parameter limits of createCookDecoder, a CookStream
// through cookOpen, cookDecode and cookClose, and downMixSixToTwo alone. header() and joined()
// assemble codec data, opens() reduces an open to yes or no, and decodeOne() pushes one frame
// through a stream into a freshly zeroed buffer. The fixture class cuts a recorded file into
// 186-byte stereo frames and pairs neighbours into four-channel frames. A newly opened stream
// gives no PCM for its first two frames, so the decode tests feed those before they expect sound.
constexpr int kFrameBytes = 186;
// Counted in bytes, so the sample buffer in decodeOne() holds half as many values, 98304.
constexpr uint32_t kCapacity = 0x30000;

std::vector<uint8_t> fixture(const char* name) {
  // A file that can't be opened yields an empty vector here; the size check in SetUp() is what
  // reports it.
  std::ifstream in(std::string(VIREO_COOK_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  // Most significant byte first: put(out, 2048, 2) appends 0x08 then 0x00. Bits above the
  // requested bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A header of version 0x02000000 (with coupling fields and mask) or 0x01000003.
std::vector<uint8_t> header(uint32_t version, int samples, int regions, int couplingStart, int couplingBits,
                            uint32_t mask = 0) {
  std::vector<uint8_t> out;
  put(out, version, 4);
  put(out, samples, 2);
  put(out, regions, 2);
  put(out, 0, 4);
  put(out, couplingStart, 2);
  put(out, couplingBits, 2);
  // The mask makes a 0x02000000 header 20 bytes long against 16 for 0x01000003. The cut lengths
  // used in the tests below depend on these sizes.
  if (version == 0x02000000) put(out, mask, 4);
  return out;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Same field order as header(), ending after the regions: version 0x01000002, 0x0400 = 1024
// samples, 0x002f = 47 regions.
const std::vector<uint8_t> kMono = {0x01, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x2f};
// The 2048 samples count both channels, so a decoded frame holds 1024 per channel.
const std::vector<uint8_t> kStereo = header(0x01000003, 2048, 37, 6, 5);

bool opens(const std::vector<uint8_t>& data, int channels, int frameBytes = kFrameBytes, int length = -1,
           int sampleRate = 44100) {
  // A negative length stands for the real size. An explicit one changes only the declared length,
  // while the buffer behind it stays whole.
  CookOpenParams p{data.data(), length < 0 ? static_cast<int32_t>(data.size()) : length, frameBytes, channels,
                   sampleRate};
  CookStream stream;
  bool opened = cookOpen(stream, p);
  // Runs after a failed open too, so cookClose must accept a stream that cookOpen rejected.
  cookClose(stream);
  return opened;
}

struct Decode {
  int32_t consumed;
  int32_t pcmBytes;
};

// The frame arrives by value, in a vector of its own that ends with the frame's last byte, so a
// memory checker can notice a read beyond it.
Decode decodeOne(CookStream& stream, std::vector<uint8_t> frame, int outputChannels, std::vector<int16_t>* pcm) {
  // Zeroing the whole capacity before the call lets tests compare complete buffers and check that
  // a failed frame wrote no sound.
  pcm->assign(kCapacity / 2, 0);
  Decode d{};
  d.consumed =
      cookDecode(stream, frame.data(), outputChannels, reinterpret_cast<uint8_t*>(pcm->data()), kCapacity, &d.pcmBytes);
  return d;
}

TEST(CookDecoderCreation, LimitsAreChecked) {
  const struct {
    const char* what;
    // Values run in the order samples per channel, channels, regions, frame bits, sample rate,
    // coupling start, coupling bits. The usual 1488 bits are 186 bytes.
    cook::CookDecoderParams params;
    bool created;
  } cases[] = {
      {"mono 1024", {1024, 1, 47, 1488, 44100, 0, 0}, true},
      {"joint stereo 256", {256, 2, 12, 1488, 44100, 2, 2}, true},
      {"512 with 6-bit coupling", {512, 2, 51, 1488, 44100, 0, 6}, true},
      {"768 coefficients", {768, 1, 47, 1488, 44100, 0, 0}, false},
      {"52 regions", {1024, 1, 52, 1488, 44100, 0, 0}, false},
      {"coupling bits 1", {1024, 2, 37, 1488, 44100, 6, 1}, false},
      {"coupling bits 7", {1024, 2, 37, 1488, 44100, 6, 7}, false},
      {"three channels", {1024, 3, 37, 1488, 44100, 0, 0}, false},
      {"negative frame bits", {1024, 1, 37, -8, 44100, 0, 0}, false},
      {"negative coupling start", {1024, 2, 37, 1488, 44100, -1, 5}, false},
      {"coupling past the regions", {1024, 2, 37, 1488, 44100, 38, 5}, false},
  };
  for (const auto& c : cases) {
    cook::CookDecoder* decoder = cook::createCookDecoder(c.params);
    EXPECT_EQ(c.created, decoder != nullptr) << c.what;
    // The rejected rows pass null here, so destroyCookDecoder has to tolerate it.
    cook::destroyCookDecoder(decoder);
  }
}

TEST(CookOpen, CodecDataThatOpensAndCodecDataThatFails) {
  // 0x0800 = 2048 samples shared by two channels, and 0x25 = 37 regions, with no coupling fields
  // after them.
  std::vector<uint8_t> monoNoCoupling = {0x01, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x25};
  // Masks 1 and 2 give each sub-stream one channel and together cover exactly a two-channel
  // stream. The failing rows break that cover: a channel left over, a mask used twice, or a bit
  // beyond the channel count.
  std::vector<uint8_t> two = joined({header(0x02000000, 1024, 47, 0, 0, 1), header(0x02000000, 1024, 47, 0, 0, 2)});
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    int channels;
    // With two sub-streams the frame is 2 * 186 + 1 = 373 bytes, the extra byte holding the size
    // of the second sub-frame.
    int frameBytes;
    // Passed to opens(), where -1 means the full data. The 18 in the last row leaves a 20-byte
    // header two bytes short, in the middle of its mask.
    int length;
    int sampleRate;
    bool opened;
  } cases[] = {
      {"version 0x01000002 of 8 bytes, mono", kMono, 1, kFrameBytes, -1, 44100, true},
      {"version 0x01000002 of 8 bytes, stereo without coupling", monoNoCoupling, 2, kFrameBytes, -1, 44100, true},
      {"joint stereo", kStereo, 2, kFrameBytes, -1, 44100, true},
      {"length 3", kMono, 1, kFrameBytes, 3, 44100, false},
      {"length 0", kMono, 1, kFrameBytes, 0, 44100, false},
      {"coupling fields cut short", kStereo, 2, kFrameBytes, 12, 44100, false},
      {"three channels on the stereo path", kStereo, 3, kFrameBytes, -1, 44100, false},
      {"zero sample rate", kMono, 1, kFrameBytes, -1, 0, false},
      {"two mono sub-streams", two, 2, 2 * kFrameBytes + 1, -1, 44100, true},
      {"masks of fewer channels than the stream", two, 3, 2 * kFrameBytes + 1, -1, 44100, false},
      {"a zero frame size", two, 2, 0, -1, 44100, false},
      {"the same mask twice", joined({header(0x02000000, 1024, 47, 0, 0, 1), header(0x02000000, 1024, 47, 0, 0, 1)}), 2,
       373, -1, 44100, false},
      {"masks past the channel count",
       joined({header(0x02000000, 1024, 47, 0, 0, 1), header(0x02000000, 2048, 37, 6, 5, 6)}), 2, 373, -1, 44100,
       false},
      {"mask cut short", header(0x02000000, 1024, 47, 0, 0, 1), 1, kFrameBytes, 18, 44100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.opened, opens(c.data, c.channels, c.frameBytes, c.length, c.sampleRate)) << c.what;
  }
}

TEST(CookOpen, CodecDataCutAtEveryLengthFailsCleanly) {
  std::vector<uint8_t> six = joined({header(0x02000000, 2048, 37, 6, 5, 0x3), header(0x02000000, 2048, 37, 6, 5, 0xC),
                                     header(0x02000000, 2048, 37, 6, 5, 0x30)});
  // Only the declared length shrinks here, so the missing fields are still in memory and must be
  // refused by length alone.
  for (int length = 0; length < static_cast<int>(kStereo.size()); ++length) {
    EXPECT_FALSE(opens(kStereo, 2, kFrameBytes, length)) << length;
  }
  // Lengths 20 and 40 end on a whole header and must fail as well, because their masks cover only
  // two or four of the six channels.
  for (int length = 0; length < static_cast<int>(six.size()); ++length) {
    // A real copy of the prefix, so the buffer itself ends at the cut.
    std::vector<uint8_t> cut(six.begin(), six.begin() + length);
    EXPECT_FALSE(opens(cut, 6, 3 * kFrameBytes + 2)) << length;
  }
  // The frame size is three sub-frames plus two size bytes, 560 in total. This open shows that the
  // cuts above failed for their length and not for the data.
  EXPECT_TRUE(opens(six, 6, 3 * kFrameBytes + 2));
}

TEST(CookDownMix, FullScaleLeftCentreAndSurroundSaturate) {
  const struct {
    int16_t six[6];
    // Left is the first input plus about 0.707 of the third and fifth; right does the same with
    // the second, third and sixth. In the last row left is 100 + 0.707 * 3000, about 2220, and
    // right is 200 because 1000 and -1000 cancel.
    int16_t two[2];
  } cases[] = {
      {{32767, 0, 32767, 0, 32767, 0}, {32767, 23165}},
      {{-32768, 0, -32768, 5, -32768, 0}, {-32768, -23166}},
      {{1000, -1000, 0, 32767, 0, 0}, {1000, -1000}},  // LFE is dropped
      {{100, 200, 1000, 0, 2000, -1000}, {2220, 200}},
  };
  for (const auto& c : cases) {
    // The down-mix works in place and leaves its pair in the first two samples, so each row is
    // copied first.
    int16_t samples[6];
    std::copy(c.six, c.six + 6, samples);
    cook::downMixSixToTwo(samples, 1);
    EXPECT_EQ(c.two[0], samples[0]);
    EXPECT_EQ(c.two[1], samples[1]);
  }
}

class CookStreamFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    stereo_ = fixture("cook_stereo.frames");
    // A fatal failure here skips the test body, so frame() never indexes into a missing or short
    // file.
    ASSERT_EQ(24u * kFrameBytes, stereo_.size());
  }
  // Some tests have closed the stream already, so closing twice has to be harmless.
  void TearDown() override { cookClose(stream_); }
  std::vector<uint8_t> frame(size_t i) const {
    return std::vector<uint8_t>(stereo_.begin() + i * kFrameBytes, stereo_.begin() + (i + 1) * kFrameBytes);
  }
  void openFour() {
    std::vector<uint8_t> data =
        joined({header(0x02000000, 2048, 37, 6, 5, 0x3), header(0x02000000, 2048, 37, 6, 5, 0xC)});
    // Masks 0x3 and 0xC put the first sub-stream on channels 0 and 1 and the second on 2 and 3.
    CookOpenParams p{data.data(), static_cast<int32_t>(data.size()), 2 * kFrameBytes + 1, 4, 44100};
    ASSERT_TRUE(cookOpen(stream_, p));
  }
  std::vector<uint8_t> fourChannelFrame(size_t i) const {
    // Uses frame i + 1 too, so i must stay below 23.
    std::vector<uint8_t> out = joined({frame(i), frame(i + 1)});
    // The size byte counts units of two bytes: 93 stands for the 186 bytes of the second
    // sub-frame.
    out.push_back(kFrameBytes / 2);
    return out;
  }
  std::vector<uint8_t> stereo_;
  CookStream stream_;
};

TEST_F(CookStreamFrames, AFourChannelStreamAskedForTwoKeepsItsFirstTwoPositions) {
  std::vector<std::vector<int16_t>> four, two;
  // The stream is reopened for each request, so both runs start from the same empty history.
  for (int requested : {4, 2}) {
    openFour();
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < 6; ++i) {
      Decode d = decodeOne(stream_, fourChannelFrame(i), requested, &pcm);
      EXPECT_EQ(2 * kFrameBytes + 1, d.consumed);
      // Two start-up frames give nothing; after that a frame is 8192 bytes for four channels and
      // 4096 for two.
      EXPECT_EQ(i < 2 ? 0 : requested * 1024 * 2, d.pcmBytes) << i;
    }
    (requested == 4 ? four : two).push_back(pcm);
    cookClose(stream_);
  }
  for (int i = 0; i < 1024; ++i) {
    // pcm is overwritten by each decode, so what is compared is the sixth frame. The interleave
    // step is four samples in one buffer and two in the other.
    ASSERT_EQ(four[0][4 * i], two[0][2 * i]) << i;
    ASSERT_EQ(four[0][4 * i + 1], two[0][2 * i + 1]) << i;
  }
}

TEST_F(CookStreamFrames, SubFrameSizesPastTheFrameFailThatFrameOnly) {
  openFour();
  std::vector<int16_t> pcm;
  for (size_t i = 0; i < 3; ++i) decodeOne(stream_, fourChannelFrame(i), 4, &pcm);
  std::vector<uint8_t> bad = fourChannelFrame(3);
  bad.back() = 0xff;  // 510 bytes for sub-frame 1
  Decode d = decodeOne(stream_, bad, 4, &pcm);
  // A failed frame is still consumed whole, which keeps the caller aligned on the next one.
  EXPECT_EQ(2 * kFrameBytes + 1, d.consumed);
  EXPECT_EQ(0, d.pcmBytes);
  EXPECT_EQ(4 * 1024 * 2, decodeOne(stream_, fourChannelFrame(4), 4, &pcm).pcmBytes);
}

TEST_F(CookStreamFrames, ASubDecoderReadsNoFurtherThanItsSubFrameOfTheCurrentFrame) {
  openFour();
  std::vector<int16_t> pcm;
  for (size_t i = 0; i < 3; ++i) decodeOne(stream_, fourChannelFrame(i), 4, &pcm);
  // Sub-frame 1 shrinks to 40 bytes at the end of the frame; its decoder still has the bit
  // budget of its first 186-byte frame and must read zeros past the 40 bytes, which are the
  // frame's last but its size byte (the buffer ends there, so a read past it is caught).
  std::vector<uint8_t> shrunk = fourChannelFrame(3);
  shrunk.back() = 20;
  Decode d = decodeOne(stream_, shrunk, 4, &pcm);
  EXPECT_EQ(2 * kFrameBytes + 1, d.consumed);
  // Neither the shrunk frame's PCM size nor this one's is checked; sound is required only from the
  // second good frame on.
  decodeOne(stream_, fourChannelFrame(4), 4, &pcm);
  EXPECT_EQ(4 * 1024 * 2, decodeOne(stream_, fourChannelFrame(5), 4, &pcm).pcmBytes);
}

// Decoders, start-up frames, overlap and scratch belong to a stream: two streams decoded in
// turn each give what they give alone.
TEST_F(CookStreamFrames, TwoStreamsDecodedInTurnGiveWhatEachGivesAlone) {
  CookOpenParams stereoParams{kStereo.data(), static_cast<int32_t>(kStereo.size()), kFrameBytes, 2, 44100};
  struct Output {
    Decode decode;
    std::vector<int16_t> pcm;
  };
  std::vector<Output> stereoAlone, fourAlone;
  std::vector<int16_t> pcm;
  {
    CookStream stereo;
    ASSERT_TRUE(cookOpen(stereo, stereoParams));
    for (size_t i = 0; i < 6; ++i) {
      Decode d = decodeOne(stereo, frame(10 + i), 2, &pcm);
      stereoAlone.push_back({d, pcm});
    }
  }
  openFour();
  for (size_t i = 0; i < 6; ++i) {
    Decode d = decodeOne(stream_, fourChannelFrame(i), 4, &pcm);
    fourAlone.push_back({d, pcm});
  }
  // Closing drops the history, so the interleaved run below starts from the same state as the run
  // alone.
  cookClose(stream_);

  CookStream stereo;
  ASSERT_TRUE(cookOpen(stereo, stereoParams));
  openFour();
  for (size_t i = 0; i < 6; ++i) {
    Decode d = decodeOne(stereo, frame(10 + i), 2, &pcm);
    EXPECT_EQ(stereoAlone[i].decode.consumed, d.consumed) << i;
    EXPECT_EQ(stereoAlone[i].decode.pcmBytes, d.pcmBytes) << i;
    // Compares the full zeroed capacity, so a stray write beyond pcmBytes shows up too.
    EXPECT_TRUE(stereoAlone[i].pcm == pcm) << "stereo frame " << i;
    d = decodeOne(stream_, fourChannelFrame(i), 4, &pcm);
    EXPECT_EQ(fourAlone[i].decode.consumed, d.consumed) << i;
    EXPECT_EQ(fourAlone[i].decode.pcmBytes, d.pcmBytes) << i;
    EXPECT_TRUE(fourAlone[i].pcm == pcm) << "four-channel frame " << i;
  }
  // Guards against a hollow match: two runs that both produced nothing would also compare equal.
  EXPECT_EQ(2 * 1024 * 2, stereoAlone.back().decode.pcmBytes);
  EXPECT_EQ(4 * 1024 * 2, fourAlone.back().decode.pcmBytes);
}

TEST_F(CookStreamFrames, HostileFramesGiveSilenceAndTheStreamGoesOn) {
  CookOpenParams p{kStereo.data(), static_cast<int32_t>(kStereo.size()), kFrameBytes, 2, 44100};
  ASSERT_TRUE(cookOpen(stream_, p));
  std::vector<int16_t> pcm;
  uint32_t seed = 7;
  // The seed wraps modulo 2^32 and the comma expression returns its upper 16 bits, so the sequence
  // of damage is the same on each run.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  int failed = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> f = frame(i % 24);
    if (i % 3 == 1) {
      for (uint8_t& b : f) b = static_cast<uint8_t>(next());
    } else if (i % 3 == 2) {
      // Up to 16 single-bit flips; two that hit the same bit cancel out. Frames with i % 3 == 0
      // stay intact.
      for (int k = 0; k < 16; ++k) f[next() % kFrameBytes] ^= static_cast<uint8_t>(1u << (next() % 8));
    }
    Decode d = decodeOne(stream_, f, 2, &pcm);
    ASSERT_EQ(kFrameBytes, d.consumed);
    // The first two frames are silent by nature and don't count as failures. A damaged frame that
    // still decodes is accepted.
    if (d.pcmBytes == 0 && i >= 2) {
      ++failed;
      for (int k = 0; k < 2048; ++k) ASSERT_EQ(0, pcm[k]) << "a failed frame is silent";
    }
  }
  // Without this the test could pass even if no frame had ever been rejected.
  EXPECT_GT(failed, 0);
  // Good frames decode again once the stream has two of them in a row.
  decodeOne(stream_, frame(0), 2, &pcm);
  // The loop ends on a damaged frame (299 % 3 == 2), so the size is checked only for the second
  // good frame.
  EXPECT_EQ(2048 * 2, decodeOne(stream_, frame(1), 2, &pcm).pcmBytes);
}

TEST(CookDecode, WithoutAStreamTheCodecLayerGetsMinusOne) {
  // Never opened. The result must be -1 and not a consumed size, so a caller can't mistake it for
  // progress through the input.
  CookStream stream;
  std::vector<int16_t> pcm;
  Decode d = decodeOne(stream, std::vector<uint8_t>(kFrameBytes), 2, &pcm);
  EXPECT_EQ(-1, d.consumed);
  EXPECT_EQ(0, d.pcmBytes);
}

}  // namespace
}  // namespace audiosrv
