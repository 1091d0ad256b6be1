// NetStream files through the runner where they leave the plain path: seeks, seeks past what a
// download brought, downloads that fail inside a tag and recordings whose times jump. The media
// is made by ffmpeg here: a 13-second test card (testsrc2 at 30 frames a second, a key frame
// every 3 s) whose sound is silent but for a beep at every whole second, of a pitch that names
// the second, as H.264 and AAC in FLV and MP4 and as Sorenson and MP3 in FLV. A movie plays the
// file (beside it, or from an HTTP server written in Python) and seeks from script; the pictures
// the runner writes are matched with libavcodec's decode of the card and the beeps are found in
// its recording, so both say which second of the card they show or play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FollowedPictures.h"
#include "MediaReference.h"
#include "NetStreamHttpServer.h"
#include "RunnerProcess.h"
#include "StreamMovie.h"
#include "asm/ActionAsm.h"
#include "support/Placements.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetstreamseek {

using Lines = std::vector<std::string>;

// The beep of second s: 40 ms of a tone of kBeepBase + kBeepStep * s Hz.
constexpr double kBeepBase = 500;
constexpr double kBeepStep = 100;

struct ScriptSeek {
  int frame;
  double seconds;
};

// A 320 x 240 stage at 30 frames a second filled by the video "v", which shows the NetStream
// playing the url. Every frame traces "f <frame> <ns.time>", statuses trace "status <code>", and
// the script seeks at the frames given.
std::vector<uint8_t> SeekMovie(const std::string& url, const std::vector<ScriptSeek>& seeks) {
  std::string seeking;
  for (size_t i = 0; i < seeks.size(); ++i) {
    const std::string skip = "skip_seek" + std::to_string(i);
    seeking += "push \"n\"\ngetVariable\npush " + std::to_string(seeks[i].frame) + "\nequals2\nnot\nif " + skip +
               "\npush " + std::to_string(seeks[i].seconds) +
               ", 1, \"ns\"\ngetVariable\npush \"seek\"\ncallMethod\npop\n" + skip + ":\n";
  }
  const std::string script =
      "push \"n\", 0\nsetVariable\n"
      "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
      "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
      "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n"
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
      "push \"ns\"\ngetVariable\npush 1, \"v\"\ngetVariable\npush \"attachVideo\"\ncallMethod\npop\n"
      "push \"_root\"\ngetVariable\npush \"onEnterFrame\"\nfunction2 () {\n"
      "push \"n\"\npush \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
      "push \"f \"\npush \"n\"\ngetVariable\nadd2\npush \" \"\nadd2\n"
      "push \"ns\"\ngetVariable\npush \"time\"\ngetMember\nadd2\ntrace\n" +
      seeking + "}\nsetMember\npush \"" + url + "\", 1, \"ns\"\ngetVariable\npush \"play\"\ncallMethod\npop\n";
  return streammovie::VideoStage(script, 320, 240, 0x1E00);
}

// The card's sound: a beep at every whole second, its pitch naming the second.
const char kBeeps[] = "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,0.6*sin(2*PI*(500+100*floor(t))*t)\\,0)':s=44100:c=mono";

// Makes the card in the folder with ffmpeg: "h264" (card.flv: baseline H.264 and AAC), "mp4"
// (card.flv and card.mp4, the same streams in MP4), "sorenson" (sorenson.flv: Sorenson H.263
// and MP3).
bool MakeCard(const std::string& directory, const std::string& kind) {
  std::string command = "cd '" + directory + "' && ffmpeg -nostdin -v error -y ";
  const std::string inputs =
      "-f lavfi -i testsrc2=320x240:30 -f lavfi -i \"" + std::string(kBeeps) + "\" -t 13 -g 90 -pix_fmt yuv420p ";
  if (kind == "h264" || kind == "mp4") {
    command += inputs + "-c:v libx264 -profile:v baseline -keyint_min 90 -sc_threshold 0 -c:a aac -b:a 128k card.flv";
    if (kind == "mp4") command += " && ffmpeg -nostdin -v error -y -i card.flv -c copy -movflags +faststart card.mp4";
  } else {
    command += inputs + "-c:v flv -q:v 4 -c:a libmp3lame -b:a 128k sorenson.flv";
  }
  int exitCode = -1;
  const std::string output = runnerprocess::RunCommand(command + " 2>&1", &exitCode);
  EXPECT_EQ(exitCode, 0) << command << "\n" << output;
  return exitCode == 0;
}

