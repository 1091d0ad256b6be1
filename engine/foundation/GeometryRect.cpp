// Rectangles with an explicit empty state: setting, validating, union, intersection,
// tests, comparison and rotation.
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "foundation/Wrap32.h"

namespace {

bool WithinTolerance(int32_t a, int32_t b, int32_t tol) {
  // Widening to 64 bits keeps the difference of two distant edges from overflowing.
  const int64_t diff = static_cast<int64_t>(a) - b;
  return (diff < 0 ? -diff : diff) <= tol;
}

int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }

// The sum is formed in 64 bits and halved by a shift, which rounds down, so the centre of -3 and 0
// is -2.
int32_t Centre(int32_t lo, int32_t hi) { return static_cast<int32_t>((static_cast<int64_t>(lo) + hi) >> 1); }

}  // namespace

void RectSetEmpty(SRECT* r) { r->xmin = r->xmax = r->ymin = r->ymax = kRectEmptyEdge; }

// The marker in xmin alone decides; a null rectangle also counts as empty.
bool RectIsEmpty(const SRECT* r) { return !r || r->xmin == kRectEmptyEdge; }

// Accepts any two opposite corners and sorts them, so min never exceeds max.
void RectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* r) {
  r->xmin = Min32(x1, x2);
  r->xmax = Max32(x1, x2);
  r->ymin = Min32(y1, y2);
  r->ymax = Max32(y1, y2);
}

void RectSetPoint(const SPOINT* p, SRECT* r) {
  r->xmin = r->xmax = p->x;
  r->ymin = r->ymax = p->y;
}

void RectSetHuge(SRECT* r) {
  r->xmin = r->ymin = kRectHugeMin;
  r->xmax = r->ymax = kRectHugeMax;
}

void RectValidate(SRECT* r) {
  // Edges crossed on either axis turn the whole rectangle into the empty marker.
  if (r->xmax < r->xmin || r->ymax < r->ymin) RectSetEmpty(r);
}

void RectOffset(int32_t dx, int32_t dy, SRECT* r) {
  // Moving the marker would turn an empty rectangle into one that looks real.
  if (RectIsEmpty(r)) return;
  r->xmin = Add32(r->xmin, dx);
  r->xmax = Add32(r->xmax, dx);
  r->ymin = Add32(r->ymin, dy);
  r->ymax = Add32(r->ymax, dy);
}

void RectInflate(int32_t d, SRECT* r) {
  if (RectIsEmpty(r)) return;
  r->xmin = Sub32(r->xmin, d);
  r->xmax = Add32(r->xmax, d);
  r->ymin = Sub32(r->ymin, d);
  r->ymax = Add32(r->ymax, d);
  // A negative d can push the edges past each other: 0..10 inflated by -6 becomes 6..4, which must
  // end up empty.
  RectValidate(r);
}

void RectInset(int32_t d, SRECT* r) { RectInflate(Neg32(d), r); }

// Values 0 to 3 pick corners, starting at (xmin, ymax) and passing (xmax, ymax) next; 4 to 7 pick
// edge middles, and any other k the centre.
void RectGetPoint(const SRECT* r, int k, SPOINT* p) {
  const int32_t cx = Centre(r->xmin, r->xmax);
  const int32_t cy = Centre(r->ymin, r->ymax);
  switch (k) {
    case 0:
      *p = SPOINT{r->xmin, r->ymax};
      break;
    case 1:
      *p = SPOINT{r->xmax, r->ymax};
      break;
    case 2:
      *p = SPOINT{r->xmax, r->ymin};
      break;
    case 3:
      *p = SPOINT{r->xmin, r->ymin};
      break;
    case 4:
      *p = SPOINT{cx, r->ymax};
      break;
    case 5:
      *p = SPOINT{r->xmax, cy};
      break;
    case 6:
      *p = SPOINT{cx, r->ymin};
      break;
    case 7:
      *p = SPOINT{r->xmin, cy};
      break;
    default:
      *p = SPOINT{cx, cy};
      break;
  }
}

void RectUnion(const SRECT* r1, const SRECT* r2, SRECT* out) {
  // An empty side adds nothing, so the other is copied unchanged; its marker must not enter the
  // comparisons below.
  if (RectIsEmpty(r1)) {
    if (r2)
      *out = *r2;
    else
      RectSetEmpty(out);
    return;
  }
  if (RectIsEmpty(r2)) {
    *out = *r1;
    return;
  }
  const SRECT u{Min32(r1->xmin, r2->xmin), Max32(r1->xmax, r2->xmax), Min32(r1->ymin, r2->ymin),
                Max32(r1->ymax, r2->ymax)};
  *out = u;
}

