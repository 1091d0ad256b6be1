// The On2 VP6 decoder kit: a library object the caller places in memory of its own, the frame
// header loader, start and stop of the decoder, decoding to YUV and the YUV configuration.
#ifndef VIREO_CODECS_VP6LIB_H
#define VIREO_CODECS_VP6LIB_H

#include <stddef.h>
#include <stdint.h>

namespace vireo_codecs {
class LibavPictureDecoder;
}

enum { kVP6KeyFrame = 0, kVP6InterFrame = 1 };

// What a frame header says. Sizes are in 8-pixel units; an inter frame repeats the size of the
// last key frame.
struct VP6FrameHeader {
  int32_t frameType;
  uint32_t horizontalCount;
  uint32_t verticalCount;
};

// The decoded picture's planes.
struct VP6YUVConfig {
  int32_t yWidth;
  int32_t yHeight;
  int32_t yStride;
  int32_t uvWidth;
  int32_t uvHeight;
  int32_t uvStride;
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

class CVP6Lib {
 public:
  CVP6Lib();
  ~CVP6Lib();
  CVP6Lib(const CVP6Lib&) = delete;
  CVP6Lib& operator=(const CVP6Lib&) = delete;

  // Back to the state after construction (decoder stopped, no key frame seen).
  void Init();
  bool StartDecoder();
  void StopDecoder();
  // Decodes one frame (the payload after the FLV header and crop bytes).
  bool DecodeFrameToYUV(const uint8_t* data, uint32_t length);
  // The last decoded picture; all zero when there is none.
  void GetYUVConfig(VP6YUVConfig* config) const;

  // The library's own allocator, for what its callers keep beside it.
  void* Allocate(size_t size);
  void Release(void* block);

  bool failed;

 private:
  friend int32_t VP6_LoadFrame(CVP6Lib* lib, const uint8_t* data, uint32_t length, VP6FrameHeader* header);

  vireo_codecs::LibavPictureDecoder* m_decoder;
  VP6FrameHeader m_lastKeyFrame;
  bool m_haveKeyFrame;
  bool m_haveYUV;
  VP6YUVConfig m_yuv;
};

// Loads a frame's header; 1 when it could, 0 for a header that is cut short or malformed, or an
// inter frame before any key frame.
int32_t VP6_LoadFrame(CVP6Lib* lib, const uint8_t* data, uint32_t length, VP6FrameHeader* header);

#endif
