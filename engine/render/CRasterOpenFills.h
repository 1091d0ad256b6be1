// The rasteriser's stack of open fills: the fills open at the current point of a row's walk,
// from the highest layer down, and fills of one layer in the order they opened. The fills
// are linked both ways through their own records, and the stack knows its bottom and its
// topmost fill that hides what is below it. A fill that closes unlinks itself and learns
// whether a fill above hides it without a walk from the top. A fill that opens walks to its
// place from the end of the stack nearer its layer while the stack is shallow; in a busy
// scene dozens of shapes are open at every point of a row and that walk grows with them, so
// a deep stack finds the place through the shape the fill belongs to instead. A layer's
// high half counts the shapes of the frame: while the stack is deep it keeps, for each shape,
// the bottom-most of its open fills, and bits of the shapes with open fills in two levels
// of 64-bit words. A fill then opens above the bottom-most fill of its shape that is not
// below its layer (a few steps up among its shape's fills), or, when its shape has none
// open, just above the bottom-most fill of the nearest shape above with fills open. Keeping
// that table costs more than a short walk: it is built when the stack grows deep and
// dropped when it is shallow again. Shapes past the ones the table was sized for share its
// last entry; without a table every place is walked to. Before either, an opening fill may
// name a fill it is likely beside (the edge that opens it keeps the one it went after on the
// row before, and the stack at an edge changes little from row to row): while that fill is
// open the place is a step or two from it.
#ifndef VIREO_RENDER_CRASTEROPENFILLS_H
#define VIREO_RENDER_CRASTEROPENFILLS_H

#include "render/RColor.h"

#include <cstdint>

class Allocator;

// A fill below an opaque unclipped fill is hidden: toggling it changes no pixel.
inline bool FillHidesBelow(const RColor* f) { return !f->transparent && !f->clip && f->kind != kRColorClipMask; }

class OpenFillStack {
 public:
  OpenFillStack() = default;
  ~OpenFillStack();
  OpenFillStack(const OpenFillStack&) = delete;
  OpenFillStack& operator=(const OpenFillStack&) = delete;

  // The topmost open fill; the rest follow through nextOpen.
  RColor* Top() const { return top; }
  // Whether the fill is in the stack.
  bool Holds(const RColor* fill) const { return fill->prevOpen || top == fill; }
  // Whether a fill that hides what is below it is open.
  bool AnyHider() const { return topHider != nullptr; }

  // Sizes the table of shapes for layers of up to `shapes` shapes (their high halves), when
  // the stack is empty and the table is smaller. A refusal keeps the table it had: the
  // stack stays right, only slower, and the same size is not asked for again.
  void ReserveShapes(Allocator* allocator, uint32_t shapes) {
    if (shapes > shapeLimit && shapes > refusedShapes && !top) GrowShapes(allocator, shapes);
  }

  // The fill a fill of this layer goes after when it opens (null: on top), and whether a
  // fill above that place hides it. near (may be null, closed or far) is a fill the place is
  // likely beside: while it is open the place is walked to from it.
  inline RColor* OpenPlace(uint32_t layer, const RColor* near, bool* visible) const;
  inline void Insert(RColor* fill, RColor* after);
  // Whether a fill above the fill (in the stack) hides it.
  inline bool Hidden(const RColor* fill) const;
  // Takes the fill (in the stack) out.
  inline void Remove(RColor* fill);
  // Empties the stack, closing every fill in it.
  void Clear();

 private:
  // The most shapes the table tells apart: every high half of a layer.
  static constexpr uint32_t kMaxShapes = 0x10000;
  // The depths at which the table is built and dropped. Nearly every fill that opens finds
  // its place from the one it went after on the row before; the rest (an edge's first row,
  // or a kept fill that closed since) walk from the nearer end of the stack, about a quarter
  // of its depth in steps. Keeping the table costs a few steps at every fill that opens or
  // closes, and it pays for those few walks only in much deeper stacks.
  static constexpr uint32_t kTableFrom = 64;
  static constexpr uint32_t kTableUntil = 32;
  // Words of the second level of bits, one left clear past them for the search.
  static constexpr uint32_t kGroupWords = (kMaxShapes + 1 + 4095) / 4096 + 1;

  void GrowShapes(Allocator* allocator, uint32_t shapes);
  void StartTable();
  void StopTable();
  uint32_t ShapeOf(uint32_t layer) const {
    const uint32_t shape = layer >> 16;
    return shape < shapeLimit ? shape : shapeLimit;
  }
  inline void MarkShape(uint32_t shape);
  inline void UnmarkShape(uint32_t shape);
  // The lowest shape above this one with fills open; shapeLimit + 1 when none.
  inline uint32_t NextShapeAbove(uint32_t shape) const;
  inline RColor* WalkedPlace(uint32_t layer) const;
  inline RColor* TablePlace(uint32_t layer) const;
  static inline RColor* PlaceFrom(RColor* f, uint32_t layer);

