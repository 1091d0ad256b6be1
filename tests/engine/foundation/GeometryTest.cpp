// Rectangles, points, matrices, curves and interpolation: worked geometric cases, and
// composite operations checked against doing the steps one at a time.
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Exercises integer geometry: rectangles, points, matrices, curves and interpolation. Coordinates
// are plain integers, while scale factors, angles and blend factors are 16.16. Simple operations
// are checked against worked values; composite ones, such as concatenation and rectangle
// transforms, are checked against moving points one step at a time, with a few units allowed where
// rounding accumulates. Most results are written through a trailing pointer, and several tests
// pass an input as the output to prove that this works.
constexpr int32_t E = INT32_MIN;  // every edge of the empty rectangle

// Compares raw edges without going through RectEqual, so the expectations do not depend on a
// function under test.
bool SameRect(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

std::string Show(const SRECT& r) {
  return "[" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + "," +
         std::to_string(r.ymax) + "]";
}

// The four factors are given as decimals and rounded to 16.16, so 0.8 becomes 52429; the
// translation is passed through unscaled. A point maps to x' = a x + c y + tx and y' = b x + d y +
// ty.
MATRIX Make(double a, double b, double c, double d, int32_t tx, int32_t ty) {
  auto f = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
  return MATRIX{f(a), f(b), f(c), f(d), tx, ty};
}

// --- Rectangles -------------------------------------------------------------------------

TEST(GeometryTest, RectSetOrdersEachAxisAndHugeAndPoint) {
  SRECT r;
  // The arguments are two opposite corners, (10, -5) and (-3, 7), in any order. SRECT itself lists
  // xmin, xmax, ymin, ymax, so the expected values are not in argument order.
  RectSet(10, -5, -3, 7, &r);
  EXPECT_TRUE(SameRect(r, SRECT{-3, 10, -5, 7}));
  RectSetHuge(&r);
  EXPECT_TRUE(SameRect(r, SRECT{-0x400000, 0x3FFFFF, -0x400000, 0x3FFFFF}));
  const SPOINT p{4, 9};
  RectSetPoint(&p, &r);
  EXPECT_TRUE(SameRect(r, SRECT{4, 4, 9, 9}));
  // Edges are inclusive, so a rectangle of zero size still holds one point and is not empty.
  EXPECT_FALSE(RectIsEmpty(&r));
  RectSetEmpty(&r);
  EXPECT_TRUE(SameRect(r, SRECT{E, E, E, E}));
  EXPECT_TRUE(RectIsEmpty(nullptr));
}

// One row drives three functions. The touches flag must be true exactly when the intersection is
// not empty, and a shared edge counts as touching.
struct RectPairCase {
  const char* name;
  SRECT r1;
  SRECT r2;
  SRECT unionResult;
  SRECT intersection;
  bool touches;
};

TEST(GeometryTest, UnionIntersectionAndOverlapTest) {
  const SRECT empty{E, E, E, E};
  // The shared-edge row intersects in a zero-width strip, which is not the empty rectangle. The
  // union of disjoint rectangles spans the gap between them. An empty operand leaves a union
  // unchanged but empties an intersection.
  const RectPairCase cases[] = {
      {"overlapping", {0, 10, 0, 10}, {5, 20, -5, 5}, {0, 20, -5, 10}, {5, 10, 0, 5}, true},
      {"shared edge", {0, 10, 0, 10}, {10, 20, 0, 10}, {0, 20, 0, 10}, {10, 10, 0, 10}, true},
      {"disjoint", {0, 10, 0, 10}, {11, 20, 0, 10}, {0, 20, 0, 10}, empty, false},
      {"first empty", empty, {1, 2, 3, 4}, {1, 2, 3, 4}, empty, false},
      {"second empty", {1, 2, 3, 4}, empty, {1, 2, 3, 4}, empty, false},
      {"both empty", empty, empty, empty, empty, false},
      {"nested", {0, 100, 0, 100}, {10, 20, 30, 40}, {0, 100, 0, 100}, {10, 20, 30, 40}, true},
  };
  for (const RectPairCase& c : cases) {
    SRECT out;
    RectUnion(&c.r1, &c.r2, &out);
    EXPECT_TRUE(SameRect(out, c.unionResult)) << c.name << " union " << Show(out);
    RectIntersect(&c.r1, &c.r2, &out);
    EXPECT_TRUE(SameRect(out, c.intersection)) << c.name << " intersection " << Show(out);
    EXPECT_EQ(RectTestIntersect(&c.r1, &c.r2), c.touches) << c.name;
  }
}

TEST(GeometryTest, NullRectanglesCountAsEmpty) {
  const SRECT r{1, 2, 3, 4};
  SRECT out;
  RectUnion(nullptr, &r, &out);
  EXPECT_TRUE(SameRect(out, r));
  RectUnion(&r, nullptr, &out);
  EXPECT_TRUE(SameRect(out, r));
  RectIntersect(&r, nullptr, &out);
  EXPECT_TRUE(RectIsEmpty(&out));
  EXPECT_FALSE(RectTestIntersect(nullptr, &r));
  EXPECT_TRUE(RectEqual(nullptr, nullptr, 0));
  // A null target has to be ignored; these calls pass by returning.
  RectOffset(1, 1, nullptr);
  const SPOINT p{0, 0};
  RectUnionPoint(&p, nullptr);
}

TEST(GeometryTest, InflateInsetOffsetAndValidate) {
  SRECT r{0, 4, 0, 10};
  // Moving each side in by 3 would put xmin at 3 and xmax at 1. One crossed axis empties the whole
  // rectangle, even though the height could take the change.
  RectInflate(-3, &r);  // 4 wide shrinks past itself
  EXPECT_TRUE(SameRect(r, SRECT{E, E, E, E}));
  r = SRECT{0, 4, 0, 10};
  RectInflate(2, &r);
  EXPECT_TRUE(SameRect(r, SRECT{-2, 6, -2, 12}));
  RectInset(2, &r);
  EXPECT_TRUE(SameRect(r, SRECT{0, 4, 0, 10}));
  RectOffset(5, -5, &r);
  EXPECT_TRUE(SameRect(r, SRECT{5, 9, -5, 5}));

  SRECT empty{E, E, E, E};
  // Shifting INT32_MIN by 5 would turn the empty marker into an ordinary coordinate, so both
  // operations must leave an empty rectangle alone.
  RectOffset(5, 5, &empty);
  RectInflate(5, &empty);
  EXPECT_TRUE(SameRect(empty, SRECT{E, E, E, E}));

  // ymin 5 lies above ymax 4, so validation empties it. The line further down has equal x edges
  // and survives.
  SRECT inverted{0, 10, 5, 4};
  RectValidate(&inverted);
  EXPECT_TRUE(SameRect(inverted, SRECT{E, E, E, E}));
  SRECT line{3, 3, 0, 9};
  RectValidate(&line);
  EXPECT_TRUE(SameRect(line, SRECT{3, 3, 0, 9}));
}

TEST(GeometryTest, UnionPointGrowsAndTestsIncludeMaxEdges) {
  SRECT r{E, E, E, E};
  const SPOINT a{5, -2}, b{-1, 7};
  // The first point replaces the empty marker instead of being merged with it; otherwise the
  // minimum edges would stay at INT32_MIN.
  RectUnionPoint(&a, &r);
  EXPECT_TRUE(SameRect(r, SRECT{5, 5, -2, -2}));
  RectUnionPoint(&b, &r);
  EXPECT_TRUE(SameRect(r, SRECT{-1, 5, -2, 7}));

  const SPOINT corner{5, 7}, outside{6, 7};
  EXPECT_TRUE(RectPointIn(&r, &corner));
  EXPECT_FALSE(RectPointIn(&r, &outside));
  const SRECT inner{0, 5, 0, 7}, wider{0, 6, 0, 7};
  EXPECT_TRUE(RectContainsRect(&r, &inner));
  EXPECT_FALSE(RectContainsRect(&r, &wider));
}

TEST(GeometryTest, RectEqualWithToleranceAndEmptiness) {
  const SRECT a{0, 10, 0, 10}, b{2, 8, -2, 12}, empty{E, E, E, E};
  // The edges differ by exactly 2, which shows that the tolerance is inclusive.
  EXPECT_TRUE(RectEqual(&a, &b, 2));
  EXPECT_FALSE(RectEqual(&a, &b, 1));
  // Empty and non-empty rectangles are unequal here, however generous the tolerance.
  EXPECT_FALSE(RectEqual(&a, &empty, 1000));
  EXPECT_FALSE(RectEqual(&empty, &a, 1000));
  EXPECT_TRUE(RectEqual(&empty, &empty, 0));
  // The x edges differ by 4294967294. In 32 bits that would wrap to -2 and pass a tolerance of 5.
  const SRECT far{INT32_MAX, INT32_MAX, 0, 0}, near{-INT32_MAX, -INT32_MAX, 0, 0};
  EXPECT_FALSE(RectEqual(&far, &near, 5));  // differences beyond 32 bits do not wrap
}

TEST(GeometryTest, RectGetPointNamesCornersAndCentres) {
  const SRECT r{0, 10, 20, 41};
  // Indices 0 to 3 run round the corners from (xmin, ymax), 4 to 7 are the edge midpoints and 8 is
  // the centre. The middle of 20 and 41 is 30.5, which rounds down to 30.
  const SPOINT expected[] = {{0, 41},  {10, 41}, {10, 20}, {0, 20}, {5, 41},
                             {10, 30}, {5, 20},  {0, 30},  {5, 30}, {5, 30}};
  for (int k = 0; k < 10; ++k) {
    SPOINT p;
    // The last pass sends -1, an index outside the list, which falls back to the centre.
    RectGetPoint(&r, k == 9 ? -1 : k, &p);
    EXPECT_EQ(p.x, expected[k].x) << k;
    EXPECT_EQ(p.y, expected[k].y) << k;
  }
}

TEST(GeometryTest, RectSizeIsTheDiagonalAndRotateBoundsTheCorners) {
  // Sides of 3.0 and 4.0 make a diagonal of 5.0.
  const SRECT r{0, 3 << 16, 0, 4 << 16};
  EXPECT_EQ(RectSize(&r), 5 << 16);

  SRECT turned{0, 10, 0, 20};
  RectRotate(0, &turned);
  EXPECT_TRUE(SameRect(turned, SRECT{0, 10, 0, 20}));
  RectRotate(kFixed90Degrees, &turned);  // (x, y) -> (-y, x)
  EXPECT_TRUE(SameRect(turned, SRECT{-20, 0, 0, 10})) << Show(turned);
  RectRotate(kFixed45Degrees, &turned);
  // The corners of the 20 x 10 box after 45 degrees: (-20,0)->(-14,-14), (0,10)->(-7,7) ...
  const double s = std::sqrt(0.5);
  // The leftmost corner is (-20, 10), whose rotated x is (-20 - 10) times 0.7071, about -21. A
  // unit of slack covers the rounding of each corner.
  EXPECT_NEAR(turned.xmin, std::floor((-20 - 10) * s + 0.5), 1);
  EXPECT_NEAR(turned.xmax, 0, 1);
  EXPECT_NEAR(turned.ymin, std::floor(-20 * s + 0.5), 1);
  EXPECT_NEAR(turned.ymax, std::floor(10 * s + 0.5), 1);
}

// --- Points -----------------------------------------------------------------------------

TEST(GeometryTest, LengthTableIsTheRoundedHypotenuseRatio) {
  for (int i = 0; i <= 64; ++i) {
    // Entry i is the hypotenuse for a longer side of 1 and a shorter side of i/64, scaled by 2^20.
    const double exact = std::sqrt(1 + (i / 64.0) * (i / 64.0)) * 1048576;
    EXPECT_EQ(kLengthTable[i], static_cast<uint32_t>(std::lround(exact))) << i;
  }
  EXPECT_EQ(kLengthTable[0], 0x100000u);
  // The entry after the last ratio repeats the square root of 2, so a lookup one past the diagonal
  // still gives a sensible value.
  EXPECT_EQ(kLengthTable[65], 0x16A09Eu);
}

TEST(GeometryTest, PointLengthWorkedValuesAndAccuracy) {
  EXPECT_EQ(PointLength(3 << 16, 4 << 16), 5 << 16);
  // The exact length is about 92681.9, so this result is cut down, not rounded to the nearest
  // unit.
  EXPECT_EQ(PointLength(1 << 16, 1 << 16), 92681);
  EXPECT_EQ(PointLength(0, 0), 0);
  EXPECT_EQ(PointLength(-7, 0), 7);
  EXPECT_EQ(PointLength(0, -7), 7);
  for (int32_t x = -3000000; x <= 3000000; x += 77777) {
    for (int32_t y = -3000000; y <= 3000000; y += 91919) {
      const double exact = std::hypot(static_cast<double>(x), static_cast<double>(y));
      // The table limits accuracy to a relative error, so the allowance grows with the length; the
      // extra unit covers short vectors and truncation.
      ASSERT_NEAR(PointLength(x, y), exact, exact * 5e-5 + 1) << x << "," << y;
    }
  }
  const SPOINT p1{10, 10}, p2{13, 14};
  EXPECT_EQ(PointDistance(&p1, &p2), 5);
}

TEST(GeometryTest, FastLengthEstimate) {
  const SPOINT a{3, 4}, b{-10, 0}, c{-6, -6};
  // The estimate is the longer side plus the shorter, less half the shorter rounded down. For (3,
  // 4) that is 6 against a true length of 5, so it suits rough comparisons, not measurement.
  EXPECT_EQ(PointFastLength(&a), 3 + 4 - 1);
  EXPECT_EQ(PointFastLength(&b), 10);
  EXPECT_EQ(PointFastLength(&c), 9);
  // The differences are 13 and 4, giving 15 where the true distance is about 13.6.
  EXPECT_EQ(PointFastDistance(&a, &b), 13 + 4 - 2);
}

TEST(GeometryTest, NormalizeScalesToTheWantedLength) {
  SPOINT p{3 << 16, 4 << 16};
  PointNormalize(&p, 1 << 16);
  EXPECT_NEAR(p.x, 0.6 * 65536, 1);
  EXPECT_NEAR(p.y, 0.8 * 65536, 1);
  SPOINT zero{0, 0};
  // A zero vector has no direction to scale, so it has to stay zero whatever length is asked for.
  PointNormalize(&zero, 100);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  SPOINT q{300, -400};
  PointNormalize(&q, 0);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
}

TEST(GeometryTest, AverageScalePolarAndAngle) {
  const SPOINT p1{100, -40}, p2{0, 60};
  SPOINT out;
  // The factor is the weight of the first point: 0 returns the second point, one returns the
  // first.
  PointAverage(&p1, &p2, 0, &out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 60);
  PointAverage(&p1, &p2, kFixedOne, &out);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, -40);
  PointAverage(&p1, &p2, kFixedHalf, &out);
  EXPECT_EQ(out.x, 50);
  EXPECT_EQ(out.y, 10);

  PointScale(&p1, 3 * kFixedOne / 2, &out);
  EXPECT_EQ(out.x, 150);
  EXPECT_EQ(out.y, -60);

  const SPOINT origin{1000, 2000};
  // The distance is laid off at the given angle from the origin point, so 500 at 90 degrees raises
  // y from 2000 to 2500. A null origin means (0, 0).
  PointPolar(500, kFixed90Degrees, &origin, &out);
  EXPECT_EQ(out.x, 1000);
  EXPECT_EQ(out.y, 2500);
  PointPolar(500, kFixed180Degrees, nullptr, &out);
  EXPECT_EQ(out.x, -500);
  EXPECT_EQ(out.y, 0);

  const SPOINT up{1000, 2100};
  // The angle is that of the first point as seen from the second, here straight along positive y.
  // Swapping the arguments would turn it by 180 degrees.
  EXPECT_EQ(PointAngle(&up, &origin), kFixed90Degrees);
  const SPOINT leftDown{-5, -5};
  EXPECT_EQ(PointAngle(&leftDown, nullptr), -0x870000);
}

