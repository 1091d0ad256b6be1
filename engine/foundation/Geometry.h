// The engine's shared geometric records (rectangles, points, 2x3 matrices, quadratic
// curves) and the integer functions over them. Results go to the last argument, which
// may be the same record as an input unless a function says otherwise.
#ifndef VIREO_FOUNDATION_GEOMETRY_H
#define VIREO_FOUNDATION_GEOMETRY_H

#include <cstdint>

#include "foundation/ColorTypes.h"

// Edges in this order. Point and overlap tests count the max edges as inside.
struct SRECT {
  int32_t xmin;
  int32_t xmax;
  int32_t ymin;
  int32_t ymax;
};

struct SPOINT {
  int32_t x;
  int32_t y;
};

// a..d are 16.16; tx and ty are in the units of the coordinates.
// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct MATRIX {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t tx;
  int32_t ty;
};

// A quadratic segment; a straight line keeps its control point at the anchors' midpoint.
struct CURVE {
  SPOINT anchor1;
  SPOINT control;
  SPOINT anchor2;
  int32_t isLine;
};

// Coordinates in movies are in twips, twenty to a pixel.
constexpr int32_t kTwipsPerPixel = 20;

// Every edge of the empty rectangle holds this value; only xmin is tested.
constexpr int32_t kRectEmptyEdge = INT32_MIN;
constexpr int32_t kRectHugeMin = -0x400000;
constexpr int32_t kRectHugeMax = 0x3FFFFF;

// sqrt(1 + (i/64)^2) x 2^20 rounded for i = 0..64; entry 65 repeats 64.
constexpr int kLengthTableSize = 66;
extern const uint32_t kLengthTable[kLengthTableSize];

// Rectangles.
void RectSetEmpty(SRECT* r);
bool RectIsEmpty(const SRECT* r);  // null counts as empty
void RectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* r);
void RectSetPoint(const SPOINT* p, SRECT* r);
void RectSetHuge(SRECT* r);
void RectValidate(SRECT* r);
void RectOffset(int32_t dx, int32_t dy, SRECT* r);
void RectInflate(int32_t d, SRECT* r);
void RectInset(int32_t d, SRECT* r);
void RectGetPoint(const SRECT* r, int k, SPOINT* p);
void RectUnion(const SRECT* r1, const SRECT* r2, SRECT* out);
void RectUnionPoint(const SPOINT* p, SRECT* r);
void FastRectUnionPoint(const SPOINT* p, SRECT* r);
void RectIntersect(const SRECT* r1, const SRECT* r2, SRECT* out);
bool RectTestIntersect(const SRECT* r1, const SRECT* r2);
bool RectPointIn(const SRECT* r, const SPOINT* p);
bool RectContainsRect(const SRECT* r1, const SRECT* r2);
bool RectEqual(const SRECT* r1, const SRECT* r2, int32_t tol);
int32_t RectSize(const SRECT* r);
void RectRotate(int32_t angle, SRECT* r);

// Points.
int32_t PointLength(int32_t dx, int32_t dy);
int32_t PointDistance(const SPOINT* p1, const SPOINT* p2);
int32_t PointFastLength(const SPOINT* p);
int32_t PointFastDistance(const SPOINT* p1, const SPOINT* p2);
void PointNormalize(SPOINT* p, int32_t len);
void PointAverage(const SPOINT* p1, const SPOINT* p2, int32_t t, SPOINT* out);
void PointScale(const SPOINT* p, int32_t s, SPOINT* out);
void PointPolar(int32_t r, int32_t angle, const SPOINT* origin, SPOINT* out);  // origin may be null
int32_t PointAngle(const SPOINT* p, const SPOINT* origin);                     // origin may be null

// Matrices.
void MatrixIdentity(MATRIX* m);
void MatrixTranslate(int32_t tx, int32_t ty, MATRIX* m);
void MatrixScale(int32_t sx, int32_t sy, MATRIX* m);
void MatrixRotate(int32_t angle, MATRIX* m);
void MatrixRotate(int32_t angle, int32_t cx, int32_t cy, MATRIX* m);
void MatrixConcat(const MATRIX* m1, const MATRIX* m2, MATRIX* out);  // m1 first, then m2
void MatrixTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out);
void MatrixDeltaTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out);
// True when a step saturated; the computation stops there and later coordinates are 0.
bool MatrixTransformPointClamped(const MATRIX* m, const SPOINT* p, SPOINT* out);
void MatrixTransformRectFast(const MATRIX* m, const SRECT* r, SRECT* out);
void MatrixMap(const SRECT* src, const SRECT* dst, MATRIX* m);
void ScaleMatrix(const MATRIX* m, int32_t s, MATRIX* out);
void MatrixInvert(const MATRIX* m, MATRIX* out);
bool MatrixEqual(const MATRIX* m1, const MATRIX* m2, int32_t tol);
bool MatrixIsTranslationOnly(const MATRIX* m1, const MATRIX* m2, int32_t tol);
bool MatrixIsScaleOnly(const MATRIX* m);
int32_t MatrixTransformThickness(const MATRIX* m, int32_t w);
void MatrixDecompose(const MATRIX* m, SPOINT* scale, int32_t* angle);
// skewed may be null when the caller does not want the flag.
void MatrixDecomposeSkew(const MATRIX* m, SPOINT* scale, int32_t* angle, bool* skewed);

// Curves.
void CurveSet(const SPOINT* a1, const SPOINT* c, const SPOINT* a2, CURVE* curve);
void CurveSetLine(const SPOINT* a1, const SPOINT* a2, CURVE* curve);
void CurveBounds(const CURVE* curve, SRECT* r);
int32_t CurveFlatness(const CURVE* curve);
// first and second must not be the curve itself.
void CurveDivide(const CURVE* curve, CURVE* first, CURVE* second);
void CurveDivide(const CURVE* curve, int32_t t, CURVE* first, CURVE* second);
void CurveReverse(const CURVE* curve, CURVE* out);
void CurveAdjust(const CURVE* curve, const SPOINT* p1, const SPOINT* p2, CURVE* out);
bool CurveIsExtreme(const CURVE* curve);
int CurveXRaySect(const CURVE* curve, const SPOINT* p, int depth);

// Interpolation by a 16.16 ratio t (0 gives the first value, 1.0 the second).
int32_t Interpolate(int32_t a, int32_t b, int32_t t);
void Interpolate(const SRGB* c1, const SRGB* c2, int32_t t, SRGB* out);
void Interpolate(const RGBI* c1, const RGBI* c2, int32_t t, RGBI* out);
void Interpolate(const MATRIX* m1, const MATRIX* m2, int32_t t, MATRIX* out);
void Interpolate(const SRECT* r1, const SRECT* r2, int32_t t, SRECT* out);

#endif  // VIREO_FOUNDATION_GEOMETRY_H
