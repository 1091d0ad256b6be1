// Script-made images: creation limits, lifetime, and every pixel operation checked against a
// reference written here from the behaviour's description (plain loops over straight colours).
#include "render/ColorTransform.h"
#include "render/PlatformBitBuffer.h"
#include "render/SurfaceImage.h"
#include "render/SurfacePixels.h"

#include "FillTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <utility>
#include <vector>

namespace {

// Straight channels of an 0xAARRGGBB colour, in the order alpha, red, green, blue.
int Channel(uint32_t argb, int i) { return int((argb >> (24 - 8 * i)) & 0xFF); }

// The arguments are not masked, so each must lie in 0 to 255: a larger value would spill into the
// channel above it. The casts come before the shifts because an alpha of 128 or more shifted by 24
// does not fit a signed int.
uint32_t Argb(int a, int r, int g, int b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Premultiplication as arithmetic says it: c x a / 255, rounded half up.
uint32_t ReferencePremultiply(uint32_t argb) {
  const int a = Channel(argb, 0);
  // Adding 127 before dividing rounds to the nearest value: a channel of 255 at alpha 128 gives
  // (32640 + 127) / 255 = 128. At alpha 0 the result is 127 / 255 = 0, so the colour vanishes.
  auto p = [a](int c) { return (c * a + 127) / 255; };
  return Argb(a, p(Channel(argb, 1)), p(Channel(argb, 2)), p(Channel(argb, 3)));
}

// Fixture that owns the images a test makes and checks that releasing them gives back all their
// memory. Helpers read a pixel either as stored (Raw, Snapshot) or converted back to straight
// colour (Straight); comparing one kind with the other is wrong for a transparent image with
// partial alpha.
class SurfaceImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.ready);
    // The baseline is taken once the globals are ready, so their own allocations do not count as
    // leaks.
    liveBefore = memory.main.live();
  }
  void TearDown() override {
    // Drops the reference each image got when it was made. A viewer reference still held here
    // would keep the image alive and fail the count below.
    for (SurfaceImage* image : images) image->Release(nullptr);
    // Has to run after the releases and before the count, because a chunk that is empty but still
    // held would show up as a live allocation.
    memory.globals.chunkMediator.FreeEmpties();
    EXPECT_EQ(memory.main.live(), liveBefore);
  }

  // Creation can give null or a record that is not valid. A record is kept in the list even when
  // invalid, since it still has to be released.
  SurfaceImage* Image(int w, int h, bool transparent, uint32_t fill = 0) {
    SurfaceImage* image = SurfaceImage::Create(&memory.globals, w, h, transparent, fill);
    if (image) images.push_back(image);
    return image;
  }
  // Every pixel stored as given (the test owns premultiplication).
  SurfaceImage* RandomImage(int w, int h, bool transparent, std::mt19937* random,
                            const std::vector<uint32_t>& palette) {
    // The size must be a valid one and the palette must not be empty. For a transparent image the
    // palette has to hold premultiplied colours, because they are written without conversion.
    SurfaceImage* image = Image(w, h, transparent);
    for (int y = 0; y < h; ++y) {
      // The raw output of mt19937 is fixed by the standard, so a given seed draws the same picture
      // on each run.
      for (int x = 0; x < w; ++x) Raw(image, x, y) = palette[(*random)() % palette.size()];
    }
    return image;
  }
  // Gives a writable reference into the pixel memory, with no bounds check. The index counts whole
  // pixels, not bytes.
  static uint32_t& Raw(SurfaceImage* image, int x, int y) { return image->buffer->RowAddress(y)[x]; }
  static uint32_t Straight(const SurfaceImage* image, int x, int y) {
    return GetPixel(image->buffer, x, y, image->transparent != 0);
  }
  // Copies the pixels row by row, so pixel (x, y) ends up at index y * width + x whatever the
  // spacing of the rows in memory. The reference loops below rely on that layout.
  static std::vector<uint32_t> Snapshot(const SurfaceImage* image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < image->Height(); ++y) {
      for (int x = 0; x < image->Width(); ++x) out.push_back(image->buffer->RowAddress(y)[x]);
    }
    return out;
  }

  FillTestGlobals memory;
  int liveBefore = 0;
  // Each entry stands for one reference, which TearDown releases. An image obtained without
  // Image() must be added by hand.
  std::vector<SurfaceImage*> images;
};

TEST_F(SurfaceImageTest, SidesOutsideTheRangeGiveAnInvalidImage) {
  struct Case {
    int w, h;
    bool valid;
  };
  // Both limits are inclusive, 1 and 2880, and each side is checked on its own. A bad size still
  // has to return a record, which is why the pointer is asserted before Valid() is asked.
  const Case cases[] = {{1, 1, true},  {2880, 1, true}, {1, 2880, true}, {2881, 1, false}, {1, 2881, false},
                        {0, 5, false}, {5, 0, false},   {-3, 5, false},  {5, -1, false}};
  for (const Case& c : cases) {
    SurfaceImage* image = Image(c.w, c.h, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Valid(), c.valid) << c.w << " x " << c.h;
  }
}

TEST_F(SurfaceImageTest, TheLargestImageCanBeMade) {
  SurfaceImage* image = Image(2880, 2880, false, 0x123456);
  ASSERT_TRUE(image->Valid());
  // The last pixel of the last row shows that the whole area is backed by memory. The fill has no
  // alpha, and the opaque image supplies 0xFF.
  EXPECT_EQ(Raw(image, 2879, 2879), 0xFF123456u);
}