// --- Matrices ---------------------------------------------------------------------------

TEST(GeometryTest, PlainMatricesAndRotationAboutAPoint) {
  MATRIX m;
  MatrixIdentity(&m);
  const SPOINT p{123, -456};
  SPOINT out;
  MatrixTransformPoint(&m, &p, &out);
  EXPECT_EQ(out.x, 123);
  EXPECT_EQ(out.y, -456);

  MatrixRotate(kFixed90Degrees, &m);
  // The table holds exact sines at the quadrants, so a quarter turn can be compared without
  // tolerance.
  EXPECT_EQ(m.a, 0);
  EXPECT_EQ(m.b, kFixedOne);
  EXPECT_EQ(m.c, -kFixedOne);
  EXPECT_EQ(m.d, 0);
  MatrixTransformPoint(&m, &p, &out);
  EXPECT_EQ(out.x, 456);  // (x, y) -> (-y, x)
  EXPECT_EQ(out.y, 123);

  MatrixRotate(0x1E0000, 400, -300, &m);
  const SPOINT centre{400, -300};
  // Rotation about a point must leave that point where it is; the translation that achieves this
  // is rounded, hence the one unit of slack.
  MatrixTransformPoint(&m, &centre, &out);
  EXPECT_NEAR(out.x, 400, 1);
  EXPECT_NEAR(out.y, -300, 1);
}

