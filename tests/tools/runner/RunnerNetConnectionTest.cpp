// NetConnection end to end: movies written with tools/swf and tools/asm, assembled once the
// server has its port, are played by the runner through the real host adapter and its TCP
// sockets against nginx's RTMP module; what the movie traces is compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/NginxRtmpConfig.h"
#include "support/PythonScript.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetconnection {

// The Python RTMP peer of the chunk-stream tests, with its NetConnection scenarios.
std::string PeerScript() {
  return PythonScriptWithAmf0(std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/net/rtmp/rtmp_peer.py");
}

std::vector<std::string> Traces(const std::string& output) { return runnerprocess::TracedLines(output); }

// nc = new NetConnection() whose onStatus traces "status <code>"; on success it traces
// "connected <isConnected>" and runs onConnected.
std::string MakeConnection(const std::string& onConnected) {
  return "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
         "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
         "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n"
         "push r1, \"code\"\ngetMember\npush \"NetConnection.Connect.Success\"\nequals2\nnot\nif done\n"
         "push \"connected \"\npush \"nc\"\ngetVariable\npush \"isConnected\"\ngetMember\nadd2\ntrace\n" +
         onConnected + "done:\n}\nsetMember\n";
}

// Traces "connect <result>" of nc.connect(uri, extra...) (extra: pushed values, last first).
std::string Connect(const std::string& uri, const std::string& extra = "", int extraCount = 0) {
  return "push \"connect \"\n" + (extra.empty() ? std::string() : "push " + extra + "\n") + "push \"" + uri + "\", " +
         std::to_string(extraCount + 1) + ", \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\nadd2\ntrace\n";
}

// name = new Object() with a method traced as "<label> <argument>" (the argument's code member
// when code is set).
std::string TracingObject(const std::string& name, const std::string& method, const std::string& label,
                          bool code = false) {
  return "push \"" + name + "\", 0, \"Object\"\nnewObject\nsetVariable\npush \"" + name + "\"\ngetVariable\npush \"" +
         method + "\"\nfunction2 (v:r1) {\npush \"" + label + " \"\npush r1\n" +
         (code ? "push \"code\"\ngetMember\n" : "") + "add2\ntrace\n}\nsetMember\n";
}

std::string CallWith(const std::string& method, const std::string& responder) {
  return "push \"" + responder + "\"\ngetVariable\npush \"" + method +
         "\", 2, \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";
}

class RunnerNetConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netconnection-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // Plays a movie whose first frame runs the script and whose later frames loop, tracing
  // "tick" every tickEvery frames when asked.
  std::vector<std::string> Play(const std::string& script, double seconds, int version = 8,
                                const std::vector<uint8_t>& everyFrame = {}, const std::string& secondFrame = "") {
    actionasm::AssembleResult code = actionasm::Assemble(script + "\nend");
    EXPECT_TRUE(code.ok) << code.ErrorText();
    swf::SwfMovie movie(version, swf::Rect{0, 0, 2000, 2000}, 0x1800);
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
    // Frame 2 runs once; frames 3 and 4 loop.
    if (!secondFrame.empty()) {
      actionasm::AssembleResult second = actionasm::Assemble(secondFrame + "\nend");
      EXPECT_TRUE(second.ok) << second.ErrorText();
      movie.Add(swf::DoAction(second.bytes));
    }
    movie.Add(swf::ShowFrame());
    actionasm::AssembleResult loop = actionasm::Assemble("gotoFrame 2\nplay\nend");
    EXPECT_TRUE(loop.ok) << loop.ErrorText();
    if (!everyFrame.empty()) movie.Add(swf::DoAction(everyFrame));
    movie.Add(swf::ShowFrame());
    if (!everyFrame.empty()) movie.Add(swf::DoAction(everyFrame));
    movie.Add(swf::DoAction(loop.bytes));
    movie.Add(swf::ShowFrame());
    runnerprocess::WriteBytes(directory + "/nc.swf", movie.Write());
    output = runnerprocess::RunCommand("cd '" + directory + "' && " + environment + VIREO_PLAY_PATH +
                                           " nc.swf --png none --seconds " + std::to_string(seconds) + " " +
                                           runnerOptions + " 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return Traces(output);
  }

  bool StartPeer(const std::string& scenario, const std::string& mode = "nc") {
    bool started = peer.StartPython(PeerScript(), {mode, scenario});
    EXPECT_TRUE(started) << peer.Output();
    return started;
  }
  std::string PeerUri() const { return "rtmp://127.0.0.1:" + std::to_string(peer.Port()) + "/app"; }
  // Waits up to five seconds for the peer to print a line containing the text.
  bool PeerSaid(const std::string& text) { return PeerSaidIn(peer, text); }
  static bool PeerSaidIn(TestServer& server, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (server.Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string directory;
  std::string output;
  int exitCode = -1;
  // Variables set for the runner, each "NAME=value " (empty: the test's own environment).
  std::string environment;
  // More options for the runner.
  std::string runnerOptions;
  TestServer peer;
};

// Waits up to ten seconds for an established TCP connection to the local port.
void WaitForEstablished(int port) {
  char local[16];
  snprintf(local, sizeof(local), ":%04X ", port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, from, to, state;
      fields >> slot >> from >> to >> state;
      if ((from + " ").find(local) != std::string::npos && state == "01") return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

using Lines = std::vector<std::string>;
const Lines kConnected = {"connect true", "status NetConnection.Connect.Success", "connected true"};

Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST_F(RunnerNetConnectionTest, ConnectsCallsAndClosesAgainstNginx) {
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxRtmpLiveConfig, true)) << nginx.Output();
  const std::string responder =
      "push \"r\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"r\"\ngetVariable\npush \"onResult\"\nfunction2 (v:r1) {\n"
      "push \"result \"\npush r1\ntypeOf\nadd2\ntrace\n"
      "push 0, \"nc\"\ngetVariable\npush \"close\"\ncallMethod\npop\n}\nsetMember\n";
  const std::string createStream =
      "push \"r\"\ngetVariable\npush \"createStream\", 2, \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";
  std::vector<std::string> traces = Play(
      responder + MakeConnection(createStream) + Connect("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/live"),
      2);
  EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "status NetConnection.Connect.Success", "connected true",
                                              "result number", "status NetConnection.Connect.Closed"}))
      << output << nginx.Output();
}

