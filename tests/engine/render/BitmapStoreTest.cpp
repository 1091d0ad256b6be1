// The bitmap store: row rules, creation and its failures, locks, the clamping readers and
// the eviction order of the bitmap cache.
#include "render/BitmapStore.h"

#include "support/TestAllocator.h"
#include "FakeFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Alpha takes part in the comparison, so a pixel with the right colour but the wrong opacity still
// fails a test.
bool SameRGBI(const RGBI& a, const RGBI& b) {
  return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

TEST(BitmapStoreTest, RowBytesAndBitsPerPixel) {
  struct Case {
    int type;
    int32_t width;
    int32_t rowBytes;
  } cases[] = {
      {kBitmap1Bit, 33, 8},  {kBitmap1Bit, 32, 4}, {kBitmap2Bit, 17, 8},  {kBitmap4Bit, 9, 8},
      {kBitmap8Bit, 5, 8},   {kBitmap16Bit, 3, 8}, {kBitmap32Bit, 3, 12}, {kBitmapVideo, 7, 28},
      {kBitmap24Bit, 5, 16}, {9, 10, 0},           {kBitmap8Bit, 0, 0},
  };
  // Rows are rounded up to whole groups of four bytes: 33 one-bit pixels need 5 bytes and take 8,
  // and five 24-bit pixels need 15 and take 16. The unknown type 9 and a zero width both give 0.
  for (const Case& c : cases) EXPECT_EQ(SBitmapCalcRowbytes(c.type, c.width), c.rowBytes) << c.type << " " << c.width;
  // The index is the type number, so the order matters and is not by size: the 24-bit type comes
  // last, after two types of 32 bits.
  const int bpp[] = {1, 2, 4, 8, 16, 32, 32, 24};
  for (int t = 0; t < 8; ++t) EXPECT_EQ(SBitmapCore::BitsPerPixel(t), bpp[t]);
  EXPECT_EQ(SBitmapCore::BitsPerPixel(8), 0);
}

TEST(BitmapStoreTest, CreateAllocatesPixelsAndJoinsTheList) {
  TestAllocator allocator;
  SBitmapList list;
  SBitmapCore bitmap;
  // The list has to be set before PICreate, because creation is what links the bitmap into it.
  bitmap.list = &list;
  EXPECT_EQ(bitmap.PICreate(0, &allocator, kBitmap32Bit, 10, 4, nullptr), 1);
  EXPECT_NE(bitmap.bits, nullptr);
  EXPECT_EQ(bitmap.rowBytes, 40);
  EXPECT_EQ(list.head, &bitmap);
  EXPECT_EQ(list.tail, &bitmap);
  // PIFree must unlink the bitmap as well as release its pixels, or the list would keep pointing
  // at a bitmap that has none.
  bitmap.PIFree();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(BitmapStoreTest, CreateFailures) {
  TestAllocator allocator;
  SBitmapCore empty;
  // The results told apart in this test are 1 for success, -1 for a size that is not accepted and
  // 0 when the allocator refuses.
  EXPECT_EQ(empty.PICreate(0, &allocator, kBitmap32Bit, 0, 5, nullptr), -1);
  SBitmapCore huge;
  // A row would take 32767 x 4 = 131068 bytes and the whole bitmap 4294705156, which is more than
  // a signed 32-bit size can hold.
  EXPECT_EQ(huge.PICreate(0, &allocator, kBitmap32Bit, 32767, 32767, nullptr), -1);
  EXPECT_EQ(huge.bits, nullptr);
  SBitmapCore video;
  // A video bitmap is created successfully without pixels, so null bits alone do not mean that
  // creation failed.
  EXPECT_EQ(video.PICreate(0, &allocator, kBitmapVideo, 64, 64, nullptr), 1);
  EXPECT_EQ(video.bits, nullptr);

  allocator.RefuseAll(true);
  SBitmapCore refused;
  EXPECT_EQ(refused.PICreate(0, &allocator, kBitmap32Bit, 4, 4, nullptr), 0);
  EXPECT_FALSE(refused.HasBits());
  SBitmapCore noTable;
  EXPECT_EQ(noTable.PICreate(0, &allocator, kBitmap8Bit, 4, 4, nullptr), 0);
  EXPECT_EQ(noTable.colorTable, nullptr);
  allocator.RefuseAll(false);
  // None of the bitmaps above was passed to PIFree, so a zero count shows that the failed
  // creations kept no memory.
  EXPECT_EQ(allocator.live(), 0);
}

TEST(BitmapStoreTest, ColourTableIsCopiedAndItsCountBounded) {
  TestAllocator allocator;
  SColorTable table{};
  table.count = 100000;  // hostile count
  for (uint32_t i = 0; i < 256; ++i) table.entries[i] = 0xFF000000u | i;
  SBitmapCore bitmap;
  ASSERT_EQ(bitmap.PICreate(0, &allocator, kBitmap8Bit, 4, 1, &table), 1);
  // The copy's count is cut to the 256 entries filled above; keeping 100000 would let a later
  // index check pass far beyond them.
  EXPECT_EQ(bitmap.colorTable->count, 256u);
  EXPECT_EQ(bitmap.colorTable->entries[255], 0xFF0000FFu);
  // hasAlpha follows from the table: each entry filled in above has alpha 0xFF, so the bitmap
  // counts as opaque.
  EXPECT_FALSE(bitmap.hasAlpha);
  bitmap.PIFree();

  SColorTable seeThrough{};
  seeThrough.count = 2;
  seeThrough.entries[0] = 0xFF000000u;
  seeThrough.entries[1] = 0x80000000u;
  // One entry with alpha below 0xFF is enough, here 0x80 in entry 1. A null table counts as
  // opaque.
  EXPECT_TRUE(HasTransparent(&seeThrough));
  EXPECT_FALSE(HasTransparent(nullptr));
  SBitmapCore alpha;
  ASSERT_EQ(alpha.PICreate(0, &allocator, kBitmap1Bit, 8, 1, &seeThrough), 1);
  EXPECT_TRUE(alpha.hasAlpha);
  alpha.PIFree();
  EXPECT_EQ(allocator.live(), 0);
}

TEST(BitmapStoreTest, LocksNestAndRawPixelsSurviveUnlock) {
  TestAllocator allocator;
  SBitmapCore bitmap;
  ASSERT_EQ(bitmap.PICreate(0, &allocator, kBitmap32Bit, 2, 2, nullptr), 1);
  bitmap.LockBitsForRead();
  bitmap.LockBitsForWrite();
  EXPECT_EQ(bitmap.lockCount, 2);
  EXPECT_EQ(bitmap.readBits, bitmap.bits);
  EXPECT_EQ(bitmap.writeBits, bitmap.bits);
  // This takes the count from 2 to 1, so the pointers must stay valid for the outer lock; only the
  // unlock that reaches zero clears them.
  bitmap.UnlockBits();
  EXPECT_EQ(bitmap.readBits, bitmap.bits);
  bitmap.UnlockBits();
  EXPECT_EQ(bitmap.readBits, nullptr);
  EXPECT_EQ(bitmap.writeBits, nullptr);
  bitmap.UnlockBits();  // unbalanced: ignored
  EXPECT_EQ(bitmap.lockCount, 0);

  // Freeing the pixels of a locked bitmap leaves no pointer into freed memory.
  bitmap.LockBitsForRead();
  bitmap.FreeBits();
  EXPECT_EQ(bitmap.readBits, nullptr);
  // The unlock that pairs with the read lock arrives after the pixels are gone, so it has to work
  // without them.
  bitmap.UnlockBits();
  bitmap.PIFree();

  uint32_t pixels[4] = {1, 2, 3, 4};
  SBitmapCore raw;
  EXPECT_FALSE(raw.PICreateRaw(0, kBitmap8Bit, 2, 2, pixels));
  EXPECT_EQ(raw.readBits, nullptr);
  // The same object is used again after the rejected 8-bit attempt. A raw bitmap starts out locked
  // once, with no call to LockBitsForRead.
  raw.PICreateRaw(0, kBitmap32Bit, 2, 2, pixels);
  EXPECT_EQ(raw.lockCount, 1);
  raw.UnlockBits();
  EXPECT_EQ(raw.lockCount, 0);
  // An allocated bitmap loses readBits when its count reaches zero, but a raw one keeps pointing
  // at the caller's array, which must therefore outlive it.
  EXPECT_EQ(raw.readBits, reinterpret_cast<uint8_t*>(pixels));

  SBitmapCore image;
  image.InitFromImageData(pixels, 2, 2, true);
  EXPECT_EQ(image.type, kBitmap32Bit);
  EXPECT_TRUE(image.hasAlpha);
  EXPECT_EQ(image.readBits, reinterpret_cast<uint8_t*>(pixels));

  // Video frames have no pixels to lock.
  SBitmapCore video;
  video.PICreate(0, &allocator, kBitmapVideo, 4, 4, nullptr);
  video.LockBitsForRead();
  EXPECT_EQ(video.lockCount, 0);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(BitmapStoreTest, SwapBitsPerType) {
  uint8_t b16[6] = {1, 2, 3, 4, 5, 6};
  SBitmapCore::SwapBits(b16, 6, kBitmap16Bit);
  // Only whole groups of four bytes are swapped: 1 2 3 4 becomes 2 1 4 3, while the leftover pair
  // 5 6 stays as it was. Rows padded to four bytes have no such leftover.
  const uint8_t e16[6] = {2, 1, 4, 3, 5, 6};
  EXPECT_EQ(std::memcmp(b16, e16, 6), 0);
  uint8_t b32[4] = {1, 2, 3, 4};
  SBitmapCore::SwapBits(b32, 4, kBitmap32Bit);
  const uint8_t e32[4] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(b32, e32, 4), 0);
  uint8_t b8[4] = {1, 2, 3, 4};
  SBitmapCore::SwapBits(b8, 4, kBitmap8Bit);
  EXPECT_EQ(b8[0], 1);
}

// A 10 x 10 32-bit bitmap whose pixel (x, y) is 0xFF00yyxx.
struct Bitmap32 {
  // Indexing by y * w + x works because 32-bit rows need no padding. The read lock is taken here
  // because GetRGBPixel gives only zeros for a bitmap that is not locked.
  explicit Bitmap32(int w = 10, int h = 10) {
    bitmap.PICreate(0, &allocator, kBitmap32Bit, w, h, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Pixels()[y * w + x] = 0xFF000000u | uint32_t(y << 8) | uint32_t(x);
    bitmap.LockBitsForRead();
  }
  ~Bitmap32() {
    bitmap.UnlockBits();
    bitmap.PIFree();
  }
  uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(bitmap.bits); }
  // Declared before the bitmap so that it is destroyed after it.
  TestAllocator allocator;
  SBitmapCore bitmap;
};

TEST(BitmapStoreTest, GetRGBPixelClampsToTheBitmap) {
  Bitmap32 b;
  RGBI out;
  b.bitmap.GetRGBPixel(-5, 1000, &out);
  // Column -5 clamps to 0 and row 1000 to 9. RGBI values are written blue first, so blue holds x
  // and green holds y.
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 9, 0, 255}));
  b.bitmap.GetRGBPixel(3, 4, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{3, 4, 0, 255}));
  b.bitmap.GetRGBPixel(50, -1, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{9, 0, 0, 255}));
}

