// Blitters of every source format into 32-bit pixels and RGBI values, stepping, smoothing
// at clipped and repeating edges, compositing, video frames and the blitter tables.
#include "render/Blitters.h"

#include "FakeFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Pixel(const RGBI& c) {
  return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// A source bitmap in a vector, described by a BltInfo with a 1:1 step.
struct Source {
  Source(int type, int w, int h) : rowBytes(SBitmapCalcRowbytes(type, w)), bytes(size_t(rowBytes) * size_t(h)) {
    info.pixels = bytes.data();
    info.rowBytes = rowBytes;
    info.width = int16_t(w);
    info.height = int16_t(h);
    info.xStep = 0x10000;
    info.rightEdgeOffset = 0;
    info.bottomEdgeOffset = 0;
    for (int i = 0; i < 256; ++i) table[i] = 0;
    info.colorTable = table;
  }
  void Set32(int x, int y, uint32_t p) { std::memcpy(&bytes[size_t(y) * size_t(rowBytes) + 4 * size_t(x)], &p, 4); }
  void Set16(int x, int y, uint16_t p) { std::memcpy(&bytes[size_t(y) * size_t(rowBytes) + 2 * size_t(x)], &p, 2); }
  int32_t rowBytes;
  std::vector<uint8_t> bytes;
  uint32_t table[256];
  BltInfo info;
};

std::vector<uint32_t> Run32(Blt32Proc blt, const BltInfo& info, SPOINT pt, int count, uint32_t fill = 0xDEADBEEF) {
  std::vector<uint32_t> out(size_t(count), fill);
  blt(&info, &pt, count, out.data());
  return out;
}

std::vector<uint32_t> RunI(BltIProc blt, const BltInfo& info, SPOINT pt, int count) {
  std::vector<RGBI> out(size_t(count), RGBI{7, 7, 7, 7});
  blt(&info, &pt, count, out.data());
  std::vector<uint32_t> pixels;
  for (const RGBI& c : out) pixels.push_back(Pixel(c));
  return pixels;
}

TEST(BlitterTest, SixteenBitExpansion) {
  struct Case {
    uint16_t in;
    uint32_t out;
  } cases[] = {{0xFFFF, 0xFFFFFFFF}, {0x0000, 0xFF000000}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00},
               {0x001F, 0xFF0000FF}, {0x8410, 0xFF848284}, {0x0821, 0xFF080408}};
  Source s(kBitmap16Bit, 1, 1);
  for (const Case& c : cases) {
    s.Set16(0, 0, c.in);
    EXPECT_EQ(Run32(Blt16to32, s.info, {0, 0}, 1)[0], c.out) << std::hex << c.in;
    EXPECT_EQ(RunI(Blt16toI, s.info, {0, 0}, 1)[0], c.out) << std::hex << c.in;
  }
}

