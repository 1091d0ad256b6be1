// Preparing shape fills for the rasteriser: the device-to-bitmap and device-to-gradient
// matrices, the bitmap mapping of video frames and surfaces, and the decision to paint a
// shape of plain rectangles directly.
#include "core/swf/ShapeParser.h"

#include "render/BitmapStore.h"
#include "render/CRaster.h"
#include "render/RColor.h"

#include <cmath>

namespace {

// A matrix in real numbers: a..d as factors, translations in the units of the result.
struct WideMatrix {
  double a, b, c, d, tx, ty;
};

// txScale: what one unit of the input's translation is in the wide matrix's units.
WideMatrix Widen(const MATRIX& m, double txScale) {
  return WideMatrix{m.a / 65536.0, m.b / 65536.0, m.c / 65536.0, m.d / 65536.0, m.tx * txScale, m.ty * txScale};
}

// first, then second.
WideMatrix Concat(const WideMatrix& m1, const WideMatrix& m2) {
  return WideMatrix{m1.a * m2.a + m1.b * m2.c,           m1.a * m2.b + m1.b * m2.d,
                    m1.c * m2.a + m1.d * m2.c,           m1.c * m2.b + m1.d * m2.d,
                    m1.tx * m2.a + m1.ty * m2.c + m2.tx, m1.tx * m2.b + m1.ty * m2.d + m2.ty};
}

int32_t Saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(std::lround(v));
}

// Back to fixed point: a..d in 16.16, translations multiplied by txScale.
MATRIX Narrow(const WideMatrix& m, double txScale) {
  return MATRIX{Saturate(m.a * 65536.0), Saturate(m.b * 65536.0),  Saturate(m.c * 65536.0),
                Saturate(m.d * 65536.0), Saturate(m.tx * txScale), Saturate(m.ty * txScale)};
}

int32_t ShiftSaturate(int32_t v, int shift) { return Saturate(double(v) * double(int64_t(1) << shift)); }

bool Big(int32_t v) { return v > 0x7FFF || v < -0x7FFF; }

bool LowersAlpha(const ColorTransform& cx) { return cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0); }

// Bitmap position = inverse of (fill matrix, then shape matrix), all in 16.16 pixels.
void SetupBitmap(int32_t version, CRaster* raster, RColor* fill, const MATRIX& shape, const ColorTransform& cx) {
  RColorBMInfo* info = fill->cache.bitmap;
  if (!info) return;
  SBitmapCore* bitmap = info->bitmap;
  MATRIX s = shape;
  if (version < 7) raster->RemoveSuperSampleFactor(&s, &s);
  const MATRIX& f = info->matrix;
  MATRIX product;
  if (Big(f.tx) || Big(f.ty) || Big(s.tx) || Big(s.ty)) {
    // The translations moved to 16.16 would not fit 32 bits.
    product = Narrow(Concat(Widen(f, 1.0), Widen(s, 1.0)), 65536.0);
  } else {
    MATRIX f16 = f;
    f16.tx = f.tx * 65536;
    f16.ty = f.ty * 65536;
    s.tx *= 65536;
    s.ty *= 65536;
    MatrixConcat(&f16, &s, &product);
  }
  if (version >= 7) raster->RemoveSuperSampleFactor(&product, &product);
  MatrixInvert(&product, &info->deviceMatrix);
  if (bitmap && bitmap->decodeScale > 1) {
    // The pixels are kept at a fraction of the bitmap's size.
    MATRIX& m = info->deviceMatrix;
    const int32_t k = bitmap->decodeScale;
    m.a /= k;
    m.b /= k;
    m.c /= k;
    m.d /= k;
    m.tx /= k;
    m.ty /= k;
  }
  fill->transparent = LowersAlpha(cx) || (bitmap && bitmap->hasAlpha);
  if (!bitmap || (!bitmap->HasBits() && bitmap->type != kBitmapVideo)) {
    raster->FreeColorBMInfo(info);
    fill->cache.block = nullptr;
    fill->kind = kRColorSolid;
  }
}

// Gradient space = inverse of (gradient matrix, then shape matrix), translations in 24.8.
void SetupGradient(int32_t version, CRaster* raster, RColor* fill, const MATRIX& shape) {
  RColorGradInfo* info = fill->cache.gradient;
  if (!info) return;
  MATRIX g = info->matrix;
  g.tx = ShiftSaturate(g.tx, 8);
  g.ty = ShiftSaturate(g.ty, 8);
  MATRIX s = shape;
  if (version < 7) raster->RemoveSuperSampleFactor(&s, &s);
  s.tx = ShiftSaturate(s.tx, 8);
  s.ty = ShiftSaturate(s.ty, 8);
  MATRIX product;
  MatrixConcat(&g, &s, &product);
  if (version >= 7) raster->RemoveSuperSampleFactor(&product, &product);
  MatrixInvert(&product, &info->deviceMatrix);
}

}  // namespace

