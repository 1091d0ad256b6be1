// Glyph mode beyond the glyphs: rectangles, background and border, lines and clip
// rectangles built into the owner's display objects and painted by our rasteriser, and the
// placement rules of a glyph run (the visible range, the cached surface's origin).
#include "GlyphPaintRig.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 48, kHeight = 56;
constexpr int32_t kPx = kRigTwipsPerPixel;

uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }

// A painting owner whose transform maps twips to supersampled pixels.
struct ShapesRig {
  explicit ShapesRig(TextDeviceRig& text) : paint(text, kWidth, kHeight, kRigFactor, kBlack) {
    paint.owner.transform = {0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0,
                             0x10000 * kRigFactor / kRigTwipsPerPixel, 0, 0};
  }
  uint32_t At(int x, int y) const { return paint.raster.At(x, y); }
  GlyphPaintRig paint;
};

TEST(GlyphShapesTest, RectanglesBackgroundsBordersAndLinesBecomeEdges) {
  TextDeviceRig text;
  {
    ShapesRig rig(text);
    rig.paint.owner.border = &rig.paint.border;
    {
      EDeviceLock lock(text.device.get(), nullptr);
      ASSERT_EQ(text.device->lockMode(), EDevice::kGlyphMode);
      text.device->FillRect(2 * kPx, 2 * kPx, 10 * kPx, 10 * kPx, {0xFF, 0, 0, 0xFF});
      text.device->DrawBorderAndBackground(20 * kPx, 2 * kPx, 40 * kPx, 20 * kPx, {0, 0, 0xFF, 0xFF},
                                           {0, 0xFF, 0, 0xFF}, true, true);
      text.device->DrawLine(2 * kPx, 40 * kPx, 40 * kPx, 40 * kPx, {0xFF, 0xFF, 0xFF, 0xFF}, false);
    }
    EXPECT_EQ(rig.paint.border.fills != nullptr, true);
    rig.paint.Paint();
    rig.paint.raster.WritePng("glyph_shapes");
    EXPECT_EQ(rig.At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(rig.At(12, 5), kBlack);
    EXPECT_EQ(rig.At(30, 10), 0xFF00FF00u);  // inside the background
    EXPECT_EQ(rig.At(44, 10), kBlack);
    // The border: one pixel on each side, snapped to the pixel grid, over the background.
    for (auto [x, y] : {std::pair{30, 2}, {30, 20}, {20, 10}, {40, 10}}) {
      EXPECT_EQ(rig.At(x, y), 0xFF0000FFu) << x << "," << y;
    }
    EXPECT_EQ(rig.At(30, 1), kBlack);
    EXPECT_EQ(rig.At(30, 3), 0xFF00FF00u);
    // The line: lit along its length, nothing a few pixels off it.
    for (int x : {4, 20, 38}) EXPECT_GT(Red(rig.At(x, 39)) + Red(rig.At(x, 40)), 0x80u) << x;
    EXPECT_EQ(rig.At(20, 44), kBlack);
    EXPECT_TRUE(rig.paint.movie.codes.empty());
  }
  // In device mode none of this reaches the owner's objects.
  TextDeviceRig device;
  ShapesRig rig(device);
  rig.paint.owner.outlines = false;
  {
    EDeviceLock lock(device.device.get(), nullptr);
    ASSERT_EQ(device.device->lockMode(), EDevice::kDeviceMode);
    device.device->FillRect(0, 0, 10 * kPx, 10 * kPx, {0xFF, 0, 0, 0xFF});
  }
  EXPECT_EQ(rig.paint.object.edges, nullptr);
}

TEST(GlyphShapesTest, AClipRectangleLimitsWhatIsDrawnUnderIt) {
  TextDeviceRig text;
  ShapesRig rig(text);
  rig.paint.owner.clip = &rig.paint.clip;
  {
    EDeviceLock lock(text.device.get(), nullptr);
    text.device->FillRect(0, 0, 40 * kPx, 40 * kPx, {0xFF, 0, 0, 0xFF});
    text.device->ClipRect({0, 30 * kPx, 0, 30 * kPx});
    text.device->ClipRect({10 * kPx, 20 * kPx, 10 * kPx, 20 * kPx});  // replaces the first
  }
  int clipFills = 0;
  for (RColor* f = rig.paint.clip.fills; f; f = f->next) ++clipFills;
  EXPECT_EQ(clipFills, 1);
  rig.paint.Paint();
  EXPECT_EQ(rig.At(15, 15), 0xFFFF0000u);
  for (auto [x, y] : {std::pair{5, 5}, {25, 15}, {15, 25}, {35, 35}}) EXPECT_EQ(rig.At(x, y), kBlack) << x << "," << y;
}

void DrawTwoBlocks(TextDeviceRig& text) {
  EDeviceLock lock(text.device.get(), nullptr);
  text.format->Init("Blocks", -512, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 8);
  text.device->SetCharFormat(text.format.get(), 8);
  std::vector<EChar> chars = TextDeviceRig::Chars(u"AA");
  text.device->TextOut(0, 25 * kPx, nullptr, chars.data(), 2, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0);
}

TEST(GlyphShapesTest, GlyphsOutsideTheVisibleRangeAreSkippedAndASurfaceOriginMovesTheRun) {
  TextDeviceRig text;
  ASSERT_TRUE(text.LoadFonts(BlockFontMovie()));
  const int row = 15;  // the glyphs stand on the baseline at row 25
  {
    ShapesRig rig(text);
    DrawTwoBlocks(text);
    rig.paint.Paint();
    EXPECT_EQ(rig.At(9, row), 0xFFFFFFFFu);
    EXPECT_EQ(rig.At(17, row), kBlack);  // the gap between the glyphs
    EXPECT_EQ(rig.At(25, row), 0xFFFFFFFFu);
  }
  {
    ShapesRig rig(text);
    rig.paint.owner.limited = true;
    rig.paint.owner.visibleLeft = 0;
    rig.paint.owner.visibleRight = 10 * kRigFactor;  // the second glyph's origin lies beyond
    DrawTwoBlocks(text);
    rig.paint.Paint();
    EXPECT_EQ(rig.At(9, row), 0xFFFFFFFFu);
    EXPECT_EQ(rig.At(25, row), kBlack);
  }
  {
    ShapesRig rig(text);
    rig.paint.owner.inSurface = true;
    rig.paint.owner.surface = {8 * kRigFactor, 0};
    DrawTwoBlocks(text);
    rig.paint.Paint();
    EXPECT_EQ(rig.At(5, row), 0xFFFFFFFFu);
    EXPECT_EQ(rig.At(9, row), kBlack);  // the gap, eight pixels further left
    EXPECT_EQ(rig.At(12, row), 0xFFFFFFFFu);
    EXPECT_EQ(rig.At(30, row), kBlack);
  }
  EXPECT_TRUE(text.host.errors().empty());
}

}  // namespace
