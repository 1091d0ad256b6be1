// Drawing one script-made image into another through a matrix: a private rasteriser paints
// the source as a clipped bitmap fill of the transformed source rectangle. Between images of
// different transparency the source is painted into a cleared transparent buffer first and
// that buffer is composited over the target, so uncovered target pixels keep their colour.
#include "render/SurfaceImage.h"

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/EngineMemory.h"
#include "render/BitmapStore.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "render/REdge.h"
#include "render/SurfacePixels.h"

#include <cmath>
#include <cstring>

namespace {

// Coordinates handed to the edge builder stay well inside 32 bits; it clamps further.
constexpr double kCoordinateLimit = 1073741823.0;

int32_t SaturateCoordinate(double v) {
  if (!(v == v)) return 0;
  if (v > kCoordinateLimit) return int32_t(kCoordinateLimit);
  if (v < -kCoordinateLimit) return -int32_t(kCoordinateLimit);
  return int32_t(std::lround(v));
}

int32_t SaturateFixed(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(std::lround(v));
}

// The four corners of a width x height image (in twips) through the matrix, in the
// matrix's (supersampled) units, clockwise from the top-left.
void TransformedCorners(const MATRIX* m, int32_t width, int32_t height, SPOINT corners[4]) {
  const double w = double(width) * kTwipsPerPixel;
  const double h = double(height) * kTwipsPerPixel;
  const double xs[4] = {0, w, w, 0};
  const double ys[4] = {0, 0, h, h};
  for (int i = 0; i < 4; ++i) {
    corners[i].x = SaturateCoordinate(xs[i] * m->a / 65536.0 + ys[i] * m->c / 65536.0 + m->tx);
    corners[i].y = SaturateCoordinate(xs[i] * m->b / 65536.0 + ys[i] * m->d / 65536.0 + m->ty);
  }
}

int32_t FloorDivide(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-int64_t(v) + d - 1) / d); }

// The pixel rectangle the corners cover, within clip.
SRECT CoveredPixels(const SPOINT corners[4], int32_t factor, const SRECT* clip) {
  SRECT r{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
  for (int i = 1; i < 4; ++i) FastRectUnionPoint(&corners[i], &r);
  SRECT pixels{FloorDivide(r.xmin, factor), FloorDivide(r.xmax, factor) + 1, FloorDivide(r.ymin, factor),
               FloorDivide(r.ymax, factor) + 1};
  ClipPixelRect(clip, &pixels);
  return pixels;
}

// Device point in 16.16 pixels to source pixel in 16.16: the inverse of source pixel ->
// twips -> matrix -> pixels.
MATRIX DeviceToSource(const MATRIX* m, int32_t factor) {
  const double linear = double(kTwipsPerPixel) / factor;
  const MATRIX product{SaturateFixed(m->a * linear),
                       SaturateFixed(m->b * linear),
                       SaturateFixed(m->c * linear),
                       SaturateFixed(m->d * linear),
                       SaturateFixed(double(m->tx) * 65536.0 / factor),
                       SaturateFixed(double(m->ty) * 65536.0 / factor)};
  MATRIX inverse;
  MatrixInvert(&product, &inverse);
  return inverse;
}

bool TransformLowersAlpha(const ColorTransform* cx) {
  return cx && cx->flags != 0 && (cx->alphaMul < 256 || cx->alphaAdd < 0);
}

// What one bitmap paint needs: the source pixels, how they are placed and coloured.
struct BitsPaint {
  const PlatformBitBuffer* source;
  bool sourceTransparent;
  MATRIX matrix;  // source twips to target supersampled units
  const ColorTransform* cx;
  bool smooth;
};

bool PrepareFill(CRaster* raster, const BitsPaint& paint, SBitmapCore* core, RColor* fill) {
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(raster);
  RColorBMInfo* info = fill->slot ? raster->CreateColorBMInfo() : nullptr;
  if (!info) return false;
  core->InitFromImageData(paint.source->Pixels(), paint.source->width, paint.source->height, paint.sourceTransparent);
  info->bitmap = core;
  info->flags = uint8_t(kBitmapFillClipped | (paint.smooth ? 0 : kBitmapFillNoSmooth));
  if (paint.cx && paint.cx->flags != 0) {
    info->hasColorTransform = 1;
    info->colorTransform = *paint.cx;
  }
  info->deviceMatrix = DeviceToSource(&paint.matrix, raster->factor);
  fill->SetBitmap(info);
  fill->transparent = paint.sourceTransparent || TransformLowersAlpha(paint.cx);
  fill->layer = 1;
  fill->BuildCache();
  return true;
}

REdge* QuadEdges(ChunkAllocator* pool, RColor* fill, const SPOINT corners[4]) {
  REdge* head = nullptr;
  REdgeAdder adder;
  adder.edgePool = pool;
  adder.clamp = 1;
  adder.rule = kFillRuleEvenOdd;
  adder.fill1 = fill;
  adder.head = &head;
  for (int i = 0; i < 4; ++i) adder.AddEdge(&corners[i], &corners[(i + 1) % 4]);
  return head;
}

// Paints the source into target within clip (pixels), composited over what is there.
void RenderFromBitsToBits(const SurfaceRasterSetup& setup, PlatformBitBuffer* target, const SRECT* clip,
                          const BitsPaint& paint) {
  CRaster raster(setup.memory, setup.tables, setup.player);
  raster.Attach(target, clip, setup.factor);
  raster.composite = 1;
  SBitmapCore core;
  RColor fill;
  ChunkAllocator pool;
  if (PrepareFill(&raster, paint, &core, &fill) &&
      pool.Init(setup.memory->ChunkMediator(), sizeof(REdge), CRaster::kPoolChunkSize, true)) {
    SPOINT corners[4];
    TransformedCorners(&paint.matrix, paint.source->width, paint.source->height, corners);
    REdge* edges = QuadEdges(&pool, &fill, corners);
    raster.BeginPaint();
    fill.next = nullptr;
    if (edges) raster.AddEdges(edges, &fill, nullptr);
    raster.PaintBits();
    pool.FreeAll();
  }
  fill.FreeCache();
}

// Composites the transparent layer (placed at the area's top-left) over the target area.
void CompositeLayer(const PlatformBitBuffer* layer, PlatformBitBuffer* target, bool targetTransparent,
                    const SRECT& area) {
  const uint32_t forced = targetTransparent ? 0u : 0xFF000000u;
  for (int32_t y = area.ymin; y < area.ymax; ++y) {
    const uint32_t* from = layer->RowAddress(y - area.ymin);
    uint32_t* to = target->RowAddress(y) + area.xmin;
    for (int32_t i = 0; i < area.xmax - area.xmin; ++i) to[i] = BlitFunc(from[i], to[i], kBlitOverOpaque) | forced;
  }
}

}  // namespace

