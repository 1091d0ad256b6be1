// The rasteriser's stack of open fills: see CRasterOpenFills.h.
#include "render/CRasterOpenFills.h"

#include "foundation/Allocator.h"

#include <cstring>

OpenFillStack::~OpenFillStack() { AllocatorFree(shapeBottom); }

void OpenFillStack::GrowShapes(Allocator* allocator, uint32_t shapes) {
  if (shapes > kMaxShapes) shapes = kMaxShapes;
  if (shapes <= shapeLimit) return;
  // One block: the bottoms of shapes 0 to shapes (the last for every shape past the others),
  // then their bits.
  const size_t bottomBytes = (size_t(shapes) + 1) * sizeof(RColor*);
  const size_t bitBytes = ((size_t(shapes) + 1 + 63) / 64) * sizeof(uint64_t);
  void* block = AllocatorAlloc(allocator, bottomBytes + bitBytes);
  if (!block) {
    refusedShapes = shapes;
    return;
  }
  // The stack is empty: every bit is clear and no bottom is kept.
  std::memset(block, 0, bottomBytes + bitBytes);
  AllocatorFree(shapeBottom);
  shapeBottom = static_cast<RColor**>(block);
  shapeBits = reinterpret_cast<uint64_t*>(static_cast<char*>(block) + bottomBytes);
  shapeLimit = shapes;
}

void OpenFillStack::StartTable() {
  // From the bottom up: the first fill of each shape met is its bottom-most.
  for (RColor* f = bottom; f; f = f->prevOpen) {
    const uint32_t shape = ShapeOf(f->layer);
    if (!shapeBottom[shape]) {
      shapeBottom[shape] = f;
      MarkShape(shape);
    }
  }
  tableOn = true;
}

void OpenFillStack::StopTable() {
  // Every shape of the table has a fill in the stack: its words of bits are all cleared.
  for (RColor* f = top; f; f = f->nextOpen) {
    const uint32_t shape = ShapeOf(f->layer);
    shapeBottom[shape] = nullptr;
    shapeBits[shape >> 6] = 0;
    groupBits[shape >> 12] = 0;
  }
  tableOn = false;
}

void OpenFillStack::Clear() {
  if (tableOn) StopTable();
  for (RColor* f = top; f;) {
    RColor* next = f->nextOpen;
    f->state = 0;
    f->nextOpen = f->prevOpen = nullptr;
    f = next;
  }
  top = bottom = topHider = nullptr;
  depth = 0;
}
