// NetStream over a streaming server, end to end: movies written with tools/swf and tools/asm are
// played by the runner through the real host adapter and its TCP sockets against the Python
// RTMP peer, which records the commands and control events the player sends and answers as each
// case asks; the movie's traces and the peer's record are compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <map>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FollowedPictures.h"
#include "MediaReference.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/NginxRtmpConfig.h"
#include "support/Placements.h"
#include "support/PythonScript.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetstreamrtmp {

using Lines = std::vector<std::string>;

// --- Script pieces: each pushes one value or does one statement.
std::string Str(const std::string& text) { return "push \"" + text + "\"\n"; }
std::string Num(const std::string& number) { return "push " + number + "\n"; }
std::string Var(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
std::string Member(const std::string& object, const std::string& name) {
  return Var(object) + "push \"" + name + "\"\ngetMember\n";
}
std::string Obj(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& m : members) out += Str(m.first) + m.second;
  return out + "push " + std::to_string(members.size()) + "\ninitObject\n";
}
std::string Call(const std::string& object, const std::string& method, const Lines& args) {
  std::string out;
  for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
  return out + "push " + std::to_string(args.size()) + "\n" + Var(object) + "push \"" + method +
         "\"\ncallMethod\npop\n";
}
std::string Trace(const std::string& label, const std::string& value) {
  return Str(label + " ") + value + "add2\ntrace\n";
}
// object.method = function (v) { body }, with the argument in r1.
std::string Method(const std::string& object, const std::string& method, const std::string& body) {
  return Var(object) + "push \"" + method + "\"\nfunction2 (v:r1) {\n" + body + "}\nsetMember\n";
}
std::string Set(const std::string& name, const std::string& value) {
  return "push \"" + name + "\"\n" + value + "setVariable\n";
}
// The stream's command native with a responder: a command the stream's script methods never send.
std::string StreamCommand(const std::string& name, const std::string& responder, const Lines& args) {
  std::string out;
  for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
  out += (responder.empty() ? std::string("push null\n") : Var(responder)) + Str(name) + Var("ns");
  return out + "push " + std::to_string(args.size() + 3) +
         "\npush 202, 2101, 2, \"ASnative\"\ncallFunction\npush undefined\ncallMethod\npop\n";
}

// nc traces "nc <code>" of its statuses; once connected it makes ns, which traces
// "ns <code>", and runs the case's script.
std::string Movie(const std::string& uri, const std::string& onConnected) {
  const std::string makeStream = Set("ns", Var("nc") + "push 1, \"NetStream\"\nnewObject\n") +
                                 Method("ns", "onStatus", Trace("ns", "push r1, \"code\"\ngetMember\n"));
  return Set("nc", "push 0, \"NetConnection\"\nnewObject\n") +
         Method("nc", "onStatus",
                Trace("nc", "push r1, \"code\"\ngetMember\n") +
                    "push r1, \"code\"\ngetMember\npush \"NetConnection.Connect.Success\"\nequals2\nnot\nif "
                    "done\n" +
                    makeStream + onConnected + "done:\n") +
         Call("nc", "connect", {Str(uri)});
}

class RunnerNetStreamRtmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-rtmp-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // Starts the peer with the scenario and plays the movie against it for the seconds given.
  Lines PlayAgainstPeer(const std::string& scenario, const std::string& onConnected, double seconds, int version = 8) {
    const std::string script =
        PythonScriptWithAmf0(std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/net/rtmp/rtmp_peer.py");
    std::vector<std::string> arguments = {"ns", scenario};
    arguments.insert(arguments.end(), peerArguments.begin(), peerArguments.end());
    if (!peer.StartPython(script, arguments)) {
      ADD_FAILURE() << peer.Output();
      return {};
    }
    const std::string uri = "rtmp://127.0.0.1:" + std::to_string(peer.Port()) + "/app";
    return PlayMovie(uri, onConnected, seconds, version, videoWidth, videoHeight);
  }

  // Plays the movie connecting to the uri for the seconds given (0: the options say how long);
  // with a video, the stage holds a video "v" of width x height pixels at (0, 0) and the runner
  // writes its pictures.
  Lines PlayMovie(const std::string& uri, const std::string& onConnected, double seconds, int version = 8,
                  int width = 0, int height = 0, const std::string& runnerOptions = "--png none") {
    actionasm::AssembleResult code = actionasm::Assemble(Movie(uri, onConnected) + "\nend");
    EXPECT_TRUE(code.ok) << code.ErrorText();
    swf::SwfMovie movie(version, swf::Rect{0, 0, width ? width * 20 : 2000, height ? height * 20 : 2000}, 0x1800);
    if (width) {
      swf::VideoStreamDefinition definition;
      definition.id = 1;
      definition.width = uint16_t(width);
      definition.height = uint16_t(height);
      definition.codecId = 2;
      movie.Add(swf::DefineVideoStream(definition));
      swf::Placement p = NewPlacement(1, 1);
      p.ratio = 0;
      p.name = "v";
      movie.Add(swf::PlaceObject2(p));
    }
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
    actionasm::AssembleResult stop = actionasm::Assemble("stop\nend");
    movie.Add(swf::DoAction(stop.bytes));
    movie.Add(swf::ShowFrame());
    runnerprocess::WriteBytes(directory + "/ns.swf", movie.Write());
    int exitCode = -1;
    output = runnerprocess::RunCommand("cd '" + directory + "' && " + environment + VIREO_PLAY_PATH + " ns.swf " +
                                           runnerOptions +
                                           (seconds > 0 ? " --seconds " + std::to_string(seconds) : "") + " 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    Lines traces;
    std::istringstream in(output);
    const std::string prefix = "GLINT_TRACE: ";
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, prefix.size(), prefix) == 0) traces.push_back(line.substr(prefix.size()));
    }
    return traces;
  }

  // Waits up to five seconds for the peer to print the line.
  bool PeerSaid(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (peer.Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The peer's lines beginning with the prefix, in order.
  Lines PeerLines(const std::string& prefix) {
    Lines lines;
    std::istringstream in(peer.Output());
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::string directory;
  std::string output;
  std::string environment;                 // put before the runner's command
  std::vector<std::string> peerArguments;  // after the scenario's name
  int videoWidth = 0;                      // a placed video "v" of this size when not 0
  int videoHeight = 0;
  TestServer peer;
};

const char kConnected[] = "nc NetConnection.Connect.Success";

std::string Play2(const std::vector<std::pair<std::string, std::string>>& options) {
  return Call("ns", "play2", {Obj(options)});
}

// The commands a script gives a stream reach the server as the server expects them: play2's
// transitions, seek, pause with its position, close; publish never goes; the buffer length
// follows the stream id; and the stream is deleted on the server when its object goes.
TEST_F(RunnerNetStreamRtmpTest, ScriptCommandsReachTheServerAsItExpectsThem) {
  const std::string script =
      Call("ns", "setBufferTime", {Num("0.1")}) + Trace("bufferTime", Member("ns", "bufferTime")) +
      Play2({{"streamName", Str("a")}, {"start", Num("1")}, {"len", Num("2")}}) +
      Play2({{"streamName", Str("b")}, {"transition", Str("append")}}) +
      Play2({{"streamName", Str("c")}, {"transition", Str("stop")}}) +
      Play2({{"streamName", Str("d")}, {"transition", Str("swap")}}) +
      Play2({{"streamName", Str("e")}, {"start", Num("3")}}) +
      Play2({{"streamName", Str("f")}, {"transition", Str("reset")}}) + Play2({{"start", Num("1")}}) +
      Call("ns", "publish", {Str("x")}) + Call("ns", "seek", {Num("1.5")}) + Call("ns", "pause", {"push true\n"}) +
      Call("ns", "pause", {"push true\n"}) + Call("ns", "pause", {"push false\n"}) + Call("ns", "pause", {}) +
      Call("ns", "play", {Str("g"), Num("2"), Num("3"), "push false\n"}) + Call("ns", "close", {}) +
      Set("ns", "push null\n") + Trace("done", Str(""));
  Lines traces = PlayAgainstPeer("record", script, 2.5);
  EXPECT_EQ(traces, (Lines{"nc NetConnection.Connect.Success", "bufferTime 0.1", "done "})) << output;
  ASSERT_TRUE(PeerSaid("SCMD 0 [\"deleteStream\", 0, null, 1]")) << peer.Output();
  EXPECT_EQ(PeerLines("SCMD 1"), (Lines{
                                     R"(SCMD 1 ["play", 0, null, "a", 1000, 2000])",
                                     R"(SCMD 1 ["play", 0, null, "b", -2, -1, false])",
                                     R"(SCMD 1 ["play", 0, null, false])",
                                     R"(SCMD 1 ["play2", 0, null, {"streamName": "d", "transition": "swap"}])",
                                     R"(SCMD 1 ["play", 0, null, "e", 3000])",
                                     R"(SCMD 1 ["play", 0, null, "f"])",
                                     R"(SCMD 1 ["play", 0, null, false])",
                                     R"(SCMD 1 ["seek", 0, null, 1500])",
                                     R"(SCMD 1 ["pause", 0, null, true, 0])",
                                     R"(SCMD 1 ["pause", 0, null, false, 0])",
                                     R"(SCMD 1 ["pause", 0, null, true, 0])",
                                     R"(SCMD 1 ["play", 0, null, "g", 2000, 3000, false])",
                                     R"(SCMD 1 ["closeStream", 0, null])",
                                 }))
      << peer.Output();
  // Set buffer length for stream 1, 100 ms, once the stream has its id.
  EXPECT_EQ(PeerLines("USERCONTROL 0003"), Lines{"USERCONTROL 00030000000100000064"}) << peer.Output();
  EXPECT_EQ(peer.Output().find("publish"), std::string::npos) << peer.Output();
}

// The server's commands to a stream: statuses, calls of the stream's methods with their replies,
// results and errors for responders, and a bad publishing name closing the stream.
TEST_F(RunnerNetStreamRtmpTest, ServerCommandsReachTheStreamAndItsResponders) {
  const std::string script =
      Method("ns", "hello", Trace("hello", "push r1\n")) + Method("ns", "twice", "push r1, 2\nmultiply\nreturn\n") +
      Set("ra", "push 0, \"Object\"\nnewObject\n") + Method("ra", "onResult", Trace("custom result", "push r1\n")) +
      Set("rb", "push 0, \"Object\"\nnewObject\n") +
      Method("rb", "onStatus", Trace("custom2 status", "push r1, \"code\"\ngetMember\n")) +
      Set("rc", "push 0, \"Object\"\nnewObject\n") + StreamCommand("custom", "ra", {Num("7")}) +
      StreamCommand("custom2", "rb", {}) + StreamCommand("custom3", "rc", {}) + StreamCommand("ready", "", {});
  Lines traces = PlayAgainstPeer("server", script, 2.5);
  EXPECT_EQ(traces, (Lines{kConnected, "ns NetStream.Play.Start", "hello w", "custom result ok",
                           "custom2 status Custom.Failed", "ns Custom3.Failed", "ns NetStream.Publish.BadName"}))
      << output;
  const Lines sent = PeerLines("SCMD 1");
  const Lines expected = {
      R"(SCMD 1 ["custom", 3, null, 7])",
      R"(SCMD 1 ["custom2", 4, null])",
      R"(SCMD 1 ["custom3", 5, null])",
      R"(SCMD 1 ["ready", 0, null])",
      R"(SCMD 1 ["_result", 5, null, 42])",
      R"(SCMD 1 ["_error", 6, null, {"code": "NetConnection.Call.Failed", "level": "error"}])",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(sent.begin(), sent.end(), line), sent.end()) << line << "\n" << peer.Output();
  }
  // The bad name closed a stream that was not playing: nothing more went to the server.
  EXPECT_EQ(peer.Output().find("closeStream"), std::string::npos) << peer.Output();
}

// Messages for the stream that came before its id was known are handed to it with the id.
TEST_F(RunnerNetStreamRtmpTest, MessagesHeldBeforeTheStreamIdReachTheStream) {
  const std::string script = Method("ns", "early", Trace("early", "push r1\n")) + Call("ns", "play", {Str("x")});
  Lines traces = PlayAgainstPeer("premature", script, 2);
  // The command and the data message go their own ways through the tick: either may come first.
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, (Lines{"early data", kConnected, "ns Before.Id"})) << output;
}

