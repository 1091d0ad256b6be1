// Picture and sound together on the host's stream player: a test card made by ffmpeg whose
// picture turns white on the frame where a beep starts is played through the runner, and the
// time the white picture went on the output plane (the stream player's record of the pictures it showed)
// is compared with the time the beep was heard (the sound output's recording and the times its
// runs were heard at), both on the clock the platform plays by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "MediaReference.h"
#include "NetStreamHttpServer.h"
#include "RunnerProcess.h"
#include "StreamMovie.h"
#include "support/NginxRtmpConfig.h"
#include "support/TestServer.h"

namespace runnerstreamsync {

// The card: 160 x 120 at 30 frames a second, black but for one white frame at 3.5 s; silent
// but for a 1 kHz beep from 3.5 s to 3.6 s. H.264 with B-frames (a key frame every third of a
// second, so that a player joining it live soon has one) and AAC, as FLV (MP4 is the same encode
// remuxed).
const char kMakeCard[] =
    "ffmpeg -nostdin -v error -f lavfi -i color=c=black:s=160x120:r=30:d=5 "
    "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=5 "
    "-vf \"drawbox=c=white:t=fill:enable='eq(n,105)'\" -af \"volume=0:enable='lt(t,3.5)+gte(t,3.6)'\" "
    "-c:v libx264 -bf 3 -g 10 -c:a aac -b:a 64k -ac 1 card.flv";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The time (ns) the first picture was shown (or with bright, the first bright one), from the
// stream player's records; -1: none.
int64_t PictureShown(const std::string& folder, bool bright) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("-shown.txt") == std::string::npos) continue;
    std::istringstream in(ReadText(entry.path().string()));
    long long time = 0;
    long long pts = 0;
    unsigned luma = 0;
    while (in >> time >> pts >> luma) {
      if (!bright || luma > 128) return time;
    }
  }
  return -1;
}

// The time (ns) the beep was first heard: its first loud sample in a recording, placed by the
// recording's run times; -1: no recording holds it. With level -1: the first sample heard at all.
int64_t BeepHeard(const std::string& folder, int level, std::string* where) {
  for (const std::string wav : {"ns.wav", "ns-2.wav", "ns-3.wav"}) {
    uint32_t rate = 0;
    const std::vector<int16_t> left = mediareference::WavLeft(mediareference::ReadFile(folder + "/" + wav), &rate);
    size_t onset = 0;
    while (onset < left.size() && std::abs(left[onset]) <= level) ++onset;
    if (onset == left.size() || rate == 0) continue;
    std::istringstream in(ReadText(folder + "/" + wav + ".times"));
    long long time = 0;
    long long frame = 0;
    int64_t heard = -1;
    while (in >> time >> frame) {
      if (uint64_t(frame) > onset) break;
      heard = time + int64_t((onset - uint64_t(frame)) * 1000000000ull / rate);
    }
    *where = wav + " sample " + std::to_string(onset);
    return heard;
  }
  return -1;
}

struct SyncCase {
  const char* name;
  const char* container;  // "flv" or "mp4"
  const char* source;     // "file", "http", "rtmp" (recorded) or "live" (published by ffmpeg)
  const char* bufferTime;
};

class RunnerStreamSyncTest : public ::testing::TestWithParam<SyncCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-stream-sync-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override {
    server.Stop();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  std::string directory;
  TestServer server;
};

// With a live stream the player joins it while ffmpeg publishes it in real time, with a buffer
// of a tenth of a second: the first picture comes soon after the first sound (the next key frame
// is a third of a second away at most), not seconds later.
TEST_P(RunnerStreamSyncTest, TheBeepIsHeardWithin45MsOfTheWhitePicture) {
  const SyncCase& c = GetParam();
  int exitCode = -1;
  std::string said = runnerprocess::RunCommand("cd '" + directory + "' && " + kMakeCard + " 2>&1", &exitCode);
  ASSERT_EQ(exitCode, 0) << said;
  std::string file = "card.flv";
  if (std::string(c.container) == "mp4") {
    file = "card.mp4";
    said = runnerprocess::RunCommand(
        "cd '" + directory + "' && ffmpeg -nostdin -v error -i card.flv -c copy -movflags +faststart card.mp4 2>&1",
        &exitCode);
    ASSERT_EQ(exitCode, 0) << said;
  }
  const std::string source = c.source;
  std::string serverUrl;
  std::string name = file;
  TestServer publisher;
  if (source == "http") {
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "400000", "nolength"})) << server.Output();
    name = "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + file;
  } else if (source == "rtmp") {
    ASSERT_TRUE(server.StartNginx(NginxRtmpVodConfig(directory), true)) << server.Output();
    serverUrl = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/vod";
    if (file == "card.mp4") name = "mp4:card.mp4";
  } else if (source == "live") {
    ASSERT_TRUE(server.StartNginx(kNginxRtmpLiveConfig, true)) << server.Output();
    serverUrl = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live";
    name = "card";
    ASSERT_TRUE(publisher.Start(
        {"sh", "-c",
         "exec ffmpeg -nostdin -v error -re -i '" + directory + "/" + file + "' -c copy -f flv " + serverUrl + "/card"},
        server.Port()))
        << publisher.Output();
    // The player joins the stream two seconds in, or later on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  const std::string setBufferTime =
      std::string("push ") + c.bufferTime + ", 1, \"ns\"\ngetVariable\npush \"setBufferTime\"\ncallMethod\npop\n";
  runnerprocess::WriteBytes(directory + "/ns.swf",
                            streammovie::Write(name, setBufferTime, 0x1E00, serverUrl, 160, 120));
  std::filesystem::create_directory(directory + "/streams");
  const std::string output = runnerprocess::RunCommand(
      "cd '" + directory +
          "' && VIREO_STREAM_RECORD_DIR=streams VIREO_SOUND_OUTPUT_TIMES=1 VIREO_SOUND_OUTPUT_RATES=44100 " +
          VIREO_PLAY_PATH + " ns.swf --png none --wav ns.wav --frames 140 2>&1",
      &exitCode);
  publisher.Stop();
  ASSERT_EQ(exitCode, 0) << output;
  const int64_t shown = PictureShown(directory + "/streams", true);
  ASSERT_GE(shown, 0) << "no white picture shown\n" << output;
  std::string where;
  const int64_t heard = BeepHeard(directory, 1000, &where);
  ASSERT_GE(heard, 0) << "no beep heard\n" << output;
  const double lateMs = double(heard - shown) / 1e6;
  std::printf("%s: the beep (%s) is heard %.1f ms after the white picture is shown\n", c.name, where.c_str(), lateMs);
  EXPECT_LE(std::fabs(lateMs), 45.0) << output;
  if (source != "live") return;
  const int64_t firstShown = PictureShown(directory + "/streams", false);
  const int64_t firstHeard = BeepHeard(directory, -1, &where);
  const double waitMs = double(firstShown - firstHeard) / 1e6;
  std::printf("%s: the first picture is shown %.1f ms after the first sound is heard\n", c.name, waitMs);
  EXPECT_LE(waitMs, 600.0) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Card, RunnerStreamSyncTest,
    ::testing::Values(SyncCase{"FlvFile", "flv", "file", "0.5"}, SyncCase{"Mp4File", "mp4", "file", "0.5"},
                      SyncCase{"FlvHttp", "flv", "http", "0.5"}, SyncCase{"FlvRtmp", "flv", "rtmp", "0.5"},
                      SyncCase{"Mp4Rtmp", "mp4", "rtmp", "0.5"}, SyncCase{"FlvLiveBufferTenth", "flv", "live", "0.1"}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

}  // namespace runnerstreamsync
