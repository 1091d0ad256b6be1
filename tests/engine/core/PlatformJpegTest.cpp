// The JPEG glue: decoding fixtures made by cjpeg (baseline, grayscale, progressive), the
// tables-only and abbreviated image streams of DefineBits, CMYK, downscaling, memory
// refusal and corrupt or cut input failing cleanly.
#include "core/swf/PlatformJpeg.h"

#include "core/swf/SParser.h"
#include "support/JpegTestBitmap.h"
#include "support/TestAllocator.h"
#include "support/TestFiles.h"
#include "support/TestJpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the player: tests set the answers in its public fields and read back what the
// decoder did. SetShouldStartDownscalingImages sets the same flag that ShouldDownscaleImages
// returns, so one decode can change how the next one with this player behaves.
class FakePlayer : public JpegDecodePlayer {
 public:
  bool ShouldDownscaleImages() override { return downscale; }
  void SetShouldStartDownscalingImages() override { downscale = true; }
  // The size is written even when hasScreen is false, so code that ignored the return value would
  // go on with a plausible size and fail the no-screen check in DownscaleFactorFollowsTheScreen.
  bool ScreenSize(int* w, int* h) override {
    *w = screenWidth;
    *h = screenHeight;
    return hasScreen;
  }
  Allocator* LargeBufferAllocator() override { return &large; }
  void FreeCache() override { ++cacheFrees; }
  // Time moves on 5 ms with each reading, so any span between two readings is above zero and does
  // not depend on how fast the machine is.
  uint32_t NowMilliseconds() override { return now += 5; }
  void AddJpegDecodingTime(uint32_t ms) override { decodeTime += ms; }

  bool downscale = false;
  bool hasScreen = true;
  int screenWidth = 640;
  int screenHeight = 480;
  int cacheFrees = 0;
  uint32_t now = 0;
  uint32_t decodeTime = 0;
  TestAllocator large;
};

// Only a raw pointer and a length are handed over, so callers keep the vector alive for as long as
// they use the parser.
SParser ParserOver(const Bytes& bytes) {
  SParser parser;
  parser.InitParser(nullptr, bytes.data(), int32_t(bytes.size()));
  return parser;
}

// Pixels hold alpha in the top byte, then red at shift 16, green at 8 and blue at 0.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// The picture of the fixtures: red rises left to right, blue falls, green rises downwards.
void ExpectRamp(const JpegTestBitmap& bitmap, int tolerance) {
  for (int y = 0; y < bitmap.height; y += 5) {
    for (int x = 0; x < bitmap.width; x += 7) {
      uint32_t p = bitmap.At(x, y);
      // Dividing by width - 1 makes the last column exactly 255: in a 40-pixel row, x = 7 gives
      // 1785 / 39 = 45 and x = 39 gives 255. The bitmap therefore needs at least two columns and
      // two rows.
      int r = 255 * x / (bitmap.width - 1);
      int g = 255 * y / (bitmap.height - 1);
      EXPECT_EQ(p >> 24, 0xFFu);
      EXPECT_NEAR(Channel(p, 16), r, tolerance) << x << "," << y;
      EXPECT_NEAR(Channel(p, 8), g, tolerance) << x << "," << y;
      EXPECT_NEAR(Channel(p, 0), 255 - r, tolerance) << x << "," << y;
    }
  }
}

// Returns -2 when the header is refused, to keep that apart from the -1 that GetImageBitmap gives
// for a refused bitmap. The decoder is local, so it is destroyed on return and callers can check
// allocator.live() straight afterwards.
int Decode(const Bytes& jpeg, JpegTestBitmap* bitmap, TestAllocator* allocator, FakePlayer* player = nullptr,
           bool isJPEG3 = false, bool allowRetry = false) {
  PlatformJpeg decoder(allocator);
  SParser parser = ParserOver(jpeg);
  if (!decoder.ReadJpegHeader(&parser)) return -2;
  return decoder.GetImageBitmap(bitmap, player, isJPEG3, true, allowRetry);
}

