// Variables a movie loads from a file next to it, played by the runner: text without a
// byte-order mark is in the device's code page (ISO-8859-1 on this host) when the movie sets
// System.useCodepage, and UTF-8 otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

namespace runnerloadedtext {

// The clip "holder" gets the variables of vars.txt; its onData traces the length of w and the
// code of its fourth character.
swf::Bytes LoadingMovie(bool useCodepage) {
  std::string program =
      useCodepage ? "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n" : std::string();
  program +=
      "push 1, \"holder\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
      "push \"holder\"\ngetVariable\npush \"onData\"\nfunction () {\n"
      "push \"holder\"\ngetVariable\npush \"w\"\ngetMember\npush \"length\"\ngetMember\npush \" \"\nadd2\n"
      "push 3, 1, \"holder\"\ngetVariable\npush \"w\"\ngetMember\npush \"charCodeAt\"\ncallMethod\nadd2\ntrace\n"
      "}\nsetMember\n"
      "push \"vars.txt\", \"holder\"\ngetUrl2 loadTarget loadVariables\nstop\n";
  actionasm::AssembleResult code = actionasm::Assemble(program + "end");
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, swf::Rect{0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  return movie.Write();
}

TEST(RunnerLoadedTextTest, LoadedVariablesAreReadInTheCodePageWhenTheMovieAsksForIt) {
  char pattern[] = "/tmp/vireo-loadedtext-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string directory = made;
  struct Case {
    const char* name;
    bool useCodepage;
    std::string file;
  } cases[] = {
      {"code page", true, "w=caf\xE9"},
      {"escaped code page", true, "w=caf%E9"},
      {"UTF-8", false, "w=caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runnerprocess::WriteBytes(directory + "/movie.swf", LoadingMovie(c.useCodepage));
    runnerprocess::WriteBytes(directory + "/vars.txt", std::vector<uint8_t>(c.file.begin(), c.file.end()));
    int code = -1;
    const std::string output = runnerprocess::RunCommand(
        "cd '" + directory + "' && " + VIREO_PLAY_PATH + " movie.swf --frames 6 --png none 2>&1", &code);
    EXPECT_EQ(code, 0) << output;
    // "café": four characters, the last U+00E9.
    EXPECT_EQ(runnerprocess::TracedLines(output), std::vector<std::string>{"4 233"}) << output;
  }
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
}

}  // namespace runnerloadedtext