// A stream flooded with messages of a type it never reads drops them as they come (told once,
// with the count), and so does a flood of data messages beyond what its queue holds, whether
// the stream plays live (no buffer time) or buffered: the player keeps its pace (24 a second; a
// quarter of that is a generous floor) and the status after the floods still comes.
TEST_F(RunnerNetStreamRtmpTest, AFloodOfMessagesTheStreamNeverReadsIsDroppedAndTheMovieGoesOn) {
  for (const std::string& buffer : {std::string(), Call("ns", "setBufferTime", {Num("2")})}) {
    SCOPED_TRACE(buffer.empty() ? "live" : "buffered");
    Lines traces = PlayAgainstPeer("flood", buffer + Call("ns", "play", {Str("x")}), 4);
    EXPECT_EQ(traces, (Lines{kConnected, "ns After.Flood"})) << output;
    const size_t end = output.find(" frames, ");
    ASSERT_NE(end, std::string::npos) << output;
    EXPECT_GE(std::atol(output.c_str() + output.rfind(' ', end - 1) + 1), 24) << output;
    // A run of drops is told when half a second passes without one: the peer's flood is one
    // run, or a few when a loaded machine holds the peer back that long (never a line a message).
    const auto tellings = [&](const std::string& what, long* count) {
      int lines = 0;
      *count = 0;
      for (size_t at = output.find(what); at != std::string::npos; at = output.find(what, at + 1)) {
        ++lines;
        *count += std::atol(output.c_str() + at + what.size());
      }
      return lines;
    };
    long unread = 0;
    const int unreadLines = tellings("messages of types nothing reads: ", &unread);
    EXPECT_EQ(unread, 100000) << output;
    EXPECT_GE(unreadLines, 1) << output;
    EXPECT_LE(unreadLines, 8) << "told once a run" << output;
    // Script takes the data messages 17 a tick, far fewer than came: all but the few thousand
    // the queue holds and those taken meanwhile are dropped.
    long dropped = 0;
    const int dataLines = tellings("data messages beyond a full queue: ", &dropped);
    ASSERT_GE(dataLines, 1) << output;
    EXPECT_LE(dataLines, 8) << "told once a run" << output;
    EXPECT_GT(dropped, 100000 - 4096 - 17 * 200) << output;
    EXPECT_LE(dropped, 100000 - 4096) << output;
    peer.Stop();
  }
}

// Bad server input is ignored or ends with its events; the player plays on. A second stream
// "old" drops itself on its first status and makes a third, "again", so the server deletes the
// second; the command, data, audio and video the server then sends for the deleted id reach no
// stream (none of them traces), not even "again", which the server gives the same id.
TEST_F(RunnerNetStreamRtmpTest, BadServerInputIsIgnoredAndAHangUpClosesTheConnection) {
  // A function of its own: defined inside old's handler, the new stream's handlers would keep
  // old alive through their scope.
  const std::string makeAgain = Set("again", Var("nc") + "push 1, \"NetStream\"\nnewObject\n") +
                                Method("again", "onStatus", Trace("again", "push r1, \"code\"\ngetMember\n")) +
                                Method("again", "onCut", Trace("again cut", "push r1\n"));
  const std::string script = Method("ns", "onCut", Trace("cut", "push r1\n")) +
                             Set("makeAgain", "function2 () {\n" + makeAgain + "}\n") +
                             Set("old", Var("nc") + "push 1, \"NetStream\"\nnewObject\n") +
                             Method("old", "onStatus",
                                    Trace("old", "push r1, \"code\"\ngetMember\n") + Set("old", "push null\n") +
                                        "push 0, \"makeAgain\"\ncallFunction\npop\n") +
                             Method("old", "onCut", Trace("old cut", "push r1\n")) + Call("ns", "play", {Str("x")});
  Lines traces = PlayAgainstPeer("bad", script, 2.5);
  ASSERT_FALSE(traces.empty()) << output;
  EXPECT_EQ(traces.back(), "nc NetConnection.Connect.Closed") << output;
  // The streams' statuses go their own ways through the tick: compared in sorted order.
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, (Lines{"again Fresh", "nc NetConnection.Connect.Closed", kConnected, "ns After.Bad", "old Made"}))
      << output;
  EXPECT_EQ(PeerLines("SCMD 0 [\"deleteStream\""), Lines{"SCMD 0 [\"deleteStream\", 0, null, 2]"}) << peer.Output();
  EXPECT_NE(output.find("command message unreadable"), std::string::npos) << output;
}

// The idle time between the server's buffer-empty and buffer-ready events does not count
// against the highest rate of the stream's info object.
TEST_F(RunnerNetStreamRtmpTest, TheHighestRateLeavesOutTheServersIdleTime) {
  const std::string onSent = "push r1, \"code\"\ngetMember\npush \"Sent\"\nequals2\nnot\nif skip\n" +
                             Set("i", "push 0\n" + Var("ns") + "push \"getInfo\"\ncallMethod\n") +
                             Trace("max", Member("i", "maxBytesPerSecond")) + Trace("count", Member("i", "byteCount")) +
                             "skip:\n";
  const std::string script =
      Method("ns", "onStatus", Trace("ns", "push r1, \"code\"\ngetMember\n") + onSent) + Call("ns", "play", {Str("x")});
  Lines traces = PlayAgainstPeer("idle", script, 4, 10);
  ASSERT_EQ(traces.size(), 4u) << output;
  EXPECT_EQ(traces[1], "ns Sent");
  ASSERT_EQ(traces[2].rfind("max ", 0), 0u);
  ASSERT_EQ(traces[3].rfind("count ", 0), 0u);
  const double max = std::atof(traces[2].c_str() + 4);
  const double count = std::atof(traces[3].c_str() + 6);
  EXPECT_GT(count, 40000);
  // About 2.1 s from the first bytes to the last, 1.5 s of them idle: counted over the whole
  // span the rate would be under half the bytes a second.
  EXPECT_GT(max, count) << output;
}

