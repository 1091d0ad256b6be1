// MP3 frame headers and the frame count of whole MP3 blobs.
#include "foundation/MP3Header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The tests build MP3 bytes by hand and check three layers of reading them: one header through
// both DecodeHeader overloads, a whole blob through GetMP3SoundInfo, and a stream block through
// MP3BlockSampleCount. Frames supplies the data for the last two by repeating a header with filler
// behind it. Its frame lengths must agree with what the header encodes, or a reader stepping from
// frame to frame would miss the next one.
TEST(MP3HeaderTest, FrameLengthsSamplesAndBitrates) {
  struct Case {
    const char* name;
    uint8_t header[4];
    uint32_t frameBytes;
    uint32_t samples;
    uint32_t bitrate;
  } cases[] = {
      {"MPEG-1 Layer III 128 kbit/s 44.1 kHz", {0xFF, 0xFB, 0x90, 0x44}, 417, 1152, 128000},
      {"the same padded", {0xFF, 0xFB, 0x92, 0x44}, 418, 1152, 128000},
      {"MPEG-2 Layer III 64 kbit/s 22.05 kHz", {0xFF, 0xF3, 0x80, 0xC4}, 208, 576, 64000},
      {"MPEG-2.5 Layer III 8 kbit/s 8 kHz", {0xFF, 0xE3, 0x18, 0xC4}, 72, 576, 8000},
      {"MPEG-1 Layer II 192 kbit/s 48 kHz", {0xFF, 0xFD, 0xA4, 0x00}, 576, 1152, 192000},
      {"MPEG-1 Layer I 32 kbit/s 32 kHz padded", {0xFF, 0xFF, 0x1A, 0x00}, 52, 384, 32000},
      {"no sync", {0xFE, 0xFB, 0x90, 0x44}, 0, 0, 0},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x44}, 0, 0, 0},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x44}, 0, 0, 0},
      {"free bitrate", {0xFF, 0xFB, 0x00, 0x44}, 0, 0, 0},
      {"bad bitrate", {0xFF, 0xFB, 0xF0, 0x44}, 0, 0, 0},
      {"reserved rate", {0xFF, 0xFB, 0x9C, 0x44}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at one shows that a refused header still sets all three outputs to zero.
    uint32_t bits = 1, samples = 1, bitrate = 1;
    EXPECT_EQ(DecodeHeader(c.header, &bits, &samples, &bitrate), c.frameBytes ? 1 : 0);
    EXPECT_EQ(bits, c.frameBytes * 8);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(bitrate, c.bitrate);
    MP3INFO info;
    // The nonzero fill does the same for the struct, whose fields must not keep old bytes after a
    // refusal.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(DecodeHeader(c.header, &info), c.frameBytes ? 1 : 0);
    EXPECT_EQ(info.frameBits, c.frameBytes * 8);
    EXPECT_EQ(info.samplesPerFrame, c.samples);
  }
  MP3INFO info;
  // This MPEG-2.5 header covers the fields the table leaves out. Its 576 samples at 8000 Hz last
  // 72 ms.
  const uint8_t mono[4] = {0xFF, 0xE3, 0x18, 0xC4};
  ASSERT_EQ(DecodeHeader(mono, &info), 1);
  EXPECT_EQ(info.version, 2u);
  EXPECT_EQ(info.rateIndex, 2u);
  EXPECT_EQ(info.channels, 1u);
  EXPECT_DOUBLE_EQ(info.frameMilliseconds, 72.0);
}

// frameBytes includes the four header bytes and must be at least 4. The 0x11 filler can't be taken
// for the 0xFF that opens a sync.
std::vector<uint8_t> Frames(const uint8_t header[4], size_t frameBytes, int count) {
  std::vector<uint8_t> data;
  for (int i = 0; i < count; ++i) {
    data.insert(data.end(), header, header + 4);
    data.resize(data.size() + frameBytes - 4, 0x11);
  }
  return data;
}

