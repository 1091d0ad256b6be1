// The WMA Pro decoder's speed: the stereo sample stream (48 kHz, 24 valid bits, whole packets)
// decoded in process by the server's fixed-point decoder to 16-bit PCM, against libavcodec's
// wmapro decoder on the same packets, in the same run. The counter "per_audio_second" is our time
// per second of audio in milliseconds, "ratio" our time over libavcodec's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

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

class ReferenceDecoder {
public:
  ReferenceDecoder() {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAPRO);
    context_ = avcodec_alloc_context3(codec);
    context_->extradata = static_cast<uint8_t*>(av_mallocz(sizeof kCodecData + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context_->extradata, kCodecData, sizeof kCodecData);
    context_->extradata_size = sizeof kCodecData;
    context_->block_align = kPacketBytes;
    context_->sample_rate = kSampleRate;
    context_->bit_rate = 287456;
    av_channel_layout_default(&context_->ch_layout, 2);
    open_ = codec != nullptr && avcodec_open2(context_, codec, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~ReferenceDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  bool open() const { return open_; }

  // Decodes every packet to interleaved 16-bit PCM; returns the sample frames.
  size_t decode(std::vector<std::vector<uint8_t>>& packets, std::vector<int16_t>& pcm) {
    avcodec_flush_buffers(context_);
    size_t frames = 0;
    for (std::vector<uint8_t>& p : packets) {
      packet_->data = p.data();
      packet_->size = kPacketBytes;
      if (avcodec_send_packet(context_, packet_) < 0) break;
      while (avcodec_receive_frame(context_, frame_) == 0) {
        frames += interleave(pcm);
        av_frame_unref(frame_);
      }
    }
    return frames;
  }

private:
  size_t interleave(std::vector<int16_t>& pcm) {
    const int channels = frame_->ch_layout.nb_channels;
    pcm.resize(static_cast<size_t>(frame_->nb_samples) * channels);
    for (int i = 0; i < frame_->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        float v = reinterpret_cast<const float*>(frame_->extended_data[c])[i] * 32768.0f;
        v = v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v;
        pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
      }
    }
    return static_cast<size_t>(frame_->nb_samples);
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool open_ = false;
};

void BM_WmaProStereoInProcess(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> packets = wholePackets();
  std::vector<std::vector<uint8_t>> padded = packets;
  for (std::vector<uint8_t>& p : padded) p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  ReferenceDecoder reference;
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
    referenceFrames = reference.decode(padded, pcm);
    referenceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["per_audio_second_ms"] = audioSeconds > 0 ? 1000 * ourSeconds / audioSeconds : 0;
  state.counters["reference_frames"] = static_cast<double>(referenceFrames);
  state.counters["ratio"] = referenceSeconds > 0 ? ourSeconds / referenceSeconds : 0;
}
BENCHMARK(BM_WmaProStereoInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