// A stream whose data the host's stream player buffers (H.264): the host holds what it took, so
// a pause tells the server to resume after the last message still queued for the host, the
// audio's when there is any, else the video's.
TEST_F(RunnerNetStreamRtmpTest, APauseOfAStreamTheHostBuffersAsksForWhatFollowsItsQueue) {
  const std::string file = std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/data/flv_h264_aac.flv";
  for (const char* kinds : {"both", "video"}) {
    SCOPED_TRACE(kinds);
    // Twenty plays of the file, far more than the host's buffers take.
    peerArguments = {file, "20", kinds};
    videoWidth = 320;
    videoHeight = 240;
    const std::string onSent = "push r1, \"code\"\ngetMember\npush \"Sent\"\nequals2\nnot\nif skip\n" +
                               Call("ns", "pause", {"push true\n"}) + "skip:\n";
    const std::string script = Method("ns", "onStatus", Trace("ns", "push r1, \"code\"\ngetMember\n") + onSent) +
                               Call("v", "attachVideo", {Var("ns")}) + Call("ns", "setBufferTime", {Num("0.5")}) +
                               Call("ns", "play", {Str("x")});
    const Lines traces = PlayAgainstPeer("media", script, 3);
    ASSERT_NE(std::find(traces.begin(), traces.end(), "ns Sent"), traces.end()) << output;
    ASSERT_TRUE(PeerSaid("\"pause\"")) << peer.Output();
    const Lines last = PeerLines("LAST ");
    ASSERT_EQ(last.size(), 1u) << peer.Output();
    long audio = -1;
    long video = -1;
    ASSERT_EQ(std::sscanf(last[0].c_str(), "LAST %ld %ld", &audio, &video), 2);
    const Lines commands = PeerLines("SCMD 1 [\"pause\"");
    ASSERT_EQ(commands.size(), 1u) << peer.Output();
    const long expected = (audio >= 0 ? audio : video) + 1;
    EXPECT_EQ(commands[0], "SCMD 1 [\"pause\", 0, null, true, " + std::to_string(expected) + "]") << peer.Output();
    peer.Stop();
  }
}

// nginx's RTMP module serving the media fixtures as recorded streams.
const std::string kNginxVodConfig = NginxRtmpVodConfig(VIREO_TEST_DATA_DIR "/../../../engine/media/data");

struct VodCase {
  const char* file;
  const char* meta;  // the onMetaData trace
};

class RunnerNetStreamVodTest : public RunnerNetStreamRtmpTest, public ::testing::WithParamInterface<VodCase> {};

