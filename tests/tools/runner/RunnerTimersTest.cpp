// Script timers and clocks through the runner: setTimeout and setInterval, in their function and
// object-method forms, call with the arguments they were given, their arguments object and their
// this, whatever variables the movie was handed (--vars, or a query after the URL of a movie served
// over HTTP); and a movie timed by getTimer, an interval and Date plays the same free-running as in
// real time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RunnerPicture.h"
#include "RunnerProcess.h"
#include "UrlStreamServers.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runner_timers_test {

swf::Bytes Code(const std::string& source) {
  actionasm::AssembleResult code = actionasm::Assemble(source);
  EXPECT_TRUE(code.ok) << code.ErrorText() << "\n" << source;
  return code.bytes;
}

// Code that adds " " and the variable (or member path) read by the given code to the string on
// the stack.
std::string AppendRead(const std::string& read) { return "push \" \"\nadd2\n" + read + "add2\n"; }

std::string Variable(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }

std::string Member(const std::string& object, const std::string& name) {
  return Variable(object) + "push \"" + name + "\"\ngetMember\n";
}

// Traces "<label> a b arguments.length this.name" from a function's parameters a and b.
std::string TraceCall(const std::string& label, const std::string& a, const std::string& b) {
  return "push \"" + label + "\"\n" + AppendRead(a) + AppendRead(b) + AppendRead(Member("arguments", "length")) +
         AppendRead(Member("this", "name"));
}

// A one-frame movie whose frame script makes one timer of each kind, each 10 ms, and traces the
// variable a that the runner may hand it and whether _root is a MovieClip (given variables, its
// object is made before any script):
//   setTimeout(later, 10, 3, 4)       later(a, b): DefineFunction, named parameters
//   setTimeout(later2, 10, 5, 6)      later2(a, b): DefineFunction2, parameters in registers
//   setTimeout(o, "f", 10, "Q")       o.f(x)
//   tid = setInterval(tick, 10, 7, 8) tick(a, b) clears tid
//   mid = setInterval(o, "g", 10, "R") o.g(x) clears mid
// Each callback traces its arguments, arguments.length and this.name: "o" for o's methods,
// undefined for the function forms.
swf::SwfMovie TimersMovie() {
  const std::string functions =
      "function later(a, b) {\n" + TraceCall("later", Variable("a"), Variable("b")) + "trace\n}\n" +
      "function2 later2(a:r3, b:r4) preload(this, arguments) {\n" + "push \"later2\"\n" + AppendRead("push r3\n") +
      AppendRead("push r4\n") + AppendRead("push r2\npush \"length\"\ngetMember\n") +
      AppendRead("push r1\npush \"name\"\ngetMember\n") + "trace\n}\n" + "function tick(a, b) {\n" +
      TraceCall("tick", Variable("a"), Variable("b")) + "trace\n" + Variable("tid") +
      "push 1, \"clearInterval\"\ncallFunction\npop\n}\n" + "push \"o\", 0, \"Object\"\nnewObject\nsetVariable\n" +
      Variable("o") + "push \"name\", \"o\"\nsetMember\n" + Variable("o") + "push \"f\"\nfunction (x) {\n" +
      TraceCall("f", Variable("x"), "push \"-\"\n") + "trace\n}\nsetMember\n" + Variable("o") +
      "push \"g\"\nfunction (x) {\n" + TraceCall("g", Variable("x"), "push \"-\"\n") + "trace\n" + Variable("mid") +
      "push 1, \"clearInterval\"\ncallFunction\npop\n}\nsetMember\n";
  const std::string timers =
      "push 4, 3, 10\n" + Variable("later") + "push 4, \"setTimeout\"\ncallFunction\npop\n" + "push 6, 5, 10\n" +
      Variable("later2") + "push 4, \"setTimeout\"\ncallFunction\npop\n" + "push \"Q\", 10, \"f\"\n" + Variable("o") +
      "push 4, \"setTimeout\"\ncallFunction\npop\n" + "push \"tid\", 8, 7, 10\n" + Variable("tick") +
      "push 4, \"setInterval\"\ncallFunction\nsetVariable\n" + "push \"mid\", \"R\", 10, \"g\"\n" + Variable("o") +
      "push 4, \"setInterval\"\ncallFunction\nsetVariable\n";
  const std::string given = "push \"given\"\n" + AppendRead(Variable("a")) +
                            AppendRead(Variable("_root") + Variable("MovieClip") + "instanceOf\n") + "trace\n";
  swf::SwfMovie movie(8, {0, 0, 2000, 2000}, 0x1400);
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DoAction(Code(functions + timers + given + "stop\nend")))
      .Add(swf::ShowFrame());
  return movie;
}

class RunnerTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-timers-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  std::string directory;
};

// The traces of every case, sorted: timers due in one tick fire in the order they were made, but
// two made a millisecond apart may come due in different ticks.
TEST_F(RunnerTimersTest, CallbacksGetTheirArgumentsAndThisWhateverVariablesTheMovieWasGiven) {
  runnerprocess::WriteBytes(directory + "/timers.swf", TimersMovie().Write());
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/file/timers.swf";
  const std::vector<std::string> called = {"f Q - 1 o", "g R - 1 o", "later 3 4 2 undefined", "later2 5 6 2 undefined",
                                           "tick 7 8 2 undefined"};
  const struct {
    const char* name;
    std::string arguments;
    const char* given;
  } cases[] = {
      {"no variables", "'" + directory + "/timers.swf'", "given undefined true"},
      {"--vars", "--vars 'a=9&b=8&x=7' '" + directory + "/timers.swf'", "given 9 true"},
      {"a query over HTTP", "'" + url + "?a=9&b=8&x=7'", "given 9 true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = -1;
    const std::string output = runnerprocess::RunCommand(
        std::string(VIREO_PLAY_PATH) + " --frames 8 --png none --out '" + directory + "/out' " + c.arguments + " 2>&1",
        &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    std::vector<std::string> traced = runnerprocess::TracedLines(output);
    ASSERT_FALSE(traced.empty()) << output;
    EXPECT_EQ(traced.front(), c.given) << output;
    traced.erase(traced.begin());
    std::sort(traced.begin(), traced.end());
    EXPECT_EQ(traced, called) << output;
  }
}

// Pushes "late" when the number on the stack is at least 1000, else "early".
std::string LateOrEarly(const std::string& label) {
  return "push 1000\nless2\nif " + label + "Early\npush \"late\"\njump " + label + "Done\n" + label +
         "Early:\npush \"early\"\n" + label + "Done:\n";
}

// A 20 fps movie timed by its clocks, with a 20 x 20 px red square "box" on white. Frame 1 notes
// getTimer and the date, and starts an interval of 500 ms that moves the box 40 px right each time;
// from then on the root's onEnterFrame counts the frames, and at frames 3 and 26 traces
//   frame N clock <getTimer's time since frame 1> interval <firings> date <Date's time since>
// with each time "early" below a second and "late" from then on, and at frame 26 also
//   elapsed <getTimer's time since frame 1>
swf::SwfMovie ClockMovie() {
  const std::string report = "function report() {\npush \"frame \"\n" + Variable("n") +
                             "add2\npush \" clock \"\nadd2\ngetTime\n" + Variable("start") + "subtract\n" +
                             LateOrEarly("clock") + "add2\npush \" interval \"\nadd2\n" + Variable("count") +
                             "add2\npush \" date \"\nadd2\npush 0, 0, \"Date\"\nnewObject\npush \"getTime\"\n" +
                             "callMethod\n" + Variable("d0") + "subtract\n" + LateOrEarly("date") + "add2\ntrace\n" +
                             Variable("n") + "push 26\nequals2\nnot\nif noElapsed\npush \"elapsed \"\ngetTime\n" +
                             Variable("start") + "subtract\nadd2\ntrace\nnoElapsed:\n}\n";
  const std::string start =
      "push \"start\"\ngetTime\nsetVariable\npush \"d0\", 0, 0, \"Date\"\nnewObject\n"
      "push \"getTime\"\ncallMethod\nsetVariable\npush \"count\", 0\nsetVariable\n"
      "push \"n\", 1\nsetVariable\n";
  const std::string interval = "push 500\nfunction () {\npush \"count\"\n" + Variable("count") +
                               "push 1\nadd2\nsetVariable\n" + Variable("box") + "push \"_x\", 40\n" +
                               Variable("count") +
                               "multiply\nsetMember\n}\npush 2, \"setInterval\"\ncallFunction\npop\n";
  const std::string enterFrame = Variable("this") + "push \"onEnterFrame\"\nfunction () {\npush \"n\"\n" +
                                 Variable("n") + "push 1\nadd2\nsetVariable\n" + Variable("n") +
                                 "push 3\nequals2\nif due\n" + Variable("n") +
                                 "push 26\nequals2\nnot\nif notDue\ndue:\npush 0, \"report\"\ncallFunction\npop\n"
                                 "notDue:\n}\nsetMember\n";
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{255, 0, 0, 255})).Fill1(1).Rectangle(0, 0, 400, 400);
  swf::Placement box;
  box.depth = 1;
  box.characterId = 2;
  box.name = "box";
  swf::Placement shape;
  shape.depth = 1;
  shape.characterId = 1;
  swf::SwfMovie movie(8, {0, 0, 4000, 2000}, 0x1400);
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DefineShape(1, {0, 0, 400, 400}, square))
      .Add(swf::DefineSprite(2, {swf::PlaceObject2(shape), swf::ShowFrame()}))
      .Add(swf::PlaceObject2(box))
      .Add(swf::DoAction(Code(report + start + interval + enterFrame + "stop\nend")))
      .Add(swf::ShowFrame());
  return movie;
}