TEST(BlitterTest, EveryTypeThroughTheTables) {
  RenderBlitTables tables;
  InitBlitTables(&tables);
  FakeFrame frame;
  // Each case: a 2 x 1 bitmap and the two pixels expected from the direct and RGBI blitters
  // (0 for a direct table entry that is absent).
  struct Case {
    int type;
    std::vector<uint8_t> row;
    bool hasDirect;
    uint32_t direct[2];
    uint32_t rgbi[2];
  } cases[] = {
      {kBitmap1Bit, {0xC0, 0, 0, 0}, false, {0, 0}, {0, 0}},
      {kBitmap2Bit, {0xE4, 0, 0, 0}, false, {0, 0}, {0, 0}},
      {kBitmap4Bit, {0x12, 0, 0, 0}, false, {0, 0}, {0, 0}},
      {kBitmap8Bit, {1, 2, 0, 0}, true, {0xFF102030, 0xFF000000}, {0x80102030, 0x00000000}},
      {kBitmap16Bit, {0x00, 0xF8, 0x1F, 0x00}, true, {0xFFFF0000, 0xFF0000FF}, {0xFFFF0000, 0xFF0000FF}},
      {kBitmap32Bit,
       {0x33, 0x22, 0x11, 0x80, 0x01, 0x02, 0x03, 0xFF},
       true,
       {0x80112233, 0xFF030201},
       {0x80112233, 0xFF030201}},
      {kBitmapVideo, {}, true, {0xFF000500, 0xFF000600}, {0xFF000500, 0xFF000600}},
      {kBitmap24Bit, {1, 2, 3, 4, 5, 6, 0, 0}, false, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Source s(c.type, 2, 1);
    std::copy(c.row.begin(), c.row.end(), s.bytes.begin());
    s.table[1] = 0x80102030;  // partly transparent entry
    s.table[2] = 0x00000000;
    if (c.type == kBitmapVideo) {
      s.info.pixels = nullptr;
      s.info.videoDecompressor = &frame;
      s.info.width = 16;
    }
    SPOINT start{c.type == kBitmapVideo ? 5 << 16 : 0, 0};
    ASSERT_EQ(tables.direct32[c.type] != nullptr, c.hasDirect);
    if (c.hasDirect) {
      auto out = Run32(tables.direct32[c.type], s.info, start, 2);
      EXPECT_EQ(out[0], c.direct[0]);
      EXPECT_EQ(out[1], c.direct[1]);
    }
    ASSERT_NE(tables.rgbi[c.type], nullptr);
    auto out = RunI(tables.rgbi[c.type], s.info, start, 2);
    EXPECT_EQ(out[0], c.rgbi[0]);
    EXPECT_EQ(out[1], c.rgbi[1]);
  }
  EXPECT_EQ(tables.smooth32[kBitmap32Bit], &Blt32to32Smooth);
  EXPECT_EQ(tables.smooth32[kBitmap16Bit], nullptr);
  EXPECT_EQ(tables.smoothRgbi[kBitmap8Bit], nullptr);
  EXPECT_EQ(tables.smoothRgbi[kBitmap24Bit], &Blt24toISmooth);
  EXPECT_EQ(tables.background[0], &GetBackground32);
  EXPECT_EQ(PixelFormatDepth(0), 32);
  EXPECT_EQ(PixelFormatDepth(1), 0);
}

// A 4 x 2 bitmap whose pixel (x, y) is 0xFF0000yx.
Source Gradient32() {
  Source s(kBitmap32Bit, 4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) s.Set32(x, y, 0xFF000000u | uint32_t(y << 4) | uint32_t(x));
  return s;
}

TEST(BlitterTest, SteppingAndTheFinalPosition) {
  Source s = Gradient32();
  struct Case {
    const char* name;
    int32_t xStep, yStep;
    SPOINT start;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"1:1", 0x10000, 0, {0x10000, 0}, {0xFF000001, 0xFF000002, 0xFF000003}},
      {"1:1 fractional start", 0x10000, 0, {0x18000, 0x10000}, {0xFF000011, 0xFF000012, 0xFF000013}},
      {"double size", 0x8000, 0, {0, 0}, {0xFF000000, 0xFF000000, 0xFF000001}},
      {"half size", 0x20000, 0, {0, 0x10000}, {0xFF000010, 0xFF000012, 0xFF000013}},  // clamped at the end
      {"diagonal", 0x10000, 0x10000, {0, 0}, {0xFF000000, 0xFF000011, 0xFF000012}},   // row clamped
      {"backwards", -0x10000, 0, {0x30000, 0}, {0xFF000003, 0xFF000002, 0xFF000001}},
      {"far outside", 0x10000, 0, {-0x500000, 0x900000}, {0xFF000010, 0xFF000010, 0xFF000010}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.info.xStep = c.xStep;
    s.info.yStep = c.yStep;
    SPOINT pt = c.start;
    std::vector<uint32_t> out(3);
    Blt32to32(&s.info, &pt, 3, out.data());
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(pt.x, c.start.x + 3 * c.xStep);
    EXPECT_EQ(pt.y, c.start.y + 3 * c.yStep);
    EXPECT_EQ(RunI(Blt32toI, s.info, c.start, 3), c.expected);
  }
}

// Long x-only runs: each pixel takes the column its own position falls in, clamped to the
// bitmap, however many pixels the blitter takes per step.
TEST(BlitterTest, LongScaledRunsTakeEachPixelsOwnColumn) {
  constexpr int kColumns = 37;
  Source s(kBitmap32Bit, kColumns, 1);
  for (int x = 0; x < kColumns; ++x) s.Set32(x, 0, 0xFF000000u | uint32_t(x * 0x010203));
  struct Case {
    int32_t xStep;
    int32_t startX;
    int count;
  } cases[] = {
      {0xAAAA, 0, 53},         {0x8000, 0x1234, 70}, {0x1C000, 0x8000, 19},  {0x5555, 0x4000, 111},
      {-0xAAAA, 0x24FFFF, 53}, {0x10001, 0, 40},     {0xAAAA, -0x30000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xStep);
    s.info.xStep = c.xStep;
    s.info.yStep = 0;
    std::vector<uint32_t> expected(size_t(c.count));
    int32_t x = c.startX;
    for (int i = 0; i < c.count; ++i, x += c.xStep) {
      int32_t column = x >> 16;
      column = column < 0 ? 0 : (column >= kColumns ? kColumns - 1 : column);
      expected[size_t(i)] = 0xFF000000u | uint32_t(column * 0x010203);
    }
    EXPECT_EQ(Run32(Blt32to32, s.info, {c.startX, 0}, c.count), expected);
  }
}

TEST(BlitterTest, UnpaintedTypesGiveTransparentBlackAndAdvance) {
  Source s(kBitmap4Bit, 4, 1);
  s.info.xStep = 0x8000;
  for (BltIProc blt : {BltXtoI, Blt24toI, Blt24toISmooth}) {
    SPOINT pt{0, 0};
    std::vector<RGBI> out(4, RGBI{9, 9, 9, 9});
    blt(&s.info, &pt, 4, out.data());
    for (const RGBI& c : out) EXPECT_EQ(Pixel(c), 0u);
    EXPECT_EQ(pt.x, 0x20000);
  }
  // A source without pixels paints nothing directly and transparent black as RGBI.
  Source empty(kBitmap32Bit, 4, 1);
  empty.info.pixels = nullptr;
  EXPECT_EQ(Run32(Blt32to32, empty.info, {0, 0}, 2)[0], 0xDEADBEEFu);
  EXPECT_EQ(RunI(Blt32toI, empty.info, {0, 0}, 2)[1], 0u);
}

TEST(BlitterTest, SmoothingAtClippedAndRepeatingEdges) {
  // Row 0: black, white (opaque); row 1 the same.
  Source s(kBitmap32Bit, 2, 2);
  for (int y = 0; y < 2; ++y) {
    s.Set32(0, y, 0xFF000000);
    s.Set32(1, y, 0xFFFFFFFF);
  }
  s.info.xStep = 0x8000;
  // Halfway between column 1 and what follows it.
  SPOINT at{0x18000, 0};
  s.info.rightEdgeOffset = 0;  // clipped: the edge pixel repeats
  EXPECT_EQ(Run32(Blt32to32Smooth, s.info, at, 1)[0], 0xFFFFFFFFu);
  EXPECT_EQ(RunI(Blt32toISmooth, s.info, at, 1)[0], 0xFFFFFFFFu);
  s.info.rightEdgeOffset = 1 - 2;  // repeating: column 0 follows the last one
  s.info.bottomEdgeOffset = s.rowBytes * (1 - 2);
  EXPECT_EQ(Run32(Blt32to32Smooth, s.info, at, 1)[0], 0xFF7F7F7Fu);
  EXPECT_EQ(RunI(Blt32toISmooth, s.info, at, 1)[0], 0xFF7F7F7Fu);
  // A quarter of the way from column 0 to 1: weights 192 and 64.
  EXPECT_EQ(Run32(Blt32to32Smooth, s.info, {0x4000, 0}, 1)[0], 0xFF3F3F3Fu);

  // Vertical: row 0 transparent, row 1 opaque red, sampled halfway down.
  Source v(kBitmap32Bit, 1, 2);
  v.Set32(0, 0, 0x00000000);
  v.Set32(0, 1, 0xFFFF0000);
  v.info.rightEdgeOffset = 0;
  EXPECT_EQ(Run32(Blt32to32Smooth, v.info, {0, 0x8000}, 1)[0], 0x7F7F0000u);
  // At the last row a clipped fill repeats it; a repeating one blends with row 0.
  EXPECT_EQ(Run32(Blt32to32Smooth, v.info, {0, 0x18000}, 1)[0], 0xFFFF0000u);
  v.info.bottomEdgeOffset = -v.rowBytes;
  EXPECT_EQ(Run32(Blt32to32Smooth, v.info, {0, 0x18000}, 1)[0], 0x7F7F0000u);

  Source s16(kBitmap16Bit, 2, 1);
  s16.Set16(0, 0, 0x0000);
  s16.Set16(1, 0, 0x07E0);
  s16.info.rightEdgeOffset = 0;
  // Green 6-bit (0 + 63) x 128 >> 8 = 31, expanded (31 << 2) | (31 >> 4) = 125.
  EXPECT_EQ(RunI(Blt16toISmooth, s16.info, {0x8000, 0}, 1)[0], 0xFF007D00u);
}

TEST(BlitterTest, CompositeBlittersKeepReplaceOrBlend) {
  Source s(kBitmap32Bit, 3, 1);
  s.Set32(0, 0, 0x00000000);
  s.Set32(1, 0, 0xFF112233);
  s.Set32(2, 0, 0x80400000);  // half-transparent premultiplied red
  std::vector<uint32_t> dst = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  SPOINT pt{0, 0};
  CompositeBlt32To32A(&s.info, &pt, 3, dst.data());
  EXPECT_EQ(dst[0], 0xFF0000FFu);
  EXPECT_EQ(dst[1], 0xFF112233u);
  // 0x80400000 + (0xFF0000FF x 128 >> 8) per lane: alpha 0x80 + 0x7F, blue 0x7F.
  EXPECT_EQ(dst[2], 0xFF40007Fu);

  Source i8(kBitmap8Bit, 3, 1);
  i8.bytes[0] = 0;
  i8.bytes[1] = 1;
  i8.bytes[2] = 2;
  i8.table[0] = 0x00000000;
  i8.table[1] = 0xFF112233;
  i8.table[2] = 0x80400000;
  std::vector<uint32_t> dst8 = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  pt = {0, 0};
  CompositeBlt8To32A(&i8.info, &pt, 3, dst8.data());
  EXPECT_EQ(dst8, dst);
}

TEST(BlitterTest, VideoFramesByRowScratchOrPixel) {
  FakeFrame frame;
  BltInfo info;
  info.width = 64;
  info.height = 64;
  info.videoDecompressor = &frame;
  info.xStep = 0x10000;
  // 1:1: straight into the destination in one request.
  auto out = Run32(BltCodecto32, info, {3 << 16, 7 << 16}, 3);
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000307, 0xFF000407, 0xFF000507}));
  EXPECT_EQ(frame.rowCalls, 1);
  // Scaled: one row fetch into the scratch buffer, reused for the same line.
  info.xStep = 0x8000;
  out = Run32(BltCodecto32, info, {2 << 16, 1 << 16}, 4);
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000201, 0xFF000201, 0xFF000301, 0xFF000301}));
  EXPECT_EQ(frame.rowCalls, 2);
  Run32(BltCodecto32, info, {2 << 16, 1 << 16}, 4);
  EXPECT_EQ(frame.rowCalls, 2);
  EXPECT_EQ(RunI(BltCodectoI, info, {2 << 16, 1 << 16}, 4),
            (std::vector<uint32_t>{0xFF000201, 0xFF000201, 0xFF000301, 0xFF000301}));
  EXPECT_EQ(frame.allocator.live(), 0);
  // A y step asks pixel by pixel.
  info.xStep = 0x10000;
  info.yStep = 0x10000;
  out = Run32(BltCodecto32, info, {0, 0}, 2);
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000000, 0xFF000101}));
  EXPECT_EQ(frame.singleCalls, 2);
  // Positions outside the frame ask only for pixels inside it.
  BltInfo small = info;
  small.width = 4;
  small.height = 2;
  small.yStep = 0;
  EXPECT_EQ(Run32(BltCodecto32, small, {-(2 << 16), 9 << 16}, 3),
            (std::vector<uint32_t>{0xFF000001, 0xFF000001, 0xFF000001}));
  EXPECT_EQ(RunI(BltCodectoI, small, {3 << 16, 0}, 3), (std::vector<uint32_t>{0xFF000300, 0xFF000300, 0xFF000300}));
  small.yStep = 0x10000;
  EXPECT_EQ(Run32(BltCodecto32, small, {5 << 16, -(1 << 16)}, 2), (std::vector<uint32_t>{0xFF000300, 0xFF000300}));
  // Without a decompressor: direct form untouched, RGBI form zeroed.
  info.videoDecompressor = nullptr;
  EXPECT_EQ(Run32(BltCodecto32, info, {0, 0}, 1)[0], 0xDEADBEEFu);
  EXPECT_EQ(RunI(BltCodectoI, info, {0, 0}, 1)[0], 0u);
  // A refused temporary row leaves transparent black.
  info.videoDecompressor = &frame;
  info.yStep = 0;
  frame.allocator.RefuseAll(true);
  EXPECT_EQ(RunI(BltCodectoI, info, {0, 0}, 2)[1], 0u);
}

}  // namespace
