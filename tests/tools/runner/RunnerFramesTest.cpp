// The runner counted in movie frames: exact frame counts and pictures named by frame whatever
// the pacing, input made at a movie frame (keys, pointer clicks), the requests a movie makes of
// its page on standard output, and the reason and exit status of every refusal, on standard
// error, with outputs checked before anything plays.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "samplegen/SampleMovies.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

namespace runner_frames_test {

struct Outcome {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// How often text stands in output.
int Count(const std::string& output, const std::string& text) {
  int count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

swf::Bytes Assembled(const std::string& source) {
  actionasm::AssembleResult code = actionasm::Assemble(source);
  EXPECT_TRUE(code.ok) << code.ErrorText();
  return code.bytes;
}

// A blue stage of 200 x 150 pixels with a red square from (20, 20) to (60, 60) pixels: a button
// named "b" whose onRelease traces "released", and the script of the first frame run after
// that. Five frames.
swf::SwfMovie ButtonMovie(const std::string& script = "") {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{255, 0, 0, 255})).Fill1(1).Rectangle(400, 400, 1200, 1200);
  swf::Button2Definition button;
  button.id = 2;
  swf::ButtonRecord record;
  record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
  record.characterId = 1;
  button.records.push_back(record);
  swf::Placement place = NewPlacement(2, 1);
  place.name = "b";
  swf::SwfMovie movie(8, {0, 0, 4000, 3000}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
      .Add(swf::DefineShape(1, {400, 400, 1200, 1200}, square))
      .Add(swf::DefineButton2(button))
      .Add(swf::PlaceObject2(place))
      .Add(swf::DoAction(Assembled("push \"b\"\ngetVariable\npush \"onRelease\"\nfunction () {\n"
                                   "push \"released\"\ntrace\n}\nsetMember\n" +
                                   script + "end")));
  for (int i = 0; i < 5; ++i) movie.Add(swf::ShowFrame());
  return movie;
}

// Frames that trace their number, "frame 1" to "frame N".
swf::SwfMovie CountingMovie(int frames) {
  swf::SwfMovie movie(8, {0, 0, 2000, 2000}, 0x1800);
  for (int i = 1; i <= frames; ++i) {
    movie.Add(swf::DoAction(Assembled("push \"frame " + std::to_string(i) + "\"\ntrace\nend")));
    movie.Add(swf::ShowFrame());
  }
  return movie;
}

class RunnerFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-frames-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = directory + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // The runner with the arguments, its two outputs apart; a prefix such as "timeout 60 " bounds
  // a run that might not end.
  Outcome Play(const std::string& arguments, const std::string& prefix = "") {
    Outcome run;
    std::string errors = directory + "/stderr.txt";
    run.out =
        runnerprocess::RunCommand(prefix + VIREO_PLAY_PATH + " " + arguments + " 2>'" + errors + "'", &run.exitCode);
    run.err = ReadText(errors);
    return run;
  }

  std::string directory;
};

// The sample's 24 frames: each trace once, one picture per movie frame named by it, the same
// pictures in real time and free-running, and last.png the 24th; standard output holds only
// the movie's lines.
TEST_F(RunnerFramesTest, FramesArePlayedExactlyAndPicturedByMovieFrame) {
  std::vector<std::string> timed;
  for (const char* pacing : {"", "--free-running "}) {
    SCOPED_TRACE(pacing);
    std::string out = directory + "/" + (*pacing != '\0' ? "free" : "timed");
    Outcome run = Play(std::string("--frames 24 ") + pacing + "--out '" + out + "' " VIREO_SAMPLE_PATH);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string("GLINT_TRACE: ") + samplegen::kSampleFirstTrace +
                           "\nGLINT_TRACE: " + "Vireo sample movie: last frame\n")
        << run.err;
    EXPECT_NE(run.err.find(": 24 frames,"), std::string::npos) << run.err;
    for (int frame = 1; frame <= 25; ++frame) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
      EXPECT_EQ(Exists(out + name), frame <= 24) << name;
      if (*pacing == '\0') {
        timed.push_back(ReadText(out + name));
      } else if (frame <= 24) {
        EXPECT_TRUE(ReadText(out + name) == timed[size_t(frame - 1)]) << name << " differs with the pacing";
      }
    }
    EXPECT_TRUE(ReadText(out + "/last.png") == ReadText(out + "/frame-00024.png"));
    EXPECT_FALSE(ReadText(out + "/frame-00001.png") == ReadText(out + "/frame-00024.png"));
  }
}

