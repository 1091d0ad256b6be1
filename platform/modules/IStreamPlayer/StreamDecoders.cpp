// Video and audio decoding of the raw stream player with libavcodec.
#include "StreamDecoders.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace vireo_platform {

namespace {

// buffers: where a video decoder takes its picture buffers; none for libavcodec's own.
AVCodecContext* OpenContext(const char* codecName, FrameBufferPools* buffers = nullptr) {
  const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  // One thread keeps the delay down: libavcodec's frame threading would hold pictures back by
  // about one for each further thread.
  context->thread_count = 1;
  if (buffers != nullptr) buffers->Attach(context);
  // avcodec_free_context also sets the pointer to null, so a failed open returns null just as an
  // unknown codec name does.
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

// Scales -1.0..1.0 to 16 bits, clipping before the cast because 1.0 gives 32768, one more than
// int16_t holds. The cast cuts toward zero, so half a step is added away from zero first to round:
// a scaled 2.6 becomes 3.1 and then 3, and -2.6 becomes -3.
int16_t ToSample(float value) {
  float scaled = value * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return int16_t(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

// One sample of a decoded frame as 16 bits, for the formats the audio decoders give.
int16_t SampleAt(const AVFrame* frame, int32_t channel, int32_t index, int32_t channels) {
  // Planar formats (names ending in P) keep one array for each channel, while packed ones keep all
  // channels in array 0: in stereo, index 3 of channel 1 is element 3 * 2 + 1 = 7. extended_data
  // is used because the frame's data array has room for only eight channel pointers.
  switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP:
      return ToSample(reinterpret_cast<const float*>(frame->extended_data[channel])[index]);
    case AV_SAMPLE_FMT_FLT:
      return ToSample(reinterpret_cast<const float*>(frame->extended_data[0])[index * channels + channel]);
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t*>(frame->extended_data[channel])[index];
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(frame->extended_data[0])[index * channels + channel];
    case AV_SAMPLE_FMT_S32P:
      // The upper 16 bits are the sample at lower precision: 0x12345678 gives 0x1234.
      return int16_t(reinterpret_cast<const int32_t*>(frame->extended_data[channel])[index] >> 16);
    default:
      // Another format gives silence of the right length, so the sound after it keeps its place in
      // time.
      return 0;
  }
}

}  // namespace

bool StreamVideoDecoder::Open(const char* codecName) {
  Close();
  m_context = OpenContext(codecName, &m_buffers);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  // Checked together after all three are made; Close copes with any mix of made and null members.
  if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr) {
    Close();
    return false;
  }
  return true;
}

void StreamVideoDecoder::Close() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  // Last, because the context and the frame can still refer to pictures in these buffers until
  // they are freed.
  m_buffers.Release();
}

void StreamVideoDecoder::Reset() {
  // Also needed to go on after the end of the stream was sent, since a drained decoder takes no
  // more packets until it is flushed.
  if (m_context != nullptr) avcodec_flush_buffers(m_context);
}

bool StreamVideoDecoder::Send(const uint8_t* data, size_t length, int64_t pts) {
  if (m_context == nullptr) return false;
  // An empty packet starts draining: Receive then gives the pictures the decoder still holds back.
  if (data == nullptr || length == 0) return avcodec_send_packet(m_context, nullptr) >= 0;
  // libavcodec's bit readers may read past the end of the data, so the bytes are copied and
  // followed by zeroed padding. The vector is a member so that its memory is reused from packet to
  // packet.
  m_padded.assign(data, data + length);
  m_padded.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // Resets the fields of the packet before. The packet owns no buffer, so this frees nothing of
  // m_padded, and avcodec_send_packet makes its own copy of the data.
  av_packet_unref(m_packet);
  m_packet->data = m_padded.data();
  m_packet->size = int(length);
  m_packet->pts = pts;
  // A decoder whose output is full refuses the packet too, so call Receive until it gives null
  // between packets.
  return avcodec_send_packet(m_context, m_packet) >= 0;
}

