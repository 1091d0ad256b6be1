// NetStream objects of a connection to no server, driven from writer-made movies: a video named
// "v" shows the stream, the script traces its status codes and metadata, and the files come
// from the media fixtures through the host's file callbacks. The host's decoders are the
// recording NativeVideo table; the NetConnection is connect(null)'s, ticked by the player.
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/stream/TeleStream.h"
#include "core/display/SObject.h"
#include "core/display/Surface.h"
#include "core/display/VideoCodec.h"
#include "core/PlayerSettings.h"
#include "public/ZI_Fncs.h"
#include "core/swf/SCharacter.h"
#include "asm/ActionAsm.h"
#include "media/FileSocket.h"
#include "media/SoundChannel.h"
#include "net/rtmp/KPMessage.h"
#include "script/ScriptObject.h"
#include "support/FakeNativeVideo.h"
#include "support/NetStreamScript.h"
#include "support/HostFileServer.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "support/TestFiles.h"
#include "support/UrlStreamServer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <set>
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

// onStatus from the shared text, and onMetaData tracing the duration and size.
const std::string kHandlers = std::string(netstreamscript::kTraceStatusCodes) + R"(push "ns"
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
  bool secondVideo = false;   // a second video "w" beside "v"
  int removeVideoAt = 0;      // the frame that removes "v" (0: never)
  bool cachedParent = false;  // "v" sits in a clip "box" cached as a bitmap (the script names it box.v)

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
    if (cachedParent) {
      movie.Add(swf::DefineSprite(2, {swf::PlaceObject2(p), swf::ShowFrame()}));
      swf::Placement box = NewPlacement(2, 1, swf::Matrix::Translate(0, 0));
      box.name = "box";
      box.bitmapCache = 1;
      movie.Add(swf::PlaceObject3(box));
    } else {
      movie.Add(swf::PlaceObject2(p));
    }
    if (secondVideo) {
      swf::Placement w = NewPlacement(1, 2, swf::Matrix::Translate(400, 200));
      w.ratio = 0;
      w.name = "w";
      movie.Add(swf::PlaceObject2(w));
    }
    std::string first = netstreamscript::kNullConnectionStream;
    first += kHandlers;
    if (attach) first += Call(cachedParent ? "box.v" : "v", "attachVideo", "\"ns\"\ngetVariable", 1);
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
    const uint8_t head[11] = {t.type,
                              uint8_t(n >> 16),
                              uint8_t(n >> 8),
                              uint8_t(n),
                              uint8_t(t.time >> 16),
                              uint8_t(t.time >> 8),
                              uint8_t(t.time),
                              uint8_t(t.time >> 24),
                              0,
                              0,
                              0};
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
    const uint32_t time =
        uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 | file[at + 6];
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
  StreamRun() = default;
  // A player whose large buffers come from host memory, as a download's ring needs.
  explicit StreamRun(bool hostMemoryAllowed) : stage(hostMemoryAllowed) {}
  ~StreamRun() {
    server.reset();
    urls.reset();
  }

  // Serves the response at url through the fake host's URL streams (a block of at most
  // chunk bytes a tick) and runs the movie's first frame, which plays that URL.
  void StartHttp(StreamMovie movie, const UrlStreamServer::Response& response, size_t chunk = 65536,
                 const std::string& url = "http://media.example/clip.flv") {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    urls.reset(new UrlStreamServer(&stage.host));
    urls->chunkSize = chunk;
    urls->Respond(url, response);
    movie.url = url;
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/stream.swf"));
    Tick();
  }

  // Opens the stage, serves the bytes as /media/clip.flv and runs the movie's first frame,
  // which makes the stream and plays the file.
  void Start(const StreamMovie& movie, Bytes fileBytes, const std::string& path = "/media/clip.flv") {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    file = ServedFile(path, std::move(fileBytes));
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
  void Tick() {
    stage.Tick();
    if (urls) urls->Step(stage.player);
  }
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
  // The placed video of that name.
  SObject* VideoObject(const char* name) const {
    SObject* root = stage.player->RootMovie().rootObject;
    for (SObject* o = root ? root->bottomChild : nullptr; o; o = o->above) {
      if (o->depth >= 0 && o->name && std::strcmp(o->name, name) == 0) return o;
    }
    return nullptr;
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
  std::unique_ptr<UrlStreamServer> urls;
};

// The response of a download: the file with or without its length.
UrlStreamServer::Response Download(const Bytes& file, bool withLength) {
  UrlStreamServer::Response response;
  response.body.assign(file.begin(), file.end());
  if (withLength) response.headers.push_back({"Content-Length", std::to_string(file.size())});
  return response;
}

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
    if (c.frames) {
      EXPECT_EQ(statuses[statuses.size() - 2], "NetStream.Buffer.Flush");
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Stop"), 1);
    if (c.meta) {
      EXPECT_TRUE(run.Traced(c.meta));
    }
    bool metaTraced = false;
    for (const std::string& line : run.Lines()) metaTraced = metaTraced || line.compare(0, 5, "meta ") == 0;
    EXPECT_TRUE(metaTraced);
    EXPECT_EQ(run.video.Lines("create " + std::to_string(c.codec)).size(), 1u);
    const std::vector<uint32_t> times = run.DecodedTimes();
    EXPECT_EQ(!times.empty(), c.frames);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  }
}

// Video faster than the movie (10 frames a second) makes the player ask the host for a tick
// that divides the movie's frame interval and is short enough for two thirds of the video's.
TEST(NetStreamTest, VideoFasterThanTheMovieAsksTheHostForAFasterTick) {
  const struct {
    const char* file;
    uint32_t interval;  // ms
  } cases[] = {{"grog_vp6_2s.flv", 25}, {"flv_sorenson_mp3.flv", 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StreamRun run;
    run.Start(StreamMovie(), StreamRun::Fixture(c.file));
    ASSERT_TRUE(run.TickUntil("status NetStream.Buffer.Full", 100));
    EXPECT_EQ(run.stage.host.frameIntervals(), std::vector<uint32_t>{c.interval});
  }
}

// The movie (file:///movies/stream.swf) names a local file in UTF-8, or by a name relative to
// itself; the device's file system names it in its code page (Windows-1252 for the fake host),
// and the stream opens it by that name, beside the movie for a relative one.
TEST(NetStreamTest, ALocalFileIsOpenedBesideTheMovieByItsNameInTheDevicesCodePage) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"file:///media/caf\xc3\xa9.flv", "/media/caf\xe9.flv"},
      {"clip.flv", "/movies/clip.flv"},
      {"../media/caf\xc3\xa9.flv", "/media/caf\xe9.flv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    StreamMovie movie;
    movie.url = c.url;
    StreamRun run;
    run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"), c.path);
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Start", 50)) << ::testing::PrintToString(run.Statuses());
    EXPECT_FALSE(run.Traced("status NetStream.Play.StreamNotFound"));
  }
}

// Script that traces prefix followed by the members of ns, separated by spaces.
std::string TraceMembers(const std::string& prefix, const std::vector<std::string>& members) {
  std::string script = "push \"" + prefix + "\"\n";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) script += "push \" \"\nadd2\n";
    script += "push \"ns\"\ngetVariable\npush \"" + members[i] + "\"\ngetMember\nadd2\n";
  }
  return script + "trace\n";
}

std::string SetMember(const std::string& member, const std::string& value) {
  return "push \"ns\"\ngetVariable\npush \"" + member + "\", " + value + "\nsetMember\n";
}