TEST_F(SurfaceImageTest, ARefusedAllocationLeavesAnInvalidImage) {
  SurfaceImage* made = SurfaceImage::Create(&memory.globals, 10, 10, true, 0);
  ASSERT_NE(made, nullptr);
  images.push_back(made);
  memory.main.RefuseAfter(memory.main.allocs() + 1);  // the image record is had, the pixels not
  SurfaceImage* image = SurfaceImage::Create(&memory.globals, 10, 10, true, 0);
  // Passing -1 lifts the refusal, so that later allocations work again.
  memory.main.RefuseAfter(-1);
  if (image) images.push_back(image);
  // Either outcome is accepted, no record at all or a record without pixels, so the test does not
  // depend on which allocation was the one refused.
  EXPECT_TRUE(image == nullptr || !image->Valid());
}

TEST_F(SurfaceImageTest, CreationFillsWithTheColourAsStored) {
  // A transparent image stores the premultiplied form: red 255 at alpha 128 becomes 128, or 0x80.
  // The opaque image on the next line forces alpha to 0xFF and leaves red whole, and a transparent
  // fill with alpha 0 is stored as plain 0.
  EXPECT_EQ(Raw(Image(2, 2, true, 0x80FF0000), 1, 1), 0x80800000u);
  EXPECT_EQ(Raw(Image(2, 2, false, 0x00FF0000), 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Raw(Image(2, 2, true, 0x00FF0000), 0, 0), 0u);
}

TEST_F(SurfaceImageTest, CloneCopiesPixelsAndTransparency) {
  std::mt19937 random(7);
  SurfaceImage* source = RandomImage(5, 4, true, &random, {0x80400000, 0xFF00FF00, 0});
  SurfaceImage* copy = SurfaceImage::Clone(&memory.globals, source);
  // Clone does not go through Image(), so the copy is added to the list here to be released in
  // TearDown.
  images.push_back(copy);
  ASSERT_TRUE(copy->Valid());
  EXPECT_EQ(copy->transparent, 1);
  EXPECT_EQ(Snapshot(copy), Snapshot(source));
}

TEST_F(SurfaceImageTest, DisposeLeavesAnInvalidImageWhoseOperationsDoNothing) {
  SurfaceImage* image = Image(4, 4, true, 0xFF000000);
  SurfaceImage* other = Image(4, 4, true, 0xFFFFFFFF);
  // Dispose gives up the pixels but not the record: the image stays in the list, can still be
  // asked for its size, and is released later like the others.
  image->Dispose();
  EXPECT_FALSE(image->Valid());
  EXPECT_EQ(image->Width(), 0);
  SRECT changed;
  // The order of the fields is xmin, xmax, ymin, ymax, with the upper ends exclusive, so this
  // covers columns and rows 0 to 3.
  const SRECT all{0, 4, 0, 4};
  const SPOINT origin{0, 0};
  // The disposed image is tried first as the target and then as the source. Both calls must also
  // write an empty rectangle, so that a caller does not report a change that never took place.
  image->CopyPixels(other, &all, &origin, &changed);
  EXPECT_TRUE(RectIsEmpty(&changed));
  other->CopyPixels(image, &all, &origin, &changed);
  EXPECT_TRUE(RectIsEmpty(&changed));
  EXPECT_FALSE(image->FloodFill(0, 0, 0xFF00FF00, &changed));
  EXPECT_FALSE(image->HitTest(0, &origin, &origin));
  SRECT bounds;
  EXPECT_FALSE(image->FindColorBounds(0xFFFFFFFF, 0, &bounds, true));
}

TEST_F(SurfaceImageTest, ViewersHearOfChangedRectanglesUntilRemoved) {
  // The callback below captures nothing, so it can reach this list only because the list is
  // static. Being static it also outlives the test body, hence the clear before use.
  static std::vector<std::pair<void*, SRECT>> heard;
  heard.clear();
  SurfaceImage* image = Image(8, 8, true);
  image->viewerDirty = [](void* viewer, const SRECT* rect) { heard.emplace_back(viewer, *rect); };
  int a = 0, b = 0;
  image->AddRef(&a);
  image->AddRef(&b);
  // One reference from creation plus one for each of the two viewers.
  EXPECT_EQ(image->refCount, 3);
  const SRECT r{1, 3, 2, 4};
  image->AddDirtyRect(&r);
  ASSERT_EQ(heard.size(), 2u);
  // Releasing with a viewer's pointer drops its reference and also stops its notices, so the next
  // dirty rectangle reaches only the other viewer.
  image->Release(&a);
  heard.clear();
  image->AddDirtyRect(&r);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, &b);
  EXPECT_EQ(heard[0].second.xmin, 1);
  image->Release(&b);
  EXPECT_EQ(image->refCount, 1);
}

TEST(SurfacePixelsTest, PremultiplyMatchesRoundedArithmeticOnEveryAlpha) {
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // The three colour channels take different values from the same counter, so a mix-up between
      // channels shows as well as a rounding error.
      const uint32_t argb = Argb(a, c, 255 - c, c / 2);
      ASSERT_EQ(PreMultiplyPixel(argb), a == 0 ? 0u : ReferencePremultiply(argb)) << a << " " << c;
    }
  }
}

