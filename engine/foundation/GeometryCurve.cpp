// Quadratic curve segments (bounds, flatness, subdivision, fitting, ray crossings) and
// the interpolation of values, colours, matrices and rectangles by a 16.16 ratio.
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "foundation/Wrap32.h"

namespace {

// Subdivision stops at this depth, so a curve is split at most 12 levels deep.
constexpr int kMaxRaySectDepth = 11;

// The right shift rounds down, so the midpoint of 0 and -3 is -2, not -1.
SPOINT Midpoint(const SPOINT& p, const SPOINT& q) { return SPOINT{Add32(p.x, q.x) >> 1, Add32(p.y, q.y) >> 1}; }

SPOINT Offset(const SPOINT& from, const SPOINT& to) { return SPOINT{Sub32(to.x, from.x), Sub32(to.y, from.y)}; }

// Callers keep t between 0 and kFixedOne, which holds the result between a and b, so the mask
// leaves the value unchanged.
uint8_t InterpolateByte(uint8_t a, uint8_t b, int32_t t) {
  return static_cast<uint8_t>(static_cast<uint32_t>(Interpolate(a, b, t)) & 0xFFu);
}

// The mask keeps the low 16 bits and does not saturate, so t has to stay within 0 to 1.0 for a
// result between a and b.
uint16_t InterpolateChannel(uint16_t a, uint16_t b, int32_t t) {
  return static_cast<uint16_t>(static_cast<uint32_t>(Interpolate(a, b, t)) & 0xFFFFu);
}

}  // namespace

// The curve is built in a local first, so the three points may lie inside *curve itself.
void CurveSet(const SPOINT* a1, const SPOINT* c, const SPOINT* a2, CURVE* curve) {
  const CURVE r{*a1, *c, *a2, 0};
  *curve = r;
}

// The control point sits halfway along the chord, so code that subdivides can treat a line like
// any curve, while isLine lets bounds and flatness take a shortcut.
void CurveSetLine(const SPOINT* a1, const SPOINT* a2, CURVE* curve) {
  const CURVE r{*a1, Midpoint(*a1, *a2), *a2, 1};
  *curve = r;
}

// Boxes the anchors and the control point, which encloses the curve but can be larger than it.
// Anchors (0,0) and (10,0) with control (5,20) give ymax 20, though the curve peaks at 10.
void CurveBounds(const CURVE* curve, SRECT* r) {
  SRECT b;
  RectSet(curve->anchor1.x, curve->anchor1.y, curve->anchor2.x, curve->anchor2.y, &b);
  if (!curve->isLine) FastRectUnionPoint(&curve->control, &b);
  *r = b;
}

// Measures how far the control point lies from the middle of the chord, by the cheap length
// estimate. The curve itself strays half that far from the chord's middle at its halfway point.
int32_t CurveFlatness(const CURVE* curve) {
  if (curve->isLine) return 0;
  const SPOINT offset = Offset(Midpoint(curve->anchor1, curve->anchor2), curve->control);
  return PointFastLength(&offset);
}

void CurveDivide(const CURVE* curve, CURVE* first, CURVE* second) {
  // The copy lets first or second be the same object as curve.
  const CURVE in = *curve;
  const SPOINT m1 = Midpoint(in.anchor1, in.control);
  const SPOINT m2 = Midpoint(in.control, in.anchor2);
  // Both halves take this one point, so they join without a gap. For (0,0), (4,8), (8,0) the
  // points m1, m2 and mid are (2,4), (6,4) and (4,4).
  const SPOINT mid = Midpoint(m1, m2);
  *first = CURVE{in.anchor1, m1, mid, in.isLine};
  *second = CURVE{mid, m2, in.anchor2, in.isLine};
}

void CurveDivide(const CURVE* curve, int32_t t, CURVE* first, CURVE* second) {
  const CURVE in = *curve;
  SPOINT m1, m2, mid;
  // PointAverage gives the weight t to its first argument, so the later point is passed first and
  // t = 0 puts the split at anchor1.
  PointAverage(&in.control, &in.anchor1, t, &m1);
  PointAverage(&in.anchor2, &in.control, t, &m2);
  PointAverage(&m2, &m1, t, &mid);
  *first = CURVE{in.anchor1, m1, mid, in.isLine};
  *second = CURVE{mid, m2, in.anchor2, in.isLine};
}

void CurveReverse(const CURVE* curve, CURVE* out) {
  // Both anchors are read before either is written, which makes reversing in place work.
  const SPOINT a1 = curve->anchor1;
  const SPOINT a2 = curve->anchor2;
  if (out != curve) {
    out->control = curve->control;
    out->isLine = curve->isLine;
  }
  out->anchor1 = a2;
  out->anchor2 = a1;
}

