// The cost of the audio server's protocol: one second of 5.1 AC-3 (32 frames at 48 kHz)
// decoded through the real audiosrv process over System V IPC, against libavcodec decoding the
// same frames to the same interleaved 16-bit PCM in this process, measured in the same run.
// The counter "ratio" is the server's time over the in-process time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Ac3Session.h"
#include "AudioServerProcess.h"
#include "LibavReference.h"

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

void BM_Ac3SecondInProcess(benchmark::State& state) {
  std::vector<uint8_t> stream = oneSecondOfFrames();
  // libavcodec reads a little past each packet.
  stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  // libavcodec's AC-3 decoder: the stream carries its own parameters.
  audiosrv_bench::LibavReferenceDecoder decoder(AV_CODEC_ID_AC3, {}, 0, 0, 0);
  std::vector<int16_t> pcm;
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decode(stream, kFrameBytes, pcm));
}
BENCHMARK(BM_Ac3SecondInProcess)->Unit(benchmark::kMillisecond);

void BM_Ac3SecondThroughServer(benchmark::State& state) {
  // Keys of its own, as the tests take: a server left by another run cannot answer.
  const ServerKeys keys = freshServerKeys();
  removeServerIpcObjects(keys);
  std::vector<uint8_t> stream = oneSecondOfFrames();
  std::vector<uint8_t> padded = stream;
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  {
    AudioServerProcess server;
    AudioClient client(keys);
    Ac3Buffer buffer;
    if (!server.start(keys) || !client.connect() || !client.takeStartToken() ||
        client.createInputSegment(kInputSegmentBytes) == -1 || !setUpAc3(client, {}, &buffer)) {
      state.SkipWithError("the audio server did not start");
      removeServerIpcObjects(keys);
      return;
    }
    // libavcodec's AC-3 decoder: the stream carries its own parameters.
    audiosrv_bench::LibavReferenceDecoder decoder(AV_CODEC_ID_AC3, {}, 0, 0, 0);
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
      benchmark::DoNotOptimize(decoder.decode(padded, kFrameBytes, pcm));
      inProcessSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.ResumeTiming();
    }
    state.counters["ratio"] = inProcessSeconds > 0 ? serverSeconds / inProcessSeconds : 0;
    client.send(audiosrv::kCmdQuit);
    server.waitForExit(5000);
  }
  removeServerIpcObjects(keys);
}
BENCHMARK(BM_Ac3SecondThroughServer)->Unit(benchmark::kMillisecond);

}  // namespace