TEST(SurfacePixelsTest, UnmultiplyRestoresTheStraightColourOnEveryAlpha) {
  EXPECT_EQ(UnMultiplyColor(0), 0u);
  // With alpha 0 there is nothing to divide by and the colour cannot be recovered, so leftover
  // colour bits are dropped.
  EXPECT_EQ(UnMultiplyColor(0x00123456), 0u);
  EXPECT_EQ(UnMultiplyColor(0xFF123456), 0xFF123456u);
  EXPECT_EQ(UnMultiplyColor(0x80800000), 0x80FF0000u);
  for (int a = 1; a < 256; ++a) {
    // A premultiplied channel cannot exceed its alpha, so this range covers each valid pair of
    // channel and alpha.
    for (int c = 0; c <= a; ++c) {
      const uint32_t got = UnMultiplyColor(Argb(a, c, c, c));
      const double exact = c * 255.0 / a;
      ASSERT_EQ(Channel(got, 0), a);
      // The reciprocal is kept in 8.8 and truncated: within half a step beyond rounding.
      ASSERT_LT(std::fabs(Channel(got, 1) - exact), 1.5) << a << " " << c;
    }
    // Channels above alpha (pixels not made by premultiplying) saturate instead of
    // spilling into the next channel.
    ASSERT_EQ(Channel(UnMultiplyColor(Argb(a, 255, 0, 255)), 1), 255);
    // Blue sits just below green in the word. If blue ran past 255 its carry would land in green,
    // which must stay 0 here.
    ASSERT_EQ(Channel(UnMultiplyColor(Argb(a, 255, 0, 255)), 2), 0);
  }
}

TEST_F(SurfaceImageTest, SetPixelStoresPremultipliedAndGetPixelReadsStraight) {
  SurfaceImage* transparent = Image(3, 3, true);
  SurfaceImage* opaque = Image(3, 3, false);
  SRECT changed;
  SetPixel(transparent->buffer, 1, 2, true, PixelToSRGB(0x80FF0000), &changed);
  EXPECT_EQ(Raw(transparent, 1, 2), 0x80800000u);
  EXPECT_EQ(Straight(transparent, 1, 2), 0x80FF0000u);
  // A single pixel reports a rectangle one unit wide and high: the upper ends are exclusive, so
  // (1, 2) gives x 1 to 2 and y 2 to 3.
  EXPECT_EQ(changed.xmin, 1);
  EXPECT_EQ(changed.xmax, 2);
  EXPECT_EQ(changed.ymin, 2);
  EXPECT_EQ(changed.ymax, 3);
  // The given alpha of 0x10 is ignored in an opaque image. Null is accepted when the caller does
  // not need the changed rectangle.
  SetPixel(opaque->buffer, 0, 0, false, PixelToSRGB(0x1000FF00), nullptr);
  EXPECT_EQ(Straight(opaque, 0, 0), 0xFF00FF00u);
  const std::vector<uint32_t> before = Snapshot(opaque);
  // One point just past each edge, then one at the integer limits. All must be rejected before an
  // address is formed from them.
  for (SPOINT p : {SPOINT{-1, 0}, SPOINT{3, 0}, SPOINT{0, 3}, SPOINT{0, -1}, SPOINT{INT32_MIN, INT32_MAX}}) {
    SetPixel(opaque->buffer, p.x, p.y, false, PixelToSRGB(0xFFFFFFFF), nullptr);
  }
  EXPECT_EQ(Snapshot(opaque), before);
}

// The colour transform on one straight channel: red and green divide truncating toward
// zero, blue and alpha shift (rounding toward minus infinity); the sum is clamped.
int ReferenceTransform(int value, int multiplier, int offset, bool divides) {
  const double scaled = value * multiplier / 256.0;
  // The two roundings differ only for negative products. A value of 1 times -100 is -0.39 after
  // the division: truncating gives 0 and the shift gives -1, so an offset of 100 yields 100 in red
  // but 99 in blue.
  const int product = int(divides ? std::trunc(scaled) : std::floor(scaled));
  const int v = product + offset;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

TEST_F(SurfaceImageTest, ColourTransformsWithNegativeTermsFollowEachChannelsRounding) {
  struct Case {
    int16_t mul[4];  // alpha, red, green, blue
    int16_t add[4];
  };
  // Multipliers are in 256ths, so 256 means unchanged. The rows cover offsets alone, negative
  // multipliers, a mixture of signs, a constant result from zero multipliers, and multipliers
  // above 256 that reach the upper clamp. In the second row, alpha 255 gives floor(-99.6) = -100,
  // and adding 255 leaves 155.
  const Case cases[] = {
      {{256, 256, 256, 256}, {0, -40, -300, -1}},   {{-100, -100, -100, -100}, {255, 200, 100, 255}},
      {{128, -1, -255, 77}, {-10, 255, 300, -128}}, {{0, 0, 0, 0}, {12, 34, 56, 78}},
      {{512, 300, 257, -256}, {-255, 0, 0, 255}},
  };
  // There are seven colours because the image is seven pixels wide; the loops below use the same
  // number.
  const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0xFF7F3F01, 0x80FF8001, 0x01FFFFFF, 0x00000000, 0xC0123456};
  for (bool transparent : {false, true}) {
    for (const Case& c : cases) {
      SurfaceImage* image = Image(7, 1, transparent);
      for (int x = 0; x < 7; ++x) SetPixel(image->buffer, x, 0, transparent, PixelToSRGB(colours[x]), nullptr);
      std::vector<uint32_t> expected;
      for (int x = 0; x < 7; ++x) {
        // The reference starts from the colour read back, not from the one written. Storing at low
        // alpha loses detail (at alpha 1 a channel can only be 0 or 1), and the transform sees
        // just what is stored.
        const uint32_t before = Straight(image, x, 0);
        int out[4];
        for (int i = 0; i < 4; ++i) {
          out[i] = ReferenceTransform(Channel(before, i), c.mul[i], c.add[i], i == 1 || i == 2);
        }
        // The alpha terms have no effect on an opaque image.
        if (!transparent) out[0] = 255;
        expected.push_back(transparent ? ReferencePremultiply(Argb(out[0], out[1], out[2], out[3]))
                                       : Argb(out[0], out[1], out[2], out[3]));
      }
      ColorTransform cx;
      cx.alphaMul = c.mul[0], cx.redMul = c.mul[1], cx.greenMul = c.mul[2], cx.blueMul = c.mul[3];
      cx.alphaAdd = c.add[0], cx.redAdd = c.add[1], cx.greenAdd = c.add[2], cx.blueAdd = c.add[3];
      // Called after the terms are set by hand, so that the flags are worked out from the final
      // values.
      cx.CalcFlags();
      // Larger than the image on each side, so the transform has to clip it.
      const SRECT all{-5, 100, -5, 100};
      PerformColorTransform(image->buffer, &all, &cx, transparent);
      EXPECT_EQ(Snapshot(image), expected) << "transparent " << transparent << " mul " << c.mul[1];
    }
  }
}

