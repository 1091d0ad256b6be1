// FLV files played through the whole chain (threaded feeder, codec player, the stand-in's raw
// player): what the raw player recorded, what it decoded and presented, and the events it raised.
#include <dirent.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "FlvTags.h"
#include "StreamTestSupport.h"
#include "StreamerChain.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace streamtest {
namespace {

// Far beyond any stream's end: every picture is due at once, so the stream plays at decoding speed.
const sp::Time kFarAhead = sp::Time(1000) * 1000 * 1000 * 1000;
const std::chrono::seconds kPlayLimit(60);

// Keeps the events the outermost player passes on, and signals the end of the stream.
class EventLog : public sp::Notifier {
 public:
  EventLog() : sp::Notifier(sp::kEventStateChanged | sp::kEventFrameSize | sp::kEventEndOfStream) {}
  void Notify(const sp::Notification& notification) override {
    std::lock_guard<std::mutex> guard(m_lock);
    events.insert(notification.event);
    if (notification.event == sp::kEventStateChanged) states.push_back(notification.state);
    if (notification.event == sp::kEventFrameSize) {
      width = notification.width;
      height = notification.height;
    }
    m_changed.notify_all();
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kPlayLimit, [this] { return events.count(sp::kEventEndOfStream) != 0; });
  }

  std::set<uint32_t> events;
  std::vector<uint32_t> states;
  uint32_t width = 0;
  uint32_t height = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
};

// The MD5 of every presented picture, and copies of the output plane for chosen frame numbers.
class PresentLog : public sp::PresentObserver {
 public:
  PresentLog(TestPlane* plane, uint32_t framesPerSecond, std::set<uint32_t> kept)
      : m_plane(plane), m_rate(framesPerSecond), m_kept(kept) {}
  void OnFramePresented(sp::StreamPlayer*, const sp::PresentedFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_lock);
    md5s.push_back(PictureMd5(frame.plane, frame.stride, frame.width, frame.height));
    int64_t milliseconds = frame.pts / 1000000;
    uint32_t number = uint32_t((milliseconds * m_rate + 500) / 1000);
    if (m_kept.count(number) != 0) planes[number] = m_plane->Pixels();
  }

  std::vector<std::string> md5s;
  std::map<uint32_t, std::vector<uint32_t>> planes;

 private:
  std::mutex m_lock;
  TestPlane* m_plane;
  uint32_t m_rate;
  std::set<uint32_t> m_kept;
};

// Where the raw player puts the pictures: the whole of the clip's 320 x 240 on the plane's corner.
struct VideoRegion {
  sp::Rect destination = {0, 0, 320, 240};
  sp::Rect source = {0, 0, 320, 240};
};

// At each presented picture, compares the plane with the picture libswscale makes of the frame for
// the region (bicubic, to bgra) placed on the plane, the pixels outside it untouched.
class RegionCheck : public sp::PresentObserver {
 public:
  static const uint32_t kUntouched = 0x5A3C1E0Fu;

  RegionCheck(TestPlane* plane, VideoRegion region) : m_plane(plane), m_region(region) {}
  ~RegionCheck() { sws_freeContext(m_scaler); }

  void OnFramePresented(sp::StreamPlayer*, const sp::PresentedFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++presented;
    const sp::Rect& to = m_region.destination;
    const sp::Rect& from = m_region.source;
    m_scaler = sws_getCachedContext(m_scaler, from.width, from.height, AV_PIX_FMT_YUV420P, to.width, to.height,
                                    AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) return;
    const uint8_t* planes[4] = {frame.plane[0] + size_t(from.y) * size_t(frame.stride[0]) + size_t(from.x),
                                frame.plane[1] + size_t(from.y / 2) * size_t(frame.stride[1]) + size_t(from.x / 2),
                                frame.plane[2] + size_t(from.y / 2) * size_t(frame.stride[2]) + size_t(from.x / 2),
                                nullptr};
    const int strides[4] = {frame.stride[0], frame.stride[1], frame.stride[2], 0};
    // Room past the last row, in case the converter writes a row's last block whole.
    std::vector<uint32_t> picture(size_t(to.width) * size_t(to.height) + 64);
    uint8_t* target[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {to.width * 4, 0, 0, 0};
    sws_scale(m_scaler, planes, strides, 0, from.height, target, targetStrides);
    const std::vector<uint32_t>& pixels = m_plane->Pixels();
    const int32_t width = int32_t(m_plane->GetWidth());
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int32_t x = int32_t(i % size_t(width)) - to.x;
      const int32_t y = int32_t(i / size_t(width)) - to.y;
      const bool inside = x >= 0 && y >= 0 && x < to.width && y < to.height;
      const uint32_t expected = inside ? picture[size_t(y) * size_t(to.width) + size_t(x)] : kUntouched;
      if (pixels[i] != expected) ++wrong;
    }
  }