// Frame lists, and a reused folder: its earlier frames go, other files stay; the player's own
// files go to the base directory, not among the pictures.
TEST_F(RunnerFramesTest, AFrameListWritesThoseFramesIntoACleanedFolder) {
  std::string movie = Write("count.swf", CountingMovie(30).Write());
  std::string out = directory + "/out";
  ASSERT_EQ(Play("--frames 3 --out '" + out + "' '" + movie + "'").exitCode, 0);
  std::ofstream(out + "/notes.txt") << "kept";
  Outcome run = Play("--frames 20 --free-running --png 12,1 --out '" + out + "' '" + movie + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.out, "GLINT_TRACE: frame "), 20) << run.out;
  EXPECT_EQ(Count(run.out, "GLINT_TRACE: frame 20\n"), 1) << run.out;
  for (int frame : {1, 2, 3, 11, 12, 13, 20})
    EXPECT_EQ(Exists(out + "/frame-000" + (frame < 10 ? "0" : "") + std::to_string(frame) + ".png"),
              frame == 1 || frame == 12)
        << frame;
  EXPECT_TRUE(Exists(out + "/last.png"));
  EXPECT_TRUE(Exists(out + "/notes.txt"));
  EXPECT_FALSE(Exists(out + "/shared-objects"));
  EXPECT_TRUE(Exists(out + ".store"));
  Outcome based = Play("--frames 1 --png none --base '" + directory + "/base' --out '" + out + "' '" + movie + "'");
  ASSERT_EQ(based.exitCode, 0) << based.err;
  EXPECT_TRUE(Exists(directory + "/base"));
}

// A click at a movie frame presses the button under it, also at the run's last frame; a click
// beside it and a move alone do not; input at a frame never played is reported.
// --until ends a run at the frame that traces the whole line, as its frame count would; a
// line the movie never traces in full leaves the run to its frames.
TEST_F(RunnerFramesTest, ARunEndsWhenTheMovieTracesTheLineItWaitsFor) {
  std::string movie = Write("count.swf", CountingMovie(60).Write());
  Outcome run = Play("--frames 60 --png last --until 'frame 5' --out '" + directory + "/out' '" + movie + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.out, "GLINT_TRACE: frame 5\n"), 1) << run.out;
  EXPECT_EQ(Count(run.out, "GLINT_TRACE: frame 60\n"), 0) << run.out;
  EXPECT_TRUE(Exists(directory + "/out/last.png"));
  run = Play("--frames 8 --png none --until 'frame' --out '" + directory + "/out' '" + movie + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.out, "GLINT_TRACE: frame "), 8) << run.out;
}

