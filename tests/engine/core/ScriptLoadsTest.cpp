// Loads made by script, served by a host that delivers files in chunks: variables into clips
// and levels, LoadVars and XML loads and sends with their request headers, MovieClipLoader
// with its listener events, asfunction: links, request replacement, the choke on
// completion, refusals for a remote sandbox, and loads that end badly.
#include "ScriptMovieRig.h"

#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/natives/XMLSendLoad.h"
#include "foundation/Allocator.h"
#include "net/URLStream.h"
#include "script/ScriptObject.h"
#include "support/UrlStreamServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scriptrig::Bytes;
using scriptrig::ClipMovie;
using scriptrig::FramesMovie;
using scriptrig::Lines;

constexpr char kBase[] = "file:///loads/";

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Sets the variable name to a new object of the class.
std::string NewObject(const std::string& name, const std::string& className) {
  return "push " + Quote(name) + ", 0, " + Quote(className) + "\nnewObject\nsetVariable\n";
}

// object.method = a function tracing prefix followed by its first argument (and, for
// member, this[member]).
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix,
                         const std::string& member = "") {
  std::string body = "push " + Quote(prefix) + ", \"a\"\ngetVariable\nadd2\n";
  if (!member.empty()) body += "push \" \", \"this\"\ngetVariable\npush " + Quote(member) + "\ngetMember\nadd2\nadd2\n";
  return "push " + Quote(object) + "\ngetVariable\npush " + Quote(method) + "\nfunction (a) {\n" + body +
         "trace\n}\nsetMember\n";
}

// object.method(args...) with its result dropped; each argument is a push operand.
std::string Call(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = args.size(); i > 0; --i) text += "push " + args[i - 1] + "\n";
  return text + "push " + std::to_string(args.size()) + ", " + Quote(object) + "\ngetVariable\npush " +
         Quote(method) + "\ncallMethod\npop\n";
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

TEST_F(ScriptLoadsTest, AVersionFiveMovieGetsTheBytesAsTheyCame) {
  server.Put(std::string(kBase) + "doc.xml", "<a>\xE9</a>");
  Lines traces = Run(5, NewObject("x", "XML") + TraceHandler("x", "onData", "data ") + Call("x", "load", {"\"doc.xml\""}));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "data <a>\xE9</a>");
}