void SetupColor(int32_t version, CRaster* raster, RColor* fill, const MATRIX& matrix, const ColorTransform& cx) {
  if (!raster || !fill) return;
  if (fill->kind == kRColorBitmap) {
    SetupBitmap(version, raster, fill, matrix, cx);
  } else if (fill->kind == kRColorGradient) {
    SetupGradient(version, raster, fill, matrix);
  }
  fill->BuildCache();
}

void BitmapMatrixSetup(const MATRIX* objectMatrix, const MATRIX* mapMatrix, int32_t factor, MATRIX* result) {
  const double scale = factor > 0 ? 1.0 / factor : 1.0;
  WideMatrix object = Widen(*objectMatrix, 1.0);
  object.a *= scale;
  object.b *= scale;
  object.c *= scale;
  object.d *= scale;
  object.tx *= scale;
  object.ty *= scale;
  MATRIX product;
  if (objectMatrix->b != 0 || objectMatrix->c != 0) {
    product = Narrow(Concat(Widen(*mapMatrix, 1.0), object), 65536.0);
  } else {
    // Scale and translation alone: combined term by term.
    const WideMatrix map = Widen(*mapMatrix, 1.0);
    const WideMatrix direct{
        map.a * object.a, 0, 0, map.d * object.d, map.tx * object.a + object.tx, map.ty * object.d + object.ty};
    product = Narrow(direct, 65536.0);
  }
  MatrixInvert(&product, result);
}

namespace {

bool SameFillUsed(RColor* const* used, int count, const RColor* fill) {
  for (int i = 0; i < count; ++i) {
    if (used[i] == fill) return true;
  }
  return false;
}

int32_t Snap(int32_t v, int32_t factor) {
  if (factor == 4) return (v + 1) & ~3;
  if (factor == 2) return v & ~1;
  return v;
}

// The fill of a rectangle pair, or null when the pair is not one directly paintable rectangle.
RColor* RectanglePairFill(const REdge* e, const REdge* f, CRaster* raster, int32_t factor) {
  if (!(e->flags & kEdgeLine) || !(f->flags & kEdgeLine)) return nullptr;
  if (e->x0 != e->x2 || f->x0 != f->x2) return nullptr;
  if (e->y0 != f->y0 || e->y2 != f->y2) return nullptr;
  if (int32_t(e->y2) - e->y0 < 2 * factor) return nullptr;
  const int32_t apart = int32_t(e->x0) - f->x0;
  if ((apart < 0 ? -apart : apart) < 2 * factor) return nullptr;
  const uint32_t slot = e->flags & kEdgeFill1Mask;
  if (slot == 0 || ((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask) != 0) return nullptr;
  if ((f->flags & kEdgeFill1Mask) != slot || ((f->flags >> kEdgeFill2Shift) & kEdgeFill1Mask) != 0) return nullptr;
  RColor* fill = raster->FillInSlot(slot);
  if (!fill || (fill->kind != kRColorSolid && fill->kind != kRColorBitmap)) return nullptr;
  return fill;
}

}  // namespace

void DecidePaintDirectly(SShapeObject* object, CRaster* raster, int32_t factor) {
  object->paintDirectly = 0;
  if (!raster || !object->edges) return;
  RColor* used[kMaxDirectRects];
  int count = 0;
  for (const REdge* e = object->edges; e; e = e->next->next) {
    const REdge* f = e->next;
    if (!f) return;
    RColor* fill = RectanglePairFill(e, f, raster, factor);
    if (!fill || count == kMaxDirectRects || SameFillUsed(used, count, fill)) return;
    used[count++] = fill;
  }
  object->paintDirectly = 1;
  for (REdge* e = object->edges; e; e = e->next) {
    e->x0 = int16_t(Snap(e->x0, factor));
    e->y0 = int16_t(Snap(e->y0, factor));
    e->cx = int16_t(Snap(e->cx, factor));
    e->cy = int16_t(Snap(e->cy, factor));
    e->x2 = int16_t(Snap(e->x2, factor));
    e->y2 = int16_t(Snap(e->y2, factor));
  }
}
