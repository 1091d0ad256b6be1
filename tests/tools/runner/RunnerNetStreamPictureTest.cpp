// NetStream pictures and sound through the runner: a writer-made movie plays a media file beside
// it (or from an HTTP server written in Python here) into a video that fills the stage, and the
// runner writes every picture and its sound. Each picture must match a frame of libavcodec's
// decode of the same file, the frames shown move forward only and end on the file's last frame,
// and the sound matches the reference decode after alignment. H.264 goes both ways: by default
// through the host's stream player, which draws into the output plane under the render plane,
// and drawn by the engine when the shell asks for its software decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FollowedPictures.h"
#include "MediaReference.h"
#include "NetStreamHttpServer.h"
#include "RunnerProcess.h"
#include "StreamMovie.h"
#include "asm/ActionAsm.h"
#include "support/NginxRtmpConfig.h"
#include "support/Placements.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetstreampicture {

using Lines = std::vector<std::string>;

std::string MediaFixture(const std::string& name) {
  return std::string(VIREO_TEST_DATA_DIR) + "/../../../engine/media/data/" + name;
}

// The file's video and sound as libavcodec decodes them.
struct FileReference {
  mediareference::Reference video;
  std::vector<int16_t> sound;
  int rate = 0;
};

FileReference ReferenceOf(const std::string& file) {
  const std::vector<uint8_t> bytes = mediareference::ReadFile(MediaFixture(file));
  const bool mp4 = file.size() > 4 && file.compare(file.size() - 4, 4, ".mp4") == 0;
  std::string json;
  if (mp4) {
    const std::vector<uint8_t> text = mediareference::ReadFile(MediaFixture(file + ".json"));
    json.assign(text.begin(), text.end());
  }
  const mediareference::FlvMedia media = mp4 ? mediareference::ReadMp4(bytes, json) : mediareference::ReadFlv(bytes);
  FileReference r;
  if (!media.video.empty()) r.video = mediareference::DecodeVideo(media);
  r.sound = mediareference::DecodeSound(media, &r.rate);
  return r;
}

// A 320 x 240 stage filled by the video "v", which shows the NetStream playing the url (see
// streammovie::Write).
std::vector<uint8_t> StreamMovie(const std::string& url, const std::string& extra = "", uint16_t frameRate = 0x1800,
                                 const std::string& server = "") {
  return streammovie::Write(url, extra, frameRate, server, 320, 240);
}

struct PictureCase {
  const char* name;
  const char* file;
  const char* shell;  // the runner's --shell, or empty
  bool video;
  bool sound;
};

class RunnerNetStreamPictureTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-picture-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override {
    server.Stop();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  // Plays the url for the seconds given with every picture and the sound written. The run is
  // the count of frames those seconds hold at the movie's 24 frames a second, not a time, so a
  // slow machine still plays the stream to its end.
  Lines Play(const std::string& url, double seconds, int rate, const std::string& shell,
             const std::string& extra = "") {
    runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(url, extra));
    std::string command = "cd '" + directory + "' && ";
    if (rate > 0) command += "VIREO_SOUND_OUTPUT_RATES=" + std::to_string(rate) + " ";
    command += std::string(VIREO_PLAY_PATH) + " ns.swf --png every --out out --wav ns.wav --frames " +
               std::to_string(int(seconds * 24 + 0.5));
    if (!shell.empty()) command += " --shell '" + shell + "'";
    int exitCode = -1;
    output = runnerprocess::RunCommand(command + " 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return runnerprocess::TracedLines(output);
  }

  // The pictures follow the file (followedpictures::WalkPictures) through at least
  // `distinctAtLeast` frames, and the last picture is the file's last frame.
  void ExpectPicturesFollowTheFile(const mediareference::Reference& reference, int distinctAtLeast) {
    followedpictures::Walk walk;
    ASSERT_NO_FATAL_FAILURE(followedpictures::WalkPictures(directory, reference, true, &walk));
    EXPECT_GE(walk.distinct, distinctAtLeast) << "frames " << walk.seen << "\n" << output;
    ASSERT_FALSE(walk.last.empty()) << output;
    // The last frame is the one it shows, not a close earlier one (a file whose last frames are
    // the same matches them alike).
    const double lastFrame = mediareference::Psnr(walk.last, reference.rgb.back());
    EXPECT_GE(lastFrame, 30.0) << "frames " << walk.seen;
    EXPECT_GE(lastFrame, walk.lastBest - 0.5) << "frames " << walk.seen;
    std::printf("%s: frames %s\n", GetParam().name, walk.seen.c_str());
  }