  int presented = 0;
  size_t wrong = 0;

 private:
  std::mutex m_lock;
  TestPlane* m_plane;
  VideoRegion m_region;
  SwsContext* m_scaler = nullptr;
};

struct PlayedStream {
  std::string directory;
  std::vector<FlvTag> tags;
};

// Plays the file through the chain into a recording raw player of the module, to its end.
void PlayThroughChain(const std::string& file, sp::VideoType video, sp::AudioType audio, StreamPlayerModule& module,
                      TestPlane* plane, EventLog* events, PlayedStream* played,
                      const VideoRegion& region = VideoRegion()) {
  played->directory = MakeTempDirectory(file);
  ASSERT_FALSE(played->directory.empty());
  played->tags = ReadFlvTags(DataPath(file));
  ASSERT_FALSE(played->tags.empty());
  module->SetRecordDirectory(played->directory.c_str());
  sp::VideoDescriptor videoDescriptor = {uint32_t(video), nullptr, 320, 240, 0};
  sp::AudioDescriptor audioDescriptor = {uint32_t(audio), 0};
  sp::StreamPlayer* raw = module->CreateStreamPlayer(&videoDescriptor, &audioDescriptor);
  module->SetRecordDirectory(nullptr);
  ASSERT_NE(raw, nullptr);
  raw->SetOutputPlane(plane);
  raw->SetVideoRegion(region.destination, region.source);
  TestStage stage;
  glint::StreamerChain chain;
  ASSERT_TRUE(glint::InitStreamerChain(stage, *raw, TestKernel(), &chain));
  ASSERT_NE(chain.threadedPlayer, nullptr);
  sp::StreamPlayer* player = chain.Outermost(raw);
  player->AddNotifier(events);
  player->Play(kFarAhead, false);
  for (const FlvTag& tag : played->tags) {
    sp::Time time = sp::Time(tag.milliseconds) * 1000000;
    if (tag.type == 9)
      player->SendVideoES(&time, tag.payload.data(), uint32_t(tag.payload.size()),
                          sp::VideoFrameType((tag.payload[0] >> 4) - 1));
    else
      player->SendAudioES(&time, tag.payload.data(), uint32_t(tag.payload.size()));
  }
  // The end may be told only once the feeders have passed everything on.
  auto deadline = std::chrono::steady_clock::now() + kPlayLimit;
  while (chain.threadedPlayer->CachedBytes(sp::kStreamerVideo) +
                 chain.threadedPlayer->CachedBytes(sp::kStreamerAudio) !=
             0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  player->NotifyEOF();
  EXPECT_TRUE(events->WaitForEnd()) << file << " did not reach its end";
  player->RemoveNotifier(events);
  glint::DestroyStreamerChain(&chain);
  module->DestroyStreamPlayer(raw);
}

// The path of the file in the directory whose name ends in the suffix (the module numbers its
// players and outputs as it likes); empty when there is none.
std::string FindFile(const std::string& directory, const std::string& suffix) {
  std::string found;
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return found;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found = directory + "/" + name;
  }
  closedir(folder);
  return found;
}

std::vector<uint8_t> Recorded(const PlayedStream& played, const char* kind, const char* extension) {
  std::string path = FindFile(played.directory, std::string("-") + kind + "." + extension);
  return path.empty() ? std::vector<uint8_t>() : ReadFile(path);
}

double Psnr(const std::vector<uint32_t>& plane, const std::vector<uint8_t>& rgba) {
  double squared = 0;
  size_t samples = 0;
  for (size_t i = 0; i < plane.size() && i * 4 + 3 < rgba.size(); ++i) {
    const uint8_t* bgra = reinterpret_cast<const uint8_t*>(&plane[i]);
    const uint8_t* expected = &rgba[i * 4];
    const int differences[3] = {bgra[2] - expected[0], bgra[1] - expected[1], bgra[0] - expected[2]};
    for (int difference : differences) squared += double(difference) * difference;
    samples += 3;
  }
  if (samples == 0) return 0;
  double mse = squared / double(samples);
  return mse == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
}

