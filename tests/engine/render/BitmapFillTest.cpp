// Bitmap fills: repeating and clipped spans against the bitmap's own pixels at positions
// computed from the matrix, negative and two-axis steps, smoothing at the edges, the colour
// map, the direct and RGBI paths, single pixels, and the release of the bitmap.
#include "render/RColor.h"

#include "FakeFrame.h"
#include "FillTestSupport.h"
#include "render/BitmapStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Draws into a context of 200 by 40 pixels from bitmaps whose colours give away their position.
// The fixture owns the bitmaps, and a test builds a fill, prepares it with BuildCache and compares
// its output with Expected.
class BitmapFillTest : public FillFixture {
 protected:
  BitmapFillTest() : FillFixture(200, 40) {}
  void TearDown() override {
    // The order matters: freeing the fills drops their locks, so the count must be 0 before the
    // bitmaps are freed, and the base fixture, which supplies the memory, goes last.
    FreeFills();
    for (auto& b : bitmaps) {
      EXPECT_EQ(b->lockCount, 0);
      b->PIFree();
    }
    FillFixture::TearDown();
  }

  // Red tells the column and green the row: (4, 2) gives red 160 and green 100, or 0xFFA06407. The
  // channels hold for x up to 6 and y up to 5; a larger bitmap would spill into the next channel.
  static uint32_t Source(int x, int y) { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7u; }

  SBitmapCore* Bitmap(int w, int h) {
    bitmaps.emplace_back(new SBitmapCore());
    SBitmapCore* b = bitmaps.back().get();
    b->PIInit();
    EXPECT_EQ(b->PICreate(0, &memory.main, kBitmap32Bit, w, h, nullptr), 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t p = Source(x, y);
        // Steps by rowBytes and not by 4 times the width, so padding at the end of a row would do
        // no harm.
        std::memcpy(b->bits + size_t(y) * size_t(b->rowBytes) + 4 * size_t(x), &p, 4);
      }
    }
    return b;
  }

  // Leaves BuildCache to the test, which may first set a colour transform or a plain colour. The
  // matrix leads from device pixels to bitmap positions, so a step of 0x8000 enlarges the bitmap.
  RColor* Fill(SBitmapCore* bitmap, uint8_t flags, const MATRIX& m) {
    RColor* fill = NewFill();
    RColorBMInfo* info = context->CreateColorBMInfo();
    EXPECT_NE(info, nullptr);
    info->bitmap = bitmap;
    info->flags = flags;
    info->deviceMatrix = m;
    fill->SetBitmap(info);
    return fill;
  }

  // The unsmoothed pixel of device pixel (x, row): the matrix maps the pixel's corner to a
  // 16.16 bitmap position, which wraps or clamps.
  static uint32_t Expected(const MATRIX& m, int w, int h, bool clipped, int x, int row) {
    // With the first matrix, pixel 2 of row 0 gives 0x20000 + 0x18000 = 0x38000, column 3, and
    // -0x20000, row -2. In a bitmap 3 high that wraps to row 1 when repeating and clamps to row 0
    // when clipped.
    int64_t px = int64_t(m.a) * x + int64_t(m.c) * row + m.tx;
    int64_t py = int64_t(m.b) * x + int64_t(m.d) * row + m.ty;
    // The shift rounds down, so -0x8000 becomes -1, where a division would give 0 and show the
    // first column twice.
    int64_t ix = px >> 16, iy = py >> 16;
    if (clipped) {
      ix = ix < 0 ? 0 : (ix >= w ? w - 1 : ix);
      iy = iy < 0 ? 0 : (iy >= h ? h - 1 : iy);
    } else {
      // The remainder of a negative number is negative or zero in C++, so the size is added and
      // the remainder taken again: -2 of 5 becomes 3.
      ix = ((ix % w) + w) % w;
      iy = ((iy % h) + h) % h;
    }
    return Source(int(ix), int(iy));
  }

  std::vector<std::unique_ptr<SBitmapCore>> bitmaps;
};

struct MatrixCase {
  const char* name;
  MATRIX m;
};

// Tests below pick entries 0 and 3 by index, so new cases belong at the end.
const MatrixCase kMatrices[] = {
    {"one to one, offset", {0x10000, 0, 0, 0x10000, 0x18000, -0x20000}},
    {"mirrored (negative step)", {-0x10000, 0, 0, 0x10000, 0x8000, 0}},
    {"scaled down", {0x6000, 0, 0, 0x6000, -0x3000, 0}},
    {"rotated and scaled", {0x9000, 0x3000, -0x2800, 0xA000, 0x50000, -0x70000}},
    {"mirrored both ways, fast", {-0x38000, -0x14000, 0, -0x10000, 0, 0}},
};

