// Span writers of 32-bit rows: RGBI values or one colour written, blended or composited
// into a pixel row, background readers, and compositing of RGBI buffers. A row writer
// takes the first pixel of the rasteriser's current row and a span [x1, x2) in pixels.
#ifndef VIREO_RENDER_SPANWRITERS_H
#define VIREO_RENDER_SPANWRITERS_H

#include "render/ColorTransform.h"

#include <cstdint>

// Compositing and per-pixel work is done in batches of at most this many pixels.
constexpr int32_t kSpanBatch = 240;

typedef void (*BackgroundProc)(const uint32_t* row, int32_t x1, int32_t x2, RGBI* out);

// Reads x1..x2 of the row into RGBI values.
void GetBackground32(const uint32_t* row, int32_t x1, int32_t x2, RGBI* out);
// Blue, green and red 255 with alpha 0: the background of a pass that does not composite.
void GetBackgroundWhite(const uint32_t* row, int32_t x1, int32_t x2, RGBI* out);

void DrawRGBSlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors);
void DrawRGBISlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* color);
// Blends one premultiplied colour over count pixels from x.
void DrawRGBASolidSlab32A(uint32_t* row, int32_t x, const RGBI* color, int32_t count);
void DrawCompositeRGBPixel32A(uint32_t* row, int32_t x, const RGBI* color);
void DrawCompositeRGBSlab32A(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors);
// Fills a rectangle with the SRGB's bytes as 0xAARRGGBB, without premultiplying.
void DrawSolidRect32(SRGB color, uint8_t* firstPixel, int32_t width, int32_t height, int32_t rowBytes);

// dst = src + dst x (256 - src alpha) >> 8, per lane pair.
void CompositeRGB(const RGBI* src, RGBI* dst, int32_t n);
void CompositeRGBSolid(const RGBI* color, RGBI* dst, int32_t n);
// The buffer over one colour: dst = dst + colour x (256 - dst alpha) >> 8.
void CompositeRGBToColor(const RGBI* color, RGBI* dst, int32_t n);

// The RGBI row writers of one pixel format.
struct RGBIRowWriters {
  void (*solidAlpha)(uint32_t* row, int32_t x, const RGBI* color, int32_t count);
  void (*slab)(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors);
  void (*compositePixel)(uint32_t* row, int32_t x, const RGBI* color);
  void (*compositeSlab)(uint32_t* row, int32_t x1, int32_t x2, const RGBI* colors);
  void (*oneColor)(uint32_t* row, int32_t x1, int32_t x2, const RGBI* color);
};

// One colour over the span through a format's RGBI slab writer, in batches.
void DrawRGBISlabGeneric(const RGBIRowWriters* writers, uint32_t* row, int32_t x1, int32_t x2, const RGBI* color);

#endif