// The power of one frequency over samples [from, from + n) (Goertzel).
double ToneAt(const std::vector<int16_t>& s, long from, long n, double frequency, int rate) {
  const double w = 2 * M_PI * frequency / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (long i = from; i < from + n && i < long(s.size()); ++i) {
    const double s0 = s[size_t(i)] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The seconds the beeps of a recording name, in order: a beep starts where a sample first
// passes a threshold, and its pitch is the strongest of the sixteen over its first 30 ms.
std::vector<int> FindBeeps(const std::vector<int16_t>& s, int rate) {
  std::vector<int> beeps;
  const long n = rate / 100;  // 10 ms
  for (long i = 0; i + 3 * n < long(s.size());) {
    if (std::abs(s[size_t(i)]) < 4000) {
      ++i;
      continue;
    }
    int best = -1;
    double bestPower = 0;
    for (int second = 0; second < 16; ++second) {
      const double power = ToneAt(s, i, 3 * n, kBeepBase + kBeepStep * second, rate);
      if (power > bestPower) {
        bestPower = power;
        best = second;
      }
    }
    beeps.push_back(best);
    i += rate / 4;
  }
  return beeps;
}

// The cards and their references, made once for the suites.
struct Cards {
  std::string directory;
  mediareference::Reference h264;      // card.flv, and card.mp4 holds the same pictures
  mediareference::Reference sorenson;  // sorenson.flv
  bool made = false;
};

Cards& SharedCards() {
  static Cards cards;
  if (cards.made) return cards;
  char pattern[] = "/tmp/vireo-seek-cards-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return cards;
  cards.directory = made;
  if (!MakeCard(cards.directory, "mp4") || !MakeCard(cards.directory, "sorenson")) return cards;
  cards.h264 =
      mediareference::DecodeVideo(mediareference::ReadFlv(mediareference::ReadFile(cards.directory + "/card.flv")));
  cards.sorenson =
      mediareference::DecodeVideo(mediareference::ReadFlv(mediareference::ReadFile(cards.directory + "/sorenson.flv")));
  cards.made = true;
  return cards;
}

class SeekRun : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    Cards& cards = SharedCards();
    if (!cards.directory.empty()) {
      EXPECT_EQ(system(("rm -rf '" + cards.directory + "'").c_str()), 0);
    }
    cards = Cards{};
  }
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-seek-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override {
    server.Stop();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  void Put(const std::string& name) {
    runnerprocess::WriteBytes(directory + "/" + name, mediareference::ReadFile(SharedCards().directory + "/" + name));
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + name;
  }

  // Plays the movie of SeekMovie for the frames given with the runner's options.
  Lines Play(const std::string& url, const std::vector<ScriptSeek>& seeks, int frames, const std::string& options) {
    runnerprocess::WriteBytes(directory + "/ns.swf", SeekMovie(url, seeks));
    const std::string command = "cd '" + directory + "' && VIREO_SOUND_OUTPUT_RATES=44100 " + environment +
                                VIREO_PLAY_PATH + " ns.swf " +
                                (frames > 0 ? "--frames " + std::to_string(frames) + " " : "") + options + " 2>&1";
    int exitCode = -1;
    output = runnerprocess::RunCommand(command, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return runnerprocess::TracedLines(output);
  }

  // The reference frame each picture shows (-1: none matches, the stage shows through).
  std::vector<int> Shown(const mediareference::Reference& reference) {
    std::vector<int> shown;
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
    for (int frame = 1; followedpictures::ReadPicture(directory, frame, &picture, &width, &height); ++frame) {
      const mediareference::Match m = mediareference::BestMatchSampled(picture, reference);
      shown.push_back(m.psnr >= 30 ? m.frame : -1);
    }
    return shown;
  }

  // The seconds the beeps of the recording name, in order.
  std::vector<int> Heard() {
    uint32_t rate = 0;
    const std::vector<int16_t> left = mediareference::WavLeft(mediareference::ReadFile(directory + "/ns.wav"), &rate);
    return rate == 0 ? std::vector<int>{} : FindBeeps(left, int(rate));
  }

  std::string directory;
  std::string output;
  // Variables set for the runner ("NAME=value ").
  std::string environment;
  TestServer server;
};

// A seek from script to 10 s, a second after the key frame at 9 s, at the movie's frame 60: after
// it the pictures go on from the target (the frames from the key frame are decoded and not
// shown: the picture of the frame before the seek, or the key frame's, stays until then) and
// the sound goes on from the target too: beeps 0 and 1 are heard before the seek, and the next
// is that of second 10 (or 11: a sound format whose first block after the target starts past
// the beep's start). Before the fix the pictures went on from the key frame at 9 s in motion, a
// second behind the sound (H.264 on the host's stream player), or showed a third of a second of
// them and then jumped (the engine's decoding).
struct SeekCase {
  const char* name;
  const char* file;
  const char* shell;  // the runner's --shell, or empty
  bool http;
};

class RunnerNetStreamSeekTest : public SeekRun, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(RunnerNetStreamSeekTest, PictureAndSoundGoOnTogetherFromTheTarget) {
  const SeekCase& c = GetParam();
  ASSERT_TRUE(SharedCards().made);
  const bool sorenson = std::string(c.file) == "sorenson.flv";
  const mediareference::Reference& reference = sorenson ? SharedCards().sorenson : SharedCards().h264;
  ASSERT_GE(reference.rgb.size(), size_t(330));
  Put(c.file);
  std::string url = c.file;
  if (c.http) {
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "20000000", "length"})) << server.Output();
    url = Url(c.file);
  }
  const int seekFrame = 60;
  const int target = 300;  // 10 s at 30 frames a second
  const int key = 270;
  const std::string shell = c.shell[0] ? std::string(" --shell '") + c.shell + "'" : "";
  const Lines traces = Play(url, {{seekFrame, 10}}, 165, "--png every --out out --wav ns.wav" + shell);
  EXPECT_NE(std::find(traces.begin(), traces.end(), "status NetStream.Seek.Notify"), traces.end()) << output;
  EXPECT_EQ(std::find(traces.begin(), traces.end(), "status NetStream.Seek.InvalidTime"), traces.end()) << output;
  const std::vector<int> shown = Shown(reference);
  ASSERT_GE(shown.size(), size_t(160)) << output;
  std::string seen;
  for (size_t i = 0; i < shown.size(); ++i) seen += std::to_string(i + 1) + ":" + std::to_string(shown[i]) + " ";
  // Before the seek the pictures follow the file from its start.
  ASSERT_GT(shown[size_t(seekFrame) - 2], 15) << seen;
  // After it: the picture held, then the target's frames and those after.
  int firstAfter = -1;
  for (size_t i = size_t(seekFrame); i < shown.size(); ++i) {
    const int f = shown[i];
    if (f <= shown[size_t(seekFrame) - 1] + 2 || f == key) continue;
    if (firstAfter < 0) firstAfter = int(i) + 1;
    EXPECT_GE(f, target - 2) << "picture " << i + 1 << " shows a frame between the key frame and the target\n" << seen;
  }
  ASSERT_GT(firstAfter, 0) << seen;
  // The pictures go on: the last one is a good second past the target.
  EXPECT_GE(shown.back(), target + 40) << seen;
  const std::vector<int> heard = Heard();
  std::string beeps;
  for (int s : heard) beeps += std::to_string(s) + " ";
  ASSERT_GE(heard.size(), size_t(4)) << beeps;
  // Before the seek the beeps follow the file from its start; a machine loaded by other suites
  // may lose the first, or play a second or two past frame 60 before the seek is made. The first
  // beep after the seek is the target's second (10, or 11 where the sound restarts just past it),
  // never the key frame's 9, and the beeps go on from there.
  size_t jump = 0;
  while (jump < heard.size() && heard[jump] < 9) ++jump;
  ASSERT_GE(jump, size_t(2)) << beeps;
  ASSERT_LT(jump, heard.size()) << beeps;
  EXPECT_LE(heard[0], 1) << beeps;
  EXPECT_LE(heard[jump - 1], 3) << beeps;
  EXPECT_TRUE(heard[jump] == 10 || heard[jump] == 11) << beeps;
  for (size_t i = 1; i < heard.size(); ++i) {
    if (i == jump) continue;
    EXPECT_EQ(heard[i], heard[i - 1] + 1) << beeps;
  }
  std::printf("%s: pictures %s\nbeeps %s\n", c.name, seen.c_str(), beeps.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cards, RunnerNetStreamSeekTest,
                         ::testing::Values(SeekCase{"H264StreamPlayer", "card.flv", "", false},
                                           SeekCase{"H264Engine", "card.flv", "nvideo h264 sw", false},
                                           SeekCase{"Mp4StreamPlayer", "card.mp4", "", false},
                                           SeekCase{"Sorenson", "sorenson.flv", "", false},
                                           SeekCase{"H264StreamPlayerHttp", "card.flv", "", true},
                                           SeekCase{"SorensonHttp", "sorenson.flv", "", true}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// The stream's time at each movie frame ("f <frame> <time>" lines), and the frame at which a
// status came (the frame traced last before it).
std::map<int, double> TimesByFrame(const Lines& traces) {
  std::map<int, double> times;
  for (const std::string& line : traces) {
    int frame = 0;
    double time = 0;
    if (std::sscanf(line.c_str(), "f %d %lf", &frame, &time) == 2) times[frame] = time;
  }
  return times;
}

int FrameOf(const Lines& traces, const std::string& status, int from = 0) {
  int frame = 0;
  for (const std::string& line : traces) {
    int f = 0;
    double time = 0;
    if (std::sscanf(line.c_str(), "f %d %lf", &f, &time) == 2) frame = f;
    if (line == status && frame >= from) return frame;
  }
  return -1;
}

// A seek past the part of an HTTP download that has come (the server sends 100 kB a second,
// some 2 s of the card's each second; at frame 60 the seek asks for 10 s) is refused: what the
// script hears is what the stream does, "NetStream.Seek.InvalidTime" and no seek. The stream
// plays on from where it stood, and a later seek within what came is taken and notified. Before
// the fix the script heard "NetStream.Seek.Notify" and "NetStream.Seek.InvalidTime" both, and the
// stream went on from the end of the downloaded part.
class RunnerRefusedSeekTest : public SeekRun {};

TEST_F(RunnerRefusedSeekTest, ASeekPastTheDownloadedPartIsRefusedAndTheStreamPlaysOnFromWhereItStood) {
  ASSERT_TRUE(SharedCards().made);
  const struct {
    const char* what;
    const char* file;
  } cases[] = {{"H.264 on the host's stream player", "card.flv"}, {"Sorenson decoded by the engine", "sorenson.flv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.file);
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "100000", "length"})) << server.Output();
    const Lines traces = Play(Url(c.file), {{60, 10}, {120, 1}}, 150, "--png none");
    server.Stop();
    const int refused = FrameOf(traces, "status NetStream.Seek.InvalidTime");
    ASSERT_GE(refused, 60) << output;
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "status NetStream.Seek.InvalidTime"), 1) << output;
    const int notified = FrameOf(traces, "status NetStream.Seek.Notify");
    EXPECT_GE(notified, 120) << "the refused seek was notified\n" << output;
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "status NetStream.Seek.Notify"), 1) << output;
    // Until the second seek the time goes on from where it stood, at the pace of the frames.
    const std::map<int, double> times = TimesByFrame(traces);
    ASSERT_TRUE(times.count(60) && times.count(118) && times.count(148)) << output;
    const double standing = times.at(60);
    for (int frame = 61; frame < 120; ++frame) {
      if (!times.count(frame)) continue;
      EXPECT_LE(times.at(frame), standing + (frame - 60) / 30.0 + 0.3) << "frame " << frame << "\n" << output;
    }
    EXPECT_GT(times.at(118), standing) << output;
    // The second seek lands at 1 s.
    EXPECT_GE(times.at(148), 0.9) << output;
    EXPECT_LT(times.at(148), 2.5) << output;
  }
}