TEST(GeometryTest, ConcatAppliesTheFirstMatrixFirst) {
  MATRIX scale, move, out;
  MatrixScale(2 * kFixedOne, 3 * kFixedOne, &scale);
  MatrixTranslate(5, 7, &move);
  // Scaling first leaves the later move of (5, 7) untouched. In the opposite order below, the move
  // is scaled too and becomes (10, 21).
  MatrixConcat(&scale, &move, &out);
  EXPECT_EQ(out.a, 2 * kFixedOne);
  EXPECT_EQ(out.d, 3 * kFixedOne);
  EXPECT_EQ(out.tx, 5);
  EXPECT_EQ(out.ty, 7);
  MatrixConcat(&move, &scale, &out);
  EXPECT_EQ(out.tx, 10);
  EXPECT_EQ(out.ty, 21);

  MATRIX quarter, half;
  MatrixRotate(kFixed90Degrees, &quarter);
  // Two quarter turns make a half turn, which negates both axes.
  MatrixConcat(&quarter, &quarter, &half);
  EXPECT_EQ(half.a, -kFixedOne);
  EXPECT_EQ(half.b, 0);
  EXPECT_EQ(half.c, 0);
  EXPECT_EQ(half.d, -kFixedOne);

  // A general pair, compared with transforming the point twice; the output may alias.
  MATRIX m1 = Make(0.8, 0.3, -0.4, 1.7, 1200, -800);
  const MATRIX m2 = Make(-1.25, 0.5, 0.75, 0.6, -300, 4000);
  const SPOINT pts[] = {{0, 0}, {1000, 0}, {0, -1000}, {-20000, 35000}};
  // The next call overwrites m1 with the product, so the first step of the two-step path needs
  // this copy.
  MATRIX copy = m1;
  MatrixConcat(&m1, &m2, &m1);
  for (const SPOINT& p : pts) {
    SPOINT once, twice, direct;
    MatrixTransformPoint(&copy, &p, &once);
    MatrixTransformPoint(&m2, &once, &twice);
    MatrixTransformPoint(&m1, &p, &direct);
    // Going through two matrices rounds the point twice and the product matrix carries rounding of
    // its own, so the two routes may differ slightly.
    EXPECT_NEAR(direct.x, twice.x, 3) << p.x << "," << p.y;
    EXPECT_NEAR(direct.y, twice.y, 3) << p.x << "," << p.y;
  }
}

