// The runner as a user runs it: its help, its exit codes and messages for files it cannot play,
// the committed sample movie, the pictures and trace lines of a played movie, exact frame
// counts, bounded planes for any stage, and the log lines it shows.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "engine/core/natives/NativeScript.h"
#include "samplegen/SampleMovies.h"
#include "support/BlockFont.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

namespace {

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

RunResult RunPlayer(const std::string& arguments) {
  RunResult result;
  result.output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " " + arguments + " 2>&1", &result.exitCode);
  return result;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RGBA pixels of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* width, uint32_t* height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

// A blue stage with a red square at (20, 20) pixels, 40 pixels wide.
swf::SwfMovie BoxMovie(int version = 8, swf::Rect stage = {0, 0, 4000, 3000}, uint16_t frameRate = 0x0C00) {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{255, 0, 0, 255})).Fill1(1).Rectangle(400, 400, 800, 800);
  swf::Placement place;
  place.characterId = 1;
  swf::SwfMovie movie(version, stage, frameRate);
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
      .Add(swf::DefineShape(1, {400, 400, 1200, 1200}, square))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame());
  return movie;
}

// A clip that places two copies of itself: the nesting doubles until memory runs out.
// Sprite 2 shows a square and, from its second frame, two copies of itself: the clips double
// every frame. (Copies placed on the first frame would nest at once, to the nesting limit.)
swf::SwfMovie DoublingMovie() {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{90, 0, 90, 255})).Fill1(1).Rectangle(0, 0, 600, 600);
  swf::SwfMovie movie(8, {0, 0, 4000, 3000});
  std::vector<swf::Tag> sprite = {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame(),
                                  swf::PlaceObject2(NewPlacement(2, 2)), swf::PlaceObject2(NewPlacement(2, 3))};
  for (int i = 0; i < 60; ++i) sprite.push_back(swf::ShowFrame());
  movie.Add(swf::DefineShape(1, {0, 0, 600, 600}, square))
      .Add(swf::DefineSprite(2, sprite))
      .Add(swf::PlaceObject2(NewPlacement(2, 1)))
      .Add(swf::ShowFrame());
  return movie;
}

uint32_t FileLengthField(const swf::Bytes& file) {
  return uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
}

// Wherever the prefix stands in the output, the rest of its line, each followed by the
// separator.
std::string LinesAfter(const std::string& output, const std::string& prefix, char separator) {
  std::string lines;
  for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1))
    lines += output.substr(at + prefix.size(), output.find('\n', at) - at - prefix.size()) + separator;
  return lines;
}

