// ADPCM, MP3 and AAC decoders over libavcodec. MP3 data is cut into frames by libavcodec's
// parser; SWF ADPCM data goes to the decoder whole; AAC blocks begin with the FLV packet-type
// byte (0: the AudioSpecificConfig, which configures the decoder; 1: one raw frame).
// Decoded audio is converted to the sample size, channel count and rate the decoder was made
// for and kept until asked for. (An AAC stream's own rate comes from its configuration and may
// differ from the one its container announces: FLV always says 44,100 Hz.)
#include <string.h>

#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "AudioDecoders.h"

namespace vireo_platform {
namespace {

using namespace kx::ddk::audiodecoder;

int16_t SampleAt(const AVFrame* frame, int channel, int index) {
  int channels = frame->ch_layout.nb_channels;
  if (channel >= channels) channel = channels - 1;
  switch (frame->format) {
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(frame->data[0])[index * channels + channel];
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t*>(frame->data[channel])[index];
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_FLT: {
      float value = frame->format == AV_SAMPLE_FMT_FLTP
                        ? reinterpret_cast<const float*>(frame->data[channel])[index]
                        : reinterpret_cast<const float*>(frame->data[0])[index * channels + channel];
      float scaled = value * 32768.0f;
      if (scaled > 32767.0f) return 32767;
      if (scaled < -32768.0f) return -32768;
      return int16_t(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
    }
    case AV_SAMPLE_FMT_S32P:
      return int16_t(reinterpret_cast<const int32_t*>(frame->data[channel])[index] >> 16);
    default:
      return 0;
  }
}

// The sample rate an MP3 frame header gives (MPEG-1, 2 and 2.5), 0 for no valid header.
uint32_t Mp3HeaderRate(const uint8_t* data, int size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
  static const uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};
  const int version = (data[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const int index = (data[2] >> 2) & 3;
  if (version == 1 || index == 3) return 0;
  return version == 3 ? kMpeg1Rates[index] : version == 2 ? kMpeg1Rates[index] / 2 : kMpeg1Rates[index] / 4;
}

class LibavDecoder final : public OwnedDecoder {
 public:
  LibavDecoder(DecoderType type, uint32_t rate, uint32_t bits, uint32_t channels)
      : m_type(type), m_rate(rate), m_sixteen(bits == 16), m_channels(int(channels)) {}

  ~LibavDecoder() override { Close(); }

  bool Open(const uint8_t* extradata, int extraSize) {
    Close();
    ResetResampler();
    AVCodecID id = m_type == kDecoderAdpcm ? AV_CODEC_ID_ADPCM_SWF
                   : m_type == kDecoderMp3 ? AV_CODEC_ID_MP3
                                           : AV_CODEC_ID_AAC;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return false;
    m_context = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (m_context == nullptr || m_packet == nullptr || m_frame == nullptr) return false;
    m_context->sample_rate = int(m_rate);
    av_channel_layout_default(&m_context->ch_layout, m_channels);
    if (extradata != nullptr && extraSize > 0) {
      m_context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (m_context->extradata == nullptr) return false;
      memcpy(m_context->extradata, extradata, size_t(extraSize));
      m_context->extradata_size = extraSize;
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0) return false;
    if (m_type == kDecoderMp3) {
      m_parser = av_parser_init(AV_CODEC_ID_MP3);
      if (m_parser == nullptr) return false;
    }
    return true;
  }

  void Setup(const void* data, uint32_t length, uint32_t skip, bool reset) override {
    m_data = static_cast<const uint8_t*>(data);
    m_length = data != nullptr ? length : 0;
    m_position = 0;
    m_skip = skip;
    if (reset) {
      m_pending.clear();
      m_pendingRead = 0;
      ResetResampler();
      if (m_type == kDecoderMp3 || m_context == nullptr)
        Open(nullptr, 0);
      else if (m_context != nullptr)
        avcodec_flush_buffers(m_context);
    }
    if (m_type == kDecoderAac && m_length > 0) {
      uint8_t packetType = m_data[0];
      ++m_position;
      // The configuration yields nothing itself.
      if (packetType == 0) {
        Open(m_data + 1, int(m_length - 1));
        m_position = m_length;
      }
    }
  }

  int32_t Decode(void* destination, uint32_t samples) override {
    uint32_t produced = 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t frameBytes = size_t(m_channels) * (m_sixteen ? 2 : 1);
    while (produced < samples) {
      if (Available() == 0 && !DecodeMore()) break;
      uint32_t have = Available();
      if (m_skip > 0) {
        uint32_t drop = have < m_skip ? have : m_skip;
        m_pendingRead += size_t(drop) * size_t(m_channels);
        m_skip -= drop;
        continue;
      }
      uint32_t count = have < samples - produced ? have : samples - produced;
      if (out != nullptr) CopyOut(out + size_t(produced) * frameBytes, count);
      m_pendingRead += size_t(count) * size_t(m_channels);
      produced += count;
    }
    if (m_pendingRead >= m_pending.size()) {
      m_pending.clear();
      m_pendingRead = 0;
    }
    return int32_t(produced);
  }

 private:
  uint32_t Available() const { return uint32_t((m_pending.size() - m_pendingRead) / size_t(m_channels)); }

  void CopyOut(uint8_t* out, uint32_t count) {
    const int16_t* in = m_pending.data() + m_pendingRead;
    size_t values = size_t(count) * size_t(m_channels);
    if (m_sixteen) {
      memcpy(out, in, values * 2);
      return;
    }
    for (size_t i = 0; i < values; ++i) out[i] = uint8_t((in[i] >> 8) + 128);
  }

  void Keep(const AVFrame* frame) {
    // An MP3 frame's rate is the one its header gives. libavcodec stamps the first frame
    // after an open with the rate the context was opened at (the decoder's own) unless its
    // parser has seen a run of headers first, which a stream handed over one frame a block
    // never shows it; that frame would then pass unconverted.
    const int rate = m_type == kDecoderMp3 && m_packetRate > 0 ? int(m_packetRate) : frame->sample_rate;
    const bool resample = rate > 0 && m_rate > 0 && uint32_t(rate) != m_rate;
    std::vector<int16_t>& target = resample ? m_converted : m_pending;
    if (resample) m_converted.clear();
    for (int i = 0; i < frame->nb_samples; ++i) {
      if (m_channels == 1 && frame->ch_layout.nb_channels > 1) {
        target.push_back(int16_t((int32_t(SampleAt(frame, 0, i)) + SampleAt(frame, 1, i)) / 2));
        continue;
      }
      for (int c = 0; c < m_channels; ++c) target.push_back(SampleAt(frame, c, i));
    }
    if (resample) Resample(uint32_t(rate));
  }

  // Brings the frames in m_converted from inRate to the decoder's rate by linear
  // interpolation, continuing across decoded frames: output k lies at input position
  // k x inRate / m_rate, counted from the last reset; the last input frame of the previous
  // call is kept as the left neighbour of the first one of this call.
  void Resample(uint32_t inRate) {
    if (inRate != m_resampleRate) {
      m_resampleRate = inRate;
      m_outputCount = 0;
      m_inputBase = 0;
      m_havePrevious = false;
    }
    const size_t channels = size_t(m_channels);
    const uint64_t count = m_converted.size() / channels;
    if (count == 0) return;
    // Input index j of this call's stretch is m_inputBase + j; index m_inputBase - 1 is the
    // previous frame (the first frame itself before any).
    auto value = [&](uint64_t index, size_t c) -> int32_t {
      if (index < m_inputBase) return m_havePrevious ? m_previous[c] : m_converted[c];
      return m_converted[size_t(index - m_inputBase) * channels + c];
    };
    const uint64_t last = m_inputBase + count - 1;
    for (;;) {
      const uint64_t numerator = m_outputCount * inRate;
      const uint64_t index = numerator / m_rate;
      const uint64_t remainder = numerator % m_rate;
      if (index > last || (remainder != 0 && index + 1 > last)) break;
      for (size_t c = 0; c < channels; ++c) {
        const int64_t a = value(index, c);
        const int64_t b = remainder != 0 ? value(index + 1, c) : a;
        m_pending.push_back(int16_t(a + (b - a) * int64_t(remainder) / int64_t(m_rate)));
      }
      ++m_outputCount;
    }
    for (size_t c = 0; c < channels && c < 2; ++c) m_previous[c] = m_converted[size_t(count - 1) * channels + c];
    m_havePrevious = true;
    m_inputBase += count;
  }

  void ResetResampler() {
    m_resampleRate = 0;
    m_outputCount = 0;
    m_inputBase = 0;
    m_havePrevious = false;
  }

  // Receives every frame the decoder has ready; false when it had none.
  bool Receive() {
    bool any = false;
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
      Keep(m_frame);
      av_frame_unref(m_frame);
      any = true;
    }
    return any;
  }

  bool SendPacket(const uint8_t* data, int size) {
    if (m_type == kDecoderMp3) m_packetRate = Mp3HeaderRate(data, size);
    std::vector<uint8_t> padded(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(padded.data(), data, size_t(size));
    m_packet->data = padded.data();
    m_packet->size = size;
    int sent = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) return false;
    return Receive();
  }

  // Decodes the next piece of the data; false when nothing more comes of it.
  bool DecodeMore() {
    if (m_context == nullptr && !Open(nullptr, 0)) return false;
    if (m_pendingRead >= m_pending.size()) {
      m_pending.clear();
      m_pendingRead = 0;
    }
    while (m_position < m_length) {
      if (m_type != kDecoderMp3) {
        const uint8_t* piece = m_data + m_position;
        int size = int(m_length - m_position);
        m_position = m_length;
        if (SendPacket(piece, size)) return true;
        continue;
      }
      uint8_t* frame = nullptr;
      int frameSize = 0;
      int used = av_parser_parse2(m_parser, m_context, &frame, &frameSize, m_data + m_position,
                                  int(m_length - m_position), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used <= 0 && frameSize == 0) {
        m_position = m_length;
        break;
      }
      m_position += uint32_t(used > 0 ? used : 0);
      if (frameSize > 0 && SendPacket(frame, frameSize)) return true;
    }
    // The end of the data: the parser gives up the frame it still holds.
    if (m_type == kDecoderMp3 && m_parser != nullptr) {
      uint8_t* frame = nullptr;
      int frameSize = 0;
      av_parser_parse2(m_parser, m_context, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (frameSize > 0 && SendPacket(frame, frameSize)) return true;
    }
    return false;
  }

  void Close() {
    if (m_parser != nullptr) av_parser_close(m_parser);
    m_parser = nullptr;
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
  }

  DecoderType m_type;
  uint32_t m_rate;
  bool m_sixteen;
  int m_channels;
  AVCodecContext* m_context = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  const uint8_t* m_data = nullptr;
  uint32_t m_length = 0;
  uint32_t m_position = 0;
  uint32_t m_skip = 0;
  std::vector<int16_t> m_pending;
  size_t m_pendingRead = 0;
  // Rate conversion of a stream whose own rate is not the decoder's.
  std::vector<int16_t> m_converted;
  uint32_t m_resampleRate = 0;
  uint64_t m_outputCount = 0;
  uint64_t m_inputBase = 0;
  // The rate the header of the MP3 frame being decoded gives (0 when it gives none).
  uint32_t m_packetRate = 0;
  int16_t m_previous[2] = {};
  bool m_havePrevious = false;
};

}  // namespace

kx::ddk::audiodecoder::IDecoder* CreateLibavDecoder(DecoderType type, uint32_t rate, uint32_t bits, uint32_t channels) {
  LibavDecoder* decoder = new (std::nothrow) LibavDecoder(type, rate, bits, channels);
  if (decoder != nullptr && type != kDecoderAac && !decoder->Open(nullptr, 0)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace vireo_platform