TEST_F(RunnerNetConnectionTest, TheConnectCommandDescribesThePlayerAndCarriesTheExtraArguments) {
  if (!StartPeer("connect")) return;
  Lines traces = Play(MakeConnection("") + Connect(PeerUri(), "5, \"extra\"", 2), 1.5);
  EXPECT_EQ(traces, kConnected) << output;
  ASSERT_TRUE(PeerSaid("CMD [\"connect\", 1, {")) << peer.Output();
  const std::string said = peer.Output();
  for (const std::string& part :
       {std::string("\"app\": \"app\""), std::string("\"audioCodecs\": 1031"), std::string("\"videoCodecs\": 148"),
        std::string("\"glintVer\": \"LNX 9,10,122,0\""), std::string("\"tcUrl\": \"") + PeerUri() + "\"",
        std::string("\"swfUrl\": \"") + directory + "/nc.swf\"", std::string("\"userAgent\": \"Vireo/3.1.1 Device/"),
        std::string(" Profile/"), std::string(" Network/"), std::string("}, \"extra\", 5]")}) {
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
  }
  EXPECT_EQ(said.find("capabilities"), std::string::npos) << "digest mode is off";
  // The runner destroyed its player with the connection open: the peer saw it close.
  EXPECT_TRUE(PeerSaid("CLOSED")) << peer.Output();
}

TEST_F(RunnerNetConnectionTest, WithTheDigestModuleAnEncryptedConnectCompletesItsHandshakeAndConnects) {
  if (!StartPeer("connect", "nc-rtmpe")) return;
  // The digest module is found only on the module path named for this run.
  environment = std::string("VIREO_MODULE_PATH='") + VIREO_DIGEST_MODULE_DIR + "' ";
  const std::string uri = "rtmpe://127.0.0.1:" + std::to_string(peer.Port()) + "/app";
  Lines traces = Play(MakeConnection("") + Connect(uri), 1.5);
  EXPECT_EQ(traces, kConnected) << output << peer.Output();
  // The peer checked both signatures, then read the connect command through the cipher.
  for (const char* line : {"C1SIG ok", "C2SIG ok", "ENCRYPTED", "CMD [\"connect\", 1, {"}) {
    EXPECT_TRUE(PeerSaid(line)) << line << "\n" << peer.Output();
  }
  const std::string said = peer.Output();
  EXPECT_NE(said.find("\"capabilities\": 3"), std::string::npos) << said;
  EXPECT_NE(said.find("\"tcUrl\": \"" + uri + "\""), std::string::npos) << said;
}

