// Drawing one script-made image into another through a rotating, scaling matrix, with and
// without smoothing, against cairo painting the same image through the same transform;
// and the guarantees of drawing between images of different transparency or into itself.
#include "PictureCompare.h"
#include "RasterRig.h"

#include "render/PlatformBitBuffer.h"
#include "render/SurfaceImage.h"
#include "render/SurfacePixels.h"

#include "FillTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFactor = 4;
constexpr int kSrcW = 16;
constexpr int kSrcH = 12;
constexpr int kDstW = 72;
constexpr int kDstH = 64;
constexpr uint32_t kBackdrop = 0xFF203040u;

// A gentle ramp: neighbouring pixels differ by at most kRampStep in any channel, so that
// where two samplers pick neighbouring pixels the colours stay close.
constexpr int kRampStep = 10;
uint32_t SourceColour(int x, int y, bool transparent) {
  const uint32_t a = transparent ? uint32_t(250 - 8 * y) : 255u;
  const uint32_t r = uint32_t(40 + kRampStep * x), g = uint32_t(30 + kRampStep * y), b = uint32_t(200 - 6 * x);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// A pixel-to-pixel placement: scale, then rotation, then translation.
struct Placement {
  double scale, degrees, tx, ty;
  double Cos() const { return std::cos(degrees * M_PI / 180.0) * scale; }
  double Sin() const { return std::sin(degrees * M_PI / 180.0) * scale; }
  // The matrix drawing takes: source twips to supersampled target units.
  MATRIX Matrix() const {
    const double k = 65536.0 * kFactor / kTwipsPerPixel;
    return MATRIX{int32_t(std::lround(Cos() * k)),    int32_t(std::lround(Sin() * k)),
                  int32_t(std::lround(-Sin() * k)),   int32_t(std::lround(Cos() * k)),
                  int32_t(std::lround(tx * kFactor)), int32_t(std::lround(ty * kFactor))};
  }
  // Where a target point falls in the source, in source pixels.
  void ToSource(double x, double y, double* u, double* v) const {
    const double dx = x - tx, dy = y - ty, det = Cos() * Cos() + Sin() * Sin();
    *u = (Cos() * dx + Sin() * dy) / det;
    *v = (-Sin() * dx + Cos() * dy) / det;
  }
};

class SurfaceDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.ready);
    liveBefore = memory.main.live();
    InitBlitTables(&tables);
    player.contentVersion = 8;
  }
  void TearDown() override {
    for (SurfaceImage* image : images) image->Release(nullptr);
    memory.globals.chunkMediator.FreeEmpties();
    EXPECT_EQ(memory.main.live(), liveBefore);
  }
  SurfaceImage* Image(int w, int h, bool transparent, uint32_t fill) {
    images.push_back(SurfaceImage::Create(&memory.globals, w, h, transparent, fill));
    return images.back();
  }
  SurfaceImage* Source(bool transparent) {
    SurfaceImage* image = Image(kSrcW, kSrcH, transparent, 0);
    for (int y = 0; y < kSrcH; ++y) {
      for (int x = 0; x < kSrcW; ++x) {
        SetPixel(image->buffer, x, y, transparent, PixelToSRGB(SourceColour(x, y, transparent)), nullptr);
      }
    }
    return image;
  }
  SurfaceRasterSetup RasterSetup() { return SurfaceRasterSetup{&memory.globals, &tables, &player, kFactor}; }
  static std::vector<uint32_t> Pixels(const SurfaceImage* image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < image->Height(); ++y) {
      for (int x = 0; x < image->Width(); ++x) out.push_back(image->buffer->RowAddress(y)[x]);
    }
    return out;
  }

  FillTestGlobals memory;
  int liveBefore = 0;
  RenderBlitTables tables;
  RasterPlayer player;
  std::vector<SurfaceImage*> images;
};