// The figure after "peak memory " in the runner's output, in kB; -1 without one.
long PeakKilobytes(const std::string& output) {
  size_t at = output.find("peak memory ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 12);
}

// True when the engine library offers the movie loading and display entries the runner plays with.
bool EngineLoadsMovies() {
  void* engine = dlopen(VIREO_ENGINE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (engine == nullptr) return false;
  bool all = dlsym(engine, "ZI_CheckSWFDataBufferValidity") != nullptr &&
             dlsym(engine, "ZI_SetSWFDataBuffer") != nullptr && dlsym(engine, "ZI_SetFrameBuffer") != nullptr &&
             dlsym(engine, "ZI_GetDirtyRect") != nullptr;
  dlclose(engine);
  return all;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-play-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = directory + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string directory;
};

TEST_F(RunnerTest, HelpDocumentsEveryOption) {
  RunResult help = RunPlayer("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--frames", "--seconds", "--out", "--png", "--quality", "--stats", "--free-running",
                             "--size", "--verbose", "--key-map", "--press", "--type", "--help", "exit status"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

TEST_F(RunnerTest, BadCommandLinesExitWithStatusOne) {
  const char* const commandLines[] = {"",
                                      "--frames",
                                      "--frames 0 a.swf",
                                      "--seconds -1 a.swf",
                                      "--png some a.swf",
                                      "--quality 3 a.swf",
                                      "--bogus a.swf",
                                      "a.swf b.swf",
                                      "--frames 2 --seconds 1 a.swf",
                                      "--size 0x10 a.swf",
                                      "--size 4097x10 a.swf",
                                      "--size 10 a.swf",
                                      "--press Key.ENTER a.swf",
                                      "--press 1:Key.Enter a.swf",
                                      "--type '1:\xC1\x81' a.swf",
                                      "--key-map",
                                      "--memory 0 a.swf"};
  for (const char* arguments : commandLines) {
    RunResult run = RunPlayer(arguments);
    EXPECT_EQ(run.exitCode, 1) << arguments;
    // The reason, and one line pointing to --help instead of the whole usage.
    EXPECT_NE(run.output.find("vireo-play: vireo-play --help lists every option\n"), std::string::npos) << arguments;
    EXPECT_EQ(run.output.find("usage: vireo-play"), std::string::npos) << arguments;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << arguments << "\n" << run.output;
  }
}

TEST_F(RunnerTest, FilesThatCannotBePlayedGiveTheirExitCodeAndMessage) {
  struct Case {
    std::string path;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {directory + "/absent.swf", 2, "no such file"},
      {directory, 2, "not a readable file"},
      {Write("empty.swf", {}), 2, "empty.swf: the file is empty\n"},
      {Write("empty.swf", {}), 2, "Glint instance load error: the file is empty.\n"},
      {Write("page.swf", {'<', 'h', 't', 'm', 'l', '>', '\n'}), 3, "not a SWF file"},
      {Write("cut.swf", {'F', 'W', 'S', 8}), 3, "(corrupt)"},
      {Write("v11.swf", BoxMovie(11).Write()), 3, "version 11 is newer than this player plays (1-10)"},
      {Write("v14.swf", BoxMovie(14).Write(swf::Compression::Zlib)), 3,
       "version 14 is newer than this player plays (1-10)"},
      // What in the header is wrong, when nothing further says where reading stopped.
      {Write("empty-stage.swf", BoxMovie(8, {0, 0, 0, 0}).Write()), 3, "(corrupt): the stage is 0 x 0 pixels"},
      {Write("empty-stage.cws.swf", BoxMovie(8, {0, 0, 0, 0}).Write(swf::Compression::Zlib)), 3,
       "(corrupt): the stage is 0 x 0 pixels"},
      {Write("turned-stage.swf", BoxMovie(8, {4000, 0, 0, 3000}).Write()), 3,
       "(corrupt): the stage is -200 x 150 pixels"},
      {Write("still.swf", BoxMovie(8, {0, 0, 4000, 3000}, 0).Write()), 3, "(corrupt): the frame rate is 0 ("},
      {Write("still.cws.swf", BoxMovie(8, {0, 0, 4000, 3000}, 0).Write(swf::Compression::Zlib)), 3,
       "(corrupt): the frame rate is 0 ("},
      {Write("fast.swf", BoxMovie(8, {0, 0, 4000, 3000}, 200 * 256).Write()), 3, "(corrupt): the frame rate is 200 ("},
      // The movie itself is downloaded over http and https only.
      {"ftp://127.0.0.1/movie.swf", 2,
       "ftp://127.0.0.1/movie.swf: not downloaded: the runner downloads movies over "
       "http:// and https:// only"},
  };
  for (const Case& c : cases) {
    RunResult run = RunPlayer("--png none --out '" + directory + "/out' '" + c.path + "'");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.path << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.path << "\n" << run.output;
  }
}

// A movie whose top-level tags hold no ShowFrame has no frame to show: the run ends at once with
// the reason and the exit of a corrupt movie, by default (24 frames) and with --frames, instead
// of waiting for frames that cannot come.
TEST_F(RunnerTest, AMovieWithoutAFrameEndsAtOnceWithItsReason) {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{255, 0, 0, 255})).Fill1(1).Rectangle(400, 400, 800, 800);
  swf::SwfMovie untagged(8, {0, 0, 4000, 3000});
  swf::SwfMovie unshown(8, {0, 0, 4000, 3000});
  unshown.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
      .Add(swf::DefineShape(1, {400, 400, 1200, 1200}, square))
      .Add(swf::PlaceObject2(NewPlacement(1, 1)));
  // SetBackgroundColor (9) declared 5 bytes long: its colour and the only ShowFrame's header.
  swf::SwfMovie swallowed(8, {0, 0, 4000, 3000});
  swallowed.Add(swf::RawBytes({uint8_t((9 << 6) | 5), 9 >> 2, 0, 0, 255})).Add(swf::ShowFrame());
  // A ShowFrame of a clip's own timeline is no frame of the movie's.
  swf::SwfMovie inClip(8, {0, 0, 4000, 3000});
  inClip.Add(swf::DefineShape(1, {400, 400, 1200, 1200}, square))
      .Add(swf::DefineSprite(2, {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}));
  const std::string movies[] = {Write("untagged.swf", untagged.Write()), Write("unshown.swf", unshown.Write()),
                                Write("swallowed.swf", swallowed.Write()),
                                Write("in-clip.cws.swf", inClip.Write(swf::Compression::Zlib))};
  // Each run ends at once: one that is still going after the bound is stopped there, and the
  // runs after it, which would wait as long, are not made.
  constexpr int kBoundSeconds = 10;
  for (const std::string& movie : movies) {
    for (const char* frames : {"", "--frames 5 "}) {
      SCOPED_TRACE(movie + " " + frames);
      auto start = std::chrono::steady_clock::now();
      RunResult run;
      run.output = runnerprocess::RunCommand("timeout " + std::to_string(kBoundSeconds) + " " + VIREO_PLAY_PATH +
                                                 " --png none " + frames + "'" + movie + "' 2>&1",
                                             &run.exitCode);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ASSERT_LT(seconds, kBoundSeconds) << run.output;
      EXPECT_EQ(run.exitCode, 3) << run.output;
      EXPECT_NE(run.output.find(movie + ": not a movie this player can play (corrupt): its tags hold no frame to show "
                                        "(no ShowFrame before the End tag)"),
                std::string::npos)
          << run.output;
    }
  }
}

// Random bytes after a plain header: whatever the runner names as the fault is there to see. It
// points at the player's RED ALERT line only when the player wrote one.
TEST_F(RunnerTest, ACorruptMoviesMessagePointsOnlyAtLinesThatAreThere) {
  uint32_t seed = 94;
  for (int movie = 0; movie < 6; ++movie) {
    std::vector<uint8_t> bytes = {'F', 'W', 'S', 8, 0, 0, 0, 0};
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes.push_back(uint8_t(seed >> 16));
    }
    // Every second movie keeps a playable stage and rate, so that the player reads its tags.
    if (movie % 2 == 1) {
      const std::vector<uint8_t> header = BoxMovie().Write();
      const size_t rectBytes = (5 + 4 * size_t(header[8] >> 3) + 7) / 8;
      std::copy(header.begin() + 8, header.begin() + 8 + long(rectBytes) + 4, bytes.begin() + 8);
    }
    bytes[4] = uint8_t(bytes.size());
    bytes[5] = uint8_t(bytes.size() >> 8);
    std::string name = "random" + std::to_string(movie) + ".swf";
    RunResult run = RunPlayer("--png none --frames 3 '" + Write(name.c_str(), bytes) + "'");
    SCOPED_TRACE(name);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("corrupt"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("RED ALERT line above") != std::string::npos,
              run.output.find("RED ALERT: the movie stopped: ") != std::string::npos)
        << run.output;
  }
}

// A run without pictures leaves nothing in its working folder; one with a list of frames says
// which of them it never reached; pointer input outside the stage is refused before anything
// plays; counts of one are written in the singular.
TEST_F(RunnerTest, OutputsAndInputsAreWhatTheOptionsSay) {
  std::string box = Write("box.swf", BoxMovie().Write());
  std::string folder = directory + "/work";
  ASSERT_EQ(system(("mkdir '" + folder + "'").c_str()), 0);
  RunResult none;
  none.output = runnerprocess::RunCommand(
      "cd '" + folder + "' && " + VIREO_PLAY_PATH + " --png none --frames 1 '" + box + "' 2>&1", &none.exitCode);
  ASSERT_EQ(none.exitCode, 0) << none.output;
  EXPECT_EQ(runnerprocess::RunCommand("ls -A '" + folder + "'", &none.exitCode), "");
  EXPECT_NE(none.output.find(": 1 frame, "), std::string::npos) << none.output;

  RunResult listed = RunPlayer("--png 2,30,40 --frames 24 --out '" + directory + "/listed' '" + box + "'");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("warning: no picture of --png frames 30,40: the movie played only 24 frames"),
            std::string::npos)
      << listed.output;

  struct Case {
    const char* input;
    const char* message;
  };
  const Case outside[] = {
      {"--click 1:200,10", "--click 1:200,10 lies outside the stage, 200 x 150 pixels"},
      {"--move 2:10,150", "--move 2:10,150 lies outside the stage, 200 x 150 pixels"},
  };
  for (const Case& c : outside) {
    RunResult run = RunPlayer(std::string("--png none ") + c.input + " '" + box + "'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  RunResult late = RunPlayer("--png none --frames 1 --click 5:10,10 '" + box + "'");
  EXPECT_EQ(late.exitCode, 0) << late.output;
  EXPECT_NE(late.output.find("warning: 1 input not made: the movie played only 1 frame\n"), std::string::npos)
      << late.output;
}

// The window holds the player to its memory budget: a movie that keeps asking for more fails
// instead of taking the machine's memory, and an ordinary one plays within a small budget.
TEST_F(RunnerTest, TheMemoryBudgetStopsAMovieThatWantsMore) {
  const std::string options = "--png none --memory 16 --out '" + directory + "/out' ";
  RunResult doubling =
      RunPlayer("--free-running --frames 60 " + options + "'" + Write("doubling.swf", DoublingMovie().Write()) + "'");
  EXPECT_EQ(doubling.exitCode, 4) << doubling.output;
  EXPECT_NE(doubling.output.find("ran out of memory while playing"), std::string::npos) << doubling.output;
  RunResult box = RunPlayer("--frames 3 " + options + "'" + Write("box.swf", BoxMovie().Write()) + "'");
  EXPECT_EQ(box.exitCode, 0) << box.output;
}

// What a run of a playable movie says and how it ends, as the README promises them: an unknown
// --shell command is a bad command line, an empty --key-map is no key map, a budget too small
// names what the movie needed, a compressed movie missing its last bytes is damaged, and the
// summary counts one picture in the singular and errors apart from warnings.
TEST_F(RunnerTest, RunsOfAPlayableMovieEndAsTheReadmeSays) {
  const std::vector<uint8_t> whole = BoxMovie().Write(swf::Compression::Zlib);
  std::string box = Write("box.swf", whole);
  auto cut = [&](size_t bytes) {
    std::string name = "cut" + std::to_string(bytes) + ".swf";
    return Write(name.c_str(), std::vector<uint8_t>(whole.begin(), whole.end() - long(bytes)));
  };
  const struct {
    std::string arguments;
    int exitCode;
    const char* said;    // in the output
    const char* unsaid;  // not in it (null: nothing)
  } rows[] = {
      {"--png none --shell 'no-such-command' '" + box + "'", 1, "the shell refused --shell \"no-such-command\"",
       nullptr},
      {"--png none --key-map '' '" + box + "'", 0, "0 errors and 0 warnings from the player", "keymap"},
      {"--png none --memory 1 '" + box + "'", 4,
       "not enough memory to load the movie: the budget is 1 MB, the movie "
       "needed at least ",
       nullptr},
      {"--png none --memory 1 '" + box + "'", 4, " MB (--memory raises the budget)", nullptr},
      {"--png 1 --frames 1 --out '" + directory + "/one' '" + box + "'", 0, ", 1 picture and last.png in ", nullptr},
      {"--png none '" + cut(1) + "'", 3, "(corrupt): its compressed body is cut short", nullptr},
      {"--png none '" + cut(4) + "'", 3, "(corrupt): its compressed body is cut short", nullptr},
      {"--png none '" + cut(5) + "'", 3, "(corrupt): its compressed body is cut short", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    RunResult run = RunPlayer(row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
    EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
    if (row.unsaid != nullptr) {
      EXPECT_EQ(run.output.find(row.unsaid), std::string::npos) << run.output;
    }
  }
}

// Pointer input at one frame reaches the movie in command-line order, each input whole: a move
// before a click is not merged into the click's own move.
TEST_F(RunnerTest, PointerInputsAtOneFrameAllReachTheMovieInOrder) {
  const std::string handler =
      "function () {\npush \"%s \", \"_xmouse\"\ngetVariable\nadd2\npush \",\"\nadd2\n"
      "push \"_ymouse\"\ngetVariable\nadd2\ntrace\n}\nsetMember\n";
  auto handlerFor = [&](const char* event, const char* word) {
    std::string text = handler;
    text.replace(text.find("%s"), 2, word);
    return "push \"m\"\ngetVariable\npush \"" + std::string(event) + "\"\n" + text;
  };
  actionasm::AssembleResult code = actionasm::Assemble(
      "push \"m\", 0, \"Object\"\nnewObject\nsetVariable\n" + handlerFor("onMouseMove", "move") +
      handlerFor("onMouseDown", "down") +
      "push \"m\"\ngetVariable\npush 1, \"Mouse\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie = BoxMovie();
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  std::string path = Write("pointer.swf", movie.Write());
  const struct {
    const char* inputs;
    const char* traced;
  } rows[] = {
      {"--move 2:20,20 --click 2:30,30", "move 20,20;move 30,30;down 30,30;"},
      {"--move 2:20,20 --move 2:25,25 --move 2:40,10", "move 20,20;move 25,25;move 40,10;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.inputs);
    RunResult run = RunPlayer("--frames 3 --free-running --png none " + std::string(row.inputs) + " '" + path + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "GLINT_TRACE: ", ';'), row.traced) << run.output;
  }
}

// A run stopped by SIGTERM or SIGINT says so, exits as a shell reports the signal, and leaves no
// temporary base folder behind.
TEST_F(RunnerTest, ARunStoppedByASignalSaysSoAndRemovesItsTemporaryBase) {
  std::string box = Write("box.swf", BoxMovie().Write());
  const struct {
    const char* signal;
    int exitCode;
  } rows[] = {{"TERM", 143}, {"INT", 130}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signal);
    std::string temporary = directory + "/tmp-" + row.signal;
    ASSERT_EQ(system(("mkdir '" + temporary + "'").c_str()), 0);
    RunResult run;
    run.output = runnerprocess::RunCommand("TMPDIR='" + temporary + "' timeout --preserve-status -s " + row.signal +
                                               " 2 " + VIREO_PLAY_PATH + " --png none --seconds 20 '" + box + "' 2>&1",
                                           &run.exitCode);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
    EXPECT_NE(run.output.find(box + ": stopped by SIG" + row.signal + " before the run ended\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(runnerprocess::RunCommand("ls -A '" + temporary + "'", &run.exitCode), "");
  }
}

TEST_F(RunnerTest, TheCommittedSampleIsWhatTheGeneratorWrites) {
  EXPECT_EQ(ReadFile(VIREO_SAMPLE_PATH), samplegen::SampleMovie());
}

TEST_F(RunnerTest, TheEngineOffersTheEntriesTheRunnerPlaysWith) { EXPECT_TRUE(EngineLoadsMovies()); }

TEST_F(RunnerTest, PlaysTheSampleIntoPictures) {
  std::string out = directory + "/frames";
  RunResult run = RunPlayer("--frames 3 --out '" + out + "' " VIREO_SAMPLE_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_FALSE(ReadPng(out + "/last.png", &width, &height).empty()) << run.output;
  EXPECT_EQ(width, uint32_t(samplegen::kSampleWidth));
  EXPECT_EQ(height, uint32_t(samplegen::kSampleHeight));

  std::vector<uint8_t> first = ReadPng(out + "/frame-00001.png", &width, &height);
  ASSERT_FALSE(first.empty()) << "no picture of the first frame\n" << run.output;
  ASSERT_EQ(width, uint32_t(samplegen::kSampleWidth));
  ASSERT_EQ(height, uint32_t(samplegen::kSampleHeight));
  for (const samplegen::SamplePixel& pixel :
       {samplegen::kSampleSquarePixel, samplegen::kSampleBackgroundPixel, samplegen::kSampleDiscPixel}) {
    const uint8_t* rgba = &first[(size_t(pixel.y) * width + size_t(pixel.x)) * 4];
    uint32_t rgb = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    EXPECT_EQ(rgb, pixel.rgb) << "at " << pixel.x << ", " << pixel.y;
    EXPECT_EQ(rgba[3], 255) << "at " << pixel.x << ", " << pixel.y;
  }
}

// The trace lines come from the sample's own script.
TEST_F(RunnerTest, PlaysTheSampleIntoTraceLines) {
  RunResult run = RunPlayer("--frames 3 --png none --out '" + directory + "/frames' " VIREO_SAMPLE_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(std::string("GLINT_TRACE: ") + samplegen::kSampleFirstTrace + "\n"), std::string::npos)
      << run.output;
}

// A movie file the user hands the runner is trusted as local content: it runs in the
// local-trusted sandbox.
TEST_F(RunnerTest, ALocalMoviePlaysInTheLocalTrustedSandbox) {
  actionasm::AssembleResult code = actionasm::Assemble(
      "push \"System\"\ngetVariable\npush \"security\"\ngetMember\npush \"sandboxType\"\ngetMember\ntrace\n"
      "stop\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  std::string path = Write("sandbox.swf", movie.Write());
  RunResult run = RunPlayer("--frames 1 --png none --out '" + directory + "/frames' '" + path + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("GLINT_TRACE: localTrusted\n"), std::string::npos) << run.output;
}

// A query after the file name goes into the movie's URL, and the movie's first frame reads its
// variables from there. A file whose name holds '?' plays as it is named; a query may follow it.
TEST_F(RunnerTest, AQueryAfterTheFileNameGivesTheMovieItsVariables) {
  actionasm::AssembleResult code =
      actionasm::Assemble("push \"a\"\ngetVariable\ntrace\npush \"b\"\ngetVariable\ntrace\nstop\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  const std::string plain = Write("movie.swf", movie.Write());
  const std::string odd = Write("odd?a=9.swf", movie.Write(swf::Compression::Zlib));
  struct Case {
    std::string named;
    int exitCode;
    const char* traced;
  } cases[] = {
      {plain + "?a=1&b=two", 0, "1;two;"}, {plain + "?a=1&b=two+words&c", 0, "1;two words;"},
      {plain, 0, "undefined;undefined;"},  {odd, 0, "undefined;undefined;"},
      {odd + "?b=%41", 0, "undefined;A;"}, {directory + "/absent.swf?a=1", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    RunResult run = RunPlayer("--frames 2 --png none --out '" + directory + "/out' '" + c.named + "'");
    ASSERT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "GLINT_TRACE: ", ';'), c.traced) << run.output;
    if (c.exitCode != 0) {
      EXPECT_NE(run.output.find(c.named + ": no such file"), std::string::npos) << run.output;
    }
  }
}

// One frame whose key listener traces "key <Key.getAscii()>" for each key down.
swf::Bytes KeyTraceMovie() {
  actionasm::AssembleResult code = actionasm::Assemble(
      "push \"l\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"l\"\ngetVariable\npush \"onKeyDown\"\nfunction () {\n"
      "push \"key \", 0, \"Key\"\ngetVariable\npush \"getAscii\"\ncallMethod\nadd2\ntrace\n}\nsetMember\n"
      "push \"l\"\ngetVariable\npush 1, \"Key\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\nstop\nend");
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  return movie.Write();
}

// --press and --type press keys once the frame is drawn, in command-line order, through the
// key map --key-map names; a press at a frame never drawn is reported.
TEST_F(RunnerTest, PressesKeysAtTheirFrameThroughTheKeyMap) {
  std::string movie = Write("keys.swf", KeyTraceMovie());
  std::string keyMap = directory + "/map.xml";
  std::ofstream(keyMap) << "<keymap><entry><input type=\"kxkey\">KXKEY_RED</input>"
                           "<output type=\"char\">'#'</output></entry></keymap>";
  RunResult run = RunPlayer("--frames 20 --free-running --png none --out '" + directory + "/out' --key-map '" + keyMap +
                            "' --press 1:KXKEY_RED --type '1:h\xE2\x82\xAC\xC3\xBC' --press 1:Key.ESCAPE "
                            "--press 1:TAVELKEY_RED --press 900:Key.ENTER '" +
                            movie + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string traced = LinesAfter(run.output, "GLINT_TRACE: key ", ',');
  // The euro sign arrives as one key of its own, which has no ASCII; a Latin-1 letter as its code.
  EXPECT_EQ(traced, "35,104,0,252,27,35,") << run.output;
  EXPECT_NE(run.output.find("vireo-play: warning: 1 input not made: the movie played only 20 frames"),
            std::string::npos)
      << run.output;
}

// A movie with one input field, bound to "entry", which the down key focuses; frame 5 traces the
// variable escaped (its UTF-8 bytes in hex).
swf::Bytes TypedTextMovie() {
  actionasm::AssembleResult show = actionasm::Assemble(
      "push \"entry \", \"entry\"\ngetVariable\npush 1, \"escape\"\ncallFunction\nadd2\ntrace\nstop\nend");
  EXPECT_TRUE(show.ok) << show.ErrorText();
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {0, 0, 1600, 400};
  field.useOutlines = false;
  field.fontId = 1;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.variableName = "entry";
  field.maxLength = 32;
  swf::Placement place = NewPlacement(2, 1, swf::Matrix::Translate(200, 200));
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  swf::FontDefinition sans;
  sans.name = "_sans";
  movie.Add(swf::DefineFont2(sans))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame())
      .Add(swf::ShowFrame())
      .Add(swf::ShowFrame())
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(show.bytes))
      .Add(swf::ShowFrame());
  return movie.Write();
}

// Every character of --type reaches the focused field as itself, whatever its code point: Latin-1
// letters (which are no key codes of the player's), the euro sign, a letter whose code point is
// one of the player's own key numbers (U+012C, Tab's).
TEST_F(RunnerTest, TypedTextReachesTheFocusedFieldCharacterForCharacter) {
  std::string movie = Write("typed.swf", TypedTextMovie());
  const struct {
    const char* typed;
    const char* escaped;  // the field's variable afterwards, escaped
  } rows[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr%C3%BC%C3%9Fe"},
      {"\xC2\x80\xC3\xBF", "%C2%80%C3%BF"},
      {"5\xE2\x82\xAC", "5%E2%82%AC"},
      {"\xC4\xAC!", "%C4%AC%21"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.escaped);
    RunResult run =
        RunPlayer("--frames 5 --free-running --png none --press 1:Key.DOWN --type '1:" + std::string(row.typed) +
                  "' '" + movie + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesAfter(run.output, "GLINT_TRACE: entry ", ';'), std::string(row.escaped) + ";") << run.output;
  }
}

}  // namespace

namespace {

// Typing end to end: the down key moves the focus to the typing movie's field, Enter activates
// it, and "Hello 123" and a Backspace are typed. The last picture equals, apart from the caret
// and the focus ring, the picture of the field holding "Hello 12" from the start; a key map that
// makes a remote key Enter activates the field the same way.
TEST_F(RunnerTest, KeysTypeIntoABoundInputField) {
  const samplegen::TypingField& field = samplegen::kTypingField;
  const int caretX = field.textLeft + 8 * 10;  // after eight glyphs of 10 pixels
  std::string reference = Write("reference.swf", samplegen::TypingMovie("Hello 12"));
  std::string typing = Write("typing.swf", samplegen::TypingMovie(nullptr));
  std::string keyMap = directory + "/map.xml";
  std::ofstream(keyMap) << "<keymap><entry><input type=\"kxkey\">KXKEY_RED</input>"
                           "<output type=\"glintkey\">Key.ENTER</output></entry></keymap>";
  RunResult run = RunPlayer("--frames 2 --png last --out '" + directory + "/reference' '" + reference + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> expected = ReadPng(directory + "/reference/last.png", &width, &height);
  ASSERT_EQ(width, uint32_t(samplegen::kTypingWidth));
  ASSERT_EQ(height, uint32_t(samplegen::kTypingHeight));

  const struct {
    const char* what;
    std::string activation;
  } rows[] = {
      {"Enter", "--press 1:Key.ENTER"},
      {"remote key made Enter", "--key-map '" + keyMap + "' --press 1:KXKEY_RED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string out = directory + "/typed";
    auto rgb = [&](const std::vector<uint8_t>& picture, int x, int y) {
      const uint8_t* p = &picture[(size_t(y) * width + size_t(x)) * 4];
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    // The caret blinks every 400 ms of wall time, so the last picture of a run that a loaded
    // machine held back may fall in its off phase: a run without the caret is played again,
    // up to three runs in all. A caret that never shows after the text fails all three.
    std::vector<uint8_t> typed;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = RunPlayer("--seconds 1 --free-running --png last --out '" + out + "' --press 1:Key.DOWN " + row.activation +
                      " --type '1:Hello 123' --press 1:Key.BACKSPACE '" + typing + "'");
      ASSERT_EQ(run.exitCode, 0) << run.output;
      typed = ReadPng(out + "/last.png", &width, &height);
      ASSERT_EQ(typed.size(), expected.size()) << run.output;
      if (rgb(typed, caretX, 20) == 0x000000u) break;
    }
    // The field is being edited: the caret stands after the text and the ring is around it.
    EXPECT_EQ(rgb(typed, caretX, 20), 0x000000u) << "no caret after the text";
    EXPECT_NE(rgb(typed, field.left - 1, 20), 0xFFFFFFu) << "no focus ring";
    int differing = 0;
    for (int y = 0; y < int(height); ++y) {
      for (int x = 0; x < int(width); ++x) {
        bool inField = x >= field.left && x < field.right && y >= field.top && y < field.bottom;
        // The ring is two pixels wide just outside the field's bounds, which take in
        // their right and bottom edges.
        bool ring =
            !inField && x >= field.left - 3 && x <= field.right + 3 && y >= field.top - 3 && y <= field.bottom + 3;
        bool caret = inField && x >= caretX - 1 && x <= caretX + 1;
        if (!ring && !caret && rgb(typed, x, y) != rgb(expected, x, y) && ++differing <= 5)
          ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << rgb(typed, x, y) << " instead of "
                        << rgb(expected, x, y);
      }
    }
    EXPECT_EQ(differing, 0) << run.output;
  }
}

// Tools other than ours may declare a compressed movie a few bytes longer than its body: it
// plays as the exact one does. A plain movie must still declare its length exactly.
TEST_F(RunnerTest, CompressedMoviesLongerInTheHeaderThanTheBodyPlayAsTheExactOne) {
  swf::SwfMovie movie = BoxMovie();
  uint32_t exact = FileLengthField(movie.Write());
  std::vector<uint8_t> reference;
  for (uint32_t extra : {0u, 1u, 3u}) {
    SCOPED_TRACE(extra);
    swf::SwfMovie declared = movie;
    declared.ForceFileLength(exact + extra);
    std::string name = "declared" + std::to_string(extra);
    std::string path = Write((name + ".swf").c_str(), declared.Write(swf::Compression::Zlib));
    std::string out = directory + "/" + name;
    RunResult run = RunPlayer("--frames 1 --png last --out '" + out + "' '" + path + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels = ReadPng(out + "/last.png", &width, &height);
    ASSERT_EQ(width, 200u);
    ASSERT_EQ(height, 150u);
    if (extra == 0) reference = pixels;
    EXPECT_TRUE(pixels == reference) << "the frame differs from the exact movie's";
  }
  const uint8_t* red = &reference[(size_t(30) * 200 + 30) * 4];
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[2], 0);

  swf::SwfMovie plain = movie;
  plain.ForceFileLength(exact + 1);
  RunResult refused =
      RunPlayer("--png none --out '" + directory + "/plain' '" + Write("plain.swf", plain.Write()) + "'");
  EXPECT_EQ(refused.exitCode, 3) << refused.output;
  EXPECT_NE(refused.output.find("(corrupt)"), std::string::npos) << refused.output;
}

// A movie at 2/256 frames a second would take many minutes for three frames at its rate.
TEST_F(RunnerTest, FramesAreCountedNotTimedWhenFreeRunning) {
  std::string path = Write("slow.swf", BoxMovie(8, {0, 0, 4000, 3000}, 2).Write());
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunPlayer("--frames 3 --free-running --png none --out '" + directory + "/out' '" + path + "'");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(": 3 frames,"), std::string::npos) << run.output;
  EXPECT_LT(seconds, 60.0) << "the run followed the movie's rate";
}

// Stages far beyond any screen, and ones whose sizes wrap 16 bits, play scaled into the
// default plane instead of allocating their own; --size chooses the plane.
TEST_F(RunnerTest, AnyStagePlaysIntoABoundedPlane) {
  struct Case {
    const char* name;
    int32_t stageTwips;
    const char* size;
    uint32_t width;
    uint32_t height;
  };
  const Case cases[] = {
      {"two-to-the-thirty.swf", (1 << 30) - 1, "", 640, 480},
      {"16384-pixels.swf", 16384 * 20, "", 640, 480},
      {"65546-pixels.swf", 65546 * 20, "", 640, 480},
      {"65546-pixels-sized.swf", 65546 * 20, "--size 320x200", 320, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.name, BoxMovie(8, {0, 0, c.stageTwips, c.stageTwips}).Write());
    std::string out = directory + "/" + c.name + ".out";
    RunResult run =
        RunPlayer(std::string("--frames 2 --png last --stats ") + c.size + " --out '" + out + "' '" + path + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_FALSE(ReadPng(out + "/last.png", &width, &height).empty());
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    long peak = PeakKilobytes(run.output);
    EXPECT_GT(peak, 0) << run.output;
    EXPECT_LT(peak, 64 * 1024) << run.output;
  }
}

// A movie that stops on bad data says where; the player's debug lines show only with --verbose.
TEST_F(RunnerTest, AFailedMovieSaysWhereReadingStopped) {
  swf::Shape shape;
  for (int i = 0; i < 4; ++i) shape.AddFill(swf::FillStyle::Solid(swf::Color{10, 20, 30, 255}));
  shape.Fill1(7).Rectangle(0, 0, 400, 400);
  swf::Placement place;
  place.characterId = 1;
  swf::SwfMovie movie(8, {0, 0, 4000, 3000});
  movie.Add(swf::DefineShape(1, {0, 0, 400, 400}, shape)).Add(swf::PlaceObject2(place)).Add(swf::ShowFrame());
  std::string path = Write("bad-shape.swf", movie.Write());
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    RunResult run = RunPlayer(std::string("--frames 2 --png none ") + (verbose ? "--verbose " : "") + "--out '" +
                              directory + "/out' '" + path + "'");
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("RED ALERT: the movie stopped: tag 2 (DefineShape) at byte "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(": fill style index 7 of 4 (shape records, error 3)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\nD/") != std::string::npos, verbose) << run.output;
  }
}

}  // namespace

namespace {

// A stage of 100 x 50 pixels on blue with one text field bound to "greeting", drawn from the
// embedded DefineFont3 "Block3": each glyph is 10 px wide with a block of 7.5 x 9 px standing
// on the baseline, 22 px down; the first glyph starts 12 px from the left. Frame 2 sets the
// variable to "A" when changed is set. A second field of green "AB", 30 x 15 px, is turned
// 30 degrees clockwise about its corner, which stands at (68, 12) px.
constexpr double kRotatedCos = 0.8660254037844386, kRotatedSin = 0.5;
constexpr double kRotatedX = 68, kRotatedY = 12, kRotatedWidth = 30, kRotatedHeight = 15;
swf::SwfMovie BoundFieldMovie(bool changed) {
  swf::FontDefinition font = BlockFontDefinition(1, {uint16_t('A'), uint16_t('B')});
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {200, 200, 1800, 900};
  field.readOnly = true;
  field.useOutlines = true;
  field.fontId = 1;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.variableName = "greeting";
  swf::Placement place;
  place.characterId = 2;
  swf::EditTextDefinition turned = field;
  turned.id = 3;
  turned.bounds = {0, 0, int32_t(kRotatedWidth * 20), int32_t(kRotatedHeight * 20)};
  turned.textColor = swf::Color{0, 255, 0, 255};
  turned.variableName.clear();
  turned.initialText = "AB";
  swf::Placement turnedPlace;
  turnedPlace.characterId = 3;
  turnedPlace.depth = 2;
  const int32_t cosine = int32_t(kRotatedCos * 65536), sine = int32_t(kRotatedSin * 65536);
  turnedPlace.matrix = swf::Matrix::Make(cosine, sine, -sine, cosine, int32_t(kRotatedX * 20), int32_t(kRotatedY * 20));
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
      .Add(swf::DefineFont2(font))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::DefineEditText(turned))
      .Add(swf::PlaceObject2(turnedPlace))
      .Add(swf::ShowFrame());
  if (changed) {
    // push "greeting", "A"; setVariable; stop
    const swf::Bytes actions = {0x96, 0x0D, 0x00, 0x00, 'g', 'r',  'e',  'e',  't', 'i',
                                'n',  'g',  0x00, 0x00, 'A', 0x00, 0x1D, 0x07, 0x00};
    movie.Add(swf::DoAction(actions));
  }
  movie.Add(swf::ShowFrame());
  return movie;
}

// Whether the pixel is the field's red ink.
bool RedAt(const std::vector<uint8_t>& rgba, uint32_t width, int x, int y) {
  const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
  return p[0] == 255 && p[1] == 0 && p[2] == 0;
}

// Green ink of the turned field: how many pixels carry it, and how many of those lie more
// than a pixel outside its turned box.
struct TurnedInk {
  int inside = 0;
  int outside = 0;
};

TurnedInk TurnedFieldInk(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  TurnedInk ink;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      if (p[1] < 0x40 || p[0] > 0x40) continue;
      // Into the field's own axes, from the centre of the pixel.
      const double dx = x + 0.5 - kRotatedX, dy = y + 0.5 - kRotatedY;
      const double u = kRotatedCos * dx + kRotatedSin * dy, v = -kRotatedSin * dx + kRotatedCos * dy;
      const bool in = u > -1 && u < kRotatedWidth + 1 && v > -1 && v < kRotatedHeight + 1;
      ++(in ? ink.inside : ink.outside);
    }
  }
  return ink;
}

// --vars hands the movie its variables before the first frame: the bound field shows the
// value, and a frame action that changes it shows in the next frame's picture.
TEST_F(RunnerTest, VarsReachABoundTextField) {
  struct Case {
    bool changed;
    const char* vars;
    bool firstInk, secondInk;
  };
  for (Case c : {Case{false, "greeting=AB", true, true}, Case{false, "", false, false},
                 Case{true, "greeting=AB", true, false}}) {
    SCOPED_TRACE(std::string(c.vars) + (c.changed ? " changed" : ""));
    std::string path = Write("field.swf", BoundFieldMovie(c.changed).Write());
    std::string out = directory + "/field";
    std::string vars = c.vars[0] ? std::string("--vars '") + c.vars + "' " : std::string();
    RunResult run = RunPlayer("--frames 3 --png last " + vars + "--out '" + out + "' '" + path + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> last = ReadPng(out + "/last.png", &width, &height);
    ASSERT_EQ(width, 100u) << run.output;
    EXPECT_EQ(RedAt(last, width, 15, 17), c.firstInk);
    EXPECT_EQ(RedAt(last, width, 25, 17), c.secondInk);
    EXPECT_FALSE(RedAt(last, width, 21, 17)) << "between the glyphs";
    EXPECT_FALSE(RedAt(last, width, 15, 25)) << "below the line";
    // The turned field's glyphs lie inside its turned box and nowhere else.
    const TurnedInk ink = TurnedFieldInk(last, width, height);
    EXPECT_GT(ink.inside, 60);
    EXPECT_EQ(ink.outside, 0);
  }
}

// An HTML field of three block glyphs whose FONT tags colour the first green, the second
// with the field's own red, and the third (inside a nested FONT) white: each colour lands on
// its own glyph of the picture, 12, 22 and 32 px from the left.
TEST_F(RunnerTest, HtmlFontColoursLandOnTheirGlyphs) {
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {200, 200, 1800, 900};
  field.readOnly = true;
  field.useOutlines = true;
  field.html = true;
  field.fontId = 1;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.initialText =
      "<font color=\"#00FF00\">A</font>B<font color=\"#0000FF\"><font color=\"#FFFFFF\">A</font></font>";
  swf::Placement place;
  place.depth = 1;
  place.characterId = 2;
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 0, 255}))
      .Add(BlockFont(1, {uint16_t('A'), uint16_t('B')}))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame());
  std::string path = Write("html.swf", movie.Write());
  std::string out = directory + "/html";
  RunResult run = RunPlayer("--frames 2 --png last --out '" + out + "' '" + path + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> last = ReadPng(out + "/last.png", &width, &height);
  ASSERT_EQ(width, 100u) << run.output;
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &last[(size_t(y) * width + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(rgb(15, 17), 0x00FF00u);
  EXPECT_EQ(rgb(25, 17), 0xFF0000u);
  EXPECT_EQ(rgb(35, 17), 0xFFFFFFu);
  EXPECT_EQ(rgb(21, 17), 0x000000u) << "between the glyphs";
  EXPECT_EQ(rgb(45, 17), 0x000000u) << "after the text";
}

// A script-made bitmap as content uses it, played by the runner: the answers of its edge
// cases as trace lines, and the bitmap attached to the stage in the pictures.
TEST_F(RunnerTest, PlaysAScriptMadeBitmapIntoTraceLinesAndPictures) {
  using nativescript::CallMethodOn;
  using nativescript::NewObject;
  const std::string bitmap = "push \"b\"\ngetVariable\n";
  auto traced = [&](const std::string& method, const std::vector<std::string>& args) {
    return CallMethodOn(bitmap, method, args) + "trace\n";
  };
  const std::string program =
      NewObject("glint.display.BitmapData", {"2881", "1"}) + "trace\n" + "push \"b\"\n" +
      NewObject("glint.display.BitmapData", {"40", "30", "false", "65280"}) + "setVariable\n" +
      traced("getPixel", {"-1", "0"}) + traced("setPixel", {"25", "5", "16711680"}) +
      traced("getPixel32", {"25", "5"}) +
      traced("fillRect", {NewObject("glint.geom.Rectangle", {"-10", "-10", "20", "20"}), "255"}) +
      traced("getPixel", {"9", "9"}) + traced("getPixel", {"10", "10"}) + traced("draw", {"\"nowhere\""}) +
      traced("draw", {bitmap, "push 0\ninitObject\n"}) + traced("noise", {"1"}) +
      CallMethodOn("push \"_root\"\ngetVariable\n", "attachBitmap", {bitmap, "1"}) + "pop\n" + "push \"c\"\n" +
      NewObject("glint.display.BitmapData", {"4", "4"}) + "setVariable\n" +
      CallMethodOn("push \"c\"\ngetVariable\n", "dispose", {}) + "pop\n" +
      "push \"c\"\ngetVariable\npush \"width\"\ngetMember\ntrace\nstop\nend";
  actionasm::AssembleResult assembled = actionasm::Assemble(program);
  ASSERT_TRUE(assembled.ok) << assembled.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 2000, 1500});
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DoAction(assembled.bytes))
      .Add(swf::ShowFrame());
  std::string path = Write("bitmap.swf", movie.Write());
  std::string out = directory + "/frames";
  RunResult run = RunPlayer("--frames 2 --out '" + out + "' '" + path + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string traces = LinesAfter(run.output, "GLINT_TRACE: ", ';');
  EXPECT_EQ(traces, "undefined;-1;0;4294901760;0;255;65280;-2;-4;-1;-1;") << run.output;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels = ReadPng(out + "/last.png", &width, &height);
  ASSERT_EQ(width, 100u);
  ASSERT_EQ(height, 75u);
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * width + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(rgb(5, 5), 0x0000FFu) << "the filled corner of the bitmap";
  EXPECT_EQ(rgb(25, 5), 0xFF0000u) << "the pixel set";
  EXPECT_EQ(rgb(30, 20), 0x00FF00u) << "the bitmap's own colour";
  EXPECT_EQ(rgb(60, 50), 0xFFFFFFu) << "the stage beside the bitmap";
}

// A stage of 200 x 150 pixels on blue holding red Block3 fields (text 2 px in from a field's
// left edge; line n stands on 12 + 15 n px below its top): a bordered two-line field at
// (10, 10); a wrapping field at (100, 10), 30 px wide, so "AB AB AB" takes three lines; a
// right-aligned "AB" at (10, 50); a password field holding "AB" at (10, 85) beside a field of
// "**" at (60, 85); a bordered auto-sized "AB" at (100, 85); a device-font field at (150, 10);
// and a clip of a bordered "AB" field placed cached at (10, 120) and uncached at (100, 120).
// Frame 2 moves the cached clip to (55, 120) and stops.
constexpr int kClipTop = 120, kCachedLeft = 10, kUncachedLeft = 100, kMovedLeft = 55;
constexpr int kClipWidth = 40, kClipHeight = 25;
swf::SwfMovie TextFieldsMovie() {
  constexpr uint16_t kFont = 1, kDeviceFont = 20, kClip = 30;
  swf::EditTextDefinition base;
  base.readOnly = true;
  base.useOutlines = true;
  base.fontId = kFont;
  base.fontHeight = 256;
  base.textColor = swf::Color{255, 0, 0, 255};
  auto field = [&](uint16_t id, swf::Rect bounds, const char* text) {
    swf::EditTextDefinition made = base;
    made.id = id;
    made.bounds = bounds;
    made.initialText = text;
    return made;
  };
  swf::EditTextDefinition bordered = field(2, {200, 200, 1800, 900}, "AA\nA");
  bordered.border = true;
  bordered.multiline = true;
  swf::EditTextDefinition wrapped = field(3, {2000, 200, 2600, 1400}, "AB AB AB");
  wrapped.multiline = true;
  wrapped.wordWrap = true;
  swf::EditTextDefinition right = field(4, {200, 1000, 1800, 1600}, "AB");
  right.layout = swf::EditTextLayout{1, 0, 0, 0, 0};
  swf::EditTextDefinition password = field(5, {200, 1700, 1000, 2300}, "AB");
  password.password = true;
  swf::EditTextDefinition stars = field(6, {1200, 1700, 2000, 2300}, "**");
  swf::EditTextDefinition sized = field(7, {2000, 1700, 3800, 2300}, "AB");
  sized.autoSize = true;
  sized.border = true;
  swf::EditTextDefinition inClip = field(8, {0, 0, kClipWidth * 20, kClipHeight * 20}, "AB");
  inClip.border = true;
  swf::EditTextDefinition device = field(9, {3000, 200, 3900, 900}, "AB");
  device.useOutlines = false;
  device.fontId = kDeviceFont;
  swf::FontDefinition deviceFont;
  deviceFont.id = kDeviceFont;
  deviceFont.fontVersion = 2;
  deviceFont.name = "_sans";

  swf::SwfMovie movie(8, {0, 0, 4000, 3000});
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
      .Add(BlockFont(kFont, {uint16_t('*'), uint16_t('A'), uint16_t('B')}))
      .Add(swf::DefineFont2(deviceFont));
  uint16_t depth = 1;
  for (const swf::EditTextDefinition& each : {bordered, wrapped, right, password, stars, sized, device}) {
    movie.Add(swf::DefineEditText(each)).Add(Place(each.id, depth++));
  }
  movie.Add(swf::DefineEditText(inClip))
      .Add(swf::DefineSprite(kClip, {Place(inClip.id, 1), swf::ShowFrame()}))
      .Add(swf::PlaceObject3(
          NewPlacement(kClip, 20, swf::Matrix::Translate(kCachedLeft * 20, kClipTop * 20), /*cached=*/true)))
      .Add(Place(kClip, 21, swf::Matrix::Translate(kUncachedLeft * 20, kClipTop * 20)))
      .Add(swf::ShowFrame())
      .Add(swf::PlaceObject2(MovedPlacement(20, swf::Matrix::Translate(kMovedLeft * 20, kClipTop * 20))))
      .Add(swf::DoAction({0x07, 0x00}))  // stop
      .Add(swf::ShowFrame());
  return movie;
}

// Every kind of field the movie makes, as the runner's pictures show them: exact border and
// background pixels, ink on the lines it belongs to and nowhere else, the password field the
// same as a field of asterisks, and a cached clip the same as its uncached copy before and
// after it moves.
TEST_F(RunnerTest, TextFieldsOfEveryKindInThePictures) {
  std::string path = Write("fields.swf", TextFieldsMovie().Write());
  std::string out = directory + "/fields";
  RunResult run = RunPlayer("--frames 3 --out '" + out + "' '" + path + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> first = ReadPng(out + "/frame-00001.png", &width, &height);
  ASSERT_EQ(width, 200u) << run.output;
  ASSERT_EQ(height, 150u);
  // The runner draws more often than this movie's rate: the last picture shows frame 2.
  std::vector<uint8_t> second = ReadPng(out + "/last.png", &width, &height);
  ASSERT_EQ(second.size(), first.size()) << run.output;
  auto rgb = [&](const std::vector<uint8_t>& picture, int x, int y) {
    const uint8_t* p = &picture[(size_t(y) * width + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  constexpr uint32_t kStage = 0x0000FF, kInk = 0xFF0000, kBackground = 0xFFFFFF, kBorder = 0x000000;
  struct Expected {
    const char* what;
    int x, y;
    uint32_t colour;
  };
  const Expected expected[] = {
      {"stage beside the bordered field", 5, 5, kStage},
      {"top border", 50, 10, kBorder},
      {"left border", 10, 25, kBorder},
      {"background", 60, 17, kBackground},
      {"background between the lines", 50, 25, kBackground},
      {"line 0, glyph 0", 15, 17, kInk},
      {"line 0, glyph 1", 25, 17, kInk},
      {"line 1, glyph 0", 15, 32, kInk},
      {"no glyph 1 on line 1", 25, 32, kBackground},
      {"above line 0", 15, 11, kBackground},
      {"between glyphs", 21, 17, kBackground},
      {"wrapped line 0", 105, 17, kInk},
      {"wrapped line 1", 105, 32, kInk},
      {"wrapped line 2", 105, 47, kInk},
      {"wrapped lines hold two glyphs", 125, 17, kStage},
      {"between wrapped lines", 105, 25, kStage},
      {"right-aligned A", 72, 57, kInk},
      {"right-aligned B", 82, 57, kInk},
      {"nothing at the left of the right-aligned field", 15, 57, kStage},
      {"auto-sized ink", 105, 92, kInk},
      {"inside the shrunk box", 120, 95, kBackground},
      {"beyond the shrunk box", 127, 95, kStage},
      {"below the shrunk box", 110, 108, kStage},
  };
  for (const Expected& e : expected)
    EXPECT_EQ(rgb(first, e.x, e.y), e.colour) << e.what << " at " << e.x << ", " << e.y << std::hex;
  EXPECT_NE(rgb(first, 124, 95), kStage) << "the shrunk box's right side";

  // Pixels of a region against another region's, counting the ones that differ.
  auto differing = [&](const std::vector<uint8_t>& a, int ax, int ay, const std::vector<uint8_t>& b, int bx, int by,
                       int w, int h) {
    int count = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rgb(a, ax + x, ay + y) != rgb(b, bx + x, by + y) && ++count <= 3)
          ADD_FAILURE() << std::hex << rgb(a, ax + x, ay + y) << " at " << std::dec << ax + x << ", " << ay + y
                        << " against " << std::hex << rgb(b, bx + x, by + y);
    return count;
  };
  int ink = 0;
  for (int x = 10; x < 50; ++x) ink += rgb(first, x, 92) == kInk;
  EXPECT_GT(ink, 10) << "the password field shows its asterisks";
  EXPECT_EQ(differing(first, 10, 85, first, 60, 85, 40, 30), 0) << "password field against a field of asterisks";

  const int margin = 2;  // the border's shading just outside the field
  const int w = kClipWidth + 2 * margin, h = kClipHeight + 2 * margin;
  EXPECT_EQ(
      differing(first, kCachedLeft - margin, kClipTop - margin, first, kUncachedLeft - margin, kClipTop - margin, w, h),
      0)
      << "cached clip against its uncached copy";
  EXPECT_EQ(
      differing(second, kMovedLeft - margin, kClipTop - margin, first, kUncachedLeft - margin, kClipTop - margin, w, h),
      0)
      << "the moved cached clip";
  for (int x = kCachedLeft - margin; x < kMovedLeft - margin; ++x)
    EXPECT_EQ(rgb(second, x, kClipTop + 10), kStage) << "left behind at " << x;
}

// Selection on an input field, played by the runner: a frame action focuses the field "tf"
// and selects characters 2 to 5; the trace lines give that run and the field's path.
TEST_F(RunnerTest, SelectionOfAFocusedInputFieldInTraceLines) {
  using nativescript::CallAndDrop;
  using nativescript::TraceResultOf;
  const std::string selection = "push \"Selection\"\ngetVariable\n";
  const std::string program =
      CallAndDrop(selection, "setFocus", {"\"tf\""}) + CallAndDrop(selection, "setSelection", {"2", "5"}) +
      TraceResultOf(selection, "getBeginIndex", {}) + TraceResultOf(selection, "getEndIndex", {}) +
      TraceResultOf(selection, "getFocus", {}) + "stop\nend";
  actionasm::AssembleResult assembled = actionasm::Assemble(program);
  ASSERT_TRUE(assembled.ok) << assembled.ErrorText();
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {0, 0, 1600, 400};
  field.useOutlines = true;
  field.fontId = 1;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.variableName = "entry";
  field.initialText = "ABABABAB";
  swf::Placement place = NewPlacement(2, 1, swf::Matrix::Translate(200, 200));
  place.name = "tf";
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(BlockFont(1, {uint16_t('A'), uint16_t('B')}))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(assembled.bytes))
      .Add(swf::ShowFrame());
  Write("selection.swf", movie.Write());
  // Played from the test's own folder, where the pictures of the plain invocation go.
  RunResult run;
  run.output = runnerprocess::RunCommand(
      "cd '" + directory + "' && " + VIREO_PLAY_PATH + " selection.swf --frames 3 2>&1", &run.exitCode);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(LinesAfter(run.output, "GLINT_TRACE: ", ';'), "2;5;_level0.tf;") << run.output;
}

}  // namespace
