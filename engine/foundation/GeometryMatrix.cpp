// 2x3 affine matrices with 16.16 terms: building, concatenation, point and rectangle
// transforms, inversion with a pre-scaled determinant, comparison and decomposition.
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "foundation/Wrap32.h"

namespace {

bool WithinTolerance(int32_t a, int32_t b, int32_t tol) {
  // The difference is taken in 64 bits, so values at opposite ends of the 32-bit range compare
  // correctly.
  const int64_t diff = static_cast<int64_t>(a) - b;
  return (diff < 0 ? -diff : diff) <= tol;
}

// These two values stand for infinity, not for a number to divide by; the quotient helpers below
// answer 0 for them.
bool IsMarker(int32_t v) { return v == kFixedPosInfinity || v == kFixedNegInfinity; }

// (numerator << 16) / h as a truncated 64-bit division; 0 for a zero numerator or a
// marker determinant.
int32_t ScaledQuotient(int32_t numerator, int32_t h) {
  if (numerator == 0 || IsMarker(h)) return 0;
  // Multiplying instead of shifting keeps a negative numerator well defined. The divisor must not
  // be 0, which MatrixInvert rules out before calling.
  return Low32((static_cast<int64_t>(numerator) * 65536) / h);
}

// 2^32 / v, the reciprocal of a 16.16 value; 0 for a marker.
int32_t Reciprocal(int32_t v) {
  if (IsMarker(v)) return 0;
  // The caller must exclude v = 0. For 2.0, 2^32 / 131072 is 32768, which is 0.5.
  return Low32((static_cast<int64_t>(1) << 32) / v);
}

// Shifts a term left by a positive count, arithmetic right by a negative one.
int32_t ShiftTerm(int32_t v, int shift) {
  if (shift >= 0) return Shl32(v, shift);
  return v >> -shift;
}

// The interval of term x value over value in [lo, hi], added to [*low, *high].
void AddTermInterval(int32_t term, int32_t lo, int32_t hi, int32_t* low, int32_t* high) {
  // A negative term swaps the ends, so both products are compared. A term of -1.0 over [2, 5] adds
  // -5 to the low end and -2 to the high end.
  const int32_t p = FixedMul(term, lo);
  const int32_t q = FixedMul(term, hi);
  *low = Add32(*low, p < q ? p : q);
  *high = Add32(*high, p < q ? q : p);
}

}  // namespace

void MatrixIdentity(MATRIX* m) { *m = MATRIX{kFixedOne, 0, 0, kFixedOne, 0, 0}; }

void MatrixTranslate(int32_t tx, int32_t ty, MATRIX* m) { *m = MATRIX{kFixedOne, 0, 0, kFixedOne, tx, ty}; }

void MatrixScale(int32_t sx, int32_t sy, MATRIX* m) { *m = MATRIX{sx, 0, 0, sy, 0, 0}; }

void MatrixRotate(int32_t angle, MATRIX* m) {
  const int32_t c = _FPCos(angle, 16, 16);
  // Points transform as x' = a*x + c*y and y' = b*x + d*y, so the sine goes in b and its negative
  // in c.
  const int32_t s = _FPSin(angle, 16, 16);
  *m = MATRIX{c, s, Neg32(s), c, 0, 0};
}

void MatrixRotate(int32_t angle, int32_t cx, int32_t cy, MATRIX* m) {
  MatrixRotate(angle, m);
  // The translation is the centre minus its rotated image, which leaves the centre in place. With
  // a = -1.0, c = 0 and centre (10, 0), tx is 20 and x = 10 maps to -10 + 20 = 10.
  m->tx = Sub32(Sub32(cx, FixedMul(m->a, cx)), FixedMul(m->c, cy));
  m->ty = Sub32(Sub32(cy, FixedMul(m->b, cx)), FixedMul(m->d, cy));
}

// The result applies m1 first and m2 second. It is gathered in r, so out may be either input.
void MatrixConcat(const MATRIX* m1, const MATRIX* m2, MATRIX* out) {
  MATRIX r;
  // Without b and c terms the cross products are all zero, and four of the products below can be
  // left out.
  if (m1->b == 0 && m1->c == 0 && m2->b == 0 && m2->c == 0) {
    r.a = FixedMul(m1->a, m2->a);
    r.b = 0;
    r.c = 0;
    r.d = FixedMul(m1->d, m2->d);
    r.tx = Add32(FixedMul(m1->tx, m2->a), m2->tx);
    r.ty = Add32(FixedMul(m1->ty, m2->d), m2->ty);
    *out = r;
    return;
  }
  r.a = Add32(FixedMul(m1->a, m2->a), FixedMul(m1->b, m2->c));
  r.b = Add32(FixedMul(m1->a, m2->b), FixedMul(m1->b, m2->d));
  r.c = Add32(FixedMul(m1->c, m2->a), FixedMul(m1->d, m2->c));
  r.d = Add32(FixedMul(m1->c, m2->b), FixedMul(m1->d, m2->d));
  // The translation of m1 passes through m2 before that of m2 is added. Moving by 10 and then
  // scaling by 2.0 gives tx = 20; the opposite order gives 10.
  r.tx = Add32(Add32(FixedMul(m1->tx, m2->a), FixedMul(m1->ty, m2->c)), m2->tx);
  r.ty = Add32(Add32(FixedMul(m1->tx, m2->b), FixedMul(m1->ty, m2->d)), m2->ty);
  *out = r;
}

// Applies only the four linear terms, which suits vectors and sizes that must not move with the
// translation.
void MatrixDeltaTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out) {
  SPOINT r{FixedMul(m->a, p->x), FixedMul(m->d, p->y)};
  if (m->c != 0) r.x = Add32(r.x, FixedMul(m->c, p->y));
  if (m->b != 0) r.y = Add32(r.y, FixedMul(m->b, p->x));
  *out = r;
}

void MatrixTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out) {
  SPOINT r;
  MatrixDeltaTransformPoint(m, p, &r);
  r.x = Add32(r.x, m->tx);
  r.y = Add32(r.y, m->ty);
  *out = r;
}

// Returns true at the first helper that reports true and leaves the rest undone, so the caller
// must test the result before using out. If x stops the work, y is still 0.
bool MatrixTransformPointClamped(const MATRIX* m, const SPOINT* p, SPOINT* out) {
  // The point is copied because out is cleared next and may be the same object.
  const SPOINT in = *p;
  *out = SPOINT{0, 0};
  int32_t term;
  if (FixedMulClamped(m->a, in.x, &out->x)) return true;
  if (FixedAddClamped(out->x, m->tx, &out->x)) return true;
  if (m->c != 0) {
    if (FixedMulClamped(m->c, in.y, &term)) {
      // When the product itself is reported, it replaces the sum gathered so far.
      out->x = term;
      return true;
    }
    if (FixedAddClamped(out->x, term, &out->x)) return true;
  }
  if (FixedMulClamped(m->d, in.y, &out->y)) return true;
  if (FixedAddClamped(out->y, m->ty, &out->y)) return true;
  if (m->b != 0) {
    if (FixedMulClamped(m->b, in.x, &term)) {
      out->y = term;
      return true;
    }
    if (FixedAddClamped(out->y, term, &out->y)) return true;
  }
  return false;
}

void MatrixTransformRectFast(const MATRIX* m, const SRECT* r, SRECT* out) {
  // The empty marker is not a coordinate and must not be transformed.
  if (RectIsEmpty(r)) {
    RectSetEmpty(out);
    return;
  }
  // Both ends of each axis start at the translation and widen term by term, which bounds the
  // turned rectangle without visiting its corners. With a = d = 0, b = 1.0 and c = -1.0, x 0..10
  // and y 0..4 become x -4..0 and y 0..10.
  SRECT t{m->tx, m->tx, m->ty, m->ty};
  AddTermInterval(m->a, r->xmin, r->xmax, &t.xmin, &t.xmax);
  AddTermInterval(m->c, r->ymin, r->ymax, &t.xmin, &t.xmax);
  AddTermInterval(m->b, r->xmin, r->xmax, &t.ymin, &t.ymax);
  AddTermInterval(m->d, r->ymin, r->ymax, &t.ymin, &t.ymax);
  *out = t;
}

