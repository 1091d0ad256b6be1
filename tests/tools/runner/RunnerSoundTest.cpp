// Sound objects through the runner, as a new user would try them: a movie that attaches an
// exported MP3 sound and starts it for two passes, and movies that load an MP3 file beside
// them whole or streamed, recorded with --wav and compared with ffmpeg's decode of the same
// file (data/sound/README.md, tests/engine/media/playback/data/README.md). Then event sounds
// whose clip goes while they play (removed, replaced by a loaded movie, its level unloaded).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Where sound lies in a recording: the tone's runs (start and end in seconds), from the first
// sample of each stretch of sound to its last, a run ending where 10 ms of silence follow.
std::vector<std::pair<double, double>> SoundRuns(const std::vector<int16_t>& left, uint32_t rate) {
  std::vector<std::pair<double, double>> runs;
  const size_t gap = rate / 100;
  size_t quiet = gap;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] == 0) {
      ++quiet;
      continue;
    }
    if (quiet >= gap) runs.push_back({double(i) / rate, 0});
    runs.back().second = double(i + 1) / rate;
    quiet = 0;
  }
  return runs;
}

// A 0.5 s tone (22,050 Hz PCM) started by a frame of a 12-frame movie at 12 frames a second,
// which loops: the recording keeps the silence around it, so the tone started at frame N lies
// at (N - 1) / 12 s in the file, within one sound buffer (2048 samples), and the file lasts until
// the last frame is shown (F frames: (F - 1) / 12 s), which cuts a tone still sounding then.
TEST(RunnerSoundTest, TheRecordingKeepsTheSilenceSoASoundLiesWhereItsFrameDoes) {
  const uint32_t kToneRate = 22050;
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate22050;
  sound.sampleCount = kToneRate / 2;
  for (uint32_t i = 0; i < sound.sampleCount; ++i) {
    int16_t sample = int16_t(8000 * std::sin(2 * 3.14159265 * 441 * i / kToneRate));
    if (sample == 0) sample = 1;  // every sample of the tone tells it from silence
    sound.data.push_back(uint8_t(sample));
    sound.data.push_back(uint8_t(uint16_t(sample) >> 8));
  }
  auto loop = [&](int startFrame) {
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 12 * 256);
    movie.Add(swf::DefineSound(sound));
    for (int frame = 1; frame <= 12; ++frame) {
      if (frame == startFrame) movie.Add(swf::StartSound(1));
      movie.Add(swf::ShowFrame());
    }
    return movie.Write();
  };
  const double kBuffer = 2048.0 / 44100;
  const struct {
    int startFrame;
    const char* options;
    std::vector<std::pair<double, double>> runs;  // each run of the tone: start, length
    double seconds;                               // the file's length
    double slack;                                 // on each start and the length
  } rows[] = {
      {1, "--frames 24 --free-running", {{0.0, 0.5}, {1.0, 0.5}}, 23 / 12.0, kBuffer},
      {7, "--frames 18 --free-running", {{0.5, 0.5}}, 17 / 12.0, kBuffer},
      {7, "--frames 24 --free-running", {{0.5, 0.5}, {1.5, 23 / 12.0 - 1.5}}, 23 / 12.0, kBuffer},
      // Real time: a loaded machine shows frames late, and the player mixes a sound a frame
      // starts at its next pass.
      {7, "--frames 18", {{0.5, 0.5}}, 17 / 12.0, 2 * kBuffer + 0.1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.options) + " from frame " + std::to_string(row.startFrame));
    const Recording run = PlayRecorded(loop(row.startFrame), row.options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.rate, 44100u);
    const std::vector<std::pair<double, double>> runs = SoundRuns(run.left, run.rate);
    ASSERT_EQ(runs.size(), row.runs.size()) << run.output;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_NEAR(runs[i].first, row.runs[i].first, row.slack) << "run " << i;
      EXPECT_NEAR(runs[i].second - runs[i].first, row.runs[i].second, kBuffer) << "run " << i;
    }
    EXPECT_NEAR(double(run.left.size()) / run.rate, row.seconds, row.slack + kBuffer) << run.output;
  }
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

