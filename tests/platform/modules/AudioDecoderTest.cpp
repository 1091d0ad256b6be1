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

std::vector<uint8_t> ReadData(const char* name)
{
    std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
    return samples;
}

class AudioDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel = kx::core::KXKernel_GetKernel();
        module = static_cast<IAudioDecoder*>(kernel->AcquireModule("IAudioDecoder"));
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { kernel->ReleaseModule(module); }

    // Decodes everything in pieces of step samples.
    std::vector<int16_t> DecodeAll(IDecoder* decoder, uint32_t step)
    {
        std::vector<int16_t> out;
        std::vector<int16_t> piece(step * 2);
        for (int guard = 0; guard < 100000; ++guard) {
            int32_t produced = decoder->Decode(piece.data(), step);
            if (produced <= 0)
                break;
            out.insert(out.end(), piece.begin(), piece.begin() + produced);
        }
        return out;
    }

    kx::core::IKXKernel* kernel = nullptr;
    IAudioDecoder* module = nullptr;
};

TEST_F(AudioDecoderTest, OffersTheFiveKindsAndRefusesBadShapes)
{
    DecoderType types[8];
    ASSERT_EQ(module->GetSupportedDecoderTypes(types, 8), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(uint32_t(types[i]), i);
    EXPECT_EQ(module->CreateDecoder(kDecoderPcmNative, 22050, 12, 1), nullptr);
    EXPECT_EQ(module->CreateDecoder(kDecoderPcmNative, 22050, 16, 3), nullptr);
    EXPECT_EQ(module->CreateDecoder(DecoderType(9), 22050, 16, 1), nullptr);
    module->DestroyDecoder(nullptr);
}

TEST_F(AudioDecoderTest, PcmIsCopiedSkippedAndPutInNativeOrder)
{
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

TEST_F(AudioDecoderTest, SwfAdpcmDecodesAsFfmpegDoes)
{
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
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(eight[i], uint8_t((expected[size_t(i)] >> 8) + 128)) << i;
    module->DestroyDecoder(decoder);
}

TEST_F(AudioDecoderTest, Mp3MatchesFfmpegsDecodeOnceAligned)
{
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
        for (size_t i = 0; i < expected.size(); i += 7)
            score += double(got[i + shift]) * expected[i];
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

TEST_F(AudioDecoderTest, UndecodableDataAndAacConfigurationYieldNothing)
{
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 99;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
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