TEST_F(RunnerNetConnectionTest, RepliesReachTheirRespondersAndAnUnknownIdIsIgnored) {
  if (!StartPeer("responders")) return;
  const std::string responders = TracingObject("ra", "onResult", "a result") +
                                 TracingObject("rb", "onStatus", "b status", true) +
                                 TracingObject("rc", "onResult", "c result");
  Lines traces = Play(
      responders + MakeConnection(CallWith("a", "ra") + CallWith("b", "rb") + CallWith("c", "rc")) + Connect(PeerUri()),
      1.5);
  EXPECT_EQ(traces, With(kConnected, {"a result ra", "b status B.Failed", "status C.Failed"})) << output;
  EXPECT_TRUE(PeerSaid("CMD [\"a\", 2, null]")) << peer.Output();
  EXPECT_TRUE(PeerSaid("CMD [\"b\", 3, null]")) << peer.Output();
  EXPECT_TRUE(PeerSaid("CMD [\"c\", 4, null]")) << peer.Output();
}

TEST_F(RunnerNetConnectionTest, ServerCallsRunTheMethodAndAreAnsweredWhenTheyHaveAnId) {
  if (!StartPeer("server")) return;
  const std::string methods =
      "push \"nc\"\ngetVariable\npush \"hello\"\nfunction2 (v:r1) {\npush \"hello \"\npush "
      "r1\nadd2\ntrace\n}\nsetMember\n"
      "push \"nc\"\ngetVariable\npush \"twice\"\nfunction2 (v:r1) {\npush r1, 2\nmultiply\nreturn\n}\nsetMember\n";
  Lines traces = Play(MakeConnection("") + methods + Connect(PeerUri()), 1.5);
  EXPECT_EQ(traces, With(kConnected, {"hello w"})) << output;
  EXPECT_TRUE(PeerSaid("CMD [\"_result\", 5, null, 42]")) << peer.Output();
  EXPECT_TRUE(PeerSaid("CMD [\"_error\", 6, null, {\"code\": \"NetConnection.Call.Failed\", \"level\": \"error\"}]"))
      << peer.Output();
  EXPECT_EQ(peer.Output().find("CMD [\"_result\", 0"), std::string::npos) << "id 0 gets no reply";
}

TEST_F(RunnerNetConnectionTest, APingIsAnsweredWithItsTimestamp) {
  if (!StartPeer("ping")) return;
  Lines traces = Play(MakeConnection("") + Connect(PeerUri()), 1);
  EXPECT_EQ(traces, kConnected) << output;
  EXPECT_TRUE(PeerSaid("USERCONTROL 000701020304")) << peer.Output();
}

TEST_F(RunnerNetConnectionTest, MessagesForUnknownStreamsAreHeldWithinTheBound) {
  if (!StartPeer("premature")) return;
  Lines traces = Play(MakeConnection("") + Connect(PeerUri()), 1.5);
  EXPECT_EQ(traces, With(kConnected, {"status After.Premature"})) << output;
  // The drops are told once a run, a run ending when about half a second passes without one:
  // the peer's burst is one run, or a few when a loaded machine holds the peer back that long
  // (never a line a message). Of its 300 data messages, all beyond the 256 held are dropped.
  const std::string line = "messages for unknown streams beyond 256 messages or 1 MB, the oldest first: ";
  int lines = 0;
  long dropped = 0;
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
    ++lines;
    dropped += std::atol(output.c_str() + at + line.size());
  }
  EXPECT_GE(lines, 1) << output;
  EXPECT_LE(lines, 8) << "told once a run\n" << output;
  EXPECT_EQ(dropped, 300 - 256) << output;
}

TEST_F(RunnerNetConnectionTest, MalformedOrCutStreamsCloseTheConnection) {
  for (const char* scenario : {"malformed", "cut"}) {
    SCOPED_TRACE(scenario);
    peer.Stop();
    if (!StartPeer(scenario)) return;
    Lines traces = Play(MakeConnection("") + Connect(PeerUri()), 1.5);
    EXPECT_EQ(traces, With(kConnected, {"status NetConnection.Connect.Closed"})) << output << peer.Output();
  }
}