  // The first second of the recorded sound matches the reference at 40 dB or more.
  void ExpectSoundOfTheFile(const std::string& wav, const FileReference& reference) {
    uint32_t rate = 0;
    const std::vector<int16_t> left = mediareference::WavLeft(mediareference::ReadFile(directory + "/" + wav), &rate);
    ASSERT_EQ(rate, uint32_t(reference.rate)) << wav << "\n" << output;
    long shift = 0;
    const double snr =
        mediareference::AlignedSnr(left, reference.sound, size_t(reference.rate) / 10, size_t(reference.rate), &shift);
    EXPECT_GE(snr, 40.0) << wav << " aligned at " << shift;
    std::printf("%s: %s SNR %.1f dB at %ld\n", GetParam().name, wav.c_str(), snr, shift);
  }

  // Plays the case's file from the url (the file lies in the test folder) and checks its
  // statuses, pictures and sound.
  void PlayAndCheck(const std::string& url) {
    const PictureCase& c = GetParam();
    const FileReference reference = ReferenceOf(c.file);
    ASSERT_EQ(!reference.video.rgb.empty(), c.video);
    ASSERT_EQ(reference.rate > 0, c.sound);
    // The engine's own H.264 decode is slower: it gets half a second more to reach the end.
    const Lines traces = Play(url, c.shell[0] ? 3.5 : 3, reference.rate, c.shell);
    ASSERT_FALSE(traces.empty()) << output;
    EXPECT_EQ(traces.front(), "status NetStream.Play.Start") << output;
    EXPECT_NE(std::find(traces.begin(), traces.end(), "status NetStream.Play.Stop"), traces.end()) << output;
    // Six distinct frames at least: a stream whose clock stands still shows its first frames and
    // then its last (three or four); a loaded machine, a sanitizer build most of all, may show
    // fewer than the ten or more a quiet run shows.
    if (c.video) ExpectPicturesFollowTheFile(reference.video, 6);
    if (c.sound) ExpectSoundOfTheFile("ns.wav", reference);
  }

  std::string directory;
  std::string output;
  TestServer server;
};