// The FLV file with a video tag of that size (its body a run of bytes, never whole) before the
// first tag at or after 3 s; where that tag starts goes to `at`.
std::vector<uint8_t> WithLargeVideoTag(const std::vector<uint8_t>& flv, uint32_t size, size_t* at) {
  const size_t headerSize = size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8];
  size_t tag = headerSize + 4;
  while (tag + 11 <= flv.size()) {
    const uint32_t time =
        uint32_t(flv[tag + 7]) << 24 | uint32_t(flv[tag + 4]) << 16 | uint32_t(flv[tag + 5]) << 8 | flv[tag + 6];
    if (time >= 3000) break;
    tag += 11 + (size_t(flv[tag + 1]) << 16 | size_t(flv[tag + 2]) << 8 | flv[tag + 3]) + 4;
  }
  *at = tag;
  std::vector<uint8_t> out(flv.begin(), flv.begin() + long(tag));
  const uint8_t head[11] = {9,
                            uint8_t(size >> 16),
                            uint8_t(size >> 8),
                            uint8_t(size),
                            flv[tag + 4],
                            flv[tag + 5],
                            flv[tag + 6],
                            flv[tag + 7],
                            0,
                            0,
                            0};
  out.insert(out.end(), head, head + 11);
  out.push_back(0x22);
  out.resize(out.size() + size - 1, 0x5A);
  const uint32_t whole = size + 11;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(whole >> shift));
  out.insert(out.end(), flv.begin() + long(tag), flv.end());
  return out;
}

