// The host URL-stream protocol through the public notices: bodies in blocks of any size,
// declared and missing lengths, hostile buffer records, unknown and cancelled ids, close
// kinds and HTTP statuses as loaders hear them, the request record the host receives, and
// the registry that hands out stream ids.
#include "ScriptMovieRig.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/URLRequest.h"
#include "net/socket/ASyncManager.h"
#include "net/url/URLStream.h"
#include "support/UrlStreamServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace urlprotocol {

using scriptrig::Bytes;
using scriptrig::Call;
using scriptrig::FramesMovie;
using scriptrig::Lines;
using scriptrig::NewObject;
using scriptrig::Quote;

constexpr char kBase[] = "file:///loads/";

// object.method = function (a, b) { trace(prefix + a) }, or with both, trace(prefix + a + " " + b).
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix,
                         bool both = false) {
  const std::string second = both ? "push \" \"\nadd2\npush \"b\"\ngetVariable\nadd2\n" : "";
  return "push " + Quote(object) + "\ngetVariable\npush " + Quote(method) + "\nfunction (a, b) {\npush " +
         Quote(prefix) + ", \"a\"\ngetVariable\nadd2\n" + second + "trace\n}\nsetMember\n";
}

// A LoadVars object "lv" whose onData traces "data <text>" and onHTTPStatus "status <n>".
std::string LoadVarsProgram(const std::string& url) {
  return NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") +
         TraceHandler("lv", "onHTTPStatus", "status ") + Call("lv", "load", {Quote(url)});
}

// A MovieClipLoader "ml" loading url into level 3 whose listeners trace their arguments.
std::string ClipLoaderProgram(const std::string& url) {
  return NewObject("ml", "MovieClipLoader") + TraceHandler("ml", "onLoadComplete", "complete ", true) +
         TraceHandler("ml", "onLoadError", "error ", true) + Call("ml", "loadClip", {Quote(url), "3"});
}

class URLStreamProtocolTest : public scriptrig::ScriptMovieTest {
 protected:
  void Start(const Bytes& movie, const char* url = "file:///loads/movie.swf", uint32_t trust = 3) {
    movie_ = movie;
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, url, movie_.data(), uint32_t(movie_.size()), 0, 0, trust), 1u);
    Tick(1);
  }
  void ServeAll(int bound = 20000) {
    for (int i = 0; i < bound && server.Step(player); ++i) Tick(1);
    Tick(1);
  }
  void Restart() {
    block.DestroyPlayer();
    host.debugTexts.clear();
    host.ClearErrors();
    server.Reset();
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }
  // Runs the program (version 8 unless given) with the server's responses, to the end.
  Lines Run(const std::string& program, int version = 8, const char* url = "http://example.com/movie.swf") {
    Start(FramesMovie(version, {program + "stop\n"}), url, 2);
    ServeAll();
    return Traces();
  }
  // The stream the program's load made, opened by one step of the server.
  URLStream* OpenedStream() {
    EXPECT_EQ(server.requests.size(), 1u);
    if (server.requests.empty()) return nullptr;
    server.Step(player);
    return player->Events().FindStream(server.requests[0].id);
  }

  UrlStreamServer server{&host};
  Bytes movie_;
};

TEST_F(URLStreamProtocolTest, TheBodyArrivesWholeInBlocksOfAnySize) {
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += "v" + std::to_string(i) + "=" + std::to_string(i * 7) + "&";
  text += "end=1";
  for (size_t chunk : {size_t(1), size_t(4096), text.size()}) {
    SCOPED_TRACE(chunk);
    Restart();
    server.chunkSize = chunk;
    server.Put("http://example.com/big.txt", text);
    EXPECT_EQ(Run(LoadVarsProgram("http://example.com/big.txt")), Lines({"status 200", "data " + text}));
  }
}

