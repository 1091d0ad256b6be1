// Span writers, background readers, RGBI compositing and the bitmap rectangle fast path.
#include "render/BitmapBlt.h"
#include "render/SpanWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The lanes are joined by plain shifts without masking, so a lane above 255 would spill into its
// neighbour. The values packed here are expected to have lanes of at most 255.
uint32_t PackedPixel(const RGBI& c) {
  return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// RGBI lists its lanes from the pixel's low byte up: blue, green, red, alpha. PackedPixel undoes
// this, so PackedPixel(Color(p)) is p again.
RGBI Color(uint32_t pixel) {
  return RGBI{uint16_t(pixel & 0xFF), uint16_t((pixel >> 8) & 0xFF), uint16_t((pixel >> 16) & 0xFF),
              uint16_t(pixel >> 24)};
}

TEST(SpanWriterTest, SolidRectKeepsTheColourAsGiven) {
  std::vector<uint32_t> pixels(4 * 3, 0);
  // Index 5 is column 1 of row 1 in a 4 x 3 buffer, and 16 bytes are one row of four pixels. The 2
  // x 2 rectangle therefore covers indices 5, 6, 9 and 10. The channels must arrive unscaled: red
  // stays 0x11 although alpha is 0x44.
  DrawSolidRect32(SRGB{0x11, 0x22, 0x33, 0x44}, reinterpret_cast<uint8_t*>(&pixels[5]), 2, 2, 16);
  EXPECT_EQ(pixels[5], 0x44112233u);
  EXPECT_EQ(pixels[6], 0x44112233u);
  EXPECT_EQ(pixels[9], 0x44112233u);
  // Indices 7 and 4 are the direct neighbours to the right and left of the rectangle's first row.
  EXPECT_EQ(pixels[7], 0u);
  EXPECT_EQ(pixels[4], 0u);
}

// Colours whose four bytes are equal take the byte fill, rows back to back or apart; any
// other colour the pixel loop. Every pixel of the rectangle gets the colour, none beside it.
TEST(SpanWriterTest, SolidRectFillsExactlyItsPixels) {
  struct Case {
    const char* name;
    SRGB color;
    uint32_t pixel;
    int32_t width, height, stride;  // stride in pixels
  };
  const Case cases[] = {
      {"white, rows back to back", SRGB{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 7, 3, 7},
      {"white, rows apart", SRGB{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 5, 3, 9},
      {"grey, rows apart", SRGB{0x80, 0x80, 0x80, 0x80}, 0x80808080u, 1, 4, 3},
      {"clear, rows back to back", SRGB{0, 0, 0, 0}, 0u, 4, 2, 4},
      {"colour, rows back to back", SRGB{0x10, 0x20, 0x30, 0xFF}, 0xFF102030u, 6, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The paper has to differ from the fill colour, or a missed pixel and a stray write would both
    // go unseen. This also makes the clear case meaningful, since its zeros must replace a nonzero
    // paper.
    const uint32_t paper = c.pixel == 0x12345678u ? 0u : 0x12345678u;
    // One spare row lies above the rectangle and one below it, so writes beyond either end land in
    // the buffer and are checked.
    std::vector<uint32_t> pixels(size_t(c.stride) * size_t(c.height + 2), paper);
    DrawSolidRect32(c.color, reinterpret_cast<uint8_t*>(&pixels[size_t(c.stride)]), c.width, c.height, c.stride * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // The spare row on top makes y start at -1. With width 5 and stride 9, index 9 is (0, 0)
      // inside the rectangle, while index 14 has x = 5 and falls in the gap between rows.
      const int32_t y = int32_t(i) / c.stride - 1, x = int32_t(i) % c.stride;
      const bool inside = y >= 0 && y < c.height && x < c.width;
      EXPECT_EQ(pixels[i], inside ? c.pixel : paper) << i;
    }
  }
}

TEST(SpanWriterTest, BackgroundReaders) {
  uint32_t row[3] = {0x80402010, 0xFF0000FF, 0};
  RGBI out[2];
  GetBackground32(row, 0, 2, out);
  EXPECT_EQ(PackedPixel(out[0]), 0x80402010u);
  EXPECT_EQ(out[0].red, 0x40);
  EXPECT_EQ(PackedPixel(out[1]), 0xFF0000FFu);
  GetBackgroundWhite(row, 0, 2, out);
  // The white reader ignores what the row holds: blue, green and red are 255, but the alpha lane
  // is 0. Word 0 carries blue and green, word 1 red and alpha.
  EXPECT_EQ(RGBIWord0(out[1]), 0x00FF00FFu);
  EXPECT_EQ(RGBIWord1(out[1]), 0x000000FFu);
}

TEST(SpanWriterTest, RowWritersWriteBlendAndComposite) {
  std::vector<uint32_t> row(6, 0xFF0000FF);
  RGBI colors[2] = {Color(0x80400000), Color(0x00000000)};
  // This writer replaces pixels without blending, so the clear second colour erases the blue. The
  // span is half open: 1 to 3 touches indices 1 and 2.
  DrawRGBSlab32A(row.data(), 1, 3, colors);
  EXPECT_EQ(row[1], 0x80400000u);
  EXPECT_EQ(row[2], 0x00000000u);
  EXPECT_EQ(row[3], 0xFF0000FFu);

  row.assign(6, 0xFF0000FF);
  RGBI half = Color(0x80400000);
  // Here the last argument is a count, not an end column: three pixels from column 2 are indices 2
  // to 4. Blending keeps (256 - alpha) / 256 of the old pixel, so blue becomes 255 x 128 >> 8 =
  // 127 (0x7F), and alpha 0x80 + 0x7F = 0xFF.
  DrawRGBASolidSlab32A(row.data(), 2, &half, 3);
  EXPECT_EQ(row[1], 0xFF0000FFu);
  EXPECT_EQ(row[2], 0xFF40007Fu);
  EXPECT_EQ(row[4], 0xFF40007Fu);
  EXPECT_EQ(row[5], 0xFF0000FFu);

  row.assign(6, 0xFF0000FF);
  // One value for each way of compositing: alpha 0 leaves the row alone, alpha 255 replaces it,
  // and anything between blends.
  RGBI mix[3] = {Color(0x00000000), Color(0xFF112233), Color(0x80400000)};
  DrawCompositeRGBSlab32A(row.data(), 0, 3, mix);
  EXPECT_EQ(row[0], 0xFF0000FFu);
  EXPECT_EQ(row[1], 0xFF112233u);
  EXPECT_EQ(row[2], 0xFF40007Fu);

  RGBI one = Color(0xFF123456);
  // This form reads a single colour for the whole span, so a pointer to one RGBI is enough for two
  // pixels.
  DrawRGBISlab32A(row.data(), 4, 6, &one);
  EXPECT_EQ(row[3], 0xFF0000FFu);
  EXPECT_EQ(row[5], 0xFF123456u);
}

TEST(SpanWriterTest, GenericOneColourWriterCoversLongSpansInBatches) {
  RenderBlitTables tables;
  InitBlitTables(&tables);
  std::vector<uint32_t> row(600, 0);
  RGBI color = Color(0xFFABCDEF);
  // The span has 585 pixels and stops short of both ends of the 600-pixel row, which leaves a
  // neighbour on each side to show a batch that starts too early or runs too far.
  DrawRGBISlabGeneric(&tables.rgbiWriters[0], row.data(), 5, 590, &color);
  EXPECT_EQ(row[4], 0u);
  EXPECT_EQ(row[5], 0xFFABCDEFu);
  EXPECT_EQ(row[589], 0xFFABCDEFu);
  EXPECT_EQ(row[590], 0u);
}

TEST(SpanWriterTest, CompositingRGBIBuffers) {
  RGBI src[3] = {Color(0x00000000), Color(0xFF112233), Color(0x80400000)};
  RGBI dst[3] = {Color(0xFF0000FF), Color(0xFF0000FF), Color(0xFF0000FF)};
  CompositeRGB(src, dst, 3);
  EXPECT_EQ(PackedPixel(dst[0]), 0xFF0000FFu);
  EXPECT_EQ(PackedPixel(dst[1]), 0xFF112233u);
  EXPECT_EQ(PackedPixel(dst[2]), 0xFF40007Fu);

  RGBI solid = Color(0x80400000);
  // Over a fully clear pixel the old value adds nothing, so the second result is the source
  // itself, with its alpha still 0x80.
  RGBI buf[2] = {Color(0xFF0000FF), Color(0x00000000)};
  CompositeRGBSolid(&solid, buf, 2);
  EXPECT_EQ(PackedPixel(buf[0]), 0xFF40007Fu);
  EXPECT_EQ(PackedPixel(buf[1]), 0x80400000u);

  // The buffer over a colour: a half-transparent red over opaque blue.
  RGBI under = Color(0xFF0000FF);
  // The roles are swapped against the two calls above: the buffer is the upper layer and also
  // receives the result. Its opaque green therefore hides the colour beneath completely.
  RGBI over[2] = {Color(0x80400000), Color(0xFF00FF00)};
  CompositeRGBToColor(&under, over, 2);
  EXPECT_EQ(PackedPixel(over[0]), 0xFF40007Fu);
  EXPECT_EQ(PackedPixel(over[1]), 0xFF00FF00u);
}

// A 2 x 2 32-bit bitmap: A B / C D, and a 6 x 4 target of a known colour.
struct BltFixture {
  BltFixture() : target(6 * 4, kBack) {
    pixels[0] = 0xFF0000AA;
    pixels[1] = 0xFF0000BB;
    pixels[2] = 0xFF0000CC;
    pixels[3] = 0xFF0000DD;
    // The fixture holds pointers into itself (info to pixels, dest to target, source to info).
    // Tests may change pixels after construction and the blit sees it, but a copied fixture would
    // still point at the first one, so build each in place.
    info.pixels = reinterpret_cast<const uint8_t*>(pixels);
    info.rowBytes = 8;
    info.width = 2;
    info.height = 2;
    InitBlitTables(&tables);
    dest = BitmapBltTarget{reinterpret_cast<uint8_t*>(target.data()), 24, 6, 4, 0};
    source.info = &info;
    source.bitmapType = kBitmap32Bit;
    source.transparent = false;
    source.hasColorMap = false;
    source.smooth = false;
    source.clipped = true;
    // Matrix terms are 16.16 fixed point, so 0x10000 is one bitmap pixel per device pixel. The
    // default placement is 1:1 with the bitmap's corner at the target's corner.
    source.deviceToBitmap = MATRIX{0x10000, 0, 0, 0x10000, 0, 0};
    source.deviceOrigin = SPOINT{0, 0};
  }
  // SRECT is ordered xmin, xmax, ymin, ymax, with the maxima exclusive. The result is false when
  // the blit refuses the job, and true when it was drawn, even if the rectangle had to be cut.
  bool Blt(SRECT r) { return BitmapBltRect(&tables, &dest, &r, &source); }
  std::vector<uint32_t> Row(int y) const {
    return std::vector<uint32_t>(target.begin() + 6 * y, target.begin() + 6 * y + 6);
  }

  static constexpr uint32_t kBack = 0xFF00FF00;
  uint32_t pixels[4];
  BltInfo info;
  RenderBlitTables tables;
  std::vector<uint32_t> target;
  BitmapBltTarget dest;
  BitmapBltSource source;
};

TEST(BitmapBltTest, ClippedFillExtendsTheEdgePixels) {
  BltFixture f;
  // The bitmap placed at device x = 2, y = 1: device-to-bitmap translates by -2, -1.
  f.source.deviceToBitmap.tx = -(2 << 16);
  f.source.deviceToBitmap.ty = -(1 << 16);
  // Device columns 0 to 5 map to bitmap columns -2 to 3, which clamp to 0, 0, 0, 1, 1, 1. Rows 0
  // to 3 map to -1 to 2 and clamp to 0, 0, 1, 1.
  ASSERT_TRUE(f.Blt(SRECT{0, 6, 0, 4}));
  const uint32_t A = 0xFF0000AA, B = 0xFF0000BB, C = 0xFF0000CC, D = 0xFF0000DD;
  EXPECT_EQ(f.Row(0), (std::vector<uint32_t>{A, A, A, B, B, B}));
  EXPECT_EQ(f.Row(1), (std::vector<uint32_t>{A, A, A, B, B, B}));
  EXPECT_EQ(f.Row(2), (std::vector<uint32_t>{C, C, C, D, D, D}));
  EXPECT_EQ(f.Row(3), (std::vector<uint32_t>{C, C, C, D, D, D}));
}

TEST(BitmapBltTest, RepeatingFillWrapsAndScales) {
  BltFixture f;
  f.source.clipped = false;
  f.source.deviceToBitmap.a = 0x8000;    // twice as large horizontally
  f.source.deviceToBitmap.tx = 0x10000;  // starts at the bitmap's column 1
  // Columns advance by half a bitmap pixel from 1.0: 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 wrap to 1, 1, 0,
  // 0, 1, 1. Device row 1 is bitmap row 1 and row 2 wraps to row 0. Row 0 lies outside the
  // rectangle and keeps the background.
  ASSERT_TRUE(f.Blt(SRECT{0, 6, 1, 4}));
  const uint32_t A = 0xFF0000AA, B = 0xFF0000BB, C = 0xFF0000CC, D = 0xFF0000DD, G = BltFixture::kBack;
  EXPECT_EQ(f.Row(0), (std::vector<uint32_t>{G, G, G, G, G, G}));
  EXPECT_EQ(f.Row(1), (std::vector<uint32_t>{D, D, C, C, D, D}));
  EXPECT_EQ(f.Row(2), (std::vector<uint32_t>{B, B, A, A, B, B}));
  EXPECT_EQ(f.Row(3), (std::vector<uint32_t>{D, D, C, C, D, D}));
}

TEST(BitmapBltTest, TransparentBitmapsCompositeAndPartlyClearEdgesBlend) {
  BltFixture f;
  f.pixels[0] = 0x00000000;
  f.pixels[1] = 0x80400000;
  f.pixels[2] = 0x00000000;
  f.pixels[3] = 0x80400000;
  f.source.transparent = true;
  f.source.deviceToBitmap.tx = -(1 << 16);
  // Columns 0 and 1 take the clear pixel, column 2 the half-transparent one, and column 3 the same
  // one again by clamping, so extended edge pixels are blended too. Green keeps 255 x 128 >> 8 =
  // 0x7F. Columns 4 and 5 are outside the rectangle.
  ASSERT_TRUE(f.Blt(SRECT{0, 4, 0, 1}));
  const uint32_t G = BltFixture::kBack, M = 0xFF407F00;  // red over green
  EXPECT_EQ(f.Row(0), (std::vector<uint32_t>{G, G, M, M, G, G}));
}

TEST(BitmapBltTest, RefusesWhatTheFastPathCannotDraw) {
  struct Case {
    const char* name;
    // Each change is applied to a fixture that would otherwise be drawn, so the refusal comes from
    // that change. The lambdas must stay free of captures to convert to this plain function
    // pointer.
    void (*change)(BltFixture&);
  } cases[] = {
      {"rotation", [](BltFixture& f) { f.source.deviceToBitmap.b = 0x100; }},
      {"mirrored", [](BltFixture& f) { f.source.deviceToBitmap.a = -0x10000; }},
      {"smoothed", [](BltFixture& f) { f.source.smooth = true; }},
      {"colour map", [](BltFixture& f) { f.source.hasColorMap = true; }},
      {"vertical step", [](BltFixture& f) { f.info.yStep = 0x100; }},
      {"16-bit with alpha",
       [](BltFixture& f) {
         f.source.bitmapType = kBitmap16Bit;
         f.source.transparent = true;
       }},
      {"indexed below 8 bits", [](BltFixture& f) { f.source.bitmapType = kBitmap4Bit; }},
      {"no depth", [](BltFixture& f) { f.dest.pixelFormat = 1; }},
      {"no pixels", [](BltFixture& f) { f.dest.bits = nullptr; }},
  };
  for (const Case& c : cases) {
    BltFixture f;
    c.change(f);
    EXPECT_FALSE(f.Blt(SRECT{0, 6, 0, 4})) << c.name;
    // The rectangle covers the whole target, so a refusal that came after drawing had begun would
    // show here.
    EXPECT_EQ(f.Row(0)[0], BltFixture::kBack) << c.name;
  }
  BltFixture outside;
  EXPECT_TRUE(outside.Blt(SRECT{-10, 100, -10, 100}));  // cut to the target
  // Device pixel (5, 3) lies beyond the 2 x 2 bitmap both ways and clamps to its last pixel, D.
  EXPECT_EQ(outside.Row(3)[5], 0xFF0000DDu);
}

// Placements of a 5 x 4 bitmap of distinct opaque pixels (32-bit, and 8-bit through its
// palette) into a 16 x 12 target, each against the pixel every device pixel should take: the
// source column and row of its 16.16 position (start plus whole steps), clamped to the
// bitmap for clipped fills and wrapped for repeating ones. The placements cover the one-call
// copy of 1:1 rectangles (target rows back to back or not), rectangles partly outside the
// bitmap, and vertical enlargement, where rows of one source row repeat the row above.
TEST(BitmapBltTest, EveryPlacementTakesTheSourcePixelOfItsPosition) {
  constexpr int kW = 5, kH = 4, kTargetW = 16, kTargetH = 12;
  std::vector<uint32_t> bitmap(kW * kH), palette(256);
  std::vector<uint8_t> indexed(kW * kH);
  for (int i = 0; i < kW * kH; ++i) {
    // The channels never carry into each other or into alpha: at the last pixel, i = 19, they
    // reach 191, 211 and 231. All twenty colours are distinct, so a wrong source pixel cannot pass
    // unnoticed.
    bitmap[size_t(i)] = 0xFF000000u | uint32_t(i * 0x0A0B0C + 0x010203);
    // Indices run from 3 to 136 without repeats, and each one's palette entry is the colour of the
    // same 32-bit pixel. Both depths therefore share one expected picture, taken from bitmap.
    indexed[size_t(i)] = uint8_t(i * 7 + 3);
    palette[indexed[size_t(i)]] = bitmap[size_t(i)];
  }
  struct Case {
    const char* name;
    int32_t a, d, tx, ty;  // device to bitmap, 16.16
    SRECT rect;
    bool clipped;
    bool eightBit;
    int32_t targetRowBytes;  // the target's rows back to back (kW x 4 wide) or wider
  } cases[] = {
      {"1:1 inside, rows back to back", 0x10000, 0x10000, 0, 0, {0, 5, 0, 4}, true, false, kW * 4},
      {"1:1 inside, rows apart", 0x10000, 0x10000, 0x10000, 0x10000, {2, 5, 3, 6}, true, false, kTargetW * 4},
      {"1:1 half a pixel in", 0x10000, 0x10000, 0x8000, 0x18000, {0, 4, 0, 2}, true, false, kTargetW * 4},
      {"1:1 past every edge", 0x10000, 0x10000, -(3 << 16), -(2 << 16), {0, 16, 0, 12}, true, false, kTargetW * 4},
      {"1:1 repeating past the edges",
       0x10000,
       0x10000,
       -(3 << 16),
       -(2 << 16),
       {0, 16, 0, 12},
       false,
       false,
       kTargetW * 4},
      {"enlarged 1.5 times, clipped", 0xAAAA, 0xAAAA, 0, 0, {0, 16, 0, 12}, true, false, kTargetW * 4},
      {"enlarged 3 times, clipped, cut at both sides",
       0x5555,
       0x5555,
       -(1 << 16),
       -0x8000,
       {0, 16, 0, 12},
       true,
       false,
       kTargetW * 4},
      {"enlarged 2.5 times, repeating", 0x6666, 0x6666, 0x3000, 0x7000, {0, 16, 0, 12}, false, false, kTargetW * 4},
      {"enlarged vertically only, 8-bit", 0x10000, 0x4000, 0, 0, {0, 16, 0, 12}, true, true, kTargetW * 4},
      {"reduced, repeating, 8-bit", 0x18000, 0x18000, 0, 0, {0, 16, 0, 12}, false, true, kTargetW * 4},
  };
  for (const Case& c : cases) {
    // A target row of kW x 4 bytes makes the target exactly as wide as the bitmap, which is what
    // puts the copied rows back to back.
    const int32_t targetW = c.targetRowBytes / 4;
    std::vector<uint32_t> target(size_t(targetW) * kTargetH, BltFixture::kBack);
    BltInfo info;
    info.pixels = c.eightBit ? indexed.data() : reinterpret_cast<const uint8_t*>(bitmap.data());
    info.rowBytes = c.eightBit ? kW : kW * 4;
    info.colorTable = palette.data();
    info.width = kW;
    info.height = kH;
    RenderBlitTables tables;
    InitBlitTables(&tables);
    BitmapBltTarget dest{reinterpret_cast<uint8_t*>(target.data()), c.targetRowBytes, targetW, kTargetH, 0};
    BitmapBltSource source;
    source.info = &info;
    source.bitmapType = c.eightBit ? kBitmap8Bit : kBitmap32Bit;
    source.transparent = false;
    source.hasColorMap = false;
    source.smooth = false;
    source.clipped = c.clipped;
    source.deviceToBitmap = MATRIX{c.a, 0, 0, c.d, c.tx, c.ty};
    source.deviceOrigin = SPOINT{0, 0};
    ASSERT_TRUE(BitmapBltRect(&tables, &dest, &c.rect, &source)) << c.name;
    auto place = [&](int64_t v, int32_t n) {
      // The shift rounds down, also for negative positions: -0x8000 gives -1, not 0.
      const int64_t i = v >> 16;
      if (c.clipped) return int32_t(i < 0 ? 0 : (i >= n ? n - 1 : i));
      // The remainder of a negative number is negative in C++, hence the added n: column -3 of 5
      // gives -3 + 5 = 2.
      return int32_t(((i % n) + n) % n);
    };
    const SRECT& r = c.rect;
    const int32_t xmax = r.xmax < targetW ? r.xmax : targetW;
    for (int32_t y = 0; y < kTargetH; ++y) {
      for (int32_t x = 0; x < targetW; ++x) {
        uint32_t want = BltFixture::kBack;
        if (x >= r.xmin && x < xmax && y >= r.ymin && y < r.ymax) {
          // The position is computed in 16.16 steps, not from the ideal ratio, and that decides
          // edge columns. At 1.5 times the step is 0xAAAA, so column 3 is at 3 x 43690 = 131070,
          // just below 2 x 65536, and takes source column 1, not 2.
          const int64_t sx = int64_t(c.a) * r.xmin + c.tx + int64_t(x - r.xmin) * c.a;
          const int64_t sy = int64_t(c.d) * r.ymin + c.ty + int64_t(y - r.ymin) * c.d;
          want = bitmap[size_t(place(sy, kH) * kW + place(sx, kW))];
        }
        ASSERT_EQ(target[size_t(y * targetW + x)], want) << c.name << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