// A download that fails inside a large video tag, 1 MB into its 2 MB: the server closes the
// connection there (libcurl: a partial file), or sends nothing more and the player gives the
// transfer up after its stall limit (2 s here; libcurl takes some seconds more to notice).
// The stream plays what came (the card's first
// 3 s) and then ends as the same file cut at the same byte ends when played from the disk:
// "NetStream.Play.Stop". Before the fix the script heard nothing and the movie waited for ever.
class RunnerFailedDownloadTest : public SeekRun {};

TEST_F(RunnerFailedDownloadTest, ADownloadThatFailsInsideATagPlaysWhatCameAndEndsAsTheCutFileDoes) {
  ASSERT_TRUE(SharedCards().made);
  size_t at = 0;
  const uint32_t size = 2000000;
  const std::vector<uint8_t> file =
      WithLargeVideoTag(mediareference::ReadFile(SharedCards().directory + "/sorenson.flv"), size, &at);
  const size_t cut = at + 11 + size / 2;
  runnerprocess::WriteBytes(directory + "/large.flv", file);
  runnerprocess::WriteBytes(directory + "/cut.flv", std::vector<uint8_t>(file.begin(), file.begin() + long(cut)));
  const std::string until = "--png none --seconds 15 --until 'status NetStream.Play.Stop'";
  // How a stream ends: its last status, and the time it reached.
  auto ending = [&](const Lines& traces, double* reached) {
    *reached = 0;
    for (const auto& [frame, time] : TimesByFrame(traces)) *reached = std::max(*reached, time);
    std::string last;
    for (const std::string& line : traces) {
      if (line.rfind("status ", 0) == 0) last = line;
    }
    return last;
  };
  double reached = 0;
  const std::string local = ending(Play("cut.flv", {}, 0, until), &reached);
  EXPECT_EQ(local, "status NetStream.Play.Stop") << output;
  EXPECT_GT(reached, 2.5) << output;
  const struct {
    const char* what;
    const char* ending;
    const char* length;
  } cases[] = {
      {"cut", "cut", "length"}, {"stalled", "stall", "length"}, {"stalled without a length", "stall", "nolength"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer,
                                   {directory, "4000000", c.length, std::string(c.ending) + ":" + std::to_string(cut)}))
        << server.Output();
    environment = "VIREO_HTTP_STALL_SECONDS=2 ";
    const Lines traces = Play(Url("large.flv"), {}, 0, until);
    server.Stop();
    ASSERT_FALSE(traces.empty()) << output;
    EXPECT_EQ(ending(traces, &reached), local) << output;
    EXPECT_GT(reached, 2.5) << output;
  }
}