TEST_P(RunnerNetStreamPictureTest, PicturesAndSoundFollowTheFile) {
  const char* file = GetParam().file;
  runnerprocess::WriteBytes(directory + "/" + file, mediareference::ReadFile(MediaFixture(file)));
  PlayAndCheck(file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunnerNetStreamPictureTest,
    ::testing::Values(PictureCase{"SorensonMp3", "flv_sorenson_mp3.flv", "", true, true},
                      PictureCase{"SorensonAdpcm", "flv_sorenson_adpcm.flv", "", true, true},
                      PictureCase{"SorensonPcm", "flv_sorenson_pcms16le.flv", "", true, true},
                      PictureCase{"Vp6Mp3", "grog_vp6_2s.flv", "", true, true},
                      PictureCase{"SorensonOnly", "flv_sorenson_videoonly.flv", "", true, false},
                      PictureCase{"Mp3Only", "flv_mp3_audioonly.flv", "", false, true},
                      PictureCase{"H264FlvStreamPlayer", "flv_h264_aac.flv", "", true, true},
                      PictureCase{"Mp4FastStartStreamPlayer", "mp4_h264base_aac_faststart.mp4", "", true, true},
                      PictureCase{"Mp4MoovAtEndStreamPlayer", "mp4_h264base_aac_moovatend.mp4", "", true, true},
                      PictureCase{"Mp4MainStreamPlayer", "mp4_h264main_aac.mp4", "", true, true},
                      PictureCase{"Mp4FastStartEngine", "mp4_h264base_aac_faststart.mp4", "nvideo h264 sw", true, true},
                      PictureCase{"Mp4MoovAtEndEngine", "mp4_h264base_aac_moovatend.mp4", "nvideo h264 sw", true, true},
                      PictureCase{"H264FlvEngine", "flv_h264_aac.flv", "nvideo h264 sw", true, true},
                      PictureCase{"Mp4MainEngine", "mp4_h264main_aac.mp4", "nvideo h264 sw", true, true}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The same over HTTP from a server that sends no length at a bounded rate (the player reads
// the download through its buffer ring): the same statuses, pictures and sound.
class RunnerNetStreamHttpPictureTest : public RunnerNetStreamPictureTest {};

TEST_P(RunnerNetStreamHttpPictureTest, PicturesAndSoundOfADownloadFollowTheFile) {
  const char* file = GetParam().file;
  runnerprocess::WriteBytes(directory + "/" + file, mediareference::ReadFile(MediaFixture(file)));
  ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "200000", "nolength"})) << server.Output();
  PlayAndCheck("http://127.0.0.1:" + std::to_string(server.Port()) + "/" + file);
}

INSTANTIATE_TEST_SUITE_P(
    Http, RunnerNetStreamHttpPictureTest,
    ::testing::Values(PictureCase{"SorensonMp3", "flv_sorenson_mp3.flv", "", true, true},
                      PictureCase{"Mp4FastStartStreamPlayer", "mp4_h264base_aac_faststart.mp4", "", true, true}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The FLV file without its sound: its audio tags (each with its previous-tag size) left out, and
// the header's audio flag cleared.
std::vector<uint8_t> WithoutSound(const std::vector<uint8_t>& flv) {
  if (flv.size() < 13) return flv;
  const size_t headerSize = size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8];
  std::vector<uint8_t> out(flv.begin(), flv.begin() + long(headerSize + 4));
  out[4] &= uint8_t(~0x04);
  for (size_t at = headerSize + 4; at + 11 <= flv.size();) {
    const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    const size_t end = std::min(flv.size(), at + 11 + size + 4);
    if (flv[at] != 8) out.insert(out.end(), flv.begin() + long(at), flv.begin() + long(end));
    at = end;
  }
  return out;
}

// The video's cadence on a stage of its own rate: 30 fps files on a 30 fps stage, played in
// real time and free-running, one picture written a stage frame. Each picture is matched to
// libavcodec's frames; after start-up (from the video's tenth frame) and until it shows its last
// frame, every stage frame shows the next video frame: at most one in twenty repeats the frame
// before it or passes one over. H.264 with B-frames goes to the host's stream player, which must
// show each picture at its own time (decoding time plus composition offset), from a file, as MP4,
// over HTTP and from nginx's RTMP module.
struct CadenceCase {
  const char* name;
  const char* file;  // in the runner's video data, or else the media fixtures
  bool sound;        // played with its sound, else with its audio tags left out
  bool freeRunning;
  bool mp4 = false;   // played as MP4, remuxed from the FLV by ffmpeg
  bool http = false;  // downloaded from an HTTP server
  bool rtmp = false;  // played from nginx's RTMP module as a recorded stream
};

class RunnerNetStreamCadenceTest : public ::testing::TestWithParam<CadenceCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-cadence-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override {
    server.Stop();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  std::string directory;
  std::string output;
  TestServer server;
};

TEST_P(RunnerNetStreamCadenceTest, EveryStageFrameShowsTheNextVideoFrame) {
  const CadenceCase& c = GetParam();
  const std::string own = std::string(VIREO_TEST_DATA_DIR) + "/video/" + c.file;
  std::vector<uint8_t> bytes = mediareference::ReadFile(own);
  if (bytes.empty()) bytes = mediareference::ReadFile(MediaFixture(c.file));
  ASSERT_FALSE(bytes.empty()) << c.file;
  if (!c.sound) bytes = WithoutSound(bytes);
  const mediareference::FlvMedia media = mediareference::ReadFlv(bytes);
  ASSERT_EQ(media.sound.empty(), !c.sound);
  const mediareference::Reference reference = mediareference::DecodeVideo(media);
  ASSERT_GE(reference.rgb.size(), size_t(50));
  ASSERT_EQ(reference.width, 320);
  runnerprocess::WriteBytes(directory + "/clip.flv", bytes);
  std::string clip = "clip.flv";
  if (c.mp4) {
    clip = "clip.mp4";
    int made = -1;
    const std::string said = runnerprocess::RunCommand("cd '" + directory +
                                                           "' && ffmpeg -nostdin -v error -i clip.flv -c copy "
                                                           "-movflags +faststart clip.mp4 2>&1",
                                                       &made);
    ASSERT_EQ(made, 0) << said;
  }
  std::string application;
  if (c.http) {
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "400000", "nolength"})) << server.Output();
    clip = "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + clip;
  } else if (c.rtmp) {
    ASSERT_TRUE(server.StartNginx(NginxRtmpVodConfig(directory), true)) << server.Output();
    application = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/vod";
    if (c.mp4) clip = "mp4:" + clip;
  }
  runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(clip, "", 0x1E00, application));
  // The file's frames and a second and a half more: the buffer, the sound's start, the end.
  const int frames = int(reference.rgb.size()) + 45;
  // A run in real time on a machine busy with other work may have its ticks come later than
  // half a frame: such a run is tried once more. The player's statistics tell a run whose ticks
  // could not keep the stage's pace (frames the stage skipped, or more than one tick in twenty
  // taking over half its interval); the cadence of such a run says nothing of the player's.
  const int attempts = c.freeRunning ? 1 : 2;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    int exitCode = -1;
    output = runnerprocess::RunCommand("cd '" + directory + "' && " + VIREO_PLAY_PATH +
                                           " ns.swf --png every --out out --frames " + std::to_string(frames) +
                                           (c.freeRunning ? " --free-running" : " --stats") + " 2>&1",
                                       &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    auto total = [&](const std::string& name) {
      long sum = 0;
      for (size_t at = output.find(name); at != std::string::npos; at = output.find(name, at + 1))
        sum += std::atol(output.c_str() + at + name.size());
      return sum;
    };
    const bool starved = total("SkippedFrames = ") > 0 || total("LongDoPlays = ") * 20 > frames;

    // The frame each picture shows. Frames alike (a still scene) match a picture about as well:
    // the frame after the last one shown, or that one again, is taken when it matches within
    // half a decibel of the best.
    std::vector<int> shown;
    std::vector<uint8_t> picture;
    int width = 0;
    int height = 0;
    for (int n = 1; followedpictures::ReadPicture(directory, n, &picture, &width, &height); ++n) {
      mediareference::Match m = mediareference::BestMatchSampled(picture, reference);
      if (shown.empty() && m.psnr < 30) continue;
      ASSERT_GE(m.psnr, 30.0) << "picture " << n;
      const int before = shown.empty() ? -1 : shown.back();
      for (int candidate : {before + 1, before}) {
        if (candidate < 0 || candidate >= int(reference.rgb.size()) || candidate == m.frame) continue;
        if (mediareference::Psnr(picture, reference.rgb[size_t(candidate)]) >= m.psnr - 0.5) {
          m.frame = candidate;
          break;
        }
      }
      shown.push_back(m.frame);
    }
    ASSERT_FALSE(shown.empty()) << output;
    std::string all;
    for (int frame : shown) all += std::to_string(frame) + " ";
    // Start-up: the first frame stays while the buffer fills, and the video may catch up with
    // the sound once that starts playing; counted from the tenth frame on.
    size_t from = 1;
    while (from < shown.size() && shown[from - 1] < 10) ++from;
    size_t to = from;
    while (to < shown.size() && shown[to] != int(reference.rgb.size()) - 1) ++to;
    ASSERT_LT(to, shown.size()) << "the last frame is never shown: " << all;
    int repeats = 0;
    int skips = 0;
    std::string seen;
    for (size_t i = from; i <= to; ++i) {
      seen += std::to_string(shown[i]) + " ";
      ASSERT_GE(shown[i], shown[i - 1]) << "went back: " << seen;
      if (shown[i] == shown[i - 1]) ++repeats;
      if (shown[i] > shown[i - 1] + 1) ++skips;
    }
    const int stageFrames = int(to - from + 1);
    std::printf("%s: %d stage frames, %d repeat a frame, %d pass one over; frames %s\n", c.name, stageFrames, repeats,
                skips, seen.c_str());
    const bool steady = (repeats + skips) * 20 <= stageFrames;
    if (steady) break;
    if (attempt < attempts) continue;
    // A busy machine's late ticks move a picture by a frame now and then, not every other one:
    // a third of the frames repeating or passing one over is the player's fault all the same.
    if (starved && (repeats + skips) * 3 <= stageFrames) {
      std::printf("%s: the machine was too busy for the stage's pace (%ld frames skipped, %ld long ticks)\n", c.name,
                  total("SkippedFrames = "), total("LongDoPlays = "));
    } else {
      ADD_FAILURE() << "frames " << seen;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rate30, RunnerNetStreamCadenceTest,
    ::testing::Values(CadenceCase{"SorensonMp3RealTime", "sorenson30_mp3.flv", true, false},
                      CadenceCase{"SorensonMp3FreeRunning", "sorenson30_mp3.flv", true, true},
                      CadenceCase{"SorensonRealTime", "sorenson30_mp3.flv", false, false},
                      CadenceCase{"SorensonFreeRunning", "sorenson30_mp3.flv", false, true},
                      CadenceCase{"Vp6Mp3RealTime", "grog_vp6_2s.flv", true, false},
                      CadenceCase{"Vp6Mp3FreeRunning", "grog_vp6_2s.flv", true, true},
                      CadenceCase{"Vp6RealTime", "grog_vp6_2s.flv", false, false},
                      CadenceCase{"Vp6FreeRunning", "grog_vp6_2s.flv", false, true},
                      CadenceCase{"H264BFramesRealTime", "h264bf30_aac.flv", true, false},
                      CadenceCase{"H264BFramesFreeRunning", "h264bf30_aac.flv", true, true},
                      CadenceCase{"H264BFramesMp4RealTime", "h264bf30_aac.flv", true, false, true},
                      CadenceCase{"H264BFramesHttpRealTime", "h264bf30_aac.flv", true, false, false, true},
                      CadenceCase{"H264BFramesRtmpRealTime", "h264bf30_aac.flv", true, false, false, false, true},
                      CadenceCase{"H264BFramesMp4RtmpRealTime", "h264bf30_aac.flv", true, false, true, false, true}),
    [](const ::testing::TestParamInfo<CadenceCase>& info) { return std::string(info.param.name); });

// A clip that plays the stream's sound (attachAudio) and whose Sound object is set to half
// volume halves every sample of the stream's sound: the 16-bit PCM file's recording matches
// the file's samples halved.
TEST(RunnerNetStreamSoundTest, AClipsSoundVolumeHalvesTheStreamItPlays) {
  const std::string file = "flv_sorenson_pcms16le.flv";
  const FileReference reference = ReferenceOf(file);
  ASSERT_GT(reference.rate, 0);
  char pattern[] = "/tmp/vireo-netstream-sound-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string directory = made;
  runnerprocess::WriteBytes(directory + "/" + file, mediareference::ReadFile(MediaFixture(file)));
  const std::string halfVolume =
      "push 5, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
      "push \"ns\"\ngetVariable\npush 1, \"c\"\ngetVariable\npush \"attachAudio\"\ncallMethod\npop\n"
      "push \"snd\", \"c\"\ngetVariable\npush 1, \"Sound\"\nnewObject\nsetVariable\n"
      "push 50, 1, \"snd\"\ngetVariable\npush \"setVolume\"\ncallMethod\npop\n";
  runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(file, halfVolume));
  int exitCode = -1;
  const std::string output = runnerprocess::RunCommand(
      "cd '" + directory + "' && VIREO_SOUND_OUTPUT_RATES=" + std::to_string(reference.rate) + " " + VIREO_PLAY_PATH +
          " ns.swf --png none --wav ns.wav --seconds 30 --until 'status NetStream.Play.Stop' 2>&1",
      &exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  uint32_t rate = 0;
  const std::vector<int16_t> left = mediareference::WavLeft(mediareference::ReadFile(directory + "/ns.wav"), &rate);
  EXPECT_EQ(rate, uint32_t(reference.rate)) << output;
  std::vector<int16_t> half(reference.sound);
  for (int16_t& sample : half) sample = int16_t(sample / 2);
  long shift = 0;
  const double snr =
      mediareference::AlignedSnr(left, half, size_t(reference.rate) / 10, size_t(reference.rate), &shift);
  EXPECT_GE(snr, 40.0) << "aligned at " << shift << "\n" << output;
  // At full volume the recording is twice as loud: far from the halved samples.
  const double full =
      mediareference::AlignedSnr(left, reference.sound, size_t(reference.rate) / 10, size_t(reference.rate), &shift);
  EXPECT_LT(full, 10.0);
  std::printf("half volume: SNR %.1f dB against the halved file, %.1f dB against the file\n", snr, full);
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
}

// H.264 through the host's stream player, played in real time and running free: at the same
// movie frame the stream's time is the same both ways (within the three frames of the movie a
// loaded machine may start the stream later in real time), and in real time currentFps counts
// the frames the player shows (15 a second), as the runner's summary counts them among those drawn.
TEST(RunnerStreamPlayerClockTest, TheStreamsTimeIsTheSameRunningFreeAndTheFramesShownAreCounted) {
  char pattern[] = "/tmp/vireo-stream-clock-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string directory = made;
  const std::string file = "live_h264_aac.flv";  // 4 s at 15 frames a second
  runnerprocess::WriteBytes(directory + "/" + file,
                            mediareference::ReadFile(std::string(VIREO_TEST_DATA_DIR) + "/" + file));
  // Every frame of the movie (24 a second) traces "f <n> <time> <currentFps>".
  const std::string perFrame =
      "push \"n\", 0\nsetVariable\n"
      "push \"_root\"\ngetVariable\npush \"onEnterFrame\"\nfunction2 () {\n"
      "push \"n\"\npush \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
      "push \"f \"\npush \"n\"\ngetVariable\nadd2\npush \" \"\nadd2\n"
      "push \"ns\"\ngetVariable\npush \"time\"\ngetMember\nadd2\npush \" \"\nadd2\n"
      "push \"ns\"\ngetVariable\npush \"currentFps\"\ngetMember\nadd2\ntrace\n}\nsetMember\n";
  runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(file, perFrame));
  struct Mark {
    double time = -1;
    int fps = -1;
  };
  auto play = [&](const std::string& option, std::string* output) {
    int exitCode = -1;
    *output = runnerprocess::RunCommand(
        "cd '" + directory + "' && " + VIREO_PLAY_PATH + " ns.swf --png none --frames 96 " + option + " 2>&1",
        &exitCode);
    EXPECT_EQ(exitCode, 0) << *output;
    std::map<int, Mark> marks;
    for (const std::string& line : runnerprocess::TracedLines(*output)) {
      int frame = 0;
      Mark mark;
      if (std::sscanf(line.c_str(), "f %d %lf %d", &frame, &mark.time, &mark.fps) == 3) marks[frame] = mark;
    }
    return marks;
  };
  std::string realOutput;
  std::string freeOutput;
  std::map<int, Mark> real = play("", &realOutput);
  std::map<int, Mark> free = play("--free-running", &freeOutput);
  for (int frame : {24, 48, 72, 95}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(real.count(frame) && free.count(frame)) << realOutput << freeOutput;
    const double movieTime = frame / 24.0;
    EXPECT_NEAR(real[frame].time, movieTime, 0.25) << "real time";
    EXPECT_NEAR(free[frame].time, movieTime, 0.25) << "running free";
    EXPECT_NEAR(free[frame].time, real[frame].time, 3 / 24.0);
    std::printf("frame %d: time %.3f in real time, %.3f running free; currentFps %d\n", frame, real[frame].time,
                free[frame].time, real[frame].fps);
  }
  for (int frame : {48, 72}) EXPECT_NEAR(real[frame].fps, 15, 2) << "frame " << frame;
  // The summary counts the frames at which the stream player drew a picture (some 60 of these 96
  // frames show a new one; fewer on a loaded machine, whose player thread presents late), not only
  // the engine's few.
  const size_t at = realOutput.find(" frames, ");
  ASSERT_NE(at, std::string::npos) << realOutput;
  EXPECT_GE(std::atoi(realOutput.c_str() + at + 9), 20) << realOutput.substr(at);
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
}