std::vector<uint32_t> CairoDraw(const SurfaceImage* source, const Placement& p, bool smooth, uint32_t clear) {
  CairoCanvas canvas(kDstW, kDstH, clear);
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(source->buffer->Pixels()), CAIRO_FORMAT_ARGB32, source->Width(),
      source->Height(), source->buffer->rowBytes);
  cairo_translate(canvas.cr, p.tx, p.ty);
  cairo_rotate(canvas.cr, p.degrees * M_PI / 180.0);
  cairo_scale(canvas.cr, p.scale, p.scale);
  cairo_set_source_surface(canvas.cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(canvas.cr), smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  // A clipped bitmap fill holds its edge pixels beyond the image; the path does the clipping.
  cairo_pattern_set_extend(cairo_get_source(canvas.cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(canvas.cr, 0, 0, source->Width(), source->Height());
  cairo_fill(canvas.cr);
  cairo_surface_destroy(image);
  return canvas.Pixels();
}

TEST_F(SurfaceDrawTest, RotatedDrawsMatchCairoWithAndWithoutSmoothing) {
  const Placement placements[] = {{2.0, 30.0, 30.0, 6.0}, {1.5, -50.0, 12.0, 40.0}, {3.0, 0.0, 8.5, 9.25}};
  for (bool sourceTransparent : {false, true}) {
    for (const Placement& p : placements) {
      for (bool smooth : {false, true}) {
        SurfaceImage* source = Source(sourceTransparent);
        SurfaceImage* target = Image(kDstW, kDstH, false, kBackdrop);
        const MATRIX m = p.Matrix();
        SRECT changed;
        target->RenderFromImageToImage(RasterSetup(), source, &m, nullptr, nullptr, smooth, &changed);
        const std::vector<uint32_t> ours = Pixels(target);
        const std::vector<uint32_t> reference = CairoDraw(source, p, smooth, kBackdrop);
        const std::string name = std::string("surface_draw_") + (sourceTransparent ? "alpha_" : "opaque_") +
                                 std::to_string(int(p.degrees)) + (smooth ? "_smooth" : "_nearest");
        EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath(name), ours.data(), kDstW, kDstH));
        EXPECT_TRUE(WritePremultipliedPng(RenderOutputPath(name + "_cairo"), reference.data(), kDstW, kDstH));
        // Inside the image, away from its outline: without smoothing two samplers may take
        // neighbouring source pixels (kRampStep apart); smoothed, their weights differ by
        // less than half a pixel, so half a step; rounding adds 2 either way. On the outline
        // the coverage tolerance of the rasteriser against cairo (one coverage step and one
        // sub-row) comes on top; outside, nothing may be drawn.
        const int insideTolerance = (smooth ? kRampStep / 2 : kRampStep) + 2;
        const int edgeTolerance = insideTolerance + 256 / (kFactor * kFactor) + 2 + 256 / kFactor;
        int worstInside = 0, worstEdge = 0;
        for (int y = 0; y < kDstH; ++y) {
          for (int x = 0; x < kDstW; ++x) {
            double u, v;
            p.ToSource(x + 0.5, y + 0.5, &u, &v);
            const double margin = 1.0 / p.scale + 0.01;
            const bool inside = u > margin && v > margin && u < kSrcW - margin && v < kSrcH - margin;
            const bool outside = u < -margin || v < -margin || u > kSrcW + margin || v > kSrcH + margin;
            const int d = ChannelDiff(ours[size_t(y * kDstW + x)], reference[size_t(y * kDstW + x)]);
            if (inside) worstInside = std::max(worstInside, d);
            if (!inside && !outside) worstEdge = std::max(worstEdge, d);
            if (outside) {
              ASSERT_EQ(ours[size_t(y * kDstW + x)], kBackdrop) << name << " at " << x << "," << y;
            }
            if (ours[size_t(y * kDstW + x)] != kBackdrop) {
              ASSERT_TRUE(x >= changed.xmin && x < changed.xmax && y >= changed.ymin && y < changed.ymax)
                  << name << ": drawn pixel " << x << "," << y << " outside the changed rectangle";
            }
          }
        }
        EXPECT_LE(worstInside, insideTolerance) << name;
        EXPECT_LE(worstEdge, edgeTolerance) << name;
        std::printf("%s: largest channel difference inside %d, on the outline %d\n", name.c_str(), worstInside,
                    worstEdge);
      }
    }
  }
}