class StandInPlaybackTest : public ::testing::Test {
 protected:
  StreamPlayerModule module;
};

// The signal-to-noise ratio of the heard samples against the reference, at the offset (within a
// few thousand samples) where they agree best.
double AlignedSnr(const std::vector<int16_t>& heard, const std::vector<float>& reference) {
  double best = -1000;
  // Nearest offsets first: the search ends as soon as they agree well.
  for (long step = 0; step <= 2 * 4096; ++step) {
    long offset = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      long at = long(i) + offset;
      double expected = double(reference[i]) * 32768.0;
      double got = at >= 0 && at < long(heard.size()) ? heard[size_t(at)] : 0.0;
      signal += expected * expected;
      noise += (got - expected) * (got - expected);
    }
    double snr = noise == 0 ? 200.0 : 10.0 * log10(signal / noise);
    best = std::max(best, snr);
    if (best > 60) break;
  }
  return best;
}

TEST_F(StandInPlaybackTest, H264ChainRecordsAnnexBAndAdtsAndPresentsEveryFrame) {
  ASSERT_NE(module.get(), nullptr);
  TestPlane plane(320, 240);
  EventLog events;
  PresentLog presented(&plane, 15, {0, 15, 29});
  module->SetPresentObserver(&presented);
  std::string sound = MakeTempDirectory("h264_sound");
  ASSERT_FALSE(sound.empty());
  setenv(kx::ddk::kSoundOutputWavVariable, (sound + "/heard.wav").c_str(), 1);
  PlayedStream played;
  PlayThroughChain("flv_h264_aac.flv", sp::kVideoTypeH264, sp::kAudioTypeAAC, module, &plane, &events, &played);
  unsetenv(kx::ddk::kSoundOutputWavVariable);
  module->SetPresentObserver(nullptr);

  // What was heard is the decode of the ADTS stream, which is ffmpeg's decode (checked below).
  std::vector<int16_t> heard;
  uint32_t rate = 0;
  uint32_t channels = 0;
  ASSERT_TRUE(ReadWav16(FindFile(sound, ".wav"), &heard, &rate, &channels));
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 1u);
  std::vector<float> reference = DecodeAdtsSamples(Recorded(played, "audio", "aac"));
  ASSERT_EQ(reference.size(), 88u * 1024u);
  EXPECT_GE(heard.size(), reference.size());
  EXPECT_GE(AlignedSnr(heard, reference), 40.0);

  std::vector<std::string> videoReference = ReadFrameMd5s(DataPath("h264_video.framemd5"));
  ASSERT_EQ(videoReference.size(), 30u);
  EXPECT_EQ(DecodeAnnexBFrameMd5s(Recorded(played, "video", "h264")), videoReference);
  EXPECT_EQ(DecodeAdtsFrameMd5s(Recorded(played, "audio", "aac")), ReadFrameMd5s(DataPath("h264_audio.framemd5")));
  EXPECT_EQ(presented.md5s, videoReference);

  const std::pair<uint32_t, const char*> references[] = {
      {0, "h264_bgra_1.png"}, {15, "h264_bgra_2.png"}, {29, "h264_bgra_3.png"}};
  for (const auto& reference : references) {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(ReadPngRgba(DataPath(reference.second), &rgba, &width, &height));
    ASSERT_EQ(width * height, 320u * 240u);
    ASSERT_EQ(presented.planes.count(reference.first), 1u) << "frame " << reference.first;
    EXPECT_GE(Psnr(presented.planes[reference.first], rgba), 40.0) << "frame " << reference.first;
  }
  EXPECT_EQ(events.events, (std::set<uint32_t>{sp::kEventStateChanged, sp::kEventFrameSize, sp::kEventEndOfStream}));
  EXPECT_EQ(events.width, 320u);
  EXPECT_EQ(events.height, 240u);
  ASSERT_FALSE(events.states.empty());
  EXPECT_EQ(events.states.front(), uint32_t(sp::kPlayerPlaying));
  EXPECT_EQ(events.states.back(), uint32_t(sp::kPlayerEnded));
}

