// The dirty-rectangle list of the display list and the redraw pass over it.
#include "core/display/DirtyList.h"

namespace {

// A rectangle of zero width or height counts as empty too, not just one that carries the empty
// mark, so every caller drops it and its area is 0.
bool Hollow(const SRECT& r) { return RectIsEmpty(&r) || r.xmin >= r.xmax || r.ymin >= r.ymax; }

// Closes the gap in both arrays, so areas[k] goes on belonging to rects[k] and the order stays.
// The index must be below count.
void RemoveAt(int index, int& count, SRECT* rects, int64_t* areas) {
  for (int k = index; k + 1 < count; ++k) {
    rects[k] = rects[k + 1];
    areas[k] = areas[k + 1];
  }
  --count;
}

// Merges the cheapest pair; without force only a pair whose cost is below the limit.
bool MergeCheapest(int force, int64_t limit, int& count, SRECT* rects, int64_t* areas) {
  if (count < 2) return false;
  int bestI = -1;
  int bestJ = -1;
  int64_t bestCost = 0;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      SRECT u;
      RectUnion(&rects[i], &rects[j], &u);
      // The cost is the area the union adds beyond the two. Two 10x10 squares side by side give
      // 200 - 100 - 100 = 0; the same square listed twice gives 100 - 200 = -100. Overlap counts
      // in favour of merging.
      int64_t cost = DirtyList::Area(u) - areas[i] - areas[j];
      if (bestI < 0 || cost < bestCost) {
        bestI = i;
        bestJ = j;
        bestCost = cost;
      }
    }
  }
  if (!force && bestCost >= limit) return false;
  RectUnion(&rects[bestI], &rects[bestJ], &rects[bestI]);
  areas[bestI] = DirtyList::Area(rects[bestI]);
  // bestJ is greater than bestI, so the removal does not move the merged entry.
  RemoveAt(bestJ, count, rects, areas);
  return true;
}

// Both rectangles cross each other with a positive area in common.
bool Overlap(const SRECT& a, const SRECT& b) {
  // The comparisons are strict: rectangles that only share an edge do not overlap and need no
  // split.
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

// Limits that meet or cross give an empty band, as happens for the top band when both rectangles
// start at the same y.
SRECT Band(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  SRECT r{xmin, xmax, ymin, ymax};
  if (xmin >= xmax || ymin >= ymax) RectSetEmpty(&r);
  return r;
}

int64_t Waste(const SRECT& a, const SRECT& b, SRECT* joined) {
  RectUnion(&a, &b, joined);
  return DirtyList::Area(*joined) - DirtyList::Area(a) - DirtyList::Area(b);
}

}  // namespace

DirtyList::DirtyList() {
  for (SRECT& r : dirty) RectSetEmpty(&r);
  for (SRECT& r : subDirty) RectSetEmpty(&r);
  for (SRECT& r : delayed) RectSetEmpty(&r);
  RectSetEmpty(&invalidatedArea);
  RectSetEmpty(&drawnArea);
  RectSetEmpty(&lastDrawnArea);
  RectSetEmpty(&extraClip);
  RectSetEmpty(&viewRect_);
}

// Each side is widened before the subtraction, so a width or height beyond 32 bits is not cut off.
int64_t DirtyList::Area(const SRECT& rect) {
  if (Hollow(rect)) return 0;
  return (int64_t(rect.xmax) - rect.xmin) * (int64_t(rect.ymax) - rect.ymin);
}

void DirtyList::SetQuality(int quality) {
  // The shift stays within 0 to 2. The view rectangle is in shifted units, so it is worked out
  // again through SetBits.
  shift_ = quality <= 0 ? 0 : quality >= 2 ? 2 : 1;
  SetBits(hasBits_, width_, height_);
}

void DirtyList::SetBits(bool hasBits, int32_t width, int32_t height) {
  hasBits_ = hasBits && width > 0 && height > 0;
  width_ = hasBits_ ? width : 0;
  height_ = hasBits_ ? height : 0;
  if (!hasBits_) {
    RectSetEmpty(&viewRect_);
    return;
  }
  // With shift 2, a buffer 550 pixels wide gives a view 2200 units wide.
  viewRect_ = SRECT{0, int32_t(uint32_t(width_) << shift_), 0, int32_t(uint32_t(height_) << shift_)};
}

