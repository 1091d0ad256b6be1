// Loads made by script, served by a host that delivers files in chunks: variables into clips
// and levels, LoadVars and XML loads and sends with their request headers, MovieClipLoader
// with its listener events, asfunction: links, request replacement, the choke on
// completion, refusals for a remote sandbox, and loads that end badly.
#include "ScriptMovieRig.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/RequestRules.h"
#include "core/ScriptPlayer.h"
#include "core/natives/XMLSendLoad.h"
#include "foundation/Allocator.h"
#include "net/socket/ASyncManager.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "net/security/SecurityContextTable.h"
#include "script/ScriptObject.h"
#include "support/UrlStreamServer.h"
#include "swf/VideoTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scriptrig::Bytes;
using scriptrig::Call;
using scriptrig::ClipMovie;
using scriptrig::FramesMovie;
using scriptrig::Lines;
using scriptrig::NewObject;
using scriptrig::Quote;

constexpr char kBase[] = "file:///loads/";

// object.method = a function tracing prefix followed by its first argument (and, for
// member, this[member]).
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix,
                         const std::string& member = "") {
  std::string body = "push " + Quote(prefix) + ", \"a\"\ngetVariable\nadd2\n";
  if (!member.empty()) body += "push \" \", \"this\"\ngetVariable\npush " + Quote(member) + "\ngetMember\nadd2\nadd2\n";
  return "push " + Quote(object) + "\ngetVariable\npush " + Quote(method) + "\nfunction (a) {\n" + body +
         "trace\n}\nsetMember\n";
}

std::string Trace(const std::string& pushes) { return "push " + pushes + "\ntrace\n"; }

class ScriptLoadsTest : public scriptrig::ScriptMovieTest {
 protected:
  // Plays a movie from a local file the host trusts (or the given URL and trust value).
  void Start(const Bytes& movie, const char* url = "file:///loads/movie.swf", uint32_t trust = 3) {
    movie_ = movie;
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, url, movie_.data(), uint32_t(movie_.size()), 0, 0, trust), 1u);
    Tick(1);
  }
  // One step of every stream a tick, until none is left (bounded).
  void ServeAll(int bound = 400) {
    for (int i = 0; i < bound && server.Step(player); ++i) Tick(1);
    Tick(1);
  }
  Lines Run(int version, const std::string& program) {
    Start(FramesMovie(version, {program + "stop\n"}));
    ServeAll();
    return Traces();
  }

  // A new player for the next case of a table.
  void Restart() {
    block.DestroyPlayer();
    host.debugTexts.clear();
    host.navigations.clear();
    server.Reset();
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }

  UrlStreamServer server{&host};
  Bytes movie_;
};

TEST_F(ScriptLoadsTest, LoadVarsHandsTheTextToOnDataInEveryEncoding) {
  struct Case {
    const char* name;
    int version;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"utf8 mark", 7, "\xEF\xBB\xBFq=\xC3\xA9t\xC3\xA9", "data q=\xC3\xA9t\xC3\xA9"},
      {"utf16 le mark", 7, std::string("\xFF\xFEq\0=\0\xE9\0", 8), "data q=\xC3\xA9"},
      {"utf16 be mark", 8, std::string("\xFE\xFF\0q\0=\0\xE9", 8), "data q=\xC3\xA9"},
      {"plain", 7, "a=1&b=2", "data a=1&b=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(std::string(kBase) + "data.txt", c.bytes);
    Lines traces = Run(c.version, NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") +
                                      Call("lv", "load", {"\"data.txt\""}));
    EXPECT_EQ(traces, Lines({c.expected}));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].url, std::string(kBase) + "data.txt");
    EXPECT_EQ(server.requests[0].method, "GET");
  }
}

// Text without a byte-order mark is in the device's code page when the movie says so
// (System.useCodepage), for LoadVars and for variables loaded into a clip; a mark still says
// what the text is. The fake host's code page is Windows-1252.
TEST_F(ScriptLoadsTest, LoadedTextIsReadInTheCodePageWhenTheMovieAsksForIt) {
  const std::string useCodepage = "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n";
  const std::string loadVars =
      NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") + Call("lv", "load", {"\"data.txt\""});
  const std::string loadVariables =
      "push \"clip\"\ngetVariable\npush \"onData\"\nfunction () {\npush \"w \", \"clip\"\ngetVariable\n"
      "push \"w\"\ngetMember\nadd2\ntrace\n}\nsetMember\npush \"data.txt\", \"clip\"\n"
      "getUrl2 loadTarget loadVariables\n";
  struct Case {
    const char* name;
    std::string program;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"LoadVars in the code page", useCodepage + loadVars, "w=caf\xE9", "data w=caf\xC3\xA9"},
      {"LoadVars with a UTF-8 mark", useCodepage + loadVars, "\xEF\xBB\xBFw=caf\xC3\xA9", "data w=caf\xC3\xA9"},
      {"LoadVars in UTF-8", loadVars, "w=caf\xC3\xA9", "data w=caf\xC3\xA9"},
      {"variables in the code page", useCodepage + loadVariables, "w=caf\xE9", "w caf\xC3\xA9"},
      {"escaped variables in the code page", useCodepage + loadVariables, "w=caf%E9+%26+%3D", "w caf\xC3\xA9 & ="},
      {"variables in UTF-8", loadVariables, "w=caf\xC3\xA9", "w caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(std::string(kBase) + "data.txt", c.bytes);
    Start(ClipMovie(8, {c.program + "stop\n"}));
    ServeAll();
    EXPECT_EQ(Traces(), Lines({c.expected}));
  }
}

TEST_F(ScriptLoadsTest, AVersionFiveMovieGetsTheBytesAsTheyCame) {
  server.Put(std::string(kBase) + "doc.xml", "<a>\xE9</a>");
  Lines traces =
      Run(5, NewObject("x", "XML") + TraceHandler("x", "onData", "data ") + Call("x", "load", {"\"doc.xml\""}));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "data <a>\xE9</a>");
}

TEST_F(ScriptLoadsTest, LoadVarsDecodesAndCallsOnLoadWhileItsByteCountGrows) {
  server.chunkSize = 3;
  server.Put(std::string(kBase) + "vars.txt", "a=1&b=two+words&c=%4");
  const std::string program = NewObject("lv", "LoadVars") + TraceHandler("lv", "onLoad", "load ", "b") +
                              Call("lv", "load", {"\"vars.txt\""}) +
                              Trace("\"loaded \", \"lv\"\ngetVariable\npush \"loaded\"\ngetMember\nadd2");
  // Each frame traces the bytes loaded so far.
  const std::string progress = "push \"lv\"\ngetVariable\npush \"_bytesLoaded\"\ngetMember\ntrace\n";
  std::vector<std::string> frames = {program};
  for (int i = 0; i < 12; ++i) frames.push_back(progress);
  frames.back() += "stop\n";
  Start(FramesMovie(7, frames));
  ServeAll();
  Lines traces = Traces();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces[0], "loaded false");
  std::vector<int> counts;
  for (const std::string& line : traces) {
    if (!line.empty() && isdigit(static_cast<unsigned char>(line[0]))) counts.push_back(std::stoi(line));
  }
  ASSERT_GE(counts.size(), 3u);
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]);
  EXPECT_LT(counts.front(), 20);
  EXPECT_EQ(counts.back(), 20);
  EXPECT_NE(std::find(traces.begin(), traces.end(), "load true two words"), traces.end());
}

TEST_F(ScriptLoadsTest, AFailedLoadCallsOnDataWithUndefinedAndOnLoadWithFalse) {
  // Nothing at the URL: the host fails the stream.
  Lines traces = Run(7, NewObject("lv", "LoadVars") + TraceHandler("lv", "onLoad", "load ") +
                            Call("lv", "load", {"\"missing.txt\""}) + NewObject("lw", "LoadVars") +
                            TraceHandler("lw", "onData", "data ") + Call("lw", "load", {"\"gone.txt\""}));
  EXPECT_EQ(traces, Lines({"load false", "data undefined"}));
}

