// The Cook decoder's speed: one second of the joint-stereo sample stream (44 frames of 1024
// samples at 44.1 kHz, the 24-frame fixture over and over) decoded in process by the server's
// fixed-point decoder, against libavcodec's cook decoder on the same frames to the same
// interleaved 16-bit PCM, in the same run. The counter "ratio" is our time over libavcodec's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Ac3Session.h"
#include "LibavReference.h"
#include "cook/CookStream.h"

namespace {

using audiosrv_test::readFixture;

// Runs OurDecoder and the libavcodec reference by turns within each iteration, on the same frames.
// Both are opened once and keep their state from one iteration to the next. The benchmark's own
// figure covers our decoder; the reference is timed by hand while that clock is paused, and the
// ratio comes from the two hand-timed sums.
constexpr int kFramesPerSecond = 44;
constexpr int kFrameBytes = 186;
const uint8_t kCodecData[16] = {0x01, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x25,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05};

std::vector<uint8_t> oneSecondOfFrames() {
  std::vector<uint8_t> fixture = readFixture("cook_stereo.frames");
  std::vector<uint8_t> stream;
  while (stream.size() < kFramesPerSecond * kFrameBytes) stream.insert(stream.end(), fixture.begin(), fixture.end());
  // Two copies of the 24-frame fixture make 48 frames; the cut leaves 44, or 8184 bytes.
  stream.resize(kFramesPerSecond * kFrameBytes);
  return stream;
}

class OurDecoder {
 public:
  OurDecoder() : pcm_(0x30000) {
    audiosrv::CookOpenParams params{kCodecData, sizeof kCodecData, kFrameBytes, 2, 44100};
    open_ = audiosrv::cookOpen(stream_, params);
  }
  ~OurDecoder() { audiosrv::cookClose(stream_); }
  bool open() const { return open_; }

  size_t decode(const std::vector<uint8_t>& stream) {
    size_t bytes = 0;
    uint8_t frame[kFrameBytes];
    for (size_t at = 0; at + kFrameBytes <= stream.size(); at += kFrameBytes) {
      // cookDecode gets a copy, so the stream stays unchanged for the next iteration whatever is
      // done to the frame.
      std::memcpy(frame, stream.data() + at, kFrameBytes);
      int32_t pcmBytes = 0;
      // Every call gets the start of pcm_, so the samples of earlier frames are not kept, just
      // their byte count.
      audiosrv::cookDecode(stream_, frame, 2, pcm_.data(), static_cast<uint32_t>(pcm_.size()), &pcmBytes);
      bytes += static_cast<size_t>(pcmBytes);
    }
    return bytes;
  }

 private:
  audiosrv::CookStream stream_;
  std::vector<uint8_t> pcm_;
  bool open_ = false;
};

void BM_CookSecondInProcess(benchmark::State& state) {
  std::vector<uint8_t> stream = oneSecondOfFrames();
  std::vector<uint8_t> padded = stream;
  // libavcodec may read past a packet's end. The padding is shorter than a frame, so decode still
  // finds 44 frames.
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  OurDecoder ours;
  audiosrv_bench::LibavReferenceDecoder reference(AV_CODEC_ID_COOK, {kCodecData, kCodecData + sizeof kCodecData},
                                                  kFrameBytes, 44100, 2);
  if (!ours.open() || !reference.open()) {
    state.SkipWithError("a decoder did not open");
    return;
  }
  std::vector<int16_t> pcm;
  double referenceSeconds = 0, ourSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours.decode(stream));
    ourSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reference.decode(padded, kFrameBytes, pcm));
    referenceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  // Above 1 means our decoder is slower: 30 ms against 20 ms gives 1.5.
  state.counters["ratio"] = referenceSeconds > 0 ? ourSeconds / referenceSeconds : 0;
}
BENCHMARK(BM_CookSecondInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
