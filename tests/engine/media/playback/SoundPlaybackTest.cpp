// Sound through the public entries: movies whose sound tags play through the mixer to the
// recording sound device of the rig.
#include "SoundRig.h"

#include "core/CoreGlobals.h"
#include "media/PlatformSoundMix.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

swf::Bytes EventSoundMovie(uint8_t format, uint8_t rate, bool is16Bit, uint32_t samples, swf::Bytes data,
                           uint16_t seek = 0) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = format;
  sound.format.rate = rate;
  sound.format.is16Bit = is16Bit;
  sound.sampleCount = samples;
  sound.seekSamples = seek;
  sound.data = std::move(data);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1));
  for (int i = 0; i < 30; ++i) movie.Add(swf::ShowFrame());
  return movie.Write();
}

std::vector<int16_t> Sounding(std::vector<int16_t> samples) {
  while (!samples.empty() && samples.back() == 0) samples.pop_back();
  return samples;
}

std::vector<uint8_t> ReadModuleData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/../../../../platform/modules/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SoundPlaybackTest, EventSoundsAtTheOutputRateArriveSampleForSample) {
  std::vector<int16_t> source(3000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = int16_t((int(i) * 997) % 20000 - 10000 + 1);
  swf::Bytes little;
  for (int16_t s : source) {
    little.push_back(uint8_t(s));
    little.push_back(uint8_t(uint16_t(s) >> 8));
  }
  {
    SoundRigPlayer player(4);
    ASSERT_TRUE(player.Feed(EventSoundMovie(swf::kSoundUncompressedLittleEndian, swf::kRate44100, true, 3000, little)));
    player.Run(12);
    EXPECT_EQ(Sounding(player.Samples()), source) << "16-bit PCM";
    EXPECT_TRUE(player.host.errors().empty());
  }
  {
    swf::Bytes eight;
    for (int i = 0; i < 2000; ++i) eight.push_back(uint8_t(1 + i % 250));
    SoundRigPlayer player(4);
    ASSERT_TRUE(player.Feed(EventSoundMovie(swf::kSoundUncompressedNative, swf::kRate44100, false, 2000, eight)));
    player.Run(12);
    std::vector<int16_t> expected;
    for (uint8_t b : eight) expected.push_back(int16_t((int(b) - 128) * 256));
    std::vector<int16_t> got = player.Samples();
    got.resize(expected.size());
    EXPECT_EQ(got, expected) << "8-bit PCM widened as (u8 - 128) << 8";
  }
}

TEST(SoundPlaybackTest, AnAdpcmEventSoundGivesFfmpegsDecode) {
  std::vector<uint8_t> packet = ReadModuleData("adpcm_one_packet.bin");
  std::vector<uint8_t> decoded = ReadModuleData("adpcm_one_packet.s16");
  ASSERT_FALSE(packet.empty());
  std::vector<int16_t> expected(decoded.size() / 2);
  std::memcpy(expected.data(), decoded.data(), expected.size() * 2);
  SoundRigPlayer player(3);
  ASSERT_TRUE(player.Feed(EventSoundMovie(swf::kSoundAdpcm, swf::kRate22050, true, uint32_t(expected.size()),
                                          swf::Bytes(packet.begin(), packet.end()))));
  player.Run(20);
  std::vector<int16_t> got = player.Samples();
  ASSERT_GE(got.size(), expected.size());
  got.resize(expected.size());
  EXPECT_EQ(got, expected);
}

std::vector<uint8_t> ReadData(const char* name) {
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SoundPlaybackTest, AnMp3StreamSoundMatchesFfmpegsDecode) {
  std::vector<uint8_t> movie = ReadData("ffmpeg_flv1_mp3.swf");
  std::vector<uint8_t> decoded = ReadData("ffmpeg_flv1_mp3.s16");
  ASSERT_FALSE(movie.empty());
  std::vector<int16_t> expected(decoded.size() / 2);
  std::memcpy(expected.data(), decoded.data(), expected.size() * 2);
  SoundRigPlayer player(3);
  ASSERT_TRUE(player.Feed(swf::Bytes(movie.begin(), movie.end())));
  player.Run(60);
  std::vector<int16_t> got = player.Samples();
  // The first buffer carries the start ramp, and the decoder, started on a block whose
  // frames lean on bytes of the block before, needs a further buffer to settle.
  const long first = kSoundRigBufferBytes;
  ASSERT_GT(got.size(), size_t(first) + 4000) << "buffers played: " << player.device.played.size();
  // Compared: the stretch after the first buffer that the stream's first pass covers (the
  // movie loops, and the stream starts afresh with it). The first pass starts a block late:
  // the first frame is drawn before the player runs.
  const long last = first + 5000;
  long best = 0;
  const double snr = SoundRigAlignedSnr(got, expected, first, last, first, 4000, &best);
  EXPECT_GE(snr, 40.0) << "aligned at " << best;
}

// The MP3 frames of mp3_22k_mpeg2.mp3 (a 660-Hz tone, 22,050-Hz stereo MPEG-2, no tag), 576
// samples each.
std::vector<swf::Bytes> ToneFrames() {
  static const int kBitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  const std::vector<uint8_t> mp3 = ReadData("mp3_22k_mpeg2.mp3");
  std::vector<swf::Bytes> frames;
  size_t at = 0;
  while (at + 4 <= mp3.size() && mp3[at] == 0xFF && (mp3[at + 1] & 0xFE) == 0xF2) {
    const size_t size = size_t(72 * kBitrates[mp3[at + 2] >> 4] * 1000 / 22050) + ((mp3[at + 2] >> 1) & 1);
    if (size < 4 || at + size > mp3.size()) break;
    frames.emplace_back(mp3.begin() + long(at), mp3.begin() + long(at + size));
    at += size;
  }
  return frames;
}

// A movie whose timeline streams the tone, one frame of it a block, and stops at its end.
swf::Bytes TimelineToneMovie() {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x2600);  // 38 frames a second
  swf::SoundStreamHeadDefinition head;
  head.playback = {swf::kSoundUncompressedNative, swf::kRate22050, true, true};
  head.stream = {swf::kSoundMp3, swf::kRate22050, true, true};
  head.samplesPerBlock = 576;
  movie.Add(swf::SoundStreamHead(head));
  for (const swf::Bytes& frame : ToneFrames()) {
    swf::Bytes block = {0x40, 0x02, 0x00, 0x00};  // 576 samples, no seek
    block.insert(block.end(), frame.begin(), frame.end());
    movie.Add(swf::SoundStreamBlock(block)).Add(swf::ShowFrame());
  }
  movie.Add(swf::DoAction({0x07, 0x00})).Add(swf::ShowFrame());
  return movie.Write();
}