TEST_F(RunnerFramesTest, AClickAtAFramePressesTheButtonThere) {
  std::string movie = Write("button.swf", ButtonMovie().Write());
  struct Case {
    const char* input;
    int released;
  };
  const Case cases[] = {
      {"--click 2:40,40", 1},
      {"--click 4:40,40", 1},  // the last frame
      {"--click 2:40,40 --click 3:25,55", 2},
      {"--click 2:100,100", 0},
      {"--move 2:40,40", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome run =
        Play(std::string("--frames 4 --png none ") + c.input + " --out '" + directory + "/out' '" + movie + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Count(run.out, "GLINT_TRACE: released\n"), c.released) << run.out << run.err;
    EXPECT_EQ(run.err.find("not made"), std::string::npos) << run.err;
  }
  Outcome late = Play("--frames 4 --png none --click 9:40,40 --out '" + directory + "/out' '" + movie + "'");
  EXPECT_EQ(late.exitCode, 0) << late.err;
  EXPECT_NE(late.err.find("warning: 1 input not made: the movie played only 4 frames"), std::string::npos) << late.err;
}

// A Key listener that traces "key" and the character of each key it hears, from the first
// frame on.
const char kKeyListener[] =
    "push \"keys\", 0, \"Object\"\nnewObject\nsetVariable\n"
    "push \"keys\"\ngetVariable\npush \"onKeyDown\"\nfunction () {\n"
    "push \"key \", 0, \"Key\"\ngetVariable\npush \"getAscii\"\ncallMethod\nadd2\ntrace\n}\nsetMember\n"
    "push \"keys\"\ngetVariable\npush 1, \"Key\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";

// An input field "tf" bound to the variable "entry", which the first frame focuses when asked
// to: each of five frames traces the variable and the field's text.
swf::SwfMovie FieldMovie(bool focused) {
  swf::EditTextDefinition field;
  field.id = 1;
  field.bounds = {200, 200, 3800, 800};
  field.border = true;
  field.fontHeight = 400;
  field.textColor = swf::Color{0, 0, 0, 255};
  field.variableName = "entry";
  field.initialText = "";
  swf::Placement place = NewPlacement(1, 1);
  place.name = "tf";
  swf::SwfMovie movie(8, {0, 0, 4000, 1000}, 0x0C00);
  movie.Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(place))
      .Add(swf::DoAction(Assembled(std::string(kKeyListener) +
                                   (focused ? "push \"tf\", 1, \"Selection\"\ngetVariable\npush \"setFocus\"\n"
                                              "callMethod\npop\n"
                                            : "") +
                                   "end")));
  for (int i = 0; i < 5; ++i) {
    movie
        .Add(swf::DoAction(Assembled("push \"entry \", \"entry\"\ngetVariable\nadd2\n"
                                     "push \" text \"\nadd2\npush \"tf\"\ngetVariable\npush \"text\"\n"
                                     "getMember\nadd2\ntrace\nend")))
        .Add(swf::ShowFrame());
  }
  return movie;
}