TEST(GeometryTest, InvertScaleOnlySingularAndGeneralMatrices) {
  MATRIX out;
  const MATRIX scale{2 * kFixedOne, 0, 0, 4 * kFixedOne, 10, 20};
  // The inverse factors are 1/2 and 1/4, and the translation is negated and scaled by them: -10 /
  // 2 and -20 / 4 both give -5.
  MatrixInvert(&scale, &out);
  EXPECT_EQ(out.a, kFixedHalf);
  EXPECT_EQ(out.d, kFixedOne / 4);
  EXPECT_EQ(out.b, 0);
  EXPECT_EQ(out.c, 0);
  EXPECT_EQ(out.tx, -5);
  EXPECT_EQ(out.ty, -5);

  const MATRIX flat{0, 0, 0, kFixedOne, 10, 20};  // scale-only with a = 0: all zero
  MatrixInvert(&flat, &out);
  // The OR of all six fields is zero only if every one of them is.
  EXPECT_EQ(out.a | out.b | out.c | out.d | out.tx | out.ty, 0);

  const MATRIX singular{kFixedOne, kFixedOne, kFixedOne, kFixedOne, 10, 20};  // rotated, det 0
  MatrixInvert(&singular, &out);
  // A singular matrix with rotation terms falls back to the identity without its translation,
  // unlike the scale-only case above, which gives all zeros.
  EXPECT_EQ(out.a, kFixedOne);
  EXPECT_EQ(out.d, kFixedOne);
  EXPECT_EQ(out.b | out.c | out.tx | out.ty, 0);

  const MATRIX general[] = {Make(0.8, 0.3, -0.4, 1.7, 1200, -800), Make(20, 3, -5, 40, -5, 6),
                            Make(0.01, 0.002, -0.003, 0.02, 7, 9), Make(0, 1, -1, 0, 300, 400)};
  for (MATRIX m : general) {
    MATRIX inverse, product;
    MatrixInvert(&m, &inverse);
    MatrixConcat(&m, &inverse, &product);
    // 200 units are about 0.3 percent. The slack is needed because small factors are coarse in
    // 16.16: 0.01 is only 655 units, so rounding alone can shift it by almost 0.1 percent.
    EXPECT_NEAR(product.a, kFixedOne, 200);
    EXPECT_NEAR(product.d, kFixedOne, 200);
    EXPECT_NEAR(product.b, 0, 200);
    EXPECT_NEAR(product.c, 0, 200);
    const SPOINT p{5000, -7000};
    SPOINT there, back;
    MatrixTransformPoint(&m, &p, &there);
    MatrixTransformPoint(&inverse, &there, &back);
    // Errors in the inverse factors grow with the coordinate, so the allowance does too: 27 units
    // for 5000 and 37 for -7000.
    EXPECT_NEAR(back.x, p.x, 2 + std::abs(p.x) / 200);
    EXPECT_NEAR(back.y, p.y, 2 + std::abs(p.y) / 200);
    MatrixInvert(&m, &m);  // in place
    EXPECT_EQ(m.a, inverse.a);
    EXPECT_EQ(m.ty, inverse.ty);
  }
}