TEST(NetStreamTest, PropertiesAreReadOnlyAndTheBufferTimeOfAFileStreamIsAtLeastHalfASecond) {
  struct Case {
    const char* what;
    std::string afterPlay;
    int frame;  // later frame whose script runs `later` (0: none)
    std::string later;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"setBufferTime(0.1) stores 500 ms",
       Call("ns", "setBufferTime", "0.1", 1) + TraceMembers("bt ", {"bufferTime"}),
       0,
       "",
       {"bt 0.5"}},
      {"a larger buffer time is kept",
       Call("ns", "setBufferTime", "2", 1) + TraceMembers("bt ", {"bufferTime"}),
       0,
       "",
       {"bt 2"}},
      {"time and bufferTime ignore assignments",
       SetMember("time", "5") + SetMember("bufferTime", "9") + TraceMembers("t ", {"time", "bufferTime"}),
       0,
       "",
       {"t 0 0.5"}},
      {"bytesTotal is -1 until the file is opened, then its size",
       TraceMembers("total ", {"bytesTotal"}),
       3,
       TraceMembers("total ", {"bytesTotal", "bytesLoaded"}),
       {"total -1", "total 77928 77928"}},
      {"the info object starts from zero",
       "push 0, \"ns\"\ngetVariable\npush \"getInfo\"\ncallMethod\npush "
       "\"droppedFrames\"\ngetMember\ntrace\n",
       0,
       "",
       {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRun run;
    StreamMovie movie;
    movie.afterPlay = c.afterPlay;
    if (c.frame) movie.later[c.frame] = c.later;
    run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"));
    for (int i = 0; i < 4; ++i) run.Tick();
    for (const std::string& line : c.lines) EXPECT_TRUE(run.Traced(line)) << line;
  }
}

// A video-only stream of codec 2 at 25 frames a second with key frames where asked, and data
// tags before the first frame.
Bytes VideoFile(int frames, const std::vector<int>& keys, std::vector<FlvTag> data = {}) {
  std::vector<FlvTag> tags = std::move(data);
  for (int i = 0; i < frames; ++i) {
    const bool key = std::find(keys.begin(), keys.end(), i) != keys.end();
    tags.push_back(Frame(uint32_t(i * 40), key));
  }
  return WriteFlv(tags);
}

TEST(NetStreamTest, ATickDecodesAtMostTheHostsNumberOfFramesAndDropsThoseBeforeADueKeyFrame) {
  struct Case {
    int32_t maxFrames;
    std::vector<int> keys;
    bool drops;  // frames are dropped on the way
  };
  const Case cases[] = {{1, {0}, false}, {3, {0}, false}, {1, {0, 30, 60}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxFrames);
    StreamRun run;
    run.stage.host.SetTime(PaintedStage::kStartTime);
    run.Start(StreamMovie(), VideoFile(90, c.keys));
    run.stage.player->Settings().SetMaxVideoFramesToProcess(c.maxFrames);
    const std::vector<size_t> perTick = run.DecodesPerTick(60);
    EXPECT_LE(*std::max_element(perTick.begin(), perTick.end()), size_t(c.maxFrames));
    EXPECT_EQ(*std::max_element(perTick.begin(), perTick.end()), size_t(c.maxFrames));
    const std::vector<uint32_t> times = run.DecodedTimes();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    if (c.drops) {
      EXPECT_GT(run.Stream()->DroppedFrames(), 0u);
      // The key frames themselves are never dropped.
      for (int key : c.keys) {
        EXPECT_NE(std::find(times.begin(), times.end(), uint32_t(key * 40)), times.end()) << key;
      }
    }
  }
}

// An H.264 stream as an encoder writes it: a sequence header, a key picture, inter pictures
// every 40 ms and an end of sequence at the last picture's time. Both the header and the end
// carry the key-frame type without being pictures.
Bytes AvcFile(int frames) {
  std::vector<FlvTag> tags = {{9, 0, Bytes{0x17, 0, 0, 0, 0, 1, 2}}};
  for (int i = 0; i < frames; ++i) {
    tags.push_back({9, uint32_t(i * 40), Bytes{uint8_t(i == 0 ? 0x17 : 0x27), 1, 0, 0, 0, 0, 0, 0, 1, 0x65}});
  }
  tags.push_back({9, uint32_t((frames - 1) * 40), Bytes{0x17, 2, 0, 0, 0}});
  return WriteFlv(tags);
}

TEST(NetStreamTest, AnH264EndOfSequenceNeitherDropsThePicturesDueWithItNorReachesTheDecoder) {
  const int frames = 60;
  const uint32_t last = uint32_t(frames - 1) * 40;
  for (int32_t maxFrames : {1, 3}) {
    SCOPED_TRACE(maxFrames);
    StreamRun run;
    run.Start(StreamMovie(), AvcFile(frames));
    run.stage.player->Settings().SetMaxVideoFramesToProcess(maxFrames);
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 100));
    // One frame a tick shows every picture; more a tick decode those before the shown one,
    // which counts them as dropped, but every picture still reaches the decoder.
    if (maxFrames == 1) {
      EXPECT_EQ(run.Stream()->DroppedFrames(), 0u);
    }
    const std::vector<uint32_t> times = run.DecodedTimes();
    ASSERT_FALSE(times.empty());
    // The last picture is decoded once and is the last thing the decoder is given: the end of
    // sequence after it would make the decoder let it go.
    EXPECT_EQ(std::count(times.begin(), times.end(), last), 1);
    EXPECT_EQ(times.back(), last);
    EXPECT_EQ(std::set<uint32_t>(times.begin(), times.end()).size(), size_t(frames));
  }
}

// The log lines of the end-of-stream command and of decodes, each with the stage's time.
std::vector<std::pair<uint32_t, std::string>> TimedVideoCalls(StreamRun& run, uint32_t stepMs, int ticks,
                                                              bool stepDownload = true) {
  std::vector<std::pair<uint32_t, std::string>> calls;
  for (int i = 0; i < ticks; ++i) {
    const size_t before = run.video.log.size();
    run.stage.TickAt(run.stage.time + stepMs);
    if (stepDownload && run.urls) run.urls->Step(run.stage.player);
    for (size_t k = before; k < run.video.log.size(); ++k) {
      const std::string& line = run.video.log[k];
      if (line == "command 5 0" || line.compare(0, 13, "decode frame ") == 0) calls.push_back({run.stage.time, line});
    }
  }
  return calls;
}

// At the end of an H.264 file drawn by the engine, the decoder is asked once a tick for the
// pictures it held back for reordering, one a frame interval (40 ms here) after the last
// picture decoded, until it has none left; then it is asked no more.
TEST(NetStreamTest, AtTheEndOfAnH264FileTheHeldBackPicturesComeOneAFrameIntervalApart) {
  StreamRun run;
  run.video.heldBackPictures = 2;
  run.Start(StreamMovie(), AvcFile(20));
  // 10 ms ticks: 1.5 s is well past the file's 0.8 s.
  const auto calls = TimedVideoCalls(run, 10, 150);
  ASSERT_TRUE(run.Traced("status NetStream.Play.Stop"));
  std::vector<uint32_t> asks;
  uint32_t lastDecode = 0;
  for (const auto& call : calls) {
    if (call.second == "command 5 0") {
      asks.push_back(call.first);
    } else {
      EXPECT_TRUE(asks.empty()) << "a decode after the end was asked for: " << call.second;
      lastDecode = call.first;
    }
  }
  // Two pictures, then the answer that none is left.
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(run.video.heldBackPictures, 0);
  EXPECT_GE(asks[0], lastDecode + 40);
  EXPECT_GE(asks[1], asks[0] + 40);
  EXPECT_GE(asks[2], asks[1] + 40);
  // Not much later than due: the pictures keep the stream's pace.
  EXPECT_LE(asks[1], asks[0] + 60);
}

// A download that stalls runs its queue dry without ending: the decoder is not asked for held
// pictures until the file has come to its end.
TEST(NetStreamTest, AStalledDownloadAsksTheDecoderForNoHeldBackPicture) {
  StreamRun run;
  run.video.heldBackPictures = 2;
  const Bytes file = AvcFile(60);
  run.StartHttp(StreamMovie(), Download(file, true), 256);
  // Part of the file arrives and plays; then nothing more comes for two seconds.
  const auto start = TimedVideoCalls(run, 100, 4);
  const auto stalled = TimedVideoCalls(run, 100, 20, false);
  size_t decodes = 0;
  for (const auto& call : start) decodes += call.second != "command 5 0";
  EXPECT_GT(decodes, 0u) << "nothing played before the stall";
  for (const auto& call : stalled) EXPECT_NE(call.second, "command 5 0") << "asked at " << call.first;
  // The rest comes and plays to the end, where the held pictures are asked for.
  const auto rest = TimedVideoCalls(run, 100, 80);
  EXPECT_TRUE(run.Traced("status NetStream.Play.Stop"));
  EXPECT_EQ(std::count_if(rest.begin(), rest.end(), [](const auto& c) { return c.second == "command 5 0"; }), 3);
}

TEST(NetStreamTest, DataMessagesCallTheirFunctionUnlessTheyNameACommandAndBrokenOnesCallNothing) {
  std::vector<FlvTag> data;
  Bytes meta;
  AmfString(meta, "onMetaData");
  AmfObject(meta, {{"duration", 3.6}, {"width", 16}, {"height", 8}});
  data.push_back({18, 0, meta});
  const char* names[] = {"play", "onStatus", "custom"};
  for (const char* name : names) {
    Bytes message;
    AmfString(message, name);
    AmfString(message, "file:///media/other.flv");
    data.push_back({18, 0, message});
  }
  Bytes broken;
  AmfString(broken, "custom");
  broken.insert(broken.end(), {0x02, 0x40, 0x00, 'x'});  // a string longer than the message
  data.push_back({18, 0, broken});
  Bytes deep;
  AmfString(deep, "custom");
  for (int i = 0; i < 300; ++i) deep.push_back(0x0A), deep.insert(deep.end(), {0, 0, 0, 1});
  data.push_back({18, 0, deep});

  StreamRun run;
  StreamMovie movie;
  movie.afterPlay =
      "push \"ns\"\ngetVariable\npush \"custom\"\nfunction (a) {\npush \"custom \"\npush \"a\"\ngetVariable\nadd2\n"
      "trace\n}\nsetMember\n";
  run.Start(movie, VideoFile(50, {0}, data));
  ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 200));
  EXPECT_TRUE(run.Traced("meta 3.6 16 8"));
  EXPECT_TRUE(run.Traced("custom file:///media/other.flv"));
  const std::vector<std::string> statuses = run.Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.StreamNotFound"), 0);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "undefined"), 0) << "onStatus was called by the data";
  int customs = 0;
  for (const std::string& line : run.Lines()) customs += line.compare(0, 7, "custom ") == 0;
  EXPECT_EQ(customs, 1);
  EXPECT_EQ(run.Stream()->MetaData().duration, 3600);
  EXPECT_EQ(run.Stream()->MetaData().width, 16u);
}

