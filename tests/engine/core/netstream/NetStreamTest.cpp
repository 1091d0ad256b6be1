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
#include <cstring>
#include <map>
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
  uint8_t codec = 3;  // the placed video's own codec: none the player decodes itself
  // Scripts of the frames after the one that plays, by frame (1 = the next frame; one frame a
  // tick); the last of them stops.
  std::map<int, std::string> later;
  // Script run right after "play", in the same frame.
  std::string afterPlay;
  std::string url = "file:///media/clip.flv";
  bool attach = true;
  bool secondVideo = false;  // a second video "w" beside "v"
  int removeVideoAt = 0;     // the frame that removes "v" (0: never)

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
    if (secondVideo) {
      swf::Placement w = NewPlacement(1, 2, swf::Matrix::Translate(400, 200));
      w.ratio = 0;
      w.name = "w";
      movie.Add(swf::PlaceObject2(w));
    }
    std::string first = "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n" + Call("nc", "connect", "null", 1);
    first += "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n";
    first += kHandlers;
    if (attach) first += Call("v", "attachVideo", "\"ns\"\ngetVariable", 1);
    first += Call("ns", "play", "\"" + url + "\"", 1);
    first += afterPlay;
    movie.Add(swf::DoAction(Actions(first)));
    movie.Add(swf::ShowFrame());
    int last = 1;
    for (const auto& entry : later) last = std::max(last, entry.first);
    last = std::max(last, removeVideoAt);
    for (int f = 1; f <= last; ++f) {
      if (f == removeVideoAt) movie.Add(swf::RemoveObject2(1));
      auto it = later.find(f);
      std::string script = it == later.end() ? "" : it->second;
      if (f == last) script += "\nstop";
      if (!script.empty()) movie.Add(swf::DoAction(Actions(script)));
      movie.Add(swf::ShowFrame());
    }
    return movie.Write();
  }
};

// FLV files written in the tests: tags in order, with their previous-tag sizes.
struct FlvTag {
  uint8_t type;
  uint32_t time;
  Bytes data;
};

Bytes WriteFlv(const std::vector<FlvTag>& tags) {
  bool audio = false;
  bool video = false;
  for (const FlvTag& t : tags) {
    audio = audio || t.type == 8;
    video = video || t.type == 9;
  }
  Bytes out = {'F', 'L', 'V', 1, uint8_t((audio ? 4 : 0) | (video ? 1 : 0)), 0, 0, 0, 9, 0, 0, 0, 0};
  for (const FlvTag& t : tags) {
    const uint32_t n = uint32_t(t.data.size());
    const uint8_t head[11] = {t.type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(t.time >> 16),
                              uint8_t(t.time >> 8), uint8_t(t.time), uint8_t(t.time >> 24), 0, 0, 0};
    out.insert(out.end(), head, head + 11);
    out.insert(out.end(), t.data.begin(), t.data.end());
    const uint32_t previous = n + 11;
    const uint8_t size[4] = {uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8),
                             uint8_t(previous)};
    out.insert(out.end(), size, size + 4);
  }
  return out;
}

std::vector<FlvTag> ReadFlv(const Bytes& file) {
  std::vector<FlvTag> tags;
  size_t at = 13;
  while (at + 11 <= file.size()) {
    const uint32_t n = uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    const uint32_t time = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 |
                          file[at + 6];
    if (at + 11 + n > file.size()) break;
    tags.push_back({file[at], time, Bytes(file.begin() + long(at + 11), file.begin() + long(at + 11 + n))});
    at += 11 + n + 4;
  }
  return tags;
}

