// libavcodec as the reference the audio server's decoders are timed against.
#include "LibavReference.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace audiosrv_bench {

LibavReferenceDecoder::LibavReferenceDecoder(AVCodecID codecId, const std::vector<uint8_t>& codecData,
                                             int blockAlign, int sampleRate, int channels) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(codecId);
  if (codec == nullptr) return;
  context_ = avcodec_alloc_context3(codec);
  if (!codecData.empty()) {
    context_->extradata = static_cast<uint8_t*>(av_mallocz(codecData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context_->extradata, codecData.data(), codecData.size());
    context_->extradata_size = static_cast<int>(codecData.size());
  }
  context_->block_align = blockAlign;
  context_->sample_rate = sampleRate;
  if (channels > 0) av_channel_layout_default(&context_->ch_layout, channels);
  open_ = avcodec_open2(context_, codec, nullptr) == 0;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
}

LibavReferenceDecoder::~LibavReferenceDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

size_t LibavReferenceDecoder::decode(const std::vector<uint8_t>& stream, size_t frameBytes,
                                     std::vector<int16_t>& pcm) {
  size_t samples = 0;
  for (size_t at = 0; at + frameBytes <= stream.size(); at += frameBytes) {
    packet_->data = const_cast<uint8_t*>(stream.data() + at);
    packet_->size = static_cast<int>(frameBytes);
    if (avcodec_send_packet(context_, packet_) < 0) break;
    while (avcodec_receive_frame(context_, frame_) == 0) {
      samples = interleave(pcm);
      av_frame_unref(frame_);
    }
  }
  return samples;
}

// Planar float samples to interleaved 16-bit, rounded and saturated.
size_t LibavReferenceDecoder::interleave(std::vector<int16_t>& pcm) {
  int channels = frame_->ch_layout.nb_channels;
  pcm.resize(static_cast<size_t>(frame_->nb_samples) * channels);
  for (int i = 0; i < frame_->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      long sample = std::lrintf(reinterpret_cast<const float*>(frame_->extended_data[c])[i] * 32768.0f);
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample);
    }
  }
  return pcm.size();
}

}  // namespace audiosrv_bench
