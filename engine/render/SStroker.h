// The stroker: turns the segments of a stroked path into the outline edges of the stroke,
// thin outlines offset along the minor axis for strokes up to 3 units wide, true offset
// outlines with round joins and caps for wider ones. The outline is filled by the winding
// rule so that a stroke's overlaps with itself never cancel.
#ifndef VIREO_RENDER_SSTROKER_H
#define VIREO_RENDER_SSTROKER_H

#include "foundation/Geometry.h"

#include <cstdint>

class RColor;

// Where the outline goes: the rasteriser's edge builder, or a recorder in tests.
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

  SStroker();
  // factor: the anti-alias factor of the target (one pixel in supersampled units).
  SStroker(SStrokeSink* sink, int32_t factor);
  void Init(SStrokeSink* sink);

  // Width in supersampled units; the colour is the fill the outline is painted with.
  void BeginStroke(int32_t width, RColor* colour);
  void AddStrokeCurve(const CURVE* curve);
  void EndStroke();
  // A round arc around centre from one offset point to the other, or a straight edge.
  void StrokeJoin(const SPOINT* from, const SPOINT* to, const SPOINT* centre);

  SStrokeSink* sink;
  RColor* colour = nullptr;
  int32_t minWidth = 1;
  int32_t thick = 0;
  uint8_t open = 0;
  int32_t width = 1;
  SPOINT firstLeft{0, 0}, firstPoint{0, 0}, firstRight{0, 0};
  SPOINT lastLeft{0, 0}, lastPoint{0, 0}, lastRight{0, 0};
  SPOINT endPoint{kNoPoint, 0};

 private:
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