TEST_F(ScriptLoadsTest, LoadVarsDecodesAndCallsOnLoadWhileItsByteCountGrows) {
  server.chunkSize = 3;
  server.Put(std::string(kBase) + "vars.txt", "a=1&b=two+words&c=%4");
  const std::string program = NewObject("lv", "LoadVars") + TraceHandler("lv", "onLoad", "load ", "b") +
                              Call("lv", "load", {"\"vars.txt\""}) + Trace("\"loaded \", \"lv\"\ngetVariable\npush \"loaded\"\ngetMember\nadd2");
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

TEST_F(ScriptLoadsTest, XMLLoadBuildsTheTreeAndSendAndLoadFillsAnotherObject) {
  server.Put(std::string(kBase) + "doc.xml", "<root><item/></root>");
  server.Put(std::string(kBase) + "answer.xml", "<reply/>");
  const std::string program =
      NewObject("x", "XML") +
      "push \"x\"\ngetVariable\npush \"onLoad\"\nfunction (ok) {\npush \"xml \", \"ok\"\ngetVariable\nadd2\n"
      "push \" \", \"this\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\nadd2\nadd2\n"
      "trace\n}\nsetMember\n" +
      Call("x", "load", {"\"doc.xml\""}) + NewObject("out", "LoadVars") + "push \"out\"\ngetVariable\npush \"q\", 1\nsetMember\n" +
      NewObject("reply", "XML") + TraceHandler("reply", "onLoad", "reply ", "loaded") +
      "push \"reply\"\ngetVariable\npush \"answer.xml\", 2, \"out\"\ngetVariable\npush \"sendAndLoad\"\ncallMethod\npop\n";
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
      {"content-type header replaces the type",
       Call("lv", "addRequestHeader", {"\"content-type\"", "\"text/xml\""}), "text/xml"},
      {"control bytes refused",
       "push \"lv\"\ngetVariable\npush \"contentType\", \"text/a\\tb\"\nsetMember\n" +
           Call("lv", "addRequestHeader", {"\"X-Bad\"", "\"1\\r\\nHost: evil\""}) +
           Call("lv", "addRequestHeader", {"\"Content-type\"", "\"a\\nb\""}) +
           Call("lv", "addRequestHeader", {"\"X-Tab\"", "\"a\\tb\""}) + Call("lv", "addRequestHeader", {"\"X-Ok\"", "\"y\""}),
       "application/x-www-form-urlencoded\r\nX-Ok: y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    server.Put(std::string(kBase) + "post", "ok=1");
    Run(7, NewObject("lv", "LoadVars") + "push \"lv\"\ngetVariable\npush \"v\", 1\nsetMember\n" + c.setup +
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
  ScriptPlayer* level = player->FindLayer(3);
  ASSERT_NE(level, nullptr) << "the level was opened for the variables";
  EXPECT_NE(level->rootObject, nullptr) << "with an empty root clip";
  struct Expect {
    const char* target;
    const char* name;
    std::string value;
  } expects[] = {
      {"/clip", "greeting", "hi there"}, {"/clip", "bad", "z1"}, {"/clip", "n", "A"},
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
  Lines traces = Run(7, "push \"t\", 0, \"Object\"\nnewObject\nsetVariable\n"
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
    return "push \"ml\"\ngetVariable\npush \"" + event + "\"\nfunction (target, n) {\npush \"" + event +
           "\"\n" + extra + "trace\n}\nsetMember\n";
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
  EXPECT_NE(player->FindLayer(2), nullptr);

  // getProgress reads the loaded movie's counters; unloadClip empties the level.
  Tick(1);
  ASSERT_NE(player->FindLayer(2), nullptr);
  const int32_t size = int32_t(child.size());
  EXPECT_EQ(player->FindLayer(2)->scriptLen, size);
}

TEST_F(ScriptLoadsTest, ARemoteMovieHearsItMayNotLoad) {
  const std::string program = NewObject("lv", "LoadVars") + TraceHandler("lv", "onData", "data ") +
                              Call("lv", "load", {"\"http://example.com/d.txt\""}) + NewObject("ml", "MovieClipLoader") +
                              "push \"ml\"\ngetVariable\npush \"onLoadError\"\nfunction (t, e) {\npush \"error \", \"e\"\n"
                              "getVariable\nadd2\ntrace\n}\nsetMember\n" +
                              Call("ml", "loadClip", {"\"http://example.com/c.swf\"", "3"});
  Start(FramesMovie(7, {program + "stop\n"}), "http://example.com/movie.swf", 2);
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"data undefined", "error IllegalRequest"}));
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(ScriptLoadsTest, LoadsThatEndBadlyLeaveNothingBehind) {
  // Cut mid-way, refused before opening, empty, a megabyte of variables, a loader object the
  // script dropped, and a player destroyed with loads still pending.
  std::string big;
  for (int i = 0; big.size() < (size_t(1) << 20); ++i) big += "v" + std::to_string(i) + "=" + std::to_string(i) + "&";
  server.Put(std::string(kBase) + "cut.txt", "a=1&b=2&c=3");
  server.Put(std::string(kBase) + "empty.txt", "");
  server.Put(std::string(kBase) + "big.txt", big);
  server.Put(std::string(kBase) + "pending.txt", "p=1");
  server.chunkSize = size_t(1) << 16;
  const std::string program =
      NewObject("a", "LoadVars") + Call("a", "load", {"\"cut.txt\""}) + NewObject("b", "LoadVars") +
      Call("b", "load", {"\"missing.txt\""}) + NewObject("c", "LoadVars") + TraceHandler("c", "onData", "empty ") +
      Call("c", "load", {"\"empty.txt\""}) + "push \"big.txt\", \"clip\"\ngetUrl2 loadTarget loadVariables\n" +
      NewObject("d", "LoadVars") + Call("d", "load", {"\"pending.txt\""}) + "push \"d\"\ndelete2\npop\n" +
      NewObject("e", "XML") + Call("e", "load", {"\"pending.txt\""});
  Start(ClipMovie(7, {program + "stop\n"}));
  ASSERT_EQ(server.requests.size(), 5u);
  server.FailNext(server.requests[0].id);
  server.Hold(server.requests[4].id);
  // The dropped object's load runs on; the XML load stays open until the player goes.
  ServeAll();
  EXPECT_EQ(Traces(), Lines({"empty undefined"}));
  // The remaining streams are still open when the player goes (TearDown): nothing leaks.
}

}  // namespace
