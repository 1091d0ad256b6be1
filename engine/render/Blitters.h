// Blitters: functions that read a row of source pixels from a bitmap at a 16.16 position
// stepped per pixel and write 32-bit frame-buffer pixels (0xAARRGGBB, premultiplied) or
// RGBI values, and the tables through which the rasteriser and the fills pick them.
#ifndef VIREO_RENDER_BLITTERS_H
#define VIREO_RENDER_BLITTERS_H

#include "foundation/Geometry.h"
#include "render/BitmapStore.h"
#include "render/ColorMap.h"
#include "render/ColorTransform.h"
#include "render/SpanWriters.h"

#include <cstdint>

class RColor;
class VideoFrameSource;

// The blitter source, kept inside a bitmap fill. Steps are 16.16 source pixels per
// destination pixel. The edge offsets say where smoothing finds the right neighbour of the
// last column (in pixels) and the lower neighbour of the last row (in bytes): 0 repeats the
// edge pixel (clipped fills), 1 - width and rowBytes x (1 - height) wrap to the first
// column and row (repeating fills).
struct BltInfo {
  RColor* fill = nullptr;
  int32_t xStep = 0;
  int32_t yStep = 0;
  const uint8_t* pixels = nullptr;
  int32_t rowBytes = 0;
  const uint32_t* colorTable = nullptr;  // 256 entries, 0xAARRGGBB premultiplied
  int16_t width = 0;
  int16_t height = 0;
  int32_t unused = 0;
  VideoFrameSource* videoDecompressor = nullptr;
  int32_t rightEdgeOffset = 0;
  int32_t bottomEdgeOffset = 0;
};

// Every blitter writes count values from the position pt and leaves pt at the position
// after the run (start + count x step on both axes).
typedef void (*Blt32Proc)(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
typedef void (*BltIProc)(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);

// Direct 32-bit blitters.
void Blt8to32(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
void Blt16to32(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
void Blt32to32(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
void Blt32to32Smooth(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
void BltCodecto32(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
// Composite the source over the destination: alpha 0 keeps it, 255 replaces it.
void CompositeBlt8To32A(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);
void CompositeBlt32To32A(const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst);

// RGBI blitters. Types that are not painted (indexed below 8 bits, 24-bit) give
// transparent black so that no caller composites unset values.
void BltXtoI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt8toI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt16toI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt32toI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void BltCodectoI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt24toI(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt16toISmooth(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt32toISmooth(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);
void Blt24toISmooth(const BltInfo* info, SPOINT* pt, int32_t count, RGBI* dst);

// The blitter's values through the colour map and packed into 32-bit pixels, as the blitter, the
// map and the RGBI slab writer in turn give them; a 1:1 run of a 32-bit source with a map of
// mode 2 or 3 is mapped straight from its pixels.
void BltMapped32(BltIProc blitter, const BltInfo* info, SPOINT* pt, int32_t count, uint32_t* dst, const RColorMap* map);

// Pixel formats: 0 (32-bit 0xAARRGGBB) is the only one with a depth.
constexpr int kPixelFormatCount = 1;
int PixelFormatDepth(int pixelFormat);

// The blitter and writer tables of the engine globals, indexed by bitmap type (blitters)
// or pixel format (readers and writers). Null entries mean "not available".
struct RenderBlitTables {
  Blt32Proc direct32[kBitmapTypeCount];
  Blt32Proc smooth32[kBitmapTypeCount];
  BltIProc rgbi[kBitmapTypeCount];
  BltIProc smoothRgbi[kBitmapTypeCount];
  BackgroundProc background[kPixelFormatCount];
  RGBIRowWriters rgbiWriters[kPixelFormatCount];
};

void InitBlitTables(RenderBlitTables* tables);

#endif