TEST(GeometryTest, ClampedTransformStopsAtTheFirstSaturation) {
  const MATRIX m = Make(1.5, 0.5, -0.25, 2, 100, -100);
  const SPOINT p{1000, 2000};
  SPOINT plain, clamped;
  MatrixTransformPoint(&m, &p, &plain);
  // False means that nothing saturated, and then the result must match the plain transform.
  EXPECT_FALSE(MatrixTransformPointClamped(&m, &p, &clamped));
  EXPECT_EQ(clamped.x, plain.x);
  EXPECT_EQ(clamped.y, plain.y);

  const MATRIX big{0x7FFF0000, 0, 0, kFixedOne, 0, 0};
  const SPOINT two{70000, 5};  // 32767 x 70000 does not fit
  EXPECT_TRUE(MatrixTransformPointClamped(&big, &two, &clamped));
  EXPECT_EQ(clamped.x, kFixedPosInfinity);
  EXPECT_EQ(clamped.y, 0);  // never computed

  // Here the multiplications fit and the final addition overflows: -11 plus INT32_MIN + 10 is one
  // below the range. x is finished first, so it keeps its proper value.
  const MATRIX shifted{kFixedOne, 0, 0, kFixedOne, 0, INT32_MIN + 10};
  const SPOINT down{7, -11};
  EXPECT_TRUE(MatrixTransformPointClamped(&shifted, &down, &clamped));
  EXPECT_EQ(clamped.x, 7);
  EXPECT_EQ(clamped.y, kFixedNegInfinity);
}

TEST(GeometryTest, TransformRectFastEqualsTheBoundsOfTheCorners) {
  const MATRIX matrices[] = {Make(0.8, 0.3, -0.4, 1.7, 1200, -800), Make(0, 1, -1, 0, 0, 0),
                             Make(-2, 0, 0, -0.5, 50, 60), Make(1, 0, 0, 1, 0, 0)};
  const SRECT r{-300, 700, 100, 900};
  for (const MATRIX& m : matrices) {
    // Starting from the empty rectangle lets the first corner set all four edges, after which the
    // others widen them.
    SRECT expected{E, E, E, E};
    for (int k = 0; k < 4; ++k) {
      SPOINT corner, moved;
      RectGetPoint(&r, k, &corner);
      MatrixTransformPoint(&m, &corner, &moved);
      RectUnionPoint(&moved, &expected);
    }
    SRECT out = r;
    // Source and destination are the same rectangle, so its edges must be read before any of them
    // is overwritten.
    MatrixTransformRectFast(&m, &out, &out);
    EXPECT_TRUE(SameRect(out, expected)) << Show(out) << " vs " << Show(expected);
  }
  SRECT empty{E, E, E, E}, out{1, 2, 3, 4};
  // The output starts with ordinary values, so the test fails if an empty source merely leaves it
  // untouched.
  MatrixTransformRectFast(&matrices[0], &empty, &out);
  EXPECT_TRUE(RectIsEmpty(&out));
  MatrixTransformRectFast(&matrices[0], nullptr, &out);
  EXPECT_TRUE(RectIsEmpty(&out));
}

TEST(GeometryTest, MapFitsOneRectangleOntoAnother) {
  const SRECT src{0, 100, 0, 50}, dst{10, 210, 20, 120};
  MATRIX m;
  // The target is 200 by 100 and the source 100 by 50, so both factors are 2. The corner loop then
  // confirms the translation of (10, 20) as well.
  MatrixMap(&src, &dst, &m);
  EXPECT_EQ(m.a, 2 * kFixedOne);
  EXPECT_EQ(m.d, 2 * kFixedOne);
  EXPECT_EQ(m.b | m.c, 0);
  SPOINT corner, moved;
  for (int k = 0; k < 4; ++k) {
    RectGetPoint(&src, k, &corner);
    MatrixTransformPoint(&m, &corner, &moved);
    SPOINT wanted;
    RectGetPoint(&dst, k, &wanted);
    EXPECT_EQ(moved.x, wanted.x) << k;
    EXPECT_EQ(moved.y, wanted.y) << k;
  }
  const SRECT point{5, 5, 5, 5}, flat{0, 0, 0, 10};
  MatrixMap(&point, &dst, &m);  // zero extent counts as 1
  EXPECT_EQ(m.a, 200 * kFixedOne);
  // A target without width is legitimate and collapses x with a factor of 0.
  MatrixMap(&src, &flat, &m);
  EXPECT_EQ(m.a, 0);
}