TEST(BitmapStoreTest, GetRGBPixelOfEveryType) {
  TestAllocator allocator;
  SColorTable table{};
  table.count = 4;
  table.entries[0] = 0xFF112233u;
  // In RGBI order this entry reads 0x10, 0x20, 0x40, 0x80: the lanes are passed on as stored, with
  // no scaling by alpha.
  table.entries[1] = 0x80402010u;
  table.entries[2] = 0xFF00FF00u;
  table.entries[3] = 0xFFFFFFFFu;
  struct Case {
    int type;
    uint8_t firstByte;
    int32_t x;
    RGBI expected;
  } cases[] = {
      {kBitmap1Bit, 0x40, 1, {0x10, 0x20, 0x40, 0x80}},  // bit 6 -> entry 1
      {kBitmap1Bit, 0x40, 0, {0x33, 0x22, 0x11, 0xFF}},
      {kBitmap2Bit, 0x2C, 2, {0xFF, 0xFF, 0xFF, 0xFF}},  // 00 10 11 00: pixel 2 = 3
      {kBitmap2Bit, 0x2C, 1, {0x00, 0xFF, 0x00, 0xFF}},
      {kBitmap2Bit, 0x2C, 0, {0x33, 0x22, 0x11, 0xFF}},
      {kBitmap4Bit, 0x21, 0, {0x00, 0xFF, 0x00, 0xFF}},  // high nibble first
      {kBitmap4Bit, 0x21, 1, {0x10, 0x20, 0x40, 0x80}},
      {kBitmap8Bit, 0x03, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {kBitmap8Bit, 0x07, 0, {0, 0, 0, 0}},  // past the table's count: zeroed entry
  };
  for (const Case& c : cases) {
    SBitmapCore bitmap;
    ASSERT_EQ(bitmap.PICreate(0, &allocator, c.type, 8, 1, &table), 1);
    // Clearing the row first means that only firstByte decides the result.
    std::memset(bitmap.bits, 0, size_t(bitmap.rowBytes));
    bitmap.bits[0] = c.firstByte;
    bitmap.LockBitsForRead();
    RGBI out;
    bitmap.GetRGBPixel(c.x, 0, &out);
    EXPECT_TRUE(SameRGBI(out, c.expected)) << "type " << c.type << " x " << c.x;
    bitmap.UnlockBits();
    bitmap.PIFree();
  }

  SBitmapCore b16;
  ASSERT_EQ(b16.PICreate(0, &allocator, kBitmap16Bit, 2, 1, nullptr), 1);
  uint16_t px16[2] = {0xF800, 0x07E0};
  std::memcpy(b16.bits, px16, 4);
  b16.LockBitsForRead();
  RGBI out;
  b16.GetRGBPixel(0, 0, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 255, 255}));
  b16.GetRGBPixel(1, 0, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 255, 0, 255}));
  b16.UnlockBits();
  b16.PIFree();

  SBitmapCore b24;
  ASSERT_EQ(b24.PICreate(0, &allocator, kBitmap24Bit, 2, 1, nullptr), 1);
  std::memset(b24.bits, 0x7F, size_t(b24.rowBytes));
  b24.LockBitsForRead();
  // Starting from ones, over pixels filled with 0x7F, shows that the reader really writes zeros
  // for 24-bit sources and does not leave the output alone.
  out = RGBI{1, 1, 1, 1};
  b24.GetRGBPixel(0, 0, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 0, 0}));
  b24.UnlockBits();
  b24.PIFree();

  SBitmapCore unlocked;  // pixels exist but are not locked for reading
  ASSERT_EQ(unlocked.PICreate(0, &allocator, kBitmap32Bit, 2, 1, nullptr), 1);
  unlocked.GetRGBPixel(0, 0, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 0, 0}));
  unlocked.PIFree();

  FakeFrame frame;
  SBitmapCore video;
  video.PICreate(0, &allocator, kBitmapVideo, 16, 16, nullptr);
  video.GetRGBPixel(3, 40, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 0, 0}));
  video.videoDecompressor = &frame;
  video.GetRGBPixel(3, 40, &out);
  // Row 40 clamps to 15. The fake frame puts y in blue and x in green, the reverse of Bitmap32.
  EXPECT_TRUE(SameRGBI(out, RGBI{15, 3, 0, 255}));
  video.PIFree();
  EXPECT_EQ(frame.refs, 0);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(BitmapStoreTest, SmoothReaderBlendsAndClamps) {
  Bitmap32 b(4, 4);
  RGBI out;
  // Halfway between columns 1 and 2 of row 0: blue (x) lane 1.5 -> (1 x 128 + 2 x 128) >> 8 = 1.
  b.bitmap.GetSNRGBPixel((1 << 16) | 0x8000, 0, &out);
  EXPECT_EQ(out.blue, 1);
  EXPECT_EQ(out.alpha, 255);
  // A quarter along from column 0 of a 0 -> 255 step.
  b.Pixels()[1] = 0xFF0000FFu;
  b.bitmap.GetSNRGBPixel(0x4000, 0, &out);
  // Coordinates are 16.16 fixed point, so 0x4000 is a quarter and gives the right neighbour a
  // weight of 64 out of 256: 255 x 64 >> 8 = 63.
  EXPECT_EQ(out.blue, (255 * 64) >> 8);
  // At the last column the right neighbour is the pixel itself.
  b.bitmap.GetSNRGBPixel((3 << 16) | 0x8000, (3 << 16) | 0x8000, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{3, 3, 0, 255}));
  // Negative coordinates clamp to the first pixel with no blending.
  b.bitmap.GetSNRGBPixel(-0x8000, -0x8000, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 0, 255}));

  TestAllocator allocator;
  SBitmapCore b16;
  ASSERT_EQ(b16.PICreate(0, &allocator, kBitmap16Bit, 2, 1, nullptr), 1);
  uint16_t px16[2] = {0x0000, 0xF800};
  std::memcpy(b16.bits, px16, 4);
  b16.LockBitsForRead();
  // Blending comes before expansion to eight bits. The other order would give 255 x 128 >> 8 = 127
  // for red, not 123.
  b16.GetSNRGBPixel(0x8000, 0, &out);
  // red 5-bit (0 x 128 + 31 x 128) >> 8 = 15, expanded (15 << 3) | (15 >> 2) = 123.
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 123, 255}));
  b16.UnlockBits();
  b16.PIFree();

  SBitmapCore b1;
  ASSERT_EQ(b1.PICreate(0, &allocator, kBitmap1Bit, 8, 1, nullptr), 1);
  b1.LockBitsForRead();
  out = RGBI{9, 9, 9, 9};
  // The smooth reader gives zeros for a 1-bit source, and the nines set beforehand prove that it
  // wrote them.
  b1.GetSNRGBPixel(0, 0, &out);
  EXPECT_TRUE(SameRGBI(out, RGBI{0, 0, 0, 0}));
  b1.UnlockBits();
  b1.PIFree();
}

