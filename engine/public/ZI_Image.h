/* Host image decoding: the data the engine hands the host to decode, the information the
   host reports about the image, and the buffer the engine gives back for the pixels. */
#ifndef VIREO_PUBLIC_ZI_IMAGE_H
#define VIREO_PUBLIC_ZI_IMAGE_H

#include <stdint.h>

#include "SI_Fncs.h"
#include "ZI_Fncs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encoded image data handed to the host (SI Image group). */
struct ZI_ImageData {
  const uint8_t* data;
  uint32_t length;
};

/* What the host learnt from the image header. scale > 1: the host decodes at 1/scale size. */
typedef struct ZI_ImageInfo {
  uint16_t width;
  uint16_t height;
  uint16_t alpha;
  uint16_t scale;
} ZI_ImageInfo;

/* Where the host writes the pixels: rows of rowBytes bytes, each pixel one 32-bit word
   0xAARRGGBB in native byte order with the colours premultiplied by the alpha. */
typedef struct ZI_ImageBuffer {
  int32_t rowBytes;
  uint8_t* pixels;
  int32_t bytesPerPixel;
  int32_t reserved;
} ZI_ImageBuffer;

/* The buffer for an image the host decodes for request id, or null (unknown request, no
   size, no memory). Served from inside the host's DecodeJpegImage callback. */
ZI_EXPORT ZI_ImageBuffer* ZI_GetDecodeImageBuffer(PX_Object* player, uint32_t requestId, const ZI_ImageInfo* info);
/* The host finished decoding request id: status 0 success, 1 failure. */
ZI_EXPORT int32_t ZI_NotifyImageDecodeStatus(PX_Object* player, uint32_t requestId, int32_t status);

#ifdef __cplusplus
}
#endif

#endif