// --type types into the field that has the focus as a remote's user does: Enter opens it,
// the text goes in and Enter closes it again, all at the frame given, so that the field and
// its variable hold the text at the next frame; the characters are the field's, not keys a
// Key listener hears. The focus may come from a script or from a key pressed just before at
// the same frame. With a button focused instead, --type presses no Enter: the button stays
// unpressed and a Key listener hears the characters.
TEST_F(RunnerFramesTest, TypingFillsTheFocusedFieldAndPressesNothingElse) {
  const struct {
    bool focused;
    const char* input;
  } fields[] = {
      {true, "--type 3:hello"},
      {false, "--press 3:Key.DOWN --type 3:hello"},
  };
  for (const auto& c : fields) {
    SCOPED_TRACE(c.input);
    std::string field = Write("field.swf", FieldMovie(c.focused).Write());
    Outcome typed =
        Play(std::string("--frames 5 --png none ") + c.input + " --out '" + directory + "/out' '" + field + "'");
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_EQ(Count(typed.out, "GLINT_TRACE: entry  text \n"), 3) << typed.out;
    EXPECT_EQ(Count(typed.out, "GLINT_TRACE: entry hello text hello\n"), 2) << typed.out;
    EXPECT_EQ(Count(typed.out, "GLINT_TRACE: key 104\n"), 0) << typed.out;
  }

  std::string button = Write(
      "button.swf", ButtonMovie(std::string(kKeyListener) + "push \"b\"\ngetVariable\npush \"onPress\"\nfunction () {\n"
                                                            "push \"pressed\"\ntrace\n}\nsetMember\n")
                        .Write());
  const struct {
    const char* input;
    int pressed;
    const char* heard;
  } cases[] = {
      {"--press 2:Key.DOWN --press 3:Key.ENTER", 1, ""},
      {"--press 2:Key.DOWN --type 3:hi", 0, "GLINT_TRACE: key 104\nGLINT_TRACE: key 105\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome run =
        Play(std::string("--frames 4 --png none ") + c.input + " --out '" + directory + "/out' '" + button + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Count(run.out, "GLINT_TRACE: pressed\n"), c.pressed) << run.out;
    EXPECT_EQ(Count(run.out, "GLINT_TRACE: released\n"), c.pressed) << run.out;
    EXPECT_NE(run.out.find(c.heard), std::string::npos) << run.out;
  }
}

// --click and --move name stage pixels whatever the plane's size: a Mouse listener traces
// _xmouse and _ymouse of a 100-pixel clip at (100, 50) on a stage of 200 x 150 pixels, and the
// clip's onPress traces "pressed". The same point reaches the same clip at the same place on a
// plane of the stage's size, twice or half as large, and one of another shape, where the stage
// is centred.
TEST_F(RunnerFramesTest, PointerInputNamesStagePixelsWhateverThePlaneSize) {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{255, 0, 0, 255})).Fill1(1).Rectangle(0, 0, 2000, 2000);
  swf::SwfMovie movie(8, {0, 0, 4000, 3000}, 0x0C00);
  swf::Placement clip = NewPlacement(3, 1, swf::Matrix::Translate(2000, 1000));
  clip.name = "mc";
  const std::string traceMouse =
      "push \"mc\"\ngetVariable\npush \"_xmouse\"\ngetMember\nadd2\npush \",\"\nadd2\n"
      "push \"mc\"\ngetVariable\npush \"_ymouse\"\ngetMember\nadd2\ntrace\n";
  movie.Add(swf::DefineShape(1, {0, 0, 2000, 2000}, square))
      .Add(swf::DefineSprite(3, {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}))
      .Add(swf::PlaceObject2(clip))
      .Add(swf::DoAction(
          Assembled("push \"listener\", 0, \"Object\"\nnewObject\nsetVariable\n"
                    "push \"listener\"\ngetVariable\npush \"onMouseDown\"\nfunction () {\npush \"down \"\n" +
                    traceMouse +
                    "}\nsetMember\n"
                    "push \"listener\"\ngetVariable\npush \"onMouseMove\"\nfunction () {\npush \"moved \"\n" +
                    traceMouse +
                    "}\nsetMember\n"
                    "push \"listener\"\ngetVariable\npush 1, \"Mouse\"\ngetVariable\npush \"addListener\"\n"
                    "callMethod\npop\n"
                    "push \"mc\"\ngetVariable\npush \"onPress\"\nfunction () {\npush \"pressed\"\ntrace\n}\nsetMember\n"
                    "end")));
  for (int i = 0; i < 4; ++i) movie.Add(swf::ShowFrame());
  std::string path = Write("pointer.swf", movie.Write());
  const std::vector<std::string> traced = {"moved 50,50", "moved 98,98", "down 98,98", "pressed",
                                           "moved 50,50", "down 50,50",  "pressed"};
  for (const char* size : {"", "--size 400x300 ", "--size 100x75 ", "--size 400x150 ", "--size 200x300 "}) {
    SCOPED_TRACE(size);
    Outcome run =
        Play(std::string("--frames 4 --png none ") + size +
             "--move 2:150,100 --click 3:198,148 --click 4:150,100 --out '" + directory + "/out' '" + path + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(runnerprocess::TracedLines(run.out), traced) << run.out;
  }
}

// getURL and fscommand, from actions and from script, come out as lines of their own on
// standard output; --no-calls keeps them back.
TEST_F(RunnerFramesTest, RequestsOfThePageComeOutAsLines) {
  swf::SwfMovie movie(8, {0, 0, 2000, 2000});
  movie
      .Add(swf::DoAction(Assembled("getUrl \"http://example.com/page\" \"_blank\"\n"
                                   "getUrl \"FSCommand:quit\" \"now\"\n"
                                   "push \"fscommand\"\ngetVariable\npop\n"
                                   "push \"b c\", \"showmenu\", 2, \"fscommand\"\ncallFunction\npop\n"
                                   "push \"http://example.com/two\", \"_self\"\ngetUrl2\n"
                                   "push \"done\"\ntrace\nstop\nend")))
      .Add(swf::ShowFrame());
  std::string path = Write("calls.swf", movie.Write());
  Outcome run = Play("--frames 2 --png none --out '" + directory + "/out' '" + path + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("GLINT_URL: http://example.com/page _blank\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GLINT_FSCOMMAND: quit now\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GLINT_URL: http://example.com/two _self\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GLINT_TRACE: done\n"), std::string::npos) << run.out;
  Outcome quiet = Play("--frames 2 --png none --no-calls --out '" + directory + "/out' '" + path + "'");
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "GLINT_TRACE: done\n");
}