// A movie that starts the tone as an event sound and stops.
swf::Bytes EventToneMovie() {
  const std::vector<swf::Bytes> frames = ToneFrames();
  swf::SoundDefinition sound;
  sound.format = {swf::kSoundMp3, swf::kRate22050, true, true};
  sound.sampleCount = uint32_t(frames.size() * 576);
  for (const swf::Bytes& frame : frames) sound.data.insert(sound.data.end(), frame.begin(), frame.end());
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  movie.Add(swf::DefineSound(sound)).Add(swf::StartSound(1)).Add(swf::DoAction({0x07, 0x00})).Add(swf::ShowFrame());
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// The frequency of the tone in samples from first to last: upward zero crossings over the
// time they span at rate.
double ToneHertz(const std::vector<int16_t>& samples, size_t first, size_t last, uint32_t rate) {
  size_t crossings = 0, firstCrossing = 0, lastCrossing = 0;
  for (size_t i = first + 1; i < last && i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings == 0) firstCrossing = i;
      lastCrossing = i;
      ++crossings;
    }
  }
  return crossings > 1 ? double(crossings - 1) * rate / double(lastCrossing - firstCrossing) : 0;
}

// An MP3 sound, a timeline's stream or an event sound, plays at its own pitch and length
// whatever the device's rate: the host decodes it at its rate and the mixer alone converts it
// to the device's. (On the 8 kHz family of rates it was converted twice and played 1.38 times
// too fast.)
TEST(SoundPlaybackTest, AnMp3SoundKeepsItsPitchAndLengthAtEveryDeviceRate) {
  const double fileSeconds = double(ReadData("mp3_22k_mpeg2.s16").size()) / 4 / 22050;
  ASSERT_GT(fileSeconds, 1.4);
  const struct {
    const char* kind;
    swf::Bytes movie;
  } sounds[] = {{"stream", TimelineToneMovie()}, {"event sound", EventToneMovie()}};
  for (const auto& sound : sounds) {
    for (uint16_t type : {3, 4, 5, 6, 7}) {
      SCOPED_TRACE(std::string(sound.kind) + " on device type " + std::to_string(type));
      SoundRigPlayer player(type);
      ASSERT_TRUE(player.Feed(sound.movie));
      player.Run(150);
      const std::vector<int16_t> got = Sounding(player.Samples());
      size_t start = 0;
      while (start < got.size() && got[start] == 0) ++start;
      ASSERT_GT(got.size(), start + 4096);
      const uint32_t rate = SoundRigRate(type);
      // Left out: the first buffer's start ramp and the decoder's silent start and end.
      EXPECT_NEAR(ToneHertz(got, start + kSoundRigBufferBytes, got.size() - 2048, rate), 660.0, 660.0 * 0.01);
      EXPECT_NEAR(double(got.size() - start) / rate, fileSeconds, 0.1);
    }
  }
}

swf::Bytes Mp3StreamMovie(uint16_t samplesPerBlock) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  swf::SoundStreamHeadDefinition head;
  head.stream.format = swf::kSoundMp3;
  head.stream.rate = swf::kRate22050;
  head.samplesPerBlock = samplesPerBlock;
  movie.Add(swf::SoundStreamHead(head));
  for (int frame = 0; frame < 6; ++frame) {
    swf::Bytes block = {0x40, 0x02, 0x00, 0x00, 0xFF, 0xF3, 0x80, 0xC4};  // 576 samples, one frame
    block.resize(4 + 208, 0x55);
    movie.Add(swf::SoundStreamBlock(block)).Add(swf::ShowFrame());
  }
  return movie.Write();
}

TEST(SoundPlaybackTest, AStreamTheHostCannotDecodeOrWithoutSamplesStartsNothing) {
  {
    SoundRigPlayer player(3, 1, 2);  // PCM decoders only
    ASSERT_TRUE(player.Feed(Mp3StreamMovie(576)));
    player.Run(20);
    EXPECT_EQ(player.host.errors(), std::vector<int>{7});
    EXPECT_TRUE(player.device.played.empty());
  }
  {
    SoundRigPlayer player(3);
    player.Feed(Mp3StreamMovie(0));
    player.Run(20);
    EXPECT_EQ(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted) << "a block of a stream without samples";
    EXPECT_TRUE(player.device.played.empty());
  }
}

TEST(SoundPlaybackTest, BadSoundTagsEndCleanly) {
  // Codings no host decodes define no sound: its StartSound does nothing.
  for (uint8_t format = 4; format <= 13; ++format) {
    SoundRigPlayer player(4);
    ASSERT_TRUE(player.Feed(EventSoundMovie(format, swf::kRate44100, true, 100, swf::Bytes(200, 7))));
    player.Run(3);
    EXPECT_TRUE(player.device.played.empty()) << int(format);
  }
  // A DefineSound cut at every byte.
  swf::Bytes whole = EventSoundMovie(swf::kSoundMp3, swf::kRate22050, true, 576, swf::Bytes(300, 0xFF), 0);
  size_t soundEnd = whole.size() - 30 * 2 - 4;  // before the StartSound and the frames
  for (size_t cut = 20; cut <= soundEnd; ++cut) {
    SoundRigPlayer player(4);
    swf::Bytes part(whole.begin(), whole.begin() + long(cut));
    player.Feed(part);
    player.Run(2);
  }
}

TEST(SoundPlaybackTest, SoundsStoppedByTagAndExportNameAreOnlyThoseOfThatName) {
  swf::Bytes data(88200, 0x40);  // a second, longer than the buffers filled ahead
  swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x0C00);
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate44100;
  sound.format.is16Bit = true;
  sound.sampleCount = 44100;
  sound.data = data;
  movie.Add(swf::DefineSound(sound)).Add(swf::ExportAssets({{1, "Beep"}})).Add(swf::StartSound(1));
  for (int i = 0; i < 30; ++i) movie.Add(swf::ShowFrame());
  SoundRigPlayer player(4);
  ASSERT_TRUE(player.Feed(movie.Write()));
  player.Run(1);
  PlatformPlayer* core = player.handle->player;
  CoreSoundMix* mixer = core->Globals()->soundMix;
  ASSERT_NE(mixer->channels, nullptr);
  ASSERT_STREQ(mixer->channels->exportName, "Beep");
  mixer->RemoveTagged(&core->RootMovie(), "Boop");
  ASSERT_NE(mixer->channels, nullptr) << "another name";
  mixer->RemoveTagged(&core->RootMovie(), "bEEP");
  EXPECT_EQ(mixer->channels, nullptr) << "the name ignoring case";
}

}  // namespace