TEST(PlatformJpegTest, DecodesABaselineImage) {
  TestAllocator allocator;
  Bytes jpeg = ReadTestData("ramp.jpg");
  ASSERT_FALSE(jpeg.empty());
  {
    // The inner block destroys the decoder before live() is checked below; while it exists it may
    // still hold memory.
    PlatformJpeg decoder(&allocator);
    SParser parser = ParserOver(jpeg);
    ASSERT_TRUE(decoder.ReadJpegHeader(&parser));
    EXPECT_EQ(decoder.Width(), 40);
    EXPECT_EQ(decoder.Height(), 24);
    EXPECT_FALSE(decoder.IsProgressive());
    JpegTestBitmap bitmap;
    EXPECT_EQ(decoder.GetImageBitmap(&bitmap, nullptr, false, true, false), 0);
    EXPECT_EQ(bitmap.width, 40);
    EXPECT_EQ(bitmap.height, 24);
    EXPECT_EQ(bitmap.factor, 1);
    EXPECT_EQ(bitmap.locks, bitmap.unlocks);
    ExpectRamp(bitmap, 12);
    EXPECT_GT(allocator.allocs(), 3) << "libjpeg's own memory comes from the engine allocator";
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformJpegTest, GrayscaleAndProgressiveImages) {
  TestAllocator allocator;
  JpegTestBitmap gray;
  ASSERT_EQ(Decode(ReadTestData("ramp_gray.jpg"), &gray, &allocator), 0);
  for (uint32_t p : gray.pixels) {
    EXPECT_EQ(Channel(p, 16), Channel(p, 8));
    EXPECT_EQ(Channel(p, 8), Channel(p, 0));
  }

  Bytes progressive = ReadTestData("ramp_progressive.jpg");
  PlatformJpeg decoder(&allocator);
  SParser parser = ParserOver(progressive);
  ASSERT_TRUE(decoder.ReadJpegHeader(&parser));
  EXPECT_TRUE(decoder.IsProgressive());
  JpegTestBitmap bitmap;
  EXPECT_EQ(decoder.GetImageBitmap(&bitmap, nullptr, false, true, false), 0);
  ExpectRamp(bitmap, 12);
}

TEST(PlatformJpegTest, TablesOnlyStreamThenAbbreviatedImage) {
  TestAllocator allocator;
  Bytes jpeg = ReadTestData("ramp.jpg");
  JpegTestBitmap whole;
  ASSERT_EQ(Decode(jpeg, &whole, &allocator), 0);

  Bytes tables;
  Bytes image;
  SplitJpegTables(jpeg, &tables, &image);
  // Shows that the split really took something out of the image stream; otherwise the check that
  // the image alone fails would prove nothing.
  ASSERT_LT(image.size(), jpeg.size());
  {
    PlatformJpeg decoder(&allocator);
    SParser tableParser = ParserOver(tables);
    // The tables go in first, through the same decoder, and the image stream is attached
    // afterwards. A stream with tables but no picture must count as a good header here.
    ASSERT_TRUE(decoder.ReadJpegHeader(&tableParser));
    SParser imageParser = ParserOver(image);
    decoder.SetJpegImageFromDefineBits(&imageParser);
    JpegTestBitmap bitmap;
    ASSERT_EQ(decoder.GetImageBitmap(&bitmap, nullptr, false, false, false), 0);
    // Compared exactly, not within a tolerance: the same tables and the same coded data must give
    // the same pixels whether they arrive in one stream or two.
    EXPECT_EQ(bitmap.pixels, whole.pixels);
  }
  // The abbreviated image alone has no tables to decode with.
  JpegTestBitmap alone;
  EXPECT_NE(Decode(image, &alone, &allocator), 0);
  EXPECT_TRUE(alone.pixels.empty());
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformJpegTest, ImageDataThatEndsEarlyStillDecodes) {
  TestAllocator allocator;
  Bytes jpeg = ReadTestData("ramp.jpg");
  // Keeps the first three quarters, which drops the end-of-image marker with the last rows' data.
  // Only the size is checked afterwards, because the missing rows have no picture to compare with.
  Bytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 3 / 4));
  JpegTestBitmap bitmap;
  EXPECT_EQ(Decode(cut, &bitmap, &allocator), 0) << "the fake end-of-image marker finishes it";
  EXPECT_EQ(bitmap.width, 40);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformJpegTest, CorruptInputFailsCleanly) {
  TestAllocator allocator;
  Bytes jpeg = ReadTestData("ramp.jpg");
  Bytes noImage = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  Bytes badFrame = jpeg;
  // Zero the image height and width in the frame header.
  for (size_t i = 2; i + 9 < badFrame.size(); ++i) {
    if (badFrame[i] == 0xFF && badFrame[i + 1] == 0xC0) {
      for (size_t j = i + 5; j < i + 9; ++j) badFrame[j] = 0;
      break;
    }
  }
  Bytes scrambled = jpeg;
  // Overwrites the second half with a fixed pattern, so each run sees the same damage, but leaves
  // the last two bytes, the end-of-image marker, in place.
  for (size_t i = scrambled.size() / 2; i < scrambled.size() - 2; ++i) scrambled[i] = uint8_t(i * 37);
  Bytes empty;
  struct Case {
    const char* name;
    const Bytes* bytes;
  } cases[] = {{"not a jpeg", &noImage}, {"zero-sized frame", &badFrame}, {"no bytes", &empty}};
  for (const Case& c : cases) {
    JpegTestBitmap bitmap;
    // Any nonzero result will do, since the inputs may be refused at the header (-2) or later in
    // the decode.
    EXPECT_NE(Decode(*c.bytes, &bitmap, &allocator), 0) << c.name;
    EXPECT_TRUE(bitmap.pixels.empty()) << c.name;
    EXPECT_EQ(bitmap.locks, bitmap.unlocks) << c.name;
  }
  // Scrambled entropy data decodes to something or fails, without a sanitizer report.
  JpegTestBitmap bitmap;
  Decode(scrambled, &bitmap, &allocator);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformJpegTest, WithoutStateEveryCallFails) {
  TestAllocator allocator;
  // Refusal is switched on before the decoder is constructed, so even its own state cannot be
  // allocated. The calls below must then cope with that rather than rely on a successful header.
  allocator.RefuseAll(true);
  PlatformJpeg decoder(&allocator);
  Bytes jpeg = ReadTestData("ramp.jpg");
  SParser parser = ParserOver(jpeg);
  EXPECT_FALSE(decoder.ReadJpegHeader(&parser));
  EXPECT_EQ(decoder.Width(), 0);
  EXPECT_EQ(decoder.Height(), 0);
  EXPECT_FALSE(decoder.IsProgressive());
  JpegTestBitmap bitmap;
  EXPECT_EQ(decoder.GetImageBitmap(&bitmap, nullptr, false, false, false), -1);
}