TEST_F(BitmapFillTest, RepeatingAndClippedSpansReadTheBitmapAtTheMatrixPositions) {
  SBitmapCore* bitmap = Bitmap(5, 3);
  for (bool clipped : {false, true}) {
    for (const MatrixCase& c : kMatrices) {
      RColor* fill = Fill(bitmap, uint8_t(clipped ? kBitmapFillClipped : 0), c.m);
      ASSERT_EQ(fill->BuildCache(), 1);
      for (int row : {0, 1, 7, 30}) {
        std::vector<uint32_t> span = Span(fill, row, 2, 180);
        // The span starts at device pixel 2, hence the index x - 2.
        for (int x = 2; x < 180; ++x) {
          ASSERT_EQ(span[size_t(x - 2)], Expected(c.m, 5, 3, clipped, x, row))
              << c.name << (clipped ? " clipped" : " repeating") << " row " << row << " x " << x;
        }
      }
      fill->FreeCache();
    }
  }
}

// Whatever the matrix yields, each position wraps to the one pixel there is, even with steps on
// both axes and a negative offset.
TEST_F(BitmapFillTest, OnePixelBitmapRepeatsEverywhere) {
  SBitmapCore* bitmap = Bitmap(1, 1);
  RColor* fill = Fill(bitmap, 0, MATRIX{0x12345, 0x777, -0x4444, 0x10000, -0x123456, 0x55555});
  ASSERT_EQ(fill->BuildCache(), 1);
  for (int row : {0, 17}) {
    for (uint32_t p : Span(fill, row, 0, 200)) ASSERT_EQ(p, Source(0, 0));
  }
}

TEST_F(BitmapFillTest, DrawingIntoTheRowMatchesTheBuiltSpanWithAndWithoutAColourMap) {
  SBitmapCore* bitmap = Bitmap(5, 3);
  const MATRIX m = kMatrices[3].m;
  for (bool transform : {false, true}) {
    for (uint8_t flags : {uint8_t(0), kBitmapFillClipped}) {
      RColor* fill = Fill(bitmap, flags, m);
      if (transform) {
        fill->cache.bitmap->hasColorTransform = 1;
        fill->cache.bitmap->colorTransform.alphaMul = 128;  // halves every channel
        // CalcFlags follows the change of the multiplier and comes before BuildCache, which
        // prepares the fill from this state.
        fill->cache.bitmap->colorTransform.CalcFlags();
      }
      ASSERT_EQ(fill->BuildCache(), 1);
      EXPECT_EQ(fill->drawIndex, 2);
      // The direct blitter is present exactly when there is no colour transform; with one, it is
      // null and the pixels have to come another way.
      EXPECT_EQ(transform, fill->cache.bitmap->blitter32 == nullptr);
      std::fill(context->pixels.begin(), context->pixels.end(), 0u);
      std::vector<uint32_t> built = Span(fill, 9, 1, 199);
      context->SetRow(9);
      fill->DrawSlab(1, 199);
      EXPECT_EQ(context->At(0, 9), 0u);
      for (int x = 1; x < 199; ++x) {
        uint32_t want = Expected(m, 5, 3, flags != 0, x, 9);
        // Halves four channels in one step. The mask clears the bit that each channel's neighbour
        // shifted in: red 160 becomes 80, alpha 255 becomes 127.
        if (transform) want = (want >> 1) & 0x7F7F7F7Fu;
        ASSERT_EQ(built[size_t(x - 1)], want) << x;
        ASSERT_EQ(context->At(x, 9), want) << x;
      }
      EXPECT_EQ(context->At(199, 9), 0u);
    }
  }
}

// Expected covers unsmoothed pixels, so with smoothing on the two ways of reading a fill are
// compared with each other, under a shifted origin and a non-zero sample shift.
TEST_F(BitmapFillTest, SinglePixelsAgreeWithSpans) {
  SBitmapCore* bitmap = Bitmap(5, 3);
  context->version8 = 1;  // smoothing on for scaled bitmaps
  context->originX = 3;
  context->sampleShift = 1;
  for (uint8_t flags : {uint8_t(0), kBitmapFillClipped, kBitmapFillNoSmooth}) {
    for (const MatrixCase& c : kMatrices) {
      RColor* fill = Fill(bitmap, flags, c.m);
      ASSERT_EQ(fill->BuildCache(), 1);
      for (int row : {0, 5}) {
        std::vector<uint32_t> span = Span(fill, row, 0, 120);
        for (int x = 0; x < 120; ++x) {
          ASSERT_EQ(PixelOf(fill->PixelColor(x, row)), span[size_t(x)]) << c.name << " row " << row << " x " << x;
        }
      }
      fill->FreeCache();
    }
  }
}