// The rectangle must not be empty, since its marker would take part as if it were an edge.
// RectUnionPoint handles that case first.
void FastRectUnionPoint(const SPOINT* p, SRECT* r) {
  r->xmin = Min32(r->xmin, p->x);
  r->xmax = Max32(r->xmax, p->x);
  r->ymin = Min32(r->ymin, p->y);
  r->ymax = Max32(r->ymax, p->y);
}

void RectUnionPoint(const SPOINT* p, SRECT* r) {
  if (!r) return;
  if (RectIsEmpty(r)) {
    RectSetPoint(p, r);
    return;
  }
  FastRectUnionPoint(p, r);
}

void RectIntersect(const SRECT* r1, const SRECT* r2, SRECT* out) {
  if (RectIsEmpty(r1) || RectIsEmpty(r2)) {
    RectSetEmpty(out);
    return;
  }
  const SRECT i{Max32(r1->xmin, r2->xmin), Min32(r1->xmax, r2->xmax), Max32(r1->ymin, r2->ymin),
                Min32(r1->ymax, r2->ymax)};
  *out = i;
  // Rectangles that do not meet produce crossed edges here, which become the empty marker. Those
  // that just touch keep a result of zero width or height.
  RectValidate(out);
}

bool RectTestIntersect(const SRECT* r1, const SRECT* r2) {
  if (RectIsEmpty(r1) || !r2) return false;
  // Sharing an edge or a corner counts as meeting.
  return r2->xmax >= r1->xmin && r1->xmax >= r2->xmin && r2->ymax >= r1->ymin && r1->ymax >= r2->ymin;
}

bool RectPointIn(const SRECT* r, const SPOINT* p) {
  // All four edges belong to the rectangle.
  return r->xmin <= p->x && p->x <= r->xmax && r->ymin <= p->y && p->y <= r->ymax;
}

bool RectContainsRect(const SRECT* r1, const SRECT* r2) {
  return r2->xmin >= r1->xmin && r2->xmax <= r1->xmax && r2->ymin >= r1->ymin && r2->ymax <= r1->ymax;
}

bool RectEqual(const SRECT* r1, const SRECT* r2, int32_t tol) {
  // Two empty rectangles are equal whatever the tolerance, and an empty one never equals a real
  // one.
  if (RectIsEmpty(r1)) return RectIsEmpty(r2);
  if (RectIsEmpty(r2)) return false;
  return WithinTolerance(r1->xmin, r2->xmin, tol) && WithinTolerance(r1->xmax, r2->xmax, tol) &&
         WithinTolerance(r1->ymin, r2->ymin, tol) && WithinTolerance(r1->ymax, r2->ymax, tol);
}

// The size is the length of the diagonal.
int32_t RectSize(const SRECT* r) { return PointLength(Sub32(r->xmax, r->xmin), Sub32(r->ymax, r->ymin)); }

// Turns the corners about (0, 0) and keeps the upright box around them, so repeated turns tend to
// enlarge the rectangle.
void RectRotate(int32_t angle, SRECT* r) {
  if (angle == 0) return;
  const int32_t c = _FPCos(angle, 16, 16);
  const int32_t s = _FPSin(angle, 16, 16);
  // The corners are saved first because the loop overwrites r from its first pass.
  const SPOINT corners[4] = {{r->xmin, r->ymin}, {r->xmax, r->ymin}, {r->xmax, r->ymax}, {r->xmin, r->ymax}};
  for (int i = 0; i < 4; ++i) {
    const int32_t x = corners[i].x, y = corners[i].y;
    // Adding 0x8000 before the shift rounds to the nearest unit instead of down.
    const SPOINT turned{Add32(Sub32(Mul32(c, x), Mul32(s, y)), 0x8000) >> 16,
                        Add32(Add32(Mul32(s, x), Mul32(c, y)), 0x8000) >> 16};
    // The first corner restarts the box, so the old edges do not linger in the result.
    if (i == 0) {
      RectSetPoint(&turned, r);
    } else {
      FastRectUnionPoint(&turned, r);
    }
  }
}