TEST(PlatformJpegTest, LibjpegMemoryRefusedMidwayFailsCleanly) {
  Bytes jpeg = ReadTestData("ramp.jpg");
  int successes = 0;
  int failures = 0;
  // Moves the point of refusal one allocation further each round, with a fresh allocator, so
  // failures strike at different stages of the header and the decode. The two counts at the end
  // show that the range reaches both sides: budgets too small and budgets that suffice.
  for (int allowed = 1; allowed < 60; ++allowed) {
    TestAllocator allocator;
    allocator.RefuseAfter(allowed);
    JpegTestBitmap bitmap;
    int result = Decode(jpeg, &bitmap, &allocator);
    (result == 0 ? successes : failures)++;
    if (result == 0) {
      ExpectRamp(bitmap, 12);
    } else {
      EXPECT_TRUE(bitmap.pixels.empty()) << allowed;
    }
    EXPECT_EQ(allocator.live(), 0) << allowed;
  }
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 10);
}

TEST(PlatformJpegTest, DownscalesToTheScreen) {
  TestAllocator allocator;
  FakePlayer player;
  player.downscale = true;
  // Half of the 40x24 fixture on both sides, which gives factor 2.
  player.screenWidth = 20;
  player.screenHeight = 12;
  JpegTestBitmap bitmap;
  ASSERT_EQ(Decode(ReadTestData("ramp.jpg"), &bitmap, &allocator, &player), 0);
  EXPECT_EQ(bitmap.factor, 2);
  EXPECT_EQ(bitmap.width, 20);
  EXPECT_EQ(bitmap.height, 12);
  // The tolerance is wider than for a full-size decode because averaging shifts the ramp: output
  // column 1 averages source columns 2 and 3, about 16, while the formula for 20 columns expects
  // 13.
  ExpectRamp(bitmap, 16);
  EXPECT_GT(player.large.allocs(), 0) << "scanline buffers come from the large-buffer allocator";
  EXPECT_EQ(player.large.live(), 0);
  EXPECT_GT(player.decodeTime, 0u);

  // JPEG3 keeps its size to match its alpha.
  JpegTestBitmap jpeg3;
  // The player still asks for downscaling and has the same small screen, so the JPEG3 argument
  // alone accounts for the full size.
  ASSERT_EQ(Decode(ReadTestData("ramp.jpg"), &jpeg3, &allocator, &player, true), 0);
  EXPECT_EQ(jpeg3.width, 40);
  EXPECT_EQ(jpeg3.factor, 1);
}