TEST_F(RunnerNetConnectionTest, ACommandCutInItsArgumentsReachesNoScript) {
  // A cut answer to connect connects nothing, and a cut status calls no onStatus.
  if (!StartPeer("cutargs")) return;
  Lines traces = Play(MakeConnection("") + Connect(PeerUri()), 1.5);
  EXPECT_EQ(traces, With(kConnected, {"status After.Cut"})) << output;
  const std::string line = "command message unreadable at byte";
  const size_t first = output.find(line);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_NE(output.find(line, first + 1), std::string::npos) << "both cut commands are told" << output;
}

// How many times the text is in the output.
size_t Occurrences(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

// The number that follows the text in the output (the first time), or -1.
long NumberAfter(const std::string& output, const std::string& text) {
  const size_t at = output.find(text);
  if (at == std::string::npos) return -1;
  return std::strtol(output.c_str() + at + text.size(), nullptr, 10);
}

// The frames the runner says it played.
long FramesPlayed(const std::string& output) {
  const size_t end = output.find(" frames, ");
  if (end == std::string::npos) return -1;
  const size_t start = output.rfind(' ', end - 1);
  return std::strtol(output.c_str() + start + 1, nullptr, 10);
}

// A server that floods the connection's own stream: the movie (24 frames a second) keeps
// playing, the last status still reaches script, and the drops are told in one line each.
class RunnerFloodTest : public RunnerNetConnectionTest {
 protected:
  static constexpr double kSeconds = 4;
  // An idle connection plays about 24 × 4 frames; a quarter of that is a generous floor that
  // a player frozen by the flood does not reach.
  static constexpr long kFewestFrames = 24;
};

TEST_F(RunnerFloodTest, MessagesNobodyReadsOrBeyondTheQueueAreDroppedAndTheMovieGoesOn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown", "messages of types nothing reads: "},
      {"data", "messages of types nothing reads: "},
      {"command", "messages beyond a full incoming queue: "},
  };
  for (const auto& [kind, line] : cases) {
    SCOPED_TRACE(kind);
    peer.Stop();
    if (!StartPeer("flood-" + kind)) return;
    Lines traces = Play(MakeConnection("") + Connect(PeerUri()), kSeconds);
    EXPECT_EQ(traces, With(kConnected, {"status After.Flood"})) << output;
    EXPECT_GE(FramesPlayed(output), kFewestFrames) << output;
    EXPECT_EQ(Occurrences(output, line), 1u) << output;
    // Commands are taken 16 a tick while they come; what the queue cannot hold goes.
    EXPECT_GE(NumberAfter(output, line), kind == "command" ? 90000 : 100000) << output;
  }
}

TEST_F(RunnerFloodTest, APingFloodThePeerDoesNotReadLeavesOnlyTheLatestAnswerWaiting) {
  if (!StartPeer("flood-ping")) return;
  Lines traces = Play(MakeConnection("") + Connect(PeerUri()), kSeconds);
  EXPECT_EQ(traces, With(kConnected, {"status After.Flood"})) << output;
  EXPECT_GE(FramesPlayed(output), kFewestFrames) << output;
  // Once the peer reads, the answer to its last ping comes after a few others at most.
  ASSERT_TRUE(PeerSaid("LASTPONG")) << peer.Output() << output;
  EXPECT_LE(NumberAfter(peer.Output(), "LASTPONG "), 100) << peer.Output();
  const std::string line = "control messages waiting to be sent, beyond 64 or replaced by a newer one: ";
  EXPECT_EQ(Occurrences(output, line), 1u) << output;
  EXPECT_GE(NumberAfter(output, line), 99000) << output;
}

