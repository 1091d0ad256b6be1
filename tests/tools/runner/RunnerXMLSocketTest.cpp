// XML sockets end to end: a movie written with tools/swf and tools/asm, assembled once the
// Python peer has its port, is played by the runner through the real host adapter and its
// TCP sockets; what the movie traces and what the peer saw are compared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "support/XMLSocketScript.h"
#include "swf/SwfWriter.h"

namespace runnerxmlsocket {

// Returns the whole text of the peer's Python source, which StartPeer passes to the server as a
// script with the mode as its argument. A file that cannot be opened gives an empty string here,
// not an error.
std::string PeerScript() {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/xmlsocket_peer.py");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The traced lines of a run, in order.
std::vector<std::string> Traces(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  const std::string prefix = "GLINT_TRACE: ";
  for (std::string line; std::getline(in, line);) {
    // Only a line that begins with the prefix counts, so the runner's other output, stderr
    // included, is dropped. "GLINT_TRACE: onData [a]" becomes "onData [a]".
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// Each test gets its own directory and peer. Play overwrites socket.swf, output and exitCode on
// every call, so a test that plays several movies must check each run before the next.
class RunnerXMLSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-xmlsocket-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. It
    // is local, hence the copy into directory.
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // Records the failure itself and also returns it: an ASSERT cannot be used in a function that
  // returns a value, so the caller has to leave the test on false.
  bool StartPeer(const std::string& mode) {
    bool started = peer.StartPython(PeerScript(), {mode});
    EXPECT_TRUE(started) << peer.Output();
    return started;
  }
  // Plays frame 1's script (with prelude before it) for the given seconds, or until the movie
  // traces the line `until` when one is given.
  std::vector<std::string> Play(const xmlsocketscript::Options& options, double seconds,
                                const std::string& prelude = "", const std::string& until = "") {
    // The prelude is assembled ahead of the frame script as one action block, so its variables and
    // handlers are set before the script's own code runs.
    actionasm::AssembleResult code = actionasm::Assemble(prelude + xmlsocketscript::FrameScript(options));
    EXPECT_TRUE(code.ok) << code.ErrorText();
    // The stage is 100 x 100 px (2000 twips each way) and the rate, 8.8 fixed point, is 24 frames
    // a second.
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x1800);
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
    movie.Add(swf::ShowFrame());
    runnerprocess::WriteBytes(directory + "/socket.swf", movie.Write());
    // The until text is quoted for the shell because it may hold spaces and brackets, as "onData
    // [whole]" does.
    output = runnerprocess::RunCommand("cd '" + directory + "' && " + VIREO_PLAY_PATH +
                                           " socket.swf --png none --seconds " + std::to_string(seconds) +
                                           (until.empty() ? "" : " --until '" + until + "'") + " 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return Traces(output);
  }
  // Waits up to five seconds for the peer to print the line.
  bool PeerSaid(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      // The newline is part of the search so that a line still being printed does not match.
      // Polling is needed because the peer may print only after the runner has exited.
      if (peer.Output().find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  xmlsocketscript::Options Options(int port) const {
    xmlsocketscript::Options options;
    // Host and port are pieces of assembler source: the host carries its own quotes to be a
    // string, while the port stays a bare number.
    options.host = "\"127.0.0.1\"";
    options.port = std::to_string(port);
    return options;
  }

  std::string directory;
  TestServer peer;
  std::string output;
  // Starts at -1 so that a run that never reports its status cannot pass for a success.
  int exitCode = -1;
};

// One character, three bytes in UTF-8, spelled as escapes so that the source file's encoding does
// not matter.
const char kChineseMiddle[] = "\xE4\xB8\xAD";

TEST_F(RunnerXMLSocketTest, MessagesBothWaysThenThePeerCloses) {
  if (!StartPeer("script")) return;
  xmlsocketscript::Options options = Options(peer.Port());
  options.onConnect = xmlsocketscript::Send("push 1, \"x\"\n", 2);
  std::vector<std::string> traces = Play(options, 3);
  const std::vector<std::string> expected = {
      "connect true",
      "onConnect [true]",
      "onData [a]",
      "onData [bc]",
      "onData []",
      std::string("onData [") + kChineseMiddle + "]",
      std::string("onData [") + kChineseMiddle + "]",
      "onClose",
  };
  EXPECT_EQ(traces, expected) << output;
  // The bytes are "x", "1" and the zero that ends a message.
  EXPECT_TRUE(PeerSaid("RECV 78 31 00")) << peer.Output();
}

TEST_F(RunnerXMLSocketTest, CloseCallsNoOnCloseAndThePeerSeesTheEnd) {
  if (!StartPeer("close")) return;
  xmlsocketscript::Options options = Options(peer.Port());
  options.onConnect = xmlsocketscript::Close();
  std::vector<std::string> traces = Play(options, 1.5);
  // The lists must be equal, so an onClose traced within the 1.5 seconds would fail the test.
  EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "onConnect [true]"})) << output;
  EXPECT_TRUE(PeerSaid("PEER-CLOSED")) << peer.Output();
}

TEST_F(RunnerXMLSocketTest, AClosedPortIsAFailedConnect) {
  std::vector<std::string> traces = Play(Options(FreeLoopbackPort()), 1.5);
  // connect returns true because the attempt has only begun; its failure arrives later through
  // onConnect.
  EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "onConnect [false]"})) << output;
}

