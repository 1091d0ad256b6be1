// Plays writer-made movies frame after frame as fast as the engine goes, through the host
// adapter's callback table: the sample movie and a heavier 1280 x 720 one with many shapes
// (the argument: 75 to 4,800 of them; each doubling should cost no more than about twice, which
// the doublings benchmark measures with the sizes played in turns in one run).
// Reports frames per second (items_per_second) and the peak memory of the engine and process.
// A 640 x 480 Sorenson movie made by ffmpeg plays its video through the host's video decoder
// adapter and the decoder module; it also reports the ratio of its time per frame to libavcodec
// decoding the same frames plus libswscale converting them to bgra, measured in the same run:
// what playing costs beyond the decode itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "BenchStage.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "ModuleGlue.h"
#include "VireoMainstage.h"
#include "ZI_Fncs.h"
#include "kx/core/KXKernelHost.h"
#include "samplegen/SampleMovies.h"

namespace {

using benchhost::BenchStage;

// The calling thread's CPU time in seconds: what the comparison with the reference uses, so that
// other work on a busy machine does not count.
double ThreadSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long PeakResidentKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Seconds per frame of the loop that follows, for the reference comparison (0 when not asked).
double* g_playSecondsPerFrame = nullptr;

kx::core::IKXKernel* BenchKernel() {
  static kx::core::IKXKernel* kernel = [] {
    kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(k);
    return k;
  }();
  return kernel;
}

// One player on its own stage and engine block with a movie loaded and started, stepped frame by
// frame through the frames of whole passes.
class MoviePlayer {
 public:
  explicit MoviePlayer(swf::Bytes movie)
      : movie_(std::move(movie)),
        stage_(1280, 720),
        manager_(BenchKernel()),
        block_(malloc(glint::VireoMainstage::kEngineBlockSize)) {
    manager_.InitializeSIFunctionTable(false, false);
    player_ = ZI_CreatePlayer(block_, glint::VireoMainstage::kEngineBlockSize, glint::AsHostObject(&stage_),
                              manager_.GetSIFunctionTable(), glint::VireoMainstage::kPlayerCreateFlags);
    int16_t width = 0;
    int16_t height = 0;
    if (player_ != nullptr &&
        ZI_SetSWFDataBuffer(player_, "file:///bench.swf", movie_.data(), uint32_t(movie_.size()), 0, 0, 1) != 0)
      ZI_GetSWFDimensions(player_, &width, &height);
    if (width <= 0 || height <= 0) return;
    stage_.pixels.assign(size_t(width) * size_t(height), 0);
    ZI_SetFrameBuffer(player_, nullptr, width, height, uint16_t(width * 4));
    ZI_DoPlay(player_, 1);
    frames_ = ZI_NumberOfFrames(player_);
    loaded_ = true;
  }
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;
  ~MoviePlayer() {
    if (player_ != nullptr) ZI_DestroyPlayer(player_);
    free(block_);
  }

  bool Loaded() const { return loaded_; }
  uint16_t Frames() const { return frames_; }
  uint32_t PeakEngineBytes() const { return peakEngine_; }

  // Goes to the next frame (the first after the last) and draws it.
  void PlayNextFrame() {
    ZI_GoToFrame(player_, frame_, 1);
    benchmark::DoNotOptimize(ZI_DoPlay(player_, 1));
    frame_ = uint16_t(frames_ != 0 ? (frame_ + 1) % frames_ : 0);
    uint32_t used = ZI_GetStaticMemoryUsed(player_) + ZI_GetDynamicMemoryUsed(player_);
    if (used > peakEngine_) peakEngine_ = used;
  }
  // Every frame of the movie `passes` times; the thread's CPU seconds it took.
  double PlayPasses(int passes) {
    const double start = ThreadSeconds();
    for (int pass = 0; pass < passes; ++pass)
      for (uint16_t i = 0; i < std::max<uint16_t>(frames_, 1); ++i) PlayNextFrame();
    return ThreadSeconds() - start;
  }