// An FLV whose times pass 2^24 ms (16777.216 s), as every live stream older than four and a half
// hours, or ffmpeg's -output_ts_offset: the top byte of each time sits in the tag's extended byte.
// From a file, over HTTP and from nginx's RTMP module (which sends the decoder configurations at
// time 0 and the media at the file's own times), H.264 on the host's stream player and decoded by
// the engine, and Sorenson drawn by the engine, the stream's time goes on past 16777.216 s and the
// pictures keep changing after it. A file whose times start at 100 s, far from 0 but short of the
// extended byte, plays on the same way. (The engine's clock once started at the configurations' 0,
// and nginx held the media back for as long as their times were ahead of 0.)
struct LongTimeCase {
  const char* name;
  const char* file;   // in the runner's video data
  const char* shell;  // the runner's --shell, or empty
  bool http;
  bool rtmp = false;        // a recorded stream of nginx's RTMP module
  double offset = 16775.5;  // the time of the file's first frame, in seconds
};

class RunnerNetStreamLongTimeTest : public ::testing::TestWithParam<LongTimeCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-netstream-longtime-XXXXXX";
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

// Every frame of the movie traces "f <n> <time>".
const char kTimeEveryFrame[] =
    "push \"n\", 0\nsetVariable\n"
    "push \"_root\"\ngetVariable\npush \"onEnterFrame\"\nfunction2 () {\n"
    "push \"n\"\npush \"n\"\ngetVariable\npush 1\nadd2\nsetVariable\n"
    "push \"f \"\npush \"n\"\ngetVariable\nadd2\npush \" \"\nadd2\n"
    "push \"ns\"\ngetVariable\npush \"time\"\ngetMember\nadd2\ntrace\n}\nsetMember\n";