// A recorded stream plays from the server: its start and metadata, then a seek and a pause and
// resume from script, each answered by the server.
TEST_P(RunnerNetStreamVodTest, ARecordedStreamPlaysSeeksAndPauses) {
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxVodConfig, true)) << nginx.Output();
  const std::string code = "push r1, \"code\"\ngetMember\n";
  int labels = 0;
  auto when = [&](const std::string& status, const std::string& action) {
    const std::string label = "skip_" + std::to_string(++labels);
    return code + Str(status) + "equals2\nnot\nif " + label + "\n" + action + label + ":\n";
  };
  const std::string onStatus =
      Trace("ns", code) +
      when("NetStream.Buffer.Full", Var("seeked") + "if skip_seek\n" + Set("seeked", "push true\n") +
                                        Call("ns", "seek", {Num("1")}) + "skip_seek:\n") +
      when("NetStream.Seek.Notify", Call("ns", "pause", {"push true\n"})) +
      when("NetStream.Pause.Notify", Call("ns", "pause", {"push false\n"}));
  const std::string script = Method("ns", "onStatus", onStatus) +
                             Method("ns", "onMetaData", Trace("meta", "push r1, \"duration\"\ngetMember\n")) +
                             Call("v", "attachVideo", {Var("ns")}) + Call("ns", "setBufferTime", {Num("0.5")}) +
                             Call("ns", "play", {Str(GetParam().file)});
  Lines traces = PlayMovie("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/vod", script, 4, 8, 320, 240);
  // The server's statuses come in this order, with others between them.
  const Lines expected = {"ns NetStream.Play.Start", GetParam().meta, "ns NetStream.Seek.Notify",
                          "ns NetStream.Pause.Notify", "ns NetStream.Unpause.Notify"};
  auto at = traces.begin();
  for (const std::string& line : expected) {
    at = std::find(at, traces.end(), line);
    ASSERT_NE(at, traces.end()) << line << "\n" << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RunnerNetStreamVodTest,
                         ::testing::Values(VodCase{"flv_sorenson_mp3.flv", "meta 2.05"},
                                           VodCase{"grog_vp6_2s.flv", "meta 2.015"},
                                           VodCase{"flv_h264_aac.flv", "meta 2.023"}),
                         [](const ::testing::TestParamInfo<VodCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// The file as the server sends it, decoded by libavcodec.
struct FileReference {
  mediareference::FlvMedia media;
  mediareference::Reference video;
  std::vector<int16_t> sound;
  int rate = 0;
};

// A media fixture of the engine's tests, or (a path with a folder) one of this folder's.
std::string MediaPath(const std::string& file) {
  if (file.find('/') != std::string::npos) return std::string(VIREO_TEST_DATA_DIR) + "/" + file;
  return std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/data/" + file;
}

FileReference ReferenceOf(const std::string& file) {
  FileReference r;
  r.media = mediareference::ReadFlv(mediareference::ReadFile(MediaPath(file)));
  r.video = mediareference::DecodeVideo(r.media);
  r.sound = mediareference::DecodeSound(r.media, &r.rate);
  return r;
}

// A recorded stream from the server, seen and heard through the runner: once the video shows,
// every picture matches a frame of libavcodec's decode of the file (PSNR >= 30 dB), and the
// sound of its first second matches the reference decode (SNR >= 40 dB after alignment).
// Sorenson and VP6 are drawn by the engine; the H.264 file goes to the host's stream player, which
// shows it on the output plane through the hole the engine leaves in its own drawing.
class RunnerNetStreamVodPictureTest : public RunnerNetStreamVodTest {};

TEST_P(RunnerNetStreamVodPictureTest, PicturesShowTheVideoAndTheSoundMatchesTheFile) {
  const FileReference reference = ReferenceOf(GetParam().file);
  ASSERT_FALSE(reference.video.rgb.empty());
  ASSERT_GT(reference.rate, 0);
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxVodConfig, true)) << nginx.Output();
  const std::string script = Call("v", "attachVideo", {Var("ns")}) + Call("ns", "setBufferTime", {Num("0.5")}) +
                             Call("ns", "play", {Str(GetParam().file)});
  environment = "VIREO_SOUND_OUTPUT_RATES=" + std::to_string(reference.rate) + " ";
  // A count of frames (3 s at 24 a second) rather than seconds: a slow machine still plays the
  // stream to its end.
  PlayMovie("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/vod", script, 0, 8, 320, 240,
            "--png every --out out --wav ns.wav --frames 72");

  followedpictures::Walk walk;
  ASSERT_NO_FATAL_FAILURE(followedpictures::WalkPictures(directory, reference.video, false, &walk));
  EXPECT_GE(walk.shown, 10) << "pictures showing the video\n" << output;
  // The pictures follow the stream as it plays, not only its first and last frames.
  EXPECT_GE(walk.distinct, 10) << "frames " << walk.seen;
  // The run outlasts the stream: the last picture is the file's last frame.
  ASSERT_FALSE(walk.last.empty());
  EXPECT_GE(mediareference::Psnr(walk.last, reference.video.rgb.back()), 30.0) << "frames " << walk.seen;

  uint32_t rate = 0;
  const std::vector<int16_t> left = mediareference::WavLeft(mediareference::ReadFile(directory + "/ns.wav"), &rate);
  ASSERT_EQ(rate, uint32_t(reference.rate)) << output;
  long shift = 0;
  const double snr =
      mediareference::AlignedSnr(left, reference.sound, size_t(reference.rate) / 10, size_t(reference.rate), &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift;
  std::printf("%s: frames %s; sound SNR %.1f dB at %ld\n", GetParam().file, walk.seen.c_str(), snr, shift);
}

// One picture of a run: its best reference frame, or -1 before the video shows.
struct Shown {
  std::vector<uint8_t> rgb;
  int frame = -1;
  double psnr = 0;
};

std::vector<Shown> ReadPictures(const std::string& directory, const mediareference::Reference& reference) {
  std::vector<Shown> pictures;
  std::vector<uint8_t> rgb;
  int width = 0;
  int height = 0;
  for (int frame = 1; frame < 1000 && followedpictures::ReadPicture(directory, frame, &rgb, &width, &height); ++frame) {
    if (width != reference.width || height != reference.height) break;
    Shown shown;
    shown.rgb = rgb;
    const mediareference::Match m = mediareference::BestMatch(shown.rgb, reference);
    shown.psnr = m.psnr;
    if (m.psnr >= 30) shown.frame = m.frame;
    pictures.push_back(shown);
  }
  return pictures;
}

// The movie frame a trace line "<label> <n>" names (the n-th frame the root entered), or -1.
int FrameOf(const Lines& traces, const std::string& label) {
  for (const std::string& line : traces) {
    if (line.compare(0, label.size() + 1, label + " ") == 0) return std::atoi(line.c_str() + label.size() + 1);
  }
  return -1;
}

// A seek back from script, then a pause and resume: once the server's "NetStream.Seek.Notify"
// came, the pictures show the frame held before the seek or frames from the key frame at or
// before the target on, moving forward only; while paused the picture holds; after the resume
// the video moves on.
TEST_P(RunnerNetStreamVodPictureTest, ASeekShowsFramesFromItsTargetOnAndAPauseHoldsThePicture) {
  const FileReference reference = ReferenceOf(GetParam().file);
  ASSERT_FALSE(reference.video.rgb.empty());
  ASSERT_EQ(reference.video.width, 320);
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxVodConfig, true)) << nginx.Output();
  const uint32_t targetMs = 500;
  // n counts the frames the root entered; each mark traces the n it happened at.
  const std::string count = Set("n", Var("n") + "push 1\nadd2\n");
  const std::string time = Member("ns", "time");
  const std::string seek = Var("seeked") + "if skip_seek\n" + time + "push 1.2\nless2\nif skip_seek\n" +
                           Set("seeked", "push true\n") + Trace("seek", Var("n")) +
                           Call("ns", "seek", {Num(std::to_string(targetMs / 1000.0))}) + "skip_seek:\n";
  // Paused once the video has played on from the target for a while, resumed 12 frames later
  // (the server's "NetStream.Unpause.Notify" closes the run's marks).
  const std::string pause = Var("notified") + "not\nif skip_pause\n" + Var("paused") + "if skip_pause\n" + time +
                            "push 0.9\nless2\nif skip_pause\n" + Set("paused", "push true\n") +
                            Set("resumeAt", Var("n") + "push 12\nadd2\n") + Trace("pause", Var("n")) +
                            Trace("pausetime", time + "push 1000\nmultiply\n") + Call("ns", "pause", {"push true\n"}) +
                            "skip_pause:\n";
  const std::string resume = Var("n") + Var("resumeAt") + "equals2\nnot\nif skip_resume\n" + Trace("resume", Var("n")) +
                             Call("ns", "pause", {"push false\n"}) + "skip_resume:\n";
  const std::string code = "push r1, \"code\"\ngetMember\n";
  const std::string onStatus = Str("ns ") + code + "add2\n" + Str(" ") + "add2\n" + Var("n") + "add2\ntrace\n" + code +
                               Str("NetStream.Seek.Notify") + "equals2\nnot\nif skip_notify\n" +
                               Set("notified", "push true\n") + "skip_notify:\n";
  const std::string script = Set("n", "push 0\n") + Method("_root", "onEnterFrame", count + seek + pause + resume) +
                             Method("ns", "onStatus", onStatus) + Call("v", "attachVideo", {Var("ns")}) +
                             Call("ns", "setBufferTime", {Num("0.5")}) + Call("ns", "play", {Str(GetParam().file)});
  // A count of frames rather than seconds: a slow machine still plays every mark and what follows.
  const Lines traces = PlayMovie("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/vod", script, 0, 8, 320, 240,
                                 "--png every --out out --frames 110");
  std::string marks;
  for (const std::string& line : traces) marks += line + "\n";
  const int seekAt = FrameOf(traces, "seek");
  const int notifiedAt = FrameOf(traces, "ns NetStream.Seek.Notify");
  const int pauseAt = FrameOf(traces, "pause");
  const int pausedAt = FrameOf(traces, "ns NetStream.Pause.Notify");
  const int resumeAt = FrameOf(traces, "resume");
  ASSERT_GT(seekAt, 0) << marks << output;
  ASSERT_GE(notifiedAt, seekAt) << marks;
  ASSERT_GT(pauseAt, notifiedAt) << marks;
  ASSERT_GE(pausedAt, pauseAt) << marks;
  ASSERT_GT(resumeAt, pausedAt) << marks;

  const std::vector<Shown> pictures = ReadPictures(directory, reference.video);
  ASSERT_GT(int(pictures.size()), resumeAt + 5) << marks;
  // The reference frames in the order of the file's packets; the key frame the server starts at.
  int key = 0;
  int target = 0;
  for (size_t i = 0; i < reference.media.video.size() && i < reference.video.rgb.size(); ++i) {
    if (reference.media.video[i].time > targetMs) break;
    target = int(i);
    if (reference.media.video[i].key) key = int(i);
  }
  // Picture k (1-based) is written after the root's k-th frame; a mark at n takes effect from
  // picture n + 1 on.
  auto picture = [&](int n) -> const Shown& { return pictures[size_t(n - 1)]; };
  const Shown& beforeSeek = picture(seekAt);
  ASSERT_GT(beforeSeek.frame, target) << "the seek goes back";
  // After the notice the frames already under way may still show; then the video jumps back to
  // the frames the server sends from the key frame at or before the target, and moves forward,
  // up to the resume: a busy machine shows part of what came before the pause only after it.
  std::string seen;
  int latest = -1;
  int fromTarget = 0;
  for (int n = notifiedAt + 1; n <= resumeAt; ++n) {
    const Shown& p = picture(n);
    seen += std::to_string(p.frame) + " ";
    if (latest < 0 && p.frame >= beforeSeek.frame) continue;
    ASSERT_GE(p.frame, key) << "picture " << n << " shows a frame before the target's key frame; frames " << seen;
    if (latest < 0) {
      EXPECT_LE(p.frame, target + 3) << "the first picture after the seek is at most just past the target";
    }
    if (p.frame < latest) {
      EXPECT_GE(mediareference::Psnr(p.rgb, reference.video.rgb[size_t(latest)]), 30.0)
          << "picture " << n << " went back from frame " << latest << " to " << p.frame << "; frames " << seen;
    } else {
      if (p.frame > latest) ++fromTarget;
      latest = p.frame;
    }
  }
  EXPECT_GE(fromTarget, 3) << "frames after the seek: " << seen;
  // Paused: the pictures move on, forward only, through the frames under way, then hold until
  // the resume. A busy machine shows the video behind the stream's position, so what is under
  // way is measured from the position the stream had when the pause went out (ns.time), not from
  // the picture shown then.
  ASSERT_GE(resumeAt - pausedAt, 10);
  const int pausedMs = FrameOf(traces, "pausetime");
  ASSERT_GE(pausedMs, 0) << marks;
  const Shown& pausedOn = picture(pauseAt);
  ASSERT_GE(pausedOn.frame, key);
  std::string held;
  for (int n = pausedAt + 1; n <= resumeAt; ++n) held += std::to_string(picture(n).frame) + " ";
  // Forward only (a picture that best matches an earlier frame must match the one before it too:
  // a still scene repeats itself).
  for (int n = pausedAt + 1; n <= resumeAt; ++n) {
    const int before = picture(n - 1).frame;
    if (picture(n).frame >= before || before < 0) continue;
    EXPECT_GE(mediareference::Psnr(picture(n).rgb, reference.video.rgb[size_t(before)]), 30.0)
        << "picture " << n << " went back; pictures while paused: " << held;
  }
  // The frames under way when the pause went out (what the sound output had taken) span a
  // fraction of a second past the stream's position; then the last pictures before the resume
  // are one.
  ASSERT_GE(picture(resumeAt).frame, pausedOn.frame);
  EXPECT_LE(int(reference.media.video[size_t(picture(resumeAt).frame)].time) - pausedMs, 350)
      << "paused at " << pausedMs << " ms; pictures while paused: " << held;
  for (int n = resumeAt - 5; n <= resumeAt; ++n) {
    EXPECT_GE(mediareference::Psnr(picture(n).rgb, picture(resumeAt).rgb), 40.0) << "pictures while paused: " << held;
  }
  // Resumed: the video plays again (from where the server resumes: nginx goes back to the key
  // frame at or before the pause position).
  std::set<int> moved;
  std::string resumed;
  for (size_t n = size_t(resumeAt) + 1; n <= pictures.size(); ++n) {
    resumed += std::to_string(picture(int(n)).frame) + " ";
    if (picture(int(n)).frame >= 0 && picture(int(n)).frame != picture(resumeAt).frame)
      moved.insert(picture(int(n)).frame);
  }
  EXPECT_GE(moved.size(), 5u) << "pictures after the resume: " << resumed;
  std::printf(
      "%s: seek at %d to frame %d (key %d), notified %d; frames %s; paused %d/%d at %d ms: %s; resumed %d: %s\n",
      GetParam().file, seekAt, target, key, notifiedAt, seen.c_str(), pauseAt, pausedAt, pausedMs, held.c_str(),
      resumeAt, resumed.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RunnerNetStreamVodPictureTest,
                         ::testing::Values(VodCase{"flv_sorenson_mp3.flv", "meta 2.05"},
                                           VodCase{"grog_vp6_2s.flv", "meta 2.015"},
                                           VodCase{"flv_h264_aac.flv", "meta 2.023"}),
                         [](const ::testing::TestParamInfo<VodCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// nginx's RTMP module serving this folder's files as recorded streams.
const std::string kNginxRunnerVodConfig = NginxRtmpVodConfig(VIREO_TEST_DATA_DIR);

// A seek in a recorded H.264 file without a key-frame index, played on the default path (the
// host's stream player): nginx cannot seek in it and sends it again from its start. The stream
// plays on from what comes (no end of the stream is taken from the server's restart), and its
// time follows the pictures shown: each picture after the seek shows the frame of the stream's
// time, and the time moves on.
TEST_F(RunnerNetStreamRtmpTest, ASeekInAnH264FileTheServerCannotSeekInPlaysOnWithTheTimeOfThePictures) {
  const std::string file = "./live_h264_aac.flv";  // 4 s, 15 frames a second, no key-frame index
  const FileReference reference = ReferenceOf(file);
  ASSERT_EQ(reference.video.width, 320);
  ASSERT_GE(reference.video.rgb.size(), 55u);
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxRunnerVodConfig, true)) << nginx.Output();
  // Every frame traces "f <n> <time in ms>"; frame 30 seeks to 2.5 s.
  const std::string count = Set("n", Var("n") + "push 1\nadd2\n");
  const std::string mark = Str("f ") + Var("n") + "add2\n" + Str(" ") + "add2\n" + Member("ns", "time") +
                           "push 1000\nmultiply\nadd2\ntrace\n";
  const std::string seek =
      Var("n") + "push 30\nequals2\nnot\nif skip_seek\n" + Call("ns", "seek", {Num("2.5")}) + "skip_seek:\n";
  const std::string script = Set("n", "push 0\n") + Method("_root", "onEnterFrame", count + mark + seek) +
                             Method("ns", "onStatus", Trace("ns", "push r1, \"code\"\ngetMember\n")) +
                             Call("v", "attachVideo", {Var("ns")}) + Call("ns", "setBufferTime", {Num("0.5")}) +
                             Call("ns", "play", {Str("live_h264_aac.flv")});
  const Lines traces = PlayMovie("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/vod", script, 0, 8, 320, 240,
                                 "--png every --out out --frames 96");
  std::map<int, double> times;
  int notified = -1;
  int stopped = -1;
  int latest = 0;
  for (const std::string& line : traces) {
    int frame = 0;
    double ms = 0;
    if (std::sscanf(line.c_str(), "f %d %lf", &frame, &ms) == 2) {
      times[frame] = ms;
      latest = frame;
    }
    if (line == "ns NetStream.Seek.Notify" && notified < 0) notified = latest;
    if (line == "ns NetStream.Play.Stop" && stopped < 0) stopped = latest;
  }
  ASSERT_GT(notified, 0) << output;
  EXPECT_TRUE(stopped < 0 || stopped > notified + 24) << "the stream stopped at frame " << stopped;
  const std::vector<Shown> pictures = ReadPictures(directory, reference.video);
  ASSERT_GE(pictures.size(), 90u);
  // Picture n is written after the root's n-th frame, whose script traced the time shown. The
  // picture of the time before the seek may stay some frames while the server starts again (a
  // loaded machine kept it seven): the pictures are compared from the first new one on, which
  // must come within a second.
  const int before = pictures[size_t(notified - 1)].frame;
  int from = notified + 1;
  while (from <= 90 && pictures[size_t(from - 1)].frame == before) ++from;
  EXPECT_LE(from, notified + 24) << "the picture of frame " << before << " stays after the seek";
  std::string seen;
  int matched = 0;
  for (int n = std::max(from, notified + 6); n <= 90; ++n) {
    const Shown& p = pictures[size_t(n - 1)];
    ASSERT_TRUE(times.count(n));
    seen += std::to_string(p.frame) + "@" + std::to_string(int(times[n])) + " ";
    if (p.frame < 0) continue;
    ++matched;
    // The stream player shows a frame by its decoding time (the file's B-frames come out two
    // frames late, 133 ms, and their composition offset is another 133 ms), a frame of the movie
    // (42 ms) lies between a picture and its time, and a loaded machine draws later still (half a
    // second was seen); the server's restart from 0 put the pictures 2.5 s off the time.
    EXPECT_NEAR(p.frame * 1000.0 / 15, times[n], 1000.0) << "picture " << n << "; frames@ms " << seen;
  }
  EXPECT_GE(matched, 40) << seen;
  EXPECT_GT(times[90], times[notified + 6] + 1500) << "the time moves on; frames@ms " << seen;
  std::printf("seek notified at frame %d; pictures and times after it: %s\n", notified, seen.c_str());
}

