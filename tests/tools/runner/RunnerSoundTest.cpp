// Sound objects through the runner, as a new user would try them: a movie that attaches an
// exported MP3 sound and starts it for two passes, and movies that load an MP3 file beside
// them whole or streamed, recorded with --wav and compared with ffmpeg's decode of the same
// file (data/sound/README.md, tests/engine/media/playback/data/README.md).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MediaReference.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

namespace runnersound {

using mediareference::SnrAfterFirstBuffer;
using mediareference::WavLeft;

std::vector<uint8_t> ReadBytes(const std::string& path) { return mediareference::ReadFile(path); }

std::vector<int16_t> ToSamples(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> out(count);
  std::memcpy(out.data(), bytes, count * 2);
  return out;
}

// What the runner recorded of a movie played from a fresh directory holding it and the files
// beside it: its output, exit code, the WAV file's left channel and rate.
struct Recording {
  std::string output;
  int exitCode = -1;
  std::vector<int16_t> left;
  uint32_t rate = 0;
};

Recording PlayRecorded(const swf::Bytes& movie, const std::string& playOptions,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {}) {
  Recording recording;
  char pattern[] = "/tmp/vireo-sound-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return recording;
  const std::string directory = made;
  runnerprocess::WriteBytes(directory + "/movie.swf", movie);
  for (const auto& file : files) runnerprocess::WriteBytes(directory + "/" + file.first, file.second);
  recording.output =
      runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " " + playOptions + " --png none --out '" + directory +
                                    "/out' --wav '" + directory + "/movie.wav' '" + directory + "/movie.swf' 2>&1",
                                &recording.exitCode);
  recording.left = WavLeft(ReadBytes(directory + "/movie.wav"), &recording.rate);
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  return recording;
}

TEST(RunnerSoundTest, AnAttachedMp3StartedForTwoPassesMatchesFfmpegsDecodeOfBoth) {
  const std::string data = std::string(VIREO_TEST_DATA_DIR) + "/sound/";
  const std::vector<uint8_t> mp3 = ReadBytes(data + "tone_chirp_64k.mp3");
  const std::vector<uint8_t> decoded = ReadBytes(data + "tone_chirp_64k.s16");
  ASSERT_FALSE(mp3.empty());
  const std::vector<int16_t> once = ToSamples(decoded.data(), decoded.size() / 2);
  std::vector<int16_t> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());

  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundMp3;
  sound.format.rate = swf::kRate44100;
  sound.format.is16Bit = true;
  sound.sampleCount = uint32_t(once.size());
  sound.data = swf::Bytes(mp3.begin(), mp3.end());
  const std::string program =
      "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
      "push \"Tone\", 1, \"s\"\ngetVariable\npush \"attachSound\"\ncallMethod\npop\n"
      "push 2, 0, 2, \"s\"\ngetVariable\npush \"start\"\ncallMethod\npop\n"
      "push \"started\"\ntrace\nend";
  actionasm::AssembleResult script = actionasm::Assemble(program);
  ASSERT_TRUE(script.ok) << script.error;
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DefineSound(sound)).Add(swf::ExportAssets({{1, "Tone"}}));
  movie.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
  for (int frame = 0; frame < 20; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(actionasm::Assemble("stop\nend").bytes)).Add(swf::ShowFrame());

  const Recording run = PlayRecorded(movie.Write(), "--frames 40 --free-running");
  const std::string& output = run.output;
  const std::vector<int16_t>& left = run.left;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("started"), std::string::npos) << output;
  const uint32_t rate = run.rate;
  ASSERT_EQ(rate, 44100u);
  ASSERT_GE(left.size(), expected.size()) << output;
  long shift = 0;
  const double snr = SnrAfterFirstBuffer(left, expected, &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
  // Only silence after the second pass.
  for (size_t i = size_t(long(expected.size()) + shift) + 2048; i < left.size(); ++i)
    ASSERT_EQ(left[i], 0) << "at " << i;
}

