// LocalConnection between two runner processes playing at the same time with one base
// directory: the receiver connects, the sender's calls reach it through the segment the host
// keeps there, and each side traces what the movies see.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

namespace runnerlocalconnection {

const std::string kTracePrefix = "GLINT_TRACE: ";

// A movie at 30 frames a second whose frames run the given scripts; the last one stops.
std::vector<uint8_t> Movie(const std::vector<std::string>& frames) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x1E00);
  for (size_t i = 0; i < frames.size(); ++i) {
    actionasm::AssembleResult code = actionasm::Assemble(frames[i] + "\nend");
    EXPECT_TRUE(code.ok) << code.ErrorText() << "\n" << frames[i];
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

const std::string kMake = "push \"lc\", 0, \"LocalConnection\"\nnewObject\nsetVariable\n";

std::string TraceCall(const std::string& method, const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = args.size(); i > 0; --i) text += "push " + args[i - 1] + "\n";
  return text + "push " + std::to_string(args.size()) + ", \"lc\"\ngetVariable\npush \"" + method +
         "\"\ncallMethod\ntrace\n";
}

std::string Method(const std::string& name, const std::string& body) {
  return "push \"lc\"\ngetVariable\npush \"" + name + "\"\nfunction2 (a:r1, b:r2, c:r3) {\n" + body + "}\nsetMember\n";
}

class RunnerLocalConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-runner-lc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    if (receiver > 0) {
      kill(receiver, SIGKILL);
      waitpid(receiver, nullptr, 0);
    }
    if (output != nullptr) fclose(output);
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  // The runner command for a movie of this directory, sharing the base directory.
  std::string Command(const std::string& file, const std::string& limit) const {
    return "cd '" + directory + "' && exec " + VIREO_PLAY_PATH + " " + file + " --png none --base '" + directory +
           "/base' " + limit + " 2>&1";
  }

  // Starts the receiver in the background; its output is read line by line.
  void StartReceiver(const std::string& command) {
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    receiver = fork();
    ASSERT_GE(receiver, 0);
    if (receiver == 0) {
      dup2(lines[1], 1);
      close(lines[0]);
      close(lines[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(lines[1]);
    output = fdopen(lines[0], "r");
    ASSERT_NE(output, nullptr);
  }
  // The receiver's trace lines until (and with) the line wanted; every line it printed goes to
  // log. Empty when the receiver ended first.
  std::vector<std::string> ReceiverTracesUntil(const std::string& wanted) {
    std::vector<std::string> traces;
    char line[4096];
    while (fgets(line, sizeof line, output) != nullptr) {
      std::string text(line);
      log += text;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.compare(0, kTracePrefix.size(), kTracePrefix) != 0) continue;
      traces.push_back(text.substr(kTracePrefix.size()));
      if (traces.back() == wanted) return traces;
    }
    return {};
  }

  std::string directory;
  pid_t receiver = -1;
  FILE* output = nullptr;
  std::string log;
};

TEST_F(RunnerLocalConnectionTest, TwoRunnersPlayingAtOnceCallEachOtherThroughTheSegment) {
  // The receiver loops on frames 2 and 3 until its time is up; the test stops it once it has
  // traced "done".
  const std::string show = "push r1\ntrace\npush r2\ntrace\npush r3, \"a\"\ngetMember\ntrace\n";
  const std::string got = "push \"got \", r1\nadd2\ntrace\n";
  runnerprocess::WriteBytes(directory + "/receiver.swf",
                            Movie({kMake + Method("show", show) + Method("got", got) +
                                       Method("done", "push \"done\"\ntrace\n") + TraceCall("connect", {"\"_test\""}),
                                   "", "gotoFrame 1\nplay\n"}));
  StartReceiver(Command("receiver.swf", "--seconds 60"));
  ASSERT_EQ(ReceiverTracesUntil("true"), std::vector<std::string>{"true"}) << log;

  const std::string status =
      "push \"lc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\npush \"status \", r1, \"level\"\n"
      "getMember\nadd2\ntrace\n}\nsetMember\n";
  const std::string object = "push \"a\", 3, 1\ninitObject\n";
  const std::string sends =
      kMake + status + object +
      "push \"two\", 1, \"show\", \"_test\", 5, \"lc\"\ngetVariable\npush \"send\"\ncallMethod\ntrace\n" +
      TraceCall("send", {"\"_nobody\"", "\"show\""}) + TraceCall("connect", {"\"_TEST\""}) +
      TraceCall("connect", {"\"a:b\""}) + TraceCall("send", {"\"_test\"", "\"send\""}) +
      // Two sends in one frame: the second waits for the slot.
      TraceCall("send", {"\"_test\"", "\"got\"", "\"first\""}) +
      TraceCall("send", {"\"_test\"", "\"got\"", "\"second\""}) + TraceCall("send", {"\"_test\"", "\"done\""});
  std::vector<std::string> frames = {sends};
  frames.resize(45);
  frames.back() = "stop\n";
  runnerprocess::WriteBytes(directory + "/sender.swf", Movie(frames));
  int exitCode = -1;
  const std::string sent = runnerprocess::RunCommand(Command("sender.swf", "--frames 45"), &exitCode);
  EXPECT_EQ(exitCode, 0) << sent;
  std::vector<std::string> senderTraces;
  std::istringstream in(sent);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, kTracePrefix.size(), kTracePrefix) == 0)
      senderTraces.push_back(line.substr(kTracePrefix.size()));
  EXPECT_EQ(senderTraces, (std::vector<std::string>{"true", "true", "false", "false", "false", "true", "true", "true",
                                                    "status status", "status error", "status status", "status status",
                                                    "status status"}))
      << sent;
  EXPECT_EQ(ReceiverTracesUntil("done"), (std::vector<std::string>{"1", "two", "3", "got first", "got second", "done"}))
      << log;
}

}  // namespace runnerlocalconnection
