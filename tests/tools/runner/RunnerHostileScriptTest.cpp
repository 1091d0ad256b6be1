// Hostile script movies played by the runner as a user plays them (vireo-play MOVIE --frames N,
// on the player's own thread): natives that call back into script without end stop the movie
// with the fatal playback error instead of overflowing the thread's stack, a 0 ms timer that
// re-arms itself lets the frames advance and the runner exit, and timers that multiply meet
// the script time-out; a join or sort the memory cannot hold is counted as a warning of the run.
// A sprite that nests itself until memory runs out ends the run soon after the player reports it,
// however large the tree of clips it leaves to free; one that nests itself at once stops at the
// nesting limit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/Placements.h"
#include "support/RecursionScripts.h"
#include "swf/SwfWriter.h"

namespace runnerhostile {

struct HostileRun {
  int exitCode = -1;
  std::string output;
};

class RunnerHostileScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-hostile-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // A movie whose frames each run one program, played for the given frames; the runner runs
  // in the test's directory, where its pictures go.
  HostileRun Play(const std::vector<std::string>& frames, int frameCount) {
    swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000});
    for (const std::string& frame : frames) {
      actionasm::AssembleResult code = actionasm::Assemble(frame + "\nend");
      EXPECT_TRUE(code.ok) << code.ErrorText();
      movie.Add(swf::DoAction(code.bytes));
      movie.Add(swf::ShowFrame());
    }
    runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());
    HostileRun run;
    run.output = runnerprocess::RunCommand(
        "cd '" + directory + "' && " + VIREO_PLAY_PATH + " movie.swf --frames " + std::to_string(frameCount) + " 2>&1",
        &run.exitCode);
    return run;
  }

  std::string directory;
};

