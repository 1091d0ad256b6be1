// Stroke outlines: thin strokes as two copies of each segment moved apart along the minor
// axis, thick ones as offset curves joined and capped with round arcs, horizontal and
// vertical thick lines snapped to the pixel grid so that they stay crisp.
#include "render/SStroker.h"

#include "foundation/Fixed.h"

namespace {

// A split in StrokeThinCurve pops one piece and pushes two, so this bounds the nesting at seven
// halvings; a piece met with seven others still waiting is stroked as it is.
constexpr int kMaxThinPieces = 8;
constexpr int kMaxThickPieces = 6;

bool Same(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

// Unsigned arithmetic lets far-off coordinates wrap, where signed overflow would be undefined.
SPOINT Add(const SPOINT& a, const SPOINT& b) {
  return SPOINT{int32_t(uint32_t(a.x) + uint32_t(b.x)), int32_t(uint32_t(a.y) + uint32_t(b.y))};
}
SPOINT Sub(const SPOINT& a, const SPOINT& b) {
  return SPOINT{int32_t(uint32_t(a.x) - uint32_t(b.x)), int32_t(uint32_t(a.y) - uint32_t(b.y))};
}
// The 64-bit sum can't overflow, and the shift rounds down: the middle of -3 and 0 is -2.
SPOINT Mid(const SPOINT& a, const SPOINT& b) {
  return SPOINT{int32_t((int64_t(a.x) + b.x) >> 1), int32_t((int64_t(a.y) + b.y) >> 1)};
}

int32_t Abs(int32_t v) { return v < 0 ? int32_t(0u - uint32_t(v)) : v; }
int32_t Sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

CURVE Translated(const CURVE& c, const SPOINT& by) {
  return CURVE{Add(c.anchor1, by), Add(c.control, by), Add(c.anchor2, by), c.isLine};
}

// The left side of a direction (y down) at half the stroke width.
SPOINT LeftOffset(const SPOINT& direction, int32_t halfWidth) {
  // A quarter turn: heading right, (10, 0), gives (0, -10), which is up.
  SPOINT off{direction.y, int32_t(0u - uint32_t(direction.x))};
  PointNormalize(&off, halfWidth);
  return off;
}

}  // namespace

SStroker::SStroker() {
  adder.rule = kFillRuleWinding;
  adder.clamp = 1;
}

SStroker::SStroker(ChunkAllocator* edgePool, REdge** head, int32_t factor) : SStroker() {
  adder.edgePool = edgePool;
  adder.head = head;
  minWidth = factor > 0 ? factor : 1;
}

SStroker::SStroker(SStrokeSink* s, int32_t factor) : SStroker() {
  sink = s;
  minWidth = factor > 0 ? factor : 1;
}

void SStroker::Init(ChunkAllocator* edgePool, REdge** head) {
  adder.edgePool = edgePool;
  adder.head = head;
  minWidth = 1;
  width = 1;
}

// Strokes narrower than one pixel are widened to minWidth. With a factor of 4 a width of 1 becomes
// 4 and so counts as thick; the thin path is reached at factors up to 3. An outline still open
// from before is dropped without caps.
void SStroker::BeginStroke(int32_t w, RColor* c) {
  width = w > minWidth ? w : minWidth;
  adder.fill1 = c;
  adder.fill2 = nullptr;
  adder.rule = kFillRuleWinding;
  adder.splitDepth = 0;
  thick = width > 3;
  open = 0;
  endPoint = SPOINT{kNoPoint, 0};
}

void SStroker::Edge(const SPOINT* p1, const SPOINT* p2) {
  if (Same(*p1, *p2)) return;
  if (sink) {
    sink->AddEdge(p1, p2);
  } else {
    adder.AddEdge(p1, p2);
  }
}

void SStroker::Curve(const CURVE* curve) {
  if (sink) {
    sink->AddCurve(curve);
  } else {
    adder.AddCurve(curve);
  }
}

void SStroker::AddStrokeCurve(const CURVE* curve) {
  if (Same(curve->anchor1, curve->control) && Same(curve->control, curve->anchor2)) return;
  if (thick) {
    CURVE piece = *curve;
    if (piece.isLine) SnapToGrid(&piece);
    StrokeThickCurve(&piece);
  } else if (curve->isLine) {
    StrokeThinLine(curve);
  } else {
    StrokeThinCurve(curve);
  }
  endPoint = curve->anchor2;
}

// Thick horizontal and vertical lines of 1, 2 or 3 pixels get their centre on a pixel
// centre (odd widths) or a pixel boundary (even widths).
void SStroker::SnapToGrid(CURVE* line) const {
  SPOINT& a = line->anchor1;
  SPOINT& b = line->anchor2;
  const bool vertical = a.x == b.x;
  const bool horizontal = a.y == b.y;
  const int32_t length = vertical ? Abs(b.y - a.y) : Abs(b.x - a.x);
  auto snap = [&](int32_t (*f)(int32_t), bool vert) {
    if (vert) {
      a.x = b.x = f(a.x);
    } else {
      a.y = b.y = f(a.y);
    }
  };
  if (minWidth == 4) {
    if (width == 4 || width == 12) {
      // With four units to a pixel, a one-pixel line at y = 9 moves to 10, so its sides land on 8
      // and 12, both pixel boundaries. Lines of 12 units or less stay where they are.
      auto centre = [](int32_t v) { return (v & ~3) | 2; };
      if (vertical && length > 12) snap(centre, true);
      if (horizontal && length > 12) snap(centre, false);
    } else if (width == 8) {
      // Nearest multiple of 4, ties upwards: 9 becomes 8, 10 becomes 12.
      auto boundary = [](int32_t v) { return (v + 2) & ~3; };
      if (vertical && length > 12) snap(boundary, true);
      if (horizontal && length >= 13) snap(boundary, false);
    }
  } else if (minWidth == 2) {
    if (width == 6) {
      auto centre = [](int32_t v) { return v | 1; };
      if (vertical && length >= 7) snap(centre, true);
      if (horizontal && length > 6) snap(centre, false);
    } else if (width == 4) {
      auto boundary = [](int32_t v) { return (v + 1) & ~1; };
      if (vertical && length >= 7) snap(boundary, true);
      if (horizontal && length >= 7) snap(boundary, false);
    }
  }
  line->control = Mid(a, b);
}

// The first piece has nothing to join, so its start points are kept for EndStroke to close or cap.
// Later pieces link to the points the previous one left. The left side runs backwards, new to old,
// and the right side forwards, old to new, as the pieces emit their own sides; the winding fill
// relies on that steady direction around the outline.
void SStroker::Connect(const SPOINT* left, const SPOINT* point, const SPOINT* right, bool round) {
  if (!open) {
    open = 1;
    firstLeft = *left;
    firstPoint = *point;
    firstRight = *right;
    return;
  }
  if (round) {
    StrokeJoin(left, &lastLeft, &lastPoint);
    StrokeJoin(&lastRight, right, &lastPoint);
  } else {
    Edge(left, &lastLeft);
    Edge(&lastRight, right);
  }
}

void SStroker::StrokeThinLine(const CURVE* line) { StrokeThinPiece(line); }

// Side A (left of travel) and side B (right) move along the minor axis; u is one unit
// towards side A.
void SStroker::StrokeThinPiece(const CURVE* piece) {
  const SPOINT d = Sub(piece->anchor2, piece->anchor1);
  const bool majorX = Abs(d.x) >= Abs(d.y);
  // Heading right gives u = -1, which is up; heading down gives u = 1, towards +x.
  const int32_t u = majorX ? -Sign(d.x) : Sign(d.y);
  int32_t moveA = u, moveB = -u;
  // A width of 2 moves the sides one unit each way. At 3 the extra unit goes to side B: for a line
  // heading right, A moves to y - 1 and B to y + 2.
  if (width >= 3) {
    moveB = -2 * u;
  } else if (width <= 1) {
    // Only the side lying towards +x or +y moves, so the line covers the pixel after it.
    moveA = u > 0 ? 1 : 0;
    moveB = u < 0 ? 1 : 0;
  }
  const SPOINT offA = majorX ? SPOINT{0, moveA} : SPOINT{moveA, 0};
  const SPOINT offB = majorX ? SPOINT{0, moveB} : SPOINT{moveB, 0};
  const CURVE a = Translated(*piece, offA);
  const CURVE b = Translated(*piece, offB);
  Connect(&a.anchor1, &piece->anchor1, &b.anchor1, false);
  if (piece->isLine) {
    Edge(&a.anchor2, &a.anchor1);
    Edge(&b.anchor1, &b.anchor2);
  } else {
    CURVE reversed;
    CurveReverse(&a, &reversed);
    Curve(&reversed);
    Curve(&b);
  }
  // Must come after Connect, which still reads the previous piece's values.
  lastLeft = a.anchor2;
  lastPoint = piece->anchor2;
  lastRight = b.anchor2;
}

// Halves a curve whose control polygon changes major axis or turns back on an axis, so
// that every piece can be offset along one minor axis.
void SStroker::StrokeThinCurve(const CURVE* curve) {
  CURVE pending[kMaxThinPieces];
  int count = 0;
  pending[count++] = *curve;
  while (count > 0) {
    CURVE c = pending[--count];
    const SPOINT h1 = Sub(c.control, c.anchor1);
    const SPOINT h2 = Sub(c.anchor2, c.control);
    const bool sameMajor = (Abs(h1.x) >= Abs(h1.y)) == (Abs(h2.x) >= Abs(h2.y));
    // A negative product means the curve turns back on that axis: legs of (5, 3) and (4, -2) give
    // -6 in y. The product of two 32-bit lengths needs 64 bits.
    const bool reverses = int64_t(h1.x) * h2.x < 0 || int64_t(h1.y) * h2.y < 0;
    if (CurveFlatness(&c) > 2 && count + 1 < kMaxThinPieces && (!sameMajor || reverses)) {
      CURVE first, second;
      CurveDivide(&c, &first, &second);
      // The second half goes in first so that the first half is popped next. Connect links to the
      // piece just stroked, so pieces must come out in path order.
      pending[count++] = second;
      pending[count++] = first;
      continue;
    }
    StrokeThinPiece(&c);
  }
}

void SStroker::StrokeThickCurve(const CURVE* curve) {
  CURVE pending[kMaxThickPieces];
  int count = 0;
  pending[count++] = *curve;
  while (count > 0) {
    CURVE c = pending[--count];
    // Same stack scheme as StrokeThinCurve, at most five halvings deep.
    if (CurveIsExtreme(&c) && count + 1 < kMaxThickPieces) {
      CURVE first, second;
      CurveDivide(&c, &first, &second);
      pending[count++] = second;
      pending[count++] = first;
      continue;
    }
    StrokeThickPiece(&c);
  }
}

void SStroker::StrokeThickPiece(const CURVE* piece) {
  const SPOINT& start = piece->anchor1;
  const SPOINT& end = piece->anchor2;
  const SPOINT chord = Sub(end, start);
  SPOINT startDir = chord, endDir = chord;
  if (!piece->isLine) {
    // A control point lying on an anchor leaves that leg without a direction, so the chord stands
    // in for it.
    if (!Same(piece->control, start)) startDir = Sub(piece->control, start);
    if (!Same(piece->control, end)) endDir = Sub(end, piece->control);
  }
  const int32_t half = width / 2;
  const SPOINT offStart = LeftOffset(startDir, half);
  const SPOINT offEnd = piece->isLine ? offStart : LeftOffset(endDir, half);
  const SPOINT leftStart = Add(start, offStart), rightStart = Sub(start, offStart);
  const SPOINT leftEnd = Add(end, offEnd), rightEnd = Sub(end, offEnd);
  Connect(&leftStart, &start, &rightStart, true);
  if (piece->isLine) {
    Edge(&leftEnd, &leftStart);
    Edge(&rightStart, &rightEnd);
  } else {
    CURVE left, right;
    CurveAdjust(piece, &leftStart, &leftEnd, &left);
    CurveReverse(&left, &left);
    Curve(&left);
    CurveAdjust(piece, &rightStart, &rightEnd, &right);
    Curve(&right);
  }
  lastLeft = leftEnd;
  lastPoint = end;
  lastRight = rightEnd;
}

void SStroker::StrokeJoin(const SPOINT* from, const SPOINT* to, const SPOINT* centre) {
  if (PointFastDistance(from, to) <= 4) {
    Edge(from, to);
    return;
  }
  // The arc runs from a1 down to a2, so a1 is raised by full turns until it is not below a2: 30 to
  // 300 degrees becomes 390 to 300, a sweep of 90.
  int32_t a1 = PointAngle(from, centre);
  const int32_t a2 = PointAngle(to, centre);
  while (a1 < a2) a1 += kFixed360Degrees;
  const int32_t sweep = a1 - a2;
  // The inner side of a turn, or almost no turn at all.
  if (sweep < 0x10001 || sweep > kFixed180Degrees) {
    Edge(from, to);
    return;
  }
  // Rounds up for whole degrees: 45 gives one arc, 90 two, 180 four, which is all that controls
  // has room for. The smallest sweep let through, just over one degree, still gives one, so the
  // division by n has no zero divisor.
  const int32_t n = (sweep + 44 * kFixedOne) / kFixed45Degrees;
  const int32_t step = -sweep / n;
  // The tangents at the two ends of an arc meet outside the circle, further out by 1 / cos of half
  // the step. At a half width of 100 and steps of 45 degrees the control points lie about 108 from
  // the centre.
  const int32_t radius = FixedDiv(width / 2, _FPCos(step / 2, 16, 16));
  SPOINT controls[4];
  for (int32_t k = 0; k < n; ++k) PointPolar(radius, a1 + step / 2 + k * step, centre, &controls[k]);
  SPOINT anchor = *from;
  for (int32_t k = 0; k < n; ++k) {
    // Neighbouring arcs meet halfway between their control points, where they share a tangent. The
    // last one ends on *to itself, so rounding in the angles leaves no gap in the outline.
    const SPOINT next = k == n - 1 ? *to : Mid(controls[k], controls[k + 1]);
    CURVE arc;
    CurveSet(&anchor, &controls[k], &next, &arc);
    Curve(&arc);
    anchor = next;
  }
}

void SStroker::EndStroke() {
  // A path that ends exactly on its first point is joined on both sides, in the same directions as
  // in Connect, and gets no caps.
  if (open && Same(lastPoint, firstPoint)) {
    if (thick) {
      StrokeJoin(&firstLeft, &lastLeft, &lastPoint);
      StrokeJoin(&lastRight, &firstRight, &lastPoint);
    } else {
      Edge(&firstLeft, &lastLeft);
      Edge(&lastRight, &firstRight);
    }
  } else if (open) {
    if (thick) {
      // The start cap runs from left to right and the end cap from right to left, which closes the
      // two sides into one loop. A round cap is a join that sweeps half a turn.
      StrokeJoin(&firstLeft, &firstRight, &firstPoint);
      StrokeJoin(&lastRight, &lastLeft, &lastPoint);
    } else {
      Edge(&firstLeft, &firstRight);
      Edge(&lastRight, &lastLeft);
    }
  } else if (endPoint.x != kNoPoint) {
    const int32_t half = width >> 1;
    const SPOINT top{endPoint.x, endPoint.y - half};
    if (thick) {
      const SPOINT bottom{endPoint.x, top.y + width};
      StrokeJoin(&top, &bottom, &endPoint);
      StrokeJoin(&bottom, &top, &endPoint);
    } else {
      const SPOINT corners[4] = {{endPoint.x - half, top.y},
                                 {endPoint.x - half + width, top.y},
                                 {endPoint.x - half + width, top.y + width},
                                 {endPoint.x - half, top.y + width}};
      for (int i = 0; i < 4; ++i) Edge(&corners[i], &corners[(i + 1) & 3]);
    }
  }
  open = 0;
}