// Free-running, the movie's clocks are the time of the frames played (25 frames of 50 ms by frame
// 26): it traces what it traces in real time, with getTimer exactly on the frames' time, and draws
// the same picture, the box moved twice.
TEST_F(RunnerTimersTest, AMovieTimedByItsClocksPlaysTheSameFreeRunningAsInRealTime) {
  runnerprocess::WriteBytes(directory + "/clock.swf", ClockMovie().Write());
  const std::vector<std::string> expected = {"frame 3 clock early interval 0 date early",
                                             "frame 26 clock late interval 2 date late"};
  std::vector<uint8_t> pictures[2];
  for (int free = 0; free < 2; ++free) {
    SCOPED_TRACE(free ? "free-running" : "real time");
    const std::string out = directory + (free ? "/free" : "/real");
    int exitCode = -1;
    const std::string output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames 26 --png last " +
                                                             (free ? "--free-running " : "") + "--out '" + out + "' '" +
                                                             directory + "/clock.swf' 2>&1",
                                                         &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    std::vector<std::string> traced = runnerprocess::TracedLines(output);
    ASSERT_EQ(traced.size(), 3u) << output;
    const std::string elapsed = traced.back();
    traced.pop_back();
    EXPECT_EQ(traced, expected) << output;
    if (free) {
      EXPECT_EQ(elapsed, "elapsed 1250") << output;
    }
    uint32_t width = 0, height = 0;
    pictures[free] = runnerpicture::ReadPngRgb(out + "/last.png", &width, &height);
    ASSERT_EQ(width, 200u) << output;
    const uint8_t* boxPixel = &pictures[free][(10 * size_t(width) + 90) * 3];
    EXPECT_EQ(boxPixel[0] * 65536 + boxPixel[1] * 256 + boxPixel[2], 0xFF0000) << "the box at x = 80 px";
  }
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

}  // namespace runner_timers_test
