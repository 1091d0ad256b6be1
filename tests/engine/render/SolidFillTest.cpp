// Solid fills: the premultiplied colour, the cached pixel written straight into the row,
// the RGBI writer form and compositing over a buffer; clip masks are prepared but never
// given a writer.
#include "render/RColor.h"

#include "FillTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SolidFill, PaintsItsPremultipliedColourInEachForm) {
  FillTestGlobals memory;
  ASSERT_TRUE(memory.ready);
  TestFillContext context(&memory.globals, 16, 4);
  RColor opaque{}, half{}, mask{};
  opaque.SetUp(&context);
  half.SetUp(&context);
  mask.SetUp(&context);
  EXPECT_EQ(context.LiveSlots(), 3);
  opaque.SetSolid(SRGB{200, 100, 50, 255});
  half.SetSolid(SRGB{200, 100, 50, 127});
  mask.kind = kRColorClipMask;
  EXPECT_FALSE(opaque.transparent);
  EXPECT_TRUE(half.transparent);
  EXPECT_EQ(PixelOf(half.colour), 0x7F643219u);  // each channel x 128 >> 8

  ASSERT_EQ(opaque.BuildCache(), 1);
  ASSERT_EQ(half.BuildCache(), 1);
  ASSERT_EQ(mask.BuildCache(), 1);
  EXPECT_EQ(opaque.drawIndex, 0);
  EXPECT_EQ(opaque.compositeIndex, 0);
  EXPECT_EQ(opaque.pixelKey, kRColorNoPixel);

  context.SetRow(2);
  opaque.DrawSlab(3, 6);
  EXPECT_EQ(context.At(2, 2), 0u);
  EXPECT_EQ(context.At(3, 2), 0xFFC86432u);
  EXPECT_EQ(context.At(5, 2), 0xFFC86432u);
  EXPECT_EQ(context.At(6, 2), 0u);
  DrawDitherSlab(&opaque, 8, 10);  // the RGBI writer form
  EXPECT_EQ(context.At(8, 2), 0xFFC86432u);
  EXPECT_EQ(context.At(9, 2), 0xFFC86432u);

  RGBI below[2] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  half.CompositeSlab(0, 2, below);
  EXPECT_EQ(PixelOf(below[0]), 0xFF643219u);
  EXPECT_EQ(PixelOf(below[1]), 0xFFE4B299u);  // c + (255 x 129 >> 8)
  // A solid colour is the same at every pixel.
  EXPECT_EQ(PixelOf(half.PixelColor(5, 1)), 0x7F643219u);

  opaque.FreeCache();
  half.FreeCache();
  mask.FreeCache();
  EXPECT_EQ(context.LiveSlots(), 0);
}

}  // namespace