// loadSound(url, false) of the MP3 file beside the movie: the file is handed whole to the
// host, whose device sound emulator plays it into the same recording.
TEST(RunnerSoundTest, AWholeLoadedMp3PlaysThroughTheDeviceSoundEmulator) {
  const std::string data = std::string(VIREO_TEST_DATA_DIR) + "/sound/";
  const std::vector<uint8_t> mp3 = ReadBytes(data + "tone_chirp_64k.mp3");
  const std::vector<uint8_t> decoded = ReadBytes(data + "tone_chirp_64k.s16");
  ASSERT_FALSE(mp3.empty());
  const std::vector<int16_t> expected = ToSamples(decoded.data(), decoded.size() / 2);
  const std::string program =
      "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
      "push \"s\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n"
      "  add2\n  trace\n  push 0, \"s\"\n  getVariable\n  push \"start\"\n  callMethod\n  pop\n}\nsetMember\n"
      "push false, \"tone.mp3\", 2, \"s\"\ngetVariable\npush \"loadSound\"\ncallMethod\npop\nend";
  actionasm::AssembleResult script = actionasm::Assemble(program);
  ASSERT_TRUE(script.ok) << script.error;
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
  for (int frame = 0; frame < 20; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(actionasm::Assemble("stop\nend").bytes)).Add(swf::ShowFrame());

  const Recording run = PlayRecorded(movie.Write(), "--seconds 1", {{"tone.mp3", mp3}});
  const std::string& output = run.output;
  const std::vector<int16_t>& left = run.left;
  const uint32_t rate = run.rate;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("load true"), std::string::npos) << output;
  ASSERT_GE(left.size(), expected.size()) << output;
  long shift = 0;
  const double snr = SnrAfterFirstBuffer(left, expected, &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift << ", rate " << rate;
}

// loadSound(url, true) of the MP3 file beside the movie: the engine converts the download into
// a streaming movie as it arrives and plays it through its own mixer; the recording matches
// ffmpeg's decode of the file. onID3 and onLoad come once each.
TEST(RunnerSoundTest, AStreamedMp3PlaysAsFfmpegDecodesIt) {
  const std::string data = std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/playback/data/";
  const std::vector<uint8_t> mp3 = ReadBytes(data + "mp3_cbr128_id3v23.mp3");
  const std::vector<uint8_t> decoded = ReadBytes(data + "mp3_cbr128_id3v23.s16");
  ASSERT_FALSE(mp3.empty());
  ASSERT_FALSE(decoded.empty());
  const std::vector<int16_t> expected = ToSamples(decoded.data(), decoded.size() / 2);
  const std::string program =
      "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
      "push \"s\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n"
      "  add2\n  trace\n}\nsetMember\n"
      "push \"s\"\ngetVariable\npush \"onID3\"\nfunction () {\n  push \"id3 \"\n  push \"s\"\n  getVariable\n"
      "  push \"id3\"\n  getMember\n  push \"songname\"\n  getMember\n  add2\n  trace\n}\nsetMember\n"
      "push true, \"tone.mp3\", 2, \"s\"\ngetVariable\npush \"loadSound\"\ncallMethod\npop\nend";
  actionasm::AssembleResult script = actionasm::Assemble(program);
  ASSERT_TRUE(script.ok) << script.error;
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
  for (int frame = 0; frame < 20; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(actionasm::Assemble("stop\nend").bytes)).Add(swf::ShowFrame());

  const Recording run = PlayRecorded(movie.Write(), "--seconds 3", {{"tone.mp3", mp3}});
  const std::string& output = run.output;
  EXPECT_EQ(run.exitCode, 0) << output;
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("load true"), 1u) << output;
  EXPECT_EQ(count("id3 Tone"), 1u) << output;
  ASSERT_EQ(run.rate, 44100u);
  ASSERT_GE(run.left.size(), expected.size()) << output;
  // The sound starts once the file has arrived and buffered, anywhere in the recording: lined
  // up on the first sound of both, leaving out the first buffer's start ramp.
  long shift = 0;
  const double snr = mediareference::AlignedSnr(run.left, expected, 2048, expected.size(), &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
}

}  // namespace runnersound
