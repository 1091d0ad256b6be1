// The records that cross between a video decoder, its caller and the hardware video decoder:
// the compressed-frame record, the render record and the blit description.
#ifndef KX_DDK_FRAMEDECODERRECORDS_H
#define KX_DDK_FRAMEDECODERRECORDS_H

#include <stdint.h>

namespace kx {
namespace marquee {

// A rectangle of pixels in a plane, as the hardware decoder and the blitter describe it.
struct BlitInfo {
  void* pixels;
  int32_t rowPixels;
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// Where a decoded frame goes on the output plane.
struct RenderInfo {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
  BlitInfo* source;
  BlitInfo* destination;
};

}  // namespace marquee

namespace ddk {

// A fixed width, so any number a caller passes arrives intact and an unknown one is refused.
enum DecoderType : int32_t {
  DecoderType_Sorenson = 1,
  DecoderType_On2VP6 = 2,
  DecoderType_H264 = 3,
};

// One compressed video message as the caller received it.
struct DecoderMessage {
  uint8_t type;
  const uint8_t* payload;
  uint32_t timeMs;
  uint32_t length;
  uint16_t extraValue1;
  uint16_t extraValue2;
};

// One frame handed to a decoder; the decoder writes the frame's size back.
struct DecoderData {
  DecoderMessage message;
  uint8_t isEmbeddedVideo;  // SWF-embedded video: the payload has no FLV video header
  uint32_t height;
  uint32_t width;
  uint8_t consumed;
  void* returnedMessage;
};

}  // namespace ddk
}  // namespace kx

#endif
