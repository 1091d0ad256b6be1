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