// The FLV file with every tag from `from` ms on moved by `delta` ms: a recording that jumps in time.
std::vector<uint8_t> WithTimeJump(std::vector<uint8_t> flv, uint32_t from, int32_t delta) {
  const size_t headerSize = size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8];
  for (size_t tag = headerSize + 4; tag + 11 <= flv.size();) {
    uint8_t* t = &flv[tag];
    uint32_t time = uint32_t(t[7]) << 24 | uint32_t(t[4]) << 16 | uint32_t(t[5]) << 8 | t[6];
    if (time >= from) {
      time += uint32_t(delta);
      t[4] = uint8_t(time >> 16);
      t[5] = uint8_t(time >> 8);
      t[6] = uint8_t(time);
      t[7] = uint8_t(time >> 24);
    }
    tag += 11 + (size_t(t[1]) << 16 | size_t(t[2]) << 8 | t[3]) + 4;
  }
  return flv;
}

// A recording whose times jump an hour ahead at 2 s, or 5 s back at 5 s, played from the disk:
// a discontinuity. The player moves the times after the jump to go on from those before it, so
// the pictures go on at their pace (no freeze, no leap), the beeps go on second by second, the
// last picture shown and the last beep heard name the same second of the card (or neighbouring
// ones), and ns.time runs on with the pictures. Before the fix the picture froze for the rest of
// the run after the jump ahead while the sound went on, and after the jump back Sorenson leapt
// 5 s ahead and froze, and H.264 played 5 s ahead of its sound.
class RunnerTimeJumpTest : public SeekRun {};