TEST_F(ScriptLoadsTest, ADataLoadTheHostWillNotOpenHearsItFailed) {
  // The host refuses to open every stream: each object hears of a load that brought nothing.
  int asked = 0;
  host.openURLStream = [&asked](PX_Object*, ZI_URLStreamInfo*, uint16_t) -> int16_t {
    ++asked;
    return 0;
  };
  const std::string program =
      NewObject("lv", "LoadVars") + TraceHandler("lv", "onLoad", "vars ") + Call("lv", "load", {"\"vars.txt\""}) +
      NewObject("x", "XML") + TraceHandler("x", "onLoad", "xml ") + Call("x", "load", {"\"doc.xml\""}) +
      NewObject("out", "LoadVars") + NewObject("reply", "LoadVars") + TraceHandler("reply", "onData", "reply ") +
      "push \"reply\"\ngetVariable\npush \"answer.txt\", 2, \"out\"\ngetVariable\npush "
      "\"sendAndLoad\"\ncallMethod\npop\n";
  Lines traces = Run(7, program);
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, Lines({"reply undefined", "vars false", "xml false"}));
  EXPECT_EQ(asked, 3);
}

TEST_F(ScriptLoadsTest, XMLLoadBuildsTheTreeAndSendAndLoadFillsAnotherObject) {
  server.Put(std::string(kBase) + "doc.xml", "<root><item/></root>");
  server.Put(std::string(kBase) + "answer.xml", "<reply/>");
  const std::string program =
      NewObject("x", "XML") +
      "push \"x\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\npush \"xml \", \"ok\"\ngetVariable\nadd2\n"
      "push \" \", \"this\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\nadd2\nadd2\n"
      "trace\n}\nsetMember\n" +
      Call("x", "load", {"\"doc.xml\""}) + NewObject("out", "LoadVars") +
      "push \"out\"\ngetVariable\npush \"q\", 1\nsetMember\n" + NewObject("reply", "XML") +
      TraceHandler("reply", "onLoad", "reply ", "loaded") +
      "push \"reply\"\ngetVariable\npush \"answer.xml\", 2, \"out\"\ngetVariable\npush "
      "\"sendAndLoad\"\ncallMethod\npop\n";
  Lines traces = Run(7, program);
  std::sort(traces.begin(), traces.end());
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0], "reply true true");
  EXPECT_EQ(traces[1], "xml true root") << "the tree is there when onLoad runs";
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].method, "POST");
  EXPECT_EQ(server.requests[1].body, "q=1");
  EXPECT_EQ(server.requests[1].headers, "application/x-www-form-urlencoded");
}

TEST_F(ScriptLoadsTest, SendPostsUnlessTheMethodIsUpperCaseGet) {
  const std::string program = NewObject("x", "LoadVars") + "push \"x\"\ngetVariable\npush \"a\", 1\nsetMember\n" +
                              Call("x", "send", {"\"http://example.test/in\"", "\"win\"", "\"get\""}) +
                              Call("x", "send", {"\"http://example.test/in\"", "\"win\"", "\"GET\""});
  Run(7, program);
  ASSERT_EQ(host.navigations.size(), 2u);
  EXPECT_EQ(host.navigations[0].url, "http://example.test/in");
  EXPECT_EQ(host.navigations[0].postData, "a=1");
  EXPECT_EQ(host.navigations[1].url, "http://example.test/in?a=1");
  EXPECT_EQ(host.navigations[1].postData, "");
}

TEST_F(ScriptLoadsTest, HeaderStringsKeepOnlySafeCustomHeaders) {
  struct Case {
    const char* name;
    std::string setup;  // program run on the LoadVars object "lv" before it sends
    std::string expected;
  } cases[] = {
      {"default type", "", "application/x-www-form-urlencoded"},
      {"explicit type", "push \"lv\"\ngetVariable\npush \"contentType\", \"text/plain\"\nsetMember\n", "text/plain"},
      {"newest first, referer dropped",
       Call("lv", "addRequestHeader", {"\"X-A\"", "\"1\""}) + Call("lv", "addRequestHeader", {"\"Referer\"", "\"x\""}) +
           Call("lv", "addRequestHeader", {"\"X-B\"", "\"2\""}),
       "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1"},
      {"content-type header replaces the type", Call("lv", "addRequestHeader", {"\"content-type\"", "\"text/xml\""}),
       "text/xml"},
      {"control bytes refused",
       "push \"lv\"\ngetVariable\npush \"contentType\", \"text/a\\tb\"\nsetMember\n" +
           Call("lv", "addRequestHeader", {"\"X-Bad\"", "\"1\\r\\nHost: evil\""}) +
           Call("lv", "addRequestHeader", {"\"Content-type\"", "\"a\\nb\""}) +
           Call("lv", "addRequestHeader", {"\"X-Tab\"", "\"a\\tb\""}) +
           Call("lv", "addRequestHeader", {"\"X-Ok\"", "\"y\""}),
       "application/x-www-form-urlencoded\r\nX-Ok: y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(std::string(kBase) + "post", "ok=1");
    Run(7,
        NewObject("lv", "LoadVars") + "push \"lv\"\ngetVariable\npush \"v\", 1\nsetMember\n" + c.setup +
            NewObject("r", "LoadVars") +
            "push \"r\"\ngetVariable\npush \"post\", 2, \"lv\"\ngetVariable\npush \"sendAndLoad\"\ncallMethod\npop\n");
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].headers, c.expected);
    EXPECT_NE(server.requests[0].body.find("v=1"), std::string::npos);
  }
}

TEST_F(ScriptLoadsTest, LoadVariablesFillsAClipAndOpensAMissingLevel) {
  server.Put(std::string(kBase) + "v.txt", "greeting=hi+there&bad=%zz1&n=%41");
  const std::string program =
      "push \"clip\"\ngetVariable\npush \"onData\"\nfunction () {\npush \"clip data\"\ntrace\n}\nsetMember\n"
      "push \"v.txt\", \"clip\"\ngetUrl2 loadTarget loadVariables\n"
      "push \"v.txt\", \"_level3\"\ngetUrl2 loadVariables\n";
  Start(ClipMovie(7, {program + "stop\n"}));
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"clip data"}));
  ScriptPlayer* level = player->Levels().Find(3);
  ASSERT_NE(level, nullptr) << "the level was opened for the variables";
  EXPECT_NE(level->rootObject, nullptr) << "with an empty root clip";
  struct Expect {
    const char* target;
    const char* name;
    std::string value;
  } expects[] = {
      {"/clip", "greeting", "hi there"},   {"/clip", "bad", "z1"}, {"/clip", "n", "A"},
      {"_level3", "greeting", "hi there"}, {"_level3", "n", "A"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(std::string(e.target) + " " + e.name);
    char* text = ZI_GetVariable(handle, e.target, e.name);
    EXPECT_EQ(text ? std::string(text) : "(null)", e.value);
    ZI_ReleaseVariable(handle, text);
  }
}

TEST_F(ScriptLoadsTest, AsfunctionCallsItsFunctionWithOneArgument) {
  Lines traces = Run(7,
                     "function f(a) {\npush \"f \", \"a\"\ngetVariable\nadd2\ntrace\npush \"arguments\"\n"
                     "getVariable\npush \"length\"\ngetMember\ntrace\n}\n"
                     "getUrl \"asfunction:f,a,b\", \"\"\n");
  EXPECT_EQ(traces, Lines({"f a,b", "1"}));
}

TEST_F(ScriptLoadsTest, ASecondLoadOfTheSameObjectReplacesTheFirstFromVersionEight) {
  for (int version : {7, 8}) {
    SCOPED_TRACE(version);
    Restart();
    server.Put(std::string(kBase) + "one.xml", "<one/>");
    server.Put(std::string(kBase) + "two.xml", "<two/>");
    Run(version, NewObject("x", "XML") + Call("x", "load", {"\"one.xml\""}) + Call("x", "load", {"\"two.xml\""}));
    std::vector<std::string> urls;
    for (const auto& request : server.requests) urls.push_back(request.url);
    if (version == 8) {
      EXPECT_EQ(urls, std::vector<std::string>({std::string(kBase) + "two.xml"}));
    } else {
      EXPECT_EQ(urls, std::vector<std::string>({std::string(kBase) + "one.xml", std::string(kBase) + "two.xml"}));
    }
  }
}