void DirtyList::InvalidateRect(const SRECT* rect, bool inflate) {
  if (!hasBits_ || !rect || Hollow(*rect)) return;
  SRECT r = *rect;
  if (inflate) {
    // Two pixels in internal units: 8 units at shift 2.
    int32_t grow = 2 * Factor();
    r = SRECT{r.xmin - grow, r.xmax + grow, r.ymin - grow, r.ymax + grow};
  }
  SRECT clipped;
  RectIntersect(&r, &viewRect_, &clipped);
  if (Hollow(clipped)) return;
  dirty[dirtyCount] = clipped;
  dirtyArea[dirtyCount] = Area(clipped);
  RectUnion(&invalidatedArea, &clipped, &invalidatedArea);
  ++dirtyCount;
  // The fourth entry forces a merge, so at least one slot is free again for the next call, which
  // writes before it checks the count.
  MergeDirtyList(dirtyCount == kMaxDirty ? 1 : 0);
}

void DirtyList::DelayedInvalidateRect(const SRECT& rect) {
  if (!hasBits_ || Hollow(rect)) return;
  SRECT clipped;
  RectIntersect(&rect, &viewRect_, &clipped);
  if (Hollow(clipped)) return;
  delayed[delayedCount] = clipped;
  delayedArea[delayedCount] = Area(clipped);
  ++delayedCount;
  MergeDelayedDirtyList(delayedCount == kMaxDirty ? 1 : 0);
}

bool DirtyList::MergeDirtyList(int force, int& count, SRECT* rects, int64_t* areas) {
  // Limit 1 lets through pairs whose union adds no area, including neighbours that fit together
  // exactly.
  return MergeCheapest(force, 1, count, rects, areas);
}

// Limit 0 is stricter: without force, a pair must save area, so exact neighbours stay apart.
bool DirtyList::MergeDelayedDirtyList(int force) { return MergeCheapest(force, 0, delayedCount, delayed, delayedArea); }

// Cuts the pair into top, middle and bottom bands, then joins the middle to the side where that
// adds less area. For x 0..10, y 0..10 and x 5..15, y 5..15 the bands are 0..10 by 0..5, 0..15 by
// 5..10 and 5..15 by 10..15. Both joins waste 25, and a tie goes to the bottom: a becomes 0..15 by
// 5..15, b becomes 0..10 by 0..5.
void DirtyList::DecomposeRect(SRECT* a, SRECT* b) {
  // These references point into a and b, so all bands must be computed before either is
  // overwritten.
  const SRECT& upper = a->ymin <= b->ymin ? *a : *b;
  const SRECT& lower = a->ymin <= b->ymin ? *b : *a;
  const SRECT& reaching = a->ymax >= b->ymax ? *a : *b;
  const SRECT& shorter = a->ymax >= b->ymax ? *b : *a;
  SRECT top = Band(upper.xmin, upper.xmax, upper.ymin, lower.ymin);
  SRECT bottom = Band(reaching.xmin, reaching.xmax, shorter.ymax, reaching.ymax);
  SRECT middle =
      Band(a->xmin < b->xmin ? a->xmin : b->xmin, a->xmax > b->xmax ? a->xmax : b->xmax, lower.ymin, shorter.ymax);
  SRECT topMiddle;
  SRECT middleBottom;
  int64_t wasteTop = Waste(top, middle, &topMiddle);
  int64_t wasteBottom = Waste(middle, bottom, &middleBottom);
  if (wasteTop < wasteBottom) {
    *a = topMiddle;
    *b = bottom;
  } else {
    *a = middleBottom;
    *b = top;
  }
}

void DirtyList::DecomposeDirtyList(int& count, SRECT* rects, int64_t* areas) {
  // Splitting one pair can make a new overlap with a third rectangle; a bounded number of
  // rounds keeps that from running on; the list is then joined into one rectangle.
  constexpr int kMaxRounds = 16;
  for (int round = 0; count >= 2; ++round) {
    if (round == kMaxRounds) {
      while (MergeDirtyList(1, count, rects, areas)) {}
      return;
    }
    // Free merges go first, which leaves fewer pairs to split. A split reuses the two slots of its
    // pair, so the list never outgrows its arrays.
    while (MergeDirtyList(0, count, rects, areas)) {}
    bool split = false;
    for (int i = 0; i < count; ++i) {
      for (int j = i + 1; j < count; ++j) {
        if (!Overlap(rects[i], rects[j])) continue;
        DecomposeRect(&rects[i], &rects[j]);
        areas[i] = Area(rects[i]);
        areas[j] = Area(rects[j]);
        split = true;
      }
    }
    // A band that came out empty leaves the list.
    for (int k = count - 1; k >= 0; --k) {
      // Going from the end, a removal shifts only entries that were already tested.
      if (Hollow(rects[k])) RemoveAt(k, count, rects, areas);
    }
    if (!split) break;
  }
}