// A live stream: nginx's live application, fed in real time by ffmpeg from a fixture, started
// before the player subscribes (the player joins at whatever message comes next, most likely an
// inter frame, with sound before any video) or after it (the stream starts at the file's first
// key frame). The movie plays it with the default buffer time. Its pictures show the stream
// from a key frame on, each matching libavcodec's decode of the file (PSNR >= 30 dB), the stage
// shows through until then (no picture decoded from a missing key frame), and the sound is
// recorded and matches the file's. Sorenson with MP3, and H.264 with AAC on the default path,
// where the host would play a buffered H.264 stream on its stream player: a live one is decoded
// frame by frame and drawn by the engine.
struct LiveCase {
  const char* name;
  const char* file;     // as ReferenceOf takes it
  double publishDelay;  // seconds from the player's start to the publisher's, negative: before
  // Frames after a key frame the first picture may show: a tick decodes every frame that came
  // and shows the last, so when the publisher's first frames reach the player in one burst (as
  // they may on a loaded machine) the key frame is decoded but the frame after it is the one
  // shown; and an H.264 decoder that reorders (this file's B-frames, two held back) gives the key
  // frame's picture only some frames later, when a burst of frames may pass it. A longer burst
  // (a loaded machine holding the publisher or the player back) shows a later frame first: the
  // run is tried once more.
  int startSlack;
};