// Whether the region is wholly on the plane or not, its rows aligned or not, its width a multiple of
// the converter's blocks or not, scaled or cropped: each picture is the converter's own for the
// region, and no pixel beside it changes.
TEST_F(StandInPlaybackTest, PicturesCoverTheirRegionOnThePlaneAndNothingBesideIt) {
  ASSERT_NE(module.get(), nullptr);
  struct Case {
    const char* name;
    VideoRegion region;
  } cases[] = {
      {"whole plane, scaled up", {{0, 0, 352, 272}, {0, 0, 320, 240}}},
      {"inside, same size", {{16, 16, 320, 240}, {0, 0, 320, 240}}},
      {"inside, scaled down", {{32, 8, 160, 120}, {0, 0, 320, 240}}},
      {"inside, cropped", {{16, 4, 160, 120}, {80, 60, 160, 120}}},
      {"inside, cropped from an odd corner", {{16, 4, 160, 120}, {81, 61, 160, 120}}},
      {"inside, same size, odd height", {{16, 16, 320, 239}, {0, 0, 320, 239}}},
      {"inside, odd width and corner", {{3, 5, 157, 117}, {0, 0, 320, 240}}},
      {"inside, unaligned corner", {{1, 2, 320, 240}, {0, 0, 320, 240}}},
      {"over the top left", {{-48, -20, 320, 240}, {0, 0, 320, 240}}},
      {"over the bottom right", {{64, 100, 320, 240}, {0, 0, 320, 240}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlane plane(352, 272);
    plane.Fill(RegionCheck::kUntouched);
    EventLog events;
    RegionCheck check(&plane, c.region);
    module->SetPresentObserver(&check);
    PlayedStream played;
    // No sound: the stream ends with its last picture, not after two seconds of listening.
    PlayThroughChain("flv_h264_aac.flv", sp::kVideoTypeH264, sp::kAudioTypeNone, module, &plane, &events, &played,
                     c.region);
    module->SetPresentObserver(nullptr);
    EXPECT_EQ(check.presented, 30);
    EXPECT_EQ(check.wrong, 0u);
  }
}

// The records are the FLV payloads without their codec's header bytes, each video frame behind its
// 32-bit length; the stand-in decodes them to ffmpeg's pictures.
TEST_F(StandInPlaybackTest, VideoFramesAreLengthPrefixedWithoutTheirHeaderAndMp3LosesItsHeaderByte) {
  ASSERT_NE(module.get(), nullptr);
  struct Case {
    const char* file;
    sp::VideoType video;
    const char* extension;
    size_t headerBytes;
    const char* reference;
  } cases[] = {{"flv_sorenson_mp3.flv", sp::kVideoTypeSorenson, "flv1", 1, "sorenson_video.framemd5"},
               {"grog_vp6_2s.flv", sp::kVideoTypeVP6, "vp6", 2, "vp6_video.framemd5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestPlane plane(320, 240);
    EventLog events;
    PresentLog presented(&plane, 15, {});
    module->SetPresentObserver(&presented);
    PlayedStream played;
    PlayThroughChain(c.file, c.video, sp::kAudioTypeMP3, module, &plane, &events, &played);
    module->SetPresentObserver(nullptr);

    std::vector<uint8_t> expectedVideo;
    std::vector<uint8_t> expectedAudio;
    for (const FlvTag& tag : played.tags) {
      if (tag.type == 9) {
        uint32_t length = uint32_t(tag.payload.size() - c.headerBytes);
        const uint8_t* prefix = reinterpret_cast<const uint8_t*>(&length);
        expectedVideo.insert(expectedVideo.end(), prefix, prefix + 4);
        expectedVideo.insert(expectedVideo.end(), tag.payload.begin() + long(c.headerBytes), tag.payload.end());
      } else {
        expectedAudio.insert(expectedAudio.end(), tag.payload.begin() + 1, tag.payload.end());
      }
    }
    EXPECT_EQ(Recorded(played, "video", c.extension), expectedVideo);
    EXPECT_EQ(Recorded(played, "audio", "mp3"), expectedAudio);
    EXPECT_EQ(presented.md5s, ReadFrameMd5s(DataPath(c.reference)));
    EXPECT_EQ(events.events.count(sp::kEventEndOfStream), 1u);
  }
}

}  // namespace
}  // namespace streamtest
