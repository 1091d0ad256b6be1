// NetStream objects of a connection to no server, driven from writer-made movies: a video named
// "v" shows the stream, the script traces its status codes and metadata, and the files come
// from the media fixtures through the host's file callbacks. The host's decoders are the
// recording NativeVideo table; the NetConnection is connect(null)'s, ticked by the player.
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/TeleStream.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "asm/ActionAsm.h"
#include "media/FileSocket.h"
#include "net/KPMessage.h"
#include "script/ScriptObject.h"
#include "support/FakeNativeVideo.h"
#include "support/HostFileServer.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "support/TestFiles.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace netstreamtest {

using swf::Bytes;

std::string MediaData(const std::string& name) {
  std::string dir = VIREO_TEST_DATA_DIR;
  const std::string tail = "core/netstream/data";
  dir.replace(dir.rfind(tail), tail.size(), "media/data");
  return dir + "/" + name;
}

Bytes Actions(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

const char kHandlers[] = R"(
push "ns"
getVariable
push "onStatus"
function (info) {
push "status "
push "info"
getVariable
push "code"
getMember
add2
trace
}
setMember
push "ns"
getVariable
push "onMetaData"
function (m) {
push "meta "
push "m"
getVariable
push "duration"
getMember
add2
push " "
add2
push "m"
getVariable
push "width"
getMember
add2
push " "
add2
push "m"
getVariable
push "height"
getMember
add2
trace
}
setMember
)";

std::string Call(const std::string& target, const std::string& method, const std::string& pushedArgs, int count) {
  return (pushedArgs.empty() ? "" : "push " + pushedArgs + "\n") + "push " + std::to_string(count) + ", \"" + target +
         "\"\ngetVariable\npush \"" + method + "\"\ncallMethod\npop\n";
}

struct StreamMovie {
  uint8_t codec = 2;
  // Script of the frame after the stream is made (after "play").
  std::string afterPlay;
  std::string url = "file:///media/clip.flv";
  bool attach = true;

  Bytes Write() const {
    swf::SwfMovie movie(8, swf::Rect{0, 0, PaintedStage::kWidth * 20, PaintedStage::kHeight * 20}, 0x0A00);
    movie.Add(swf::SetBackgroundColor({0, 0, 255}));
    swf::VideoStreamDefinition definition;
    definition.id = 1;
    definition.frameCount = 0;
    definition.width = 80;
    definition.height = 40;
    definition.codecId = codec;
    movie.Add(swf::DefineVideoStream(definition));
    swf::Placement p = NewPlacement(1, 1, swf::Matrix::Translate(200, 100));
    p.ratio = 0;
    p.name = "v";
    movie.Add(swf::PlaceObject2(p));
    std::string second = "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n" + Call("nc", "connect", "null", 1);
    second += "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n";
    second += kHandlers;
    if (attach) second += Call("v", "attachVideo", "\"ns\"\ngetVariable", 1);
    second += Call("ns", "play", "\"" + url + "\"", 1);
    movie.Add(swf::DoAction(Actions(second)));
    movie.Add(swf::ShowFrame());
    movie.Add(swf::DoAction(Actions(afterPlay + "\nstop")));
    movie.Add(swf::ShowFrame());
    return movie.Write();
  }
};

class NetStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { server.reset(); }

  // Opens the stage, serves the file under /media/clip.flv and runs the movie's first frame,
  // which makes the stream.
  void Start(const StreamMovie& movie, const std::string& fixture) {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    file = ServedFile("/media/clip.flv", fixture.empty() ? Bytes() : ReadFileBytes(MediaData(fixture)));
    if (!fixture.empty()) ASSERT_FALSE(file.data.empty());
    server.reset(new HostFileServer(stage.block.globals, &file));
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/stream.swf"));
    Tick();
    ASSERT_NE(Stream(), nullptr);
  }
  void Tick() { stage.Tick(); }
  // Ticks until the trace shows the line, at most max ticks; false when it never did.
  bool TickUntil(const std::string& line, int max = 400) {
    for (int i = 0; i < max; ++i) {
      if (Traced(line)) return true;
      Tick();
    }
    return Traced(line);
  }
  // The script's trace lines, as the script wrote them.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& t : stage.host.debugTexts) {
      if (t.size() >= 9 && t.compare(0, 7, "trace(\"") == 0) out.push_back(t.substr(7, t.size() - 9));
    }
    return out;
  }
  bool Traced(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const std::string& t : Lines()) {
      if (t.compare(0, 7, "status ") == 0) out.push_back(t.substr(7));
    }
    return out;
  }
  std::vector<uint32_t> DecodedTimes() const {
    std::vector<uint32_t> out;
    for (const std::string& line : video.Lines("decode frame ")) {
      const size_t at = line.find(" time ");
      out.push_back(uint32_t(std::stoul(line.substr(at + 6))));
    }
    return out;
  }
  // The stream of the script's "ns".
  TeleStream* Stream() const {
    ScriptObject* root = stage.player->RootMovie().GetScriptObject();
    ScriptVariable* ns = root ? root->FindVariable("ns") : nullptr;
    return ns && ns->value.IsObject() ? TeleStream::Of(ns->value.GetScriptObject()) : nullptr;
  }

  FakeNativeVideo video;
  PaintedStage stage;
  ServedFile file;
  std::unique_ptr<HostFileServer> server;
};

TEST_F(NetStreamTest, ALocalFlvPlaysToItsEndWithTheStatusesInOrderAndItsFramesDecodedForward) {
  Start(StreamMovie(), "flv_sorenson_mp3.flv");
  const bool ended = TickUntil("status NetStream.Play.Stop", 600);
  ASSERT_TRUE(ended);
  const std::vector<std::string> statuses = Statuses();
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses.front(), "NetStream.Play.Start");
  EXPECT_EQ(statuses[1], "NetStream.Buffer.Full");
  EXPECT_EQ(statuses[statuses.size() - 2], "NetStream.Buffer.Flush");
  EXPECT_EQ(statuses.back(), "NetStream.Play.Stop");
  const std::vector<uint32_t> times = DecodedTimes();
  ASSERT_FALSE(times.empty());
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  // The placed video's own decompressor, then the stream's.
  EXPECT_EQ(video.Lines("create ").size(), 2u);
}

}  // namespace netstreamtest