// The length the server declares sizes the movie's first buffer; what it cannot buffer, or
// what is not a length at all, counts as unknown and the movie grows as bytes arrive.
TEST_F(URLStreamProtocolTest, ADeclaredLengthSizesTheFirstBufferAndAnUnusableOneCountsAsUnknown) {
  const std::string body = "a=1&b=22";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t contentLength;  // the loader movie's after the open
  } cases[] = {
      {"none", {}, -1},
      {"declared", {{"Content-Length", "8"}}, 8},
      {"lower case and content-size", {{"content-size", " 8 "}}, 8},
      {"2^40", {{"Content-Length", "1099511627776"}}, -1},
      {"negative", {{"Content-Length", "-8"}}, -1},
      {"not a number", {{"Content-Length", "8x"}}, -1},
      {"beyond 64 bits", {{"Content-Length", "99999999999999999999999"}}, -1},
      {"null value skipped", {{"Content-Length", UrlStreamServer::kMissing}, {"Content-size", "8"}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    UrlStreamServer::Response response;
    response.body = body;
    response.headers = c.headers;
    server.Respond("http://example.com/v.txt", response);
    Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
    URLStream* stream = OpenedStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->consumingMovie, nullptr);
    EXPECT_EQ(stream->consumingMovie->contentLength, c.contentLength);
    EXPECT_EQ(server.openAnswers[server.requests[0].id], 1);
    ServeAll();
    EXPECT_EQ(Traces(), Lines({"status 200", "data " + body}));
    EXPECT_TRUE(host.errors().empty());
  }
}

// A host that claims to have filled more than it was offered stops the player: its buffer
// ran past the movie's memory.
TEST_F(URLStreamProtocolTest, ABufferFilledAboveItsCapacityHaltsThePlayer) {
  server.Put("http://example.com/v.txt", "a=1");
  Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
  ASSERT_NE(OpenedStream(), nullptr);
  const uint32_t id = server.requests[0].id;
  ZI_NetworkBufferInfo* record = player->Events().FindStream(id)->bufferInfo;
  ASSERT_NE(record, nullptr);
  record->filled = record->capacity + 1;
  EXPECT_EQ(ZI_URLStreamDataLoaded(handle, id, record), nullptr);
  EXPECT_EQ(host.errors(), std::vector<int>({ZI_ErrorOutOfMemory}));
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_EQ(server.cancelled, std::vector<uint16_t>({uint16_t(id)}));
}

// Notices about ids the engine never handed out, or about records it never offered, change
// nothing; data for an unknown id cancels that id once.
TEST_F(URLStreamProtocolTest, UnknownIdsAndForeignRecordsAreRefused) {
  server.Put("http://example.com/v.txt", "a=1");
  Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
  uint8_t bytes[16] = {'x'};
  ZI_NetworkBufferInfo foreign = {bytes, sizeof bytes, 4, 0};
  ZI_URLStreamHeaderInfo none = {0, nullptr, nullptr};
  for (uint32_t id : {0u, 999u, 0x10001u}) {
    SCOPED_TRACE(id);
    int16_t ok = -1;
    EXPECT_EQ(ZI_URLStreamOpened(handle, id, &none, &ok), nullptr);
    EXPECT_EQ(ok, 0);
    ZI_URLStreamSetFinalURL(handle, id, "http://example.com/x", 0);
    ZI_URLStreamClosed(handle, id, 1, 200);
    EXPECT_EQ(ZI_URLStreamDataLoaded(handle, id, &foreign), nullptr);
  }
  EXPECT_EQ(server.cancelled, std::vector<uint16_t>({0, 999, 1})) << "data cancels the 16-bit id the host knows";
  // Null arguments.
  int16_t ok = -1;
  EXPECT_EQ(ZI_URLStreamOpened(handle, server.requests[0].id, nullptr, &ok), nullptr);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(ZI_URLStreamOpened(nullptr, server.requests[0].id, &none, &ok), nullptr);
  // A record the engine did not hand out fails the stream instead of being written through.
  server.cancelled.clear();
  URLStream* stream = OpenedStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ZI_URLStreamDataLoaded(handle, server.requests[0].id, &foreign), nullptr);
  EXPECT_EQ(server.cancelled.size(), 1u);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"status 0", "data undefined"})) << "the host never said a status";
  EXPECT_TRUE(host.errors().empty());
}

