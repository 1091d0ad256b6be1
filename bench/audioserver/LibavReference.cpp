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

// Opens one libavcodec decoder and feeds it packets, reusing a single packet and a single frame
// object. decode and decodePackets take their input in different shapes, but both go through
// decodePacket, which passes each decoded frame to interleave. When the codec is not found, the
// constructor returns with the pointers still null and open() false, so callers must check open()
// before decoding.
LibavReferenceDecoder::LibavReferenceDecoder(AVCodecID codecId, const std::vector<uint8_t>& codecData, int blockAlign,
                                             int sampleRate, int channels, int64_t bitRate) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(codecId);
  if (codec == nullptr) return;
  context_ = avcodec_alloc_context3(codec);
  if (!codecData.empty()) {
    // The context owns this block and avcodec_free_context releases it, so it must come from
    // libavutil's allocator. The zeroed tail is the padding libavcodec requires.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(codecData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context_->extradata, codecData.data(), codecData.size());
    context_->extradata_size = static_cast<int>(codecData.size());
  }
  context_->block_align = blockAlign;
  context_->sample_rate = sampleRate;
  context_->bit_rate = bitRate;
  if (channels > 0) av_channel_layout_default(&context_->ch_layout, channels);
  open_ = avcodec_open2(context_, codec, nullptr) == 0;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
}

LibavReferenceDecoder::~LibavReferenceDecoder() {
  // These calls accept null pointers, so an object whose codec was not found is destroyed the same
  // way.
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

size_t LibavReferenceDecoder::decode(const std::vector<uint8_t>& stream, size_t frameBytes, std::vector<int16_t>& pcm) {
  size_t frames = 0;
  for (size_t at = 0; at + frameBytes <= stream.size(); at += frameBytes) {
    if (!decodePacket(stream.data() + at, frameBytes, pcm, &frames)) break;
  }
  return frames;
}

size_t LibavReferenceDecoder::decodePackets(const std::vector<std::vector<uint8_t>>& packets, size_t packetBytes,
                                            std::vector<int16_t>& pcm) {
  // Clears what earlier packets left in the decoder, so repeated runs over the same packets start
  // alike; decode keeps that state.
  avcodec_flush_buffers(context_);
  size_t frames = 0;
  for (const std::vector<uint8_t>& packet : packets) {
    if (packet.size() < packetBytes || !decodePacket(packet.data(), packetBytes, pcm, &frames)) break;
  }
  return frames;
}

bool LibavReferenceDecoder::decodePacket(const uint8_t* data, size_t bytes, std::vector<int16_t>& pcm, size_t* frames) {
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = static_cast<int>(bytes);
  if (avcodec_send_packet(context_, packet_) < 0) return false;
  // One packet can give no frame or several; taking them all leaves the decoder ready for the next
  // packet.
  while (avcodec_receive_frame(context_, frame_) == 0) {
    *frames += static_cast<size_t>(frame_->nb_samples);
    interleave(pcm);
    av_frame_unref(frame_);
  }
  return true;
}

// Planar float samples to interleaved 16-bit, rounded and saturated.
void LibavReferenceDecoder::interleave(std::vector<int16_t>& pcm) {
  int channels = frame_->ch_layout.nb_channels;
  pcm.resize(static_cast<size_t>(frame_->nb_samples) * channels);
  for (int i = 0; i < frame_->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Full scale is 1.0: 0.5 becomes 16384, while 1.0 becomes 32768 and is held to 32767.
      long sample = std::lrintf(reinterpret_cast<const float*>(frame_->extended_data[c])[i] * 32768.0f);
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(sample < -32768  ? -32768
                                                                        : sample > 32767 ? 32767
                                                                                         : sample);
    }
  }
}

}  // namespace audiosrv_bench