// The cache fixture: bitmaps created oldest first, one tick apart.
struct CacheFixture {
  // The vector gets its full size at once because the list holds pointers to its elements; growing
  // it after they are linked could move them and leave those pointers dangling.
  explicit CacheFixture(int n) : bitmaps(size_t(n)) {
    for (auto& b : bitmaps) {
      b.list = &list;
      b.PICreate(0, &allocator, kBitmap32Bit, 8, 8, nullptr);  // 256 bytes each
      // Raising the tick after each creation gives bitmap i the stamp i and leaves the tick at n.
      ++list.tick;
    }
  }
  ~CacheFixture() {
    // This also runs on bitmaps the cache has already evicted, so PIFree must accept one without
    // pixels.
    for (auto& b : bitmaps) b.PIFree();
  }
  int Freed() const {
    int n = 0;
    for (const auto& b : bitmaps) n += b.HasBits() ? 0 : 1;
    return n;
  }
  TestAllocator allocator;
  SBitmapList list;
  std::vector<SBitmapCore> bitmaps;
};

TEST(BitmapCacheTest, FreeAllSparesOnlyLockedBitmaps) {
  CacheFixture f(4);
  f.bitmaps[1].LockBitsForRead();
  // A size of 0 means free everything: even bitmap 3, stamped just one tick ago, goes, and only a
  // lock protects.
  f.list.FreeBitmapCache(0);
  EXPECT_EQ(f.Freed(), 3);
  EXPECT_TRUE(f.bitmaps[1].HasBits());
  EXPECT_EQ(f.list.head, &f.bitmaps[1]);
  EXPECT_EQ(f.list.tail, &f.bitmaps[1]);
  f.bitmaps[1].UnlockBits();
}