// What loaders hear for each way a response ends: the close kind decides success, the
// status travels with it.
TEST_F(URLStreamProtocolTest, LoadersHearTheCloseKindAndTheRealStatus) {
  Bytes child = FramesMovie(8, {"stop\n"});
  struct Case {
    const char* name;
    int32_t status;
    int32_t closeKind;
    bool closeAfterOpen;
    bool missing;
    Lines clipLoader;
    Lines loadVars;
  } cases[] = {
      // A level with no movie in it yet has no clip to name: its target is undefined.
      {"200", 200, 1, false, false, {"complete _level3 200"}, {"status 200", "data <body>"}},
      {"203", 203, 1, false, false, {"complete _level3 203"}, {"status 203", "data <body>"}},
      {"failed after data",
       503,
       0,
       false,
       false,
       {"error _level3 LoadNeverCompleted"},
       {"status 503", "data undefined"}},
      {"failed before data",
       502,
       0,
       true,
       false,
       {"error undefined LoadNeverCompleted"},
       {"status 502", "data undefined"}},
      {"not found before the open",
       404,
       0,
       false,
       true,
       {"error undefined URLNotFound"},
       {"status 404", "data undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool clip : {true, false}) {
      Restart();
      UrlStreamServer::Response response;
      response.body = clip ? std::string(child.begin(), child.end()) : "<body>";
      response.status = c.status;
      response.closeKind = c.closeKind;
      response.closeAfterOpen = c.closeAfterOpen;
      if (!c.missing) server.Respond("http://example.com/r", response);
      server.chunkSize = 64;
      Lines traces = Run(clip ? ClipLoaderProgram("http://example.com/r") : LoadVarsProgram("http://example.com/r"));
      EXPECT_EQ(traces, clip ? c.clipLoader : c.loadVars) << (clip ? "MovieClipLoader" : "LoadVars");
    }
  }
}

// onHTTPStatus reaches loader objects of content of version 8 and later, loading from the
// network.
TEST_F(URLStreamProtocolTest, OnlyNetworkLoadsOfVersionEightContentHearTheStatus) {
  struct Case {
    int version;
    const char* url;
    Lines expected;
  } cases[] = {
      {8, "http://example.com/nothing.txt", {"status 404", "data undefined"}},
      {7, "http://example.com/nothing.txt", {"data undefined"}},
      {8, "file:///loads/nothing.txt", {"data undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.url);
    Restart();
    const bool local = std::string(c.url).rfind("file:", 0) == 0;
    EXPECT_EQ(Run(LoadVarsProgram(c.url), c.version, local ? "file:///loads/m.swf" : "http://example.com/m.swf"),
              c.expected);
  }
}

TEST_F(URLStreamProtocolTest, SuccessfulStatusesAreZeroAndTheTwoHundreds) {
  struct Case {
    int32_t status;
    bool success;
  } cases[] = {{0, true}, {200, true}, {299, true}, {300, false}, {199, false}, {404, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(URLStream::GetHttpStatusSuccess(c.status), c.success) << c.status;
}

// After the engine cancelled a stream, the host's late notices find nothing to do and
// cancel nothing again.
TEST_F(URLStreamProtocolTest, NoticesAfterTheEnginesCancelAreIgnored) {
  server.Put("http://example.com/v.txt", "a=1&b=2");
  Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
  URLStream* stream = OpenedStream();
  ASSERT_NE(stream, nullptr);
  const uint32_t id = server.requests[0].id;
  ZI_NetworkBufferInfo* record = stream->bufferInfo;
  player->Loads().GiveUp(stream);
  ASSERT_EQ(server.cancelled, std::vector<uint16_t>({uint16_t(id)}));
  record->filled = 1;
  EXPECT_EQ(ZI_URLStreamDataLoaded(handle, id, record), nullptr);
  ZI_URLStreamSetFinalURL(handle, id, "http://example.com/elsewhere", 0);
  ZI_URLStreamClosed(handle, id, 1, 200);
  ZI_URLStreamClosed(handle, id, 0, 500);
  Tick(3);
  EXPECT_EQ(server.cancelled.size(), 1u);
  EXPECT_TRUE(Traces().empty());
  EXPECT_TRUE(host.errors().empty());
}

// A new root movie that never gets a byte cannot start: when the engine has to stop its host
// stream, the player stops with a stream error.
TEST_F(URLStreamProtocolTest, ARootMovieStoppedBeforeItsFirstByteStopsThePlayer) {
  server.Put("http://example.com/next.swf", "never sent");
  Start(FramesMovie(8, {"push \"http://example.com/next.swf\", \"_level0\"\ngetUrl2\nstop\n"}),
        "http://example.com/m.swf", 2);
  Tick(1);
  URLStream* stream = OpenedStream();
  ASSERT_NE(stream, nullptr);
  // A record the engine never offered makes it stop the host's transfer.
  ZI_NetworkBufferInfo record = *stream->bufferInfo;
  record.filled = 1;
  EXPECT_EQ(ZI_URLStreamDataLoaded(handle, server.requests[0].id, &record), nullptr);
  EXPECT_EQ(host.errors(), std::vector<int>({ZI_ErrorMovieStream}));
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_EQ(server.cancelled.size(), 1u);
}

// A movie loaded into a level over a stream runs and reports the URL it came from (after a
// redirect, the final one); loaded into level 0 it replaces the root movie, and the stage
// takes its frame rate.
TEST_F(URLStreamProtocolTest, AMovieLoadedIntoALevelRunsWithItsOwnUrlAndLevelZeroTakesItsRate) {
  swf::SwfMovie next(8, scriptrig::kMovieStage, 0x1E00);  // 30 frames a second
  next.Add(swf::DoAction(scriptrig::Assemble("push \"next \", \"_url\"\ngetVariable\nadd2\ntrace\nend")));
  next.Add(swf::ShowFrame());
  next.Add(swf::DoAction(scriptrig::Assemble("push \"next 2\"\ntrace\nstop\nend")));
  next.Add(swf::ShowFrame());
  const Bytes nextBytes = next.Write();
  struct Case {
    const char* target;
    const char* finalUrl;  // empty: not redirected
    const char* expectedUrl;
    int32_t frameInterval;  // the stage's afterwards, in milliseconds
  } cases[] = {
      {"_level0", "", "http://example.com/next.swf", 33},
      {"_level1", "", "http://example.com/next.swf", 83},
      {"_level1", "http://example.com/moved/next.swf", "http://example.com/moved/next.swf", 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.finalUrl);
    Restart();
    UrlStreamServer::Response response;
    response.body.assign(nextBytes.begin(), nextBytes.end());
    response.finalUrl = c.finalUrl;
    server.Respond("http://example.com/next.swf", response);
    const std::string program =
        "push \"old\"\ntrace\npush \"http://example.com/next.swf\", " + Quote(c.target) + "\ngetUrl2\nstop\n";
    EXPECT_EQ(Run(program), Lines({"old", std::string("next ") + c.expectedUrl, "next 2"}));
    EXPECT_EQ(player->FrameInterval(), c.frameInterval);
    EXPECT_TRUE(host.errors().empty());
    EXPECT_FALSE(player->Tick().Halted());
  }
}

// A new root movie whose load fails once level 0 was emptied for it ends the player with a
// stream error through the host's error callback, once. A load that fails before the host
// opened it never emptied level 0: the old movie plays on.
TEST_F(URLStreamProtocolTest, AFailedRootMovieLoadEndsThePlayerWithAStreamError) {
  const Bytes whole = FramesMovie(8, {"push \"next\"\ntrace\n"});
  struct Case {
    const char* name;
    bool served;
    bool closeAfterOpen;
    size_t bodyBytes;  // of the next movie, before the failing close
    std::vector<int> errors;
  } cases[] = {
      {"closed empty after the open", true, true, 0, {ZI_ErrorMovieStream}},
      {"cut inside its header", true, false, 12, {ZI_ErrorMovieStream}},
      {"not found before the open", false, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    UrlStreamServer::Response response;
    response.status = 500;
    response.closeKind = 0;
    response.closeAfterOpen = c.closeAfterOpen;
    response.body.assign(whole.begin(), whole.begin() + long(c.bodyBytes));
    if (c.served) server.Respond("http://example.com/next.swf", response);
    const Lines traces = Run("push \"old\"\ntrace\npush \"http://example.com/next.swf\", \"_level0\"\ngetUrl2\nstop\n");
    Tick(2);
    EXPECT_EQ(traces, Lines({"old"}));
    EXPECT_EQ(host.errors(), c.errors);
    EXPECT_EQ(player->Tick().Halted(), !c.errors.empty());
  }
}

// The buffer record names the stream's content kind: unknown at the open, a movie once the
// movie's header arrived; a NetStream download is stamped as one after the open.
TEST_F(URLStreamProtocolTest, TheRecordNamesTheContentKindOnceTheMovieKnowsIt) {
  Bytes child = FramesMovie(8, {"stop\n"});
  server.Put("http://example.com/child.swf", std::string(child.begin(), child.end()));
  Start(FramesMovie(8, {"push \"http://example.com/child.swf\", \"_level1\"\ngetUrl2\nstop\n"}),
        "http://example.com/m.swf", 2);
  Tick(1);
  URLStream* stream = OpenedStream();
  ASSERT_NE(stream, nullptr);
  const uint16_t id = server.requests[0].id;
  ZI_NetworkBufferInfo* record = stream->bufferInfo;
  EXPECT_EQ(record->kind, 0u);
  ASSERT_GE(record->capacity, child.size());
  std::memcpy(record->buffer, child.data(), child.size());
  record->filled = uint32_t(child.size());
  record = ZI_URLStreamDataLoaded(handle, id, record);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, 1u);
  EXPECT_EQ(record->filled, 0u);

  URLRequest request;
  request.flags = URLStream::kLoadNetStream;
  ASSERT_TRUE(player->Loads().Start("http://example.com/v.flv", 8, nullptr, &request, nullptr));
  const uint16_t download = server.requests.back().id;
  const char* names[] = {"Content-Length"};
  const char* values[] = {"100"};
  ZI_URLStreamHeaderInfo headers = {1, names, values};
  int16_t ok = 0;
  ZI_NetworkBufferInfo* first = ZI_URLStreamOpened(handle, download, &headers, &ok);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(first->kind, 0u) << "the kind before the open stamped the download";
  EXPECT_EQ(player->Events().FindStream(download)->streamKind, 4);
}

// A load redirected where its requester may not read fails; one that stays on its site
// arrives under the final URL.
TEST_F(URLStreamProtocolTest, AFinalUrlIsCheckedBeforeTheDataCounts) {
  struct Case {
    const char* name;
    const char* finalUrl;
    Lines expected;
    bool cancelled;
  } cases[] = {
      {"the same site", "http://example.com/moved/v.txt", {"status 200", "data a=1"}, false},
      {"a local file", "file:///etc/v.txt", {"status 0", "data undefined"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    UrlStreamServer::Response response;
    response.body = "a=1";
    response.finalUrl = c.finalUrl;
    server.Respond("http://example.com/v.txt", response);
    EXPECT_EQ(Run(LoadVarsProgram("http://example.com/v.txt")), c.expected);
    EXPECT_EQ(server.cancelled.size(), c.cancelled ? 1u : 0u);
  }
}

// A clip given a newer load before this one's response arrived gets nothing from it: the
// older stream finds no consumer and is given up.
TEST_F(URLStreamProtocolTest, AClipReloadedMeanwhileTakesNothingFromTheOlderStream) {
  Bytes first = FramesMovie(8, {"push \"first\"\ntrace\nstop\n"});
  Bytes second = FramesMovie(8, {"push \"second\"\ntrace\nstop\n"});
  server.Put("http://example.com/a.swf", std::string(first.begin(), first.end()));
  server.Put("http://example.com/b.swf", std::string(second.begin(), second.end()));
  server.chunkSize = 64;
  const std::string load =
      "push \"clip\"\ngetVariable\npush \"http://example.com/%s\", 2, \"ml\"\ngetVariable\n"
      "push \"loadClip\"\ncallMethod\npop\n";
  auto loadOf = [&](const char* file) {
    std::string text = load;
    text.replace(text.find("%s"), 2, file);
    return text;
  };
  Start(scriptrig::ClipMovie(8, {NewObject("ml", "MovieClipLoader") + loadOf("a.swf") + loadOf("b.swf") + "stop\n"}),
        "http://example.com/m.swf", 2);
  Tick(1);
  ASSERT_EQ(server.requests.size(), 2u);
  const uint16_t older = server.requests[0].id;
  server.Hold(older);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"second"}));
  ZI_URLStreamHeaderInfo none = {0, nullptr, nullptr};
  int16_t ok = -1;
  EXPECT_EQ(ZI_URLStreamOpened(handle, older, &none, &ok), nullptr);
  EXPECT_EQ(ok, 0);
  Tick(2);
  EXPECT_EQ(player->Events().FindStream(older), nullptr);
  EXPECT_EQ(Traces(), Lines({"second"}));
}

// A level asked for again before its first load brought a byte is the same movie: the
// newer open takes it and the older stream is cancelled, so its host stops filling the
// buffer the open replaced.
TEST_F(URLStreamProtocolTest, ALevelOpenedAgainCancelsTheStreamThatFilledIt) {
  Bytes first = FramesMovie(8, {"push \"first\"\ntrace\nstop\n"});
  Bytes second = FramesMovie(8, {"push \"second\"\ntrace\nstop\n"});
  server.Put("http://example.com/a.swf", std::string(first.begin(), first.end()));
  server.Put("http://example.com/b.swf", std::string(second.begin(), second.end()));
  server.chunkSize = 64;
  Start(FramesMovie(8, {"push \"http://example.com/a.swf\", \"_level1\"\ngetUrl2\n"
                        "push \"http://example.com/b.swf\", \"_level1\"\ngetUrl2\nstop\n"}),
        "http://example.com/m.swf", 2);
  Tick(1);
  ASSERT_EQ(server.requests.size(), 2u);
  const uint16_t older = server.requests[0].id;
  ZI_URLStreamHeaderInfo none = {0, nullptr, nullptr};
  int16_t ok = 0;
  ZI_NetworkBufferInfo* held = ZI_URLStreamOpened(handle, older, &none, &ok);
  ASSERT_NE(held, nullptr);
  server.Hold(older);
  ServeAll();
  EXPECT_EQ(server.cancelled, std::vector<uint16_t>({older}));
  EXPECT_EQ(Traces(), Lines({"second"}));
  // The older host's late block is refused without being cancelled again.
  EXPECT_EQ(ZI_URLStreamDataLoaded(handle, older, held), nullptr);
  EXPECT_EQ(server.cancelled.size(), 1u);
  EXPECT_TRUE(host.errors().empty());
}

// The request record: the flags of the load, read back field by field.
TEST_F(URLStreamProtocolTest, TheRequestRecordCarriesEveryFieldOfTheLoad) {
  struct Case {
    uint32_t flags;
    uint16_t variables, policy, asset, hostFlag, netStream;
  } cases[] = {
      {0x20, 0, 1, 0, 0, 0},      {0x80, 1, 0, 0, 0, 0},   {0x100, 0, 0, 1, 0, 0},
      {0x200, 0, 0, 0, 0x200, 0}, {0x4000, 0, 0, 0, 0, 1}, {0x4380, 1, 0, 1, 0x200, 1},
  };
  Start(FramesMovie(8, {"stop\n"}), "http://example.com/m.swf", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    URLRequest request;
    request.flags = c.flags;
    char post[] = "a=1";
    request.postData = post;
    ASSERT_TRUE(player->Loads().Start("http://example.com:8080/p/q.txt?x=1", 7, nullptr, &request, nullptr));
    request.postData = nullptr;
    const UrlStreamServer::Request& sent = server.requests.back();
    const ZI_URLStreamInfo& info = sent.info;
    EXPECT_EQ(sent.url, "http://example.com/p/q.txt?x=1");
    EXPECT_EQ(info.port, 8080);
    EXPECT_EQ(info.hasRequestData, 1);
    EXPECT_EQ(sent.body, "a=1");
    EXPECT_EQ(info.postDataLength, 3u);
    EXPECT_EQ(info.reserved1, 0u);
    EXPECT_EQ(info.variablesLoad, c.variables);
    EXPECT_EQ(info.policyFileLoad, c.policy);
    EXPECT_EQ(info.assetLoad, c.asset);
    EXPECT_EQ(info.hostFlag, c.hostFlag);
    EXPECT_EQ(info.netStreamLoad, c.netStream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.reserved2), sizeof info.reserved2),
              std::string(sizeof info.reserved2, '\0'));
    EXPECT_EQ(sent.playerVersion, "9,10,122,0");
  }
}

// A stand-in object for the registry: it is only ever linked by hand.
class Placeholder : public NetworkASync {
 public:
  Placeholder() : NetworkASync(nullptr, nullptr) {}
};

TEST_F(URLStreamProtocolTest, TheRegistryWrapsSkipsIdsInUseAndRefusesWhenFull) {
  ASyncManager manager;
  std::vector<std::unique_ptr<Placeholder>> held;
  auto hold = [&](uint32_t id) {
    held.push_back(std::make_unique<Placeholder>());
    held.back()->id = id;
    held.back()->next = manager.head;
    manager.head = held.back().get();
  };
  hold(1);
  hold(2);
  hold(65535);
  manager.lastId = 65533;
  EXPECT_EQ(manager.GetNextId(), 65534u);
  EXPECT_EQ(manager.GetNextId(), 3u) << "65535 and then 1 and 2 are in use; 0 is never handed out";
  for (uint32_t id = 3; id < 65535; ++id) hold(id);
  hold(65534);
  EXPECT_EQ(manager.GetNextId(), 0u) << "every id in use";
  // A stream made while every id of the player's registry is in use is refused with error 14.
  ASyncManager* registry = player->Globals()->asyncManager;
  ASSERT_NE(registry, nullptr);
  NetworkASync* ownHead = registry->head;
  registry->head = manager.head;
  manager.head = nullptr;
  server.Put("http://example.com/v.txt", "a=1");
  Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
  Tick(2);
  // Unlinks the placeholders again, keeping what the player registered meanwhile.
  NetworkASync** link = &registry->head;
  while (*link) {
    if ((*link)->player == nullptr) {
      *link = (*link)->next;
    } else {
      link = &(*link)->next;
    }
  }
  for (NetworkASync** end = &registry->head; true; end = &(*end)->next) {
    if (!*end) {
      *end = ownHead;
      break;
    }
  }
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(host.errors(), std::vector<int>({ZI_ErrorURLStreamMemory}));
  EXPECT_FALSE(player->Tick().Halted());
}

// A given-up stream that something still holds stays in the trash until it is let go.
TEST_F(URLStreamProtocolTest, ABusyDeletedStreamSurvivesTheTrash) {
  server.Put("http://example.com/v.txt", "a=1");
  Start(FramesMovie(8, {LoadVarsProgram("http://example.com/v.txt") + "stop\n"}), "http://example.com/m.swf", 2);
  URLStream* stream = OpenedStream();
  ASSERT_NE(stream, nullptr);
  const uint32_t id = stream->id;
  ASyncManager* registry = player->Globals()->asyncManager;
  player->Loads().GiveUp(stream);
  stream->busy = 1;
  registry->EmptyTrash();
  EXPECT_EQ(registry->FindObjectById(id), nullptr);
  EXPECT_EQ(registry->FindDeletedObjectById(id), stream);
  stream->busy = 0;
  registry->EmptyTrash();
  EXPECT_EQ(registry->FindDeletedObjectById(id), nullptr);
}

}  // namespace urlprotocol
