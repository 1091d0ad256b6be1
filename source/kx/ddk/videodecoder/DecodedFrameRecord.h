// The decoded-frame record: the planes of the last decoded frame and the colour table, owned by
// a codec adapter and read by the converters.
#ifndef VIREO_VIDEODECODER_DECODEDFRAMERECORD_H
#define VIREO_VIDEODECODER_DECODEDFRAMERECORD_H

#include <stdint.h>

struct ColorConverter_t;

enum { kPlaneY = 0, kPlaneU = 1, kPlaneV = 2, kPlaneAlpha = 3, kPlaneCount = 4 };

struct DecodedFrameRecord {
  void* codecState;
  ColorConverter_t* colorTable;
  int32_t width;
  int32_t height;
  int32_t reserved[3];
  // Y, U, V and alpha planes; 8-bit samples, or 16-bit ones when byteSamples is 0. Strides
  // count samples.
  void** planes;
  int32_t yStride;
  int32_t uvStride;
  int32_t alphaStride;
  uint8_t byteSamples;
  uint32_t clearedAtOpen;
};

#endif
