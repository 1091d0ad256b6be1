// Per-frame cost of the decoder module: DecompressFrame plus BlitRow over every row, for each
// codec, beside libavcodec decoding the same packets plus libswscale converting yuv420p to bgra.
// Each benchmark times the module and reports both per-frame costs measured in the same run in
// processor time, with the ratio module / baseline ("ratio" > 1 means the module is slower).
//
// Both sides' frames are compared in the same run: PSNR over R, G and B and the largest
// difference of one channel, frame by frame in output order. The conversion alone is measured on
// a 1280x720 frame: the module's span converter (its best form and the portable one) against
// libswscale.
//
// Run: build/bench/bench/bench_DecoderBench 2>/dev/null   (the H.264 decoder logs each unit)
#include <benchmark/benchmark.h>

#include <math.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "ColorConverter.h"
#include "IFrameDecoderImpl.h"
#include "kx/core/KXKernelHost.h"
#include "support/FlvVideoTags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

KX_MODULE_EXPORT void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel);

namespace {

using namespace kx::ddk;
using vireo_test::FlvVideoTag;

struct Stream {
  const char* libavName;
  DecoderType type;
  uint32_t headerBytes;  // FLV bytes before the codec's own data
  std::vector<FlvVideoTag> tags;
};

Stream LoadStream(const std::string& path, const char* libavName, DecoderType type, uint32_t headerBytes) {
  return {libavName, type, headerBytes, vireo_test::ReadFlvVideoTags(path)};
}

IFrameDecoder* Module() {
  static IFrameDecoder* module = [] {
    IKXModule_KXModule_PutKernel(kx::core::KXKernel_GetKernel());
    return new videodecoder::IFrameDecoderImpl();
  }();
  return module;
}

typedef std::vector<std::vector<uint32_t>> Frames;

// One pass over the stream through the module; answers the frames decoded, and keeps them when
// asked to.
size_t DecodeThroughModule(const Stream& stream, std::vector<uint32_t>& rows, Frames* kept) {
  VideoDecoder* decoder = Module()->CreateDecoder(stream.type);
  size_t frames = 0;
  for (const FlvVideoTag& tag : stream.tags) {
    // As the host calls: the frame's size, the decode, then every row.
    DecoderData data = DecoderData();
    data.message.payload = tag.payload.data();
    data.message.length = uint32_t(tag.payload.size());
    decoder->GetFrameDimensions(data);
    if (decoder->DecompressFrame(data) != 1 || data.width == 0) continue;
    if (rows.size() < size_t(data.width) * data.height) rows.resize(size_t(data.width) * data.height);
    for (uint32_t y = 0; y < data.height; ++y)
      decoder->BlitRow(0, int32_t(y), int32_t(data.width), rows.data() + size_t(y) * data.width);
    if (kept != nullptr) kept->emplace_back(rows.begin(), rows.begin() + ptrdiff_t(data.width) * data.height);
    ++frames;
  }
  Module()->DestroyDecoder(decoder);
  return frames;
}

// The same packets through libavcodec and libswscale.
size_t DecodeThroughLibav(const Stream& stream, std::vector<uint32_t>& rows, Frames* kept) {
  const AVCodec* codec = avcodec_find_decoder_by_name(stream.libavName);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  size_t first = 0;
  if (stream.type == DecoderType_H264) {
    const std::vector<uint8_t>& record = stream.tags[0].payload;
    context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context->extradata, record.data() + stream.headerBytes, record.size() - stream.headerBytes);
    context->extradata_size = int(record.size() - stream.headerBytes);
    first = 1;
  }
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> padded;
  size_t frames = 0;
  for (size_t i = first; i < stream.tags.size(); ++i) {
    const std::vector<uint8_t>& payload = stream.tags[i].payload;
    padded.assign(payload.begin() + stream.headerBytes, payload.end());
    padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = int(payload.size() - stream.headerBytes);
    if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) continue;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                  frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    rows.resize(size_t(frame->width) * frame->height);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rows.data())};
    int strides[1] = {frame->width * 4};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (kept != nullptr) kept->push_back(rows);
    ++frames;
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return frames;
}

// Processor time of this thread, so other work on a shared machine does not count.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double SecondsPerFrame(size_t (*decode)(const Stream&, std::vector<uint32_t>&, Frames*), const Stream& stream,
                       int passes) {
  std::vector<uint32_t> rows;
  size_t frames = 0;
  double start = ThreadSeconds();
  for (int i = 0; i < passes; ++i) frames += decode(stream, rows, nullptr);
  return frames == 0 ? 0 : (ThreadSeconds() - start) / double(frames);
}

struct Difference {
  double psnr;
  int largest;
  size_t frames;
};

// PSNR over the R, G and B bytes of the frames both sides gave, in order, and the largest
// difference of one channel; frames of different sizes are left out.
Difference Compare(const Frames& ours, const Frames& theirs) {
  double squares = 0;
  double samples = 0;
  int largest = 0;
  size_t frames = 0;
  for (size_t f = 0; f < ours.size() && f < theirs.size(); ++f) {
    if (ours[f].size() != theirs[f].size()) continue;
    ++frames;
    for (size_t i = 0; i < ours[f].size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        int a = int((ours[f][i] >> shift) & 0xFF);
        int b = int((theirs[f][i] >> shift) & 0xFF);
        int d = a > b ? a - b : b - a;
        squares += double(d) * d;
        largest = d > largest ? d : largest;
      }
      samples += 3;
    }
  }
  double psnr = squares == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 * samples / squares);
  return {samples == 0 ? 0 : psnr, largest, frames};
}

void BM_DecodeAndBlit(benchmark::State& state, Stream stream) {
  av_log_set_level(AV_LOG_QUIET);
  std::vector<uint32_t> rows;
  size_t frames = 0;
  for (auto _ : state) {
    frames += DecodeThroughModule(stream, rows, nullptr);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(int64_t(frames));
  double module = SecondsPerFrame(DecodeThroughModule, stream, 5);
  double baseline = SecondsPerFrame(DecodeThroughLibav, stream, 5);
  state.counters["module_us_per_frame"] = module * 1e6;
  state.counters["libav_sws_us_per_frame"] = baseline * 1e6;
  state.counters["ratio"] = baseline > 0 ? module / baseline : 0;
  Frames ours;
  Frames theirs;
  DecodeThroughModule(stream, rows, &ours);
  DecodeThroughLibav(stream, rows, &theirs);
  Difference difference = Compare(ours, theirs);
  state.counters["psnr_db"] = difference.psnr;
  state.counters["max_diff"] = difference.largest;
  state.counters["frames_compared"] = double(difference.frames);
}

// A 1280x720 frame of random planes (a worst case for nothing but branches) through the module's
// span converter row by row, beside libswscale converting the same planes to BGRA.
struct ConversionFrame {
  static const int kWidth = 1280;
  static const int kHeight = 720;
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kWidth) * kHeight);
  std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
  std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
  std::vector<uint32_t> out = std::vector<uint32_t>(size_t(kWidth) * kHeight);
  ColorConverter_t table;

  ConversionFrame() {
    std::mt19937 random(1);
    for (std::vector<uint8_t>* plane : {&y, &u, &v}) {
      for (uint8_t& sample : *plane) sample = uint8_t(random());
    }
    SetYImpact(&table);
    SetUVImpact(&table);
  }
  void ConvertWith(ColorConverterForm form) {
    for (int row = 0; row < kHeight; ++row)
      ConvertYUV12ToRGBASpanAs(form, &table, kWidth, kWidth / 2, y.data(), u.data(), v.data(),
                               out.data() + size_t(row) * kWidth, kWidth, 0, row);
  }
};

double SecondsPerConversion(ConversionFrame& frame, ColorConverterForm form, int passes) {
  double start = ThreadSeconds();
  for (int i = 0; i < passes; ++i) frame.ConvertWith(form);
  return (ThreadSeconds() - start) / passes;
}

double SecondsPerSwsConversion(ConversionFrame& frame, int passes) {
  SwsContext* scaler = sws_getContext(frame.kWidth, frame.kHeight, AV_PIX_FMT_YUV420P, frame.kWidth, frame.kHeight,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  const uint8_t* planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
  int strides[3] = {frame.kWidth, frame.kWidth / 2, frame.kWidth / 2};
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(frame.out.data())};
  int outStrides[1] = {frame.kWidth * 4};
  double start = ThreadSeconds();
  for (int i = 0; i < passes; ++i) sws_scale(scaler, planes, strides, 0, frame.kHeight, out, outStrides);
  double seconds = (ThreadSeconds() - start) / passes;
  sws_freeContext(scaler);
  return seconds;
}

void BM_ConvertYUVToBGRA_1280x720(benchmark::State& state) {
  ConversionFrame frame;
  ColorConverterForm best = ColorConverterBestForm();
  for (auto _ : state) {
    frame.ConvertWith(best);
    benchmark::DoNotOptimize(frame.out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * frame.kWidth * frame.kHeight);
  double ours = SecondsPerConversion(frame, best, 20);
  double portable = SecondsPerConversion(frame, ColorConverterForm_Portable, 5);
  double sws = SecondsPerSwsConversion(frame, 20);
  state.counters["form"] = double(best);
  state.counters["module_us"] = ours * 1e6;
  state.counters["portable_us"] = portable * 1e6;
  state.counters["sws_us"] = sws * 1e6;
  state.counters["ratio"] = sws > 0 ? ours / sws : 0;
}
BENCHMARK(BM_ConvertYUVToBGRA_1280x720)->Unit(benchmark::kMicrosecond);

const std::string kFixtures = VIREO_DECODER_FIXTURES;

BENCHMARK_CAPTURE(BM_DecodeAndBlit, Sorenson_320x240,
                  LoadStream(kFixtures + "/flv_sorenson_mp3.flv", "flv", DecoderType_Sorenson, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndBlit, VP6_320x240,
                  LoadStream(kFixtures + "/grog_vp6_2s.flv", "vp6f", DecoderType_On2VP6, 2))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndBlit, H264_320x240,
                  LoadStream(kFixtures + "/flv_h264_aac.flv", "h264", DecoderType_H264, 5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndBlit, H264_1280x720,
                  LoadStream(std::string(VIREO_BENCH_DATA) + "/h264_1280x720.flv", "h264", DecoderType_H264, 5))
    ->Unit(benchmark::kMillisecond);

}  // namespace
