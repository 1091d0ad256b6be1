// The WMA Pro decoder's speed: the stereo sample stream (48 kHz, 24 valid bits, whole packets)
// decoded in process by the server's fixed-point decoder to 16-bit PCM, against libavcodec's
// wmapro decoder on the same packets, in the same run. The counter "per_audio_second" is our time
// per second of audio in milliseconds, "ratio" our time over libavcodec's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LibavReference.h"
#include "WmaTestSupport.h"

namespace {

constexpr int kPacketBytes = 16384;
constexpr int kSampleRate = 48000;
// Codec private data: valid bits, channel mask, encoder options at byte 14.
const uint8_t kCodecData[18] = {24, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0, 0, 0};

std::vector<std::vector<uint8_t>> wholePackets() {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/../wmapro/data/Beethovens_9th-1_small.packets",
                   std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> packets = audiosrv::splitPackets(bytes, kPacketBytes);
  if (!packets.empty() && packets.back().size() < kPacketBytes) packets.pop_back();
  return packets;
}

void BM_WmaProStereoInProcess(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> packets = wholePackets();
  std::vector<std::vector<uint8_t>> padded = packets;
  for (std::vector<uint8_t>& p : padded) p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  audiosrv_bench::LibavReferenceDecoder reference(AV_CODEC_ID_WMAPRO, {kCodecData, kCodecData + sizeof kCodecData},
                                                  kPacketBytes, kSampleRate, 2, 287456);
  audiosrv::WmaOpenArguments args = audiosrv::wmaSampleStreams()[0].args;
  args.optionBits = 0x40;
  if (packets.empty() || !reference.open()) {
    state.SkipWithError("no packets, or libavcodec's decoder did not open");
    return;
  }
  std::vector<int16_t> pcm;
  double referenceSeconds = 0, ourSeconds = 0, audioSeconds = 0;
  size_t referenceFrames = 0;
  for (auto _ : state) {
    audiosrv::WmaDecoderState decoder;
    audiosrv::WmaOpenPlan plan;
    if (decoder.open(args, &plan) != audiosrv::kWmaOk) {
      state.SkipWithError("our decoder did not open");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    const uint64_t frames = audiosrv::feedAllPackets(decoder, packets);
    ourSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audioSeconds += static_cast<double>(frames) / kSampleRate;

    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    referenceFrames = reference.decodePackets(padded, kPacketBytes, pcm);
    referenceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["per_audio_second_ms"] = audioSeconds > 0 ? 1000 * ourSeconds / audioSeconds : 0;
  state.counters["reference_frames"] = static_cast<double>(referenceFrames);
  state.counters["ratio"] = referenceSeconds > 0 ? ourSeconds / referenceSeconds : 0;
}
BENCHMARK(BM_WmaProStereoInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