// AMF0 values for data tags.
void AmfString(Bytes& out, const std::string& text, bool marker = true) {
  if (marker) out.push_back(0x02);
  out.push_back(uint8_t(text.size() >> 8));
  out.push_back(uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
void AmfNumber(Bytes& out, double value) {
  out.push_back(0x00);
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  for (int i = 7; i >= 0; --i) out.push_back(uint8_t(bits >> (i * 8)));
}
// An object of number members.
void AmfObject(Bytes& out, const std::vector<std::pair<std::string, double>>& members) {
  out.push_back(0x03);
  for (const auto& m : members) {
    AmfString(out, m.first, false);
    AmfNumber(out, m.second);
  }
  out.insert(out.end(), {0, 0, 9});
}

// A video tag of codec 2: a key frame or an inter frame.
FlvTag Frame(uint32_t time, bool key) { return {9, time, Bytes{uint8_t((key ? 0x10 : 0x20) | 2), 1, 2, 3}}; }

// One stage playing one movie whose stream plays one file.
class StreamRun {
 public:
  ~StreamRun() { server.reset(); }

  // Opens the stage, serves the bytes as /media/clip.flv and runs the movie's first frame,
  // which makes the stream and plays the file.
  void Start(const StreamMovie& movie, Bytes fileBytes) {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    file = ServedFile("/media/clip.flv", std::move(fileBytes));
    server.reset(new HostFileServer(stage.block.globals, &file));
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/stream.swf"));
    Tick();
  }
  static Bytes Fixture(const std::string& name) {
    Bytes bytes = ReadFileBytes(MediaData(name));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
  }
  // Decodes made during each tick.
  std::vector<size_t> DecodesPerTick(int ticks) {
    std::vector<size_t> out;
    for (int i = 0; i < ticks; ++i) {
      const size_t before = video.Lines("decode frame ").size();
      Tick();
      out.push_back(video.Lines("decode frame ").size() - before);
    }
    return out;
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

struct FileCase {
  const char* file;
  const char* meta;  // the onMetaData trace line ("" when the file has none)
  int codec;         // the stream decompressor's codec id
  bool frames;       // frames are decoded
  bool fills;        // the file is longer than the stream's buffer (3 s for MP4)
};

TEST(NetStreamTest, LocalFilesPlayToTheirEndWithTheStatusesInOrderAndTheirFramesDecodedForward) {
  const FileCase cases[] = {
      {"flv_sorenson_mp3.flv", "meta 2.05 320 240", 2, true, true},
      {"flv_sorenson_videoonly.flv", nullptr, 2, true, true},
      {"flv_mp3_audioonly.flv", nullptr, 16, false, false},
      {"grog_vp6_2s.flv", nullptr, 4, true, true},
      {"flv_h264_aac.flv", nullptr, 7, true, true},
      {"mp4_h264base_aac_faststart.mp4", nullptr, 7, true, false},
      {"mp4_h264base_aac_moovatend.mp4", nullptr, 7, true, false},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    StreamRun run;
    run.Start(StreamMovie(), StreamRun::Fixture(c.file));
    ASSERT_NE(run.Stream(), nullptr);
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 400));
    const std::vector<std::string> statuses = run.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), "NetStream.Play.Start");
    EXPECT_EQ(statuses.back(), "NetStream.Play.Stop");
    if (c.fills) {
      ASSERT_GE(statuses.size(), 4u);
      EXPECT_EQ(statuses[1], "NetStream.Buffer.Full");
    }
    // Without a sound device an audio-only stream's sound is dropped as it comes due, so its
    // buffer never holds anything at the end; streams with video flush it.
    if (c.frames) EXPECT_EQ(statuses[statuses.size() - 2], "NetStream.Buffer.Flush");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Stop"), 1);
    if (c.meta) EXPECT_TRUE(run.Traced(c.meta));
    bool metaTraced = false;
    for (const std::string& line : run.Lines()) metaTraced = metaTraced || line.compare(0, 5, "meta ") == 0;
    EXPECT_TRUE(metaTraced);
    EXPECT_EQ(run.video.Lines("create " + std::to_string(c.codec)).size(), 1u);
    const std::vector<uint32_t> times = run.DecodedTimes();
    EXPECT_EQ(!times.empty(), c.frames);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  }
}

}  // namespace netstreamtest