// Each refusal names its reason on standard error, with its documented status, and writes
// nothing on standard output.
TEST_F(RunnerFramesTest, EveryRefusalNamesItsReason) {
  swf::SwfMovie box(8, {0, 0, 2000, 2000});
  box.Add(swf::DoAction(Assembled("push \"played\"\ntrace\nend"))).Add(swf::ShowFrame());
  swf::Bytes plain = box.Write();
  swf::Bytes cut(plain.begin(), plain.end() - 1);
  size_t headerEnd = 8 + (5 + 4 * size_t(plain[8] >> 3) + 7) / 8 + 4;
  swf::Bytes garbage(plain.begin(), plain.begin() + std::ptrdiff_t(headerEnd));
  garbage.resize(plain.size(), 0xEE);
  swf::SwfMovie abc(8, {0, 0, 2000, 2000});
  abc.Add(swf::RawTag(82, {1, 0, 0, 0, 'm', 0, 0x10, 0, 0x2E, 0})).Add(swf::ShowFrame());
  std::string movie = Write("box.swf", plain);
  std::string file = Write("file.txt", {'x'});
  mkdir((directory + "/sound.wav").c_str(), 0755);
  struct Case {
    std::string arguments;
    int exitCode;
    std::string reason;
  };
  const Case cases[] = {
      {"'" + Write("cut.swf", cut) + "'", 3,
       "(corrupt): its header says " + std::to_string(plain.size()) + " bytes, the file has " +
           std::to_string(cut.size())},
      {"'" + Write("garbage.swf", garbage) + "'", 3, "corrupt"},
      {"'" + Write("abc.swf", abc.Write()) + "'", 3,
       "holds code for the newer script engine, which this player does not run"},
      {"--wav '" + directory + "/sound.wav' '" + movie + "'", 1, "cannot record to " + directory + "/sound.wav"},
      {"--wav '" + directory + "/absent/sound.wav' '" + movie + "'", 1, "cannot record to "},
      {"--out '" + file + "' '" + movie + "'", 1, "is a file, not a directory"},
      {"--base '" + file + "' '" + movie + "'", 1, "is a file, not a directory"},
      {"--until '' '" + movie + "'", 1, "--until takes one line of the movie's trace output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome run = Play("--frames 2 --png none --out '" + directory + "/out' " + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing may play before a refusal";
  }
  // A silent movie leaves a valid WAV file without samples, not what an earlier run left there,
  // and the summary says it holds no sound.
  Write("ok.wav", std::vector<uint8_t>(100, 'x'));
  Outcome played =
      Play("--frames 2 --png none --wav '" + directory + "/ok.wav' --out '" + directory + "/out' '" + movie + "'");
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(played.out, "GLINT_TRACE: played\n");
  EXPECT_NE(
      played.err.find(", no sound (" + directory + "/ok.wav is empty), 0 errors and 0 warnings from the player\n"),
      std::string::npos)
      << played.err;
  std::string wav = ReadText(directory + "/ok.wav");
  ASSERT_EQ(wav.size(), 44u) << "a header and no samples";
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(wav.data());
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, 36) << "the RIFF size";
  EXPECT_EQ(bytes[20] | bytes[21] << 8, 1) << "PCM";
  EXPECT_EQ(bytes[40] | bytes[41] << 8 | bytes[42] << 16 | bytes[43] << 24, 0) << "the data size";
}

// Free-running, --seconds is movie time: the frames of that many seconds at the movie's rate,
// as --frames would play them, whatever the wall clock says.
TEST_F(RunnerFramesTest, SecondsOfAFreeRunAreMovieTime) {
  std::string movie = Write("count.swf", CountingMovie(30).Write());
  Outcome run = Play("--seconds 0.5 --free-running --png none --out '" + directory + "/out' '" + movie + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string traced;
  for (int i = 1; i <= 12; ++i) traced += "GLINT_TRACE: frame " + std::to_string(i) + "\n";
  EXPECT_EQ(run.out, traced) << "half a second at 24 frames a second";
  EXPECT_NE(run.err.find(": 12 frames,"), std::string::npos) << run.err;
}

// RGBA pixels of a PNG file; empty when it cannot be read.
std::vector<uint8_t> PngPixels(const std::string& path, uint32_t* width) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  return pixels;
}

