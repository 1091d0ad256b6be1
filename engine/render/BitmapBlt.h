// The rectangle fast path of bitmap fills: an axis-aligned, unrotated, unsmoothed bitmap
// drawn into a pixel rectangle of a 32-bit target row by row with the direct blitters.
// CRaster::BitmapBlt hands its attached buffer and the fill's record to BitmapBltRect.
#ifndef VIREO_RENDER_BITMAPBLT_H
#define VIREO_RENDER_BITMAPBLT_H

#include "foundation/Geometry.h"
#include "render/Blitters.h"

#include <cstdint>

// The pixels of the target, already locked by the caller.
struct BitmapBltTarget {
  uint8_t* bits;
  int32_t rowBytes;
  int32_t width;
  int32_t height;
  int pixelFormat;
};

// What the fast path needs of a prepared bitmap fill.
struct BitmapBltSource {
  const BltInfo* info;
  int bitmapType;
  bool transparent;  // the bitmap has alpha
  bool hasColorMap;
  bool smooth;
  bool clipped;  // clipped (edge pixels repeat outward) rather than repeating
  // Device point in 16.16 pixels to bitmap position in 16.16, and the device offset added
  // to the point first (the rasteriser's origin in 16.16 pixels).
  MATRIX deviceToBitmap;
  SPOINT deviceOrigin;
};

// Draws the rectangle (pixels, half-open, intersected with the target) and returns true,
// or returns false without drawing when the fast path does not apply.
bool BitmapBltRect(const RenderBlitTables* tables, const BitmapBltTarget* target, const SRECT* rect,
                   const BitmapBltSource* source);

#endif