void MatrixMap(const SRECT* src, const SRECT* dst, MATRIX* m) {
  int32_t w = Sub32(src->xmax, src->xmin);
  int32_t h = Sub32(src->ymax, src->ymin);
  // A source without extent counts as one unit wide or high, which avoids dividing by zero.
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  const int32_t dw = Sub32(dst->xmax, dst->xmin);
  const int32_t dh = Sub32(dst->ymax, dst->ymin);
  MATRIX r{0, 0, 0, 0, 0, 0};
  if (dw != 0 && w != kFixedPosInfinity) r.a = Low32((static_cast<int64_t>(dw) * 65536) / w);
  if (dh != 0 && h != kFixedPosInfinity) r.d = Low32((static_cast<int64_t>(dh) * 65536) / h);
  // The map is pinned at xmin and ymax, so rounding in the scale shows at the opposite edges.
  // Mapping x 10..20 to 100..140 gives a = 4.0 and tx = 100 - 40 = 60.
  r.tx = Sub32(dst->xmin, FixedMul(src->xmin, r.a));
  r.ty = Sub32(dst->ymax, FixedMul(src->ymax, r.d));
  *m = r;
}

// The translation is scaled too, so the result equals m followed by a uniform scale of s.
void ScaleMatrix(const MATRIX* m, int32_t s, MATRIX* out) {
  const MATRIX r{FixedMul(m->a, s),
                 m->b != 0 ? FixedMul(m->b, s) : 0,
                 m->c != 0 ? FixedMul(m->c, s) : 0,
                 FixedMul(m->d, s),
                 FixedMul(m->tx, s),
                 FixedMul(m->ty, s)};
  *out = r;
}

void MatrixInvert(const MATRIX* m, MATRIX* out) {
  const MATRIX in = *m;
  MATRIX r{0, 0, 0, 0, 0, 0};
  if (in.b == 0 && in.c == 0) {
    // A diagonal matrix with a zero scale has no inverse and yields the all-zero matrix, unlike
    // the general case below, which yields the identity.
    if (in.a != 0 && in.d != 0) {
      r.a = Reciprocal(in.a);
      r.d = Reciprocal(in.d);
      r.tx = Neg32(FixedMul(r.a, in.tx));
      r.ty = Neg32(FixedMul(r.d, in.ty));
    }
    *out = r;
    return;
  }
  // Scale the terms so that the determinant keeps its precision without overflowing.
  uint32_t e = static_cast<uint32_t>(Abs32(in.a)) | static_cast<uint32_t>(Abs32(in.b)) |
               static_cast<uint32_t>(Abs32(in.c)) | static_cast<uint32_t>(Abs32(in.d));
  // f counts the shifts that bring the combined magnitude up to bit 29. Here b or c is nonzero, so
  // e is nonzero and both loops end.
  int f = 0;
  while (e < 0x1000000u) {
    e <<= 6;
    f += 6;
  }
  while (e < 0x20000000u) {
    e <<= 1;
    f += 1;
  }
  // The products for the determinant drop g bits. Terms of 1.0 give f = 13 and g = 6, so 2^32
  // becomes 2^26.
  int g = (16 - f) * 2;
  int32_t h;
  if (g > 0) {
    h = Sub32(_FPMul(in.a, in.d, g), _FPMul(in.b, in.c, g));
  } else {
    // With g at or below 0 the terms are under 2^14, so their full products fit in 32 bits.
    h = Sub32(Mul32(in.a, in.d), Mul32(in.b, in.c));
    g = 0;
  }
  if (h == 0) {
    MatrixIdentity(out);
    return;
  }
  // The numerators are shifted to match the scale of h. In the example above the shift is 10, so
  // 1.0 becomes 2^26 and the quotient is 65536, again 1.0.
  const int shift = 16 - g;
  r.a = ScaledQuotient(ShiftTerm(in.d, shift), h);
  r.b = Neg32(ScaledQuotient(ShiftTerm(in.b, shift), h));
  r.c = Neg32(ScaledQuotient(ShiftTerm(in.c, shift), h));
  r.d = ScaledQuotient(ShiftTerm(in.a, shift), h);
  // The inverse translation is the old one sent through the inverted linear terms and negated, so
  // those terms must be complete by now.
  const SPOINT t{in.tx, in.ty};
  SPOINT moved;
  MatrixDeltaTransformPoint(&r, &t, &moved);
  r.tx = Neg32(moved.x);
  r.ty = Neg32(moved.y);
  *out = r;
}