  RColor* top = nullptr;
  RColor* bottom = nullptr;
  RColor* topHider = nullptr;
  // Per shape (the last entry: every shape from shapeLimit on), its bottom-most open fill.
  RColor** shapeBottom = nullptr;
  // A bit per shape with fills open; a bit per non-zero word of those.
  uint64_t* shapeBits = nullptr;
  uint64_t groupBits[kGroupWords] = {};
  uint32_t shapeLimit = 0;
  uint32_t refusedShapes = 0;
  // The open fills; whether the table holds them (else its bottoms are null, its bits clear).
  uint32_t depth = 0;
  bool tableOn = false;
};

__attribute__((always_inline)) inline void OpenFillStack::MarkShape(uint32_t shape) {
  shapeBits[shape >> 6] |= uint64_t(1) << (shape & 63);
  groupBits[shape >> 12] |= uint64_t(1) << ((shape >> 6) & 63);
}

__attribute__((always_inline)) inline void OpenFillStack::UnmarkShape(uint32_t shape) {
  uint64_t& word = shapeBits[shape >> 6];
  word &= ~(uint64_t(1) << (shape & 63));
  groupBits[shape >> 12] &= ~(uint64_t(word == 0) << ((shape >> 6) & 63));
}

inline uint32_t OpenFillStack::NextShapeAbove(uint32_t shape) const {
  const uint32_t next = shape + 1;
  if (next > shapeLimit) return shapeLimit + 1;
  const uint32_t word = next >> 6;
  if (const uint64_t bits = shapeBits[word] & (~uint64_t(0) << (next & 63)))
    return (word << 6) + uint32_t(__builtin_ctzll(bits));
  // The words above it, a group of 64 at a time (a few groups at most).
  const uint32_t nextWord = word + 1;
  uint64_t mask = ~uint64_t(0) << (nextWord & 63);
  for (uint32_t group = nextWord >> 6; group < kGroupWords; ++group, mask = ~uint64_t(0)) {
    if (const uint64_t words = groupBits[group] & mask) {
      const uint32_t found = (group << 6) + uint32_t(__builtin_ctzll(words));
      return (found << 6) + uint32_t(__builtin_ctzll(shapeBits[found]));
    }
  }
  return shapeLimit + 1;
}

inline RColor* OpenFillStack::WalkedPlace(uint32_t layer) const {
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

// From an open fill to the last fill whose layer is not below the layer; here
// top->layer >= layer > bottom->layer, so neither walk passes an end.
__attribute__((always_inline)) inline RColor* OpenFillStack::PlaceFrom(RColor* f, uint32_t layer) {
  if (f->layer < layer) {
    do f = f->prevOpen;
    while (f->layer < layer);
    return f;
  }
  while (f->nextOpen->layer >= layer) f = f->nextOpen;
  return f;
}

__attribute__((always_inline)) inline RColor* OpenFillStack::OpenPlace(uint32_t layer, const RColor* near,
                                                                       bool* visible) const {
  *visible = !topHider || topHider->layer < layer;
  if (!top || top->layer < layer) return nullptr;
  if (bottom->layer >= layer) return bottom;
  if (near && Holds(near)) return PlaceFrom(const_cast<RColor*>(near), layer);
  return tableOn ? TablePlace(layer) : WalkedPlace(layer);
}

inline RColor* OpenFillStack::TablePlace(uint32_t layer) const {
  const uint32_t shape = ShapeOf(layer);
  RColor* f = shapeBottom[shape];
  if (!f) {
    // Every fill of a layer at least this one's belongs to a shape above (the top is one).
    const uint32_t above = NextShapeAbove(shape);
    return above <= shapeLimit ? shapeBottom[above] : nullptr;
  }
  // Up through the shape's fills below the layer; past the shape's topmost one this is the
  // bottom-most fill of the next shape above, which the top's layer guarantees.
  while (f->layer < layer) f = f->prevOpen;
  return f;
}

__attribute__((always_inline)) inline void OpenFillStack::Insert(RColor* fill, RColor* after) {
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
  ++depth;
  if (tableOn) {
    // The shape's fills lie together: the fill is its bottom-most unless one of them is below.
    const uint32_t shape = ShapeOf(fill->layer);
    if (!below || ShapeOf(below->layer) != shape) {
      if (!shapeBottom[shape]) MarkShape(shape);
      shapeBottom[shape] = fill;
    }
  } else if (depth >= kTableFrom && shapeBottom) {
    StartTable();
  }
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

__attribute__((always_inline)) inline void OpenFillStack::Remove(RColor* fill) {
  RColor* above = fill->prevOpen;
  RColor* below = fill->nextOpen;
  if (topHider == fill) {
    topHider = below;
    while (topHider && !FillHidesBelow(topHider)) topHider = topHider->nextOpen;
  }
  if (tableOn) {
    const uint32_t shape = ShapeOf(fill->layer);
    if (shapeBottom[shape] == fill) {
      if (above && ShapeOf(above->layer) == shape) {
        shapeBottom[shape] = above;
      } else {
        shapeBottom[shape] = nullptr;
        UnmarkShape(shape);
      }
    }
  }
  --depth;
  if (above)
    above->nextOpen = below;
  else
    top = below;
  if (below)
    below->prevOpen = above;
  else
    bottom = above;
  fill->prevOpen = fill->nextOpen = nullptr;
  if (tableOn && depth <= kTableUntil) StopTable();
}

#endif