bool Traced(const HostileRun& run, const std::string& line) {
  return run.output.find("GLINT_TRACE: " + line + "\n") != std::string::npos;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A script that never ends holds the player's thread until the script time-out (30 s unless the
// movie sets another). A timed run, and a run of frames with input, still end within their time
// and the seconds a player has to stop, and a run that ends early within those seconds of its
// end: the runner says why and leaves the player behind, with
// the pictures written so far whole and the recording's header true to its samples.
TEST_F(RunnerHostileScriptTest, ARunEndsInTimeWhileAScriptHoldsThePlayerThread) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000});
  for (const char* frame :
       {"push \"frame one\"\ntrace", "push \"frame two\"\ntrace", "push \"looping\"\ntrace\nloop:\njump loop"}) {
    actionasm::AssembleResult code = actionasm::Assemble(std::string(frame) + "\nend");
    ASSERT_TRUE(code.ok) << code.ErrorText();
    movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  }
  runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());
  const struct {
    const char* options;
    double seconds;  // the bound: the run's time and the seconds to stop, with a margin
  } cases[] = {
      {"--seconds 15", 20},
      // Twice the frames' time and 5 s, then the seconds to stop.
      {"--frames 5 --press 1:Key.DOWN", 12},
      // A run that ends early, at a trace of the script that then holds the thread, has no bound
      // from its start: it ends the seconds to stop after that, not when the script times out.
      {"--until looping", 6},
  };
  // The runner's own start and end, which the bounds leave out: a loaded machine can slow a
  // sanitizer build's start by seconds. A run of the movie's first frame measures them now; what
  // it takes over a second is added to the bounds.
  const auto measureStart = std::chrono::steady_clock::now();
  int measureExit = -1;
  const std::string measured = runnerprocess::RunCommand(
      "cd '" + directory + "' && timeout 60 " + VIREO_PLAY_PATH + " movie.swf --frames 1 --png none 2>&1",
      &measureExit);
  ASSERT_EQ(measureExit, 0) << measured;
  const double overhead = std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
  const double slack = std::max(0.0, overhead - 1.0);
  if (slack > 0)
    std::printf("the runner took %.2f s to start, play a frame and end: the bounds allow %.2f s more\n", overhead,
                slack);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(system(("rm -rf '" + directory + "/vireo-frames' '" + directory + "/movie.wav'").c_str()), 0);
    HostileRun run;
    auto start = std::chrono::steady_clock::now();
    run.output = runnerprocess::RunCommand(
        "cd '" + directory + "' && timeout 60 " + VIREO_PLAY_PATH + " movie.swf --wav movie.wav " + c.options + " 2>&1",
        &run.exitCode);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, c.seconds + slack) << run.output;
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_NE(run.output.find("vireo-play: movie.swf: the player did not stop within 3 s of the end of the run (its "
                              "thread is still busy: a long script, parse or clean-up); the runner ends without it "
                              "after 2 frames, with 2 pictures and no last.png in vireo-frames, no sound"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(Traced(run, "frame two")) << run.output;
    for (const char* picture : {"frame-00001.png", "frame-00002.png"}) {
      const std::string png = ReadText(directory + "/vireo-frames/" + picture);
      ASSERT_GT(png.size(), 12u) << picture;
      EXPECT_EQ(png.substr(png.size() - 12, 8), std::string("\0\0\0\0IEND", 8)) << picture << " is cut short";
    }
    const std::string wav = ReadText(directory + "/movie.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    const uint32_t dataBytes = uint32_t(uint8_t(wav[40])) | uint32_t(uint8_t(wav[41])) << 8 |
                               uint32_t(uint8_t(wav[42])) << 16 | uint32_t(uint8_t(wav[43])) << 24;
    EXPECT_EQ(dataBytes, wav.size() - 44);
  }
}

class RunnerRecursionTest : public RunnerHostileScriptTest,
                            public ::testing::WithParamInterface<recursionscripts::RecursionScript> {};

TEST_P(RunnerRecursionTest, StopsWithTheFatalPlaybackErrorAndExits) {
  const recursionscripts::RecursionScript& c = GetParam();
  HostileRun run = Play({std::string("push \"before\"\ntrace\n") + c.setup + c.use + "trace\npush \"after\"\ntrace",
                         "push \"frame two\"\ntrace"},
                        3);
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Traced(run, "before")) << run.output;
  EXPECT_FALSE(Traced(run, "after")) << run.output;
  EXPECT_FALSE(Traced(run, "frame two")) << run.output;
  EXPECT_NE(run.output.find("Fatal playback error"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("failed while playing"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Movies, RunnerRecursionTest, ::testing::ValuesIn(recursionscripts::kRecursionScripts),
                         [](const auto& info) { return std::string(info.param.name); });

class RunnerRearmingTimerTest : public RunnerHostileScriptTest, public ::testing::WithParamInterface<const char*> {};

// function cb() { setX(cb, 0) } setX(cb, 0): the frames advance and the runner exits.
TEST_P(RunnerRearmingTimerTest, FramesAdvanceAndTheRunnerExits) {
  const std::string timer = GetParam();
  const std::string arm = "push 0, \"cb\"\ngetVariable\npush 2, \"" + timer + "\"\ncallFunction\npop\n";
  HostileRun run = Play(
      {"function cb() {\n" + arm + "}\n" + arm, "push \"frame two\"\ntrace", "push \"frame three\"\ntrace\nstop"}, 4);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Traced(run, "frame two")) << run.output;
  EXPECT_TRUE(Traced(run, "frame three")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Timers, RunnerRearmingTimerTest, ::testing::Values("setInterval", "setTimeout"));

struct MultiplyingTimers {
  const char* name;
  std::string program;  // arms the first timer; each firing arms more
};

class RunnerMultiplyingTimerTest : public RunnerHostileScriptTest,
                                   public ::testing::WithParamInterface<MultiplyingTimers> {};

// Timers that double every tick: one tick's callbacks are one script for the time-out (the
// movie lowers it to a second), so the scripts stop with the run-away notice while the frames
// go on, and a timed run ends on time.
TEST_P(RunnerMultiplyingTimerTest, StopAtTheTimeOutWhileTheFramesGoOn) {
  const MultiplyingTimers& c = GetParam();
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000}, 20 << 8);
  actionasm::AssembleResult code = actionasm::Assemble(c.program + "\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  actionasm::AssembleResult count = actionasm::Assemble("push \"frame\"\ntrace\nend");
  ASSERT_TRUE(count.ok) << count.ErrorText();
  actionasm::AssembleResult loop = actionasm::Assemble("gotoFrame 1\nplay\nend");
  ASSERT_TRUE(loop.ok) << loop.ErrorText();
  // The first frame arms once; the second traces each time round the loop of the last two.
  movie.Add(swf::ScriptLimits(256, 1)).Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(count.bytes)).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(loop.bytes)).Add(swf::ShowFrame());
  runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());
  HostileRun run;
  auto start = std::chrono::steady_clock::now();
  run.output = runnerprocess::RunCommand(
      "cd '" + directory + "' && timeout 30 " + VIREO_PLAY_PATH + " movie.swf --seconds 6 --png last 2>&1",
      &run.exitCode);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_LT(seconds, 14.0) << run.output;
  EXPECT_NE(run.output.find("run-away ActionScript"), std::string::npos) << run.output;
  EXPECT_TRUE(Traced(run, "frame")) << "the timeline looped before the scripts stopped\n" << run.output;
  // Frames after the stop: the runner counts them, though no script traces them any more.
  int frames = 0;
  size_t played = run.output.find("vireo-play: played movie.swf for ");
  ASSERT_NE(played, std::string::npos) << run.output;
  const char* counted = run.output.c_str() + run.output.find(": ", played + 30) + 2;
  ASSERT_EQ(sscanf(counted, "%d frames", &frames), 1) << run.output;
  const size_t traced = runnerprocess::TracedLines(run.output).size();
  EXPECT_GE(size_t(frames), 2 * traced + 10) << run.output;
}

