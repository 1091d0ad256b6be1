// Local shared objects across runs: one runner process stores an object, a second one with the
// same base directory reads it back. The files are found and decoded from outside by a Python
// reader of their own (keys from hashlib), and records that Python writes are read, or ignored,
// by the player.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

namespace runnersharedobject {

// Where a local movie's objects lie and the name each is stored under.
const char kStorePath[] = "/localhost";

std::vector<std::string> Traces(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  const std::string prefix = "GLINT_TRACE: ";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

// Script pieces: "variable" holds SharedObject.getLocal(name).
std::string Open(const std::string& variable, const std::string& name) {
  return "push \"" + variable + "\", \"" + name +
         "\", 1, \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\nsetVariable\n";
}
std::string Data(const std::string& variable) {
  return "push \"" + variable + "\"\ngetVariable\npush \"data\"\ngetMember\n";
}
std::string SetData(const std::string& member, const std::string& valueAsm) {
  return Data("so") + "push \"" + member + "\"\n" + valueAsm + "\nsetMember\n";
}
std::string TraceMember(const std::string& variable, const std::string& path) {
  std::string text = Data(variable);
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '.');) text += "push \"" + part + "\"\ngetMember\n";
  return text + "trace\n";
}

class RunnerSharedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-runner-so-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    base = directory + "/base";
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // A movie of the given frames' scripts (empty: no script), stopping on its last frame, played
  // by its own runner process; its trace lines.
  std::vector<std::string> Play(const std::string& file, const std::vector<std::string>& frames) {
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x1800);
    for (size_t i = 0; i < frames.size(); ++i) {
      std::string script = frames[i] + (i + 1 == frames.size() ? "stop\n" : "");
      actionasm::AssembleResult code = actionasm::Assemble(script);
      EXPECT_TRUE(code.ok) << code.ErrorText() << "\n" << script;
      movie.Add(swf::DoAction(code.bytes));
      movie.Add(swf::ShowFrame());
    }
    runnerprocess::WriteBytes(directory + "/" + file, movie.Write());
    int exitCode = -1;
    output =
        runnerprocess::RunCommand("cd '" + directory + "' && " + VIREO_PLAY_PATH + " " + file + " --png none --base '" +
                                      base + "' --frames " + std::to_string(frames.size() + 1) + " 2>&1",
                                  &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return Traces(output);
  }
  // Runs the Python reader or writer of the object files.
  std::string Files(const std::string& arguments, int* exitCode) {
    return runnerprocess::RunCommand(
        std::string("python3 '") + VIREO_TEST_DATA_DIR + "/shared_object_files.py' " + arguments + " 2>&1", exitCode);
  }

  std::string directory;
  std::string base;
  std::string output;
};

// One object is flushed (and reported so), another only changed: the player's end writes it.
TEST_F(RunnerSharedObjectTest, AFlushedObjectSurvivesIntoTheNextRunnerProcess) {
  const std::string write =
      Open("so", "prefs") +
      "push \"so\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\npush r1, \"code\"\ngetMember\ntrace\n}\n"
      "setMember\n" +
      SetData("n", "push 42") + SetData("half", "push -0.5") + SetData("s", "push \"text\"") +
      SetData("o", "push \"a\", 1, \"inner\", \"b\", \"x\", 1\ninitObject\npush 2\ninitObject") +
      SetData("arr", "push 3, 2, 1, 3\ninitArray") + SetData("d", "push 1234567890000.0, 1, \"Date\"\nnewObject") +
      // Never flushed: written when the player ends, after the last service pass.
      Open("late", "late") + Data("late") + "push \"v\", \"at the end\"\nsetMember\n";
  const std::string flush = "push 0, \"so\"\ngetVariable\npush \"flush\"\ncallMethod\ntrace\n";
  EXPECT_EQ(Play("write.swf", {write, "", "", flush, ""}),
            (std::vector<std::string>{"pending", "SharedObject.Flush.Success"}))
      << output;

  // The file, found under the MD5 keys of its store path and name and decoded from outside.
  int exitCode = -1;
  std::string decoded = Files("read '" + base + "' " + kStorePath + " prefs", &exitCode);
  EXPECT_EQ(exitCode, 0) << decoded;
  EXPECT_EQ(
      decoded,
      "name prefs\nversion 4\n"
      "member n = 42\nmember half = -0.5\nmember s = \"text\"\n"
      "member o = {inner: {b: \"x\"}, a: 1}\nmember arr = array {0: 1, 1: 2, 2: 3}\nmember d = date 1234567890000\n");

  const std::string read = Open("so", "prefs");
  std::string traces;
  for (const char* path : {"n", "half", "s", "o.a", "o.inner.b", "arr", "arr.length"})
    traces += TraceMember("so", path);
  traces += "push 0\n" + Data("so") + "push \"d\"\ngetMember\npush \"getTime\"\ncallMethod\ntrace\n";
  traces += TraceMember("late", "v");
  EXPECT_EQ(Play("read.swf", {read + Open("late", "late"), "", "", "", traces}),
            (std::vector<std::string>{"42", "-0.5", "text", "1", "x", "1,2,3", "3", "1234567890000", "at the end"}))
      << output;
}

