// Gradient spans and pixels. Every pixel of a row maps to gradient space the same way
// whether it is painted in a span or alone (edge pixels of anti-aliasing), so the two
// always agree: the row's start point is transformed once and each pixel adds the matrix
// steps, carried with 8 extra fraction bits.
#include "render/RColor.h"

#include "render/PixelKernels.h"
#include "render/PixelMath.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int64_t kCoordLimit = 0x7FFFFFFF;
// Focal coordinates are taken with the circle at 0x10000 and limited to 64 radii, which
// keeps every product of the root below 2^62.
constexpr int64_t kFocalLimit = int64_t(1) << 22;

int64_t Clamp64(int64_t v, int64_t limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// floor(sqrt(n)). The double root is within one of it for every n here (below 2^62) and the
// steps after it make it exact whatever n is; a root found bit by bit took a branch per bit
// that went either way from pixel to pixel.
uint64_t Isqrt64(uint64_t n) {
  constexpr uint64_t kLargest = 0xFFFFFFFFu;  // the largest root of a 64-bit n
  uint64_t root = uint64_t(std::sqrt(double(n)));
  if (root > kLargest) root = kLargest;
  while (root * root > n) --root;
  while (root < kLargest && (root + 1) * (root + 1) <= n) ++root;
  return root;
}

// Walks the gradient positions of one row from a start pixel.
class GradientWalker {
 public:
  GradientWalker(const RColor* fill, int32_t x, int32_t row, GradWalkCache* cache = nullptr)
      : info_(fill->cache.gradient) {
    const RFillContext* raster = fill->raster;
    const int32_t shift = 8 - raster->sampleShift;
    SPOINT g;
    if (cache && cache->valid && cache->row == row && cache->originX == raster->originX &&
        cache->originY == raster->originY && cache->shift == shift &&
        std::memcmp(&cache->matrix, &info_->deviceMatrix, sizeof(MATRIX)) == 0) {
      g = cache->start;
    } else {
      // Row start in 1/256 pixel; the origin is in supersampled units.
      const SPOINT start{int32_t(uint32_t(raster->originX) << shift),
                         int32_t(uint32_t(row) * 256u + (uint32_t(raster->originY) << shift))};
      MatrixTransformPoint(&info_->deviceMatrix, &start, &g);
      if (cache) {
        *cache = GradWalkCache{1, row, raster->originX, raster->originY, shift, info_->deviceMatrix, g};
      }
    }
    stepX_ = info_->deviceMatrix.a;
    stepY_ = info_->deviceMatrix.b;
    gx_ = int64_t(g.x) * 256 + int64_t(x) * stepX_;
    gy_ = int64_t(g.y) * 256 + int64_t(x) * stepY_;
    focal_ = info_->focal > 255 ? 255 : (info_->focal < -255 ? -255 : info_->focal);
  }

  void Step() {
    gx_ += stepX_;
    gy_ += stepY_;
  }

  // The ramp position before the spread is applied.
  int32_t RawIndex() { return RawIndexOf(info_->fillType); }

  int32_t Index() { return GradientSpreadIndex(RawIndex(), info_->flags); }

  // The colours of n pixels from the walker's position on, the fill type and spread chosen
  // once for the row instead of per pixel.
  void Colours(int32_t n, RGBI* out) {
    switch (info_->flags & kGradientSpreadMask) {
      case kGradientSpreadRepeat:
        return ColoursOfType<kGradientSpreadRepeat>(n, out);
      case kGradientSpreadReflect:
        return ColoursOfType<kGradientSpreadReflect>(n, out);
      default:
        return ColoursOfType<kGradientSpreadPad>(n, out);
    }
  }
  const uint32_t* Ramp() const { return info_->rampEntry->ramp; }

 private:
  int32_t RawIndexOf(uint8_t fillType) {
    const int64_t gx = Clamp64(gx_ >> 8, kCoordLimit);
    const int64_t gy = Clamp64(gy_ >> 8, kCoordLimit);
    switch (fillType) {
      case kGradientRadial:
        return RadialIndex(gx, gy);
      case kGradientFocal:
        return FocalIndex(gx, gy);
      default:
        return int32_t((gx + kGradientRadius) >> 15);
    }
  }

  template <uint8_t kSpread>
  void ColoursOfType(int32_t n, RGBI* out) {
    switch (info_->fillType) {
      case kGradientRadial:
        return ColoursOf<kGradientRadial, kSpread>(n, out);
      case kGradientFocal:
        return ColoursOf<kGradientFocal, kSpread>(n, out);
      default:
        return ColoursOf<kGradientLinear, kSpread>(n, out);
    }
  }

  // The ramp's pixels are gathered a stretch at a time and split by the row kernel.
  template <uint8_t kType, uint8_t kSpread>
  void ColoursOf(int32_t n, RGBI* out) {
    const uint32_t* ramp = Ramp();
    constexpr int32_t kStretch = 64;
    uint32_t words[kStretch];
    for (int32_t done = 0; done < n;) {
      const int32_t k = n - done < kStretch ? n - done : kStretch;
      for (int32_t i = 0; i < k; ++i, Step()) words[i] = ramp[GradientSpreadIndex(RawIndexOf(kType), kSpread)];
      pixelkernels::SplitPixels(words, out + done, k);
      done += k;
    }
  }

  // floor(|g| / 2^14): the largest i with i^2 <= q = (gx^2 + gy^2) >> 28. With |gx| and |gy|
  // below 2^31, q is below 2^35: the double root of such a q, rounded correctly, lies below
  // the next integer by far more than its rounding step, so its whole part is the integer
  // root without the steps Isqrt64 takes for larger numbers.
  static int32_t RadialIndex(int64_t gx, int64_t gy) {
    const uint64_t q = (uint64_t(gx * gx) + uint64_t(gy * gy)) >> 28;
    return int32_t(std::sqrt(double(q)));
  }

  // The focal point sits at focal x the radius on the x axis; a point's position is its
  // distance from the focal point over the distance from there to the circle along the
  // same ray, 256 on the circle:
  // index = (p u + sqrt(p^2 u^2 + (u^2 + y^2)(65536 - p^2))) / (65536 - p^2), with p the
  // focal in 1/256 and u, y relative to the focal point with the radius at 0x10000.
  int32_t FocalIndex(int64_t gx, int64_t gy) {
    const int64_t p = focal_;
    const int64_t u = Clamp64((gx - p * 0x4000) >> 6, kFocalLimit);
    const int64_t y = Clamp64(gy >> 6, kFocalLimit);
    const int64_t d = 65536 - p * p;
    const uint64_t root = Isqrt64(uint64_t(p * p * u * u) + uint64_t(u * u + y * y) * uint64_t(d));
    const int64_t numerator = p * u + int64_t(root);
    return numerator <= 0 ? 0 : int32_t(numerator / d);
  }

  const RColorGradInfo* info_;
  int64_t gx_ = 0;
  int64_t gy_ = 0;
  int64_t stepX_ = 0;
  int64_t stepY_ = 0;
  int32_t focal_ = 0;
};

bool HasRamp(const RColor* fill) { return fill->cache.gradient && fill->cache.gradient->rampEntry; }

}  // namespace

void BuildGradientSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  if (x2 <= x1) return;
  if (!HasRamp(fill)) {
    for (int32_t i = 0; i < x2 - x1; ++i) buf[i] = fill->colour;
    return;
  }
  GradientWalker walker(fill, x1, fill->raster->rowY);
  walker.Colours(x2 - x1, buf);
}

void CompositeGradientSlab(RColor* fill, int32_t x1, int32_t x2, RGBI* buf) {
  CompositeBuiltSlab(BuildGradientSlab, fill, x1, x2, buf);
}

void DrawGradientSlab(RColor* fill, int32_t x1, int32_t x2) {
  const RGBIRowWriters* writers = fill->raster->Writers();
  uint32_t* row = fill->raster->rowBits;
  if (!writers || !row) return;
  DrawBuiltSlab(BuildGradientSlab, fill, writers, row, x1, x2);
}

void CalcGradientPixel(RColor* fill, int32_t x, int32_t row) {
  if (!HasRamp(fill)) return;
  GradWalkCache* cache = &fill->cache.gradient->walk;
  GradientWalker walker(fill, x, row, cache);
  Pixel32ToRGBI(walker.Ramp()[walker.Index()], &fill->colour);
}

// The walker's positions do not depend on where it started: a walk gives each pixel what
// CalcGradientPixel gives it.
void CalcGradientPixels(RColor* fill, int32_t x, int32_t count, int32_t row, RGBI* out) {
  if (!HasRamp(fill)) {
    for (int32_t i = 0; i < count; ++i) out[i] = fill->colour;
    return;
  }
  GradientWalker walker(fill, x, row);
  walker.Colours(count, out);
}
