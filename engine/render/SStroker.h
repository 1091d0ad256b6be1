// The stroker: turns the segments of a stroked path into the outline edges of the stroke,
// thin outlines offset along the minor axis for strokes up to 3 units wide, true offset
// outlines with round joins and caps for wider ones. The outline is filled by the winding
// rule so that a stroke's overlaps with itself never cancel.
#ifndef VIREO_RENDER_SSTROKER_H
#define VIREO_RENDER_SSTROKER_H

#include "foundation/Geometry.h"
#include "render/REdge.h"

#include <cstdint>

class ChunkAllocator;
class RColor;

// Where the outline goes when not to the stroker's edge builder (a recorder in tests).
class SStrokeSink {
 public:
  virtual void AddCurve(const CURVE* curve) = 0;
  virtual void AddEdge(const SPOINT* p1, const SPOINT* p2) = 0;

 protected:
  ~SStrokeSink() {}
};

class SStroker {
 public:
  // x of endPoint when no segment has been added.
  static constexpr int32_t kNoPoint = INT32_MIN;

  // An empty stroker: no edge list yet, minWidth 1.
  SStroker();
  // Edges from the pool go to the list at head; factor is the target's anti-alias factor
  // (one pixel in supersampled units), 1 without one.
  SStroker(ChunkAllocator* edgePool, REdge** head, int32_t factor);
  // The outline goes to the sink instead of an edge list.
  SStroker(SStrokeSink* sink, int32_t factor);
  // Re-targets the stroker with minWidth 1 and width 1.
  void Init(ChunkAllocator* edgePool, REdge** head);

  // Width in supersampled units; the colour is the fill the outline is painted with.
  void BeginStroke(int32_t width, RColor* colour);
  void AddStrokeCurve(const CURVE* curve);
  void EndStroke();
  // A round arc around centre from one offset point to the other, or a straight edge.
  void StrokeJoin(const SPOINT* from, const SPOINT* to, const SPOINT* centre);

  // Winding rule, fill 1 the stroke colour, no fill 2; clamping on, since strokes may
  // reach far outside the 16-bit edge range.
  REdgeAdder adder;
  int32_t minWidth = 1;
  int32_t thick = 0;
  uint8_t open = 0;
  int32_t width = 1;
  SPOINT firstLeft{0, 0}, firstPoint{0, 0}, firstRight{0, 0};
  SPOINT lastLeft{0, 0}, lastPoint{0, 0}, lastRight{0, 0};
  SPOINT endPoint{kNoPoint, 0};
  SStrokeSink* sink = nullptr;  // null: the adder

 private:
  void Curve(const CURVE* curve);
  void SnapToGrid(CURVE* line) const;
  void StrokeThinLine(const CURVE* line);
  void StrokeThinCurve(const CURVE* curve);
  void StrokeThinPiece(const CURVE* piece);
  void StrokeThickCurve(const CURVE* curve);
  void StrokeThickPiece(const CURVE* piece);
  // Joins a new piece's side starts to the open outline, or starts the outline with them.
  void Connect(const SPOINT* left, const SPOINT* point, const SPOINT* right, bool round);
  void Edge(const SPOINT* p1, const SPOINT* p2);
};

#endif
