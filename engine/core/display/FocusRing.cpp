// The focus ring: four bars of the focus colour around the selected control, snapped so
// that supersampling never blurs them.
#include "core/display/FocusRing.h"
#include "foundation/Wrap32.h"

#include "core/display/DirtyList.h"
#include "core/swf/ShapeParser.h"
#include "foundation/ChunkAllocator.h"
#include "render/CRaster.h"
#include "render/REdge.h"

#include <cstring>

namespace {

// The corners run in the same direction for every bar, and the modulo joins the last corner to the
// first. A bar without width or height adds no edges.
void AddBar(REdgeAdder& adder, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (left >= right || top >= bottom) return;
  const SPOINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (int i = 0; i < 4; ++i) adder.AddEdge(&corners[i], &corners[(i + 1) % 4]);
}

// Device units beyond what the rasteriser's 16-bit edges hold are drawn at the limit.
int32_t Clamp16(int32_t v) { return v < -32000 ? -32000 : v > 32000 ? 32000 : v; }

}  // namespace

FocusRing::FocusRing() {
  RectSetEmpty(&shown_);
  std::memset(static_cast<void*>(&fill_), 0, sizeof(fill_));
}

FocusRing::~FocusRing() { Release(); }

namespace {

// The snapped value, and how far it moved.
int64_t Snapped(int32_t v, int32_t step) {
  if (step <= 1) return v;
  // The mask works because step is a power of two, and for negative values too. With a step of 4,
  // 5 becomes 4, 6 becomes 8 since a half rounds up, and -3 becomes -4.
  const int32_t r = v & (step - 1);
  if (r == 0) return v;
  return r < step / 2 ? int64_t(v) - r : int64_t(v) - r + step;
}

}  // namespace

void FocusRing::SnapCoordinate(int32_t* v, int32_t step) {
  int64_t snapped = Snapped(*v, step);
  // Past the largest multiple the value rounds down instead.
  if (snapped > INT32_MAX) snapped -= step;
  *v = int32_t(snapped);
}

void FocusRing::SnapRect(SRECT* rect, int32_t step) {
  int32_t left = rect->xmin;
  SnapCoordinate(&left, step);
  // The right side first moves along with the left and is then snapped itself, which keeps the
  // width close to the original. With a step of 4, 5 to 18 becomes 4 to 16; snapping both sides
  // separately would give 4 to 20. It needs the old xmin, so that is stored afterwards.
  rect->xmax = Saturate32(int64_t(rect->xmax) + (int64_t(left) - rect->xmin));
  rect->xmin = left;
  SnapCoordinate(&rect->xmax, step);
  int32_t top = rect->ymin;
  SnapCoordinate(&top, step);
  rect->ymax = Saturate32(int64_t(rect->ymax) + (int64_t(top) - rect->ymin));
  rect->ymin = top;
  SnapCoordinate(&rect->ymax, step);
}

void FocusRing::BoundsForRect(const SRECT& rect, int quality, SRECT* out) {
  // An empty rectangle stays empty; widening it would produce a ring around nothing.
  if (RectIsEmpty(&rect)) {
    RectSetEmpty(out);
    return;
  }
  const int64_t width = Width(quality);
  *out = SRECT{Saturate32(rect.xmin - width), Saturate32(rect.xmax + width), Saturate32(rect.ymin - width),
               Saturate32(rect.ymax + width)};
}

SRECT FocusRing::OuterRect(const SRECT& focus, int controlType, int quality) {
  SRECT outer;
  BoundsForRect(focus, quality, &outer);
  // One pixel is 2 to the power of quality in device units, so quality 2 gives 4. Sides snapped to
  // this step fall on whole pixels.
  const int32_t pixel = int32_t(1) << quality;
  if (controlType == kTextFieldControl) {
    outer.xmax = Saturate32(int64_t(outer.xmax) + pixel);
    outer.ymax = Saturate32(int64_t(outer.ymax) + pixel);
  }
  SnapRect(&outer, pixel);
  // At quality 0 a pixel is one unit and snapping changes nothing; the ring of a control other
  // than a text field is moved one unit right and down, keeping its size.
  if (controlType != kTextFieldControl && quality == 0) {
    outer = SRECT{Saturate32(int64_t(outer.xmin) + pixel), Saturate32(int64_t(outer.xmax) + pixel),
                  Saturate32(int64_t(outer.ymin) + pixel), Saturate32(int64_t(outer.ymax) + pixel)};
  }
  return outer;
}