TEST_F(SurfaceDrawTest, MixedTransparencyKeepsUncoveredPixelsAndCompositesTheRest) {
  // Opaque source into a transparent target: where the source is, it replaces the target;
  // elsewhere, including the rest of the drawn area, the target is as it was.
  SurfaceImage* source = Image(4, 4, false, 0x00FF00);
  SurfaceImage* target = Image(16, 16, true, 0x80000080);
  const uint32_t before = target->buffer->RowAddress(0)[0];
  const MATRIX shift{65536 * kFactor / 20, 0, 0, 65536 * kFactor / 20, 6 * kFactor, 5 * kFactor};
  SRECT changed;
  target->RenderFromImageToImage(RasterSetup(), source, &shift, nullptr, nullptr, false, &changed);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool covered = x >= 6 && x < 10 && y >= 5 && y < 9;
      EXPECT_EQ(target->buffer->RowAddress(y)[x], covered ? 0xFF00FF00u : before) << x << "," << y;
    }
  }
  EXPECT_EQ(std::vector<int>({changed.xmin, changed.ymin}), std::vector<int>({6, 5}));
  // A half-transparent source over an opaque target blends.
  SurfaceImage* glass = Image(2, 2, true, 0x80FFFFFF);
  SurfaceImage* wall = Image(4, 4, false, 0x000000);
  const MATRIX identity{65536 * kFactor / 20, 0, 0, 65536 * kFactor / 20, 0, 0};
  wall->RenderFromImageToImage(RasterSetup(), glass, &identity, nullptr, nullptr, false, &changed);
  const uint32_t blended = wall->buffer->RowAddress(1)[1];
  EXPECT_EQ(blended >> 24, 0xFFu);
  EXPECT_NEAR(int(blended & 0xFF), 0x80, 2);
  EXPECT_EQ(wall->buffer->RowAddress(3)[3], 0xFF000000u);
}

TEST_F(SurfaceDrawTest, DrawingIntoItselfReadsTheOldPixels) {
  SurfaceImage* image = Image(8, 4, false, 0x0000FF);
  for (int y = 0; y < 4; ++y) SetPixel(image->buffer, 0, y, false, PixelToSRGB(0xFFFF0000), nullptr);
  const MATRIX right{65536 * kFactor / 20, 0, 0, 65536 * kFactor / 20, 1 * kFactor, 0};
  SRECT changed;
  image->RenderFromImageToImage(RasterSetup(), image, &right, nullptr, nullptr, false, &changed);
  // Column 0 moved to column 1; nothing was smeared further.
  EXPECT_EQ(image->buffer->RowAddress(2)[1], 0xFFFF0000u);
  EXPECT_EQ(image->buffer->RowAddress(2)[2], 0xFF0000FFu);
}

TEST_F(SurfaceDrawTest, BadSourcesAndMatricesDrawNothingAndStaySafe) {
  SurfaceImage* target = Image(8, 8, true, 0xFF102030);
  const std::vector<uint32_t> before = Pixels(target);
  SurfaceImage* disposed = Image(4, 4, true, 0xFFFFFFFF);
  disposed->Dispose();
  const MATRIX identity{65536 * kFactor / 20, 0, 0, 65536 * kFactor / 20, 0, 0};
  const MATRIX flat{0, 0, 0, 0, 0, 0};
  const MATRIX huge{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX};
  const MATRIX away{65536, 0, 0, 65536, -1000000, 0};
  SRECT changed;
  target->RenderFromImageToImage(RasterSetup(), disposed, &identity, nullptr, nullptr, true, &changed);
  EXPECT_TRUE(RectIsEmpty(&changed));
  SurfaceImage* source = Image(4, 4, true, 0xFFFFFFFF);
  for (const MATRIX* m : {&flat, &away}) {
    target->RenderFromImageToImage(RasterSetup(), source, m, nullptr, nullptr, true, &changed);
    EXPECT_EQ(Pixels(target), before);
  }
  target->RenderFromImageToImage(RasterSetup(), source, &huge, nullptr, nullptr, true, &changed);
  const SRECT clip{2, 3, 2, 3};
  SurfaceImage* other = Image(8, 8, true, 0xFF102030);
  other->RenderFromImageToImage(RasterSetup(), source, &identity, nullptr, &clip, false, &changed);
  EXPECT_EQ(other->buffer->RowAddress(2)[2], 0xFFFFFFFFu);
  EXPECT_EQ(other->buffer->RowAddress(1)[1], 0xFF102030u);
  EXPECT_EQ(std::vector<int>({changed.xmin, changed.xmax, changed.ymin, changed.ymax}), std::vector<int>({2, 3, 2, 3}));
}

}  // namespace
