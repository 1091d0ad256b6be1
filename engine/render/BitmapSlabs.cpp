// Bitmap spans and pixels: clipped fills read the pixels outside the bitmap one by one
// through the clamping readers and blit the inside run at once; repeating fills wrap the
// position into the bitmap and blit one piece per stretch that stays inside it.
#include "render/RColor.h"
#include "foundation/Wrap32.h"

#include "render/BitmapStore.h"
#include "render/PixelMath.h"

namespace {

int64_t Wrap(int64_t v, int64_t n) {
  int64_t r = v % n;
  return r < 0 ? r + n : r;
}

// Pixels [0, count) that stay inside [0, limit) from v with the step, at least one.
int32_t StaysInside(int64_t v, int64_t step, int64_t limit, int32_t count) {
  int64_t k = count;
  if (step > 0) k = (limit - v + step - 1) / step;
  if (step < 0) k = v / -step + 1;
  if (k < 1) k = 1;
  return k < count ? int32_t(k) : count;
}

// Produces [x1, x2) of a row as pixel reads at the clipped ends (Single) and blitter runs
// (Run); i counts pixels from x1.
template <class Sink>
void WalkBitmapSpan(const RColor* fill, int32_t x1, int32_t x2, int32_t row, Sink& sink) {
  const RColorBMInfo* info = fill->cache.bitmap;
  const BltInfo& bi = info->bi;
  const int32_t count = x2 - x1;
  if (count <= 0 || bi.width <= 0 || bi.height <= 0) return;
  const RFillContext* raster = fill->raster;
  const int32_t shift = 16 - raster->sampleShift;
  const SPOINT device{int32_t((uint32_t(x1) << 16) + (uint32_t(raster->originX) << shift)),
                      int32_t((uint32_t(row) << 16) + (uint32_t(raster->originY) << shift))};
  SPOINT start;
  MatrixTransformPoint(&info->deviceMatrix, &device, &start);
  const int64_t stepX = bi.xStep;
  const int64_t stepY = bi.yStep;
  const int64_t width = int64_t(bi.width) << 16;
  const int64_t height = int64_t(bi.height) << 16;

  if (info->flags & kBitmapFillClipped) {
    auto inside = [&](int32_t i) {
      const int64_t x = start.x + i * stepX;
      const int64_t y = start.y + i * stepY;
      return x >= 0 && x < width && y >= 0 && y < height;
    };
    auto single = [&](int32_t i) {
      RGBI c;
      const int32_t x = Saturate32(start.x + i * stepX);
      const int32_t y = Saturate32(start.y + i * stepY);
      if (info->smooth) {
        info->bitmap->GetSNRGBPixel(x, y, &c);
      } else {
        info->bitmap->GetRGBPixel(x >> 16, y >> 16, &c);
      }
      if (info->colorMap) ApplyColorMap(info->colorMap, &c);
      sink.Single(i, c);
    };
    int32_t first = 0;
    while (first < count && !inside(first)) single(first++);
    int32_t last = count - 1;
    while (last >= first && !inside(last)) single(last--);
    if (first <= last) {
      SPOINT pt{int32_t(start.x + first * stepX), int32_t(start.y + first * stepY)};
      sink.Run(first, last - first + 1, &pt);
    }
    return;
  }

  int64_t x = Wrap(start.x, width);
  int64_t y = Wrap(start.y, height);
  for (int32_t i = 0; i < count;) {
    int32_t k = StaysInside(x, stepX, width, count - i);
    k = StaysInside(y, stepY, height, k);
    SPOINT pt{int32_t(x), int32_t(y)};
    sink.Run(i, k, &pt);
    x = Wrap(x + k * stepX, width);
    y = Wrap(y + k * stepY, height);
    i += k;
  }
}

struct BuildSink {
  const RColorBMInfo* info;
  RGBI* buf;
  void Single(int32_t i, const RGBI& c) { buf[i] = c; }
  void Run(int32_t i, int32_t count, SPOINT* pt) {
    info->blitterRGBI(&info->bi, pt, count, buf + i);
    if (info->colorMap) ApplyColorMap(info->colorMap, buf + i, count);
  }
};

struct DirectSink {
  const RColorBMInfo* info;
  uint32_t* dst;  // the row's pixel at the span's start
  void Single(int32_t i, const RGBI& c) { dst[i] = RGBIToPixel32(c); }
  void Run(int32_t i, int32_t count, SPOINT* pt) { info->blitter32(&info->bi, pt, count, dst + i); }
};

// The colour-mapped form of DirectSink: values the walker maps itself are packed, runs are
// blitted, mapped and packed in one go.
struct MappedSink {
  const RColorMap* map;
  const RColorBMInfo* info;
  uint32_t* dst;
  void Single(int32_t i, const RGBI& c) { dst[i] = RGBIToPixel32(c); }
  void Run(int32_t i, int32_t count, SPOINT* pt) { BltMapped32(info->blitterRGBI, &info->bi, pt, count, dst + i, map); }
};

void BuildRow(RColor* fill, int32_t x1, int32_t x2, int32_t row, RGBI* buf) {
  if (x2 <= x1) return;
  for (int32_t i = 0; i < x2 - x1; ++i) buf[i] = RGBI{0, 0, 0, 0};
  BuildSink sink{fill->cache.bitmap, buf};
  if (sink.info) WalkBitmapSpan(fill, x1, x2, row, sink);
}

}  // namespace

void BuildBitmapSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  BuildRow(fill, x1, x2, fill->raster->rowY, buf);
}

void CompositeBitmapSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  CompositeBuiltSlab(BuildBitmapSlab, fill, x1, x2, buf);
}

void DrawBitmapSlab(RColor* fill, int32_t x1, int32_t x2) {
  const RColorBMInfo* info = fill->cache.bitmap;
  uint32_t* row = fill->raster->rowBits;
  if (!info || !row || x2 <= x1) return;
  if (info->blitter32 && !info->colorMap) {
    DirectSink sink{info, row + x1};
    WalkBitmapSpan(fill, x1, x2, fill->raster->rowY, sink);
    return;
  }
  const RGBIRowWriters* writers = fill->raster->Writers();
  if (!writers) return;
  // A bitmap without pixels builds transparent black, which only the built slab writes.
  if (!info->colorMap || writers->slab != DrawRGBSlab32A || info->bi.width <= 0 || info->bi.height <= 0) {
    DrawBuiltSlab(BuildBitmapSlab, fill, writers, row, x1, x2);
    return;
  }
  // Stretch by stretch as the built slab goes, so that each starts from the same position.
  for (int32_t x = x1; x < x2; x += kSpanBatch) {
    const int32_t end = x2 - x > kSpanBatch ? x + kSpanBatch : x2;
    MappedSink sink{info->colorMap, info, row + x};
    WalkBitmapSpan(fill, x, end, fill->raster->rowY, sink);
  }
}

void CalcBitmapPixel(RColor* fill, int32_t x, int32_t row) {
  if (!fill->cache.bitmap) return;
  BuildRow(fill, x, x + 1, row, &fill->colour);
}