void CurveAdjust(const CURVE* curve, const SPOINT* p1, const SPOINT* p2, CURVE* out) {
  const CURVE in = *curve;
  const SPOINT newStart = *p1, newEnd = *p2;
  const int32_t oldChord = PointDistance(&in.anchor1, &in.anchor2);
  // A curve whose anchors coincide has no chord to compare with, so its control offset keeps its
  // size.
  const int32_t k = oldChord == 0 ? kFixedOne : FixedDiv(PointDistance(&newStart, &newEnd), oldChord);
  const SPOINT off1 = Offset(in.anchor1, in.control);
  const SPOINT off2 = Offset(in.anchor2, in.control);
  // The offset is taken from the anchor farther from the control point; on a tie the end anchor is
  // used. It is scaled by the chord ratio but not turned with the chord.
  const bool fromStart = PointFastLength(&off2) < PointFastLength(&off1);
  SPOINT scaled;
  PointScale(fromStart ? &off1 : &off2, k, &scaled);
  const SPOINT& base = fromStart ? newStart : newEnd;
  const SPOINT control{Add32(base.x, scaled.x), Add32(base.y, scaled.y)};
  CurveSet(&newStart, &control, &newEnd, out);
}

bool CurveIsExtreme(const CURVE* curve) {
  if (curve->isLine) return false;
  const SPOINT mid = Midpoint(curve->anchor1, curve->anchor2);
  // True needs a control point more than 6 units from the chord's middle and a chord shorter than
  // twice that distance. With d = 8, a chord of 10 qualifies and one of 20 does not.
  const int32_t d = PointFastDistance(&curve->control, &mid);
  const int64_t chord = PointFastDistance(&curve->anchor1, &curve->anchor2);
  return d > 6 && chord < 2 * static_cast<int64_t>(d);
}

int CurveXRaySect(const CURVE* curve, const SPOINT* p, int depth) {
  SRECT bounds;
  CurveBounds(curve, &bounds);
  // The ray runs from p towards larger x, so a curve wholly to the left cannot be hit.
  if (bounds.xmax < p->x || p->y < bounds.ymin || p->y >= bounds.ymax) return 0;
  // Only a point inside the box needs a closer look; the halves are searched until the box is tiny
  // or the depth limit is reached.
  if (RectPointIn(&bounds, p) && depth <= kMaxRaySectDepth && RectSize(&bounds) > 4) {
    CURVE first, second;
    CurveDivide(curve, &first, &second);
    const int count = CurveXRaySect(&first, p, depth + 1) + CurveXRaySect(&second, p, depth + 1);
    return static_cast<int16_t>(count);
  }
  const int32_t y1 = curve->anchor1.y, y2 = curve->anchor2.y;
  if (y1 == y2) return 0;
  const int32_t lo = y1 < y2 ? y1 : y2;
  const int32_t hi = y1 < y2 ? y2 : y1;
  // The lower end counts and the upper does not, so where one segment ends at y = 10 and the next
  // climbs on from there, a ray at 10 counts once.
  return lo <= p->y && p->y < hi ? 1 : 0;
}

// A ratio of 0 gives a and kFixedOne gives b; values outside that range extrapolate.
int32_t Interpolate(int32_t a, int32_t b, int32_t t) { return Add32(a, FixedMul(t, Sub32(b, a))); }

void Interpolate(const SRGB* c1, const SRGB* c2, int32_t t, SRGB* out) {
  // Ratios at or beyond either end copy that colour exactly, so the byte arithmetic below sees
  // only ratios strictly between 0 and 1.0.
  if (t <= 0) {
    *out = *c1;
    return;
  }
  if (t >= kFixedOne) {
    *out = *c2;
    return;
  }
  const SRGB r{InterpolateByte(c1->red, c2->red, t), InterpolateByte(c1->green, c2->green, t),
               InterpolateByte(c1->blue, c2->blue, t), InterpolateByte(c1->alpha, c2->alpha, t)};
  *out = r;
}

void Interpolate(const RGBI* c1, const RGBI* c2, int32_t t, RGBI* out) {
  // The initialisers are positional and must follow the field order of RGBI, blue first.
  const RGBI r{InterpolateChannel(c1->blue, c2->blue, t), InterpolateChannel(c1->green, c2->green, t),
               InterpolateChannel(c1->red, c2->red, t), InterpolateChannel(c1->alpha, c2->alpha, t)};
  *out = r;
}

// Each term is blended on its own, so rotations do not blend as angles: halfway between the
// identity and a half turn, a and d are both 0.
void Interpolate(const MATRIX* m1, const MATRIX* m2, int32_t t, MATRIX* out) {
  const MATRIX r{Interpolate(m1->a, m2->a, t), Interpolate(m1->b, m2->b, t),   Interpolate(m1->c, m2->c, t),
                 Interpolate(m1->d, m2->d, t), Interpolate(m1->tx, m2->tx, t), Interpolate(m1->ty, m2->ty, t)};
  *out = r;
}

void Interpolate(const SRECT* r1, const SRECT* r2, int32_t t, SRECT* out) {
  const SRECT r{Interpolate(r1->xmin, r2->xmin, t), Interpolate(r1->xmax, r2->xmax, t),
                Interpolate(r1->ymin, r2->ymin, t), Interpolate(r1->ymax, r2->ymax, t)};
  *out = r;
}