TEST(GeometryTest, ScaleCompareAndClassifyMatrices) {
  const MATRIX m = Make(1, 0.5, -0.5, 2, 100, -40);
  MATRIX half;
  // The factor applies to the translation as well as to the four matrix terms, so 100 and -40
  // become 50 and -20.
  ScaleMatrix(&m, kFixedHalf, &half);
  EXPECT_EQ(half.a, kFixedHalf);
  EXPECT_EQ(half.b, kFixedOne / 4);
  EXPECT_EQ(half.d, kFixedOne);
  EXPECT_EQ(half.tx, 50);
  EXPECT_EQ(half.ty, -20);

  MATRIX moved = m;
  // A shift in tx is invisible to MatrixIsTranslationOnly even at tolerance 0, while MatrixEqual
  // measures it: 1000 passes and 999 does not.
  moved.tx += 1000;
  EXPECT_TRUE(MatrixIsTranslationOnly(&m, &moved, 0));
  EXPECT_FALSE(MatrixEqual(&m, &moved, 999));
  EXPECT_TRUE(MatrixEqual(&m, &moved, 1000));
  moved.a += 3;
  EXPECT_FALSE(MatrixIsTranslationOnly(&m, &moved, 2));

  // Off-diagonal terms up to 16 units in size count as zero and 17 does not. The diagonal terms
  // must be positive, however small, so a mirrored matrix is rejected.
  const MATRIX nearlyScale{kFixedOne, 16, -16, 3, 0, 0}, skewed{kFixedOne, 17, 0, 3, 0, 0},
      mirrored{-kFixedOne, 0, 0, kFixedOne, 0, 0};
  EXPECT_TRUE(MatrixIsScaleOnly(&nearlyScale));
  EXPECT_FALSE(MatrixIsScaleOnly(&skewed));
  EXPECT_FALSE(MatrixIsScaleOnly(&mirrored));
}

TEST(GeometryTest, ThicknessNeverVanishes) {
  MATRIX m;
  MatrixIdentity(&m);
  EXPECT_EQ(MatrixTransformThickness(&m, 20), 20);
  MatrixScale(kFixedOne / 100, kFixedOne / 100, &m);
  // One hundredth of 1 would round away, so a non-zero thickness is held at 1. Zero itself stays
  // zero.
  EXPECT_EQ(MatrixTransformThickness(&m, 1), 1);
  EXPECT_EQ(MatrixTransformThickness(&m, 0), 0);
  MatrixScale(3 * kFixedOne, 3 * kFixedOne, &m);
  EXPECT_NEAR(MatrixTransformThickness(&m, 100), 300, 1);
}

TEST(GeometryTest, DecomposeAndDetectSkew) {
  MATRIX scale, rotation, m;
  MatrixScale(2 * kFixedOne, 3 * kFixedOne, &scale);
  MatrixRotate(0x1E0000, &rotation);
  // Scaling before rotating keeps the transformed axes perpendicular, so the parts can be
  // recovered without skew. The opposite order with unequal factors would shear.
  MatrixConcat(&scale, &rotation, &m);
  // A translation is added to show that it does not disturb the factors or the angle.
  m.tx = 999;
  SPOINT factors;
  int32_t angle = 0;
  bool skewedFlag = true;
  MatrixDecomposeSkew(&m, &factors, &angle, &skewedFlag);
  EXPECT_NEAR(factors.x, 2 * kFixedOne, 8);
  EXPECT_NEAR(factors.y, 3 * kFixedOne, 8);
  // The allowance is a fiftieth of a degree, because the angle has to be recovered from rounded
  // matrix terms.
  EXPECT_NEAR(angle, 0x1E0000, 0x10000 / 50);
  EXPECT_FALSE(skewedFlag);

  // The x axis stays at (1, 0) while the y axis maps to (0.5, 1). They are no longer
  // perpendicular, which is what raises the flag.
  const MATRIX shear = Make(1, 0, 0.5, 1, 0, 0);
  MatrixDecomposeSkew(&shear, &factors, &angle, &skewedFlag);
  EXPECT_TRUE(skewedFlag);
  // The skew flag is optional, so a caller interested in the factors and angle may pass null.
  MatrixDecomposeSkew(&shear, &factors, &angle, nullptr);
  MatrixDecompose(&shear, &factors, &angle);
  EXPECT_EQ(factors.x, kFixedOne);
  EXPECT_EQ(angle, 0);
}

// --- Curves -----------------------------------------------------------------------------

CURVE Curve(int32_t x1, int32_t y1, int32_t cx, int32_t cy, int32_t x2, int32_t y2) {
  // The arguments run start, control, end, in the order in which the curve is drawn.
  const SPOINT a1{x1, y1}, c{cx, cy}, a2{x2, y2};
  CURVE curve;
  CurveSet(&a1, &c, &a2, &curve);
  return curve;
}