TEST_P(RunnerNetStreamLongTimeTest, TheTimeAndThePicturesGoOnPast16777Seconds) {
  const LongTimeCase& c = GetParam();
  runnerprocess::WriteBytes(directory + "/clip.flv",
                            mediareference::ReadFile(std::string(VIREO_TEST_DATA_DIR) + "/video/" + c.file));
  // The four-second clip from the offset: from 16775.5 s it crosses 2^24 ms 1.7 s in.
  int made = -1;
  const std::string said = runnerprocess::RunCommand(
      "cd '" + directory + "' && ffmpeg -nostdin -v error -i clip.flv -c copy -output_ts_offset " +
          std::to_string(c.offset) + " long.flv 2>&1",
      &made);
  ASSERT_EQ(made, 0) << said;
  std::string url = "long.flv";
  std::string application;
  if (c.http) {
    ASSERT_TRUE(server.StartPython(netstreamhttp::kServer, {directory, "400000", "nolength"})) << server.Output();
    url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + url;
  } else if (c.rtmp) {
    ASSERT_TRUE(server.StartNginx(NginxRtmpVodConfig(directory), true)) << server.Output();
    application = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/vod";
  }
  runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(url, kTimeEveryFrame, 0x1800, application));
  std::string command = "cd '" + directory + "' && " + VIREO_PLAY_PATH + " ns.swf --png every --out out --frames 96";
  if (c.shell[0]) command += std::string(" --shell '") + c.shell + "'";
  int exitCode = -1;
  const std::string output = runnerprocess::RunCommand(command + " 2>&1", &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  double last = 0;
  int crossed = 0;  // the first frame whose time is past 2^24 ms
  for (const std::string& line : runnerprocess::TracedLines(output)) {
    int frame = 0;
    double time = 0;
    if (std::sscanf(line.c_str(), "f %d %lf", &frame, &time) != 2) continue;
    EXPECT_GE(time, last - 0.001) << "frame " << frame << "\n" << output;
    last = time;
    if (crossed == 0 && time > c.offset + 1.8) crossed = frame;
  }
  ASSERT_GT(crossed, 0) << "the time stays at " << last << "\n" << output;
  // nginx is sought back to the play's start to send the recording at its pace: the script, which
  // made no seek, hears of none.
  EXPECT_EQ(output.find("NetStream.Seek.Notify"), std::string::npos) << output;
  EXPECT_GT(last, c.offset + 2.5) << output;
  // The pictures after the crossing: at least six different ones.
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> picture;
  int width = 0;
  int height = 0;
  for (int n = crossed; n <= 96 && followedpictures::ReadPicture(directory, n, &picture, &width, &height); ++n) {
    if (pictures.empty() || picture != pictures.back()) pictures.push_back(picture);
  }
  EXPECT_GE(pictures.size(), size_t(6)) << "time at the end " << last << output;
  std::printf("%s: time past %.1f s at frame %d, %.3f at the end, %zu pictures after\n", c.name, c.offset + 1.8,
              crossed, last, pictures.size());
}

