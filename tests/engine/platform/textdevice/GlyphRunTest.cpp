// Glyph-mode runs of the device font movie painted by our rasteriser against FreeType's
// unhinted rendering of the same face, size and pen positions, for Latin, Greek and Cyrillic
// at 12, 24 and 72 pixels with anti-alias factor 4; both pictures and their difference are
// written as PNG, and the measured figures are printed beside the tolerances.
#include "GlyphPaintRig.h"

#include "PictureCompare.h"
#include "RasterRig.h"
#include "core/swf/ShapeParser.h"
#include "fontmovie/DeviceFontMovie.h"
#include "hosttext/FontMatch.h"
#include "hosttext/TextFont.h"
#include "render/RColor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Picture {
  std::vector<uint32_t> pixels;
  std::vector<int> pens;  // each glyph's pen in twips
};

// Our run: white text over black, so that a channel is the coverage.
Picture PaintRun(TextDeviceRig& text, const std::u16string& run, int pixelSize, int width, int height, int originX,
                 int baseline) {
  GlyphPaintRig rig(text, width, height, kRigFactor, kBlack);
  rig.owner.transform = {0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0,
                         0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0};
  Picture picture;
  {
    EDeviceLock lock(text.device.get(), nullptr);
    text.format->Init("DejaVu Sans", -pixelSize * kRigTwipsPerPixel, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 8);
    text.device->SetCharFormat(text.format.get(), 8);
    std::vector<EChar> chars = TextDeviceRig::Chars(run);
    text.device->TextOut(originX * kRigTwipsPerPixel, baseline * kRigTwipsPerPixel, nullptr, chars.data(),
                         int(chars.size()), {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0);
    int pen = originX * kRigTwipsPerPixel;
    for (const EChar& c : chars) {
      picture.pens.push_back(pen);
      pen += text.Width(std::u16string(1, char16_t(c.code)));
    }
  }
  rig.Paint();
  picture.pixels = rig.raster.wrapped;
  EXPECT_TRUE(rig.movie.codes.empty());
  return picture;
}

std::vector<uint32_t> FreeTypeRun(const hosttext::TextFont& font, const std::u16string& run,
                                  const std::vector<int>& pens, int width, int height, int baseline) {
  std::vector<uint32_t> pixels(size_t(width) * height, kBlack);
  for (size_t i = 0; i < run.size(); ++i) {
    hosttext::GlyphBitmap glyph;
    // With anti-aliasing the device puts each glyph origin on the pixel grid.
    const int supersampled = pens[i] * kRigFactor / kRigTwipsPerPixel;
    const int whole = (supersampled + kRigFactor / 2) / kRigFactor;
    if (!font.Render(run[i], hosttext::BitmapKind::kArgb32, glyph, 0)) continue;
    for (int row = 0; row < glyph.height; ++row) {
      for (int col = 0; col < glyph.width; ++col) {
        int x = whole + glyph.originX + col, y = baseline - glyph.originY + row;
        if (x < 0 || x >= width || y < 0 || y >= height) continue;
        uint32_t coverage = glyph.pixels[size_t(row) * glyph.rowBytes + col * 4 + 3];
        uint32_t& p = pixels[size_t(y) * width + x];
        uint32_t v = std::min<uint32_t>(255, (p & 0xFF) + coverage);
        p = 0xFF000000u | v << 16 | v << 8 | v;
      }
    }
  }
  return pixels;
}

long Ink(const std::vector<uint32_t>& pixels) {
  long sum = 0;
  for (uint32_t p : pixels) sum += long(p & 0xFF);
  return sum;
}

TEST(GlyphRunTest, RunColoursShareOneFillPerColour) {
  RasterRig raster(8, 8, kRigFactor, kBlack);
  ChunkAllocator fillPool;
  ASSERT_TRUE(fillPool.Init(&raster.globals.chunkMediator, sizeof(RColor), 2048, true));
  SShapeContext context;
  context.version = 8;
  context.fillPool = &fillPool;
  context.raster = raster.raster.get();
  TextDeviceRig text;
  PaintingOwner owner;
  owner.player = text.player;
  owner.context = &context;
  text.device->SetOwner(&owner);
  RColor* list = nullptr;
  RColor* half = text.device->FindRColor({0xFF, 0, 0, 0x80}, list);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->colour.red, 0xFF * 0x81 >> 8);  // premultiplied: 0x80
  EXPECT_TRUE(half->transparent);
  EXPECT_EQ(half->layer, 1u);
  RColor* blue = text.device->FindRColor({0, 0, 0xFF, 0xFF}, list);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(list, blue);  // new fills go to the head
  EXPECT_EQ(blue->layer, 2u);
  EXPECT_EQ(text.device->FindRColor({0xFF, 0, 0, 0x80}, list), half);
  FreeShapeFills(&fillPool, &list);
  fillPool.FreeAll();
  text.device->SetOwner(&text.owner);
}

