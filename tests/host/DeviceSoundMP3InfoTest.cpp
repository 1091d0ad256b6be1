// What the device sound emulator reads of a file before playing it: MP3 frame headers, where the
// frames begin and how long they run (an ID3v1 tag left out), refused RIFF and ASF files, and the
// case-blind prefix test.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceSoundEmulator.h"
#include "HostTestSupport.h"

using glint::DeviceSoundEmulator;

namespace {

TEST(DeviceSoundMP3InfoTest, HeadersDecodeByVersionLayerAndMode) {
  struct Case {
    uint8_t header[4];
    bool valid;
    uint32_t frameBits, rate, samples, channels;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, true, 417 * 8, 44100, 1152, 2},  // MPEG-1 III 128 kb/s stereo
      {{0xFF, 0xFB, 0x92, 0xC4}, true, 418 * 8, 44100, 1152, 1},  // padded, mono
      {{0xFF, 0xF3, 0x40, 0xC4}, true, 104 * 8, 22050, 576, 1},   // MPEG-2 III 32 kb/s
      {{0xFF, 0xE3, 0x18, 0xC4}, true, 72 * 8, 8000, 576, 1},     // MPEG-2.5 III 8 kb/s
      {{0xFF, 0xFD, 0x94, 0x00}, true, 480 * 8, 48000, 1152, 2},  // MPEG-1 II 160 kb/s
      {{0xFF, 0xFF, 0x10, 0x00}, true, 8 * 32, 44100, 384, 2},    // MPEG-1 I 32 kb/s: 8 slots
      {{0xFF, 0xEB, 0x90, 0x44}, false, 0, 0, 0, 0},              // reserved version
      {{0xFF, 0xF9, 0x90, 0x44}, false, 0, 0, 0, 0},              // reserved layer
      {{0xFF, 0xFB, 0x00, 0x44}, false, 0, 0, 0, 0},              // free bitrate
      {{0xFF, 0xFB, 0xF0, 0x44}, false, 0, 0, 0, 0},              // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x44}, false, 0, 0, 0, 0},              // rate index 3
      {{0xFE, 0xFB, 0x90, 0x44}, false, 0, 0, 0, 0},              // no sync
      {{0xFF, 0x1B, 0x90, 0x44}, false, 0, 0, 0, 0},              // half a sync
  };
  for (const Case& c : cases) {
    uint32_t bits = 0, rate = 0, samples = 0, channels = 0;
    SCOPED_TRACE(testing::Message() << std::hex << int(c.header[1]) << " " << int(c.header[2]) << " "
                                    << int(c.header[3]));
    ASSERT_EQ(DeviceSoundEmulator::DecodeHeader(c.header, &bits, &rate, &samples, &channels), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(bits, c.frameBits);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(channels, c.channels);
  }
}

// A frame of a given header and length, its body bytes harmless (never 0xFF).
std::vector<uint8_t> Frame(const uint8_t (&header)[4], uint32_t bytes) {
  std::vector<uint8_t> frame(bytes, 0x11);
  std::copy(header, header + 4, frame.begin());
  return frame;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(DeviceSoundMP3InfoTest, FramesAreFoundWhereTheyAreConfirmed) {
  const uint8_t stereo44[4] = {0xFF, 0xFB, 0x90, 0x44};  // 417 bytes
  const uint8_t mono22[4] = {0xFF, 0xF3, 0x40, 0xC4};    // 104 bytes
  std::vector<uint8_t> tag(128, 0);
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  // A false sync in the junk: a valid header whose next "frame" is not one.
  std::vector<uint8_t> junk = {0x00, 0xFF, 0xFB, 0x90, 0x44, 0x12, 0x34};
  // Two 104-byte frames whose last 128 bytes, which begin inside the first frame, start "TAG".
  std::vector<uint8_t> markedInFrame = Join({Frame(mono22, 104), Frame(mono22, 104)});
  std::copy(tag.begin(), tag.begin() + 3, markedInFrame.begin() + 80);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool found;
    uint32_t offset, length, rate, channels;
  } cases[] = {
      {"one frame exactly", Frame(stereo44, 417), true, 0, 417, 44100, 2},
      {"two frames after junk", Join({junk, Frame(stereo44, 417), Frame(stereo44, 417)}), true, 7, 834, 44100, 2},
      {"frame and a header", Join({Frame(mono22, 104), Frame(mono22, 4)}), true, 0, 108, 22050, 1},
      {"the tag left out", Join({Frame(stereo44, 417), Frame(stereo44, 417), tag}), true, 0, 834, 44100, 2},
      {"no tag inside the first frame", markedInFrame, true, 0, 208, 22050, 1},
      {"one frame then junk", Join({Frame(stereo44, 417), std::vector<uint8_t>(10, 0)}), false, 0, 0, 0, 0},
      {"a frame cut short", Frame(stereo44, 300), false, 0, 0, 0, 0},
      {"nothing but bytes", std::vector<uint8_t>(500, 0x42), false, 0, 0, 0, 0},
      {"three bytes", {0xFF, 0xFB, 0x90}, false, 0, 0, 0, 0},
      {"empty", {}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* data = c.data.data();
    uint32_t length = uint32_t(c.data.size());
    uint32_t rate = 0, channels = 0;
    ASSERT_EQ(DeviceSoundEmulator::GetMP3SoundInfo(&data, &length, &rate, &channels), c.found);
    if (!c.found) continue;
    EXPECT_EQ(data - c.data.data(), ptrdiff_t(c.offset));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
  }
}

TEST(DeviceSoundMP3InfoTest, RiffAndAsfFilesAreRefusedWhateverFollows) {
  std::vector<uint8_t> mp3 = ReadHostData("tone44_stereo_tagged.mp3");
  ASSERT_GT(mp3.size(), 1000u);
  const std::vector<uint8_t> asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const std::vector<uint8_t> prefixes[] = {{'R', 'I', 'F', 'F'}, {'r', 'I', 'f', 'F'}, asf};
  for (const std::vector<uint8_t>& prefix : prefixes) {
    std::vector<uint8_t> data = Join({prefix, mp3});
    const uint8_t* at = data.data();
    uint32_t length = uint32_t(data.size());
    uint32_t rate = 0, channels = 0;
    EXPECT_FALSE(DeviceSoundEmulator::GetMP3SoundInfo(&at, &length, &rate, &channels)) << prefix.size();
  }
  // The real file, its ID3v1 tag not counted.
  const uint8_t* at = mp3.data();
  uint32_t length = uint32_t(mp3.size());
  uint32_t rate = 0, channels = 0;
  ASSERT_TRUE(DeviceSoundEmulator::GetMP3SoundInfo(&at, &length, &rate, &channels));
  EXPECT_EQ(at, mp3.data());
  EXPECT_EQ(length, mp3.size() - 128);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 2u);
}

TEST(DeviceSoundMP3InfoTest, StripPrefixIgnoresAsciiCaseOnly) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* rest;  // null: no match
  } cases[] = {
      {"audio/MP3", "AUDIO/", "MP3"},   {"audio/mp3", "audio/mp3", ""}, {"aud", "audio", nullptr},
      {"video/mp4", "audio/", nullptr}, {"anything", "", "anything"},   {"\xC4udio", "\xE4udio", nullptr},
  };
  for (const Case& c : cases) {
    const char* rest = DeviceSoundEmulator::StripPrefix(c.text, c.prefix);
    if (c.rest == nullptr)
      EXPECT_EQ(rest, nullptr) << c.text << " " << c.prefix;
    else
      EXPECT_STREQ(rest, c.rest) << c.text << " " << c.prefix;
  }
  EXPECT_EQ(DeviceSoundEmulator::StripPrefix(nullptr, "a"), nullptr);
}

TEST(DeviceSoundMP3InfoTest, MessagesAndFormatsHaveTheirNames) {
  const char* names[] = {"Play", "Stop", "Pause", "Resume", "Die", "Invalid", "Invalid"};
  for (uint32_t id = 0; id < 7; ++id)
    EXPECT_STREQ(DeviceSoundEmulator::MessageString(id == 6 ? 0xFFFFFFFFu : id), names[id]);
  const char* const* formats = nullptr;
  uint32_t count = 0;
  DeviceSoundEmulator::GetSupportedFormats(&formats, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(formats[0], "audio/mp3");
}

}  // namespace
