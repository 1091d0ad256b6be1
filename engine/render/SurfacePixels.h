// Pixel routines of script-made images: colour (un)premultiplication, single pixel access,
// rectangle fills, colour transforms, copies between images, flood fill, colour bounds and
// alpha hit tests, all over 32-bit 0xAARRGGBB bit buffers.
#ifndef VIREO_RENDER_SURFACEPIXELS_H
#define VIREO_RENDER_SURFACEPIXELS_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class ColorTransform;
class PlatformBitBuffer;

// Sides of a script-made image are 1 .. kSurfaceMaxSide pixels.
constexpr int32_t kSurfaceMaxSide = 2880;

// Channel codes of channel copies.
constexpr int32_t kChannelRed = 1;
constexpr int32_t kChannelGreen = 2;
constexpr int32_t kChannelBlue = 4;
constexpr int32_t kChannelAlpha = 8;

// Modes of PixelBlit and BlitFunc: source transparency minus destination transparency.
constexpr int32_t kBlitSameKind = 0;
constexpr int32_t kBlitOverOpaque = 1;
constexpr int32_t kBlitIntoTransparent = -1;

// Every channel, alpha included, scaled by alpha/255 with rounding; alpha 0 gives 0.
uint32_t PreMultiplyColor(uint32_t colour, uint32_t alpha);
// A straight 0xAARRGGBB colour as a transparent image stores it (alpha kept).
uint32_t PreMultiplyPixel(uint32_t argb);
// The straight colour of a premultiplied pixel; channels beyond alpha saturate.
uint32_t UnMultiplyColor(uint32_t pixel);

uint32_t SRGBToPixel(SRGB colour);
SRGB PixelToSRGB(uint32_t argb);

// True when the buffer has pixels and a positive size.
bool SurfaceBufferUsable(const PlatformBitBuffer* buffer);
// The stored pixel, straight when the image is transparent. (x, y) must be inside.
uint32_t GetPixel(const PlatformBitBuffer* buffer, int32_t x, int32_t y, bool transparent);
// Stores a straight colour: premultiplied in a transparent image, with alpha 0xFF in an
// opaque one. Outside the buffer nothing happens. changed (may be null) receives the pixel.
void SetPixel(PlatformBitBuffer* buffer, int32_t x, int32_t y, bool transparent, SRGB colour, SRECT* changed);
// The address of the rectangle's first pixel and the row stride in pixels.
uint32_t* CalcStartOffset(const PlatformBitBuffer* buffer, const SRECT* rect, int32_t* stride);
// Mode kBlitOverOpaque composites the premultiplied source over the destination; any other
// mode gives the source.
uint32_t BlitFunc(uint32_t source, uint32_t destination, int32_t mode);

// Rectangles are half-open pixel rectangles (xmin <= x < xmax); empty when xmin >= xmax or
// ymin >= ymax. Clipping to a buffer gives the empty rectangle of Geometry.h when nothing
// is left.
bool PixelRectEmpty(const SRECT* r);
void ClipPixelRect(const SRECT* bounds, SRECT* r);

void FillRect(PlatformBitBuffer* buffer, const SRECT* rect, uint32_t value);
void PerformColorTransform(PlatformBitBuffer* buffer, const SRECT* rect, const ColorTransform* cx, bool transparent);

// Clips the source rectangle to the source and the destination rectangle (the source
// rectangle moved to the point) to the destination, each cut applied to the other as well.
// False when either becomes empty.
bool ClipSourceAndDestRects(const PlatformBitBuffer* source, const PlatformBitBuffer* destination, const SRECT* srcRect,
                            const SPOINT* dstPoint, SRECT* clippedSrc, SRECT* clippedDst);
// Copies the source rectangle to the point; changed receives the written destination
// rectangle (empty when nothing was written). Source and destination may be one buffer,
// overlapping in any direction.
void PixelBlit(const PlatformBitBuffer* source, PlatformBitBuffer* destination, const SRECT* srcRect,
               const SPOINT* dstPoint, SRECT* changed, int32_t mode);

// Per pixel of the clipped area: the destination's channel takes the source's.
void CopyChannelPixels(const PlatformBitBuffer* source, bool sourceTransparent, PlatformBitBuffer* destination,
                       bool destinationTransparent, const SRECT* srcRect, const SPOINT* dstPoint, int32_t sourceChannel,
                       int32_t destinationChannel, SRECT* changed);
// Multipliers 0..256 in the order red, green, blue, alpha.
void MergePixels(const PlatformBitBuffer* source, bool sourceTransparent, PlatformBitBuffer* destination,
                 bool destinationTransparent, const SRECT* srcRect, const SPOINT* dstPoint,
                 const int32_t multipliers[4], SRECT* changed);

// Four-connected fill of the area of the seed's colour; the span stack grows from the
// allocator as needed. True when at least one pixel was set; changed receives their bounds.
bool FloodFillPixels(Allocator* allocator, PlatformBitBuffer* buffer, bool transparent, int32_t x, int32_t y,
                     uint32_t argb, SRECT* changed);
// Bounds of the pixels where (pixel & mask) == colour (find) or != colour (not find).
void FindColorBoundsPixels(const PlatformBitBuffer* buffer, bool transparent, uint32_t mask, uint32_t colour, bool find,
                           SRECT* out);

// The image placed with its top-left corner at position.
bool HitTestRect(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                 const SRECT* rect);
bool HitTestPoint(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                  const SPOINT* point);
bool HitTestImages(const PlatformBitBuffer* buffer, bool transparent, int32_t threshold, const SPOINT* position,
                   const PlatformBitBuffer* other, bool otherTransparent, int32_t otherThreshold,
                   const SPOINT* otherPosition);

#endif
