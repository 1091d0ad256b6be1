// Video embedded in movies, played by the runner as a user would: every picture it writes
// matches libavcodec's decode of the same frame (whose MD5s equal ffmpeg's framemd5 of the
// file), and a seek back between two key frames shows the frame it went to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MediaReference.h"
#include "RunnerProcess.h"
#include "swf/SwfWriter.h"

namespace runnervideo {

using mediareference::FrameMd5s;
using mediareference::Psnr;
using mediareference::ReadFile;
using mediareference::ReadPngRGB;
using mediareference::Reference;

const std::string kData = std::string(VIREO_TEST_DATA_DIR) + "/video/";

struct SwfTagView {
  uint16_t code;
  size_t start;  // of the header
  size_t body;
  size_t length;
};

// The top-level tags of an uncompressed movie.
std::vector<SwfTagView> TagsOf(const std::vector<uint8_t>& swf, size_t* headerEnd) {
  std::vector<SwfTagView> tags;
  if (swf.size() < 9 || swf[0] != 'F') return tags;
  size_t rectBytes = (5 + 4 * (swf[8] >> 3) + 7) / 8;
  size_t pos = 8 + rectBytes + 4;
  *headerEnd = pos;
  while (pos + 2 <= swf.size()) {
    uint16_t codeLength = uint16_t(swf[pos] | swf[pos + 1] << 8);
    size_t head = 2;
    size_t length = codeLength & 0x3F;
    if (length == 0x3F) {
      if (pos + 6 > swf.size()) break;
      length =
          size_t(swf[pos + 2]) | size_t(swf[pos + 3]) << 8 | size_t(swf[pos + 4]) << 16 | size_t(swf[pos + 5]) << 24;
      head = 6;
    }
    if (pos + head + length > swf.size()) break;
    tags.push_back({uint16_t(codeLength >> 6), pos, pos + head, length});
    if ((codeLength >> 6) == 0) break;
    pos += head + length;
  }
  return tags;
}

struct VideoStream {
  uint8_t codec = 0;
  int width = 0;
  int height = 0;
  std::map<int, std::vector<uint8_t>> frames;  // by frame number
};

VideoStream StreamOf(const std::vector<uint8_t>& swf) {
  VideoStream stream;
  size_t headerEnd = 0;
  for (const SwfTagView& tag : TagsOf(swf, &headerEnd)) {
    const uint8_t* b = swf.data() + tag.body;
    if (tag.code == 60 && tag.length >= 10) {
      stream.width = b[4] | b[5] << 8;
      stream.height = b[6] | b[7] << 8;
      stream.codec = b[9];
    } else if (tag.code == 61 && tag.length > 4) {
      stream.frames[b[2] | b[3] << 8] = std::vector<uint8_t>(b + 4, b + tag.length);
    }
  }
  return stream;
}

// libavcodec's decode of every frame (the embedded frames carry no FLV header bytes).
Reference Decode(const VideoStream& stream) {
  std::vector<mediareference::Packet> packets;
  for (const auto& entry : stream.frames) packets.push_back({entry.second, 0, false});
  return mediareference::DecodeVideo(stream.codec, packets);
}

std::string TempDir() {
  char pattern[] = "/tmp/vireo-runner-video-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

std::string Picture(const std::string& directory, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
  return directory + name;
}

struct MovieCase {
  const char* name;
  int frames;
  const char* movie;  // beside the test's data when null (relative to the tests folder otherwise)
};

class RunnerVideoTest : public ::testing::TestWithParam<MovieCase> {};

// Picture k of the runner shows the movie's frame k, whose video frame is k - 1.
TEST_P(RunnerVideoTest, EveryPictureMatchesTheReferenceDecodeOfItsFrame) {
  const MovieCase& c = GetParam();
  const std::string movie =
      c.movie ? std::string(VIREO_TEST_DATA_DIR) + "/../../../" + c.movie : kData + c.name + ".swf";
  const VideoStream stream = StreamOf(ReadFile(movie));
  ASSERT_EQ(int(stream.frames.size()), c.frames);
  const Reference reference = Decode(stream);
  ASSERT_EQ(reference.md5s, FrameMd5s(kData + c.name + ".framemd5")) << "libavcodec and ffmpeg disagree";

  const std::string directory = TempDir();
  ASSERT_FALSE(directory.empty());
  int exitCode = -1;
  std::string output =
      runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames " + std::to_string(c.frames) +
                                    " --png every --out '" + directory + "' '" + movie + "' 2>&1",
                                &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  // Pictures are named by the frame they show; a frame the player skips to keep time (a loaded
  // machine) has none, and the rest must still match.
  double worst = 99;
  int worstFrame = 0;
  int pictures = 0;
  for (int frame = 1; frame <= c.frames; ++frame) {
    if (access(Picture(directory, frame).c_str(), F_OK) != 0) continue;
    ++pictures;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> picture = ReadPngRGB(Picture(directory, frame), &width, &height);
    ASSERT_EQ(width, stream.width) << "picture " << frame;
    ASSERT_EQ(height, stream.height) << "picture " << frame;
    double psnr = Psnr(picture, reference.rgb[size_t(frame - 1)]);
    if (psnr < worst) {
      worst = psnr;
      worstFrame = frame;
    }
  }
  // A loaded machine skips frames to keep the sound's time; most are still pictured.
  EXPECT_GE(pictures * 3, c.frames) << "only " << pictures << " pictures";
  RecordProperty("worst_psnr_db", std::to_string(worst));
  std::printf("%s: %d pictures, worst PSNR %.2f dB (picture %d)\n", c.name, pictures, worst, worstFrame);
  EXPECT_GE(worst, 30.0) << "picture " << worstFrame;
  std::system(("rm -rf '" + directory + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Movies, RunnerVideoTest,
                         ::testing::Values(MovieCase{"swf_sorenson_mp3", 30, nullptr},
                                           MovieCase{"swf_vp6_mp3", 60, nullptr},
                                           MovieCase{"ffmpeg_flv1_mp3", 5, "engine/core/data/ffmpeg_flv1_mp3.swf"},
                                           MovieCase{"sine440_mp3", 10, "tools/runner/data/sine440_mp3.swf"}),
                         [](const ::testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

// A writer-made movie with the Sorenson movie's video: its script goes back from frame 20 to
// frame 10, whose video frame 9 lies between the key frames 0 and 12; decoding starts over at
// frame 0 and the picture is frame 9's.
TEST(RunnerVideoSeekTest, GoingBackShowsTheFrameDecodedFromTheEarlierKeyFrame) {
  const std::vector<uint8_t> file = ReadFile(kData + "swf_sorenson_mp3.swf");
  const VideoStream stream = StreamOf(file);
  const Reference reference = Decode(stream);
  ASSERT_EQ(reference.rgb.size(), 30u);
  const int kBackTo = 10;  // the frame gone back to; its video frame is kBackTo - 1
  const int kFrom = 20;

  swf::SwfMovie movie(6, swf::Rect{0, 0, 320 * 20, 240 * 20}, 0x0F00);
  swf::VideoStreamDefinition definition;
  definition.id = 1;
  definition.frameCount = 30;
  definition.width = 320;
  definition.height = 240;
  definition.codecId = 2;
  movie.Add(swf::DefineVideoStream(definition));
  for (int frame = 1; frame <= kFrom; ++frame) {
    swf::Placement placement;
    placement.depth = 1;
    placement.ratio = uint16_t(frame - 1);
    if (frame == 1) {
      placement.characterId = 1;
    } else {
      placement.move = true;
    }
    movie.Add(swf::PlaceObject2(placement));
    movie.Add(swf::VideoFrame(1, uint16_t(frame - 1), stream.frames.at(frame - 1)));
    if (frame == kFrom) {
      // GotoFrame (0-based) and Stop.
      movie.Add(swf::DoAction(swf::Bytes{0x81, 0x02, 0x00, uint8_t(kBackTo - 1), 0x00, 0x07, 0x00}));
    }
    movie.Add(swf::ShowFrame());
  }
  const std::string directory = TempDir();
  ASSERT_FALSE(directory.empty());
  const std::string path = directory + "/seek.swf";
  runnerprocess::WriteBytes(path, movie.Write());
  int exitCode = -1;
  std::string output =
      runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames " + std::to_string(kFrom + 2) +
                                    " --png every --out '" + directory + "/out' '" + path + "' 2>&1",
                                &exitCode);
  ASSERT_EQ(exitCode, 0) << output;
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> before = ReadPngRGB(Picture(directory + "/out", kFrom - 1), &width, &height);
  EXPECT_GE(Psnr(before, reference.rgb[kFrom - 2]), 30.0);
  const std::vector<uint8_t> after = ReadPngRGB(Picture(directory + "/out", kFrom + 1), &width, &height);
  ASSERT_EQ(width, 320);
  EXPECT_GE(Psnr(after, reference.rgb[kBackTo - 1]), 30.0);
  // Not a picture the seek could have left standing.
  EXPECT_LT(Psnr(after, reference.rgb[kFrom - 1]), 30.0);
  EXPECT_LT(Psnr(after, reference.rgb[0]), 30.0);
  std::system(("rm -rf '" + directory + "'").c_str());
}

}  // namespace runnervideo