TEST(PlatformJpegTest, RefusedBitmapRetriesWithLargerFactors) {
  TestAllocator allocator;
  FakePlayer player;
  player.screenWidth = 40;
  player.screenHeight = 24;
  JpegTestBitmap bitmap;
  // Full width is 40 and factor 2 gives 20, both too wide; factor 3 gives 40 / 3 = 13 and 24 / 3 =
  // 8, rounded down.
  bitmap.maxWidth = 15;  // only a third of the width or less fits
  ASSERT_EQ(Decode(ReadTestData("ramp.jpg"), &bitmap, &allocator, &player, false, true), 0);
  EXPECT_TRUE(player.downscale) << "the player downscales from now on";
  EXPECT_EQ(player.cacheFrees, 1);
  EXPECT_EQ(bitmap.factor, 3);
  EXPECT_EQ(bitmap.width, 13);
  EXPECT_EQ(bitmap.height, 8);

  // Without retry, or as JPEG3, the refusal stands.
  JpegTestBitmap refused;
  refused.maxWidth = 15;
  FakePlayer other;
  EXPECT_EQ(Decode(ReadTestData("ramp.jpg"), &refused, &allocator, &other, false, false), -1);
  JpegTestBitmap jpeg3;
  jpeg3.maxWidth = 15;
  // The result is -1 and not -2: the header was read and it was the bitmap that was refused, even
  // though retry is allowed.
  EXPECT_EQ(Decode(ReadTestData("ramp.jpg"), &jpeg3, &allocator, &other, true, true), -1);
  EXPECT_EQ(allocator.live(), 0);
}

TEST(PlatformJpegTest, DownscaleFactorFollowsTheScreen) {
  FakePlayer player;
  player.screenWidth = 100;
  player.screenHeight = 100;
  struct Case {
    int width, height, factor;
  } cases[] = {{100, 100, 2}, {99, 100, 0},     {100, 99, 0},    {250, 300, 2},
               {350, 400, 3}, {4000, 4000, 16}, {1600, 1700, 16}};
  // The smaller whole-number ratio decides: 250x300 on 100x100 gives 2 and 3, hence 2. An image
  // smaller than the screen on either side gives 0, an exact fit gives 2, and 4000 / 100 = 40 is
  // capped at 16.
  for (const Case& c : cases) {
    EXPECT_EQ(GetImageDownscaleFactor(c.width, c.height, &player), c.factor) << c.width << "x" << c.height;
  }
  player.hasScreen = false;
  EXPECT_EQ(GetImageDownscaleFactor(4000, 4000, &player), 0);
  // The screen is restored first, so the zero width is the sole reason for the next 0.
  player.hasScreen = true;
  player.screenWidth = 0;
  EXPECT_EQ(GetImageDownscaleFactor(4000, 4000, &player), 0);
  EXPECT_EQ(GetImageDownscaleFactor(4000, 4000, nullptr), 0);
}