TEST_F(SurfaceImageTest, AnIdentityTransformChangesNothing) {
  SurfaceImage* image = Image(2, 2, true, 0x80402010);
  // The comparison is on stored pixels, so unmultiplying and premultiplying again with a rounding
  // difference would be noticed.
  const std::vector<uint32_t> before = Snapshot(image);
  ColorTransform cx;
  cx.Clear();
  const SRECT all{0, 2, 0, 2};
  PerformColorTransform(image->buffer, &all, &cx, true);
  EXPECT_EQ(Snapshot(image), before);
}

TEST_F(SurfaceImageTest, FillRectFillsOnlyTheInsidePart) {
  struct Case {
    SRECT rect;
    int filled;
  };
  // The first case keeps columns and rows 0 and 1, hence 4 pixels. A rectangle with its ends
  // swapped or equal fills nothing. The one spanning the full integer range has a width that does
  // not fit 32 bits, yet must still fill one row of 4.
  const Case cases[] = {{{-2, 2, -2, 2}, 4}, {{3, 10, 3, 10}, 1}, {{0, 4, 0, 4}, 16},
                        {{5, 9, 0, 4}, 0},   {{2, 1, 0, 4}, 0},   {{INT32_MIN, INT32_MAX, 1, 2}, 4},
                        {{0, 4, 4, 4}, 0}};
  for (const Case& c : cases) {
    SurfaceImage* image = Image(4, 4, false, 0);
    FillRect(image->buffer, &c.rect, 0xFF00FF00);
    int filled = 0;
    for (uint32_t p : Snapshot(image)) filled += p == 0xFF00FF00u;
    EXPECT_EQ(filled, c.filled) << c.rect.xmin << "," << c.rect.xmax;
  }
}

TEST_F(SurfaceImageTest, MergeMixesStraightChannelsByEachMultiplier) {
  const int multipliers[] = {0, 128, 256};
  for (bool transparent : {false, true}) {
    for (int m : multipliers) {
      SurfaceImage* source = Image(3, 2, transparent, 0xC0F08010);
      SurfaceImage* target = Image(3, 2, transparent, 0x40204080);
      const uint32_t s = Straight(source, 0, 0);
      const uint32_t d = Straight(target, 0, 0);
      // Green runs opposite to red and blue, so swapped multipliers give a wrong colour. Alpha is
      // taken from the source throughout.
      const int32_t mults[4] = {m, 256 - m, m, 256};  // red, green, blue, alpha
      const int order[4] = {1, 2, 3, 0};              // their channels in Channel() order
      int out[4];
      for (int i = 0; i < 4; ++i) {
        const int ch = order[i];
        // Weights are in 256ths and apply to straight channels. In the opaque case with 128, red
        // is (32 * 128 + 240 * 128) / 256 = 136.
        out[ch] = (Channel(d, ch) * (256 - mults[i]) + Channel(s, ch) * mults[i]) / 256;
      }
      if (!transparent) out[0] = 255;
      const uint32_t expected = Argb(out[0], out[1], out[2], out[3]);
      const SRECT all{0, 3, 0, 2};
      // Starting one column in, the first two source columns land on columns 1 and 2 and the third
      // falls off the right edge. Column 0 must stay as it was, and the reported range is 1 to 3.
      const SPOINT at{1, 0};
      SRECT changed;
      target->Merge(source, &all, &at, mults, &changed);
      EXPECT_EQ(Straight(target, 0, 0), d) << "left of the point";
      EXPECT_EQ(Raw(target, 1, 1), transparent ? ReferencePremultiply(expected) : expected) << m;
      EXPECT_EQ(changed.xmin, 1);
      EXPECT_EQ(changed.xmax, 3);
    }
  }
}

TEST_F(SurfaceImageTest, MergeWithEveryMultiplier256CopiesAndWith0Keeps) {
  SurfaceImage* source = Image(2, 2, false, 0x123456);
  SurfaceImage* target = Image(2, 2, false, 0xABCDEF);
  const SRECT all{0, 2, 0, 2};
  const SPOINT origin{0, 0};
  SRECT changed;
  const int32_t none[4] = {0, 0, 0, 0};
  target->Merge(source, &all, &origin, none, &changed);
  EXPECT_EQ(Raw(target, 1, 1), 0xFFABCDEFu);
  // A weight of 256, not 255, takes the source whole: the target's share is then exactly 0.
  const int32_t all256[4] = {256, 256, 256, 256};
  target->Merge(source, &all, &origin, all256, &changed);
  EXPECT_EQ(Raw(target, 1, 1), 0xFF123456u);
}

