// Plays a 1280 x 720 H.264 FLV file through a NetStream the way a movie does it
// (nc.connect(null), new NetStream(nc), a placed video with attachVideo(ns), ns.play of the file),
// with the host adapter's callback table as the stage gives it to the engine:
// - on the engine path ("nvideo h264 sw"): the engine takes each frame from the file, the decoder
//   module decodes it and the engine draws it on the stage;
// - on the stream-player path (the default for H.264): the engine hands the file's messages to
//   the stand-in stream player, which decodes them on its own thread and draws them on the
//   output plane.
// The clocks (the kernel's, which the stream player runs on, and the engine's) jump ahead before
// every tick: on the stream-player path by ten seconds, so every frame is due at once; on the
// engine path by one frame interval, so one frame is due each tick (see kEngineStep). Ticks follow
// each other at once (a millisecond apart on the stream-player path while its pictures are
// still coming). Each path reports its time per frame shown next to libavcodec decoding the same
// packets plus libswscale converting them to 1280 x 720 bgra, measured in the same run before
// each play, and the ratio (> 1: slower than the reference):
// - process CPU time (every thread of the process, so the stream player's own threads count);
// - wall time, which on a busy machine also counts waiting for a processor.
// The file is read through the file system module with the calls of the host's file group (this
// stage is not a full one, whose file system that group asks for).
//
// Run: build/bench/bench/bench_NetStreamBench --benchmark_repetitions=5 2>/dev/null
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "BenchStage.h"
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "ModuleGlue.h"
#include "VideoDecoderAdapter.h"
#include "VireoMainstage.h"
#include "ZI_Fncs.h"
#include "asm/ActionAsm.h"
#include "kx/core/IFileSystem.h"
#include "kx/core/KXKernelHost.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "kx/marquee/Plane.h"
#include "platform/PlatformGlobals.h"
#include "support/FlvVideoTags.h"
#include "swf/SwfWriter.h"

namespace {

namespace sp = kx::ddk::streamplayer;

const char kClipName[] = "h264_1280x720.flv";
const int kWidth = 1280;
const int kHeight = 720;
// Ticks a play may take before it counts as stalled.
const int kTickLimit = 20000;
// Ticks without a new picture after which the stream player counts as done showing.
const int kPictureWaitTicks = 500;
// How far the clocks move before each tick (nanoseconds). The stream player gets every frame due
// at once. The engine gets one frame interval of the clip (25 frames a second) a tick: with
// every frame due at once it would drop the frames before the clip's last tag, an end-of-sequence
// mark that counts as a key frame, and show hardly any.
const int64_t kStreamPlayerStep = int64_t(10) * 1000000000;
const int64_t kEngineStep = int64_t(40) * 1000000;

std::string ClipPath() { return std::string(VIREO_BENCH_VIDEO_DATA) + "/" + kClipName; }

double Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The kernel's clock: the real one plus an offset that moves ahead before every tick.
std::atomic<int64_t> g_clockOffset(0);

kx::core::KXTime JumpingNow(void*) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + g_clockOffset.load();
}

void RealSleep(void*, kx::core::KXTime duration) {
  if (duration <= 0) return;
  timespec wait = {time_t(duration / 1000000000), long(duration % 1000000000)};
  nanosleep(&wait, nullptr);
}

const kx::core::KXClockOverride kJumpingClock = {JumpingNow, RealSleep, nullptr};

// The engine keeps its own wall clock; the bench gives it the same one in milliseconds.
uint32_t EngineNow(PX_Object*) { return uint32_t(JumpingNow(nullptr) / 1000000); }

// A 32-bit plane in memory: the stream player's output plane.
class MemoryPlane : public kx::marquee::Plane {
 public:
  MemoryPlane() : m_pixels(size_t(kWidth) * kHeight, 0) {}
  const char* GetName() override { return "bench-output"; }
  uint32_t GetWidth() override { return kWidth; }
  uint32_t GetHeight() override { return kHeight; }
  kx::marquee::ColorFormat GetColorFormat() override { return kx::marquee::kColorFormat_ARGB8888_PM; }
  uint32_t GetStride() override { return kWidth * 4; }
  bool IsOffscreen() override { return false; }
  void* Lock() override { return m_pixels.data(); }
  void Unlock(uint32_t) override {}
  kx::core::KXError Flush(int32_t, int32_t, int32_t, int32_t) override { return kx::core::KXError_OK; }
  uint32_t GetLockCount() override { return 0; }
  uint32_t GetFlushCount() override { return 0; }
  bool GetFlushedRect(kx::marquee::PlaneRect*) override { return false; }
  void ResetFlushedRect() override {}

 private:
  std::vector<uint32_t> m_pixels;
};

// The bench stage with the stream-player module by name and an output plane under the render
// plane.
class NetStreamStage : public benchhost::BenchStage {
 public:
  NetStreamStage() : BenchStage(kWidth, kHeight) {}
  ~NetStreamStage() { Release(streamPlayer); }

  kx::marquee::Plane* GetOutputPlane() const override { return const_cast<MemoryPlane*>(&outputPlane); }
  kx::core::IKXModule* GetStreamPlayerModule() override { return Acquire(&streamPlayer, "IStreamPlayer"); }

  MemoryPlane outputPlane;

 private:
  kx::core::IKXModule* streamPlayer = nullptr;
};

kx::core::IKXKernel* Kernel() {
  static kx::core::IKXKernel* kernel = [] {
    kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(k);
    return k;
  }();
  return kernel;
}

// The host's file group reads through the file system of a full stage; this stage has none, so
// the bench gives the engine the same calls over the file system module itself.
kx::core::IFileSystem* FileSystem() {
  static auto* fileSystem = static_cast<kx::core::IFileSystem*>(Kernel()->AcquireModule("IFileSystem"));
  return fileSystem;
}

uint16_t OpenFile(PX_Object*, const char* path, ZI_FileMode, void** handle) {
  kx::core::IFile* file = FileSystem() != nullptr && path != nullptr ? FileSystem()->CreateFile() : nullptr;
  if (file == nullptr) return 0;
  if (file->SetPath(path) != kx::core::KXError_OK || file->Open(kx::core::kKXFileRead) != kx::core::KXError_OK) {
    FileSystem()->ReleaseFile(file);
    return 0;
  }
  *handle = file;
  return 1;
}

void CloseFile(PX_Object*, void* handle) {
  auto* file = static_cast<kx::core::IFile*>(handle);
  file->Close();
  FileSystem()->ReleaseFile(file);
}

uint32_t ReadFile(PX_Object*, void* handle, void* buffer, uint32_t count) {
  return uint32_t(static_cast<kx::core::IFile*>(handle)->Read(buffer, count));
}

int64_t GetFileSize(PX_Object*, void* handle) { return int64_t(static_cast<kx::core::IFile*>(handle)->GetSize()); }

uint16_t SeekFile(PX_Object*, void* handle, int64_t offset, uint16_t origin) {
  auto* file = static_cast<kx::core::IFile*>(handle);
  if (origin == 2)
    offset += int64_t(file->GetSize());
  else if (origin != 0 && origin != 1)
    return 0;
  return file->Seek(offset, origin == 1 ? kx::core::kKXSeekCurrent : kx::core::kKXSeekSet) == kx::core::KXError_OK ? 1
                                                                                                                   : 0;
}

// Counts the pictures the stream player shows.
class PresentCounter : public sp::PresentObserver {
 public:
  void OnFramePresented(sp::StreamPlayer*, const sp::PresentedFrame&) override { ++presented; }
  std::atomic<int> presented{0};
};

// A 1280 x 720 movie with a video named "v": its first frame plays the clip through a NetStream
// on a connection to no server; at "NetStream.Play.Stop" it sets "stopped" and "dropped" (the
// stream's dropped frames) on the root timeline. The second frame stops.
swf::Bytes StreamMovie() {
  const std::string script =
      "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
      "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n"
      "push \"ns\"\npush \"nc\"\ngetVariable\npush 1, \"NetStream\"\nnewObject\nsetVariable\n"
      "push \"ns\"\ngetVariable\npush 1, \"v\"\ngetVariable\npush \"attachVideo\"\ncallMethod\npop\n"
      "push \"ns\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push \"_root\"\ngetVariable\npush \"statuses\", \"_root\"\ngetVariable\npush \"statuses\"\ngetMember\n"
      "push \" \"\nadd2\npush r1, \"code\"\ngetMember\nadd2\nsetMember\n"
      "push r1, \"code\"\ngetMember\npush \"NetStream.Play.Stop\"\nequals2\nnot\nif not_stop\n"
      "push \"_root\"\ngetVariable\npush \"dropped\", 0, \"ns\"\ngetVariable\npush \"getInfo\"\ncallMethod\n"
      "push \"droppedFrames\"\ngetMember\nsetMember\n"
      "push \"_root\"\ngetVariable\npush \"stopped\", 1\nsetMember\n"
      "not_stop:\n}\nsetMember\n"
      "push \"file://" +
      ClipPath() + "\", 1, \"ns\"\ngetVariable\npush \"play\"\ncallMethod\npop\n";
  actionasm::AssembleResult code = actionasm::Assemble(script + "\nend");
  actionasm::AssembleResult stop = actionasm::Assemble("stop\nend");
  if (!code.ok || !stop.ok) return swf::Bytes();
  swf::SwfMovie movie(8, swf::Rect{0, 0, kWidth * 20, kHeight * 20}, 0x1900);
  swf::VideoStreamDefinition definition;
  definition.id = 1;
  definition.width = kWidth;
  definition.height = kHeight;
  definition.codecId = 2;
  movie.Add(swf::DefineVideoStream(definition));
  swf::Placement placement;
  placement.characterId = 1;
  placement.depth = 1;
  placement.ratio = 0;
  placement.name = "v";
  movie.Add(swf::PlaceObject2(placement));
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(stop.bytes));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// A variable the movie set on its root timeline; empty when it has none.
std::string RootText(PX_Object* player, const char* name) {
  char* text = ZI_GetVariable(player, nullptr, name);
  std::string value = text != nullptr ? text : "";
  if (text != nullptr) ZI_ReleaseVariable(player, text);
  return value;
}

// The same as a number; -1 when there is none.
double RootNumber(PX_Object* player, const char* name) {
  const std::string text = RootText(player, name);
  return text.empty() ? -1 : atof(text.c_str());
}

struct PlayResult {
  bool stopped = false;
  int ticks = 0;
  int dropped = 0;
  int presented = 0;
  std::string statuses;
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

// One play of the clip from the movie's load to "NetStream.Play.Stop" and, on the stream-player
// path, to the last of the clip's pictures on the output plane; the time is that of the ticks (the
// player's creation and the movie's load aside). The stream player's clock runs ahead of its
// pictures, so the stream can stop before they are all shown: the host then ticks on, a
// millisecond apart, until they are.
PlayResult PlayClip(const swf::Bytes& movie, bool streamPlayer, int pictures, PresentCounter* counter) {
  PlayResult result;
  NetStreamStage stage;
  glint::MarqueeSIManager manager(Kernel());
  manager.InitializeSIFunctionTable(false, false);
  SI_FileAccessFncs& files = manager.GetImplTable()->fileAccess;
  files.OpenFile = OpenFile;
  files.CloseFile = CloseFile;
  files.ReadFile = ReadFile;
  files.GetFileSize = GetFileSize;
  files.SeekFile = SeekFile;
  glint::NativeVideoChoices choices = glint::CurrentNativeVideoChoices();
  choices.useHwH264 = streamPlayer;
  glint::SetNativeVideoChoices(choices);
  auto* module = static_cast<sp::IStreamPlayer*>(stage.GetStreamPlayerModule());
  if (module != nullptr) module->SetPresentObserver(counter);
  void* block = malloc(glint::VireoMainstage::kEngineBlockSize);
  PX_Object* player = ZI_CreatePlayer(block, glint::VireoMainstage::kEngineBlockSize, glint::AsHostObject(&stage),
                                      manager.GetSIFunctionTable(), glint::VireoMainstage::kPlayerCreateFlags);
  const std::string url = std::string("file://") + VIREO_BENCH_VIDEO_DATA + "/netstream.swf";
  if (player != nullptr && ZI_SetSWFDataBuffer(player, url.c_str(), const_cast<uint8_t*>(movie.data()),
                                               uint32_t(movie.size()), 0, 0, 1) != 0) {
    stage.pixels.assign(size_t(kWidth) * kHeight, 0);
    ZI_SetFrameBuffer(player, nullptr, kWidth, kHeight, uint16_t(kWidth * 4));
    ZI_SetMaxVideoFramesToProcess(player, 1);
    PlatformGlobals::FromHandle(player)->SetClockForTesting(EngineNow);
    const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = Seconds(CLOCK_MONOTONIC);
    int shown = 0;
    int quietTicks = 0;
    for (bool done = false; result.ticks < kTickLimit && !done;) {
      g_clockOffset += streamPlayer ? kStreamPlayerStep : kEngineStep;
      benchmark::DoNotOptimize(ZI_DoPlay(player, 1));
      ++result.ticks;
      result.stopped = RootNumber(player, "stopped") == 1;
      if (RootText(player, "statuses").find("NotFound") != std::string::npos) break;
      const int presented = counter->presented.load();
      quietTicks = presented == shown ? quietTicks + 1 : 0;
      shown = presented;
      done = result.stopped && (!streamPlayer || shown >= pictures || quietTicks > kPictureWaitTicks);
      if (streamPlayer && !done) {
        const timespec wait = {0, 1000000};
        nanosleep(&wait, nullptr);
      }
    }
    result.cpuSeconds = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    result.wallSeconds = Seconds(CLOCK_MONOTONIC) - wallStart;
    result.dropped = int(RootNumber(player, "dropped"));
    result.statuses = RootText(player, "statuses");
  }
  if (player != nullptr) ZI_DestroyPlayer(player);
  free(block);
  if (module != nullptr) module->SetPresentObserver(nullptr);
  result.presented = counter != nullptr ? counter->presented.load() : 0;
  return result;
}

// The clip's video packets through libavcodec, each picture converted to bgra by libswscale, over
// `rounds` passes: seconds of this thread's CPU time per picture.
double ReferenceSecondsPerFrame(const std::vector<vireo_test::FlvVideoTag>& tags, int rounds, int* pictures) {
  // An H.264 tag has five bytes before the codec's own data; the first one is the decoder
  // configuration record.
  const size_t head = 5;
  *pictures = 0;
  if (tags.empty() || tags[0].payload.size() <= head) return 0;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 4);
  std::vector<uint8_t> padded;
  int decoded = 0;
  const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int round = 0; round < rounds; ++round) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return 0;
    context->thread_count = 1;
    const std::vector<uint8_t>& record = tags[0].payload;
    context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context->extradata, record.data() + head, record.size() - head);
    context->extradata_size = int(record.size() - head);
    if (avcodec_open2(context, codec, nullptr) < 0) {
      avcodec_free_context(&context);
      return 0;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), kWidth,
                                      kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {rows.data()};
        int strides[1] = {kWidth * 4};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        benchmark::DoNotOptimize(rows.data());
        ++decoded;
      }
    };
    for (size_t i = 1; i < tags.size(); ++i) {
      const std::vector<uint8_t>& payload = tags[i].payload;
      if (payload.size() <= head || payload[1] != 1) continue;
      padded.assign(payload.begin() + long(head), payload.end());
      padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = int(payload.size() - head);
      if (avcodec_send_packet(context, packet) == 0) receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  *pictures = rounds > 0 ? decoded / rounds : 0;
  return decoded > 0 ? (Seconds(CLOCK_THREAD_CPUTIME_ID) - start) / decoded : 0;
}