TEST(BitmapCacheTest, EvictsOldestFirstAndStopsWhenOneBitmapIsEnough) {
  CacheFixture f(4);  // stamps 0, 1, 2, 3; tick is 4
  // Eviction starts at the tail, where the oldest bitmap sits. Its 256 bytes already cover the 100
  // asked for, so the walk ends there.
  f.list.FreeBitmapCache(100);
  EXPECT_FALSE(f.bitmaps[0].HasBits());
  EXPECT_TRUE(f.bitmaps[1].HasBits());
  EXPECT_EQ(f.list.tail, &f.bitmaps[1]);
  // Asking for more than one bitmap holds goes on until the recent ones.
  f.list.FreeBitmapCache(1000);
  EXPECT_FALSE(f.bitmaps[1].HasBits());
  EXPECT_FALSE(f.bitmaps[2].HasBits());
  // The 1000 bytes are a goal, not a promise: bitmaps 1 and 2 yield 512, and the walk still spares
  // bitmap 3.
  EXPECT_TRUE(f.bitmaps[3].HasBits());  // stamped tick - 1
}

TEST(BitmapCacheTest, RecentlyUsedBitmapsAreKept) {
  CacheFixture f(3);                            // tick 3
  // Moving to the head also renews the stamp, from 0 to 3; otherwise this bitmap would be evicted
  // below as the oldest.
  f.list.MoveSBitmapCoreToHead(&f.bitmaps[0]);  // used now
  EXPECT_EQ(f.list.head, &f.bitmaps[0]);
  EXPECT_EQ(f.list.tail, &f.bitmaps[1]);
  f.list.FreeBitmapCache(1u << 20);
  EXPECT_FALSE(f.bitmaps[1].HasBits());  // stamp 1 < tick - 1
  EXPECT_TRUE(f.bitmaps[2].HasBits());
  EXPECT_TRUE(f.bitmaps[0].HasBits());
  // The tick becomes 8, so the stamps 2 and 3 are now below 7 and no longer count as recent.
  f.list.tick += 5;
  f.list.FreeBitmapCache(1u << 20);
  EXPECT_EQ(f.Freed(), 3);
  EXPECT_EQ(f.list.head, nullptr);
  EXPECT_EQ(f.allocator.live(), 0);
}

TEST(BitmapCacheTest, StampsCompareAcrossTheWrap) {
  CacheFixture f(0);
  // Resizing is harmless here because no element has been linked into the list yet.
  f.bitmaps.resize(2);
  f.list.tick = 0xFFFFFFFFu;
  for (auto& b : f.bitmaps) {
    b.list = &f.list;
    b.PICreate(0, &f.allocator, kBitmap32Bit, 8, 8, nullptr);
  }
  // Both stamps are 0xFFFFFFFF, and in unsigned arithmetic 0 - 0xFFFFFFFF is 1, so the bitmaps are
  // one tick old and must be kept, although their stamps look far larger than the tick.
  f.list.tick = 0;  // one tick later
  f.list.FreeBitmapCache(1);
  EXPECT_EQ(f.Freed(), 0);
}

}  // namespace