// A 3 s square wave (16-bit mono, 11,025 Hz, amplitude 8,000, 50 samples a period) as sound 1,
// exported as "Tone".
std::vector<swf::Tag> SquareWaveSound() {
  swf::SoundDefinition sound;
  sound.id = 1;
  sound.format.format = swf::kSoundUncompressedLittleEndian;
  sound.format.rate = swf::kRate11025;
  sound.format.is16Bit = true;
  sound.sampleCount = 3 * 11025;
  for (uint32_t i = 0; i < sound.sampleCount; ++i) {
    const int16_t value = (i / 25) % 2 == 0 ? 8000 : -8000;
    sound.data.push_back(uint8_t(value & 0xFF));
    sound.data.push_back(uint8_t((value >> 8) & 0xFF));
  }
  return {swf::DefineSound(sound), swf::ExportAssets({{1, "Tone"}})};
}

swf::Bytes Assembled(const std::string& program) {
  actionasm::AssembleResult script = actionasm::Assemble(program);
  EXPECT_TRUE(script.ok) << script.error;
  return script.bytes;
}

swf::Tag Place(uint16_t id, uint16_t depth, const char* name = nullptr) {
  swf::Placement placement;
  placement.depth = depth;
  placement.characterId = id;
  if (name) placement.name = name;
  return swf::PlaceObject2(placement);
}

// Sprite 3 turns its own sound transform to silence: placed once the sounding clip has gone,
// its timeline is the likeliest to take the freed one's memory, which a channel still pointing
// there would then be shaped by.
swf::Tag MutedSprite() {
  return swf::DefineSprite(
      3, {swf::DoAction(Assembled("push \"m\", \"this\"\ngetVariable\npush 1, \"Sound\"\nnewObject\nsetVariable\n"
                                  "push 0, 1, \"m\"\ngetVariable\npush \"setVolume\"\ncallMethod\npop\nend")),
          swf::ShowFrame()});
}

// Sprite 2 starts sound 1 in its one frame: by a StartSound tag, or by a Sound on the clip
// (attachSound and start).
swf::Tag SoundingSprite(bool bySoundObject) {
  if (!bySoundObject) return swf::DefineSprite(2, {swf::StartSound(1), swf::ShowFrame()});
  return swf::DefineSprite(
      2, {swf::DoAction(Assembled("push \"s\", \"this\"\ngetVariable\npush 1, \"Sound\"\nnewObject\nsetVariable\n"
                                  "push \"Tone\", 1, \"s\"\ngetVariable\npush \"attachSound\"\ncallMethod\npop\n"
                                  "push 0, \"s\"\ngetVariable\npush \"start\"\ncallMethod\npop\nend")),
          swf::ShowFrame()});
}

// A 12 fps movie of 36 frames on a 100 x 100 stage: frame 1 holds `first`, frame 2 `second`,
// frame 4 places the muted sprite at depth 9.
swf::Bytes ThreeSecondMovie(const std::vector<swf::Tag>& definitions, const std::vector<swf::Tag>& first,
                            const std::vector<swf::Tag>& second) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(definitions).Add(MutedSprite()).Add(first).Add(swf::ShowFrame());
  movie.Add(second).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  movie.Add(Place(3, 9)).Add(swf::ShowFrame());
  for (int frame = 4; frame < 36; ++frame) movie.Add(swf::ShowFrame());
  return movie.Write();
}

// Loads level.swf into level 1 in frame 1 and unloads it in frame 13, a second later; places
// the muted sprite in frame 14.
swf::Bytes LevelUnloadingMovie() {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(MutedSprite());
  movie.Add(swf::DoAction(Assembled("push \"level.swf\", \"_level1\"\ngetUrl2\nend"))).Add(swf::ShowFrame());
  for (int frame = 1; frame < 12; ++frame) movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Assembled("push \"\", \"_level1\"\ngetUrl2\nend"))).Add(swf::ShowFrame());
  movie.Add(Place(3, 9)).Add(swf::ShowFrame());
  for (int frame = 14; frame < 36; ++frame) movie.Add(swf::ShowFrame());
  return movie.Write();
}

// The loudest sample of each twelfth of a second of the recording.
std::vector<int> FramePeaks(const Recording& run) {
  std::vector<int> peaks;
  const size_t step = run.rate / 12;
  for (size_t at = 0; step && at < run.left.size(); at += step) {
    int peak = 0;
    for (size_t i = at; i < at + step && i < run.left.size(); ++i) peak = std::max(peak, std::abs(int(run.left[i])));
    peaks.push_back(peak);
  }
  return peaks;
}

std::string PeakText(const std::vector<int>& peaks) {
  std::string text;
  for (int peak : peaks) text += std::to_string(peak) + " ";
  return text;
}

// A clip starts an event sound and goes while it plays. When the sound belongs to a movie that
// stays, it plays on to its end as its movie's root timeline shapes it (the muted clip placed
// later changes nothing); when its movie goes with the clip (a level unloaded), it stops.
TEST(RunnerSoundTest, AnEventSoundOutlivesItsClipOrStopsWithItsMovie) {
  const swf::Tag holder = swf::DefineSprite(4, {Place(2, 1), swf::ShowFrame()});
  swf::SwfMovie level(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  level.Add(SquareWaveSound()).Add(SoundingSprite(false)).Add(holder).Add(Place(4, 1)).Add(swf::ShowFrame());
  const swf::Bytes levelMovie = level.Write();
  const swf::Bytes emptyMovie = swf::SwfMovie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00).Add(swf::ShowFrame()).Write();
  struct Case {
    const char* name;
    swf::Bytes movie;
    bool goesOn;
  };
  std::vector<swf::Tag> sounding = SquareWaveSound();
  std::vector<swf::Tag> bySound = SquareWaveSound();
  sounding.push_back(SoundingSprite(false));
  bySound.push_back(SoundingSprite(true));
  std::vector<swf::Tag> held = sounding;
  held.push_back(holder);
  const Case cases[] = {
      {"removed", ThreeSecondMovie(sounding, {Place(2, 1)}, {swf::RemoveObject2(1)}), true},
      {"removed, started by a Sound", ThreeSecondMovie(bySound, {Place(2, 1)}, {swf::RemoveObject2(1)}), true},
      {"its parent's content replaced by loadMovie",
       ThreeSecondMovie(held, {Place(4, 1, "h")},
                        {swf::DoAction(Assembled("push \"empty.swf\", \"h\"\ngetUrl2 loadTarget\nend"))}),
       true},
      {"its level unloaded", LevelUnloadingMovie(), false},
  };
  // Each case runs whole, so that one that fails does not hide the next.
  auto check = [&](const Case& test) {
    SCOPED_TRACE(test.name);
    const Recording run =
        PlayRecorded(test.movie, "--frames 36 --free-running", {{"level.swf", levelMovie}, {"empty.swf", emptyMovie}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.rate, 44100u) << run.output;
    const std::vector<int> peaks = FramePeaks(run);
    // Never louder than the sound itself, in every case.
    for (int peak : peaks) ASSERT_LE(peak, 8000) << PeakText(peaks);
    if (test.goesOn) {
      // The sound plays at its level up to its end (frame 36, less the last frame or so the
      // recording may stop short of).
      ASSERT_GE(peaks.size(), 34u) << PeakText(peaks);
      for (size_t frame = 0; frame < 34; ++frame)
        ASSERT_EQ(peaks[frame], 8000) << "frame " << frame << ": " << PeakText(peaks);
    } else {
      // It sounds while the level plays and is silent half a second after the unload.
      ASSERT_GE(peaks.size(), 6u) << PeakText(peaks);
      EXPECT_EQ(peaks[5], 8000) << PeakText(peaks);
      for (size_t frame = 18; frame < peaks.size(); ++frame)
        ASSERT_EQ(peaks[frame], 0) << "frame " << frame << ": " << PeakText(peaks);
    }
  };
  for (const Case& test : cases) check(test);
}

}  // namespace runnersound