INSTANTIATE_TEST_SUITE_P(
    Flv, RunnerNetStreamLongTimeTest,
    ::testing::Values(LongTimeCase{"StreamPlayerFile", "h264bf30_aac.flv", "", false},
                      LongTimeCase{"StreamPlayerHttp", "h264bf30_aac.flv", "", true},
                      LongTimeCase{"SorensonFile", "sorenson30_mp3.flv", "", false},
                      LongTimeCase{"StreamPlayerRtmp", "h264bf30_aac.flv", "", false, true},
                      LongTimeCase{"StreamPlayerRtmpFrom100s", "h264bf30_aac.flv", "", false, true, 100},
                      LongTimeCase{"EngineH264File", "h264bf30_aac.flv", "nvideo h264 sw", false},
                      LongTimeCase{"EngineH264FileFrom100s", "h264bf30_aac.flv", "nvideo h264 sw", false, false, 100},
                      LongTimeCase{"EngineH264Rtmp", "h264bf30_aac.flv", "nvideo h264 sw", false, true},
                      LongTimeCase{"EngineH264RtmpFrom100s", "h264bf30_aac.flv", "nvideo h264 sw", false, true, 100}),
    [](const ::testing::TestParamInfo<LongTimeCase>& info) { return std::string(info.param.name); });