TEST(PlatformJpegTest, DownscaleScanlinesAveragesBlocks) {
  // Two rows of four RGB pixels, factor 2: two output pixels.
  uint8_t row0[12] = {0, 10, 200, 4, 20, 200, 100, 0, 255, 200, 0, 255};
  uint8_t row1[12] = {8, 30, 200, 12, 40, 200, 0, 0, 255, 100, 3, 255};
  uint8_t* rows[2] = {row0, row1};
  // The result overwrites the start of the first row. Each channel is averaged over a 2x2 block:
  // the first red is (0 + 4 + 8 + 12) / 4 = 6, and the second green, 3 / 4, rounds down to 0.
  DownscaleScanlines(rows, 2, 4, 3);
  EXPECT_EQ((std::vector<int>(row0, row0 + 6)), (std::vector<int>{6, 25, 200, 100, 0, 255}));

  // Factor 3 divides rather than shifts; one channel.
  uint8_t a[3] = {9, 9, 9};
  uint8_t b[3] = {0, 0, 0};
  uint8_t c[3] = {3, 3, 3};
  uint8_t* gray[3] = {a, b, c};
  DownscaleScanlines(gray, 3, 3, 1);
  // The nine samples sum to 27 + 0 + 9 = 36, and 36 / 9 = 4.
  EXPECT_EQ(a[0], 4);
}

// A CMYK JPEG with four solid quadrants, stored inverted as such files are.
Bytes MakeCmykJpeg() {
  const int size = 16;
  const uint8_t quadrants[4][4] = {
      {255, 255, 255, 255},  // no ink: white
      {255, 0, 0, 255},      // magenta and yellow: red
      {255, 255, 255, 55},   // black 200: 255 - 100
      {0, 0, 0, 0},          // every ink: black
  };
  Bytes pixels(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Picks the quadrant in reading order: pixel (12, 4) gives 0 * 2 + 1 = 1, the red one. Edges
      // at 8 line up with JPEG's 8x8 blocks, so no block mixes two colours.
      const uint8_t* q = quadrants[(y / 8) * 2 + x / 8];
      std::copy(q, q + 4, pixels.begin() + long((y * size + x) * 4));
    }
  }
  return EncodeJpeg(pixels.data(), size, size, JpegSamples::kCmyk, 100);
}

TEST(PlatformJpegTest, CmykIsConvertedFromInvertedInk) {
  TestAllocator allocator;
  Bytes jpeg = MakeCmykJpeg();
  JpegTestBitmap bitmap;
  ASSERT_EQ(Decode(jpeg, &bitmap, &allocator), 0);
  // Points lie well inside each quadrant. The grey one pins down how black counts: stored 55 means
  // ink 200, and 155 is expected, so black darkens by half its amount; subtracting it in full
  // would give 55.
  struct Case {
    int x, y, r, g, b;
  } cases[] = {{4, 4, 255, 255, 255}, {12, 4, 255, 0, 0}, {4, 12, 155, 155, 155}, {12, 12, 0, 0, 0}};
  for (const Case& c : cases) {
    uint32_t p = bitmap.At(c.x, c.y);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(Channel(p, 16), c.r, 3) << c.x << "," << c.y;
    EXPECT_NEAR(Channel(p, 8), c.g, 3) << c.x << "," << c.y;
    EXPECT_NEAR(Channel(p, 0), c.b, 3) << c.x << "," << c.y;
  }
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace
