// The cost of the audio server's protocol: one second of 5.1 AC-3 (32 frames at 48 kHz)
// decoded through the real audiosrv process over System V IPC, against libavcodec decoding the
// same frames to the same interleaved 16-bit PCM in this process, measured in the same run.
// The counter "ratio" is the server's time over the in-process time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "Ac3Session.h"
#include "AudioServerProcess.h"

namespace {

using namespace audiosrv_test;

constexpr int kFramesPerSecond = 32;  // 32 x 1536 samples: just over one second at 48 kHz
constexpr size_t kFrameBytes = 1536;  // 384 kbit/s at 48 kHz

// One second of 5.1 frames: the eight-frame fixture, over and over.
std::vector<uint8_t> oneSecondOfFrames() {
  std::vector<uint8_t> fixture = readFixture("ac3_48k_51_384k.ac3");
  std::vector<uint8_t> stream;
  while (stream.size() < kFramesPerSecond * kFrameBytes) stream.insert(stream.end(), fixture.begin(), fixture.end());
  stream.resize(kFramesPerSecond * kFrameBytes);
  return stream;
}

// libavcodec's AC-3 decoder with the interleaving the server's kit does.
class InProcessDecoder {
public:
  InProcessDecoder() {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
    context_ = avcodec_alloc_context3(codec);
    avcodec_open2(context_, codec, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~InProcessDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  size_t decode(std::vector<uint8_t>& stream, std::vector<int16_t>& pcm) {
    size_t samples = 0;
    for (size_t at = 0; at + kFrameBytes <= stream.size(); at += kFrameBytes) {
      packet_->data = stream.data() + at;
      packet_->size = static_cast<int>(kFrameBytes);
      if (avcodec_send_packet(context_, packet_) < 0 || avcodec_receive_frame(context_, frame_) < 0) break;
      samples += interleave(pcm);
      av_frame_unref(frame_);
    }
    return samples;
  }

private:
  size_t interleave(std::vector<int16_t>& pcm) {
    int channels = frame_->ch_layout.nb_channels;
    pcm.resize(static_cast<size_t>(frame_->nb_samples) * channels);
    for (int i = 0; i < frame_->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        float value = reinterpret_cast<const float*>(frame_->extended_data[c])[i] * 32768.0f;
        long sample = std::lrintf(value);
        pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample);
      }
    }
    return pcm.size();
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

void BM_Ac3SecondInProcess(benchmark::State& state) {
  std::vector<uint8_t> stream = oneSecondOfFrames();
  // libavcodec reads a little past each packet.
  stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  InProcessDecoder decoder;
  std::vector<int16_t> pcm;
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decode(stream, pcm));
}
BENCHMARK(BM_Ac3SecondInProcess)->Unit(benchmark::kMillisecond);

void BM_Ac3SecondThroughServer(benchmark::State& state) {
  removeServerIpcObjects();
  std::vector<uint8_t> stream = oneSecondOfFrames();
  std::vector<uint8_t> padded = stream;
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  {
    AudioServerProcess server;
    AudioClient client;
    Ac3Buffer buffer;
    if (!server.start() || !client.connect() || !client.takeStartToken() ||
        client.createInputSegment(kInputSegmentBytes) == -1 || !setUpAc3(client, {}, &buffer)) {
      state.SkipWithError("the audio server did not start");
      removeServerIpcObjects();
      return;
    }
    InProcessDecoder decoder;
    std::vector<int16_t> pcm;
    double serverSeconds = 0, inProcessSeconds = 0;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      Ac3Decoded decoded;
      std::string why;
      decodeAc3(client, buffer, stream, &decoded, &why);
      benchmark::DoNotOptimize(decoded.pcm.data());
      serverSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

      state.PauseTiming();
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(decoder.decode(padded, pcm));
      inProcessSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.ResumeTiming();
    }
    state.counters["ratio"] = inProcessSeconds > 0 ? serverSeconds / inProcessSeconds : 0;
    client.send(audiosrv::kCmdQuit);
    server.waitForExit(5000);
  }
  removeServerIpcObjects();
}
BENCHMARK(BM_Ac3SecondThroughServer)->Unit(benchmark::kMillisecond);

}  // namespace