TEST_F(ScriptLoadsTest, AChokedLoadDeliversOnceWhenReleasedComplete) {
  Start(ClipMovie(7, {"push \"clip\"\ngetVariable\npush \"onData\"\nfunction () {\npush \"clip data\"\ntrace\n}\n"
                      "setMember\nstop\n"}));
  ScriptPlayer* loader =
      AllocatorNew<ScriptPlayer>(player->MainAllocator(), int(ScriptPlayer::kFirstInternalLevel), player);
  ASSERT_NE(loader, nullptr);
  ASSERT_TRUE(loader->SetLoadTargetPath("/clip"));
  loader->SetChoke();
  loader->SetDataComplete(true, 7);
  Tick(1);
  EXPECT_TRUE(Traces().empty()) << "held back while choked";
  loader->ClearChoke(true);
  Tick(1);
  loader->ClearChoke(true);
  loader->SetDataComplete(true, 7);
  Tick(1);
  EXPECT_EQ(Traces(), Lines({"clip data"}));
  AllocatorDelete(loader);
}

TEST_F(ScriptLoadsTest, ParseTokensKeepsWhatWasReadBeforeAnError) {
  auto token = [](int index, const std::string& member) {
    return "push \"t\"\ngetVariable\npush \"" + std::to_string(index) + "\"\ngetMember\npush \"" + member +
           "\"\ngetMember\n";
  };
  Lines traces = Run(7,
                     "push \"t\", 0, \"Object\"\nnewObject\nsetVariable\n"
                     "push \"p\", 0, 300, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
                     "push false, \"t\"\ngetVariable\npush \"<a k='v'>text<b\", 3, \"p\"\ncallFunction\ntrace\n" +
                         token(0, "value") + "trace\n" + token(0, "type") + "trace\n" + token(0, "attrs") +
                         "push \"k\"\ngetMember\ntrace\n" + token(1, "value") + "trace\n" + token(1, "type") +
                         "trace\n" + token(2, "value") + "typeOf\ntrace\n");
  ASSERT_EQ(traces.size(), 7u);
  EXPECT_LT(std::stoi(traces[0]), 0) << "the parser's error code";
  EXPECT_EQ(Lines(traces.begin() + 1, traces.end()), Lines({"a", "1", "v", "text", "3", "undefined"}));
}

TEST_F(ScriptLoadsTest, MovieClipLoaderReportsEachStepToItsListeners) {
  Bytes child = FramesMovie(7, {"push \"child frame\"\ntrace\n"});
  server.Put(std::string(kBase) + "child.swf", std::string(child.begin(), child.end()));
  server.chunkSize = 64;
  auto listener = [](const std::string& event, const std::string& extra) {
    return "push \"ml\"\ngetVariable\npush \"" + event + "\"\nfunction (target, n) {\npush \"" + event + "\"\n" +
           extra + "trace\n}\nsetMember\n";
  };
  const std::string withTarget = "push \" \", \"target\"\ngetVariable\nadd2\nadd2\n";
  const std::string program =
      NewObject("ml", "MovieClipLoader") + listener("onLoadStart", withTarget) + listener("onLoadProgress", "") +
      listener("onLoadComplete", withTarget) + listener("onLoadInit", withTarget) +
      listener("onLoadError", "push \" \", \"n\"\ngetVariable\nadd2\nadd2\n") +
      "push \"clip\"\ngetVariable\npush \"child.swf\", 2, \"ml\"\ngetVariable\npush \"loadClip\"\ncallMethod\ntrace\n" +
      Call("ml", "loadClip", {"\"child.swf\"", "2"}) + Call("ml", "loadClip", {"\"nothing.swf\"", "4"}) +
      "push \"clip\", 1, \"ml\"\ngetVariable\npush \"loadClip\"\ncallMethod\ntrace\n"
      "push \"clip\", 5, 2, \"ml\"\ngetVariable\npush \"loadClip\"\ncallMethod\ntrace\n"
      "push 99, 1, \"ml\"\ngetVariable\npush \"getProgress\"\ncallMethod\ntypeOf\ntrace\n";
  Start(ClipMovie(7, {program + "stop\n"}));
  ServeAll();
  Lines traces = Traces();
  auto position = [&](const std::string& line) {
    auto found = std::find(traces.begin(), traces.end(), line);
    return found == traces.end() ? -1 : int(found - traces.begin());
  };
  EXPECT_EQ(Lines(traces.begin(), traces.begin() + 4), Lines({"true", "false", "false", "undefined"}))
      << "a url that is not a string and an unknown target refuse; no progress for nothing";
  // A level opened for the load has no clip yet when the load starts.
  for (const char* target : {"_level0.clip", "_level2"}) {
    SCOPED_TRACE(target);
    const int start = position(std::string("onLoadStart ") + (std::string(target) == "_level2" ? "undefined" : target));
    const int complete = position(std::string("onLoadComplete ") + target);
    const int init = position(std::string("onLoadInit ") + target);
    EXPECT_GE(start, 0);
    EXPECT_LT(start, complete);
    EXPECT_LT(complete, init);
  }
  EXPECT_GE(position("onLoadProgress"), 0);
  EXPECT_GE(position("onLoadError URLNotFound"), 0);
  EXPECT_NE(player->Levels().Find(2), nullptr);

  // getProgress reads the loaded movie's counters; unloadClip empties the level.
  Tick(1);
  ASSERT_NE(player->Levels().Find(2), nullptr);
  const int32_t size = int32_t(child.size());
  EXPECT_EQ(player->Levels().Find(2)->scriptLen, size);
}

// A remote movie loads from its own site; what the sandbox refuses (another site's data
// until its policy file allows it, a local file, a port of another service) is refused
// before the data is asked of the server, and the requester hears of it.
TEST_F(ScriptLoadsTest, ARemoteMovieHearsItMayNotLoad) {
  const std::string onLoadError =
      "push \"ml\"\ngetVariable\npush \"onLoadError\"\nfunction (t, e) {\npush \"error \", \"e\"\n"
      "getVariable\nadd2\ntrace\n}\nsetMember\n";
  const std::string program =
      NewObject("own", "LoadVars") + TraceHandler("own", "onData", "own ") +
      Call("own", "load", {"\"http://example.com/d.txt\""}) + NewObject("lv", "LoadVars") +
      TraceHandler("lv", "onData", "data ") + Call("lv", "load", {"\"http://other.example/d.txt\""}) +
      NewObject("ml", "MovieClipLoader") + onLoadError + Call("ml", "loadClip", {"\"file:///loads/c.swf\"", "3"}) +
      Call("ml", "loadClip", {"\"http://example.com:25/c.swf\"", "4"});
  server.Put("http://example.com/d.txt", "a=1");
  Start(FramesMovie(7, {program + "stop\n"}), "http://example.com/movie.swf", 2);
  ServeAll();
  Lines traces = Traces();
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, Lines({"data undefined", "error IllegalRequest", "error IllegalRequest", "own a=1"}));
  // The other site is asked only for its policy file, never for the data.
  std::vector<std::string> asked;
  for (const auto& request : server.requests) asked.push_back(request.url);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, std::vector<std::string>({"http://example.com/d.txt", "http://other.example/crossdomain.xml"}));
}