TEST_F(RunnerTimeJumpTest, ATimeJumpInARecordingIsADiscontinuityPictureAndSoundGoOnTogether) {
  ASSERT_TRUE(SharedCards().made);
  const struct {
    const char* what;
    const char* file;
    uint32_t from;
    int32_t delta;
  } cases[] = {{"Sorenson, an hour ahead", "sorenson.flv", 2000, 3600000},
               {"Sorenson, 5 s back", "sorenson.flv", 5000, -5000},
               {"H.264 on the host's stream player, an hour ahead", "card.flv", 2000, 3600000},
               {"H.264 on the host's stream player, 5 s back", "card.flv", 5000, -5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool sorenson = std::string(c.file) == "sorenson.flv";
    const mediareference::Reference& reference = sorenson ? SharedCards().sorenson : SharedCards().h264;
    runnerprocess::WriteBytes(
        directory + "/jump.flv",
        WithTimeJump(mediareference::ReadFile(SharedCards().directory + "/" + c.file), c.from, c.delta));
    EXPECT_EQ(system(("rm -rf '" + directory + "/out'").c_str()), 0);
    const Lines traces = Play("jump.flv", {}, 210, "--png every --out out --wav ns.wav");
    const std::vector<int> shown = Shown(reference);
    ASSERT_GE(shown.size(), size_t(200)) << output;
    std::string seen;
    int latest = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
      seen += std::to_string(shown[i]) + " ";
      if (shown[i] < 0) continue;
      if (latest >= 0) {
        EXPECT_GE(shown[i], latest - 1) << "picture " << i + 1 << " goes back";
        EXPECT_LE(shown[i], latest + 12) << "picture " << i + 1 << " leaps ahead";
      }
      latest = std::max(latest, shown[i]);
    }
    // The jump lies behind the last picture, which shows the card well past it.
    const int jumpFrame = int(c.from) * 30 / 1000;
    EXPECT_GE(shown.back(), jumpFrame + 20) << seen;
    const std::vector<int> heard = Heard();
    std::string beeps;
    for (int second : heard) beeps += std::to_string(second) + " ";
    ASSERT_GE(heard.size(), size_t(4)) << beeps;
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], int(i)) << beeps;
    EXPECT_LE(std::abs(heard.back() - shown.back() / 30), 1) << "pictures " << seen << "\nbeeps " << beeps;
    // The stream's time runs on with the pictures: no hour ahead, no seconds back.
    const std::map<int, double> times = TimesByFrame(traces);
    double before = 0;
    for (const auto& [frame, time] : times) {
      EXPECT_GE(time, before - 0.1) << "frame " << frame;
      EXPECT_LE(time, before + 1.0) << "frame " << frame;
      before = time;
    }
    std::printf("%s: pictures %s\nbeeps %s\n", c.what, seen.c_str(), beeps.c_str());
  }
}

}  // namespace runnernetstreamseek