class RunnerNetStreamLiveTest : public RunnerNetStreamRtmpTest, public ::testing::WithParamInterface<LiveCase> {};

// The best SNR of a probe of got (from its middle) against expected at any shift, in dB.
double BestProbeSnr(const std::vector<int16_t>& got, size_t from, size_t length, const std::vector<int16_t>& expected) {
  if (got.size() < from + length || expected.size() < length) return 0;
  double signal = 0;
  for (size_t i = 0; i < length; ++i) signal += double(got[from + i]) * got[from + i];
  if (signal == 0) return 0;
  double best = -1;
  for (size_t shift = 0; shift + length <= expected.size(); ++shift) {
    double noise = 0;
    for (size_t i = 0; i < length && (best < 0 || noise < best); ++i) {
      const double d = double(got[from + i]) - expected[shift + i];
      noise += d * d;
    }
    if (best < 0 || noise < best) best = noise;
  }
  return best <= 0 ? 99 : 10 * std::log10(signal / best);
}

// Where a recording's sound starts and ends: its first and past its last sample heard.
std::pair<size_t, size_t> HeardSpan(const std::vector<int16_t>& left) {
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 64) ++start;
  size_t end = left.size();
  while (end > start && std::abs(left[end - 1]) < 64) --end;
  return {start, end};
}

std::vector<int16_t> RecordedLeft(const std::string& wav, uint32_t* rate) {
  return mediareference::WavLeft(mediareference::ReadFile(wav), rate);
}