// Played without options, a plain movie, one with VP6 video and ones that play H.264 (through
// the host's stream player, and decoded by the engine when the shell asks for it) print nothing
// on standard error but the summary, and the summary counts no warnings: a machine without a
// hardware decoder, a decoder made and flushed, and frames decoded are no failures.
TEST(RunnerQuietTest, APlayedMovieSaysOnlyItsSummary) {
  char pattern[] = "/tmp/vireo-quiet-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string directory = made;
  const std::string h264 = "flv_h264_aac.flv";
  runnerprocess::WriteBytes(directory + "/" + h264, mediareference::ReadFile(MediaFixture(h264)));
  runnerprocess::WriteBytes(directory + "/ns.swf", StreamMovie(h264));
  const struct {
    const char* what;
    std::string arguments;
    std::string before;  // the lines before the summary: the shell's answer to a command given
  } cases[] = {
      {"plain", std::string("'") + VIREO_SAMPLE_PATH + "'", ""},
      {"VP6", "'" + std::string(VIREO_TEST_DATA_DIR) + "/video/swf_vp6_mp3.swf'", ""},
      {"H.264", "ns.swf", ""},
      {"H.264 decoded by the engine", "--shell 'nvideo h264 sw' ns.swf",
       "On2: Use sw. Sorenson: Use sw. H264: Use sw\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int exitCode = -1;
    // Standard error alone; the movie's own lines go to standard output.
    const std::string err = runnerprocess::RunCommand(
        "cd '" + directory + "' && " + VIREO_PLAY_PATH + " " + c.arguments + " 2>&1 >/dev/null", &exitCode);
    ASSERT_EQ(exitCode, 0) << err;
    EXPECT_EQ(err.compare(0, c.before.size() + 19, c.before + "vireo-play: played "), 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1 + std::count(c.before.begin(), c.before.end(), '\n')) << err;
    EXPECT_NE(err.find(", 0 errors and 0 warnings from the player\n"), std::string::npos) << err;
  }
  EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
}

}  // namespace runnernetstreampicture