TEST(GeometryTest, LinesKeepTheirControlAtTheMidpoint) {
  const SPOINT a1{-3, 10}, a2{0, 20};
  CURVE line;
  CurveSetLine(&a1, &a2, &line);
  EXPECT_EQ(line.control.x, -2);  // arithmetic shift rounds down
  EXPECT_EQ(line.control.y, 15);
  EXPECT_EQ(line.isLine, 1);
  EXPECT_EQ(CurveFlatness(&line), 0);
  EXPECT_FALSE(CurveIsExtreme(&line));
  line.control = SPOINT{100, 100};  // ignored for bounds
  SRECT bounds;
  CurveBounds(&line, &bounds);
  EXPECT_TRUE(SameRect(bounds, SRECT{-3, 0, 10, 20}));
}

TEST(GeometryTest, CurveBoundsFlatnessAndExtremes) {
  const CURVE arch = Curve(0, 0, 5, 10, 10, 0);
  SRECT bounds;
  // The bounds take in the control point and so may be larger than the curve: this arch rises only
  // to y = 5, yet ymax is 10.
  CurveBounds(&arch, &bounds);
  EXPECT_TRUE(SameRect(bounds, SRECT{0, 10, 0, 10}));
  // Flatness measures how far the control lies from the chord's midpoint, here from (5, 10) to (5,
  // 0).
  EXPECT_EQ(CurveFlatness(&arch), 10);
  EXPECT_TRUE(CurveIsExtreme(&arch));  // chord fast length 10 < 2 x 10

  const CURVE spike = Curve(0, 0, 0, 100, 2, 0);
  EXPECT_TRUE(CurveIsExtreme(&spike));
  const CURVE gentle = Curve(0, 0, 50, 3, 100, 0);
  EXPECT_FALSE(CurveIsExtreme(&gentle));  // bend of 6 or less never counts
  // The bend is 20, and twice that is still below the chord length of 100.
  const CURVE wide = Curve(0, 0, 50, 20, 100, 0);
  EXPECT_FALSE(CurveIsExtreme(&wide));
}

TEST(GeometryTest, DivideAtTheMiddleAndAtAnyParameter) {
  const CURVE curve = Curve(0, 0, 8, 8, 16, 0);
  CURVE first, second;
  // Halving averages neighbouring points: (0, 0) and (8, 8) give the control (4, 4), the other
  // side gives (12, 4), and their midpoint (8, 4) is where the two halves meet.
  CurveDivide(&curve, &first, &second);
  EXPECT_EQ(first.control.x, 4);
  EXPECT_EQ(first.control.y, 4);
  EXPECT_EQ(first.anchor2.x, 8);
  EXPECT_EQ(first.anchor2.y, 4);
  EXPECT_EQ(second.anchor1.x, 8);
  EXPECT_EQ(second.control.x, 12);
  EXPECT_EQ(second.anchor2.x, 16);
  EXPECT_EQ(second.isLine, 0);

  CURVE f2, s2;
  // The general version must agree with the midpoint version at one half.
  CurveDivide(&curve, kFixedHalf, &f2, &s2);
  EXPECT_EQ(f2.anchor2.x, 8);
  EXPECT_EQ(f2.anchor2.y, 4);

  // At t = 1/4 the split point is on the curve: B(1/4) = 3/8 c + 1/16 a2 = (4, 3).
  const CURVE big = Curve(0, 0, 8000, 8000, 16000, 0);
  CurveDivide(&big, kFixedOne / 4, &f2, &s2);
  // The coordinates are in the thousands so that rounding stays small beside the distances being
  // checked.
  EXPECT_NEAR(f2.anchor2.x, 4000, 1);
  EXPECT_NEAR(f2.anchor2.y, 3000, 1);
  EXPECT_EQ(s2.anchor2.x, 16000);
}

TEST(GeometryTest, ReverseInPlaceAndIntoAnotherRecord) {
  CURVE curve = Curve(1, 2, 3, 4, 5, 6);
  // The output starts with a different control and the line flag set, so both must be copied from
  // the source and not left as they were.
  CURVE out = Curve(0, 0, 99, 99, 0, 0);
  out.isLine = 1;
  CurveReverse(&curve, &out);
  EXPECT_EQ(out.anchor1.x, 5);
  EXPECT_EQ(out.anchor2.y, 2);
  EXPECT_EQ(out.control.x, 3);
  EXPECT_EQ(out.isLine, 0);
  // In place, the first anchor must be saved before it is overwritten, or both ends would become
  // the same point.
  CurveReverse(&curve, &curve);
  EXPECT_EQ(curve.anchor1.x, 5);
  EXPECT_EQ(curve.anchor2.x, 1);
  EXPECT_EQ(curve.control.y, 4);
}

TEST(GeometryTest, AdjustScalesTheControlWithTheChord) {
  const CURVE curve = Curve(0, 0, 10, 10, 20, 0);
  const SPOINT p1{0, 0}, p2{40, 0};
  CURVE out;
  // The chord grows from 20 to 40, so the control's offset of (10, 10) doubles along both axes.
  CurveAdjust(&curve, &p1, &p2, &out);
  EXPECT_EQ(out.control.x, 20);
  EXPECT_EQ(out.control.y, 20);
  EXPECT_EQ(out.anchor2.x, 40);

  // The control is carried from the anchor it lies farther from.
  const CURVE lopsided = Curve(0, 0, 2, 10, 20, 0);
  const SPOINT q1{100, 100}, q2{120, 100};
  // Both chords are 20 long, so the factor is 1. The farther anchor is (20, 0), and the control's
  // offset of (-18, 10) from it is applied to (120, 100), giving (102, 110).
  CurveAdjust(&lopsided, &q1, &q2, &out);
  EXPECT_EQ(out.control.x, 102);
  EXPECT_EQ(out.control.y, 110);

  const CURVE dot = Curve(5, 5, 9, 9, 5, 5);  // zero chord: factor 1
  CURVE moved = dot;
  // With no chord to compare, the offset of (4, 4) from the anchor is kept as it is. The output is
  // also the input here.
  CurveAdjust(&moved, &q1, &q1, &moved);
  EXPECT_EQ(moved.control.x, 104);
  EXPECT_EQ(moved.control.y, 104);
}

