// libavcodec as the reference the audio server's decoders are timed against: fixed-size frames
// in, interleaved 16-bit PCM out, as the server hands it to its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace audiosrv_bench {

class LibavReferenceDecoder {
 public:
  // Opens libavcodec's decoder for `codec`; the codec data, block size, rate and channel count
  // are what the container would give it (zero or empty where the stream carries them itself).
  LibavReferenceDecoder(AVCodecID codec, const std::vector<uint8_t>& codecData, int blockAlign, int sampleRate,
                        int channels, int64_t bitRate = 0);
  ~LibavReferenceDecoder();
  LibavReferenceDecoder(const LibavReferenceDecoder&) = delete;
  LibavReferenceDecoder& operator=(const LibavReferenceDecoder&) = delete;

  bool open() const { return open_; }

  // Decodes `stream` as frames of `frameBytes` each; `stream` must carry
  // AV_INPUT_BUFFER_PADDING_SIZE spare bytes past its frames. Returns the sample frames
  // decoded; `pcm` holds the last decoded frame, interleaved.
  size_t decode(const std::vector<uint8_t>& stream, size_t frameBytes, std::vector<int16_t>& pcm);
  // The same for packets of `packetBytes` each, each with the padding past them, from a fresh
  // decoder state.
  size_t decodePackets(const std::vector<std::vector<uint8_t>>& packets, size_t packetBytes, std::vector<int16_t>& pcm);

 private:
  // Sends one packet and takes every frame it gives; false when libavcodec refuses it.
  bool decodePacket(const uint8_t* data, size_t bytes, std::vector<int16_t>& pcm, size_t* frames);
  void interleave(std::vector<int16_t>& pcm);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool open_ = false;
};

}  // namespace audiosrv_bench