TEST(NetStreamTest, PauseSeekAndCloseFromScript) {
  StreamRun run;
  StreamMovie movie;
  movie.later[6] = Call("ns", "pause", "true", 1);
  movie.later[10] = Call("ns", "pause", "false", 1);
  // Seek to 1 s, between key frames; the second seek comes while the first is pending.
  movie.later[13] = Call("ns", "seek", "1", 1) + Call("ns", "seek", "0.2", 1);
  movie.later[18] = TraceMembers("after seek ", {"time"});
  movie.later[19] = Call("ns", "close", "", 0) + TraceMembers("closed ", {"time", "bytesTotal"});
  movie.later[22] = "";
  run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"));
  const int hostStatuses = run.stage.host.CallCount(SI_Group_FLVStatus, 0);
  for (int i = 0; i < 6; ++i) run.Tick();
  ASSERT_TRUE(run.Stream()->Paused());
  // The frame at the pause is shown, then nothing more is decoded.
  run.Tick();
  const size_t atPause = run.video.Lines("decode frame ").size();
  for (int i = 0; i < 2; ++i) run.Tick();
  EXPECT_EQ(run.video.Lines("decode frame ").size(), atPause) << "a paused stream decodes nothing";
  run.Tick();
  EXPECT_FALSE(run.Stream()->Paused());
  // "NetStream.Play.Pause" and "NetStream.Play.Resume" go to the host only.
  EXPECT_GE(run.stage.host.CallCount(SI_Group_FLVStatus, 0) - hostStatuses, 2);
  EXPECT_FALSE(run.Traced("status NetStream.Play.Pause"));
  for (int i = 0; i < 2; ++i) run.Tick();
  const size_t atSeek = run.DecodedTimes().size();
  for (int i = 0; i < 5; ++i) run.Tick();
  const std::vector<std::string> statuses = run.Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Seek.Notify"), 1);
  const std::vector<uint32_t> times = run.DecodedTimes();
  ASSERT_GT(times.size(), atSeek);
  // From the key frame at or before 1 s on.
  EXPECT_LE(times[atSeek], 1000u);
  EXPECT_GE(times.back(), 1000u);
  bool seekTraced = false;
  run.Tick();
  run.Tick();
  for (const std::string& line : run.Lines()) {
    if (line.compare(0, 11, "after seek ") == 0) seekTraced = std::stod(line.substr(11)) >= 1.0;
  }
  EXPECT_TRUE(seekTraced);
  EXPECT_TRUE(run.Traced("closed 0 0"));
  EXPECT_EQ(run.Stream()->Mode(), 0);
  SObject* v = run.VideoObject("v");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->video, nullptr);
  EXPECT_EQ(v->video->decompressor, nullptr);
  EXPECT_EQ(v->video->clear, 1);
  EXPECT_EQ(v->thread->videoSource, nullptr);
  const size_t atClose = run.video.Lines("decode frame ").size();
  for (int i = 0; i < 3; ++i) run.Tick();
  EXPECT_EQ(run.video.Lines("decode frame ").size(), atClose);
}

TEST(NetStreamTest, TheHostsPauseLeavesAStreamTheScriptPausedAsItWas) {
  struct Case {
    bool scriptPaused;
    bool pausedByHost;  // after the host's pause
    bool pausedAfter;   // after the host's resume
  };
  const Case cases[] = {{false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptPaused);
    StreamRun run;
    StreamMovie movie;
    if (c.scriptPaused) movie.later[3] = Call("ns", "pause", "true", 1);
    run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"));
    for (int i = 0; i < 4; ++i) run.Tick();
    ASSERT_EQ(run.Stream()->Paused(), c.scriptPaused);
    run.stage.player->PauseTelestreams();
    EXPECT_EQ(run.Stream()->Paused(), c.pausedByHost);
    run.Tick();
    run.stage.player->ResumeTelestreams();
    EXPECT_EQ(run.Stream()->Paused(), c.pausedAfter);
  }
}

TEST(NetStreamTest, AttachingASecondVideoDetachesTheFirst) {
  StreamRun run;
  StreamMovie movie;
  movie.secondVideo = true;
  movie.later[4] = Call("w", "attachVideo", "\"ns\"\ngetVariable", 1);
  run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"));
  for (int i = 0; i < 3; ++i) run.Tick();
  SObject* v = run.VideoObject("v");
  SObject* w = run.VideoObject("w");
  ASSERT_TRUE(v && w && v->video && w->video);
  EXPECT_EQ(run.Stream()->GetSObject(), v);
  EXPECT_NE(v->video->decompressor, nullptr);
  for (int i = 0; i < 2; ++i) run.Tick();
  EXPECT_EQ(run.Stream()->GetSObject(), w);
  EXPECT_EQ(v->video->decompressor, nullptr);
  EXPECT_EQ(v->thread->videoSource, nullptr);
  EXPECT_EQ(w->video->decompressor, run.Stream()->CurrentDecompressor());
}

TEST(NetStreamTest, TheHostsHardwareQuestionAsksTheStreams) {
  StreamRun run;
  run.video.hardware = true;
  run.video.hardwareRect[0] = 10;
  run.video.hardwareRect[1] = 20;
  run.video.hardwareRect[2] = 320;
  run.video.hardwareRect[3] = 240;
  StreamMovie movie;
  movie.later[8] = Call("ns", "pause", "true", 1);
  run.Start(movie, StreamRun::Fixture("flv_sorenson_mp3.flv"));
  int32_t rect[4] = {0, 0, 0, 0};
  PX_Object* handle = &run.stage.block.globals->handle;
  EXPECT_EQ(IsRenderingByHWVDec(handle, rect), 0) << "no decompressor yet";
  for (int i = 0; i < 4; ++i) run.Tick();
  EXPECT_EQ(IsRenderingByHWVDec(handle, rect), 1);
  EXPECT_EQ(rect[2], 320);
  EXPECT_EQ(rect[3], 240);
  for (int i = 0; i < 5; ++i) run.Tick();
  ASSERT_TRUE(run.Stream()->Paused());
  EXPECT_EQ(IsRenderingByHWVDec(handle, rect), 0) << "paused";
}

TEST(NetStreamTest, AFileWhoseCodecChangesHalfWayGetsANewDecompressor) {
  std::vector<FlvTag> tags = ReadFlv(StreamRun::Fixture("flv_sorenson_videoonly.flv"));
  const std::vector<FlvTag> second = ReadFlv(StreamRun::Fixture("grog_vp6_2s.flv"));
  ASSERT_FALSE(tags.empty());
  const uint32_t offset = tags.back().time + 40;
  for (const FlvTag& t : second) {
    if (t.type == 9) tags.push_back({9, t.time + offset, t.data});
  }
  StreamRun run;
  run.Start(StreamMovie(), WriteFlv(tags));
  ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 400));
  EXPECT_EQ(run.video.Lines("create 2").size(), 1u);
  EXPECT_EQ(run.video.Lines("create 4").size(), 1u);
  EXPECT_EQ(run.Stream()->VideoCodecByte(), 4);
  // The frames of both codecs are the same size, so the surface stays: its rows now come from
  // the new decompressor, not from the one the first codec left.
  SObject* v = run.VideoObject("v");
  ASSERT_TRUE(v && v->video && run.Stream()->CurrentDecompressor());
  EXPECT_EQ(v->video->bitmap.videoDecompressor, run.Stream()->CurrentDecompressor()->FrameSource());
}

