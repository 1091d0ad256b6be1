// The ring drawn around the control that keyboard navigation selected: its colour, its
// geometry snapped to whole device pixels, the rectangle it was last shown around, and
// the fill and edges it hands the rasteriser for each painted rectangle.
#ifndef VIREO_CORE_DISPLAY_FOCUSRING_H
#define VIREO_CORE_DISPLAY_FOCUSRING_H

#include "foundation/Geometry.h"
#include "render/RColor.h"

#include <cstdint>

class ChunkAllocator;
class CRaster;
class DirtyList;
struct REdge;

class FocusRing {
 public:
  // Yellow until the host asks for another colour.
  static constexpr SRGB kDefaultColor = {255, 255, 0, 255};
  // Control kind of a text field: its ring reaches one pixel further right and down.
  static constexpr int kTextFieldControl = 2;

  FocusRing();
  ~FocusRing();

  // Two device pixels in internal units (pixels shifted by the quality).
  static int32_t Width(int quality) { return int32_t(2) << quality; }
  // Rounds v to a multiple of step (a power of two): down below half a step, else up.
  static void SnapCoordinate(int32_t* v, int32_t step);
  // Snaps each edge; moving the left (top) edge moves the right (bottom) one along first.
  static void SnapRect(SRECT* rect, int32_t step);
  // The area a ring around rect covers: rect grown by the width; empty for an empty rect.
  static void BoundsForRect(const SRECT& rect, int quality, SRECT* out);
  // The ring's outer rectangle before it is cut into bars, in internal units.
  static SRECT OuterRect(const SRECT& focus, int controlType, int quality);

  // Where the ring is shown (the display list's copy); empty when none.
  bool IsShown() const { return !RectIsEmpty(&shown_); }
  const SRECT& Shown() const { return shown_; }
  void Bounds(int quality, SRECT* out) const { BoundsForRect(shown_, quality, out); }
  // Marks the ring around rect for repainting (grown by the dirty list's margin).
  static void InvalidateForRect(DirtyList& dirty, const SRECT& rect, int quality);
  void Invalidate(DirtyList& dirty, int quality) const { InvalidateForRect(dirty, shown_, quality); }
  // Moves the ring around a control of the given kind: its old and new places are repainted.
  void Show(DirtyList& dirty, const SRECT& rect, int controlType, int quality);
  int ControlType() const { return controlType_; }
  // Repaints the ring's place and forgets it.
  void Clear(DirtyList& dirty, int quality);

  const SRGB& Color() const { return color_; }
  // A new colour repaints a ring on screen; false when the colour did not change.
  bool SetColor(DirtyList& dirty, SRGB color, int quality);

  // Adds the ring around focus (internal units) to the rasteriser's edges for the rectangle
  // being painted, on top of what was added before; false when nothing was added.
  bool AddToRaster(CRaster* raster, ChunkAllocator* edgePool, const SRECT& focus, int controlType, int quality);
  // Gives the edges back to their pool and drops the fill's cache.
  void Release();

 private:
  SRGB color_ = kDefaultColor;
  SRECT shown_;
  int controlType_ = 0;
  RColor fill_;
  bool fillBuilt_ = false;
  REdge* edges_ = nullptr;
  ChunkAllocator* edgePool_ = nullptr;

  FocusRing(const FocusRing&) = delete;
  FocusRing& operator=(const FocusRing&) = delete;
};

#endif
