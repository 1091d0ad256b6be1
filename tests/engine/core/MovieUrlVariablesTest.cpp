// The query of a movie's URL becomes variables of the movie's timeline before its first frame
// runs: for the root movie handed over whole or streamed, plain or compressed, and for movies
// a script loads into a level or into a clip, in the encoding of the movie that reads them.
#include "ScriptMovieRig.h"

#include "core/CorePlayer.h"
#include "support/UrlStreamServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scriptrig::Bytes;
using scriptrig::Lines;

// Traces the variables a, b and c as the first frame sees them.
const char kTraceABC[] =
    "push \"a\"\ngetVariable\ntrace\npush \"b\"\ngetVariable\ntrace\npush \"c\"\ngetVariable\ntrace\n";

// The same movie in zlib form: the header says "CWS" and the body after byte 8 is deflated.
Bytes Compressed(int version, const std::vector<std::string>& frames) {
  swf::SwfMovie movie(version, scriptrig::kMovieStage);
  for (const std::string& frame : frames) {
    movie.Add(swf::DoAction(scriptrig::Assemble(frame + "\nend")));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write(swf::Compression::Zlib);
}

class MovieUrlVariablesTest : public scriptrig::ScriptMovieTest {
 protected:
  void Restart() {
    block.DestroyPlayer();
    host.debugTexts.clear();
    server.Reset();
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }
  std::string Variable(const char* target, const char* name) {
    char* text = ZI_GetVariable(handle, target, name);
    std::string value = text ? text : "(null)";
    ZI_ReleaseVariable(handle, text);
    return value;
  }

  UrlStreamServer server{&host};
};

TEST_F(MovieUrlVariablesTest, TheRootMovieSeesItsURLsQueryFromTheFirstFrame) {
  struct Case {
    const char* name;
    int version;
    bool compressed;
    bool streamed;
    const char* url;
    Lines traced;
  } cases[] = {
      {"whole", 8, false, false, "file:///movies/root.swf?a=1&b=two+words&c=%41", {"1", "two words", "A"}},
      {"whole, compressed", 8, true, false, "file:///movies/root.swf?a=1&b=two+words&c=%41", {"1", "two words", "A"}},
      {"streamed", 8, false, true, "http://example.com/root.swf?a=1&b=two+words&c=%41", {"1", "two words", "A"}},
      {"streamed, compressed", 8, true, true, "http://example.com/root.swf?a=1&b=2&c=3", {"1", "2", "3"}},
      {"version 5", 5, false, false, "file:///movies/root.swf?a=x&c=%7A&b", {"x", "", "z"}},
      {"one query from the first ?", 8, false, false, "file:///m/root.swf?a=1?2&b==", {"1?2", "=", "undefined"}},
      {"no query", 8, false, false, "file:///movies/root.swf", {"undefined", "undefined", "undefined"}},
      {"an empty query", 8, false, false, "file:///movies/root.swf?", {"undefined", "undefined", "undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    const std::vector<std::string> frames = {std::string(kTraceABC) + "stop\n"};
    Bytes movie = c.compressed ? Compressed(c.version, frames) : scriptrig::FramesMovie(c.version, frames);
    if (c.streamed) {
      Feed(movie, c.url);
    } else {
      ASSERT_EQ(ZI_SetSWFDataBuffer(handle, c.url, movie.data(), uint32_t(movie.size()), 0, 0, 3), 1u);
    }
    Tick(2);
    EXPECT_EQ(Traces(), c.traced);
  }
}

TEST_F(MovieUrlVariablesTest, AMovieLoadedIntoALevelOrAClipSeesItsURLsQuery) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    Restart();
    const std::vector<std::string> child = {"push \"loaded \", \"k\"\ngetVariable\nadd2\ntrace\nstop\n"};
    Bytes bytes = compressed ? Compressed(8, child) : scriptrig::FramesMovie(8, child);
    const std::string file(bytes.begin(), bytes.end());
    server.Put("file:///loads/level.swf?k=into+level&n=1", file);
    server.Put("file:///loads/clip.swf?k=into+clip&n=2", file);
    server.chunkSize = 16;
    Bytes root = scriptrig::ClipMovie(8, {"push \"level.swf?k=into+level&n=1\", \"_level1\"\ngetUrl2\n"
                                          "push \"clip.swf?k=into+clip&n=2\", \"clip\"\ngetUrl2 loadTarget\nstop\n"});
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, "file:///loads/movie.swf", root.data(), uint32_t(root.size()), 0, 0, 3), 1u);
    Tick(1);
    for (int i = 0; i < 400 && server.Step(player); ++i) Tick(1);
    Tick(2);
    ASSERT_EQ(server.requests.size(), 2u);
    Lines traces = Traces();
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, Lines({"loaded into clip", "loaded into level"}));
    EXPECT_EQ(Variable("_level1", "n"), "1");
    EXPECT_EQ(Variable("_level0.clip", "n"), "2");
    EXPECT_EQ(Variable(nullptr, "k"), "(null)") << "the movie that asked keeps its own variables";
  }
}

// A movie of version 6 on keeps its text in UTF-8: loaded by a version 5 movie, whose URL
// text is in the host's code page, it reads the query's characters as UTF-8 all the same.
TEST_F(MovieUrlVariablesTest, AQueryWrittenInTheCodePageReachesAUTF8MovieAsUTF8) {
  const std::vector<std::string> child = {"push \"name\"\ngetVariable\ntrace\nstop\n"};
  Bytes bytes = scriptrig::FramesMovie(8, child);
  const std::string file(bytes.begin(), bytes.end());
  for (const char* url : {"file:///loads/level.swf?name=caf\xE9", "file:///loads/level.swf?name=caf\xC3\xA9"}) {
    server.Put(url, file);
  }
  Bytes root = scriptrig::FramesMovie(5, {"push \"level.swf?name=caf\xE9\", \"_level1\"\ngetUrl2\nstop\n"});
  ASSERT_EQ(ZI_SetSWFDataBuffer(handle, "file:///loads/movie.swf", root.data(), uint32_t(root.size()), 0, 0, 3), 1u);
  Tick(1);
  for (int i = 0; i < 400 && server.Step(player); ++i) Tick(1);
  Tick(2);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(Traces(), Lines({"caf\xC3\xA9"}));
}

}  // namespace