TEST(MP3HeaderTest, AWholeBlobCountsItsFramesWithoutTheId3v1Tag) {
  const uint8_t small[4] = {0xFF, 0xE3, 0x18, 0xC4};
  std::vector<uint8_t> data = Frames(small, 72, 128);
  // The 128-byte tag is longer than one of these 72-byte frames, so dividing the full length would
  // give (9216 + 128) / 72 = 129 frames.
  std::vector<uint8_t> tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  data.insert(data.end(), tag.begin(), tag.end());
  uint32_t count = 0, rate = 0;
  ASSERT_EQ(GetMP3SoundInfo(data.data(), uint32_t(data.size()), &count, &rate), 1);
  EXPECT_EQ(count, 128u * 576u) << "128 frames, not 129";
  EXPECT_EQ(rate, 8000u);

  const uint8_t big[4] = {0xFF, 0xFB, 0x90, 0x44};
  data = Frames(big, 417, 128);
  data.insert(data.end(), tag.begin(), tag.end());
  ASSERT_EQ(GetMP3SoundInfo(data.data(), uint32_t(data.size()), &count, &rate), 1);
  EXPECT_EQ(count, 128u * 1152u);
  EXPECT_EQ(rate, 44100u);
}

TEST(MP3HeaderTest, AStreamBlockCountsItsSamples) {
  // MPEG-2 Layer III at 16,000 Hz: 32 kbit/s frames of 144 bytes and 64 kbit/s of 288.
  const uint8_t small16k[4] = {0xFF, 0xF3, 0x48, 0xC4};
  const uint8_t big16k[4] = {0xFF, 0xF3, 0x88, 0xC4};
  std::vector<uint8_t> block = Frames(big16k, 288, 1);
  std::vector<uint8_t> more = Frames(small16k, 144, 2);
  block.insert(block.end(), more.begin(), more.end());
  // The block is 288 + 2 * 144 = 576 bytes. Dividing by the first frame's size would find only two
  // frames, so each header has to be read.
  EXPECT_EQ(MP3BlockSampleCount(block.data(), uint32_t(block.size()), 7), 3 * 576) << "every frame counted";
  // At 22,050 Hz the first frame's size stands for all.
  const uint8_t at22k[4] = {0xFF, 0xF3, 0x80, 0xC4};
  block = Frames(at22k, 208, 3);
  EXPECT_EQ(MP3BlockSampleCount(block.data(), uint32_t(block.size()), 7), 3 * 576);
  // 724 bytes hold three whole 208-byte frames and 100 bytes over.
  block.resize(block.size() + 100, 0);
  EXPECT_EQ(MP3BlockSampleCount(block.data(), uint32_t(block.size()), 7), 3 * 576) << "a part frame yields nothing";
  // With too few bytes for a header, or no valid header, the third argument comes back as the
  // result.
  EXPECT_EQ(MP3BlockSampleCount(block.data(), 3, 7), 7);
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(MP3BlockSampleCount(junk, 4, 7), 7);
}

TEST(MP3HeaderTest, JunkBeforeTheFirstFrameIsSkippedAndNonMp3IsRefused) {
  const uint8_t header[4] = {0xFF, 0xE3, 0x18, 0xC4};
  // The leading 0xFF is not followed by the rest of a sync, so the search must go on past it.
  std::vector<uint8_t> data = {0xFF, 0x00, 0x49, 0x44};
  std::vector<uint8_t> frames = Frames(header, 72, 3);
  data.insert(data.end(), frames.begin(), frames.end());
  uint32_t count = 0, rate = 0;
  EXPECT_EQ(GetMP3SoundInfo(data.data(), uint32_t(data.size()), &count, &rate), 1);
  // Only the four junk bytes change; the same valid frames follow, so the RIFF mark alone causes
  // the refusal.
  std::vector<uint8_t> riff = data;
  std::memcpy(riff.data(), "RIFF", 4);
  EXPECT_EQ(GetMP3SoundInfo(riff.data(), uint32_t(riff.size()), &count, &rate), 0);
  std::vector<uint8_t> lone = Frames(header, 72, 1);
  // The second header would be due at byte 72, where there are only zeros.
  lone.resize(100, 0);
  EXPECT_EQ(GetMP3SoundInfo(lone.data(), uint32_t(lone.size()), &count, &rate), 0) << "one frame followed by junk";
  EXPECT_EQ(GetMP3SoundInfo(header, 3, &count, &rate), 0);
  // Random bytes end cleanly.
  uint32_t seed = 7;
  // The fixed seed gives the same noise on each run. Results are ignored: the calls only have to
  // return for every length tried.
  std::vector<uint8_t> noise(4096);
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (size_t length = 0; length <= noise.size(); length += 97)
    GetMP3SoundInfo(noise.data(), uint32_t(length), &count, &rate);
}

}  // namespace