void SurfaceImage::RenderFromImageToImage(const SurfaceRasterSetup& setup, const SurfaceImage* source,
                                          const MATRIX* matrix, const ColorTransform* cx, const SRECT* clip,
                                          bool smooth, SRECT* changed) {
  RectSetEmpty(changed);
  if (!Valid() || !source || !source->Valid() || setup.factor < 1) return;
  SRECT bounds{0, Width(), 0, Height()};
  if (clip) ClipPixelRect(clip, &bounds);
  SPOINT corners[4];
  TransformedCorners(matrix, source->Width(), source->Height(), corners);
  const SRECT area = CoveredPixels(corners, setup.factor, &bounds);
  if (PixelRectEmpty(&area)) return;
  // Drawn into itself, the image reads a copy of its pixels.
  SurfaceImage* copy = source == this ? Clone(memory, this) : nullptr;
  const SurfaceImage* from = copy ? copy : source;
  if (from->Valid()) {
    BitsPaint paint{from->buffer, from->transparent != 0, *matrix, cx, smooth};
    if (from->transparent == transparent) {
      RenderFromBitsToBits(setup, buffer, &area, paint);
      *changed = area;
    } else if (SurfaceImage* layer = Create(memory, area.xmax - area.xmin, area.ymax - area.ymin, true, 0)) {
      if (layer->Valid()) {
        paint.matrix.tx = SaturateCoordinate(double(paint.matrix.tx) - double(area.xmin) * setup.factor);
        paint.matrix.ty = SaturateCoordinate(double(paint.matrix.ty) - double(area.ymin) * setup.factor);
        const SRECT all{0, layer->Width(), 0, layer->Height()};
        RenderFromBitsToBits(setup, layer->buffer, &all, paint);
        CompositeLayer(layer->buffer, buffer, transparent, area);
        *changed = area;
      }
      layer->Release(nullptr);
    }
  }
  if (copy) copy->Release(nullptr);
}