bool MatrixEqual(const MATRIX* m1, const MATRIX* m2, int32_t tol) {
  return MatrixIsTranslationOnly(m1, m2, tol) && WithinTolerance(m1->tx, m2->tx, tol) &&
         WithinTolerance(m1->ty, m2->ty, tol);
}

// Compares just the four linear terms; true means the matrices differ by no more than a
// translation, within tol.
bool MatrixIsTranslationOnly(const MATRIX* m1, const MATRIX* m2, int32_t tol) {
  return WithinTolerance(m1->a, m2->a, tol) && WithinTolerance(m1->b, m2->b, tol) &&
         WithinTolerance(m1->c, m2->c, tol) && WithinTolerance(m1->d, m2->d, tol);
}

bool MatrixIsScaleOnly(const MATRIX* m) {
  // A value of 16 is about 0.00024 in 16.16, so rounding residue in b and c is tolerated. Mirrored
  // axes fail the sign tests.
  return m->b >= -16 && m->b <= 16 && m->c >= -16 && m->c <= 16 && m->a > 0 && m->d > 0;
}

int32_t MatrixTransformThickness(const MATRIX* m, int32_t w) {
  const SPOINT diagonal{w, w};
  SPOINT moved;
  MatrixDeltaTransformPoint(m, &diagonal, &moved);
  // The vector (w, w) is about 1.414 times w long and 46341 / 65536 is about 0.7071, so the
  // identity returns w.
  const int32_t thickness = FixedMul(46341, PointLength(moved.x, moved.y));
  // A hairline must stay visible however far the matrix shrinks it.
  if (w > 0 && thickness < 1) return 1;
  return thickness;
}

void MatrixDecompose(const MATRIX* m, SPOINT* scale, int32_t* angle) {
  const MATRIX in = *m;
  // Lengths carry no sign, so a mirrored axis does not show in the scale.
  scale->x = PointLength(in.a, in.b);
  scale->y = PointLength(in.c, in.d);
  *angle = _FPATan2(in.b, in.a);
}

void MatrixDecomposeSkew(const MATRIX* m, SPOINT* scale, int32_t* angle, bool* skewed) {
  const MATRIX in = *m;
  MatrixDecompose(&in, scale, angle);
  // The caller may pass null for skewed when only scale and angle are wanted.
  if (!skewed) return;
  MATRIX scaling, rotation, rebuilt;
  MatrixScale(scale->x, scale->y, &scaling);
  MatrixRotate(*angle, &rotation);
  // Rebuilds the matrix from its parts, scale first; whatever they cannot reproduce counts as
  // skew, within 4096, or 0.0625. A mirror with d = -1.0 is rebuilt with d = 1.0 and so reports
  // true.
  MatrixConcat(&scaling, &rotation, &rebuilt);
  MATRIX untranslated = in;
  untranslated.tx = 0;
  untranslated.ty = 0;
  *skewed = !MatrixEqual(&rebuilt, &untranslated, 4096);
}
