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

// A file beside the tests and ffmpeg's decode of it (16-bit samples in a file of the same name
// ending in .s16).
struct DecodedFile {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> samples;
};

DecodedFile ReadWithDecode(const std::string& directory, const std::string& name) {
  DecodedFile file;
  file.bytes = ReadBytes(directory + name + ".mp3");
  const std::vector<uint8_t> decoded = ReadBytes(directory + name + ".s16");
  file.samples = ToSamples(decoded.data(), decoded.size() / 2);
  return file;
}

// A movie that runs `program` (assembler text) in its first frame after the tags given, plays
// 20 more frames and stops.
void WriteScriptMovie(const std::string& program, const std::vector<swf::Tag>& before, swf::Bytes* bytes) {
  actionasm::AssembleResult script = actionasm::Assemble(program);
  ASSERT_TRUE(script.ok) << script.error;
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  for (const swf::Tag& tag : before) movie.Add(tag);
  movie.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
  for (int frame = 0; frame < 20; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(actionasm::Assemble("stop\nend").bytes)).Add(swf::ShowFrame());
  *bytes = movie.Write();
}

// Assembler text that makes the Sound "s", gives it an onLoad that traces "load " and its
// argument and then runs `onLoaded`, adds the handlers given and loads tone.mp3 from beside the
// movie, streamed or whole.
std::string LoadSoundProgram(const std::string& onLoaded, const std::string& handlers, bool streamed) {
  return "push \"s\", 0, \"Sound\"\nnewObject\nsetVariable\n"
         "push \"s\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\n  push \"load \"\n  push \"ok\"\n  getVariable\n"
         "  add2\n  trace\n" +
         onLoaded + "}\nsetMember\n" + handlers + "push " + (streamed ? "true" : "false") +
         ", \"tone.mp3\", 2, \"s\"\ngetVariable\npush \"loadSound\"\ncallMethod\npop\nend";
}

TEST(RunnerSoundTest, AnAttachedMp3StartedForTwoPassesMatchesFfmpegsDecodeOfBoth) {
  const DecodedFile file = ReadWithDecode(std::string(VIREO_TEST_DATA_DIR) + "/sound/", "tone_chirp_64k");
  const std::vector<uint8_t>& mp3 = file.bytes;
  ASSERT_FALSE(mp3.empty());
  const std::vector<int16_t>& once = file.samples;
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
  swf::Bytes movie;
  ASSERT_NO_FATAL_FAILURE(
      WriteScriptMovie(program, {swf::DefineSound(sound), swf::ExportAssets({{1, "Tone"}})}, &movie));

  const Recording run = PlayRecorded(movie, "--frames 40 --free-running");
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
  const DecodedFile file = ReadWithDecode(std::string(VIREO_TEST_DATA_DIR) + "/sound/", "tone_chirp_64k");
  const std::vector<uint8_t>& mp3 = file.bytes;
  ASSERT_FALSE(mp3.empty());
  const std::vector<int16_t>& expected = file.samples;
  const std::string program =
      LoadSoundProgram("  push 0, \"s\"\n  getVariable\n  push \"start\"\n  callMethod\n  pop\n", "", false);
  swf::Bytes movie;
  ASSERT_NO_FATAL_FAILURE(WriteScriptMovie(program, {}, &movie));

  const Recording run = PlayRecorded(movie, "--seconds 1", {{"tone.mp3", mp3}});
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
  const DecodedFile file =
      ReadWithDecode(std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/playback/data/", "mp3_cbr128_id3v23");
  const std::vector<uint8_t>& mp3 = file.bytes;
  ASSERT_FALSE(mp3.empty());
  ASSERT_FALSE(file.samples.empty());
  const std::vector<int16_t>& expected = file.samples;
  const std::string program = LoadSoundProgram(
      "",
      "push \"s\"\ngetVariable\npush \"onID3\"\nfunction () {\n  push \"id3 \"\n  push \"s\"\n  getVariable\n"
      "  push \"id3\"\n  getMember\n  push \"songname\"\n  getMember\n  add2\n  trace\n}\nsetMember\n",
      true);
  swf::Bytes movie;
  ASSERT_NO_FATAL_FAILURE(WriteScriptMovie(program, {}, &movie));

  const Recording run = PlayRecorded(movie, "--seconds 3", {{"tone.mp3", mp3}});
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
