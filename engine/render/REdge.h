// Edge records that display objects hand to the rasteriser, and the builder that turns
// curves and lines into them: downward pieces, split where a curve turns in y or is too
// tall, with coordinates kept inside the 16-bit range.
#ifndef VIREO_RENDER_REDGE_H
#define VIREO_RENDER_REDGE_H

#include "foundation/Geometry.h"

#include <cstdint>

class ChunkAllocator;
class RColor;

// Bits of REdge::flags.
constexpr uint32_t kEdgeFill1Mask = 0x3FFF;
constexpr int kEdgeFill2Shift = 14;
constexpr uint32_t kEdgeFill2Mask = kEdgeFill1Mask << kEdgeFill2Shift;
constexpr uint32_t kEdgeLine = 1u << 28;
constexpr uint32_t kEdgeDown = 1u << 29;  // drawn top to bottom: winding +1
constexpr int kEdgeRuleShift = 30;

// Fill rules.
constexpr uint32_t kFillRuleEdge = 0;  // two fills, each toggled
constexpr uint32_t kFillRuleEvenOdd = 1;
constexpr uint32_t kFillRuleWinding = 2;  // non-zero

// Coordinates are supersampled device units; y0 < y2 for every edge the rasteriser gets.
struct REdge {
  REdge* next;
  REdge* bucketNext;
  uint32_t flags;
  int16_t x0, y0;
  int16_t cx, cy;
  int16_t x2, y2;
};

// Copies the curve into the edge's fields (truncating) and marks near-straight ones as lines.
void EdgeSetCurve(REdge* edge, const CURVE* curve);
// Turns the curve into a vertical line at x spanning its rows, limited to +-32000.
void MakeVertLine(CURVE* curve, int32_t x);

class REdgeAdder {
 public:
  static constexpr int kMaxSplitDepth = 16;

  void AddCurve(const CURVE* curve);
  void AddEdge(const SPOINT* p1, const SPOINT* p2);

  // The owner's edge pool; the owner's raw-edge flag stores curves as given (they must
  // already run downwards).
  ChunkAllocator* edgePool = nullptr;
  bool rawEdges = false;
  uint32_t clamp = 0;  // non-zero: split and clamp large coordinates
  uint32_t rule = kFillRuleEdge;
  int32_t splitDepth = 0;
  RColor* fill1 = nullptr;
  RColor* fill2 = nullptr;
  REdge** head = nullptr;

 private:
  void AddOrdered(const CURVE* curve, int32_t dir);
  void AddPiece(const CURVE* curve, int32_t dir);
  void Store(const CURVE* curve, int32_t dir);
  uint32_t FillBits() const;
};

#endif