TEST(GlyphRunTest, RunsMatchFreeTypesUnhintedRendering) {
  fontmovie::DeviceFontMovie movie;
  std::string message;
  ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(movie, message)) << message;
  TextDeviceRig text;
  ASSERT_TRUE(text.LoadFonts(movie.swf));
  hosttext::FaceLocation face;
  ASSERT_TRUE(hosttext::MatchFace("DejaVu Sans", false, false, face));
  const struct Script {
    const char* name;
    std::u16string run;
  } scripts[] = {{"latin", u"Vireo Ag"},
                 {"greek", u"\u0391\u03B8\u03AE\u03BD\u03B1"},
                 {"cyrillic", u"\u041C\u043E\u0441\u043A\u0432\u0430"}};
  // Four by four samples a pixel against FreeType's exact areas: every outline edge lands on
  // a quarter-pixel grid, up to an eighth of a pixel off, which at 12 and 24 pixels is a large
  // part of a one-pixel stem. The error has no direction (glyphs come out heavier and lighter
  // alike) and shrinks with the size, so a whole run's ink stays within 2%.
  // Measured, glyph origins on the pixel grid: ink per glyph within 12.9% (12 px), 9% (24 px),
  // 1% (72 px); edge pixels within one coverage step 64% to 90%; interior pixels equal.
  const struct Bounds {
    int size;
    double inkPercent;
    double edgeWithinStepPercent;
  } bounds[] = {{12, 15.0, 60.0}, {24, 10.0, 75.0}, {72, 3.0, 80.0}};
  constexpr double kRunInkPercent = 2.0;
  for (const Script& script : scripts) {
    for (const Bounds& bound : bounds) {
      const int size = bound.size;
      const int width = size * int(script.run.size()) + 20, height = size * 2, baseline = size * 3 / 2, origin = 5;
      auto font = hosttext::TextFont::OpenFile(face.file, face.index, size);
      ASSERT_TRUE(font);
      Picture ours = PaintRun(text, script.run, size, width, height, origin, baseline);
      std::vector<uint32_t> reference = FreeTypeRun(*font, script.run, ours.pens, width, height, baseline);
      const std::string name = std::string("glyph_run_") + script.name + "_" + std::to_string(size);
      WritePremultipliedPng(RenderOutputPath(name), ours.pixels.data(), width, height);
      WritePremultipliedPng(RenderOutputPath(name + "_freetype"), reference.data(), width, height);
      std::vector<uint32_t> difference(ours.pixels.size());
      for (size_t i = 0; i < difference.size(); ++i) {
        uint32_t d = uint32_t(std::min(255, ChannelDiff(ours.pixels[i], reference[i]) * 4));
        difference[i] = 0xFF000000u | d << 16 | d << 8 | d;
      }
      WritePremultipliedPng(RenderOutputPath(name + "_difference"), difference.data(), width, height);
      const CompareResult r = ComparePictures(ours.pixels, reference, width, height, kRigFactor);
      const double withinStep = r.edgeCount ? 100.0 * double(r.edgeCount - r.overStep) / double(r.edgeCount) : 100.0;
      const double runInk = 100.0 * std::abs(double(Ink(ours.pixels) - Ink(reference))) / double(Ink(reference));
      double worstInk = 0;
      for (size_t i = 0; i < script.run.size(); ++i) {
        const std::u16string one(1, script.run[i]);
        if (one == u" ") continue;
        Picture alone = PaintRun(text, one, size, width, height, origin, baseline);
        const long ourInk = Ink(alone.pixels);
        const long theirInk = Ink(FreeTypeRun(*font, one, alone.pens, width, height, baseline));
        const double off = theirInk ? 100.0 * std::abs(double(ourInk - theirInk)) / double(theirInk) : 0;
        worstInk = std::max(worstInk, off);
      }
      std::printf(
          "%s %d px: run ink off by %.2f%% (bound %.0f%%), ink per glyph off by %.2f%% (bound %.0f%%), "
          "interior %d (2), edge within a step %.1f%% (bound %.0f%%)\n",
          script.name, size, runInk, kRunInkPercent, worstInk, bound.inkPercent, r.worstInside, withinStep,
          bound.edgeWithinStepPercent);
      EXPECT_LE(runInk, kRunInkPercent) << name;
      EXPECT_LE(worstInk, bound.inkPercent) << name;
      EXPECT_LE(r.worstInside, 2) << name;
      EXPECT_GE(withinStep, bound.edgeWithinStepPercent) << name;
    }
  }
}

