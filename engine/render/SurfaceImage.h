// The pixel image behind a script-made bitmap: a reference-counted 32-bit buffer from the
// player's allocator, transparent (premultiplied) or opaque, with the display objects that
// show it, told of every changed rectangle so that they are redrawn.
#ifndef VIREO_RENDER_SURFACEIMAGE_H
#define VIREO_RENDER_SURFACEIMAGE_H

#include "foundation/Geometry.h"

#include <cstdint>

class ColorTransform;
class EngineMemory;
class HashTable;
class PlatformBitBuffer;
class RasterPlayer;
class SBitmapCore;
struct RenderBlitTables;

// What drawing into an image needs of the player: its memory, blit tables, abort word and
// anti-alias factor.
struct SurfaceRasterSetup {
  EngineMemory* memory;
  const RenderBlitTables* tables;
  RasterPlayer* player;
  int factor;
};

class SurfaceImage {
 public:
  // Told of a changed rectangle for every viewer, and with a null rectangle before the
  // pixels are freed; the display side installs it.
  typedef void (*ViewerDirtyFunc)(void* viewer, const SRECT* rect);

  // Sides outside 1..kSurfaceMaxSide, or a refused allocation, leave an invalid image.
  SurfaceImage(EngineMemory* memory, int32_t width, int32_t height, bool transparent, uint32_t argb);
  // A copy of a valid image (same size and transparency).
  SurfaceImage(EngineMemory* memory, const SurfaceImage* other);
  // The pixels of a bitmap character's pixels (8-bit indexed, 16-bit 5-6-5 or 32-bit).
  SurfaceImage(EngineMemory* memory, const SBitmapCore* bitmap);
  ~SurfaceImage();

  // Made from the player's allocator with refCount 1; null when refused.
  static SurfaceImage* Create(EngineMemory* memory, int32_t width, int32_t height, bool transparent, uint32_t argb);
  static SurfaceImage* Clone(EngineMemory* memory, const SurfaceImage* other);
  static SurfaceImage* FromBitmap(EngineMemory* memory, const SBitmapCore* bitmap);

  bool Valid() const;
  int32_t Width() const;
  int32_t Height() const;

  // A reference, for a viewer (display object) or for a script object (null).
  void AddRef(void* viewer);
  // The last reference frees the image itself.
  void Release(void* viewer);
  // Frees the pixels: the image becomes invalid and every operation does nothing.
  void Dispose();

  // The rectangle (pixels) is passed to every viewer.
  void AddDirtyRect(const SRECT* rect);

  // Script-level operations; each reports the rectangle it changed (empty for none).
  void CopyPixels(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint, SRECT* changed);
  void CopyChannel(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint, int32_t sourceChannel,
                   int32_t destinationChannel, SRECT* changed);
  void Merge(const SurfaceImage* source, const SRECT* srcRect, const SPOINT* dstPoint, const int32_t multipliers[4],
             SRECT* changed);
  bool FloodFill(int32_t x, int32_t y, uint32_t argb, SRECT* changed);
  bool FindColorBounds(uint32_t mask, uint32_t colour, SRECT* out, bool find) const;
  bool HitTest(int32_t threshold, const SPOINT* position, const SRECT* rect) const;
  bool HitTest(int32_t threshold, const SPOINT* position, const SPOINT* point) const;
  bool HitTest(int32_t threshold, const SPOINT* position, const SurfaceImage* other, int32_t otherThreshold,
               const SPOINT* otherPosition) const;
  // Draws the source through matrix (source twips to supersampled target units) and colour
  // transform, inside clip (pixels). changed receives the drawn pixel rectangle.
  void RenderFromImageToImage(const SurfaceRasterSetup& setup, const SurfaceImage* source, const MATRIX* matrix,
                              const ColorTransform* cx, const SRECT* clip, bool smooth, SRECT* changed);

  EngineMemory* memory;
  PlatformBitBuffer* buffer = nullptr;
  HashTable* viewers = nullptr;
  int32_t refCount = 1;
  uint8_t transparent;
  ViewerDirtyFunc viewerDirty = nullptr;

 private:
  bool MakeBuffer(int32_t width, int32_t height);
  void LoadBitmapPixels(const SBitmapCore* bitmap);

  SurfaceImage(const SurfaceImage&) = delete;
  SurfaceImage& operator=(const SurfaceImage&) = delete;
};

#endif
