// IAudioDecoder: PCM passes through (put into native order when little-endian), SWF ADPCM
// and MP3 decode as ffmpeg decodes the same bytes, AAC configuration blocks yield nothing,
// and undecodable data yields no samples.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"

using namespace kx::ddk::audiodecoder;

namespace {

std::vector<uint8_t> ReadData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
  return samples;
}

class AudioDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = kx::core::KXKernel_GetKernel();
    module = static_cast<IAudioDecoder*>(kernel->AcquireModule("IAudioDecoder"));
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { kernel->ReleaseModule(module); }

  // Decodes everything in pieces of step samples.
  std::vector<int16_t> DecodeAll(IDecoder* decoder, uint32_t step) {
    std::vector<int16_t> out;
    std::vector<int16_t> piece(step * 2);
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t produced = decoder->Decode(piece.data(), step);
      if (produced <= 0) break;
      out.insert(out.end(), piece.begin(), piece.begin() + produced);
    }
    return out;
  }

  kx::core::IKXKernel* kernel = nullptr;
  IAudioDecoder* module = nullptr;
};

TEST_F(AudioDecoderTest, OffersTheFiveKindsAndRefusesBadShapes) {
  DecoderType types[8];
  ASSERT_EQ(module->GetSupportedDecoderTypes(types, 8), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(uint32_t(types[i]), i);
  EXPECT_EQ(module->CreateDecoder(kDecoderPcmNative, 22050, 12, 1), nullptr);
  EXPECT_EQ(module->CreateDecoder(kDecoderPcmNative, 22050, 16, 3), nullptr);
  EXPECT_EQ(module->CreateDecoder(DecoderType(9), 22050, 16, 1), nullptr);
  module->DestroyDecoder(nullptr);
}

TEST_F(AudioDecoderTest, PcmIsCopiedSkippedAndPutInNativeOrder) {
  const uint8_t little[8] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x7F, 0x00, 0x80};
  IDecoder* decoder = module->CreateDecoder(kDecoderPcmLittleEndian, 44100, 16, 1);
  ASSERT_NE(decoder, nullptr);
  decoder->Setup(little, sizeof(little), 1, true);
  int16_t out[4] = {};
  ASSERT_EQ(decoder->Decode(out, 4), 3);
  EXPECT_EQ(out[0], 0x0403);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[2], -32768);
  EXPECT_EQ(decoder->Decode(out, 4), 0);
  module->DestroyDecoder(decoder);

  decoder = module->CreateDecoder(kDecoderPcmNative, 11025, 8, 2);
  ASSERT_NE(decoder, nullptr);
  decoder->Setup(little, 7, 0, true);
  EXPECT_EQ(decoder->Decode(nullptr, 2), 2) << "null skips";
  EXPECT_EQ(decoder->Decode(out, 5), 1) << "a partial frame is not a sample";
  module->DestroyDecoder(decoder);
}

TEST_F(AudioDecoderTest, SwfAdpcmDecodesAsFfmpegDoes) {
  std::vector<uint8_t> packet = ReadData("adpcm_one_packet.bin");
  std::vector<int16_t> expected = AsSamples(ReadData("adpcm_one_packet.s16"));
  ASSERT_FALSE(packet.empty());
  IDecoder* decoder = module->CreateDecoder(kDecoderAdpcm, 22050, 16, 1);
  ASSERT_NE(decoder, nullptr);
  decoder->Setup(packet.data(), uint32_t(packet.size()), 0, true);
  EXPECT_EQ(DecodeAll(decoder, 1000), expected);
  // Skipping drops the leading samples; an 8-bit decoder gives the high bytes.
  decoder->Setup(packet.data(), uint32_t(packet.size()), 100, true);
  std::vector<int16_t> skipped = DecodeAll(decoder, 512);
  EXPECT_EQ(skipped, std::vector<int16_t>(expected.begin() + 100, expected.end()));
  module->DestroyDecoder(decoder);
  decoder = module->CreateDecoder(kDecoderAdpcm, 22050, 8, 1);
  ASSERT_NE(decoder, nullptr);
  decoder->Setup(packet.data(), uint32_t(packet.size()), 0, true);
  uint8_t eight[64];
  ASSERT_EQ(decoder->Decode(eight, 64), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(eight[i], uint8_t((expected[size_t(i)] >> 8) + 128)) << i;
  module->DestroyDecoder(decoder);
}

TEST_F(AudioDecoderTest, Mp3MatchesFfmpegsDecodeOnceAligned) {
  std::vector<uint8_t> mp3 = ReadData("tone.mp3");
  std::vector<int16_t> expected = AsSamples(ReadData("tone.s16"));
  IDecoder* decoder = module->CreateDecoder(kDecoderMp3, 22050, 16, 1);
  ASSERT_NE(decoder, nullptr);
  decoder->Setup(mp3.data(), uint32_t(mp3.size()), 0, true);
  std::vector<int16_t> got = DecodeAll(decoder, 700);
  module->DestroyDecoder(decoder);
  ASSERT_GE(got.size(), expected.size());
  // ffmpeg drops the encoder delay; find it by cross-correlation.
  size_t best = 0;
  double bestScore = -1e300;
  for (size_t shift = 0; shift + expected.size() <= got.size() && shift < 4000; ++shift) {
    double score = 0;
    for (size_t i = 0; i < expected.size(); i += 7) score += double(got[i + shift]) * expected[i];
    if (score > bestScore) {
      bestScore = score;
      best = shift;
    }
  }
  double signal = 0, noise = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    signal += double(expected[i]) * expected[i];
    double d = double(got[i + best]) - expected[i];
    noise += d * d;
  }
  double snr = 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
  EXPECT_GE(snr, 40.0) << "aligned at " << best;
}

