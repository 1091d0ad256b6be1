// Packet-at-a-time decoding over libavcodec with strict error checks: a picture that libavcodec
// had to conceal counts as a failure, so a damaged frame never reaches the screen as a success.
#include "LibavPictureDecoder.h"

#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace vireo_codecs {

bool LibavPictureDecoder::Open(const char* codecName, bool chunked) {
  Close();
  // A damaged frame is an ordinary result the caller hears of; libavcodec need not print it.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
  if (codec == nullptr) return false;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr) {
    Close();
    return false;
  }
  m_context->thread_count = 1;
  m_context->max_pixels = static_cast<int64_t>(kMaxPictureSide) * kMaxPictureSide;
  m_context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if (chunked) m_context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Close();
    return false;
  }
  return true;
}

void LibavPictureDecoder::Close() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  free(m_padded);
  m_padded = nullptr;
  m_paddedCapacity = 0;
  m_hasPicture = false;
  m_draining = false;
}

void LibavPictureDecoder::Reset() {
  if (m_context != nullptr) avcodec_flush_buffers(m_context);
  m_hasPicture = false;
  m_draining = false;
}

// libavcodec may read a little past the end of a packet, so each one is copied into a buffer
// with zeroed padding; a prefix the packet needs goes in front of it in the same copy.
bool LibavPictureDecoder::CopyToPadded(const uint8_t* prefix, size_t prefixLength, const uint8_t* data, size_t length) {
  size_t needed = prefixLength + length + AV_INPUT_BUFFER_PADDING_SIZE;
  if (needed > m_paddedCapacity) {
    // Grown by half again at least, so a stream of growing packets reallocates rarely.
    size_t capacity =
        needed < m_paddedCapacity + m_paddedCapacity / 2 ? m_paddedCapacity + m_paddedCapacity / 2 : needed;
    uint8_t* grown = static_cast<uint8_t*>(realloc(m_padded, capacity));
    if (grown == nullptr) return false;
    m_padded = grown;
    m_paddedCapacity = capacity;
  }
  if (prefixLength != 0) memcpy(m_padded, prefix, prefixLength);
  memcpy(m_padded + prefixLength, data, length);
  memset(m_padded + prefixLength + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return true;
}

LibavPictureDecoder::Result LibavPictureDecoder::Decode(const uint8_t* prefix, size_t prefixLength, const uint8_t* data,
                                                        size_t length) {
  m_hasPicture = false;
  if (m_context == nullptr || data == nullptr || length == 0 || prefixLength > 16 ||
      length > INT32_MAX - prefixLength || (prefix == nullptr && prefixLength != 0))
    return kFailed;
  // A drained decoder takes no more packets until it is flushed: the packet starts anew.
  if (m_draining) Reset();
  if (!CopyToPadded(prefix, prefixLength, data, length)) return kFailed;
  m_packet->data = m_padded;
  m_packet->size = static_cast<int>(prefixLength + length);
  int sent = avcodec_send_packet(m_context, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kFailed;
  return TakePicture();
}

LibavPictureDecoder::Result LibavPictureDecoder::Drain() {
  m_hasPicture = false;
  if (m_context == nullptr) return kFailed;
  if (!m_draining) {
    int sent = avcodec_send_packet(m_context, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return kFailed;
    m_draining = true;
  }
  return TakePicture();
}

LibavPictureDecoder::Result LibavPictureDecoder::TakePicture() {
  av_frame_unref(m_frame);
  int received = avcodec_receive_frame(m_context, m_frame);
  if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return kNoPicture;
  if (received < 0) return kFailed;
  bool damaged = m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
  bool planar420 = m_frame->format == AV_PIX_FMT_YUV420P || m_frame->format == AV_PIX_FMT_YUVJ420P;
  bool tooLarge = m_frame->width > kMaxPictureSide || m_frame->height > kMaxPictureSide;
  if (damaged || !planar420 || tooLarge || m_frame->width <= 0 || m_frame->height <= 0) return kFailed;
  m_hasPicture = true;
  return kPicture;
}

bool LibavPictureDecoder::GetPicture(PicturePlanes* planes) const {
  if (!m_hasPicture) return false;
  for (int i = 0; i < 3; ++i) {
    planes->plane[i] = m_frame->data[i];
    planes->stride[i] = m_frame->linesize[i];
  }
  planes->width = m_frame->width;
  planes->height = m_frame->height;
  return true;
}

}  // namespace vireo_codecs
