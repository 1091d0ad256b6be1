// Cached bitmap surfaces: a display object placed with cache-as-bitmap keeps its subtree
// painted in a private buffer, repaints only what changed inside it, and is put on the
// stage as one bitmap fill, so that moving it only moves pixels.
#ifndef VIREO_CORE_DISPLAY_SURFACE_H
#define VIREO_CORE_DISPLAY_SURFACE_H

#include "core/display/SObject.h"
#include "foundation/Geometry.h"
#include "render/BitmapStore.h"
#include "render/ColorTransform.h"

#include <cstdint>

class CRaster;
class DisplayList;
class PlatformBitBuffer;
class RColor;
struct REdge;

class Surface {
 public:
  // A buffer side above this many pixels (or of none) is not cached: the object is drawn directly.
  static constexpr int32_t kMaxSide = 2879;
  static constexpr int kMaxRects = 4;
  // Answers of CanOptimize.
  static constexpr int kReuseTranslate = 8;

  Surface(DisplayList* display, SObject* owner);
  ~Surface();

  // A surface whose rasteriser could not be made stays inert: its object draws directly.
  bool Valid() const { return raster != nullptr; }
  bool HasPixels() const { return bits != nullptr; }
  bool HasPendingRects() const { return oldCount != 0 || newCount != 0; }
  int32_t OriginX() const;
  int32_t OriginY() const;

  // Rectangles (internal units, stage coordinates) to repaint in the buffer; each is handed
  // on to the surface above first, since that one shows these pixels too.
  void InvalidateOldSurfaceRect(const SRECT* r, bool inflate);
  void InvalidateNewSurfaceRect(const SRECT* r, bool inflate);
  void MergeDirtyList(bool force);
  void DecomposeDirtyList();
  // The buffer's area in internal units at the origin, or 2000 x 2000 pixels without a buffer.
  void UpdateDevViewRect();
  // Clears the buffer outside the used width and height (a reused larger buffer).
  void ClearExtraArea(int32_t usedWidth, int32_t usedHeight);
  // Readies a rectangle of buffer pixels for repainting: the opaque background when the
  // surface has one, else transparent.
  void ClearDirtyArea(SRECT pixelRect);
  // Fills a rectangle of buffer pixels with an opaque 0xRRGGBB colour.
  void AddOpaqueBackground(SRECT pixelRect, unsigned long colour);
  // Clears a rectangle of buffer pixels to transparent, whatever the background.
  void ClearTransparent(SRECT pixelRect) { FillPixels(pixelRect, 0); }
  // With an opaque background, what lies outside the subtree's bounds (buffer pixels) stays
  // transparent: the background is the subtree's, not the buffer's.
  void ClearOutside(const SRECT& used);
  // This surface's pixels scaled by the alpha of the mask's pixels where the two overlap,
  // into the temporary alpha-mask surface; false when there is nothing to show.
  bool ApplyAlphaMask(Surface* mask);
  // A copy of another surface's pixels and state (a duplicated clip); false on failure.
  bool Initialize(const Surface* other);

  // Sets the buffer up for an area (internal units): reused when large enough, else
  // reallocated. False when the area is too large, empty, or memory ran out.
  bool PrepareBuffer(const SRECT& bounds, int32_t factor);
  void FreeBuffer();
  // Gives the composite fill and edges back to the display list's pools.
  void ReleaseComposite();
  // Builds the composite fill over the pixels of `from` (this surface or its alpha-mask
  // result) and its rectangle edges for the target rasteriser.
  bool BuildComposite(CRaster* target, const Surface* from);

  // Fields in their documented order.
  CRaster* raster = nullptr;
  PlatformBitBuffer* bits = nullptr;
  void* hostBuffer = nullptr;  // the host's surface-buffer callbacks do not exist here
  DisplayList* display;
  SObject* owner;
  MATRIX paintedMatrix;
  ColorTransform paintedCxform;
  STransform lastTransform;
  MATRIX currentMatrix;
  SRECT oldRects[kMaxRects];
  int64_t oldAreas[kMaxRects] = {};
  int oldCount = 0;
  SRECT newRects[kMaxRects];
  int64_t newAreas[kMaxRects] = {};
  int newCount = 0;
  SRECT oldArea;
  SRECT area;
  REdge* edges = nullptr;
  RColor* compositeFill = nullptr;
  RColor* opaqueFill = nullptr;
  REdge* opaqueEdges = nullptr;
  uint8_t opaqueBackground = 0;
  uint8_t opaqueColor[3] = {0, 0, 0};
  SRECT viewRect;
  int32_t moved = 0;
  int32_t scaled = 0;
  int32_t overlayCount = 0;
  SPOINT scalePoint = {0x10000, 0x10000};
  int32_t needsRepaint = 1;

  // The buffer: its pixels, size in pixels, and the raw bitmap the composite fill reads.
  void* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  SBitmapCore bitmap;
  // The origin the pending rectangles were recorded against.
  int32_t rectOriginX = 0;
  int32_t rectOriginY = 0;
  // The result of alpha masking, made when both this object and its mask are cached.
  Surface* alphaMask = nullptr;
  // How many rectangles of the subtree were painted into the buffer, and the last of them
  // (buffer pixels); what a caller can watch to see that reuse happened.
  int32_t paintCount = 0;
  SRECT lastPaintedRect;

 private:
  void AddRect(SRECT* rects, int64_t* areas, int& count, const SRECT* r, bool inflate);
  void FillPixels(SRECT pixelRect, uint32_t value);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

// The buffer memory: row bytes width x 4; the host is never asked (handle stays null).
void* SurfaceBCAlloc(CRaster* raster, int32_t width, int32_t height, long* rowBytes, void** handle);
void SurfaceBCFree(CRaster* raster, void* pixels, void* handle);
// Whether a change of colour transform can be applied when compositing instead of repainting:
// only when it is no change, without the host's blit capabilities.
bool SupportsCXChange(CRaster* raster, const ColorTransform* oldCx, const ColorTransform* newCx);
// kReuseTranslate when m differs from the painted matrix only by translation, else 0.
int CanOptimize(Surface* surface, const MATRIX* oldMatrix, const MATRIX* newMatrix, SPOINT& scale);
// Whether anything inside the object's subtree waits to be repainted in its surface.
bool CheckDirty(SObject* object);
// Moves the subtree's device bounds, and nested surfaces, by (dx, dy) internal units; cached
// edges are dropped rather than moved, to be rebuilt when they are next painted.
void TranslateChildren(int32_t dx, int32_t dy, SObject* object);

#endif