const AVFrame* StreamVideoDecoder::Receive() {
  if (m_context == nullptr) return nullptr;
  av_frame_unref(m_frame);
  // Ends on any negative answer: more input needed, end of the stream or an error. A picture of
  // unusable size is passed over and the next one tried.
  while (avcodec_receive_frame(m_context, m_frame) >= 0) {
    bool usable = m_frame->width > 0 && m_frame->height > 0 && m_frame->width <= kMaxStreamPictureSide &&
                  m_frame->height <= kMaxStreamPictureSide && m_frame->data[0] != nullptr;
    if (usable) return m_frame;
    av_frame_unref(m_frame);
  }
  return nullptr;
}

bool StreamAudioDecoder::Open(const char* codecName) {
  Close();
  m_context = OpenContext(codecName);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (m_context != nullptr) m_parser = av_parser_init(int(m_context->codec_id));
  if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr || m_parser == nullptr) {
    Close();
    return false;
  }
  return true;
}

void StreamAudioDecoder::Close() {
  if (m_parser != nullptr) av_parser_close(m_parser);
  // av_parser_close leaves the pointer as it was; null keeps a second Close from freeing it again
  // and makes Decode return at once.
  m_parser = nullptr;
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

void StreamAudioDecoder::Reset() {
  if (m_context == nullptr) return;
  avcodec_flush_buffers(m_context);
  // The parser has no flush of its own, so a new one takes its place and the part frame it had
  // gathered is dropped.
  av_parser_close(m_parser);
  m_parser = av_parser_init(int(m_context->codec_id));
}

void StreamAudioDecoder::Decode(const uint8_t* data, size_t length, std::vector<int16_t>* pcm) {
  if (m_parser == nullptr) return;
  std::vector<uint8_t> padded(data, data + length);
  padded.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* cursor = padded.data();
  size_t left = length;
  // A null input flushes the parser's last frame.
  bool flush = length == 0;
  // Each pass yields at most one frame. If 600 bytes come and the parser takes 400 to complete a
  // frame, that frame is decoded and 200 bytes are left; the next pass may take these without a
  // frame, and the parser keeps them for the next call.
  while (left > 0 || flush) {
    uint8_t* frame = nullptr;
    int frameLength = 0;
    int used = av_parser_parse2(m_parser, m_context, &frame, &frameLength, cursor, int(left), AV_NOPTS_VALUE,
                                AV_NOPTS_VALUE, 0);
    if (used < 0) return;
    cursor += used;
    left -= size_t(used);
    if (frameLength > 0) DecodePacket(frame, size_t(frameLength), pcm);
    if (flush) return;
    // No byte taken and no frame given means no progress, and the loop would never end.
    if (used == 0 && frameLength == 0) return;
  }
}

void StreamAudioDecoder::DecodePacket(const uint8_t* data, size_t length, std::vector<int16_t>* pcm) {
  av_packet_unref(m_packet);
  m_packet->data = const_cast<uint8_t*>(data);
  m_packet->size = int(length);
  // The frame is sent before the next parse, as its bytes may lie in the parser's own buffer. A
  // refused frame is skipped and Decode goes on with the one after it.
  if (avcodec_send_packet(m_context, m_packet) < 0) return;
  TakeSamples(pcm);
}

void StreamAudioDecoder::TakeSamples(std::vector<int16_t>* pcm) {
  // Empties the decoder, so that the next packet is not refused for waiting output.
  while (avcodec_receive_frame(m_context, m_frame) >= 0) {
    int32_t channels = m_frame->ch_layout.nb_channels;
    if (channels <= 0 || m_frame->sample_rate <= 0) {
      av_frame_unref(m_frame);
      continue;
    }
    // The format is that of the last decoded frame, and stays 0 until there is one.
    m_sampleRate = m_frame->sample_rate;
    m_channels = channels;
    for (int32_t i = 0; i < m_frame->nb_samples; ++i) {
      for (int32_t c = 0; c < channels; ++c) pcm->push_back(SampleAt(m_frame, c, i, channels));
    }
    av_frame_unref(m_frame);
  }
}

}  // namespace vireo_platform