// A remote movie's loadMovie into a level: a local file and the port of another service are
// refused before the host is asked, and no level opens for them; a movie of another site is
// content, which needs no policy file, and loads.
TEST_F(ScriptLoadsTest, ARemoteMovieLoadsNoLevelFromALocalFileOrAnotherServicesPort) {
  Bytes child = FramesMovie(7, {"push \"child\"\ntrace\nstop\n"});
  server.Put("http://other.example/c.swf", std::string(child.begin(), child.end()));
  server.Put("http://example.com:25/c.swf", std::string(child.begin(), child.end()));
  Start(FramesMovie(7, {"push \"file:///loads/c.swf\", \"_level3\"\ngetUrl2\n"
                        "push \"http://example.com:25/c.swf\", \"_level4\"\ngetUrl2\n"
                        "push \"http://other.example/c.swf\", \"_level5\"\ngetUrl2\nstop\n"}),
        "http://example.com/movie.swf", 2);
  ServeAll();
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].url, "http://other.example/c.swf");
  EXPECT_EQ(player->Levels().Find(3), nullptr);
  EXPECT_EQ(player->Levels().Find(4), nullptr);
  ASSERT_NE(player->Levels().Find(5), nullptr);
  EXPECT_EQ(Traces(), Lines({"child"}));
}

// A data load that the host reports redirected is held back until the sandbox judged where
// it ended up: within the movie's own site its data arrives; on another site (which would
// need a policy file) the load fails.
TEST_F(ScriptLoadsTest, ARedirectedDataLoadArrivesOnlyFromWhereTheMovieMayRead) {
  struct Case {
    const char* finalUrl;
    const char* expected;
  } const cases[] = {
      {"http://example.com/moved/d.txt", "data a=1"},
      {"http://other.example/d.txt", "data undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalUrl);
    Restart();
    server.Put("http://example.com/d.txt", "a=1");
    server.Redirect("http://example.com/d.txt", c.finalUrl);
    Start(FramesMovie(8, {NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") +
                          Call("lv", "load", {"\"http://example.com/d.txt\""}) + "stop\n"}),
          "http://example.com/movie.swf", 2);
    ServeAll();
    EXPECT_EQ(Traces(), Lines({c.expected}));
    EXPECT_FALSE(player->Requests().HasPendingDecisions());
  }
}

TEST_F(ScriptLoadsTest, LoadsThatEndBadlyLeaveNothingBehind) {
  // Cut mid-way, refused before opening, empty, a data object and a loader the script
  // dropped while their loads ran, and a player destroyed with a load still pending.
  Bytes child = FramesMovie(7, {"stop\n"});
  server.Put(std::string(kBase) + "cut.txt", "a=1&b=2&c=3");
  server.Put(std::string(kBase) + "empty.txt", "");
  server.Put(std::string(kBase) + "pending.txt", "p=1");
  server.Put(std::string(kBase) + "child.swf", std::string(child.begin(), child.end()));
  const std::string program =
      NewObject("a", "LoadVars") + Call("a", "load", {"\"cut.txt\""}) + NewObject("b", "LoadVars") +
      Call("b", "load", {"\"missing.txt\""}) + NewObject("c", "LoadVars") + TraceHandler("c", "onData", "empty ") +
      Call("c", "load", {"\"empty.txt\""}) + NewObject("d", "LoadVars") + Call("d", "load", {"\"pending.txt\""}) +
      "push \"d\"\ndelete2\npop\n" + NewObject("e", "XML") + Call("e", "load", {"\"pending.txt\""}) +
      NewObject("ml", "MovieClipLoader") + TraceHandler("ml", "onLoadInit", "init ") +
      Call("ml", "loadClip", {"\"child.swf\"", "5"}) + "push \"ml\"\ndelete2\npop\n";
  Start(ClipMovie(7, {program + "stop\n"}));
  Tick(1);  // a frame opens at most five files
  ASSERT_EQ(server.requests.size(), 6u);
  server.FailNext(server.requests[0].id);
  server.Hold(server.requests[4].id);
  // The dropped objects' loads run on; the XML load stays open until the player goes.
  ServeAll();
  Lines traces = Traces();
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, Lines({"empty undefined", "init _level5"}));
  // The remaining streams are still open when the player goes (TearDown): nothing leaks.
}

TEST_F(ScriptLoadsTest, VariablesTooBigForThePlayersMemoryFailOnlyTheirLoad) {
  auto variables = [](size_t size, int* count) {
    std::string text;
    for (*count = 0; text.size() < size; ++*count)
      text += "v" + std::to_string(*count) + "=" + std::to_string(*count) + "&";
    return text;
  };
  int last = 0;
  server.Put(std::string(kBase) + "big.txt", variables(size_t(1) << 20, &last));
  server.Put(std::string(kBase) + "fits.txt", variables(size_t(24) << 10, &last));
  server.chunkSize = size_t(1) << 16;
  Start(ClipMovie(7, {"push \"big.txt\", \"_level4\"\ngetUrl2 loadVariables\n"
                      "push \"fits.txt\", \"clip\"\ngetUrl2 loadTarget loadVariables\nstop\n"}));
  ServeAll();
  // The megabyte does not fit the player's memory: its load fails and the player goes on.
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning);
  ASSERT_FALSE(host.errors().empty());
  for (int code : host.errors()) EXPECT_EQ(code, ZI_ErrorNetworkOutOfMemory);
  EXPECT_EQ(player->Levels().Find(4), nullptr) << "no part of it arrived";
  const std::string name = "v" + std::to_string(last - 1);
  char* value = ZI_GetVariable(handle, "/clip", name.c_str());
  EXPECT_EQ(value ? std::string(value) : "(null)", std::to_string(last - 1)) << "a smaller load arrived whole";
  ZI_ReleaseVariable(handle, value);
}

// Trace lines of a program run by the loader's onLoadInit on the clip it loaded: the clip's
// progress, then whether unloading it was queued.
TEST_F(ScriptLoadsTest, MovieClipLoaderReadsProgressAndUnloadsWhatItLoaded) {
  Bytes child = FramesMovie(7, {"stop\n"});
  server.Put(std::string(kBase) + "child.swf", std::string(child.begin(), child.end()));
  server.chunkSize = 16;
  const std::string onLoadInit =
      "push \"ml\"\ngetVariable\npush \"onLoadInit\"\nfunction (t) {\n"
      "push \"p\", \"t\"\ngetVariable\npush 1, \"this\"\ngetVariable\npush \"getProgress\"\ncallMethod\nsetVariable\n"
      "push \"progress \", \"p\"\ngetVariable\npush \"bytesLoaded\"\ngetMember\nadd2\npush \" \"\nadd2\n"
      "push \"p\"\ngetVariable\npush \"bytesTotal\"\ngetMember\nadd2\ntrace\n"
      "push \"t\"\ngetVariable\npush 1, \"this\"\ngetVariable\npush \"unloadClip\"\ncallMethod\ntrace\n}\nsetMember\n";
  Lines traces =
      Run(7, NewObject("ml", "MovieClipLoader") + onLoadInit + Call("ml", "loadClip", {"\"child.swf\"", "2"}) +
                 "push 2, true, 2, \"ml\"\ngetVariable\npush \"loadClip\"\ncallMethod\ntrace\n");
  const std::string size = std::to_string(child.size());
  EXPECT_EQ(traces, Lines({"false", "progress " + size + " " + size, "true"}))
      << "an object for a url is refused; the loaded clip's counters are whole";
  EXPECT_EQ(player->Levels().Find(2), nullptr) << "the unload emptied the level";
}

// Rules that allow every URL and keep each decision until the test answers it.
class HeldRules final : public RequestRules {
 public:
  bool URLRequestPermitted(CorePlayer*, const char*, SecurityContext*, int32_t) override { return true; }
  bool BrowserInteractionPermitted(CorePlayer*, SecurityContext*, int kind) override {
    asked.push_back(kind);
    return allowBrowser;
  }
  void CheckRequestSecurity(SecurityCallbackData* record) override { held.push_back(record); }

  std::vector<SecurityCallbackData*> held;
  std::vector<int> asked;
  bool allowBrowser = false;
};