TEST(GeometryTest, RayCrossingsOfLinesAndCurves) {
  CURVE vertical;
  const SPOINT bottom{0, 0}, top{0, 100};
  CurveSetLine(&bottom, &top, &vertical);
  // The ray runs from the point toward larger x, so a line to the left is not hit. The lower end
  // counts and the upper end does not, which keeps two joined segments from both counting their
  // shared point.
  struct Case {
    SPOINT p;
    int crossings;
  } lineCases[] = {{{-10, 50}, 1}, {{10, 50}, 0}, {{-10, 0}, 1}, {{-10, 100}, 0}, {{-10, -1}, 0}};
  for (const Case& c : lineCases) {
    EXPECT_EQ(CurveXRaySect(&vertical, &c.p, 0), c.crossings) << c.p.x << "," << c.p.y;
  }

  // y(t) = 400t(1 - t): at y = 50 the arch is at x = 14.6 and x = 85.4.
  const CURVE arch = Curve(0, 0, 50, 200, 100, 0);
  // From x = 10 both flanks lie ahead, from 20 only the far one and from 90 neither. The last
  // point is below the control's y of 200 but above the peak at 100, so the control must not be
  // mistaken for the curve.
  const Case archCases[] = {{{10, 50}, 2}, {{20, 50}, 1}, {{90, 50}, 0}, {{50, 150}, 0}};
  for (const Case& c : archCases) {
    EXPECT_EQ(CurveXRaySect(&arch, &c.p, 0), c.crossings) << c.p.x << "," << c.p.y;
  }

  // A bulge to the right reaches x = 50 at y = 50.
  const CURVE bulge = Curve(0, 0, 100, 50, 0, 100);
  // x = 60 lies left of the control at 100 but already beyond the curve, so a test against the
  // control polygon alone would wrongly report a hit.
  const Case bulgeCases[] = {{{-10, 50}, 1}, {{40, 50}, 1}, {{60, 50}, 0}};
  for (const Case& c : bulgeCases) {
    EXPECT_EQ(CurveXRaySect(&bulge, &c.p, 0), c.crossings) << c.p.x << "," << c.p.y;
  }
}

// --- Interpolation ----------------------------------------------------------------------

TEST(GeometryTest, InterpolateValuesColoursMatricesAndRectangles) {
  EXPECT_EQ(Interpolate(10, 20, 0), 10);
  EXPECT_EQ(Interpolate(10, 20, kFixedOne), 20);
  EXPECT_EQ(Interpolate(10, 20, kFixedHalf), 15);
  // Plain values are not held to the end points: a factor of 2 continues the line to 10 + 2 x 10 =
  // 30.
  EXPECT_EQ(Interpolate(10, 20, 2 * kFixedOne), 30);

  const SRGB c1{0, 100, 200, 255}, c2{100, 0, 50, 255};
  SRGB out;
  // Channels blend separately, whether rising or falling: blue goes from 200 to 50 and is 125
  // halfway.
  Interpolate(&c1, &c2, kFixedHalf, &out);
  EXPECT_EQ(out.red, 50);
  EXPECT_EQ(out.green, 50);
  EXPECT_EQ(out.blue, 125);
  EXPECT_EQ(out.alpha, 255);
  Interpolate(&c1, &c2, 3 * kFixedOne, &out);  // past the end: the second colour exactly
  EXPECT_EQ(out.red, 100);
  EXPECT_EQ(out.blue, 50);
  // A factor below zero returns the first colour exactly, so an SRGB channel cannot leave its
  // range.
  Interpolate(&c1, &c2, -5, &out);
  EXPECT_EQ(out.blue, 200);

  const RGBI w1{10, 20, 30, 40}, w2{20, 40, 60, 80};
  RGBI wide;
  // The first RGBI member is blue, unlike SRGB, so blue runs 10 + 2 x 10 = 30 and alpha 40 + 2 x
  // 40 = 120.
  Interpolate(&w1, &w2, 2 * kFixedOne, &wide);  // no end tests here
  EXPECT_EQ(wide.blue, 30);
  EXPECT_EQ(wide.alpha, 120);

  const MATRIX m1{0, 0, 0, 0, 0, 0}, m2{kFixedOne, 2, 4, 6, 100, -100};
  MATRIX mm;
  Interpolate(&m1, &m2, kFixedHalf, &mm);
  EXPECT_EQ(mm.a, kFixedHalf);
  EXPECT_EQ(mm.c, 2);
  EXPECT_EQ(mm.ty, -50);

  const SRECT r1{0, 10, 0, 10}, r2{10, 30, -10, 50};
  SRECT rr;
  // The four edges blend independently: xmax goes from 10 to 30 and gives 20, while ymin goes from
  // 0 to -10 and gives -5.
  Interpolate(&r1, &r2, kFixedHalf, &rr);
  EXPECT_TRUE(SameRect(rr, SRECT{5, 20, -5, 30}));
}

}  // namespace
