// The software H.264 decoder: NAL units into the AVC kit, with frame memory in media buffers
// that the kit binds through its callbacks.
#ifndef VIREO_VIDEODECODER_ANDROIDAVCDECODER_H
#define VIREO_VIDEODECODER_ANDROIDAVCDECODER_H

#include <stdint.h>

#include <vector>

#include "AVCDecoderKit.h"
#include "MediaBuffer.h"

namespace kx {
namespace ddk {
namespace videodecoder {

// decodeNalUnit results.
enum {
  kNalFailed = -1,
  kNalDecoded = 0,
  kNalSequenceParametersRead = 2,
  kNalPictureParametersRead = 3,
  kNalPictureReady = 4,
};

class AndroidAVCDecoder final : public MediaBufferObserver, public FrameworkObject {
 public:
  AndroidAVCDecoder();
  ~AndroidAVCDecoder();
  AndroidAVCDecoder(const AndroidAVCDecoder&) = delete;
  AndroidAVCDecoder& operator=(const AndroidAVCDecoder&) = delete;

  int32_t start();
  int32_t stop();
  int32_t decodeFrame(const uint8_t* data, uint32_t size);
  int32_t decodeNalUnit(const uint8_t* data, uint32_t size);
  // At the end of the stream: 1 when the next picture the kit held back for reordering is
  // ready for getOutFrame, 0 when none is left. Damaged ones are passed over.
  int32_t drainFrame();
  bool checkIDRFrame(const uint8_t* data, uint32_t length);
  // Width and height of the SPS NAL unit in the buffer; nothing is written for other units.
  void getFrameDimension(const uint8_t* data, uint32_t length, uint32_t* width, uint32_t* height);
  // The next decoded picture's buffer (one more reference), or null. With `convert` the
  // picture comes as a new buffer of its own instead: width x height 32-bit ARGB words, made
  // by the platform's colour converter; releaseOutFrame frees it.
  MediaBuffer* getOutFrame(uint8_t** data, uint32_t* size, bool convert);
  void releaseOutFrame(MediaBuffer* buffer);

  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  bool started() const { return m_started; }

  void signalBufferReturned(MediaBuffer*) override {}

 private:
  static int32_t ActivateSPSWrapper(void* userData, uint32_t sizeInMbs, uint32_t numBuffers);
  static int32_t BindFrameWrapper(void* userData, int32_t index, uint8_t** yuv);
  static void UnbindFrame(void* userData, int32_t index);
  static void* Malloc(void* userData, int32_t size, int32_t attribute);
  static void Free(void* userData, void* block);

  int32_t activateSPS(uint32_t sizeInMbs, uint32_t numBuffers);
  int32_t bindFrame(int32_t index, uint8_t** yuv);
  void releaseFrames();
  int32_t decodeSequenceParameters(const uint8_t* nal, uint32_t size);
  MediaBuffer* convertFrame(MediaBuffer* frame, const AVCFrameIO& output, uint8_t** data, uint32_t* size);

  bool m_started = false;
  AVCHandle m_handle;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_outputReady = false;
  std::vector<MediaBuffer*> m_frames;
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