void BM_NetStreamH264_1280x720(benchmark::State& state, bool streamPlayer) {
  const std::vector<vireo_test::FlvVideoTag> tags = vireo_test::ReadFlvVideoTags(ClipPath());
  const swf::Bytes movie = StreamMovie();
  if (tags.empty() || movie.empty()) {
    state.SkipWithError("the clip or the movie is missing");
    return;
  }
  // The modules the plays use stay loaded between plays, as they do in a host that keeps
  // running: each stage acquires and releases them, and the last release would unload them.
  std::vector<kx::core::IKXModule*> held;
  for (const char* name : {"IFrameDecoder", "IStreamPlayer", "IFileSystem", "IIO"}) {
    if (kx::core::IKXModule* module = Kernel()->AcquireModule(name)) held.push_back(module);
  }
  int pictures = 0;
  ReferenceSecondsPerFrame(tags, 1, &pictures);
  double reference = 0;
  double cpu = 0;
  double wall = 0;
  int frames = 0;
  int ticks = 0;
  int dropped = 0;
  for (auto _ : state) {
    // The reference goes before each play, so that both see the same load on a busy machine.
    int decoded = 0;
    reference += ReferenceSecondsPerFrame(tags, 2, &decoded);
    PresentCounter counter;
    kx::core::KXKernel_SetClock(&kJumpingClock);
    const PlayResult play = PlayClip(movie, streamPlayer, pictures, &counter);
    kx::core::KXKernel_SetClock(nullptr);
    if (!play.stopped) {
      state.SkipWithError(("the stream never stopped; its statuses:" + play.statuses).c_str());
      break;
    }
    if (streamPlayer && play.presented < pictures) {
      state.SkipWithError(("the stream player showed " + std::to_string(play.presented) + " of the clip's " +
                           std::to_string(pictures) + " pictures")
                              .c_str());
      break;
    }
    // The engine path shows every picture it did not drop; the stream player counts its own.
    const int shown = streamPlayer ? play.presented : pictures - (play.dropped > 0 ? play.dropped : 0);
    cpu += play.cpuSeconds;
    wall += play.wallSeconds;
    frames += shown;
    ticks += play.ticks;
    dropped += play.dropped > 0 ? play.dropped : 0;
    state.SetIterationTime(play.wallSeconds);
  }
  for (kx::core::IKXModule* module : held) Kernel()->ReleaseModule(module);
  if (frames == 0 || reference <= 0) return;
  const double iterations = double(state.iterations());
  reference /= iterations;
  state.counters["frames_per_play"] = double(frames) / iterations;
  state.counters["ticks_per_play"] = double(ticks) / iterations;
  state.counters["dropped_per_play"] = double(dropped) / iterations;
  state.counters["cpu_us_per_frame"] = cpu / frames * 1e6;
  state.counters["wall_us_per_frame"] = wall / frames * 1e6;
  state.counters["reference_us_per_frame"] = reference * 1e6;
  state.counters["cpu_ratio"] = cpu / frames / reference;
  state.counters["wall_ratio"] = wall / frames / reference;
}

}  // namespace

BENCHMARK_CAPTURE(BM_NetStreamH264_1280x720, Engine, false)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NetStreamH264_1280x720, StreamPlayer, true)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