TEST_F(RunnerNetConnectionTest, StoppingTheServerClosesTheConnectionAndTheMovieGoesOn) {
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxRtmpLiveConfig, true)) << nginx.Output();
  // Once closed, the looping frames trace "ticking" once.
  const std::string script = MakeConnection("push \"open\", 1\nsetVariable\n") +
                             Connect("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/live") +
                             "push \"nc\"\ngetVariable\npush \"onClose\", 0\nsetMember\n";
  // nginx stops once the player's connection to it is established.
  std::thread stopper([&nginx] {
    WaitForEstablished(nginx.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    nginx.Stop();
  });
  actionasm::AssembleResult check = actionasm::Assemble(
      "push \"open\"\ngetVariable\nnot\nif skip\npush \"nc\"\ngetVariable\npush \"isConnected\"\ngetMember\nif skip\n"
      "push \"open\", 0\nsetVariable\npush \"ticking\"\ntrace\nskip:\nend");
  ASSERT_TRUE(check.ok) << check.ErrorText();
  Lines traces = Play(script, 2.5, 8, check.bytes);
  stopper.join();
  EXPECT_EQ(traces, With(kConnected, {"status NetConnection.Connect.Closed", "ticking"})) << output;
}

TEST_F(RunnerNetConnectionTest, ConnectFailuresReportFailedAndReturnFalse) {
  for (const char* uri :
       {"rtmpe://127.0.0.1:1935/app", "asfunction:foo,bar", "rtmp:relative/app", "rtmpte://127.0.0.1/app"}) {
    SCOPED_TRACE(uri);
    Lines traces = Play(MakeConnection("") + Connect(uri), 0.3);
    EXPECT_EQ(traces, (Lines{"status NetConnection.Connect.Failed", "connect false"})) << output;
  }
}

// The remoting gateway written in Python for these tests.
std::string GatewayScript() { return PythonScriptWithAmf0(std::string(VIREO_TEST_DATA_DIR) + "/remoting_gateway.py"); }

class RunnerRemotingTest : public RunnerNetConnectionTest {
 protected:
  bool StartGateway(const std::string& mode) {
    bool started = gateway.StartPython(GatewayScript(), {mode});
    EXPECT_TRUE(started) << gateway.Output();
    return started;
  }
  std::string GatewayUri() const { return "http://127.0.0.1:" + std::to_string(gateway.Port()) + "/gw"; }
  // nc = new NetConnection() tracing "status <code>" of each status, connected to the gateway.
  std::string Connected() const {
    return "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
           "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
           "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\npush \" \"\nadd2\npush r1, "
           "\"level\"\ngetMember\nadd2\n"
           "trace\n}\nsetMember\n" +
           Connect(GatewayUri());
  }
  // nc.call(name, responder, arguments...) with the arguments pushed last first.
  static std::string RemoteCall(const std::string& name, const std::string& responder, const std::string& args = "",
                                int argCount = 0) {
    return (args.empty() ? std::string() : "push " + args + "\n") + "push \"" + responder + "\"\ngetVariable\npush \"" +
           name + "\", " + std::to_string(argCount + 2) + ", \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";
  }
  TestServer gateway;
};

TEST_F(RunnerRemotingTest, TwoCallsOfAFrameGoInOnePostAndTheirResultsReachTheirResponders) {
  if (!StartGateway("echo")) return;
  const std::string script = TracingObject("ra", "onResult", "a result") + TracingObject("rb", "onResult", "b result") +
                             Connected() + RemoteCall("svc.alpha", "ra", "\"two\", 1", 2) +
                             RemoteCall("svc.beta", "rb");
  Lines traces = Play(script, 1.5);
  EXPECT_EQ(traces, (Lines{"connect true", "a result got,svc.alpha,1,two", "b result got,svc.beta,"})) << output;
  EXPECT_TRUE(PeerSaidIn(gateway, "\"messages\": [[\"svc.alpha\", \"/1\", [1, \"two\"]], [\"svc.beta\", \"/2\", []]]"))
      << gateway.Output();
  EXPECT_TRUE(PeerSaidIn(gateway, "\"type\": \"application/x-amf\"")) << gateway.Output();
  EXPECT_EQ(gateway.Output().find("REQUEST", gateway.Output().find("REQUEST") + 1), std::string::npos) << "one POST";
}