// A run drawn again with its owner moved by whole pixels paints the same pixels moved: text
// that scrolls or moves by whole pixels keeps its look, whatever the size, the run's sub-pixel
// start, the anti-alias factor and a rotation or skew of the owner.
TEST(GlyphRunTest, RunsMovedByWholePixelsPaintTheSamePixelsMoved) {
  fontmovie::DeviceFontMovie movie;
  std::string message;
  ASSERT_TRUE(fontmovie::BuildDeviceFontMovie(movie, message)) << message;
  TextDeviceRig text;
  ASSERT_TRUE(text.LoadFonts(movie.swf));
  const std::u16string run = u"Wave, gift";
  constexpr int kWidth = 160, kHeight = 100, kOrigin = 30;
  // A skew of the owner (its c term) or a rotation of the run, in degrees.
  const struct Shape {
    const char* name;
    int32_t skew;
    int32_t rotation;
  } shapes[] = {{"upright", 0, 0}, {"skewed", 0x3000, 0}, {"rotated", 0, 30}};
  const struct Move { int dx, dy; } moves[] = {{1, 0}, {-2, 7}};
  for (const int factor : {1, 2, 4}) {
    for (const int size : {9, 24}) {
      for (const int subPixel : {0, 5, 13}) {  // of 16 twips to the pixel
        for (const Shape& shape : shapes) {
          // Paints the run with the owner moved by (dx, dy) whole pixels.
          auto paint = [&](int dx, int dy) {
            GlyphPaintRig rig(text, kWidth, kHeight, factor, kBlack);
            const int32_t scale = 0x10000 * factor / kRigTwipsPerPixel;
            rig.owner.transform = {scale, 0, shape.skew, scale, dx * factor, dy * factor};
            {
              EDeviceLock lock(text.device.get(), nullptr);
              text.format->Init("DejaVu Sans", -size * kRigTwipsPerPixel, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 8);
              text.device->SetCharFormat(text.format.get(), 8);
              std::vector<EChar> chars = TextDeviceRig::Chars(run);
              text.device->TextOut(kOrigin * kRigTwipsPerPixel + subPixel, kOrigin * kRigTwipsPerPixel + subPixel,
                                   nullptr, chars.data(), int(chars.size()), {0xFF, 0xFF, 0xFF, 0xFF}, shape.rotation,
                                   0);
            }
            rig.Paint();
            EXPECT_TRUE(rig.movie.codes.empty());
            return rig.raster.wrapped;
          };
          const std::vector<uint32_t> still = paint(0, 0);
          long inked = 0;
          for (uint32_t p : still) inked += p != kBlack;
          ASSERT_GT(inked, 0) << shape.name << " size " << size;
          for (const Move& move : moves) {
            const std::vector<uint32_t> moved = paint(move.dx, move.dy);
            int differing = 0;
            for (int y = 0; y < kHeight; ++y) {
              for (int x = 0; x < kWidth; ++x) {
                const int mx = x + move.dx, my = y + move.dy;
                if (mx < 0 || mx >= kWidth || my < 0 || my >= kHeight) continue;
                differing += still[size_t(y) * kWidth + x] != moved[size_t(my) * kWidth + mx];
              }
            }
            EXPECT_EQ(differing, 0) << "factor " << factor << ", " << size << " px, start +" << subPixel << "/16, "
                                    << shape.name << ", moved by (" << move.dx << ", " << move.dy << ")";
          }
        }
      }
    }
  }
}

}  // namespace