// The host's decoders keep each picture and hand it over row by row when the stage is drawn;
// they write into no destination. The placed video shows what they hand over, on its area only.
TEST(NetStreamTest, TheVideoShowsThePicturesTheHostHandsOverRowByRow) {
  StreamRun run;
  run.video.pixel = 0xFF20C040u;
  run.Start(StreamMovie(), StreamRun::Fixture("flv_sorenson_videoonly.flv"));
  for (int i = 0; i < 20 && run.video.Lines("decode frame ").empty(); ++i) run.Tick();
  ASSERT_FALSE(run.video.Lines("decode frame ").empty());
  run.Tick();
  SObject* v = run.VideoObject("v");
  ASSERT_TRUE(v && v->video);
  EXPECT_EQ(v->video->bitmap.type, kBitmapVideo);
  // The video covers (10, 5) to (90, 45) of the blue stage.
  EXPECT_EQ(run.stage.Pixel(50, 25), 0xFF20C040u);
  EXPECT_EQ(run.stage.Pixel(11, 6), 0xFF20C040u);
  EXPECT_EQ(run.stage.Pixel(5, 2), 0xFF0000FFu);
  EXPECT_EQ(run.stage.Pixel(95, 48), 0xFF0000FFu);
  // Each new picture is drawn.
  const size_t decoded = run.video.Lines("decode frame ").size();
  run.video.pixel = 0xFFC04020u;
  for (int i = 0; i < 20 && run.video.Lines("decode frame ").size() == decoded; ++i) run.Tick();
  ASSERT_GT(run.video.Lines("decode frame ").size(), decoded);
  run.Tick();
  EXPECT_EQ(run.stage.Pixel(50, 25), 0xFFC04020u);
}

// A host that buffers and shows the stream itself: the video's area is opaque black until the
// host has taken a picture, then clear so the host's picture shows through; drawing the video
// never tells the host to drop what it buffered (that resync is for a timeline's own video).
TEST(NetStreamTest, AVideoTheHostBuffersAndShowsOpensItsAreaOnceTheHostTookAPicture) {
  StreamRun run;
  run.video.configFlags = IVideoConfig_ExternalBuffering | IVideoConfig_HostRenders;
  run.video.acceptData = 0;
  run.Start(StreamMovie(), StreamRun::Fixture("flv_sorenson_videoonly.flv"));
  for (int i = 0; i < 40 && run.video.Lines("data type 9").empty(); ++i) run.Tick();
  ASSERT_FALSE(run.video.Lines("data type 9").empty());
  for (int i = 0; i < 3; ++i) run.Tick();
  // The video covers (10, 5) to (90, 45) of the blue stage.
  EXPECT_EQ(run.stage.Pixel(50, 25), 0xFF000000u) << "nothing taken yet: black";
  EXPECT_EQ(run.stage.Pixel(5, 2), 0xFF0000FFu);
  run.video.acceptData = 1;
  for (int i = 0; i < 3; ++i) run.Tick();
  EXPECT_EQ(run.stage.Pixel(50, 25) >> 24, 0u) << "the host's picture shows through";
  EXPECT_EQ(run.stage.Pixel(5, 2), 0xFF0000FFu);
  // Every frame goes to the host, then the end of the stream.
  for (int i = 0; i < 400 && run.video.Lines("command 5").empty(); ++i) run.Tick();
  ASSERT_FALSE(run.video.Lines("command 5").empty());
  for (const std::string& line : run.video.Lines("command ")) EXPECT_NE(line, "command 2 -1");
}

// A host that buffers and shows the stream itself shows each frame when its playback position
// reaches the frame's time: the stream's currentFps counts the frames the position passed, at the
// rate the host shows them, not those handed to it ahead of time, and falls to 0 once the host's
// position stands still for four seconds.
TEST(NetStreamTest, TheCurrentFpsOfAStreamTheHostShowsFollowsTheHostsPosition) {
  StreamRun run;
  run.video.configFlags = IVideoConfig_ExternalBuffering | IVideoConfig_HostRenders;
  run.video.acceptData = 1;
  std::vector<FlvTag> tags;
  for (uint32_t i = 0; i < 150; ++i) tags.push_back(Frame(i * 40, i % 25 == 0));  // 25 a second, 6 s
  // A frame a tick, a tick each 100 ms: two or three of the host's frames a tick.
  StreamMovie movie;
  movie.later[5] = TraceMembers("held ", {"currentFps"});
  movie.later[22] = TraceMembers("playing ", {"currentFps"});
  movie.later[72] = TraceMembers("stalled ", {"currentFps"});
  run.Start(movie, WriteFlv(tags));
  // The host holds its position at 0 for five ticks, then plays (its clock runs with the
  // stage's), then stalls at 2 s.
  uint32_t position = 0;
  for (int frame = 1; frame <= 75; ++frame) {
    if (frame > 5 && position < 2000) position += 100;
    run.video.videoPosition = int32_t(position);
    run.Tick();
  }
  std::string lines;
  for (const std::string& line : run.Lines()) lines += line + "\n";
  ASSERT_GT(run.video.Lines("data type 9").size(), 40u) << "the host was handed frames ahead";
  EXPECT_TRUE(run.Traced("held 0")) << lines;
  EXPECT_TRUE(run.Traced("playing 25") || run.Traced("playing 24") || run.Traced("playing 26")) << lines;
  EXPECT_TRUE(run.Traced("stalled 0")) << lines;
}

TEST(NetStreamTest, AVideoTheHostShowsCountsOnceInTheCachedClipsAboveIt) {
  std::vector<FlvTag> tags = ReadFlv(StreamRun::Fixture("flv_sorenson_videoonly.flv"));
  const uint32_t offset = tags.back().time + 40;
  for (const FlvTag& t : ReadFlv(StreamRun::Fixture("grog_vp6_2s.flv"))) {
    if (t.type == 9) tags.push_back({9, t.time + offset, t.data});
  }
  for (uint32_t flags : {0u, uint32_t(IVideoConfig_HostRenders)}) {
    SCOPED_TRACE(flags);
    StreamRun run;
    run.video.configFlags = flags;
    StreamMovie movie;
    movie.cachedParent = true;
    run.Start(movie, WriteFlv(tags));
    SObject* box = run.VideoObject("box");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->surface, nullptr);
    // Two decompressors are made (the codec changes half way); the video counts once.
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 400));
    EXPECT_EQ(run.video.Lines("create 4").size(), 1u);
    EXPECT_EQ(box->surface->overlayCount, flags ? 1 : 0);
  }
}

TEST(NetStreamTest, AStragglerOfTheOldCodecAtASwitchIsDroppedWithWhatPrecedesIt) {
  std::vector<FlvTag> tags = ReadFlv(StreamRun::Fixture("flv_sorenson_videoonly.flv"));
  const std::vector<FlvTag> second = ReadFlv(StreamRun::Fixture("grog_vp6_2s.flv"));
  ASSERT_GE(tags.size(), 2u);
  const FlvTag straggler = tags.back();
  tags.pop_back();
  const uint32_t switchTime = tags.back().time + 40;
  std::vector<uint32_t> vp6Times;
  for (const FlvTag& t : second) {
    if (t.type != 9) continue;
    vp6Times.push_back(t.time + switchTime);
    tags.push_back({9, t.time + switchTime, t.data});
    // One old frame between the first two of the new codec.
    if (vp6Times.size() == 1) tags.push_back({9, switchTime + 1, straggler.data});
  }
  StreamRun run;
  run.Start(StreamMovie(), WriteFlv(tags));
  ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 400));
  // One decompressor for each codec: the stream never switches back for the straggler.
  EXPECT_EQ(run.video.Lines("create 2").size(), 1u);
  EXPECT_EQ(run.video.Lines("create 4").size(), 1u);
  const std::vector<uint32_t> times = run.DecodedTimes();
  EXPECT_EQ(std::count(times.begin(), times.end(), switchTime), 0);
  EXPECT_EQ(std::count(times.begin(), times.end(), switchTime + 1), 0);
  EXPECT_EQ(std::count(times.begin(), times.end(), vp6Times[1]), 1);
}

struct BadCase {
  const char* what;
  std::function<Bytes()> file;
  StreamMovie movie;
  const char* final;  // the status the stream ends on (null: it plays on, nothing ends it)
};