TEST_P(RunnerNetStreamLiveTest, ALiveStreamShowsFromItsFirstKeyFrameAndPlaysItsSound) {
  const std::string file = GetParam().file;
  const FileReference reference = ReferenceOf(file);
  ASSERT_FALSE(reference.video.rgb.empty());
  ASSERT_EQ(reference.video.width, 320);
  ASSERT_GT(reference.rate, 0);
  const std::string path = MediaPath(file);
  // When the first frames reach the player in one burst the start shows later than the slack
  // allows: such a run says nothing of the player's start, and is tried once more.
  int first = 0;
  std::string publisherOutput;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::filesystem::remove_all(directory + "/out");
    TestServer nginx;
    ASSERT_TRUE(nginx.StartNginx(kNginxRtmpLiveConfig, true)) << nginx.Output();
    const std::string live = "rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/live";
    const double delay = GetParam().publishDelay;
    // The launcher waits for nginx's port, which already answers: the publisher runs from here
    // on and is stopped by its id at the end.
    TestServer publisher;
    char wait[32];
    std::snprintf(wait, sizeof wait, "sleep %.2f; ", delay > 0 ? delay : 0.0);
    ASSERT_TRUE(publisher.Start(
        {"sh", "-c",
         std::string(wait) + "exec ffmpeg -nostdin -v error -re -i '" + path + "' -c copy -f flv " + live + "/name"},
        nginx.Port()))
        << publisher.Output();
    if (delay < 0) std::this_thread::sleep_for(std::chrono::milliseconds(int(-delay * 1000)));
    const std::string script = Call("v", "attachVideo", {Var("ns")}) + Call("ns", "play", {Str("name")});
    environment = "VIREO_SOUND_OUTPUT_RATES=" + std::to_string(reference.rate) + " ";
    PlayMovie(live, script, 0, 8, 320, 240, "--png every --out out --wav ns.wav --frames 72");
    publisher.Stop();
    publisherOutput = publisher.Output();

    // Before the first key frame the stage shows through: a picture of one colour.
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
    first = 0;
    std::string match;
    for (int n = 1; followedpictures::ReadPicture(directory, n, &picture, &width, &height); ++n) {
      const mediareference::Match m = mediareference::BestMatch(picture, reference.video);
      if (m.psnr >= 30) {
        first = m.frame;
        // The engine's decode of a frame is near libavcodec's, not equal to it: a key frame and
        // the frame after it (a still scene) may match the picture within a fraction of a
        // decibel of each other, either way round. Such a picture is the key frame's.
        int key = m.frame;
        while (key > 0 && !reference.media.video[size_t(key)].key) --key;
        const double keyPsnr = mediareference::Psnr(picture, reference.video.rgb[size_t(key)]);
        if (keyPsnr >= m.psnr - 0.5) first = key;
        match = "picture " + std::to_string(n) + ": frame " + std::to_string(m.frame) + " at " +
                std::to_string(m.psnr) + " dB, key frame " + std::to_string(key) + " at " + std::to_string(keyPsnr) +
                " dB";
        break;
      }
      bool plain = true;
      for (size_t i = 3; i < picture.size() && plain; ++i) plain = picture[i] == picture[i % 3];
      EXPECT_TRUE(plain) << "picture " << n << " shows something before the video's first key frame";
    }
    int key = first;
    while (key > 0 && !reference.media.video[size_t(key)].key) --key;
    EXPECT_TRUE(reference.media.video[size_t(key)].key);
    // A player started on a loaded machine may join the publisher's short stream (two seconds
    // of Sorenson) so late that little of it is left: such a run is tried once more too.
    uint32_t recordedRate = 0;
    const std::pair<size_t, size_t> span = HeardSpan(RecordedLeft(directory + "/ns.wav", &recordedRate));
    const size_t heard = span.second - span.first;
    const bool lateStart = first - key > GetParam().startSlack;
    const bool lateJoin = heard < size_t(reference.rate) / 2;
    if (!lateStart && !lateJoin) break;
    if (attempt == 1) {
      std::printf("%s: the video started at frame %d, after key frame %d (%s), %zu samples of sound; tried once more\n",
                  GetParam().name, first, key, match.c_str(), heard);
      continue;
    }
    if (lateStart)
      ADD_FAILURE() << "the video starts at frame " << first << ", after key frame " << key << "; " << match;
  }
  followedpictures::Walk walk;
  ASSERT_NO_FATAL_FAILURE(followedpictures::WalkPictures(directory, reference.video, false, &walk));
  EXPECT_GE(walk.shown, 5) << "pictures showing the video\n" << output << publisherOutput;
  EXPECT_GE(walk.distinct, 4) << "frames " << walk.seen;

  uint32_t rate = 0;
  const std::vector<int16_t> left = RecordedLeft(directory + "/ns.wav", &rate);
  ASSERT_EQ(rate, uint32_t(reference.rate)) << output;
  // The recording's sound: where it starts, and a probe from its middle found in the file's.
  const auto [start, end] = HeardSpan(left);
  ASSERT_GE(end - start, size_t(reference.rate) / 2) << "sound recorded: " << (end - start) << " samples\n" << output;
  // Probes at a quarter, the middle and three quarters: a live join under a loaded machine may
  // leave one short gap in the recording, and the sound is the file's if any probe is found.
  const size_t probe = size_t(reference.rate) / 10;
  double snr = 0;
  for (size_t quarter = 1; quarter <= 3; ++quarter) {
    const size_t centre = start + (end - start) * quarter / 4;
    snr = std::max(snr, BestProbeSnr(left, centre - probe / 2, probe, reference.sound));
  }
  EXPECT_GE(snr, 30.0);
  std::printf("%s: first frame %d; frames %s; sound %zu samples, SNR %.1f dB\n", GetParam().name, first,
              walk.seen.c_str(), end - start, snr);
}

INSTANTIATE_TEST_SUITE_P(Publisher, RunnerNetStreamLiveTest,
                         ::testing::Values(LiveCase{"StartedBeforeThePlayer", "flv_sorenson_mp3.flv", -0.4, 1},
                                           LiveCase{"StartedAfterThePlayer", "flv_sorenson_mp3.flv", 0.8, 1},
                                           LiveCase{"H264StartedBeforeThePlayer", "./live_h264_aac.flv", -0.4, 3},
                                           LiveCase{"H264StartedAfterThePlayer", "./live_h264_aac.flv", 0.8, 3}),
                         [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

}  // namespace runnernetstreamrtmp
