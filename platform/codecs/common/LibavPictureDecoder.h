// One libavcodec video decoder fed a packet at a time, shared by the codec kit stand-ins.
#ifndef VIREO_CODECS_LIBAVPICTUREDECODER_H
#define VIREO_CODECS_LIBAVPICTUREDECODER_H

#include <stddef.h>
#include <stdint.h>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vireo_codecs {

// The kits refuse pictures larger than this on a side.
const int32_t kMaxPictureSide = 4096;

// A decoded picture's planes in 8-bit 4:2:0.
struct PicturePlanes {
  const uint8_t* plane[3];
  int32_t stride[3];
  int32_t width;
  int32_t height;
};

class LibavPictureDecoder {
 public:
  LibavPictureDecoder() = default;
  ~LibavPictureDecoder() { Close(); }
  LibavPictureDecoder(const LibavPictureDecoder&) = delete;
  LibavPictureDecoder& operator=(const LibavPictureDecoder&) = delete;

  // chunked: a picture may arrive over several packets (one NAL unit each).
  bool Open(const char* codecName, bool chunked);
  void Close();
  bool IsOpen() const { return m_context != nullptr; }
  // Drops pictures held for reordering.
  void Reset();

  enum Result { kFailed = -1, kNoPicture = 0, kPicture = 1 };
  // Decodes one packet; a damaged or oversized picture is a failure.
  Result Decode(const uint8_t* data, size_t length) { return Decode(nullptr, 0, data, length); }
  // Decodes the packet made of prefix and data (a start code in front of a bare NAL unit),
  // put together in the padded buffer the packet is copied into anyway.
  Result Decode(const uint8_t* prefix, size_t prefixLength, const uint8_t* data, size_t length);
  // At the end of a stream: the next picture held back for reordering (kNoPicture once none
  // is left). The first call tells libavcodec that no packet follows; a Decode after it starts
  // a fresh stream.
  Result Drain();
  // The last picture Decode or Drain produced; valid until the next call of either.
  bool GetPicture(PicturePlanes* planes) const;

 private:
  bool CopyToPadded(const uint8_t* prefix, size_t prefixLength, const uint8_t* data, size_t length);
  Result TakePicture();

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  uint8_t* m_padded = nullptr;
  size_t m_paddedCapacity = 0;
  bool m_hasPicture = false;
  bool m_draining = false;
};

}  // namespace vireo_codecs

#endif