TEST(NetStreamTest, BadInputEndsWithItsEventOrPlaysOn) {
  auto cut = [](size_t n) {
    return [n] {
      Bytes b = StreamRun::Fixture("flv_sorenson_mp3.flv");
      b.resize(std::min(n, b.size()));
      return b;
    };
  };
  StreamMovie missing;
  missing.url = "file:///media/none.flv";
  StreamMovie closedConnection;
  closedConnection.afterPlay = Call("nc", "close", "", 0);
  StreamMovie removed;
  removed.removeVideoAt = 4;
  removed.later[30] = "";
  StreamMovie closeInStatus;
  closeInStatus.afterPlay =
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction (info) {\npush \"status \"\npush \"info\"\ngetVariable\n"
      "push \"code\"\ngetMember\nadd2\ntrace\npush 0, \"ns\"\ngetVariable\npush \"close\"\ncallMethod\npop\n}\n"
      "setMember\n";
  const BadCase cases[] = {
      {"a missing file", [] { return Bytes(); }, missing, "NetStream.Play.StreamNotFound"},
      {"a file cut in its header", cut(7), StreamMovie(), "NetStream.Play.FileStructureInvalid"},
      {"a file cut half way", cut(40000), StreamMovie(), "NetStream.Play.Stop"},
      {"bytes that are no media file", [] { return Bytes(5000, 0x5A); }, StreamMovie(),
       "NetStream.Play.FileStructureInvalid"},
      {"video that stops while the audio goes on",
       [] {
         std::vector<FlvTag> tags = ReadFlv(StreamRun::Fixture("flv_sorenson_mp3.flv"));
         std::vector<FlvTag> kept;
         for (const FlvTag& t : tags) {
           if (t.type != 9 || t.time < 800) kept.push_back(t);
         }
         return WriteFlv(kept);
       },
       StreamMovie(), "NetStream.Play.Stop"},
      {"a stream whose connection was closed", [] { return StreamRun::Fixture("flv_sorenson_mp3.flv"); },
       closedConnection, nullptr},
      {"a video removed while attached", [] { return StreamRun::Fixture("flv_sorenson_mp3.flv"); }, removed,
       "NetStream.Play.Stop"},
      {"a stream closed from its own status call", [] { return StreamRun::Fixture("flv_sorenson_mp3.flv"); },
       closeInStatus, nullptr},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRun run;
    run.Start(c.movie, c.file());
    if (c.final) {
      EXPECT_TRUE(run.TickUntil(std::string("status ") + c.final, 400));
    } else {
      for (int i = 0; i < 40; ++i) run.Tick();
      EXPECT_FALSE(run.Traced("status NetStream.Play.Stop"));
    }
  }
}

// A seek while paused, a few frames past a key frame: the frames from the key frame on are
// decoded without being shown up to the first one at or after the target, which is shown and
// held, and the stream's time is that frame's.
// A seek while paused, between key frames, of a file the reader has read to its end: on the
// exact-seek path (the frames from the key frame to the target are few) as on the other,
// the key frame is shown and held, the stream's time is its time, and the stream does not end
// there; playing on goes on from the frame after it to the end.
TEST(NetStreamTest, ASeekWhilePausedHoldsOneFrameAndPlaysOnFromIt) {
  for (int maxFrames : {300, 0}) {
    SCOPED_TRACE(maxFrames == 0 ? "no frames skipped to the target" : "the exact-seek path");
    StreamRun run;
    StreamMovie movie;
    movie.later[4] = Call("ns", "pause", "true", 1);
    movie.later[7] = Call("ns", "seek", "1.1", 1);
    movie.later[12] = TraceMembers("after seek ", {"time"});
    movie.later[14] = Call("ns", "pause", "false", 1);
    movie.later[18] = "";
    run.Start(movie, StreamRun::Fixture("flv_sorenson_videoonly.flv"));
    run.stage.player->Settings().SetMaxVideoFramesToProcess(maxFrames);
    for (int i = 0; i < 6; ++i) run.Tick();
    ASSERT_TRUE(run.Stream()->Paused());
    const size_t atSeek = run.DecodedTimes().size();
    for (int i = 0; i < 6; ++i) run.Tick();
    ASSERT_TRUE(run.Stream()->Paused());
    EXPECT_EQ(run.Statuses(), (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Seek.Notify"}));
    std::vector<uint32_t> times = run.DecodedTimes();
    EXPECT_EQ(std::vector<uint32_t>(times.begin() + long(atSeek), times.end()), std::vector<uint32_t>{800});
    EXPECT_TRUE(run.Traced("after seek 0.8"));
    for (int i = 0; i < 6; ++i) run.Tick();
    EXPECT_FALSE(run.Stream()->Paused());
    times = run.DecodedTimes();
    ASSERT_GE(times.size(), atSeek + 3);
    EXPECT_EQ(times[atSeek + 1], 867u);
    EXPECT_TRUE(std::is_sorted(times.begin() + long(atSeek), times.end()));
    EXPECT_EQ(std::count(times.begin() + long(atSeek), times.end(), 800u), 1);
    // The end comes when the reader reaches it again.
    EXPECT_TRUE(run.TickUntil("status NetStream.Play.Stop", 60));
    EXPECT_EQ(run.DecodedTimes().back(), 1933u);
  }
}

// The player ends at any point of a file's playback: the reader closes the file it opened and
// every decoder the stream made goes with it.
TEST(NetStreamTest, ThePlayerGoesWhileAStreamPlays) {
  for (int ticks : {1, 3, 8}) {
    SCOPED_TRACE(ticks);
    StreamRun run;
    run.Start(StreamMovie(), StreamRun::Fixture("flv_h264_aac.flv"));
    for (int i = 0; i < ticks; ++i) run.Tick();
    // Still playing: the file is open and the end is not reached.
    EXPECT_EQ(run.file.opens, 1);
    EXPECT_EQ(run.file.closes, 0);
    EXPECT_TRUE(run.Traced("status NetStream.Play.Start"));
    EXPECT_FALSE(run.Traced("status NetStream.Play.Stop"));
    EXPECT_EQ(run.video.created, 1);
    run.stage.block.DestroyPlayer();
    run.stage.player = nullptr;
    EXPECT_EQ(run.file.closes, 1);
    EXPECT_EQ(run.video.destroyed, run.video.created);
  }
}

// The message path of the decompressor against a host table whose decode follows a script.
struct HostStep {
  int32_t result;
  uint8_t consumed;
  bool handBack;  // hands a message back (type 9, time 77, 3 bytes)
};
std::vector<HostStep> gSteps;
size_t gStep = 0;
int gDecodes = 0;
const uint8_t kHandedBack[3] = {0x27, 1, 9};
IVideoMsg gHandedBack = {9, kHandedBack, 77, 3, 0, 0};

int32_t ScriptedDecode(IVideoDecompressorInstance*, IVideoDecompressDataStruct* data) {
  ++gDecodes;
  const HostStep step = gStep < gSteps.size() ? gSteps[gStep++] : HostStep{0, 0, false};
  data->consumed = step.consumed;
  data->returned = step.handBack ? &gHandedBack : nullptr;
  return step.result;
}

// A stream over a plain list of messages.
class ListStream : public NetStream {
 public:
  explicit ListStream(Allocator* heap) : heap_(heap) {}
  ~ListStream() {
    for (KPMessage* m : queued) KPMessage::DeleteKPMessage(m);
    for (KPMessage* m : requeued) KPMessage::DeleteKPMessage(m);
  }
  Allocator* MessageAllocator() override { return heap_; }
  void RequeueMessage(KPMessage* message) override { requeued.push_back(message); }
  KPMessage* PeekVideoMessage() override { return queued.empty() ? nullptr : queued.front(); }
  void DropFrontVideoMessage() override {
    if (queued.empty()) return;
    KPMessage::DeleteKPMessage(queued.front());
    queued.erase(queued.begin());
    ++dropped;
  }
  bool AppendNextFileMessage() override {
    ++appends;
    return false;
  }
  uint32_t ExternalFlags() override { return flags; }

  KPMessage* Unit(uint32_t time, uint8_t packetType = 1) {
    KPMessage* m = KPMessage::NewKPMessage(heap_, 8);
    const uint8_t bytes[5] = {0x27, packetType, 0, 0, 0};
    m->write(heap_, bytes, 5);
    m->type = KPMessage::kTypeVideo;
    m->setMsgTime(time);
    return m;
  }

  std::vector<KPMessage*> queued;
  std::vector<KPMessage*> requeued;
  int dropped = 0;
  int appends = 0;
  uint32_t flags = 0;  // the host's configuration flags

 private:
  Allocator* heap_;
};

TEST(NetStreamTest, H264MessagesReadOnThroughTheQueueAndAnswerZero) {
  struct Case {
    const char* what;
    std::vector<HostStep> steps;
    int queued;  // NAL-unit messages waiting in the queue
    bool withObject;
    uint8_t packetType;
    int decodes;
    int dropped;
    int requeued;
    uint32_t externalFlags = 0;
  };
  const Case cases[] = {
      {"frames decoded, the answer is still 0", {{1, 1, false}, {1, 1, false}}, 1, true, 1, 2, 1, 0},
      {"a message handed back is queued again", {{1, 1, true}}, 0, true, 1, 1, 0, 1},
      {"a queue that runs dry ends the decode", {{1, 1, false}}, 0, true, 1, 1, 0, 0},
      {"a host that uses nothing is not fed the same message again",
       {{1, 1, false}, {1, 0, false}},
       2,
       true,
       1,
       2,
       0,
       0},
      {"the host's refusal ends the decode", {{0, 0, false}}, 2, true, 1, 1, 0, 0},
      {"a host that keeps the first message is fed no other", {{1, 0, false}, {1, 0, false}}, 2, true, 1, 1, 0, 0},
      {"without an object one message is decoded", {{1, 1, false}}, 2, false, 1, 1, 0, 0},
      {"a sequence header is decoded once", {{1, 1, false}}, 2, true, 0, 1, 0, 0},
      // The decoder would let its last picture go and show nothing in its place.
      {"an end of sequence is kept from a decoder whose picture the engine draws",
       {{1, 1, false}},
       2,
       true,
       2,
       0,
       0,
       0},
      {"an end of sequence reaches a decoder that shows its own pictures",
       {{1, 1, false}},
       2,
       true,
       2,
       1,
       0,
       0,
       IVideoConfig_HostRenders},
  };
  StreamRun run;
  StreamMovie movie;
  movie.attach = false;
  movie.url = "file:///media/none.flv";
  run.Start(movie, Bytes());
  SObject* v = run.VideoObject("v");
  ASSERT_TRUE(v && v->video);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoDecompressor* made = VideoCodec::CreateKopekDecompressor(run.stage.player, 7);
    ASSERT_NE(made, nullptr);
    auto* codec = static_cast<VideoCodec*>(made);
    const IVideoDecompressorFunctions* hostTable = codec->functions;
    IVideoDecompressorFunctions table = *hostTable;
    table.DecompressFrame = &ScriptedDecode;
    codec->functions = &table;
    gSteps = c.steps;
    gStep = 0;
    gDecodes = 0;
    ListStream stream(run.stage.player->MainAllocator());
    stream.flags = c.externalFlags;
    for (int i = 0; i < c.queued; ++i) stream.queued.push_back(stream.Unit(uint32_t(40 + i * 40)));
    KPMessage* first = stream.Unit(0, c.packetType);
    EXPECT_EQ(codec->DecompressVideoMessage(c.withObject ? v : nullptr, first, &stream), 0);
    EXPECT_EQ(gDecodes, c.decodes);
    EXPECT_EQ(stream.dropped, c.dropped);
    ASSERT_EQ(int(stream.requeued.size()), c.requeued);
    if (c.requeued) {
      EXPECT_EQ(stream.requeued[0]->getMsgTime(), 77u);
      EXPECT_EQ(stream.requeued[0]->getMsgLen(), 3u);
      EXPECT_EQ(stream.requeued[0]->data[2], 9);
    }
    KPMessage::DeleteKPMessage(first);
    codec->functions = hostTable;
    made->DecRef();
  }
}

TEST(NetStreamTest, ATableWithoutItsBufferingEntryTakesNoData) {
  StreamRun run;
  run.video.withoutOptionalEntries = true;
  StreamMovie movie;
  movie.url = "file:///media/none.flv";
  run.Start(movie, Bytes());
  VideoDecompressor* made = VideoCodec::CreateKopekDecompressor(run.stage.player, 2);
  ASSERT_NE(made, nullptr);
  ListStream stream(run.stage.player->MainAllocator());
  KPMessage* m = stream.Unit(0);
  EXPECT_EQ(made->DecompressData(m, &stream), 0);
  KPMessage::DeleteKPMessage(m);
  made->DecRef();
}

// A message as a server would send it: the payload, its type and time.
KPMessage* ServerMessage(TeleStream* stream, uint8_t type, uint32_t time, const Bytes& payload) {
  KPMessage* m = KPMessage::NewKPMessage(stream->Heap(), uint32_t(payload.size()));
  EXPECT_TRUE(m && m->setSize(stream->Heap(), uint32_t(payload.size())));
  std::memcpy(m->data, payload.data(), payload.size());
  m->type = type;
  m->setMsgLen(uint32_t(payload.size()));
  m->setMsgTime(time);
  return m;
}

Bytes Cue(int n) {
  Bytes b;
  AmfString(b, "cue");
  AmfNumber(b, n);
  return b;
}

// Without a buffer the frames go through the live queue: a tick shows the last frame and decodes
// the ones before it unseen, their gaps counting as live delay; changing the buffer time between
// 0 and a positive value moves the queued data and video messages across in their order.
// The stream's audio clock runs on what the device played of its sound: the stream reports the
// samples the mixer counted as played for the channel and when it last finished a buffer, and a
// consumed count the queue makes relative reaches the channel. A stream that reported nothing
// held its pictures on the first frame until the sound ran dry.
TEST(NetStreamTest, TheAudioClockReadsWhatTheMixerPlayedOfTheChannel) {
  StreamRun run;
  run.Start(StreamMovie(), WriteFlv({Frame(0, true), Frame(100, false)}));
  TeleStream* stream = run.Stream();
  ASSERT_NE(stream, nullptr);
  PlaybackStreamOwner& owner = *stream;
  CSoundChannel channel;
  EXPECT_EQ(owner.ConsumedSamples(&channel), 0u);
  // As the mixer leaves a channel after the device completed two buffers of it.
  channel.completed = 2 * 2205;
  channel.lastComplete = 1234;
  EXPECT_EQ(owner.ConsumedSamples(&channel), 4410u);
  EXPECT_EQ(owner.LastFillTime(&channel), 1234u);
  owner.SetConsumedSamples(&channel, 441);
  EXPECT_EQ(channel.completed, 441);
  EXPECT_EQ(owner.ConsumedSamples(&channel), 441u);
  EXPECT_EQ(owner.ConsumedSamples(nullptr), 0u);
  EXPECT_EQ(owner.LastFillTime(nullptr), 0u);
}

TEST(NetStreamTest, WithoutABufferFramesGoThroughTheLiveQueueAndBufferChangesMoveThemAcross) {
  StreamRun run;
  StreamMovie movie;
  movie.afterPlay =
      "push \"ns\"\ngetVariable\npush \"cue\"\nfunction (v) {\npush \"cue \"\npush \"v\"\ngetVariable\nadd2\n"
      "trace\n}\nsetMember\n";
  movie.later[40] = "";
  run.Start(movie, WriteFlv({Frame(0, true), Frame(100, false)}));
  TeleStream* stream = run.Stream();
  ASSERT_NE(stream, nullptr);
  // From here on the stream gets what a server sends it, not what its reader reads.
  stream->KillUrlStreams();
  stream->Queue().Clear(false);
  ASSERT_EQ(stream->Mode(), 1);
  stream->SetBufferTimeMs(0);
  // Closed, as a server "play" leaves it until the stream begins: what moves in opens it.
  stream->Queue().Clear(true);
  const std::vector<uint32_t> videoTimes = {1000, 1100, 1200, 1300, 1400};
  for (uint32_t t : videoTimes) stream->ProcessVideoMessage(ServerMessage(stream, 9, t, Frame(t, true).data));
  stream->ProcessDataMessage(ServerMessage(stream, 18, 1050, Cue(1)));
  stream->ProcessDataMessage(ServerMessage(stream, 18, 1250, Cue(2)));
  ASSERT_TRUE(stream->UsingLiveQueue());

  // Into the smart queue, in order.
  stream->SetBufferTimeMs(100);
  EXPECT_EQ(stream->BufferTimeMs(), 100u);
  EXPECT_FALSE(stream->UsingLiveQueue());
  EXPECT_EQ(stream->Live().GetBufferByteLength(kSlotAll), 0u);
  std::vector<uint32_t> queued;
  for (int i = 0; KPMessage* m = stream->Queue().Peek(kSlotVideo, i); ++i) queued.push_back(m->getMsgTime());
  EXPECT_EQ(queued, videoTimes);
  ASSERT_NE(stream->Queue().Peek(kSlotData, 1), nullptr);
  EXPECT_EQ(stream->Queue().Peek(kSlotData, 0)->getMsgTime(), 1050u);
  EXPECT_EQ(stream->Queue().Peek(kSlotData, 1)->getMsgTime(), 1250u);

  // And back into the live queue.
  stream->SetBufferTimeMs(0);
  EXPECT_TRUE(stream->UsingLiveQueue());
  EXPECT_EQ(stream->Queue().Peek(kSlotVideo, 0), nullptr);
  EXPECT_EQ(stream->Queue().Peek(kSlotData, 0), nullptr);
  EXPECT_EQ(stream->Live().PeekTimeFront(kSlotVideo), 1000);
  EXPECT_EQ(stream->Live().PeekTimeFront(kSlotData), 1050);
  EXPECT_EQ(stream->Live().GetLength(kSlotVideo), 400u);

  // One tick plays all of it: five frames decoded in order, the last shown, 400 ms skipped.
  const size_t before = run.DecodedTimes().size();
  run.Tick();
  const std::vector<uint32_t> times = run.DecodedTimes();
  ASSERT_GE(times.size(), before);
  EXPECT_EQ(std::vector<uint32_t>(times.begin() + long(before), times.end()), videoTimes);
  EXPECT_EQ(stream->LiveDelayMs(), 400u);
  EXPECT_EQ(stream->Live().PeekTimeFront(kSlotVideo), -1);
  EXPECT_EQ(stream->Live().PeekTimeFront(kSlotData), -1);
  EXPECT_TRUE(run.Traced("cue 1"));
  EXPECT_TRUE(run.Traced("cue 2"));
}

// A live stream joined in the middle: its first frames are inter frames, which the decoder could
// only build on a key frame it never had. They are dropped until the first key frame, and the
// decompressor made for the stream is asked how it plays it (the host makes its decoder then).
TEST(NetStreamTest, ALiveStreamWithoutABufferStartsAtItsFirstKeyFrame) {
  StreamRun run;
  StreamMovie movie;
  movie.later[40] = "";
  run.Start(movie, WriteFlv({Frame(0, true), Frame(100, false)}));
  TeleStream* stream = run.Stream();
  ASSERT_NE(stream, nullptr);
  stream->KillUrlStreams();
  stream->Queue().Clear(false);
  stream->SetBufferTimeMs(0);
  stream->Live().Clear();
  const size_t configs = run.video.Lines("config? ").size();
  const size_t before = run.DecodedTimes().size();
  const std::vector<std::pair<uint32_t, bool>> frames = {{1000, false}, {1100, false}, {1200, true}, {1300, false}};
  for (const auto& f : frames) {
    stream->ProcessVideoMessage(ServerMessage(stream, 9, f.first, Frame(f.first, f.second).data));
  }
  run.Tick();
  const std::vector<uint32_t> times = run.DecodedTimes();
  ASSERT_GE(times.size(), before);
  EXPECT_EQ(std::vector<uint32_t>(times.begin() + long(before), times.end()), (std::vector<uint32_t>{1200, 1300}));
  EXPECT_GT(run.video.Lines("config? ").size(), configs);
  // A buffer change hands the live queue frames that follow a key frame already played: they stay.
  stream->SetBufferTimeMs(100);
  stream->Queue().Clear(false);
  stream->Queue().Append(ServerMessage(stream, 9, 1400, Frame(1400, true).data));
  stream->Queue().Append(ServerMessage(stream, 9, 1500, Frame(1500, false).data));
  KPMessage::DeleteKPMessage(stream->Queue().PopFrontForce(kSlotVideo));
  stream->Live().Clear();
  stream->SetBufferTimeMs(0);
  EXPECT_EQ(stream->Live().PeekTimeFront(kSlotVideo), 1500);
}

// A server's AAC stream keeps its configuration: a stream appended after it whose video needs a
// new decompressor, and whose audio comes without its configuration, hands the kept one to that
// decompressor before its first frame.
TEST(NetStreamTest, AnAppendedAacStreamGivesItsNewDecompressorTheKeptConfigurationFirst) {
  StreamRun run;
  run.video.configFlags = IVideoConfig_ExternalBuffering;
  run.video.acceptData = 1;
  StreamMovie movie;
  movie.later[40] = "";
  run.Start(movie, WriteFlv({Frame(0, true), Frame(40, false)}));
  TeleStream* stream = run.Stream();
  ASSERT_NE(stream, nullptr);
  stream->KillUrlStreams();
  stream->Queue().Clear(false);
  const Bytes config = {0xAF, 0, 0x12, 0x10};
  auto aacFrame = [](uint32_t t) {
    Bytes b = {0xAF, 1};
    for (int i = 0; i < 20; ++i) b.push_back(uint8_t(t + i));
    return b;
  };
  // The first stream: Sorenson video, AAC with its configuration.
  stream->Queue().Append(ServerMessage(stream, 8, 1000, config));
  for (uint32_t t = 1000; t <= 1800; t += 40) {
    stream->Queue().Append(ServerMessage(stream, 9, t, Frame(t, t == 1000).data));
    stream->Queue().Append(ServerMessage(stream, 8, t, aacFrame(t)));
  }
  for (int i = 0; i < 10; ++i) run.Tick();
  ASSERT_TRUE(stream->HasAacConfig());
  // The appended stream: VP6 video, AAC without its configuration.
  const size_t logged = run.video.log.size();
  for (uint32_t t = 2000; t <= 2800; t += 40) {
    stream->Queue().Append(ServerMessage(stream, 9, t, Bytes{uint8_t(t == 2000 ? 0x14 : 0x24), 0, 1, 2, 3}));
    stream->Queue().Append(ServerMessage(stream, 8, t, aacFrame(t)));
  }
  for (int i = 0; i < 10; ++i) run.Tick();
  std::vector<std::string> after(run.video.log.begin() + long(logged), run.video.log.end());
  const auto made =
      std::find_if(after.begin(), after.end(), [](const std::string& line) { return line.rfind("create 4", 0) == 0; });
  ASSERT_NE(made, after.end()) << "the VP6 stream needs its own decompressor";
  std::vector<std::string> audio;
  for (auto it = made; it != after.end(); ++it) {
    if (it->compare(0, 13, "data type 8 t") == 0) audio.push_back(*it);
  }
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[0], "data type 8 time 2000 length 4") << "the kept configuration, stamped with the first frame";
  EXPECT_EQ(audio[1], "data type 8 time 2000 length 22");
}

}  // namespace netstreamtest