// Each post is framed by its length, as a gateway that reads the body by its length line alone
// needs (one sent in chunks reaches such a gateway empty, and the call is not answered).
TEST_F(RunnerRemotingTest, TwoPostsAreAnsweredByAGatewayThatReadsOnlyTheLength) {
  if (!StartGateway("echo")) return;
  // The second call goes from the first one's answer, in a post of its own.
  const std::string answered =
      "push \"ra\", 0, \"Object\"\nnewObject\nsetVariable\npush \"ra\"\ngetVariable\n"
      "push \"onResult\"\nfunction2 (v:r1) {\npush \"a result \"\npush r1\nadd2\ntrace\n" +
      RemoteCall("svc.beta", "rb", "2", 1) + "}\nsetMember\n";
  const std::string script = answered + TracingObject("rb", "onResult", "b result") + Connected() +
                             RemoteCall("svc.alpha", "ra", "\"one\"", 1);
  Lines traces = Play(script, 1.5);
  EXPECT_EQ(traces, (Lines{"connect true", "a result got,svc.alpha,one", "b result got,svc.beta,2"}))
      << output << gateway.Output();
  ASSERT_TRUE(PeerSaidIn(gateway, "svc.beta")) << gateway.Output();
  const std::string log = gateway.Output();
  EXPECT_EQ(log.find("EMPTY"), std::string::npos) << log;
  const std::regex framed("\"encoding\": null, \"headers\": \\[\\], \"length\": \"([0-9]+)\", .*\"read\": ([0-9]+)");
  int posts = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 8, "REQUEST ") != 0) continue;
    ++posts;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, framed)) << line;
    EXPECT_EQ(match[1].str(), match[2].str()) << line;
  }
  EXPECT_EQ(posts, 2) << log;
}

TEST_F(RunnerRemotingTest, RepliesAreRoutedToResponderConnectionAndMethods) {
  if (!StartGateway("route")) return;
  const std::string gatewayCall =
      "push \"nc\"\ngetVariable\npush \"fromGateway\"\nfunction2 (a:r1, b:r2) {\npush \"gw \"\npush r1\nadd2\n"
      "push \" \"\nadd2\npush r2\nadd2\ntrace\n}\nsetMember\n";
  const std::string script = TracingObject("r1", "onStatus", "r1 status", true) +
                             TracingObject("r2", "onResult", "r2 result") +
                             TracingObject("r3", "onResult", "r3 result") + Connected() + gatewayCall +
                             RemoteCall("one", "r1") + RemoteCall("two", "r2") + RemoteCall("three", "r3");
  Lines traces = Play(script, 1.5);
  EXPECT_EQ(traces, (Lines{"connect true", "r2 result second", "r1 status First.Failed", "status Third.Failed error",
                           "gw x 7"}))
      << output;
}

TEST_F(RunnerRemotingTest, BrokenRepliesAndFailedTransfersPostTheirStatus) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mustunderstand", "status Client.Header.MustUnderstand error"},
      {"badversion", "status NetConnection.Call.BadVersion error"},
      {"truncated", "status Client.Data.UnderFlow error"},
      {"status500", "status NetConnection.Call.Failed error"},
      {"reset", "status NetConnection.Call.Failed error"},
  };
  for (const auto& [mode, status] : cases) {
    SCOPED_TRACE(mode);
    gateway.Stop();
    if (!StartGateway(mode)) return;
    Lines traces = Play(TracingObject("ra", "onResult", "a result") + Connected() + RemoteCall("svc", "ra"), 1);
    EXPECT_EQ(traces, (Lines{"connect true", status})) << output << gateway.Output();
  }
}

TEST_F(RunnerRemotingTest, AddHeaderReplacesAHeaderWhateverTheCaseAndCloseReportsEachPacket) {
  if (!StartGateway("echo")) return;
  const std::string headers =
      "push \"a\", false, \"Credentials\", 3, \"nc\"\ngetVariable\npush \"addHeader\"\ncallMethod\npop\n"
      "push \"b\", true, \"CREDENTIALS\", 3, \"nc\"\ngetVariable\npush \"addHeader\"\ncallMethod\npop\n";
  // The call goes at the end of frame 1; close in frame 2 finds the sent packet and the new one.
  const std::string close = "push 0, \"nc\"\ngetVariable\npush \"close\"\ncallMethod\npop\n";
  Lines traces = Play(Connected() + headers + RemoteCall("svc", "nobody"), 1, 8, {}, close);
  EXPECT_EQ(traces,
            (Lines{"connect true", "status NetConnection.Connect.Closed status", "status  status", "status  status"}))
      << output;
  EXPECT_TRUE(PeerSaidIn(gateway, "\"headers\": [[\"CREDENTIALS\", 1, \"b\"]]")) << gateway.Output();
}

}  // namespace runnernetconnection