TEST_F(SurfaceImageTest, CopyChannelMovesOneChannelForEveryPair) {
  const int codes[] = {kChannelRed, kChannelGreen, kChannelBlue, kChannelAlpha};
  const int position[] = {1, 2, 3, 0};  // Channel() index of each code
  const uint32_t sourceColour = 0x90C06030;
  const uint32_t targetColour = 0xFF112233;
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      SurfaceImage* source = Image(2, 2, false, sourceColour);
      SurfaceImage* target = Image(2, 2, true, targetColour);
      int out[4] = {Channel(targetColour, 0), Channel(targetColour, 1), Channel(targetColour, 2),
                    Channel(targetColour, 3)};
      // The source is opaque, so its given alpha of 0x90 is not kept and copying alpha from it
      // yields 255.
      out[position[to]] = Channel(0xFF000000 | sourceColour, position[from]);
      const SRECT all{0, 2, 0, 2};
      const SPOINT origin{0, 0};
      SRECT changed;
      target->CopyChannel(source, &all, &origin, codes[from], codes[to], &changed);
      // Replacing alpha changes how the other channels are stored. Copying red 0xC0 into alpha
      // makes the target's red 0x11 be stored as (17 * 192 + 127) / 255 = 13.
      EXPECT_EQ(Raw(target, 1, 1), ReferencePremultiply(Argb(out[0], out[1], out[2], out[3])))
          << codes[from] << " -> " << codes[to];
    }
  }
  SurfaceImage* source = Image(2, 2, false, sourceColour);
  SurfaceImage* target = Image(2, 2, false, targetColour);
  const SRECT all{0, 2, 0, 2};
  const SPOINT origin{0, 0};
  SRECT changed;
  // A pair that is not understood must leave the pixels alone and report an empty rectangle. Since
  // nothing changes, one target can serve the whole list.
  for (std::pair<int, int> unknown : {std::pair<int, int>{3, 1}, {1, 16}, {0, 0}, {-1, 8}}) {
    target->CopyChannel(source, &all, &origin, unknown.first, unknown.second, &changed);
    EXPECT_EQ(Raw(target, 0, 0), 0xFF112233u);
    EXPECT_TRUE(RectIsEmpty(&changed));
  }
}

// copyPixels as a plain per-pixel loop over the clipped areas.
void ReferenceCopy(const std::vector<uint32_t>& source, int sw, int sh, bool sourceTransparent,
                   std::vector<uint32_t>* target, int tw, int th, bool targetTransparent, SRECT r, SPOINT at) {
  const std::vector<uint32_t> from = source;  // an image copied onto itself reads the old pixels
  for (int y = r.ymin; y < r.ymax; ++y) {
    for (int x = r.xmin; x < r.xmax; ++x) {
      const int tx = at.x + x - r.xmin, ty = at.y + y - r.ymin;
      // Source and target are clipped pixel by pixel, which keeps them aligned when the rectangle
      // starts outside the source. With xmin -3 and a target x of -1, source column 0 lands on -1
      // + 0 + 3 = 2.
      if (x < 0 || y < 0 || x >= sw || y >= sh || tx < 0 || ty < 0 || tx >= tw || ty >= th) continue;
      const uint32_t s = from[size_t(y * sw + x)];
      uint32_t& d = (*target)[size_t(ty * tw + tx)];
      if (sourceTransparent == targetTransparent) {
        // Between images of the same kind the pixel is replaced, not blended, so a clear source
        // pixel erases what was in a transparent target.
        d = s;
      } else if (sourceTransparent) {
        // Premultiplied source over an opaque pixel.
        const int keep = 256 - Channel(s, 0);
        int out[4];
        for (int i = 0; i < 4; ++i) out[i] = std::min(255, Channel(s, i) + keep * Channel(d, i) / 256);
        d = Argb(255, out[1], out[2], out[3]);
      } else {
        d = s | 0xFF000000;
      }
    }
  }
}

TEST_F(SurfaceImageTest, CopyPixelsBetweenEveryTransparencyPair) {
  std::mt19937 random(11);
  // The colours for transparent images have no channel above their alpha, and those for opaque
  // images have alpha 0xFF, as the stored form of each kind requires.
  const std::vector<uint32_t> premultiplied = {0x00000000, 0x80402000, 0xFF00FF00, 0x20101010, 0xFFFFFFFF};
  const std::vector<uint32_t> opaque = {0xFF000000, 0xFF123456, 0xFFFFFFFF, 0xFF808080};
  struct Placement {
    SRECT rect;
    SPOINT at;
  };
  // In order: the whole source, an inner part, a rectangle larger than the source, a copy of which
  // only a 2 x 2 corner fits, a point outside the target, and a copy lying wholly left of it.
  const Placement placements[] = {{{0, 6, 0, 5}, {0, 0}}, {{1, 4, 2, 5}, {3, 1}}, {{-3, 9, -2, 8}, {-1, 2}},
                                  {{0, 6, 0, 5}, {5, 4}}, {{2, 3, 2, 3}, {7, 7}}, {{0, 6, 0, 5}, {-6, 0}}};
  for (bool sourceTransparent : {false, true}) {
    for (bool targetTransparent : {false, true}) {
      for (const Placement& p : placements) {
        SurfaceImage* source =
            RandomImage(6, 5, sourceTransparent, &random, sourceTransparent ? premultiplied : opaque);
        SurfaceImage* target =
            RandomImage(7, 6, targetTransparent, &random, targetTransparent ? premultiplied : opaque);
        std::vector<uint32_t> expected = Snapshot(target);
        ReferenceCopy(Snapshot(source), 6, 5, sourceTransparent, &expected, 7, 6, targetTransparent, p.rect, p.at);
        SRECT changed;
        target->CopyPixels(source, &p.rect, &p.at, &changed);
        EXPECT_EQ(Snapshot(target), expected)
            << sourceTransparent << targetTransparent << " at " << p.at.x << "," << p.at.y;
      }
    }
  }
}