namespace netstreamtest {

struct DownloadCase {
  const char* file;
  bool withLength;  // without it the loader fills its ring of buffers
};

TEST(NetStreamTest, HttpDownloadsGiveTheStatusesAndMessagesOfLocalFiles) {
  const DownloadCase cases[] = {
      {"flv_sorenson_mp3.flv", true},           {"flv_sorenson_mp3.flv", false},           {"flv_h264_aac.flv", false},
      {"mp4_h264base_aac_moovatend.mp4", true}, {"mp4_h264base_aac_faststart.mp4", false},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.withLength ? " with its length" : " without a length"));
    StreamRun local;
    local.Start(StreamMovie(), StreamRun::Fixture(c.file));
    ASSERT_TRUE(local.TickUntil("status NetStream.Play.Stop", 400));
    StreamRun http(true);
    http.StartHttp(StreamMovie(), Download(StreamRun::Fixture(c.file), c.withLength), 8192);
    ASSERT_TRUE(http.TickUntil("status NetStream.Play.Stop", 400));
    ASSERT_EQ(http.urls->requests.size(), 1u);
    EXPECT_EQ(http.urls->requests[0].info.netStreamLoad, 1) << "the request is a NetStream download";
    EXPECT_EQ(http.Statuses(), local.Statuses());
    std::vector<std::string> localMeta;
    std::vector<std::string> httpMeta;
    for (const std::string& line : local.Lines()) {
      if (line.compare(0, 5, "meta ") == 0) localMeta.push_back(line);
    }
    for (const std::string& line : http.Lines()) {
      if (line.compare(0, 5, "meta ") == 0) httpMeta.push_back(line);
    }
    EXPECT_FALSE(httpMeta.empty());
    EXPECT_EQ(httpMeta, localMeta);
    // Frames go forward to the file's last one; which frames a tick drops depends on when
    // the bytes came.
    const std::vector<uint32_t> times = http.DecodedTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.back(), local.DecodedTimes().back());
    EXPECT_TRUE(http.urls->cancelled.empty());
  }
}

TEST(NetStreamTest, DownloadsThatBringNothingAreNotFoundAndOnesCutShortPlayWhatCame) {
  const Bytes file = StreamRun::Fixture("flv_sorenson_mp3.flv");
  auto cutShort = [&](bool withLength) {
    UrlStreamServer::Response response = Download(Bytes(file.begin(), file.begin() + 40000), false);
    if (withLength) response.headers.push_back({"Content-Length", std::to_string(file.size())});
    response.closeKind = 0;
    response.status = 500;
    return response;
  };
  UrlStreamServer::Response empty;
  empty.closeAfterOpen = true;
  struct Case {
    const char* what;
    bool respond;
    UrlStreamServer::Response response;
    const char* final;
  };
  const Case cases[] = {
      {"nothing at the URL (404)", false, {}, "NetStream.Play.StreamNotFound"},
      {"an open without data", true, empty, "NetStream.Play.StreamNotFound"},
      {"bytes that are no media file", true, Download(Bytes(5000, 0x5A), true), "NetStream.Play.FileStructureInvalid"},
      {"a failure half way, length known", true, cutShort(true), "NetStream.Play.Stop"},
      {"a failure half way, through the ring", true, cutShort(false), "NetStream.Play.Stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRun run(true);
    run.StartHttp(StreamMovie(), c.response, 8192,
                  c.respond ? "http://media.example/clip.flv" : "http://media.example/none.flv");
    EXPECT_TRUE(run.TickUntil(std::string("status ") + c.final, 300));
    EXPECT_EQ(run.Statuses().back(), c.final);
  }
}

// An FLV of 40 KB key frames, one every 100 ms: 3 MB, more than the loader's ring holds.
Bytes LargeVideoFile(int frames) {
  std::vector<FlvTag> tags;
  for (int i = 0; i < frames; ++i) {
    FlvTag t = Frame(uint32_t(i * 100), true);
    t.data.resize(40000, uint8_t(i));
    tags.push_back(t);
  }
  return WriteFlv(tags);
}

TEST(NetStreamTest, AnFlvSeekPastTheDownloadedPartIsAnInvalidTime) {
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength);
    StreamMovie movie;
    movie.later[12] = Call("ns", "seek", "7", 1);
    StreamRun run(true);
    run.StartHttp(movie, Download(LargeVideoFile(80), withLength), 40000);
    ASSERT_EQ(run.urls->requests.size(), 1u);
    for (int i = 0; i < 6; ++i) run.Tick();
    // The host brings nothing more: 7 s lies past what came.
    run.urls->Hold(run.urls->requests[0].id);
    ASSERT_TRUE(run.TickUntil("status NetStream.Seek.InvalidTime", 60));
    EXPECT_TRUE(run.urls->seeks.empty());
    // Nothing was decoded past what came, and the stream waits on (no end is reported).
    const std::vector<uint32_t> times = run.DecodedTimes();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_FALSE(run.Traced("status NetStream.Play.Stop"));
  }
}