TEST_F(RunnerXMLSocketTest, PortsOutsideOneTo65535AreRefusedAtOnce) {
  for (const char* port : {"65536", "0", "-1"}) {
    SCOPED_TRACE(port);
    xmlsocketscript::Options options = Options(0);
    // Set as text, replacing the 0 given above, so that values no 16-bit port can hold reach the
    // movie unchanged.
    options.port = port;
    EXPECT_EQ(Play(options, 1), std::vector<std::string>{"connect false"}) << output;
  }
}

TEST_F(RunnerXMLSocketTest, TenMebibytesReachASlowReaderWholeAndInOrder) {
  if (!StartPeer("bulk")) return;
  // big = "0123456789" doubled twenty times.
  const std::string prelude =
      "push \"big\", \"0123456789\"\nsetVariable\npush \"i\", 0\nsetVariable\n"
      "grow:\npush \"i\"\ngetVariable\npush 20\nless2\nnot\nif grown\n"
      "push \"big\", \"big\"\ngetVariable\npush \"big\"\ngetVariable\nadd2\nsetVariable\n"
      "push \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\njump grow\ngrown:\n";
  xmlsocketscript::Options options = Options(peer.Port());
  // Ten bytes doubled twenty times are 10 x 1,048,576 = 10,485,760 bytes. The short second message
  // must follow them, and "sent" shows that the script got past both sends.
  options.onConnect = xmlsocketscript::Send("push \"big\"\ngetVariable\n", 1) +
                      xmlsocketscript::Send("push \"end\"\n", 1) + "push \"sent\"\ntrace\n";
  // The peer answers once it read everything: the run lasts until then, however slowly the
  // machine moves the bytes.
  std::vector<std::string> traces = Play(options, 60, prelude, "onData [whole]");
  EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "onConnect [true]", "sent", "onData [whole]"})) << output;
  EXPECT_TRUE(PeerSaid("BULK OK")) << peer.Output();
}

TEST_F(RunnerXMLSocketTest, AMessageWithoutItsEndPastOneMebibyteClosesAndTheMovieGoesOn) {
  if (!StartPeer("long")) return;
  // After the close the movie keeps ticking: the fifth frame after it is traced.
  const std::string prelude =
      "push \"_root\"\ngetVariable\npush \"after\", 0\nsetMember\n"
      "push \"_root\"\ngetVariable\npush \"onEnterFrame\"\nfunction2 () {\n"
      "push \"_root\"\ngetVariable\npush \"closed\"\ngetMember\nnot\nif skip\n"
      "push \"_root\"\ngetVariable\npush \"after\", \"_root\"\ngetVariable\npush \"after\"\ngetMember\nincrement\n"
      "setMember\n"
      "push \"_root\"\ngetVariable\npush \"after\"\ngetMember\npush 5\nequals2\nnot\nif skip\n"
      "push \"ticking after the close\"\ntrace\nskip:\n}\nsetMember\n";
  xmlsocketscript::Options options = Options(peer.Port());
  // The flag opens the prelude's frame handler, which until then skips its count. The count equals
  // 5 only once, so the line is traced once however long the movie runs on.
  options.onClose = "push \"_root\"\ngetVariable\npush \"closed\", true\nsetMember\n";
  std::vector<std::string> traces = Play(options, 3, prelude);
  // No onData stands between "ok" and onClose: the unfinished message is never delivered, not even
  // in part.
  EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "onConnect [true]", "onData [ok]", "onClose",
                                              "ticking after the close"}))
      << output;
  EXPECT_TRUE(PeerSaid("PEER-CLOSED")) << peer.Output();
}

}  // namespace runnerxmlsocket