// function cb() { arm(cb) } arm(cb), in the three forms content uses.
const std::string kArmInterval = "push 0, \"cb\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\npop\n";
const std::string kArmTimeout = "push 0, \"cb\"\ngetVariable\npush 2, \"setTimeout\"\ncallFunction\npop\n";
const std::string kArmMethod = "push 0, \"m\", \"o\"\ngetVariable\npush 3, \"setInterval\"\ncallFunction\npop\n";

const MultiplyingTimers kMultiplyingTimers[] = {
    {"IntervalArmingAnother", "function cb() {\n" + kArmInterval + "}\n" + kArmInterval},
    {"MethodIntervalArmingAnother",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"m\"\nfunction () {\n" + kArmMethod +
         "}\nsetMember\n" + kArmMethod},
    {"TimeoutArmingTwo", "function cb() {\n" + kArmTimeout + kArmTimeout + "}\n" + kArmTimeout},
};

INSTANTIATE_TEST_SUITE_P(Timers, RunnerMultiplyingTimerTest, ::testing::ValuesIn(kMultiplyingTimers),
                         [](const auto& info) { return std::string(info.param.name); });

// A join or a sort whose memory the player cannot have answers undefined and the movie goes
// on, but the run does not pass for a clean one: each refusal is a warning the summary counts.
TEST_F(RunnerHostileScriptTest, AJoinOrSortTooLargeForTheMemoryIsAWarningOfTheRun) {
  HostileRun run = Play({"push \"x\", 1, 10000001, 1, \"Array\"\nnewObject\npush \"join\"\ncallMethod\ntrace\n"
                         "push 0, 100000000, 1, \"Array\"\nnewObject\npush \"sort\"\ncallMethod\ntrace\n"
                         "push \"after\"\ntrace\nstop"},
                        2);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(runnerprocess::TracedLines(run.output), (std::vector<std::string>{"undefined", "undefined", "after"}))
      << run.output;
  // Each of the ten million holes is "undefined" in the text.
  EXPECT_NE(run.output.find("W/Array: join: a text of 100000009 characters does not fit"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("W/Array: sort: 100000000 elements do not fit"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(", 0 errors and 2 warnings from the player\n"), std::string::npos) << run.output;
}

// Sprite 2 places two copies of itself on its second frame (one as a clip layer, over a
// character that does not exist) and shows them for sixty frames more; the root shows it for
// one frame. The tree doubles every frame until the memory budget runs out, and the player
// stops with that reason. Freeing the tree then takes time in proportion to its size: once the
// player has said it ran out of memory, the runner ends within seconds. (Each freed clip once
// walked the whole queue of work still waiting for the others; and each clip's constructor
// walked every timeline to see that its clip was still there.)
TEST(RunnerSelfNestingTest, EndsSoonAfterRunningOutOfMemory) {
  char pattern[] = "/tmp/vireo-nesting-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string directory = made;
  swf::SwfMovie movie(8, swf::Rect{0, 0, 1280, 960});
  swf::Placement layer;
  layer.depth = 1;
  layer.characterId = 2;
  layer.clipDepth = 3;
  layer.matrix = swf::Matrix::Scale(0xC000, 0xC000, 60, 60);
  std::vector<swf::Tag> sprite = {swf::ShowFrame(), Place(1, 2), swf::PlaceObject2(layer),
                                  Place(2, 3, swf::Matrix::Rotate(20, 100, 0))};
  for (int i = 0; i < 60; ++i) sprite.push_back(swf::ShowFrame());
  movie.Add(swf::DefineSprite(2, sprite));
  movie.Add(Place(2, 1)).Add(swf::ShowFrame());
  runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());

  // The runner's lines as they come, each with the time it came at; the wait is bounded. The
  // run's seconds leave a sanitizer build on a loaded machine time to fill the budget: the run
  // must end by running out of memory, not by its seconds.
  const std::string command = "cd '" + directory + "' && timeout -s KILL 120 " + VIREO_PLAY_PATH +
                              " --seconds 60 --png none movie.swf 2>&1; echo \"exit $?\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  using Clock = std::chrono::steady_clock;
  std::string output;
  Clock::time_point outOfMemory{};
  bool sawOutOfMemory = false;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    output += line;
    if (!sawOutOfMemory && std::string(line).find("Out of memory") != std::string::npos) {
      sawOutOfMemory = true;
      outOfMemory = Clock::now();
    }
  }
  const Clock::time_point ended = Clock::now();
  pclose(pipe);
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  ASSERT_TRUE(sawOutOfMemory) << output;
  EXPECT_NE(output.find("ran out of memory while playing"), std::string::npos) << output;
  EXPECT_NE(output.find("exit 4"), std::string::npos) << output;
  const double seconds = std::chrono::duration<double>(ended - outOfMemory).count();
  EXPECT_LT(seconds, 5.0) << output;
}

// A sprite that places two copies of itself and removes one builds its first frame inside its
// own, depth first: at the nesting limit the player halts with that reason, at once, instead of
// building a tree of 2^1024 clips for ever. The run ends with the fatal playback error.
TEST_F(RunnerHostileScriptTest, ASpriteThatMultipliesItselfStopsAtTheNestingLimit) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000});
  movie.Add(swf::DefineSprite(2, {Place(2, 1), Place(2, 2), swf::RemoveObject2(1), swf::ShowFrame()}));
  movie.Add(Place(2, 1)).Add(swf::ShowFrame());
  runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());
  HostileRun run;
  run.output = runnerprocess::RunCommand(
      "cd '" + directory + "' && timeout -s KILL 60 " + VIREO_PLAY_PATH + " movie.swf --frames 6 2>&1", &run.exitCode);
  EXPECT_EQ(run.exitCode, 4) << run.output;
  EXPECT_NE(run.output.find("RED ALERT: the movie stopped: tag 26 (PlaceObject2) at byte "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(": clips nested 1024 deep, the most the player shows"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("failed while playing"), std::string::npos) << run.output;
}

}  // namespace runnerhostile