// The padded copy of a fast-start MP4: a free box of pad bytes before its media data, and
// the chunk offsets moved by as much.
Bytes PaddedMp4(const Bytes& file, uint32_t pad) {
  auto find = [&](const char* type, size_t from) {
    for (size_t i = from; i + 4 <= file.size(); ++i) {
      if (std::memcmp(&file[i], type, 4) == 0) return i - 4;
    }
    return file.size();
  };
  const size_t mdat = find("mdat", 0);
  Bytes out(file.begin(), file.begin() + long(mdat));
  for (size_t stco = find("stco", 0); stco < mdat; stco = find("stco", stco + 8)) {
    const size_t count =
        size_t(out[stco + 12]) << 24 | size_t(out[stco + 13]) << 16 | size_t(out[stco + 14]) << 8 | out[stco + 15];
    for (size_t k = 0; k < count; ++k) {
      uint8_t* at = &out[stco + 16 + 4 * k];
      const uint32_t offset = (uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]) + pad;
      at[0] = uint8_t(offset >> 24);
      at[1] = uint8_t(offset >> 16);
      at[2] = uint8_t(offset >> 8);
      at[3] = uint8_t(offset);
    }
  }
  const uint8_t head[8] = {uint8_t(pad >> 24), uint8_t(pad >> 16), uint8_t(pad >> 8), uint8_t(pad), 'f', 'r', 'e', 'e'};
  out.insert(out.end(), head, head + 8);
  out.resize(out.size() + pad - 8, 0);
  out.insert(out.end(), file.begin() + long(mdat), file.end());
  return out;
}

TEST(NetStreamTest, SeeksOutsideTheRingMakeTheHostServeAgainFromThere) {
  struct Case {
    const char* what;
    Bytes file;
    StreamMovie movie;
    int64_t lowest;     // every host seek lands at or past this offset
    int64_t highest;    // and before this one
    uint32_t replayed;  // a frame of this time is decoded again after the seek (0: none)
  };
  StreamMovie back;
  back.later[45] = Call("ns", "seek", "0.5", 1);
  const uint32_t pad = 3000000;
  const Case cases[] = {
      // The reader's first sample lies far past what the ring has.
      {"an MP4 whose samples start 3 MB in", PaddedMp4(StreamRun::Fixture("mp4_h264base_aac_faststart.mp4"), pad),
       StreamMovie(), pad, pad + 40421, 0},
      // The ring has handed the start back to the host by 4.5 s.
      {"an FLV seek back to 0.5 s", LargeVideoFile(80), back, 0, 500000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRun run(true);
    run.StartHttp(c.movie, Download(c.file, false), 65536);
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 400));
    ASSERT_FALSE(run.urls->seeks.empty());
    // The reader handed buffers back, and the waiting host was offered them.
    EXPECT_FALSE(run.urls->buffersOffered.empty());
    for (const auto& seek : run.urls->seeks) {
      EXPECT_GE(seek.second, c.lowest);
      EXPECT_LT(seek.second, c.highest);
    }
    const std::vector<uint32_t> times = run.DecodedTimes();
    ASSERT_FALSE(times.empty());
    if (c.replayed) {
      EXPECT_FALSE(std::is_sorted(times.begin(), times.end()));
      EXPECT_GE(std::count(times.begin(), times.end(), c.replayed), 2);
      EXPECT_TRUE(run.Traced("status NetStream.Seek.Notify"));
    }
    EXPECT_EQ(times.back(), c.replayed ? 7900u : times.back());
  }
}

TEST(NetStreamTest, ClosingOrReplacingADownloadLetsItsURLStreamGo) {
  const std::string other = "http://media.example/other.flv";
  auto playOther = [&](const std::string& url) { return Call("ns", "play", "\"" + url + "\"", 1); };
  struct Case {
    const char* what;
    bool large;          // the 3 MB file through the ring, else the small one with no length
    int at;              // the frame whose script runs
    std::string script;  // "" to run none
    bool cancelled;      // the host hears that the first stream is cancelled
    size_t requests;
    bool stops;  // the stream plays to its end
  };
  StreamMovie twice;
  twice.afterPlay = playOther(other);
  const Case cases[] = {
      {"close half way through the download", true, 5, Call("ns", "close", "", 0), true, 1, false},
      {"another file played half way", true, 5, playOther(other), true, 2, true},
      {"close once the file came whole", false, 40, Call("ns", "close", "", 0), false, 1, true},
      {"a second play before the first opened", false, 0, "", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamMovie movie = c.at ? StreamMovie() : twice;
    if (c.at) movie.later[c.at] = c.script;
    StreamRun run(true);
    run.StartHttp(movie, Download(c.large ? LargeVideoFile(80) : StreamRun::Fixture("flv_sorenson_mp3.flv"), false));
    run.urls->Respond(other, Download(StreamRun::Fixture("flv_sorenson_videoonly.flv"), true));
    for (int i = 0; i < 120; ++i) run.Tick();
    ASSERT_FALSE(run.urls->requests.empty());
    const uint16_t first = run.urls->requests[0].id;
    EXPECT_EQ(std::count(run.urls->cancelled.begin(), run.urls->cancelled.end(), first), c.cancelled ? 1 : 0);
    EXPECT_EQ(run.urls->requests.size(), c.requests);
    EXPECT_EQ(run.urls->requests[0].url, "http://media.example/clip.flv");
    // The first stream is gone from the player once the stream let it go.
    if (c.at) {
      EXPECT_EQ(run.stage.player->Events().FindStream(first), nullptr);
    }
    const std::vector<std::string> statuses = run.Statuses();
    const auto starts = std::count(statuses.begin(), statuses.end(), "NetStream.Play.Start");
    EXPECT_EQ(size_t(starts), c.requests);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "NetStream.Play.Stop"), c.stops ? 1 : 0);
  }
}

// The player ends while a download is still coming: the host is told to stop it, once, and
// every decoder the stream made goes with the player.
TEST(NetStreamTest, ThePlayerGoesWhileADownloadPlays) {
  for (int ticks : {1, 3, 8, 30}) {
    SCOPED_TRACE(ticks);
    StreamRun run(true);
    run.StartHttp(StreamMovie(), Download(LargeVideoFile(80), false));
    for (int i = 0; i < ticks; ++i) run.Tick();
    ASSERT_EQ(run.urls->requests.size(), 1u);
    const uint16_t id = run.urls->requests[0].id;
    EXPECT_TRUE(run.urls->cancelled.empty());
    EXPECT_FALSE(run.Traced("status NetStream.Play.Stop"));
    run.stage.block.DestroyPlayer();
    run.stage.player = nullptr;
    EXPECT_EQ(run.urls->cancelled, std::vector<uint16_t>{id});
    EXPECT_EQ(run.video.destroyed, run.video.created);
  }
}

// Script that traces prefix followed by members of ns.getInfo(), separated by spaces.
std::string TraceInfo(const std::string& prefix, const std::vector<std::string>& members) {
  std::string script = "push \"i\", 0, \"ns\"\ngetVariable\npush \"getInfo\"\ncallMethod\nsetVariable\n";
  script += "push \"" + prefix + "\"\n";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) script += "push \" \"\nadd2\n";
    script += "push \"i\"\ngetVariable\npush \"" + members[i] + "\"\ngetMember\nadd2\n";
  }
  return script + "trace\n";
}

TEST(NetStreamTest, TheInfoObjectCountsTheBytesOfEveryMessageTheFileBrought) {
  const Bytes file = StreamRun::Fixture("flv_sorenson_mp3.flv");
  size_t audio = 0;
  size_t video = 0;
  size_t data = 0;
  for (const FlvTag& t : ReadFlv(file)) {
    (t.type == 8 ? audio : t.type == 9 ? video : data) += t.data.size();
  }
  const std::string expected = "info " + std::to_string(audio + video + data) + " " + std::to_string(audio) + " " +
                               std::to_string(video) + " " + std::to_string(data);
  StreamMovie movie;
  movie.later[60] = TraceInfo("info ", {"byteCount", "audioByteCount", "videoByteCount", "dataByteCount"});
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "downloaded" : "local");
    StreamRun run(http);
    if (http) {
      run.StartHttp(movie, Download(file, false), 8192);
    } else {
      run.Start(movie, file);
    }
    ASSERT_TRUE(run.TickUntil("status NetStream.Play.Stop", 200));
    ASSERT_TRUE(run.TickUntil(expected, 80)) << (run.Lines().empty() ? "" : run.Lines().back());
  }
}

}  // namespace netstreamtest