TEST_F(ScriptLoadsTest, ADataLoadWaitsForTheSandboxAndRunsOrIsRefusedByItsAnswer) {
  HeldRules rules;
  player->Requests().SetRules(&rules);
  server.Put(std::string(kBase) + "a.txt", "x=1");
  server.Put(std::string(kBase) + "b.txt", "y=2");
  const std::string program = NewObject("a", "LoadVars") + TraceHandler("a", "onData", "a ") +
                              Call("a", "load", {"\"a.txt\""}) + NewObject("b", "LoadVars") +
                              TraceHandler("b", "onData", "b ") + Call("b", "load", {"\"b.txt\""}) +
                              NewObject("c", "XML") + Call("c", "load", {"\"c.txt\""});
  Start(FramesMovie(7, {program + "stop\n"}));
  Tick(2);
  ASSERT_EQ(rules.held.size(), 3u);
  EXPECT_TRUE(server.requests.empty()) << "nothing is requested before the answer";
  EXPECT_EQ(std::string(rules.held[0]->targetUrl), "a.txt");
  SecurityCallbackData::ReceiveResult(rules.held[1], false);
  Tick(1);
  EXPECT_EQ(Traces(), Lines({"b undefined"})) << "a refusal is told at once";
  SecurityCallbackData::ReceiveResult(rules.held[0], true);
  Tick(1);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"b undefined", "a x=1"}));
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].url, std::string(kBase) + "a.txt");
  EXPECT_TRUE(player->Requests().HasPendingDecisions()) << "c's decision is still open when the player goes";
}

// A load made while a key event is being handled waits for the sandbox with a copy of that
// event, which what the decision sets off (a policy file fetched first) goes out under; a load
// made outside any event carries none.
TEST_F(ScriptLoadsTest, ADecisionCarriesTheUserEventThatMadeTheRequest) {
  for (bool keyEvent : {true, false}) {
    SCOPED_TRACE(keyEvent ? "in a key event" : "no event");
    Restart();
    HeldRules rules;
    player->Requests().SetRules(&rules);
    ZI_KeyId key = {};
    key.code = 40;
    server.Put(std::string(kBase) + "a.txt", "x=1");
    Start(FramesMovie(7, {"", NewObject("a", "LoadVars") + TraceHandler("a", "onData", "a ") +
                                  Call("a", "load", {"\"a.txt\""}) + "stop\n"}));
    if (keyEvent) {
      player->Input().KeepEventInfo(true);
      player->Input().SetEventInfo(ZI_KeyUp, &key, true);
    }
    Tick(2);
    player->Input().KeepEventInfo(false);
    ASSERT_EQ(rules.held.size(), 1u);
    const ZI_PlayerEventInfo& event = rules.held[0]->eventInfo;
    if (keyEvent) {
      EXPECT_EQ(event.first, uint32_t(ZI_KeyUp));
      ASSERT_NE(event.key, nullptr);
      EXPECT_NE(event.key, &key) << "a copy of its own";
      EXPECT_EQ(event.key->code, 40u);
    } else {
      EXPECT_EQ(event.first, 0u);
      EXPECT_EQ(event.key, nullptr);
    }
    SecurityCallbackData::ReceiveResult(rules.held[0], true);
    Tick(1);
    ServeAll();
    EXPECT_EQ(Traces(), Lines({"a x=1"}));
    player->Requests().SetRules(nullptr);
  }
}

// Rules that keep each decision on a waiting list of their own, as a policy file that is
// still loading keeps the requests that wait for it: the player no longer has them.
class ParkingRules final : public RequestRules {
 public:
  bool URLRequestPermitted(CorePlayer*, const char*, SecurityContext*, int32_t) override { return true; }
  void CheckRequestSecurity(SecurityCallbackData* record) override {
    record->security->UntrackDecision(record);
    parked.push_back(record);
  }
  std::vector<SecurityCallbackData*> parked;
};

// A level imports from a library and its trust decision waits on a list; the level is
// unloaded meanwhile. The decision names both movies by handles: when its answer comes it
// finds the importer gone and links nothing into freed memory, while the library is still
// there.
TEST_F(ScriptLoadsTest, AnImportAnsweredAfterItsMovieWentFindsItGone) {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  Bytes library = swf::SwfMovie(8, scriptrig::kMovieStage)
                      .Add(swf::DefineShape(5, {0, 0, 400, 400}, square))
                      .Add(swf::ExportAssets({{5, "box"}}))
                      .Add(swf::ShowFrame())
                      .Write();
  swf::Placement place;
  place.depth = 1;
  place.characterId = 20;
  place.name = "b";
  Bytes child = FramesMovie(8, {"push \"placed\"\ntrace\nstop\n"},
                            {swf::ImportAssets2("lib.swf", {{20, "box"}}), swf::PlaceObject2(place)});
  for (bool unload : {false, true}) {
    SCOPED_TRACE(unload ? "importer unloaded" : "importer kept");
    Restart();
    server.Put(std::string(kBase) + "lib.swf", std::string(library.begin(), library.end()));
    server.Put(std::string(kBase) + "child.swf", std::string(child.begin(), child.end()));
    ParkingRules rules;
    player->Requests().SetRules(&rules);
    Start(FramesMovie(8, {"push \"child.swf\", \"_level1\"\ngetUrl2\nstop\n"}));
    ServeAll();
    ServeAll();  // the level asks for its library once it plays
    ASSERT_EQ(rules.parked.size(), 1u);
    SecurityCallbackData* record = rules.parked[0];
    ASSERT_NE(player->Levels().Find(1), nullptr);
    EXPECT_EQ(record->Movie(0), player->Levels().Find(1));
    ASSERT_NE(record->Movie(1), nullptr);
    EXPECT_TRUE(Traces().empty()) << "the level waits for its library";
    if (unload) {
      ZI_LoadLayer(handle, "", 1, nullptr);
      Tick(1);
      ASSERT_EQ(player->Levels().Find(1), nullptr);
      EXPECT_EQ(record->Movie(0), nullptr) << "the importer is gone";
      EXPECT_NE(record->Movie(1), nullptr) << "the library stays";
    }
    SecurityCallbackData::ReceiveResult(record, true);  // between ticks: delivered by the next
    Tick(2);
    EXPECT_FALSE(player->Requests().HasPendingDecisions());
    EXPECT_EQ(Traces(), unload ? Lines{} : Lines({"placed"}));
    EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning);
    player->Requests().SetRules(nullptr);
  }
}

TEST_F(ScriptLoadsTest, BrowserAndHostRequestsNeedTheSandboxsPermission) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<int> asked;  // the kinds of permission asked for
    bool navigates;          // with permission; without it nothing happens
    bool hostCommand;
  } cases[] = {
      {"host command", "getUrl \"HXCommand:custom\", \"arg\"\n", {RequestRules::kInteractionScript}, false, true},
      {"text field activation needs none", "getUrl \"HXCommand:activateTextField\", \"\"\n", {}, false, false},
      {"script scheme", "getUrl \"javascript:go()\", \"main\"\n", {RequestRules::kInteractionScript}, true, false},
      {"the page's own window",
       "getUrl \"http://example.test/p\", \"_top\"\n",
       {RequestRules::kInteractionWindow},
       true,
       false},
      {"the current window",
       "getUrl \"http://example.test/p\", \"\"\n",
       {RequestRules::kInteractionWindow},
       true,
       false},
      {"a new window needs none", "getUrl \"http://example.test/p\", \"_blank\"\n", {}, true, false},
  };
  for (const Case& c : cases) {
    for (bool allow : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (allow ? " allowed" : " refused"));
      Restart();
      HeldRules rules;
      rules.allowBrowser = allow;
      player->Requests().SetRules(&rules);
      const int commandsBefore = host.CallCount(SI_Group_DeviceControl, 2);
      Run(7, c.program);
      EXPECT_EQ(rules.asked, c.asked);
      const bool permitted = allow || c.asked.empty();
      EXPECT_EQ(host.navigations.size(), c.navigates && permitted ? 1u : 0u);
      EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, 2) - commandsBefore, c.hostCommand && permitted ? 1 : 0);
      player->Requests().SetRules(nullptr);
    }
  }
}