TEST_F(BitmapFillTest, SmoothingBlendsAcrossTheWrapOfARepeatingFillAndHoldsTheEdgeOfAClippedOne) {
  SBitmapCore* bitmap = Bitmap(2, 1);  // column 0 red 0, column 1 red 40
  context->version8 = 1;
  const MATRIX half{0x8000, 0, 0, 0x8000, 0, 0};  // two device pixels per bitmap pixel
  RColor* repeating = Fill(bitmap, 0, half);
  RColor* clipped = Fill(bitmap, kBitmapFillClipped, half);
  ASSERT_EQ(repeating->BuildCache(), 1);
  ASSERT_EQ(clipped->BuildCache(), 1);
  EXPECT_TRUE(repeating->cache.bitmap->smooth);
  // Device pixel 3 sits at bitmap x 1.5: half of column 1 and half of the next one, which
  // is column 0 for the repeating fill and column 1 again for the clipped one.
  EXPECT_EQ((Span(repeating, 0, 3, 4)[0] >> 16) & 0xFF, 20u);
  // Both halves now come from column 1, so red is (40 + 40) / 2 = 40, against (0 + 40) / 2 = 20
  // for the repeating fill.
  EXPECT_EQ((Span(clipped, 0, 3, 4)[0] >> 16) & 0xFF, 40u);
  EXPECT_EQ((Span(clipped, 0, 40, 41)[0] >> 16) & 0xFF, 40u);  // far right: the edge pixel

  // An exact 1:1 matrix never smooths.
  RColor* exact = Fill(bitmap, 0, MATRIX{0x10000, 0, 0, 0x10000, 0, 0});
  ASSERT_EQ(exact->BuildCache(), 1);
  EXPECT_FALSE(exact->cache.bitmap->smooth);
}

// BuildCache turns a fill with a null bitmap into a solid one, which also changes its draw index
// from 2 to 1. The first colour value, 1, ends up in the lowest byte of the pixel and the third,
// 3, where red is.
TEST_F(BitmapFillTest, ABitmapWithoutPixelsPaintsTheFillColour) {
  RColor* fill = Fill(nullptr, 0, kMatrices[0].m);
  fill->colour = RGBI{1, 2, 3, 255};
  ASSERT_EQ(fill->BuildCache(), 1);
  EXPECT_EQ(fill->kind, kRColorSolid);
  EXPECT_EQ(fill->drawIndex, 1);
  context->SetRow(4);
  fill->DrawSlab(10, 12);
  EXPECT_EQ(context->At(10, 4), 0xFF030201u);
  EXPECT_EQ(context->At(11, 4), 0xFF030201u);
}

TEST_F(BitmapFillTest, VideoFrameFillReadsTheDecompressorAndHoldsAReferenceWhilePrepared) {
  FakeFrame frame;
  bitmaps.emplace_back(new SBitmapCore());
  SBitmapCore* video = bitmaps.back().get();
  video->PIInit();
  ASSERT_EQ(video->PICreate(0, &memory.main, kBitmapVideo, 64, 32, nullptr), 1);
  video->videoDecompressor = &frame;
  frame.refs = 1;         // the bitmap's own reference
  context->version8 = 1;  // video frames are never smoothed all the same
  // The offset 0x30000 is 3 pixels, so device pixel 10 reads column 13, and device pixel 65 would
  // read column 68 and is held at 63, the last of 64.
  RColor* fill = Fill(video, kBitmapFillClipped, MATRIX{0x10000, 0, 0, 0x10000, 0x30000, 0});
  ASSERT_EQ(fill->BuildCache(), 1);
  // The prepared fill adds a reference of its own, which FreeCache must give back, so that the
  // count returns to 1.
  EXPECT_EQ(frame.refs, 2);
  EXPECT_FALSE(fill->cache.bitmap->smooth);
  std::vector<uint32_t> span = Span(fill, 5, 0, 70);
  EXPECT_EQ(span[0], FakeFrame::Pixel(3, 5));
  EXPECT_EQ(span[10], FakeFrame::Pixel(13, 5));
  EXPECT_EQ(span[65], FakeFrame::Pixel(63, 5));  // clamped at the right edge
  context->SetRow(6);
  fill->DrawSlab(0, 70);
  EXPECT_EQ(context->At(20, 6), FakeFrame::Pixel(23, 6));
  EXPECT_EQ(PixelOf(fill->PixelColor(7, 2)), FakeFrame::Pixel(10, 2));
  fill->FreeCache();
  EXPECT_EQ(frame.refs, 1);
  // The frame is a local of this test, while the bitmap is freed later in TearDown, so the pointer
  // has to be cleared first.
  video->videoDecompressor = nullptr;
}

// Follows one fill from set-up to release: it takes a slot when made, locks the bitmap in
// BuildCache, and FreeCache gives both back. The red offset is there to have a colour map built as
// well.
TEST_F(BitmapFillTest, ReleasingTheFillUnlocksTheBitmapAndFreesItsSlot) {
  SBitmapCore* bitmap = Bitmap(3, 3);
  RColor* fill = Fill(bitmap, 0, kMatrices[0].m);
  fill->cache.bitmap->hasColorTransform = 1;
  fill->cache.bitmap->colorTransform.redAdd = 10;
  fill->cache.bitmap->colorTransform.CalcFlags();
  EXPECT_EQ(context->LiveSlots(), 1);
  ASSERT_EQ(fill->BuildCache(), 1);
  EXPECT_EQ(bitmap->lockCount, 1);
  EXPECT_NE(fill->cache.bitmap->colorMap, nullptr);
  fill->FreeCache();
  EXPECT_EQ(bitmap->lockCount, 0);
  // The fill's slot number is back at 0 and its bitmap info has been given up, so nothing reads
  // cache.bitmap after this.
  EXPECT_EQ(fill->slot, 0);
  EXPECT_EQ(context->LiveSlots(), 0);
}

}  // namespace
