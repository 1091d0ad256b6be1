// libavcodec behind the raw stream player: a video decoder that keeps each picture's time, and an
// audio decoder that splits a byte stream into frames and gives interleaved 16-bit samples.
#ifndef VIREO_PLATFORM_STREAMDECODERS_H
#define VIREO_PLATFORM_STREAMDECODERS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "FrameMemory.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

namespace vireo_platform {

// Pictures larger than this on a side are refused.
const int32_t kMaxStreamPictureSide = 4096;

class StreamVideoDecoder {
 public:
  StreamVideoDecoder() = default;
  ~StreamVideoDecoder() { Close(); }
  StreamVideoDecoder(const StreamVideoDecoder&) = delete;
  StreamVideoDecoder& operator=(const StreamVideoDecoder&) = delete;

  // codecName: "h264", "vp6f" or "flv".
  bool Open(const char* codecName);
  void Close();
  // Drops held pictures and state, as after a seek.
  void Reset();
  // Sends one packet (null for the end of the stream). False when the decoder refused it.
  bool Send(const uint8_t* data, size_t length, int64_t pts);
  // The next picture, or null; valid until the next call. Its pts is the packet's.
  const AVFrame* Receive();

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<uint8_t> m_padded;
  FrameBufferPools m_buffers;
};

class StreamAudioDecoder {
 public:
  StreamAudioDecoder() = default;
  ~StreamAudioDecoder() { Close(); }
  StreamAudioDecoder(const StreamAudioDecoder&) = delete;
  StreamAudioDecoder& operator=(const StreamAudioDecoder&) = delete;

  // codecName: "aac" (ADTS) or "mp3".
  bool Open(const char* codecName);
  void Close();
  void Reset();
  // Decodes what the bytes complete; the samples are added to pcm (interleaved, 16-bit).
  // Damaged frames are skipped.
  void Decode(const uint8_t* data, size_t length, std::vector<int16_t>* pcm);
  int32_t SampleRate() const { return m_sampleRate; }
  int32_t Channels() const { return m_channels; }

 private:
  void DecodePacket(const uint8_t* data, size_t length, std::vector<int16_t>* pcm);
  void TakeSamples(std::vector<int16_t>* pcm);

  AVCodecContext* m_context = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int32_t m_sampleRate = 0;
  int32_t m_channels = 0;
};

}  // namespace vireo_platform

#endif