TEST_F(ScriptLoadsTest, AnImportWaitsForTheLibraryMovieAndLinksItsClip) {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  swf::Placement inner;
  inner.depth = 1;
  inner.characterId = 5;
  Bytes library = swf::SwfMovie(8, scriptrig::kMovieStage)
                      .Add(swf::DefineShape(5, {0, 0, 400, 400}, square))
                      .Add(swf::DefineSprite(6, {swf::PlaceObject2(inner), swf::ShowFrame()}))
                      .Add(swf::ExportAssets({{6, "box"}}))
                      .Add(swf::ShowFrame())
                      .Write();
  server.Put(std::string(kBase) + "lib.swf", std::string(library.begin(), library.end()));
  server.chunkSize = 32;
  swf::Placement place;
  place.depth = 1;
  place.characterId = 20;
  place.name = "b";
  Start(FramesMovie(8, {"push \"width \", \"b\"\ngetVariable\npush \"_width\"\ngetMember\nadd2\ntrace\nstop\n"},
                    {swf::ImportAssets2("lib.swf", {{20, "box"}}), swf::PlaceObject2(place)}));
  Tick(2);
  EXPECT_TRUE(Traces().empty()) << "the timeline waits for its library";
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].url, std::string(kBase) + "lib.swf");
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"width 20"}));
  const int32_t level = player->Assets().FindAssetPlayer("lib.swf");
  ASSERT_GE(level, 1);
  ScriptPlayer* asset = player->Assets().FindLayer(level);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(player->Levels().Find(level), nullptr) << "a library is not a level of the stage";
  EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(ScriptLoadsTest, ARedirectedMovieBelongsToWhereItCameFrom) {
  struct Case {
    const char* name;
    const char* rootUrl;
    uint32_t trust;
    const char* requested;  // as the movie asks for it
    std::string served;     // as the host is asked for it
    const char* finalUrl;
    const char* movieUrl;  // null: the load fails
    int realm;
  } cases[] = {
      {"to another site", "file:///loads/movie.swf", 3, "child.swf", std::string(kBase) + "child.swf",
       "http://cdn.example/child.swf?z=1", "http://cdn.example/child.swf?z=1", kSecurityRealmRemote},
      {"the asked query stays", "file:///loads/movie.swf", 3, "child.swf?a=2", std::string(kBase) + "child.swf?a=2",
       "http://cdn.example/c.swf?z=1", "http://cdn.example/c.swf?a=2", kSecurityRealmRemote},
      {"an archive names itself", "file:///loads/movie.swf", 3, "child.swf", std::string(kBase) + "child.swf",
       "mhtml:http://cdn.example/page.mht!child.swf", "http://cdn.example/page.mht", kSecurityRealmRemote},
      {"to a page script", "file:///loads/movie.swf", 3, "child.swf", std::string(kBase) + "child.swf",
       "javascript:alert(1)", nullptr, 0},
      {"from a site to a local file", "http://example.com/movie.swf", 2, "child.swf", "http://example.com/child.swf",
       "file:///etc/secret.swf", nullptr, 0},
  };
  Bytes child = FramesMovie(7, {"push \"child frame\"\ntrace\nstop\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(c.served, std::string(child.begin(), child.end()));
    server.Redirect(c.served, c.finalUrl);
    server.chunkSize = 64;
    Start(FramesMovie(7, {"push \"" + std::string(c.requested) + "\", \"_level1\"\ngetUrl2\nstop\n"}), c.rootUrl,
          c.trust);
    ServeAll();
    ASSERT_EQ(server.requests.size(), 1u);
    ScriptPlayer* level = player->Levels().Find(1);
    if (!c.movieUrl) {
      EXPECT_TRUE(Traces().empty()) << "nothing of the movie ran";
      EXPECT_TRUE(!level || level->scriptLen <= 0);
      continue;
    }
    EXPECT_EQ(Traces(), Lines({"child frame"}));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(std::string(level->MovieURL() ? level->MovieURL() : ""), c.movieUrl);
    ASSERT_NE(level->securityContext, nullptr);
    EXPECT_EQ(level->securityContext->GetRealm(), c.realm);
  }
}

// The Video natives on objects that are not placed videos leave them alone; a named placed
// video's own object reads its size and drawing options from its definition.
TEST_F(ScriptLoadsTest, VideoMembersServePlacedVideosAndLeaveOtherObjectsAlone) {
  swf::VideoStreamDefinition video;
  video.id = 2;
  video.width = 160;
  video.height = 120;
  video.flags = 0x5;  // smoothing, deblocking 2
  swf::Placement place;
  place.depth = 2;
  place.characterId = 2;
  place.name = "v";
  auto read = [](const std::string& object, const std::string& name) {
    return Trace("\"" + object + "\"\ngetVariable\npush \"" + name + "\"\ngetMember");
  };
  auto borrow = [](const std::string& object, const std::string& name) {
    return "push \"" + object + "\"\ngetVariable\npush \"" + name +
           "\", \"Video\"\ngetVariable\npush \"prototype\"\n"
           "getMember\npush \"" +
           name + "\"\ngetMember\nsetMember\n";
  };
  std::string program = "push \"made\", 0, \"Video\"\nnewObject\nsetVariable\n" + NewObject("o", "Object");
  for (const char* name : {"attachVideo", "clear", "play"}) program += borrow("o", name);
  program += "push null, 1, \"o\"\ngetVariable\npush \"attachVideo\"\ncallMethod\ntrace\n" + Call("o", "clear", {}) +
             Call("o", "play", {}) + Call("made", "clear", {}) + read("made", "width") + read("made", "smoothing") +
             "push \"Video\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"deblocking\"\ngetMember\ntrace\n";
  for (const char* name : {"width", "height", "smoothing", "deblocking"}) program += read("v", name);
  program += "push \"v\"\ngetVariable\npush \"attachVideo\"\ngetMember\ntypeOf\ntrace\n" + Call("v", "clear", {});
  Start(FramesMovie(8, {program + "stop\n"}, {swf::DefineVideoStream(video), swf::PlaceObject2(place)}));
  EXPECT_EQ(Traces(),
            Lines({"undefined", "undefined", "undefined", "undefined", "160", "120", "true", "2", "function"}));
  EXPECT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning);
}