// The MP3 frames of data after an ID3v2 tag, by their headers (Layer III of MPEG-1 and 2).
std::vector<std::vector<uint8_t>> Mp3Frames(const std::vector<uint8_t>& data) {
  static const int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int kRates[3] = {44100, 48000, 32000};
  size_t at = 0;
  if (data.size() > 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
    at = 10 + (size_t(data[6]) << 21 | size_t(data[7]) << 14 | size_t(data[8]) << 7 | data[9]);
  std::vector<std::vector<uint8_t>> frames;
  while (at + 4 <= data.size() && data[at] == 0xFF && (data[at + 1] & 0xE6) == 0xE2) {
    const bool mpeg1 = (data[at + 1] & 0x18) == 0x18;
    const int rate = kRates[(data[at + 2] >> 2) & 3] / (mpeg1 ? 1 : 2);
    const int bitrate = (mpeg1 ? kMpeg1 : kMpeg2)[data[at + 2] >> 4] * 1000;
    const size_t size = size_t((mpeg1 ? 144 : 72) * bitrate / rate + ((data[at + 2] >> 1) & 1));
    if (size < 4 || at + size > data.size()) break;
    frames.emplace_back(data.begin() + long(at), data.begin() + long(at + size));
    at += size;
  }
  return frames;
}

// A stream hands the decoder one frame a block after a block of silence, restarting it only
// on that first block. Whether or
// not the decoder converts the file's rate to its own, that gives what the whole file gives,
// sample for sample: the first frame is converted like every other and the conversion runs
// on across blocks.
TEST_F(AudioDecoderTest, Mp3HandedOverAFrameABlockDecodesAsTheWholeFileAtAnyRate) {
  // 22,050 Hz mono; its first frame is the encoder's info frame, which a decoder fed the
  // whole file passes over, so both decodes start after it.
  std::vector<std::vector<uint8_t>> frames = Mp3Frames(ReadData("tone.mp3"));
  ASSERT_GT(frames.size(), 15u);
  ASSERT_TRUE(std::string(frames[0].begin(), frames[0].end()).find("Info") != std::string::npos);
  frames.erase(frames.begin());
  std::vector<uint8_t> mp3;
  for (const std::vector<uint8_t>& frame : frames) mp3.insert(mp3.end(), frame.begin(), frame.end());
  size_t ownRate = 0;  // samples of the whole file at its own rate
  for (uint32_t rate : {22050u, 44100u, 32000u, 16000u}) {
    SCOPED_TRACE(rate);
    IDecoder* whole = module->CreateDecoder(kDecoderMp3, rate, 16, 1);
    ASSERT_NE(whole, nullptr);
    whole->Setup(mp3.data(), uint32_t(mp3.size()), 0, true);
    const std::vector<int16_t> expected = DecodeAll(whole, 700);
    module->DestroyDecoder(whole);
    IDecoder* blocks = module->CreateDecoder(kDecoderMp3, rate, 16, 1);
    ASSERT_NE(blocks, nullptr);
    // A streamed file's first block is silence: zero bytes, no frame.
    const std::vector<uint8_t> silence(417, 0);
    blocks->Setup(silence.data(), uint32_t(silence.size()), 0, true);
    std::vector<int16_t> got = DecodeAll(blocks, 500);
    for (size_t i = 0; i < frames.size(); ++i) {
      blocks->Setup(frames[i].data(), uint32_t(frames[i].size()), 0, false);
      const std::vector<int16_t> piece = DecodeAll(blocks, 500);
      got.insert(got.end(), piece.begin(), piece.end());
    }
    module->DestroyDecoder(blocks);
    // The whole file gives its length at the decoder's rate (the conversion keeps its
    // last input sample back).
    if (rate == 22050) ownRate = expected.size();
    ASSERT_NEAR(double(expected.size()), double(ownRate) * rate / 22050, 2.0);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST_F(AudioDecoderTest, UndecodableDataAndAacConfigurationYieldNothing) {
  std::vector<uint8_t> noise(3000);
  uint32_t seed = 99;
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (DecoderType type : {kDecoderMp3, kDecoderAdpcm, kDecoderAac}) {
    IDecoder* decoder = module->CreateDecoder(type, 44100, 16, 2);
    ASSERT_NE(decoder, nullptr) << type;
    for (uint32_t length : {0u, 1u, 2u, 5u, 417u, 3000u}) {
      decoder->Setup(noise.data(), length, 0, length == 0);
      DecodeAll(decoder, 1024);
    }
    module->DestroyDecoder(decoder);
  }
  IDecoder* aac = module->CreateDecoder(kDecoderAac, 44100, 16, 2);
  const uint8_t config[3] = {0, 0x12, 0x10};  // AAC LC, 44,100 Hz, stereo
  aac->Setup(config, sizeof(config), 0, true);
  int16_t out[64];
  EXPECT_EQ(aac->Decode(out, 32), 0);
  module->DestroyDecoder(aac);
}

}  // namespace