// The store refuses a write that would take the movie's directory past its limit: the movie
// hears "SharedObject.Flush.Failed" and the disk keeps what it had.
TEST_F(RunnerSharedObjectTest, AWritePastTheMoviesLimitFailsAndLeavesTheDiskAsItWas) {
  // MD5 of "/localhost": the directory of every local movie's objects.
  const std::string objects = base + "/shared-objects/EB62125B59B4D4502AAD417849F47251";
  ASSERT_EQ(system(("mkdir -p '" + objects + "'").c_str()), 0);
  runnerprocess::WriteBytes(base + "/shared-objects/database.conf",
                            {'P', 'E', 'R', '_', 'S', 'W', 'F', '_', 'D', 'B', '_', 'S', 'I', 'Z', 'E',
                             '_', 'L', 'I', 'M', 'I', 'T', ' ', '=', ' ', '1', '0', '2', '4', '\n'});
  runnerprocess::WriteBytes(objects + "/00000000000000000000000000000000", std::vector<uint8_t>(900, 'x'));
  const std::string write =
      Open("so", "prefs") +
      "push \"so\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\npush r1, \"code\"\ngetMember\ntrace\n}\n"
      "setMember\n" +
      SetData("s", "push \"" + std::string(200, 'y') + "\"");
  const std::string flush = "push 0, \"so\"\ngetVariable\npush \"flush\"\ncallMethod\ntrace\n";
  EXPECT_EQ(Play("limit.swf", {write, "", "", flush, ""}),
            (std::vector<std::string>{"pending", "SharedObject.Flush.Failed"}))
      << output;
  int exitCode = -1;
  std::string decoded = Files("read '" + base + "' " + kStorePath + " prefs", &exitCode);
  EXPECT_EQ(exitCode, 1) << decoded;
  EXPECT_EQ(system(("test \"$(ls '" + objects + "')\" = 00000000000000000000000000000000").c_str()), 0)
      << "only the object laid before";
}

// Records of versions 2 to 4 are read; version 1 or 5, another magic or another stored name
// leave the object empty.
TEST_F(RunnerSharedObjectTest, PythonWrittenRecordsAreReadOnlyInTheVersionsAndNamesThePlayerKnows) {
  struct Case {
    const char* object;
    int version;
    const char* storedName;
    const char* magic;
    const char* n;
  };
  const Case cases[] = {
      {"v2", 2, "v2", "KPSO", "7"},
      {"v3", 3, "v3", "KPSO", "7"},
      {"v4", 4, "v4", "KPSO", "7"},
      {"v1", 1, "v1", "KPSO", "undefined"},
      {"v5", 5, "v5", "KPSO", "undefined"},
      {"magic", 4, "magic", "KPSX", "undefined"},
      {"named", 4, "other", "KPSO", "undefined"},
  };
  std::string specs;
  std::string open;
  std::string traces;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    specs += std::string(" ") + c.object + ":" + std::to_string(c.version) + ":" + c.storedName + ":" + c.magic;
    open += Open(std::string("so_") + c.object, c.object);
    // "<object> " + data.n
    traces += "push \"" + std::string(c.object) + " \"\n" + TraceMember(std::string("so_") + c.object, "n");
    traces = traces.substr(0, traces.size() - 6) + "add2\ntrace\n";
    expected.push_back(std::string(c.object) + " " + c.n);
  }
  int exitCode = -1;
  std::string written = Files("write '" + base + "' " + kStorePath + specs, &exitCode);
  ASSERT_EQ(exitCode, 0) << written;
  EXPECT_EQ(Play("versions.swf", {open, "", "", "", traces}), expected) << output;
}

}  // namespace runnersharedobject