// A 20 x 20 pixel PNG: green on the left half, red on the right.
std::vector<uint8_t> TwoColourPng() {
  std::vector<uint8_t> rgba(20 * 20 * 4);
  for (size_t i = 0; i < 20 * 20; ++i) {
    bool left = i % 20 < 10;
    rgba[i * 4] = left ? 0 : 255;
    rgba[i * 4 + 1] = left ? 255 : 0;
    rgba[i * 4 + 3] = 255;
  }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = 20;
  image.height = 20;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<uint8_t> png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr));
  png.resize(size);
  return png;
}

// PNG data in a DefineBitsJPEG2 tag, as some writers make: the host's image decoder shows it;
// without it (and for data that is not a whole PNG) the bitmap draws nothing, with one warning
// that names the tag.
TEST_F(RunnerFramesTest, PngDataInAJpegTagIsDecodedByTheHostOrDrawsNothing) {
  std::vector<uint8_t> png = TwoColourPng();
  std::vector<uint8_t> cut(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
  auto movieOf = [](const std::vector<uint8_t>& image) {
    swf::SwfMovie movie(8, {0, 0, 800, 800}, 0x0C00);
    swf::Shape picture;
    picture
        .AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(20 << 16, 20 << 16), swf::kFillNonSmoothedClippedBitmap))
        .Fill1(1)
        .Rectangle(0, 0, 400, 400);
    swf::Placement place = NewPlacement(1, 1);
    movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 255, 255}))
        .Add(swf::DefineBitsJPEG2(2, image))
        .Add(swf::DefineShape(1, {0, 0, 400, 400}, picture))
        .Add(swf::PlaceObject2(place));
    for (int i = 0; i < 4; ++i) movie.Add(swf::ShowFrame());
    return movie.Write();
  };
  struct Case {
    const char* name;
    const std::vector<uint8_t>& image;
    const char* options;
    uint32_t left;   // 0xRRGGBB at (5, 5)
    uint32_t right;  // at (15, 5)
  };
  const Case cases[] = {
      {"host", png, "", 0x00FF00, 0xFF0000},
      {"engine", png, "--engine-images", 0x0000FF, 0x0000FF},
      {"cut", cut, "", 0x0000FF, 0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string movie = Write(std::string(c.name) + ".swf", movieOf(c.image));
    std::string out = directory + "/" + c.name;
    Outcome run = Play(std::string("--frames 4 --png last ") + c.options + " --out '" + out + "' '" + movie + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    uint32_t width = 0;
    std::vector<uint8_t> pixels = PngPixels(out + "/last.png", &width);
    ASSERT_EQ(width, 40u);
    auto rgb = [&](int x, int y) {
      const uint8_t* p = &pixels[(size_t(y) * width + size_t(x)) * 4];
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(rgb(5, 5), c.left) << std::hex << rgb(5, 5);
    EXPECT_EQ(rgb(15, 5), c.right) << std::hex << rgb(15, 5);
    bool decoded = c.left != 0x0000FF;
    EXPECT_EQ(Count(run.err, "warning: tag 21 (DefineBitsJPEG2) of bitmap 2"), decoded ? 0 : 1) << run.err;
    EXPECT_EQ(Count(run.err, "ALERT"), 0) << run.err;
    EXPECT_EQ(Count(run.err, decoded ? ", 0 errors and 0 warnings from the player\n"
                                     : ", 0 errors and 1 warning from the player\n"),
              1)
        << run.err;
  }
}

// play.sh must know every option that takes a value, or it takes the value for the movie; the
// README's runner section names every option.
TEST_F(RunnerFramesTest, PlayScriptAndReadmeKnowEveryOption) {
  std::string root = VIREO_SAMPLE_PATH;
  root = root.substr(0, root.rfind("/examples/"));
  std::string script = ReadText(root + "/scripts/play.sh");
  std::string readme = ReadText(root + "/README.md");
  size_t valueList = script.find("--frames|");
  ASSERT_NE(valueList, std::string::npos);
  std::string takesValue = "|" + script.substr(valueList, script.find(')', valueList) - valueList) + "|";
  Outcome help = Play("--help");
  ASSERT_EQ(help.exitCode, 0);
  int options = 0;
  for (size_t at = help.out.find("\n  --"); at != std::string::npos; at = help.out.find("\n  --", at + 1)) {
    size_t nameEnd = help.out.find_first_of(" \n", at + 3);
    std::string option = help.out.substr(at + 3, nameEnd - at - 3);
    bool value = help.out[nameEnd] == ' ' && std::isupper(static_cast<unsigned char>(help.out[nameEnd + 1]));
    EXPECT_EQ(takesValue.find("|" + option + "|") != std::string::npos, value) << option;
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option << " is missing in the README";
    ++options;
  }
  EXPECT_GT(options, 20);
}

// A movie whose first frame traces "one" and runs the script given, and whose second frame holds
// the tags given before tracing "two"; five frames more trace "more".
swf::Bytes EndingMovie(const std::string& script, std::vector<swf::Tag> second = {}) {
  swf::SwfMovie movie(8, {0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DoAction(Assembled("push \"one\"\ntrace\n" + script + "end"))).Add(swf::ShowFrame());
  movie.Add(std::move(second));
  movie.Add(swf::DoAction(Assembled("push \"two\"\ntrace\nend"))).Add(swf::ShowFrame());
  for (int i = 0; i < 5; ++i) movie.Add(swf::DoAction(Assembled("push \"more\"\ntrace\nend"))).Add(swf::ShowFrame());
  return movie.Write();
}

// Movies that show no further frame: two that unload their main timeline (by its method, and by
// loading nothing into level 0) and one the player halts on the broken JPEGTables tag of its
// second frame. Each run ends all the same, soon after (within its frames' time and the seconds
// a player has to stop; the bound here only tells an end from none), and says why, with the exit
// status of what happened: played for a movie that ended itself; corrupt for the broken one,
// whose frame shown stays counted, in a run of seconds too.
TEST_F(RunnerFramesTest, ARunEndsSayingWhyWhenTheMovieCanShowNoFurtherFrame) {
  const swf::Bytes kBrokenTables{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x55, 0xFF, 0xD9};
  const struct {
    const char* name;
    swf::Bytes movie;
    const char* options;
    int exitCode;
    std::vector<std::string> said;
  } cases[] = {
      {"unloadMovie",
       EndingMovie("push 0, \"_root\"\ngetVariable\npush \"unloadMovie\"\ncallMethod\npop\n"),
       "--frames 6",
       0,
       {"vireo-play: warning: the movie unloaded itself with 0 frames shown: no further frame comes\n",
        ": 0 frames, "}},
      {"getURL into level 0",
       EndingMovie("getUrl \"\" \"_level0\"\n"),
       "--frames 6",
       0,
       {"the movie unloaded itself with 0 frames shown"}},
      {"broken JPEGTables",
       EndingMovie("", {swf::JPEGTables(kBrokenTables)}),
       "--frames 6",
       3,
       {"RED ALERT: the movie stopped: tag 8 (JPEGTables) at byte ",
        "movie.swf: corrupt: the player halted the movie on damaged data after 1 frame: the player's RED ALERT "
        "line above says where reading stopped\n"}},
      {"broken JPEGTables, timed",
       EndingMovie("", {swf::JPEGTables(kBrokenTables)}),
       "--seconds 2",
       3,
       {"corrupt: the player halted the movie on damaged data after 1 frame"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = Write("movie.swf", c.movie);
    const auto start = std::chrono::steady_clock::now();
    Outcome run = Play(std::string("--png none ") + c.options + " '" + movie + "'", "timeout -s KILL 60 ");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_LT(seconds, 30.0) << run.err;
    EXPECT_EQ(runnerprocess::TracedLines(run.out), std::vector<std::string>{"one"}) << run.out;
    for (const std::string& said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    EXPECT_EQ(run.err.find("vireo-play: played ") != std::string::npos, c.exitCode == 0) << run.err;
  }
}

}  // namespace runner_frames_test