TEST_F(ScriptLoadsTest, SentTextGoesInTheCodePageWhenTheMovieAsksForIt) {
  struct Case {
    const char* name;
    int version;
    bool useCodepage;
    std::string text;  // the document's text in the movie
    std::string body;
  } cases[] = {
      {"unicode", 8, false, "<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
      {"code page", 8, true, "<a>\xC3\xA9</a>", "<a>\xE9</a>"},
      {"older movies' text is the code page's", 5, false, "<a>\xE9</a>", "<a>\xE9</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(std::string(kBase) + "post", "<ok/>");
    std::string program = c.useCodepage ? "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n" : "";
    program += "push \"x\", " + Quote(c.text) + ", 1, \"XML\"\nnewObject\nsetVariable\n" + NewObject("r", "XML") +
               "push \"r\"\ngetVariable\npush \"post\", 2, \"x\"\ngetVariable\npush \"sendAndLoad\"\ncallMethod\npop\n";
    Run(c.version, program);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(server.requests[0].body, c.body);
  }
}

}  // namespace

namespace sandboxmovies {

using scriptrig::Bytes;
using scriptrig::FramesMovie;
using scriptrig::Lines;

// The sandbox a movie runs in, by where it came from and what the host and the movie say.
TEST_F(ScriptLoadsTest, SandboxTypeNamesTheRealmOfTheMovie) {
  const std::string program =
      "push \"System\"\ngetVariable\npush \"security\"\ngetMember\npush \"sandboxType\"\ngetMember\ntrace\n";
  swf::FileAttributesFlags network;
  network.useNetwork = true;
  struct Case {
    const char* url;
    uint32_t trust;
    bool useNetwork;
    const char* realm;
  } const cases[] = {
      {"http://example.com/movie.swf", 2, false, "remote"},
      {"file:///loads/movie.swf", 2, false, "localWithFile"},
      {"file:///loads/movie.swf", 2, true, "localWithNetwork"},
      {"file:///loads/movie.swf", 3, false, "localTrusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.realm);
    Restart();
    std::vector<swf::Tag> first;
    if (c.useNetwork) first.push_back(swf::FileAttributes(network));
    Start(FramesMovie(8, {program + "stop\n"}, first), c.url, c.trust);
    EXPECT_EQ(Traces(), Lines({c.realm}));
    EXPECT_EQ(player->Security().IsRootMovieFromeNetwork(), std::string(c.url).rfind("http:", 0) == 0);
  }
}

TEST_F(ScriptLoadsTest, LoadPolicyFileAnswersWhetherItWasGivenAUrl) {
  const std::string security = "push \"System\"\ngetVariable\npush \"security\"\ngetMember\n";
  Lines traces = Run(8, "push \"http://example.com/crossdomain.xml\", 1\n" + security +
                            "push \"loadPolicyFile\"\ncallMethod\ntrace\n"
                            "push \"example.com\", 1\n" +
                            security +
                            "push \"loadPolicyFile\"\ncallMethod\ntrace\n"
                            "push 0\n" +
                            security + "push \"loadPolicyFile\"\ncallMethod\ntrace\n");
  EXPECT_EQ(traces, Lines({"true", "true", "false"}));
}

// A level of another site reads level 0's variables only once level 0 opened its door
// with allowDomain; the door is level 0's own (it is version 8 content).
TEST_F(ScriptLoadsTest, ALevelOfAnotherSiteReadsLevelZeroOnlyAfterAllowDomain) {
  const std::string child = "push \"_level0\"\ngetVariable\npush \"secret\"\ngetMember\ntrace\nstop\n";
  Bytes childMovie = FramesMovie(8, {child});
  server.Put("http://other.example/child.swf", std::string(childMovie.begin(), childMovie.end()));
  const std::string allow =
      "push \"other.example\", 1, \"System\"\ngetVariable\npush \"security\"\ngetMember\n"
      "push \"allowDomain\"\ncallMethod\ntrace\n";
  std::vector<std::string> frames = {
      "push \"secret\", \"kept\"\nsetVariable\npush \"http://other.example/child.swf\", \"_level1\"\ngetUrl2\n"};
  for (int i = 0; i < 20; ++i) frames.push_back("");
  frames.push_back(allow + "push \"http://other.example/child.swf\", \"_level2\"\ngetUrl2\nstop\n");
  Start(FramesMovie(8, frames), "http://home.example/root.swf", 2);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"undefined"})) << "the first copy loaded before the door opened";
  Tick(int(frames.size()));
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"undefined", "true", "kept"}));
}

}  // namespace sandboxmovies

namespace sandboxdialog {

using scriptrig::FramesMovie;
using scriptrig::Lines;

// Local content that reaches for the network is refused; the host is asked to show its
// local-file dialog once for the player, however often it happens.
TEST_F(ScriptLoadsTest, LocalWithFileContentReachingTheNetworkOffersTheDialogOnce) {
  const std::string program = NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") +
                              Call("lv", "load", {"\"http://example.com/d.txt\""}) + NewObject("lw", "LoadVars") +
                              TraceHandler("lw", "onData", "again ") +
                              Call("lw", "load", {"\"http://example.org/e.txt\""});
  Start(FramesMovie(8, {program + "stop\n"}), "file:///loads/movie.swf", 2);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"data undefined", "again undefined"}));
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(host.CallCount(SI_Group_LocalSecurityDialog, 0), 1);
}

// Host commands (an "HXCommand:" URL and the HXCommand2 action with a command that acts on
// the device) and navigation of the page's own window, under the real rules, for a movie
// playing on its own (no page named) and one in a page the container named. The expected
// outcomes are worked out from the rules: with no page, everything but local-with-file content
// may drive the host and the browser (that content only navigates, and is offered the
// local-file dialog for a command); in a page, remote content needs the page's site or the
// "always" script access; "never" refuses all; local-trusted content may do everything.
TEST_F(ScriptLoadsTest, HostCommandsAndThePagesWindowsFollowTheScriptAccessRules) {
  constexpr int kDoHxCommand = 2;     // device control slot of "HXCommand:" URLs
  constexpr int kSetFullScreen = 21;  // device control slot of the "fullscreen" command
  const std::string program =
      "getUrl \"HXCommand:custom\", \"arg\"\n"
      "push \"true\", \"fullscreen\", 2\nhxCommand2\npop\n"
      "getUrl \"page.html\", \"_top\"\nstop\n";
  struct Case {
    const char* name;
    const char* url;
    uint32_t trust;
    const char* page;    // the page the container names, or null
    const char* access;  // the movie's outbound script access, or null for the default
    bool commands;       // both host commands reach the host
    bool window;         // the page's window is navigated
    bool dialog;         // the local-file dialog is offered
  } const cases[] = {
      {"remote, no page", "http://site.example/m.swf", 2, nullptr, nullptr, true, true, false},
      {"remote, page of another site", "http://site.example/m.swf", 2, "http://elsewhere.example/i.html", nullptr,
       false, false, false},
      {"remote, page of its own site", "http://site.example/m.swf", 2, "http://site.example/i.html", nullptr, true,
       true, false},
      {"remote, another site, always", "http://site.example/m.swf", 2, "http://elsewhere.example/i.html", "always",
       true, true, false},
      {"remote, no page, never", "http://site.example/m.swf", 2, nullptr, "never", false, false, false},
      {"local with file, no page", "file:///loads/m.swf", 2, nullptr, nullptr, false, true, true},
      {"local trusted, page of a site", "file:///loads/m.swf", 3, "http://elsewhere.example/i.html", nullptr, true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.access) {
      ASSERT_TRUE(player->Settings().SetOutboundScriptAccess(c.access));
    }
    movie_ = FramesMovie(8, {"", program});
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, c.url, movie_.data(), uint32_t(movie_.size()), 0, 0, c.trust), 1u);
    if (c.page) {
      std::string page = c.page;
      ZI_Text pageUrl = {&page[0], ZI_CStringEncodingForm, uint32_t(page.size())};
      ZI_BrowserURLInfo info = {&pageUrl, 1, 0};
      ZI_SetContainerSecurityContext(handle, &info);
      ASSERT_NE(player->Security().PageContext(), nullptr);
    }
    const int commandsBefore = host.CallCount(SI_Group_DeviceControl, kDoHxCommand);
    const int fullScreenBefore = host.CallCount(SI_Group_DeviceControl, kSetFullScreen);
    const int dialogsBefore = host.CallCount(SI_Group_LocalSecurityDialog, 0);
    Tick(4);
    EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, kDoHxCommand) - commandsBefore, c.commands ? 1 : 0);
    EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, kSetFullScreen) - fullScreenBefore, c.commands ? 1 : 0);
    ASSERT_EQ(host.navigations.size(), c.window ? 1u : 0u);
    if (c.window) {
      EXPECT_EQ(host.navigations[0].target, "_top");
    }
    EXPECT_EQ(host.CallCount(SI_Group_LocalSecurityDialog, 0) - dialogsBefore, c.dialog ? 1 : 0);
  }
}
}  // namespace sandboxdialog

