// NetStream playback through the runner, as a user would try it: a writer-made movie makes a
// NetConnection to no server and a NetStream, traces its status codes and metadata, and
// plays a media fixture beside the movie or from an HTTP server written in Python here
// (byte ranges, a bounded rate, and a mode that sends no length), whose log shows the
// ranges the player asked for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "NetStreamHttpServer.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetstream {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of a fast-start MP4 with a free box of pad bytes before its media data (the chunk
// offsets moved by as much): its first sample lies far past what the player's ring holds.
std::vector<uint8_t> PaddedMp4(const std::vector<uint8_t>& file, uint32_t pad) {
  auto find = [&](const char* type, size_t from) {
    for (size_t i = from; i + 4 <= file.size(); ++i) {
      if (std::equal(type, type + 4, file.begin() + long(i))) return i - 4;
    }
    return file.size();
  };
  const size_t mdat = find("mdat", 0);
  std::vector<uint8_t> out(file.begin(), file.begin() + long(mdat));
  for (size_t stco = find("stco", 0); stco < mdat; stco = find("stco", stco + 8)) {
    const size_t count =
        size_t(out[stco + 12]) << 24 | size_t(out[stco + 13]) << 16 | size_t(out[stco + 14]) << 8 | out[stco + 15];
    for (size_t k = 0; k < count && stco + 20 + 4 * k <= out.size(); ++k) {
      uint8_t* at = &out[stco + 16 + 4 * k];
      const uint32_t offset = (uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]) + pad;
      for (int b = 0; b < 4; ++b) at[b] = uint8_t(offset >> (24 - 8 * b));
    }
  }
  const uint8_t head[8] = {uint8_t(pad >> 24), uint8_t(pad >> 16), uint8_t(pad >> 8), uint8_t(pad), 'f', 'r', 'e', 'e'};
  out.insert(out.end(), head, head + 8);
  out.resize(out.size() + pad - 8, 0);
  out.insert(out.end(), file.begin() + long(mdat), file.end());
  return out;
}

std::string MediaFixture(const std::string& name) {
  return std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/data/" + name;
}

// Statuses ("status <code>") and metadata ("meta <duration> <width> <height>") of the trace.
std::vector<std::string> Traces(const std::string& output) { return runnerprocess::TracedLines(output); }

std::vector<uint8_t> StreamMovie(const std::string& url, uint16_t frameRate = 0x1800, const std::string& extra = "") {
  const std::string script =
      "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
      "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
      "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n"
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
      "push \"ns\"\ngetVariable\npush \"onMetaData\"\nfunction2 (m:r1) {\n"
      "push \"meta \"\npush r1, \"duration\"\ngetMember\nadd2\npush \" \"\nadd2\npush r1, \"width\"\ngetMember\nadd2\n"
      "push \" \"\nadd2\npush r1, \"height\"\ngetMember\nadd2\ntrace\n}\nsetMember\n" +
      extra + "push \"" + url + "\", 1, \"ns\"\ngetVariable\npush \"play\"\ncallMethod\npop\n";
  actionasm::AssembleResult code = actionasm::Assemble(script + "\nend");
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, swf::Rect{0, 0, 3200, 2400}, frameRate);
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  actionasm::AssembleResult stop = actionasm::Assemble("stop\nend");
  movie.Add(swf::DoAction(stop.bytes));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

class RunnerNetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override {
    server.Stop();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    runnerprocess::WriteBytes(directory + "/" + name, bytes);
  }

  std::vector<std::string> Play(const std::string& url, double seconds, uint16_t frameRate = 0x1800,
                                const std::string& options = "", const std::string& extra = "") {
    runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(url, frameRate, extra));
    return Run(directory, "ns.swf", seconds, options);
  }
  // Plays the movie (a path or a URL) from the working folder and returns its traces.
  std::vector<std::string> Run(const std::string& folder, const std::string& movie, double seconds,
                               const std::string& options = "") {
    int exitCode = -1;
    output = runnerprocess::RunCommand("cd '" + folder + "' && " + VIREO_PLAY_PATH + " '" + movie + "' --png none " +
                                           options + " --seconds " + std::to_string(seconds) + " 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return Traces(output);
  }

  bool StartServer(int bytesPerSecond, bool withLength, const std::string& root = "") {
    const bool started = server.StartPython(
        netstreamhttp::kServer,
        {root.empty() ? directory : root, std::to_string(bytesPerSecond), withLength ? "length" : "nolength"});
    EXPECT_TRUE(started) << server.Output();
    return started;
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + name;
  }

  std::string directory;
  std::string output;
  TestServer server;
};