// Near edges round down and far edges up: at shift 2, units 5..9 become pixels 1..3. The sum is
// done in 64 bits so the rounding cannot overflow.
void DirtyList::CalcBitsDirty(const SRECT* in, SRECT* out) const {
  if (!in || Hollow(*in)) {
    RectSetEmpty(out);
    return;
  }
  // Rounding the far edges up keeps a partly covered pixel in the redraw.
  int32_t round = Factor() - 1;
  *out = SRECT{in->xmin >> shift_, int32_t((int64_t(in->xmax) + round) >> shift_), in->ymin >> shift_,
               int32_t((int64_t(in->ymax) + round) >> shift_)};
}

void DirtyList::RecordSubDirty(const SRECT& rect) {
  if (subDirtyCount < kMaxSubDirty) {
    subDirty[subDirtyCount++] = rect;
    return;
  }
  // Once the slots are full, the last one grows to take in further rectangles, so it may also
  // cover pixels that were not painted.
  RectUnion(&subDirty[kMaxSubDirty - 1], &rect, &subDirty[kMaxSubDirty - 1]);
}

void DirtyList::Update(DirtyRegionPainter& painter, bool hostBackground) {
  RectSetEmpty(&lastDrawnArea);
  subDirtyCount = 0;
  // Runs before the dirty list is read, so what moved is painted in this same pass.
  painter.CalcUpdate();
  updating = 1;
  int kept = 0;
  if (dirtyCount > 0 && hasBits_) {
    DecomposeDirtyList();
    SRECT client;
    painter.ClientRect(&client);
    for (int i = 0; i < dirtyCount && !painter.AbortRequested(); ++i) {
      SRECT pixels;
      CalcBitsDirty(&dirty[i], &pixels);
      RectIntersect(&pixels, &client, &pixels);
      // The extra clip is applied after the conversion, so it is in pixels, not internal units.
      if (extraClipSet) RectIntersect(&pixels, &extraClip, &pixels);
      if (Hollow(pixels)) continue;
      if (hostBackground) painter.PrepareHostBackground(pixels);
      DirtyRegionPainter::PaintResult result = painter.UpdateRect(pixels);
      if (result != DirtyRegionPainter::kPainted) {
        // Nothing finished reaching the frame buffer: this and the remaining rectangles
        // wait for the next pass instead of being reported as drawn.
        for (int k = i; k < dirtyCount; ++k) {
          // kept never passes k, so copying forward does not overwrite an entry still to be moved.
          dirty[kept] = dirty[k];
          dirtyArea[kept] = dirtyArea[k];
          ++kept;
        }
        break;
      }
      RecordSubDirty(pixels);
      RectUnion(&drawnArea, &pixels, &drawnArea);
    }
  }
  // drawnArea grows across passes until ClearDrawnArea, so this can include areas from earlier
  // passes.
  lastDrawnArea = drawnArea;
  RectSetEmpty(&invalidatedArea);
  for (int k = 0; k < kept; ++k) RectUnion(&invalidatedArea, &dirty[k], &invalidatedArea);
  dirtyCount = kept;
  if (delayedCount > 0) ProcessDelayedInvalidateRect();
  updating = 0;
}

bool StageBackground::Set(SRGB newColor, int32_t newPriority) {
  if (newPriority == kHostPriority) {
    // A host setting lifts the stored priority to at least 1, so content then needs 2 or more to
    // replace the colour.
    if (priority <= 0) priority = 1;
  } else {
    // An equal priority is refused: after content sets 1, a second setting with 1 has no effect.
    if (newPriority <= priority) return false;
    priority = newPriority;
  }
  bool changed = newColor.red != color.red || newColor.green != color.green || newColor.blue != color.blue ||
                 newColor.alpha != color.alpha;
  color = newColor;
  return changed;
}