void FocusRing::InvalidateForRect(DirtyList& dirty, const SRECT& rect, int quality) {
  SRECT bounds;
  BoundsForRect(rect, quality, &bounds);
  if (!RectIsEmpty(&bounds)) dirty.InvalidateRect(&bounds, true);
}

void FocusRing::Show(DirtyList& dirty, const SRECT& rect, int controlType, int quality) {
  if (RectEqual(&rect, &shown_, 0) && controlType == controlType_) return;
  // Called before and after shown_ changes, so that both the old place of the ring and the new one
  // are repainted.
  Invalidate(dirty, quality);
  shown_ = rect;
  controlType_ = controlType;
  Invalidate(dirty, quality);
}

void FocusRing::Clear(DirtyList& dirty, int quality) {
  Invalidate(dirty, quality);
  RectSetEmpty(&shown_);
}

bool FocusRing::SetColor(DirtyList& dirty, SRGB color, int quality) {
  // Alpha is forced before the comparison, so a colour that differs only in alpha counts as
  // unchanged.
  color.alpha = 255;
  if (std::memcmp(&color, &color_, sizeof(SRGB)) == 0) return false;
  color_ = color;
  Invalidate(dirty, quality);
  return true;
}

bool FocusRing::AddToRaster(CRaster* raster, ChunkAllocator* edgePool, const SRECT& focus, int controlType,
                            int quality) {
  Release();
  if (!raster || !edgePool || RectIsEmpty(&focus)) return false;
  std::memset(static_cast<void*>(&fill_), 0, sizeof(fill_));
  fill_.SetUp(raster);
  if (fill_.slot == 0) return false;  // the rasteriser's fill table is full
  fill_.SetSolid(color_);
  fill_.layer = 0;
  if (!fill_.BuildCache()) {
    fill_.FreeCache();
    return false;
  }
  // Set only once the cache exists, so Release never frees one that was not built.
  fillBuilt_ = true;
  const SRECT outer = OuterRect(focus, controlType, quality);
  const int32_t left = Clamp16(outer.xmin), right = Clamp16(outer.xmax);
  const int32_t top = Clamp16(outer.ymin), bottom = Clamp16(outer.ymax);
  const int32_t width = Width(quality);
  REdgeAdder adder;
  adder.edgePool = edgePool;
  // The bars overlap at the four corners. With the winding rule and equal directions the corners
  // stay filled, where even-odd would leave holes.
  adder.rule = kFillRuleWinding;
  adder.fill1 = &fill_;
  adder.head = &edges_;
  // Remembered because Release has to return the edges to the pool they came from.
  edgePool_ = edgePool;
  // The bars lie inside the outer rectangle: with sides at 0 and 100 and a width of 4, they cover
  // 0 to 4 and 96 to 100.
  AddBar(adder, left, left + width, top, bottom);
  AddBar(adder, right - width, right, top, bottom);
  AddBar(adder, left, right, top, top + width);
  AddBar(adder, left, right, bottom - width, bottom);
  if (!edges_) return false;
  raster->AddEdges(edges_, &fill_, nullptr);
  return true;
}

void FocusRing::Release() {
  FreeShapeEdges(edgePool_, &edges_);
  if (fillBuilt_) fill_.FreeCache();
  // Clearing the flag lets Release run again, from AddToRaster or the destructor, without freeing
  // the fill's cache twice.
  fillBuilt_ = false;
}