// A video of 30 frames a second in a movie of 12: the stream's frame estimate makes the player
// ask the host for a tick that divides the movie's frame interval and is short enough for the
// video (83 ms / 3 = 27 ms), and the runner's loop ticks at that pace.
TEST_F(RunnerNetStreamTest, AFasterVideoThanTheMovieMakesThePlayerTickFaster) {
  Put("grog.flv", ReadFile(MediaFixture("grog_vp6_2s.flv")));
  Play("grog.flv", 2.5, 0x0C00, "--stats");
  const std::string target = "TargetDoPlaysPS = ";
  const size_t at = output.rfind(target);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NEAR(std::atof(output.c_str() + at + target.size()), 1000.0 / 27, 1.0) << output;
  // The ticks reached: the runner's statistics over the whole run.
  const std::string doPlays = "DoPlays = ";
  const size_t ticks = output.rfind(doPlays, at);
  ASSERT_NE(ticks, std::string::npos) << output;
  const size_t rate = output.find('(', ticks);
  ASSERT_NE(rate, std::string::npos) << output;
  EXPECT_GT(std::atof(output.c_str() + rate + 1), 24.0) << output;
}

TEST_F(RunnerNetStreamTest, AFileBesideTheMovieAndTheSameFileOverHttpGiveTheSameStatuses) {
  Put("clip.flv", ReadFile(MediaFixture("flv_sorenson_mp3.flv")));
  // Long enough for the stream to end and its emptied buffer to be reported after the stop.
  const std::vector<std::string> local = Play("clip.flv", 4);
  ASSERT_FALSE(local.empty()) << output;
  EXPECT_EQ(local.front(), "status NetStream.Play.Start") << output;
  const std::vector<std::string> end = {"status NetStream.Play.Stop", "status NetStream.Buffer.Empty"};
  ASSERT_GE(local.size(), end.size()) << output;
  EXPECT_EQ(std::vector<std::string>(local.end() - 2, local.end()), end) << output;
  EXPECT_NE(std::find(local.begin(), local.end(), "meta 2.05 320 240"), local.end()) << output;
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength ? "with its length" : "without a length");
    ASSERT_TRUE(StartServer(200000, withLength));
    EXPECT_EQ(Play(Url("clip.flv"), 4), local) << output;
    server.Stop();
  }
}

TEST_F(RunnerNetStreamTest, ADownloadWhoseSamplesLieFarAheadIsAskedForAgainFromThere) {
  const uint32_t pad = 3000000;
  Put("far.mp4", PaddedMp4(ReadFile(MediaFixture("mp4_h264base_aac_faststart.mp4")), pad));
  ASSERT_TRUE(StartServer(4000000, false));
  const std::vector<std::string> traces = Play(Url("far.mp4"), 4);
  ASSERT_FALSE(traces.empty()) << output;
  EXPECT_EQ(traces.front(), "status NetStream.Play.Start") << output;
  // Over the network the queue may have run dry when the download ends: the end of the stream
  // then comes before the flush of what is left.
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "status NetStream.Play.Stop"), 1) << output;
  server.Stop();
  // The player asked for the media data from where it lies, not for the padding.
  const std::string log = server.Output();
  const size_t at = log.find("Range: bytes=");
  ASSERT_NE(at, std::string::npos) << log;
  const long long offset = std::atoll(log.c_str() + at + 13);
  EXPECT_GE(offset, pad) << log;
  EXPECT_LT(offset, pad + 40421) << log;
}

// A relative stream name is the movie's neighbour: on the movie's own site for a movie served
// over HTTP, beside the movie file for a local one, whatever the working folder holds.
TEST_F(RunnerNetStreamTest, ARelativeStreamIsFoundBesideTheMovieNotInTheWorkingFolder) {
  const std::string site = directory + "/site";
  const std::string work = directory + "/work";
  ASSERT_EQ(system(("mkdir -p '" + site + "' '" + work + "'").c_str()), 0);
  runnerprocess::WriteBytes(site + "/ns.swf", StreamMovie("clip.flv"));
  runnerprocess::WriteBytes(site + "/clip.flv", ReadFile(MediaFixture("flv_sorenson_mp3.flv")));
  // A different stream of the same name where the player runs: played, it would show its own
  // metadata (sound only, no picture size).
  runnerprocess::WriteBytes(work + "/clip.flv", ReadFile(MediaFixture("flv_mp3_audioonly.flv")));
  const std::string beside = "meta 2.05 320 240";
  auto played = [&](const std::vector<std::string>& traces) {
    EXPECT_FALSE(traces.empty()) << output;
    if (traces.empty()) return;
    EXPECT_EQ(traces.front(), "status NetStream.Play.Start") << output;
    EXPECT_NE(std::find(traces.begin(), traces.end(), beside), traces.end()) << output;
    auto isMeta = [](const std::string& line) { return line.rfind("meta", 0) == 0; };
    EXPECT_EQ(std::count_if(traces.begin(), traces.end(), isMeta), 1) << output;
  };
  {
    SCOPED_TRACE("a local movie named by its full path, from another folder");
    played(Run(work, site + "/ns.swf", 1.5));
  }
  {
    SCOPED_TRACE("a local movie named by a relative path");
    played(Run(directory, "site/ns.swf", 1.5));
  }
  {
    SCOPED_TRACE("a movie served over http");
    ASSERT_TRUE(StartServer(2000000, true, site));
    played(Run(work, Url("ns.swf"), 1.5));
    // Named as a local file outright, the file is refused to the network movie: play answers
    // false and no status comes.
    runnerprocess::WriteBytes(site + "/local.swf", StreamMovie("file://" + work + "/clip.flv"));
    EXPECT_EQ(Run(work, Url("local.swf"), 1), std::vector<std::string>{}) << output;
    server.Stop();
    // The server was asked for the stream: the movie's own request and the stream's.
    EXPECT_NE(server.Output().find("GET /ns.swf"), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("GET /clip.flv"), std::string::npos) << server.Output();
  }
}

