// The rasteriser's stack of open fills: the fills open at the current point of a row's walk,
// from the highest layer down, and fills of one layer in the order they opened. The fills
// are linked both ways through their own records, and the stack knows its bottom and its
// topmost fill that hides what is below it. In a busy scene dozens of shapes are open at
// every point of a row: a fill that closes then unlinks itself and learns whether a fill above
// hides it without a walk from the top, and a fill that opens walks to its place from the end
// of the stack nearer its layer (none when it goes above or below every open fill).
#ifndef VIREO_RENDER_CRASTEROPENFILLS_H
#define VIREO_RENDER_CRASTEROPENFILLS_H

#include "render/RColor.h"

#include <cstdint>

// A fill below an opaque unclipped fill is hidden: toggling it changes no pixel.
inline bool FillHidesBelow(const RColor* f) { return !f->transparent && !f->clip && f->kind != kRColorClipMask; }

class OpenFillStack {
 public:
  // The topmost open fill; the rest follow through nextOpen.
  RColor* Top() const { return top; }
  // Whether the fill is in the stack.
  bool Holds(const RColor* fill) const { return fill->prevOpen || top == fill; }
  // Whether a fill that hides what is below it is open.
  bool AnyHider() const { return topHider != nullptr; }

  // The fill a fill of this layer goes after when it opens (null: on top), and whether a
  // fill above that place hides it.
  inline RColor* OpenPlace(uint32_t layer, bool* visible) const;
  inline void Insert(RColor* fill, RColor* after);
  // Whether a fill above the fill (in the stack) hides it.
  inline bool Hidden(const RColor* fill) const;
  // Takes the fill (in the stack) out.
  inline void Remove(RColor* fill);
  // Empties the stack, closing every fill in it.
  void Clear();

 private:
  RColor* top = nullptr;
  RColor* bottom = nullptr;
  RColor* topHider = nullptr;
};

inline RColor* OpenFillStack::OpenPlace(uint32_t layer, bool* visible) const {
  *visible = !topHider || topHider->layer < layer;
  if (!top || top->layer < layer) return nullptr;
  if (bottom->layer >= layer) return bottom;
  // Here top->layer >= layer > bottom->layer: both walks stop before they pass an end.
  if (layer - bottom->layer < top->layer - layer) {
    RColor* f = bottom;
    while (f->layer < layer) f = f->prevOpen;
    return f;
  }
  RColor* f = top;
  for (RColor* n = f->nextOpen; n->layer >= layer; n = n->nextOpen) f = n;
  return f;
}

inline void OpenFillStack::Insert(RColor* fill, RColor* after) {
  RColor* below = after ? after->nextOpen : top;
  fill->prevOpen = after;
  fill->nextOpen = below;
  if (below)
    below->prevOpen = fill;
  else
    bottom = fill;
  if (after)
    after->nextOpen = fill;
  else
    top = fill;
  // Fills of its layer that opened before it stay above it.
  if (FillHidesBelow(fill) && (!topHider || topHider->layer < fill->layer)) topHider = fill;
}

inline bool OpenFillStack::Hidden(const RColor* fill) const {
  if (!topHider || topHider == fill || topHider->layer < fill->layer) return false;
  if (topHider->layer > fill->layer) return true;
  // The same layer: hidden unless the topmost hider is below it.
  for (const RColor* f = fill->nextOpen; f && f->layer == fill->layer; f = f->nextOpen) {
    if (f == topHider) return false;
  }
  return true;
}

inline void OpenFillStack::Remove(RColor* fill) {
  RColor* above = fill->prevOpen;
  RColor* below = fill->nextOpen;
  if (topHider == fill) {
    topHider = below;
    while (topHider && !FillHidesBelow(topHider)) topHider = topHider->nextOpen;
  }
  if (above)
    above->nextOpen = below;
  else
    top = below;
  if (below)
    below->prevOpen = above;
  else
    bottom = above;
  fill->prevOpen = fill->nextOpen = nullptr;
}

#endif