namespace {

// A SWF 5 movie loaded into level 1 defines two functions on its timeline: f as it runs
// there, g while it targets the SWF 6 root. The root calls each from its own timeline, and
// the length of a two-byte UTF-8 character tells the version the body runs under: code
// below 6 counts bytes (2), code from 6 on characters (1).
TEST_F(ScriptLoadsTest, AFunctionRunsUnderTheVersionOfTheMovieThatDefinedIt) {
  const std::string body = "function () {\npush \"\\xC3\\xA9\"\nstringLength\ntrace\n}\n";
  Bytes child = FramesMovie(5, {"push \"f\"\n" + body + "setVariable\nsetTarget \"_level0\"\npush \"_level1:g\"\n" +
                                body + "setVariable\nsetTarget \"\"\nstop\n"});
  server.Put(std::string(kBase) + "child.swf", std::string(child.begin(), child.end()));
  const std::string callWhenLoaded =
      "push \"_level1.g\"\ngetVariable\ntypeOf\npush \"function\"\nstringEquals\nif ready\ngotoFrame 1\nplay\n"
      "jump end\nready:\npush \"h\", \"_level1.f\"\ngetVariable\nsetVariable\npush 0, \"h\"\ncallFunction\npop\n"
      "push \"k\", \"_level1.g\"\ngetVariable\nsetVariable\npush 0, \"k\"\ncallFunction\npop\nstop\nend:\n";
  Start(FramesMovie(6, {"push \"child.swf\", \"_level1\"\ngetUrl2\n", "", callWhenLoaded}));
  ServeAll();
  Tick(4);
  EXPECT_EQ(Traces(), (Lines{"2", "2"}));
}

}  // namespace

namespace sandboxlifetime {

using scriptrig::FramesMovie;
using scriptrig::Lines;

template <class Entry>
int Count(Entry* first) {
  int count = 0;
  for (Entry* entry = first; entry; entry = entry->next) ++count;
  return count;
}

// The host loads a level from another site each time and unloads it again. Each site's code
// builds its domain's global object (reading its sandbox's name does), keeps an object with
// a method on its timeline and sets a global variable; SWF 6 levels get a superdomain as well
// as an exact one. Once a level is gone nothing holds its site's context any more: the
// contexts, the domains and the global objects go, and the player's memory comes back to
// where it was.
TEST_F(ScriptLoadsTest, LevelsOfHundredsOfSitesLeaveNothingBehindOnceUnloaded) {
  const std::string level =
      "push \"System\"\ngetVariable\npush \"security\"\ngetMember\npush \"sandboxType\"\ngetMember\ntrace\n"
      "push \"keep\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"keep\"\ngetVariable\npush \"m\"\nfunction () {\npush \"this\"\ngetVariable\n}\nsetMember\n"
      "push \"_global\"\ngetVariable\npush \"seen\", 1\nsetMember\nstop\n";
  const Bytes levels[] = {FramesMovie(6, {level}), FramesMovie(8, {level})};
  server.chunkSize = 4096;
  Start(FramesMovie(8, {"stop\n"}), "http://home.example/root.swf", 2);
  SecurityContextTable& table = player->Security().SecurityTable();
  auto collect = [&] {
    host.Advance(61000);  // a collection is due once a minute has passed
    player->Scripts().ScriptGarbageCollection();
    // The last finished stream waits in the trash until the next load starts.
    player->Globals()->asyncManager->EmptyTrash();
  };
  collect();
  const int contextsAtStart = Count(table.FirstContext());
  const int domainsAtStart = Count(table.FirstDomain());
  const size_t freeAtStart = block.ArenaFree();

  constexpr int kSites = 300;
  for (int i = 0; i < kSites; ++i) {
    const std::string url = "http://www.site" + std::to_string(i) + ".example/level.swf";
    const Bytes& movie = levels[i % 2];
    server.Put(url, std::string(movie.begin(), movie.end()));
    ZI_LoadLayer(handle, url.c_str(), 1, nullptr);
    ServeAll();
    ZI_LoadLayer(handle, "", 1, nullptr);
    Tick(1);
    ASSERT_EQ(ZI_GetPlayerStatus(handle), ZI_PlayerRunning) << "site " << i;
  }
  EXPECT_EQ(Traces(), Lines(kSites, "remote")) << "every level ran";
  EXPECT_EQ(player->Levels().Find(1), nullptr);
  collect();
  EXPECT_EQ(Count(table.FirstContext()), contextsAtStart);
  EXPECT_EQ(Count(table.FirstDomain()), domainsAtStart);
  EXPECT_EQ(block.ArenaFree(), freeAtStart);
}

// What an unloaded level left in a live object still runs in its own sandbox: the level's
// site keeps its domain, and the domain keeps the global object the level's code set a
// variable in, through any number of collections.
TEST_F(ScriptLoadsTest, AFunctionAnUnloadedLevelLeftKeepsItsSitesGlobals) {
  const std::string lib =
      "push \"_global\"\ngetVariable\npush \"seen\", \"kept\"\nsetMember\n"
      "push \"_level0\"\ngetVariable\npush \"keep\"\nfunction () {\npush \"seen\"\ngetVariable\nreturn\n}\n"
      "setMember\nstop\n";
  const Bytes libMovie = FramesMovie(8, {lib});
  server.Put("http://other.example/lib.swf", std::string(libMovie.begin(), libMovie.end()));
  const std::string open =
      "push \"other.example\", 1, \"System\"\ngetVariable\npush \"security\"\ngetMember\n"
      "push \"allowDomain\"\ncallMethod\npop\n"
      "push \"http://other.example/lib.swf\", \"_level1\"\ngetUrl2\nstop\n";
  const std::string call =
      "push 0, \"_level0\"\ngetVariable\npush \"keep\"\ncallMethod\ntrace\n"
      "push \"_global\"\ngetVariable\npush \"seen\"\ngetMember\ntrace\nstop\n";
  server.chunkSize = 4096;
  Start(FramesMovie(8, {open, call}), "http://home.example/root.swf", 2);
  ServeAll();
  ASSERT_NE(player->Levels().Find(1), nullptr);
  ScriptVariable* keep = player->RootMovie().GetScriptObject()->FindVariable("keep");
  ASSERT_NE(keep, nullptr) << "level 0 let the level in";
  SecurityContext* site = keep->value.GetScriptObject()->GetSecurityContext();
  ASSERT_NE(site, nullptr);
  SecurityDomain* domain = site->GetSecurityDomain(kSecurityExactnessByContext);
  ScriptObject* global = domain->globalObject;
  ASSERT_NE(global, nullptr);
  ZI_LoadLayer(handle, "", 1, nullptr);
  for (int i = 0; i < 3; ++i) {
    Tick(1);
    host.Advance(61000);
    player->Scripts().ScriptGarbageCollection();
  }
  EXPECT_EQ(domain->globalObject, global);
  EXPECT_NE(global->FindVariable("seen"), nullptr);
  ZI_GoToFrame(handle, 1, 0);
  Tick(1);
  EXPECT_EQ(Traces(), Lines({"kept", "undefined"})) << "the level's global, not level 0's";
}

// A site's _global lives while something of the site is loaded, not for the player's life:
// a level of the site loaded again while the first is still there reads what the first set;
// loaded after every level of the site went, it finds nothing.
TEST_F(ScriptLoadsTest, ASitesGlobalGoesWithItsLastLevel) {
  const std::string level =
      "push \"_global\"\ngetVariable\npush \"x\"\ngetMember\ntrace\n"
      "push \"_global\"\ngetVariable\npush \"x\", \"set\"\nsetMember\nstop\n";
  const Bytes movie = FramesMovie(8, {level});
  const std::string url = "http://www.site.example/level.swf";
  server.Put(url, std::string(movie.begin(), movie.end()));
  Start(FramesMovie(8, {"stop\n"}), "http://home.example/root.swf", 2);
  ZI_LoadLayer(handle, url.c_str(), 1, nullptr);
  ServeAll();
  ZI_LoadLayer(handle, url.c_str(), 2, nullptr);
  ServeAll();
  EXPECT_EQ(Traces(), (Lines{"undefined", "set"})) << "the second level shares the first's global";
  ZI_LoadLayer(handle, "", 1, nullptr);
  ZI_LoadLayer(handle, "", 2, nullptr);
  Tick(1);
  host.Advance(61000);  // a collection is due once a minute has passed
  player->Scripts().ScriptGarbageCollection();
  player->Globals()->asyncManager->EmptyTrash();
  ZI_LoadLayer(handle, url.c_str(), 1, nullptr);
  ServeAll();
  EXPECT_EQ(Traces(), (Lines{"undefined", "set", "undefined"}));
}

}  // namespace sandboxlifetime