// The FLV file with a data tag of that size after its first tag: an "onBulk" call whose one
// argument is a long string of 'x' filling the tag.
std::vector<uint8_t> WithBulkDataTag(const std::vector<uint8_t>& flv, uint32_t size) {
  const size_t headerSize = size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8];
  const size_t first = headerSize + 4;
  const size_t firstSize = size_t(flv[first + 1]) << 16 | size_t(flv[first + 2]) << 8 | flv[first + 3];
  const size_t at = first + 11 + firstSize + 4;
  const std::string name = "onBulk";
  const uint32_t length = size - 3 - uint32_t(name.size()) - 5;
  std::vector<uint8_t> tag = {18, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 0, 0, 0, 0, 0, 0, 0};
  tag.push_back(2);
  tag.push_back(0);
  tag.push_back(uint8_t(name.size()));
  tag.insert(tag.end(), name.begin(), name.end());
  tag.push_back(12);
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(uint8_t(length >> shift));
  tag.resize(tag.size() + length, 'x');
  const uint32_t whole = size + 11;
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(uint8_t(whole >> shift));
  std::vector<uint8_t> out(flv.begin(), flv.begin() + long(at));
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), flv.begin() + long(at), flv.end());
  return out;
}

// A download's tags may be larger than the player's ring of download buffers (1.375 MB): key
// frames and data tags run to 16 MB. The tag arrives whole (the movie's call gets the whole
// string) and the stream plays on to its end, with or without the download's length.
TEST_F(RunnerNetStreamTest, ADownloadedTagLargerThanTheDownloadRingPlaysThrough) {
  const std::vector<uint8_t> clip = ReadFile(MediaFixture("flv_sorenson_mp3.flv"));
  const std::string bulk =
      "push \"ns\"\ngetVariable\npush \"onBulk\"\nfunction2 (s:r1) {\n"
      "push \"bulk \"\npush r1, \"length\"\ngetMember\nadd2\ntrace\n}\nsetMember\n";
  const struct {
    uint32_t size;
    bool withLength;
  } cases[] = {{2000000, false}, {4000000, true}, {16000000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.withLength ? " with its length" : " without a length"));
    Put("bulk.flv", WithBulkDataTag(clip, c.size));
    ASSERT_TRUE(StartServer(20000000, c.withLength));
    const std::vector<std::string> traces =
        Play(Url("bulk.flv"), 60, 0x1800, "--until 'status NetStream.Play.Stop'", bulk);
    server.Stop();
    ASSERT_FALSE(traces.empty()) << output;
    EXPECT_EQ(traces.front(), "status NetStream.Play.Start") << output;
    EXPECT_NE(std::find(traces.begin(), traces.end(), "bulk " + std::to_string(c.size - 14)), traces.end()) << output;
    EXPECT_EQ(traces.back(), "status NetStream.Play.Stop") << output;
  }
}

// A server answers a missing file with 404 and an error page: the page is no part of any file,
// so the stream finds nothing (and loads nothing), with or without the page's length.
TEST_F(RunnerNetStreamTest, AMissingDownloadIsNotFound) {
  const std::string loaded =
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\npush \" \"\nadd2\n"
      "push \"ns\"\ngetVariable\npush \"bytesLoaded\"\ngetMember\nadd2\ntrace\n}\nsetMember\n";
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength ? "with its length" : "without a length");
    ASSERT_TRUE(StartServer(200000, withLength));
    EXPECT_EQ(Play(Url("none.flv"), 1.5, 0x1800, "", loaded),
              std::vector<std::string>{"status NetStream.Play.StreamNotFound 0"})
        << output;
    server.Stop();
  }
}

}  // namespace runnernetstream