TEST_F(SurfaceImageTest, CopyPixelsOntoItselfShiftedInEachDirection) {
  std::mt19937 random(5);
  // Overlapping copies go wrong if pixels are read after being overwritten: shifting right by one
  // while copying left to right would smear the first column across the row. Opposite directions
  // need opposite orders, so both signs are tried on each axis.
  const SPOINT shifts[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {2, -1}};
  for (const SPOINT& shift : shifts) {
    SurfaceImage* image = RandomImage(9, 8, false, &random, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    // Leaves enough margin that none of the shifts is clipped, so the changed rectangle must start
    // exactly at the target point.
    const SRECT r{1, 7, 1, 6};
    const SPOINT at{r.xmin + shift.x, r.ymin + shift.y};
    std::vector<uint32_t> expected = Snapshot(image);
    ReferenceCopy(Snapshot(image), 9, 8, false, &expected, 9, 8, false, r, at);
    SRECT changed;
    image->CopyPixels(image, &r, &at, &changed);
    EXPECT_EQ(Snapshot(image), expected) << shift.x << "," << shift.y;
    EXPECT_EQ(changed.xmin, at.x);
    EXPECT_EQ(changed.ymin, at.y);
  }
}

// Colour bounds by scanning every pixel.
SRECT ReferenceColorBounds(const std::vector<uint32_t>& straight, int w, int h, bool transparent, uint32_t mask,
                           uint32_t colour, bool find) {
  // The limits start inside out, so the first match sets all four, and a right edge still at -1
  // means that nothing matched.
  int left = w, right = -1, top = h, bottom = -1;
  const uint32_t alpha = transparent ? 0 : 0xFF000000;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For an opaque image alpha is forced on in the pixel, the mask and the colour, so it cannot
      // decide the result. The colour itself is not masked: a bit set outside the mask can never
      // be matched.
      const bool equal = ((straight[size_t(y * w + x)] | alpha) & (mask | alpha)) == (colour | alpha);
      if (equal != find) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return SRECT{0, 0, 0, 0};
  return SRECT{left, right + 1, top, bottom + 1};
}

TEST_F(SurfaceImageTest, ColorBoundsEqualABruteForceScan) {
  std::mt19937 random(3);
  struct Query {
    uint32_t mask, colour;
    bool find;
  };
  // The colour 0x12345678 is not in the image, and a mask of 0 makes each pixel equal, so with
  // find false nothing differs; both must give an empty rectangle. Asking for alpha 0 selects the
  // clear pixels of a transparent image but the whole of an opaque one.
  const Query queries[] = {{0xFFFFFFFF, 0xFFFF0000, true},  {0x00FF0000, 0x00FF0000, true},
                           {0xFFFFFFFF, 0xFF000000, false}, {0xFF000000, 0x00000000, true},
                           {0xFFFFFFFF, 0x12345678, true},  {0, 0, false}};
  for (bool transparent : {false, true}) {
    for (int round = 0; round < 6; ++round) {
      SurfaceImage* image = Image(13, 11, transparent, 0xFF000000);
      // A few scattered colours so that bounds are not the whole image.
      for (int i = 0; i < 4; ++i) {
        const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0x80FF0000, 0};
        SetPixel(image->buffer, int(random() % 13), int(random() % 11), transparent, PixelToSRGB(colours[i]), nullptr);
      }
      // The reference works from the pixels as they ended up, so it does not matter where the
      // random spots fell or whether they overlapped.
      std::vector<uint32_t> straight;
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x) straight.push_back(Straight(image, x, y));
      }
      for (const Query& q : queries) {
        const SRECT expected = ReferenceColorBounds(straight, 13, 11, transparent, q.mask, q.colour, q.find);
        SRECT got;
        // The call returns true even when nothing matches; the empty rectangle carries that
        // answer.
        ASSERT_TRUE(image->FindColorBounds(q.mask, q.colour, &got, q.find));
        EXPECT_EQ(std::vector<int>({got.xmin, got.xmax, got.ymin, got.ymax}),
                  std::vector<int>({expected.xmin, expected.xmax, expected.ymin, expected.ymax}))
            << "mask " << std::hex << q.mask << " colour " << q.colour << " find " << q.find;
      }
    }
  }
}

TEST_F(SurfaceImageTest, ColorBoundsOfASingleMatch) {
  SurfaceImage* image = Image(8, 8, false, 0);
  SetPixel(image->buffer, 3, 4, false, PixelToSRGB(0xFFFFFFFF), nullptr);
  SRECT got;
  ASSERT_TRUE(image->FindColorBounds(0xFFFFFFFF, 0xFFFFFFFF, &got, true));
  EXPECT_EQ(std::vector<int>({got.xmin, got.ymin, got.xmax, got.ymax}), std::vector<int>({3, 4, 4, 5}));
}

// Four-connected breadth-first fill over straight colours.
std::vector<bool> ReferenceFill(const std::vector<uint32_t>& straight, int w, int h, int sx, int sy) {
  std::vector<bool> filled(straight.size(), false);
  const uint32_t old = straight[size_t(sy * w + sx)];
  std::deque<std::pair<int, int>> queue{{sx, sy}};
  // Pixels are marked when they are queued, not when they are taken out, so each enters the queue
  // once.
  filled[size_t(sy * w + sx)] = true;
  while (!queue.empty()) {
    // Copies the pair, because the front element is destroyed by the next line.
    auto [x, y] = queue.front();
    queue.pop_front();
    const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
      const int nx = x + dx[i], ny = y + dy[i];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const size_t k = size_t(ny * w + nx);
      if (filled[k] || straight[k] != old) continue;
      filled[k] = true;
      queue.emplace_back(nx, ny);
    }
  }
  return filled;
}

class FloodFillTest : public SurfaceImageTest {
 protected:
  // Fills from the seed and compares with the breadth-first reference.
  void CheckFill(SurfaceImage* image, int sx, int sy, uint32_t colour) {
    // The seed must lie inside the image and must not already have the fill colour, since
    // FloodFill is required to return true below.
    const int w = image->Width(), h = image->Height();
    const bool transparent = image->transparent != 0;
    // Read before the fill runs, because the reference needs the original colours.
    std::vector<uint32_t> straight;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) straight.push_back(Straight(image, x, y));
    }
    const std::vector<bool> area = ReferenceFill(straight, w, h, sx, sy);
    const std::vector<uint32_t> before = Snapshot(image);
    // The value a filled pixel must hold in memory: premultiplied, or with alpha forced on in an
    // opaque image.
    const uint32_t stored = transparent ? PreMultiplyPixel(colour) : (colour | 0xFF000000);
    SRECT changed;
    ASSERT_TRUE(image->FloodFill(sx, sy, colour, &changed));
    const std::vector<uint32_t> after = Snapshot(image);
    int minX = w, maxX = -1, minY = h, maxY = -1;
    for (size_t k = 0; k < area.size(); ++k) {
      // Checks filled and untouched pixels alike, so a leak through a diagonal gap fails as surely
      // as a missed pixel.
      ASSERT_EQ(after[k], area[k] ? stored : before[k]) << "pixel " << k % size_t(w) << "," << k / size_t(w);
      if (!area[k]) continue;
      const int x = int(k % size_t(w)), y = int(k / size_t(w));
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_EQ(std::vector<int>({changed.xmin, changed.xmax, changed.ymin, changed.ymax}),
              std::vector<int>({minX, maxX + 1, minY, maxY + 1}));
  }
};

TEST_F(FloodFillTest, RandomImagesFillLikeABreadthFirstSearch) {
  std::mt19937 random(19);
  for (int round = 0; round < 12; ++round) {
    const bool transparent = round % 2 == 1;
    const std::vector<uint32_t> palette =
        transparent ? std::vector<uint32_t>{0x80400000, 0xFF00FF00, 0} : std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF};
    const int w = 5 + int(random() % 40), h = 5 + int(random() % 30);
    SurfaceImage* image = RandomImage(w, h, transparent, &random, palette);
    // Blue is in neither palette, so wherever the seed falls there is something to fill.
    CheckFill(image, int(random() % uint32_t(w)), int(random() % uint32_t(h)), 0xFF0000FF);
  }
}

TEST_F(FloodFillTest, ACombWithManyPendingSlotsIsFilledWhole) {
  // 700 one-pixel slots joined along the bottom row: far more pending spans than the
  // stack starts with.
  const int w = 1401, h = 24;
  SurfaceImage* image = Image(w, h, false, 0xFFFFFFFF);
  // Odd columns 1 to 1399 turn black in rows 0 to 22. Row 23 stays white and is the only link
  // between the white columns.
  for (int x = 1; x < w; x += 2) {
    for (int y = 0; y < h - 1; ++y) Raw(image, x, y) = 0xFF000000;
  }
  CheckFill(image, 0, h - 1, 0xFFFF0000);
  // This tooth is now enclosed by red from the first fill, so only its 23 pixels may change.
  CheckFill(image, 1, 0, 0xFF00FF00);  // a tooth
}

TEST_F(FloodFillTest, ASeedAlreadyOfTheColourOrOutsideFillsNothing) {
  SurfaceImage* image = Image(4, 4, false, 0xFF00FF00);
  SRECT changed;
  EXPECT_FALSE(image->FloodFill(1, 1, 0xFF00FF00, &changed));
  EXPECT_FALSE(image->FloodFill(1, 1, 0x0000FF00, &changed));  // alpha is forced in an opaque image
  EXPECT_TRUE(RectIsEmpty(&changed));
  for (SPOINT p : {SPOINT{-1, 0}, SPOINT{4, 0}, SPOINT{0, 4}, SPOINT{INT32_MAX, INT32_MIN}}) {
    EXPECT_FALSE(image->FloodFill(p.x, p.y, 0xFFFF0000, &changed));
  }
  // In a transparent image every alpha-0 colour is stored as 0: the fill ends at once.
  SurfaceImage* clear = Image(4, 4, true, 0);
  // Red with alpha 0 is premultiplied to 0, which equals what is already stored.
  EXPECT_FALSE(clear->FloodFill(2, 2, 0x00FF0000, &changed));
}

TEST_F(FloodFillTest, ARefusedStackStopsTheFillEarlyWithTheSetPixelsReported) {
  SurfaceImage* image = Image(601, 8, false, 0xFFFFFFFF);
  for (int x = 1; x < 601; x += 2) {
    for (int y = 0; y < 7; ++y) Raw(image, x, y) = 0xFF000000;
  }
  // One more allocation is let through, so the fill starts and then fails when its stack has to
  // grow. What was painted stays, and the changed rectangle must cover it.
  memory.main.RefuseAfter(memory.main.allocs() + 1);  // the first stack, not its growth
  SRECT changed;
  const bool any = image->FloodFill(0, 7, 0xFFFF0000, &changed);
  memory.main.RefuseAfter(-1);
  EXPECT_TRUE(any);
  EXPECT_FALSE(RectIsEmpty(&changed));
  // Now even the first stack is refused. The seed is a black tooth that the red fill could not
  // enter, so a false result comes from the refusal and not from a matching colour.
  memory.main.RefuseAfter(memory.main.allocs());
  EXPECT_FALSE(image->FloodFill(1, 0, 0xFF0000FF, &changed));
  memory.main.RefuseAfter(-1);
}

TEST_F(SurfaceImageTest, HitTestsAgainstPointsRectanglesAndImages) {
  // 4 x 4 transparent image at (10, 20): alpha 0x40 everywhere except 0xFF at (2, 1).
  SurfaceImage* image = Image(4, 4, true, 0x40FFFFFF);
  SetPixel(image->buffer, 2, 1, true, PixelToSRGB(0xFFFFFFFF), nullptr);
  SurfaceImage* opaque = Image(3, 3, false, 0);
  const SPOINT at{10, 20};
  struct PointCase {
    SPOINT point;
    int threshold;
    bool hit;
  };
  // Points are in stage coordinates: (12, 21) minus (10, 20) is the peak at (2, 1). A pixel hits
  // when its alpha is at least the threshold, so 0x40 hits at 0x40 and misses at 0x41. Outside the
  // image even threshold 0 misses, and a negative threshold hits inside.
  const PointCase points[] = {{{12, 21}, 255, true}, {{11, 21}, 255, false}, {{11, 21}, 0x40, true},
                              {{9, 21}, 0, false},   {{14, 21}, 0, false},   {{10, 23}, 0x41, false},
                              {{10, 23}, -5, true}};
  for (const PointCase& c : points) {
    EXPECT_EQ(image->HitTest(c.threshold, &at, &c.point), c.hit) << c.point.x << "," << c.point.y;
  }
  // Each pixel of an opaque image counts as alpha 255, although it was filled with 0.
  EXPECT_TRUE(opaque->HitTest(255, &at, &points[1].point));
  struct RectCase {
    SRECT rect;
    int threshold;
    bool hit;
  };
  // One qualifying pixel is enough. Columns 10 and 11 do not contain the peak, so they miss at 255
  // but hit at 0x40. An empty rectangle misses even at threshold 0.
  const RectCase rects[] = {{{0, 100, 0, 100}, 255, true},  {{10, 12, 20, 24}, 255, false},
                            {{10, 12, 20, 24}, 0x40, true}, {{14, 20, 20, 24}, 0, false},
                            {{12, 13, 21, 22}, 255, true},  {{12, 12, 21, 22}, 0, false}};
  for (const RectCase& c : rects) {
    EXPECT_EQ(image->HitTest(c.threshold, &at, &c.rect), c.hit) << c.rect.xmin << "," << c.rect.xmax;
  }
  // The opaque image placed so that it covers (12, 21) of the stage, then beside it.
  const SPOINT over{12, 21};
  const SPOINT beside{14, 20};
  // The 3 x 3 image then covers columns 8 to 10 and meets the first image only in column 10, where
  // alpha is 0x40.
  const SPOINT below{8, 22};
  EXPECT_TRUE(image->HitTest(255, &at, opaque, 1, &over));
  EXPECT_FALSE(image->HitTest(255, &at, opaque, 1, &below));
  EXPECT_TRUE(image->HitTest(0x40, &at, opaque, 1, &below));
  EXPECT_FALSE(image->HitTest(0, &at, opaque, 1, &beside));
  EXPECT_TRUE(opaque->HitTest(0, &below, image, 0x40, &at));
  EXPECT_FALSE(opaque->HitTest(0, &below, image, 0x41, &at));
  // Two transparent images need both thresholds at one place.
  SurfaceImage* other = Image(2, 2, true, 0x80000000);
  const SPOINT onPeak{12, 21};
  EXPECT_TRUE(image->HitTest(255, &at, other, 0x80, &onPeak));
  EXPECT_FALSE(image->HitTest(255, &at, other, 0x81, &onPeak));
  // Covers columns 10 and 11 of rows 22 and 23, away from the peak, so the threshold of 255 is not
  // met there.
  const SPOINT offPeak{10, 22};
  EXPECT_FALSE(image->HitTest(255, &at, other, 0, &offPeak));
  // Positions near the integer limits do not wrap.
  const SPOINT far{INT32_MAX - 1, INT32_MAX - 1};
  // In 32 bits the difference INT32_MIN - (INT32_MAX - 1) would wrap round to 2, a column inside
  // the 4 x 4 image, and count as a hit.
  const SPOINT farPoint{INT32_MIN, INT32_MIN};
  EXPECT_FALSE(image->HitTest(0, &far, &farPoint));
  EXPECT_FALSE(image->HitTest(0, &far, opaque, 0, &at));
}

}  // namespace