 private:
  swf::Bytes movie_;  // the engine reads the movie from here while it plays
  BenchStage stage_;
  glint::MarqueeSIManager manager_;
  void* block_;
  PX_Object* player_ = nullptr;
  uint16_t frames_ = 0;
  uint16_t frame_ = 0;
  uint32_t peakEngine_ = 0;
  bool loaded_ = false;
};

void PlayFrames(benchmark::State& state, swf::Bytes movie) {
  MoviePlayer player(std::move(movie));
  if (!player.Loaded()) return state.SkipWithError("the engine did not load the movie");
  const double start = ThreadSeconds();
  for (auto _ : state) player.PlayNextFrame();
  if (g_playSecondsPerFrame != nullptr && state.iterations() > 0)
    *g_playSecondsPerFrame = (ThreadSeconds() - start) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["peak_engine_KB"] = double(player.PeakEngineBytes()) / 1024.0;
  state.counters["peak_rss_KB"] = double(PeakResidentKilobytes());
  state.counters["movie_frames"] = player.Frames();
}

void BM_PlaySample(benchmark::State& state) { PlayFrames(state, samplegen::SampleMovie()); }

void BM_PlayHeavy1280x720(benchmark::State& state) {
  PlayFrames(state, samplegen::HeavyMovie(int(state.range(0)), samplegen::kHeavyFrames));
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The heavy movie at each argument's number of shapes (each the double of the one before), all
// loaded before timing. An iteration is a round in which every size plays one whole pass of the
// movie's frames, smallest first on even rounds and largest first on odd ones, so that the two
// sizes of a doubling are timed a second or two apart. Timed minutes apart, as the benchmarks of
// one size are, a doubling also measures the machine: on a shared machine the same frames' CPU
// time moves by up to 1.7 times from one second to the next, and so does a plain walk over a few
// megabytes of memory (its cache and memory are shared), while the first pass of a movie costs
// no more than the passes after it. Reports each size's median CPU per frame and each doubling's
// median of the per-round ratios.
void BM_PlayHeavy1280x720Doublings(benchmark::State& state) {
  std::vector<int> shapes;
  for (int64_t argument : {state.range(0), state.range(1), state.range(2), state.range(3)})
    shapes.push_back(int(argument));
  std::vector<std::unique_ptr<MoviePlayer>> players;
  for (int count : shapes) {
    players.push_back(std::make_unique<MoviePlayer>(samplegen::HeavyMovie(count, samplegen::kHeavyFrames)));
    if (!players.back()->Loaded()) return state.SkipWithError("the engine did not load the movie");
  }
  std::vector<std::vector<double>> secondsPerFrame(players.size());
  std::vector<std::vector<double>> doublings(players.size() - 1);
  int64_t frames = 0;
  bool largestFirst = false;
  for (auto _ : state) {
    std::vector<double> round(players.size());
    for (size_t step = 0; step < players.size(); ++step) {
      const size_t i = largestFirst ? players.size() - 1 - step : step;
      round[i] = players[i]->PlayPasses(1) / double(players[i]->Frames());
      frames += players[i]->Frames();
    }
    for (size_t i = 0; i < players.size(); ++i) {
      secondsPerFrame[i].push_back(round[i]);
      if (i > 0) doublings[i - 1].push_back(round[i] / round[i - 1]);
    }
    largestFirst = !largestFirst;
  }
  state.SetItemsProcessed(frames);
  for (size_t i = 0; i < players.size(); ++i) {
    const std::string size = std::to_string(shapes[i]);
    state.counters["us_per_frame_" + size] = Median(secondsPerFrame[i]) * 1e6;
    if (i > 0) state.counters["doubling_" + size + "_over_" + std::to_string(shapes[i - 1])] = Median(doublings[i - 1]);
  }
}

swf::Bytes ReadMovie(const char* name) {
  std::ifstream in(std::string(VIREO_BENCH_HOST_DATA) + "/" + name, std::ios::binary);
  return swf::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The VideoFrame payloads of an uncompressed movie, in file order.
std::vector<swf::Bytes> VideoFrames(const swf::Bytes& swf) {
  std::vector<swf::Bytes> frames;
  if (swf.size() < 9 || swf[0] != 'F') return frames;
  size_t pos = 8 + (5 + 4 * (swf[8] >> 3) + 7) / 8 + 4;
  while (pos + 6 <= swf.size()) {
    uint16_t codeLength = uint16_t(swf[pos] | swf[pos + 1] << 8);
    size_t head = 2;
    size_t length = codeLength & 0x3F;
    if (length == 0x3F) {
      length =
          size_t(swf[pos + 2]) | size_t(swf[pos + 3]) << 8 | size_t(swf[pos + 4]) << 16 | size_t(swf[pos + 5]) << 24;
      head = 6;
    }
    if ((codeLength >> 6) == 0 || pos + head + length > swf.size()) break;
    if ((codeLength >> 6) == 61 && length > 4)
      frames.emplace_back(swf.begin() + long(pos + head + 4), swf.begin() + long(pos + head + length));
    pos += head + length;
  }
  return frames;
}

// Seconds per frame of libavcodec decoding the frames in order, each converted to bgra by
// libswscale, over `rounds` passes.
double ReferenceSecondsPerFrame(const std::vector<swf::Bytes>& frames, int rounds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLV1);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (context == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::vector<uint8_t> bgra;
  SwsContext* scale = nullptr;
  int decoded = 0;
  const double start = ThreadSeconds();
  for (int round = 0; round < rounds; ++round) {
    for (const swf::Bytes& frame : frames) {
      swf::Bytes padded(frame);
      padded.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = int(frame.size());
      if (avcodec_send_packet(context, packet) < 0) continue;
      while (avcodec_receive_frame(context, picture) == 0) {
        scale =
            sws_getCachedContext(scale, picture->width, picture->height, AVPixelFormat(picture->format), picture->width,
                                 picture->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        bgra.resize(size_t(picture->width) * size_t(picture->height) * 4);
        uint8_t* planes[1] = {bgra.data()};
        int strides[1] = {picture->width * 4};
        sws_scale(scale, picture->data, picture->linesize, 0, picture->height, planes, strides);
        benchmark::DoNotOptimize(bgra.data());
        ++decoded;
      }
    }
  }
  const double seconds = ThreadSeconds() - start;
  sws_freeContext(scale);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return decoded > 0 ? seconds / decoded : 0;
}

void BM_PlaySorenson640x480(benchmark::State& state) {
  const swf::Bytes movie = ReadMovie("swf_sorenson_640x480.swf");
  const double reference = ReferenceSecondsPerFrame(VideoFrames(movie), 10);
  double play = 0;
  g_playSecondsPerFrame = &play;
  PlayFrames(state, movie);
  g_playSecondsPerFrame = nullptr;
  state.counters["decode_reference_us_per_frame"] = reference * 1e6;
  state.counters["ratio_to_decode_reference"] = reference > 0 ? play / reference : 0;
}

}  // namespace

BENCHMARK(BM_PlaySample)->Iterations(2400)->Unit(benchmark::kMicrosecond);
// Ten passes of the movie's frames at the default count, fewer (whole passes still) as the
// frames get dearer, so that the largest scenes do not take minutes.
[[maybe_unused]] const int kHeavyRegistered = [] {
  for (int shapes = 75; shapes <= 4800; shapes *= 2) {
    const int passes = std::max(1, 10 * samplegen::kHeavyShapes / shapes);
    benchmark::RegisterBenchmark("BM_PlayHeavy1280x720", BM_PlayHeavy1280x720)
        ->Arg(shapes)
        ->Iterations(int64_t(passes) * samplegen::kHeavyFrames)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();
// Seven rounds: an odd number, so that a median is one round's figure.
BENCHMARK(BM_PlayHeavy1280x720Doublings)->Args({600, 1200, 2400, 4800})->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaySorenson640x480)->Iterations(600)->Unit(benchmark::kMicrosecond);
