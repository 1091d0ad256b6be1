// The redraw bookkeeping of the display list: the short list of dirty rectangles with its
// merging and splitting, the delayed list used while a pass runs, the areas drawn for the
// host, and the pass that hands each dirty rectangle to the display list's painter.
#ifndef VIREO_CORE_DISPLAY_DIRTYLIST_H
#define VIREO_CORE_DISPLAY_DIRTYLIST_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

// What a redraw pass needs from the display list that owns the dirty list. Rectangles handed
// over are device pixels.
class DirtyRegionPainter {
 public:
  enum PaintResult {
    kPainted,     // drawn and ready for the host
    kNotDrawn,    // drawing gave up (the player aborted)
    kLockFailed,  // the frame buffer could not be locked: nothing was touched
  };

  // The object update pass, which invalidates what moved.
  virtual void CalcUpdate() = 0;
  // The player's client rectangle (pixels).
  virtual void ClientRect(SRECT* rect) = 0;
  // Whether the player asked to stop drawing.
  virtual bool AbortRequested() = 0;
  // Lets the host prepare its own background under a rectangle (transparent stage).
  virtual void PrepareHostBackground(const SRECT& rect) = 0;
  // Paints background, objects and focus ring into one rectangle.
  virtual PaintResult UpdateRect(const SRECT& rect) = 0;

 protected:
  ~DirtyRegionPainter() = default;
};

class DirtyList {
 public:
  static constexpr int kMaxDirty = 4;
  static constexpr int kMaxSubDirty = 3;

  DirtyList();

  // The anti-alias shift from the quality index (0, 1, 2) and the frame buffer's size in
  // pixels (no buffer: hasBits false); recomputes the view rectangle.
  void SetQuality(int quality);
  void SetBits(bool hasBits, int32_t width, int32_t height);
  int Shift() const { return shift_; }
  int Factor() const { return 1 << shift_; }
  // A frame-buffer pixel position in internal (anti-aliased) device units.
  SPOINT PixelsToDevice(SPOINT pixels) const {
    return SPOINT{int32_t(uint32_t(pixels.x) << shift_), int32_t(uint32_t(pixels.y) << shift_)};
  }
  bool HasBits() const { return hasBits_; }
  const SRECT& ViewRect() const { return viewRect_; }

  // Adds a rectangle (internal units) to the dirty list, grown by two pixels on every side
  // with inflate.
  void InvalidateRect(const SRECT* rect, bool inflate);
  void InvalidateView() { InvalidateRect(&viewRect_, true); }
  // Adds a rectangle to the delayed list; used while a pass runs.
  void DelayedInvalidateRect(const SRECT& rect);
  void ProcessDelayedInvalidateRect() { delayedCount = 0; }

  bool MergeDirtyList(int force) { return MergeDirtyList(force, dirtyCount, dirty, dirtyArea); }
  bool MergeDelayedDirtyList(int force);
  void DecomposeDirtyList() { DecomposeDirtyList(dirtyCount, dirty, dirtyArea); }
  // The list forms also serve cached surfaces.
  static bool MergeDirtyList(int force, int& count, SRECT* rects, int64_t* areas);
  static void DecomposeDirtyList(int& count, SRECT* rects, int64_t* areas);
  // Cuts two overlapping rectangles into two that do not overlap; either may come back empty.
  static void DecomposeRect(SRECT* a, SRECT* b);
  static int64_t Area(const SRECT& rect);

  // Internal units to pixels; partly covered pixels count as dirty.
  void CalcBitsDirty(const SRECT* in, SRECT* out) const;

  // One redraw pass. hostBackground: the stage is transparent over a background that is
  // not opaque, so the host prepares its background under each rectangle first.
  void Update(DirtyRegionPainter& painter, bool hostBackground);
  // The host takes the drawn area.
  void ClearDrawnArea() { RectSetEmpty(&drawnArea); }

  // The dirty list in internal units with each rectangle's area.
  SRECT dirty[kMaxDirty];
  int64_t dirtyArea[kMaxDirty] = {};
  int dirtyCount = 0;
  SRECT invalidatedArea;  // union of everything invalidated since the last pass
  SRECT drawnArea;        // pixels painted since the player last took it
  SRECT lastDrawnArea;    // what the host must flush after the last pass
  SRECT subDirty[kMaxSubDirty];
  int subDirtyCount = 0;
  SRECT delayed[kMaxDirty];
  int64_t delayedArea[kMaxDirty] = {};
  int delayedCount = 0;
  uint8_t updating = 0;
  SRECT extraClip;
  uint8_t extraClipSet = 0;

 private:
  void RecordSubDirty(const SRECT& rect);

  int shift_ = 0;
  bool hasBits_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  SRECT viewRect_;
};

// The stage background and the rule by which content and host compete for its colour.
struct StageBackground {
  // The priority the host's own setting uses: it always applies.
  static constexpr int32_t kHostPriority = -999;

  // Whether the colour changed (the view is then to be redrawn). Other priorities apply only
  // above the stored one.
  bool Set(SRGB newColor, int32_t newPriority);
  // The host prepares its own background under each drawn rectangle.
  bool NeedsHostBackground() const { return transparentStage != 0 && alpha != 255; }

  SRGB color = {255, 255, 255, 255};
  int32_t priority = 0;
  uint8_t alpha = 255;
  uint8_t transparentStage = 1;
};

#endif
