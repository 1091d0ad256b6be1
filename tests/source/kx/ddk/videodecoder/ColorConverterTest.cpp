// The converters against the conversion rule computed independently: every (Y, U, V) triple
// through the span converters, the 16-bit layouts, odd span starts, whole frames of odd sizes,
// bottom-up images, alpha, and the dispatchers on a record without planes.
#include <gtest/gtest.h>

#include <vector>

#include "ColorConverter.h"
#include "DecoderTestSupport.h"

using vireo_test::ReferenceARGB;

namespace {

// Both fills run before the table reaches a converter. It is returned by value, so each test works
// on a table of its own.
ColorConverter_t MakeTable() {
  ColorConverter_t table;
  SetYImpact(&table);
  SetUVImpact(&table);
  return table;
}

// Packs by dropping low bits, never rounding. Format 4 is 5-5-5 with the top bit clear. Format 5
// puts green in a six-bit field but fills only its upper five bits, so bit 5 stays zero. Any other
// value is packed as format 6, four bits per channel under a full alpha nibble. For 0xFFFEFEFE the
// results are 0x7FFF, 0xFFDF and 0xFFFF.
uint16_t Reference16(uint32_t argb, int format) {
  uint32_t r = (argb >> 16) & 0xFF;
  uint32_t g = (argb >> 8) & 0xFF;
  uint32_t b = argb & 0xFF;
  switch (format) {
    case 4:
      return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    case 5:
      return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
    default:
      return uint16_t(0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
  }
}

// One row holding every Y value under a single chroma pair.
template <typename Sample>
struct AllLumaRow {
  std::vector<Sample> y = std::vector<Sample>(256);
  // One chroma sample serves two neighbouring pixels, so 256 luma samples need 128 of each.
  std::vector<Sample> u = std::vector<Sample>(128);
  std::vector<Sample> v = std::vector<Sample>(128);

  AllLumaRow() {
    // Each sample equals its index, so output pixel i is the result for Y = i and the tests can
    // use the loop counter as the luma value.
    for (int i = 0; i < 256; ++i) y[size_t(i)] = Sample(i);
  }
  void SetChroma(int uValue, int vValue) {
    u.assign(128, Sample(uValue));
    v.assign(128, Sample(vValue));
  }
};

// Walks all 256 x 256 chroma pairs over the full luma row, which makes 2^24 triples for each
// sample width.
TEST(ColorConverterTest, EveryTripleThroughTheSpanConvertersFollowsTheRule) {
  ColorConverter_t table = MakeTable();
  AllLumaRow<uint8_t> bytes;
  AllLumaRow<uint16_t> shorts;
  std::vector<uint32_t> out8(256);
  std::vector<uint32_t> out16(256);
  // Mismatches are counted and asserted once at the end; an expectation per pixel would run tens
  // of millions of times and could flood the log on failure.
  int mismatches = 0;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      bytes.SetChroma(u, v);
      shorts.SetChroma(u, v);
      ConvertCharYUV12ToRGBASpan(&table, 0, 0, 256, 128, bytes.y.data(), bytes.u.data(), bytes.v.data(), out8.data(),
                                 256, 0, 0);
      ConvertShortYUV12ToRGBASpan(&table, 0, 0, 256, 128, shorts.y.data(), shorts.u.data(), shorts.v.data(),
                                  out16.data(), 256, 0, 0);
      for (int y = 0; y < 256; ++y) {
        uint32_t expected = ReferenceARGB(y, u, v);
        mismatches += out8[size_t(y)] != expected;
        mismatches += out16[size_t(y)] != expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ColorConverterTest, EveryTripleThroughTheSixteenBitSpansFollowsTheRule) {
  ColorConverter_t table = MakeTable();
  AllLumaRow<uint8_t> bytes;
  AllLumaRow<uint16_t> shorts;
  std::vector<uint16_t> out8(256);
  std::vector<uint16_t> out16(256);
  int mismatches = 0;
  for (int format : {4, 5, 6}) {
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        bytes.SetChroma(u, v);
        shorts.SetChroma(u, v);
        ConvertCharYUV12ToRGB16Span(&table, 256, 128, bytes.y.data(), bytes.u.data(), bytes.v.data(), out8.data(), 256,
                                    0, 0, format);
        ConvertShortYUV12ToRGB16Span(&table, 256, 128, shorts.y.data(), shorts.u.data(), shorts.v.data(), out16.data(),
                                     256, 0, 0, format);
        for (int y = 0; y < 256; ++y) {
          // The 16-bit expectation is cut from the 32-bit one, so this also requires both output
          // depths to agree on the colour before truncation.
          uint16_t expected = Reference16(ReferenceARGB(y, u, v), format);
          mismatches += out8[size_t(y)] != expected;
          mismatches += out16[size_t(y)] != expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Frames of 256 x 2 pixels, one per chroma pair, through the BGRA and BGR24 frame converters
// with 8-bit and 16-bit samples.
TEST(ColorConverterTest, EveryTripleThroughTheFrameConvertersFollowsTheRule) {
  ColorConverter_t table = MakeTable();
  // Two luma rows share one chroma row, so 128 samples per chroma plane cover the whole 256 x 2
  // frame.
  std::vector<uint8_t> y8(512), u8(128), v8(128);
  std::vector<uint16_t> y16(512), u16(128), v16(128);
  for (int i = 0; i < 512; ++i) {
    // The cast wraps at 256, so the second row repeats 0 to 255, matching the mask used for the
    // 16-bit samples.
    y8[size_t(i)] = uint8_t(i);
    y16[size_t(i)] = uint16_t(i & 0xFF);
  }
  void* bytePlanes[kPlaneCount] = {y8.data(), u8.data(), v8.data(), nullptr};
  void* shortPlanes[kPlaneCount] = {y16.data(), u16.data(), v16.data(), nullptr};
  DecodedFrameRecord record = DecodedFrameRecord();
  record.colorTable = &table;
  record.width = 256;
  record.height = 2;
  record.yStride = 256;
  record.uvStride = 128;
  std::vector<uint32_t> bgra(512);
  std::vector<uint8_t> bgr(512 * 3);
  // Both images are packed without padding: 256 pixels take 1024 bytes at four bytes each and 768
  // at three. They point into the vectors above, which must not be resized while the images are in
  // use.
  SMImage_t bgraImage = {SMImageKind_BGRA, 256, 2, 0, 1024, reinterpret_cast<uint8_t*>(bgra.data())};
  SMImage_t bgrImage = {SMImageKind_BGR24, 256, 2, 0, 768, bgr.data()};
  int mismatches = 0;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      // Refilling with the same count fits the existing storage, so the plane pointers collected
      // above stay good through the loop.
      u8.assign(128, uint8_t(u));
      v8.assign(128, uint8_t(v));
      u16.assign(128, uint16_t(u));
      v16.assign(128, uint16_t(v));
      for (int samples = 0; samples < 2; ++samples) {
        // The planes and the sample-size flag have to change together: 1 selects the byte planes
        // and 0 the 16-bit ones. A mixed pair would make the converter read samples at the wrong
        // width.
        record.planes = samples ? bytePlanes : shortPlanes;
        record.byteSamples = uint8_t(samples);
        CreateBGRAFromYUV(&record, &bgraImage);
        CreateBGRAFromYUV(&record, &bgrImage);
        for (int i = 0; i < 512; ++i) {
          uint32_t expected = ReferenceARGB(i & 0xFF, u, v);
          const uint8_t* p = &bgr[size_t(i) * 3];
          mismatches += bgra[size_t(i)] != expected;
          // BGR24 stores blue first and has no alpha, so the pixel is rebuilt with an alpha of 255
          // to compare against the same expected value.
          mismatches += (uint32_t(0xFF) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) != expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ColorConverterTest, SinglePixelConvertersFollowTheRule) {
  ColorConverter_t table = MakeTable();
  int mismatches = 0;
  // Every triple would repeat the span test; a coarse lattice plus the clamp edges is enough here.
  const int values[] = {0, 1, 15, 16, 17, 64, 127, 128, 129, 200, 234, 235, 236, 239, 240, 241, 254, 255};
  for (int y : values) {
    for (int u : values) {
      for (int v : values) {
        // Each plane is a lone variable, so strides of 1 and position 0,0 keep the index at the
        // only sample there is.
        uint8_t y8 = uint8_t(y), u8 = uint8_t(u), v8 = uint8_t(v);
        uint16_t y16 = uint16_t(y), u16 = uint16_t(u), v16 = uint16_t(v);
        uint32_t argb = 0;
        uint32_t argbShort = 0;
        ConvertCharYUV12ToRGBASingle(&table, 1, 1, &y8, &u8, &v8, &argb, 0, 0);
        ConvertShortYUV12ToRGBASingle(&table, 1, 1, &y16, &u16, &v16, &argbShort, 0, 0);
        uint32_t expected = ReferenceARGB(y, u, v);
        mismatches += argb != expected;
        mismatches += argbShort != expected;
        for (int format : {4, 5, 6}) {
          uint16_t pixel = 0;
          uint16_t pixelShort = 0;
          ConvertCharYUV12ToRGB16Single(&table, 1, 1, &y8, &u8, &v8, &pixel, 0, 0, format);
          ConvertShortYUV12ToRGB16Single(&table, 1, 1, &y16, &u16, &v16, &pixelShort, 0, 0, format);
          mismatches += pixel != Reference16(expected, format);
          mismatches += pixelShort != Reference16(expected, format);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Checks against written-out constants, which do not depend on the reference function the other
// tests use. Full luma comes out as 0xFE per channel, not 0xFF.
TEST(ColorConverterTest, ListedValues) {
  ColorConverter_t table = MakeTable();
  struct Case {
    uint8_t y, u, v;
    uint32_t argb;
  } cases[] = {
      {16, 128, 128, 0xFF000000u},
      {235, 128, 128, 0xFFFEFEFEu},
      {255, 128, 128, 0xFFFEFEFEu},  // Y above 235 counts as 235
  };
  for (const Case& c : cases) {
    uint32_t out = 0;
    ConvertCharYUV12ToRGBASingle(&table, 1, 1, &c.y, &c.u, &c.v, &out, 0, 0);
    EXPECT_EQ(out, c.argb) << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
  // U 0 counts as U 16.
  for (uint8_t y : {16, 100, 235}) {
    // Compares two converter outputs with each other, at both ends of the luma range and in
    // between, with V held fixed so that only U differs.
    uint8_t u0 = 0, u16 = 16, v = 90;
    uint32_t low = 0, clamped = 0;
    ConvertCharYUV12ToRGBASingle(&table, 1, 1, &y, &u0, &v, &low, 0, 0);
    ConvertCharYUV12ToRGBASingle(&table, 1, 1, &y, &u16, &v, &clamped, 0, 0);
    EXPECT_EQ(low, clamped);
  }
}

// A small frame with distinct samples everywhere, so a wrong row, column or chroma sample shows.
struct TestFrame {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> y, u, v, alpha;
  void* planes[kPlaneCount];
  ColorConverter_t table = MakeTable();
  // The record points at this object's own table and plane array. A copied frame would still refer
  // to the original's members, so the tests build each frame in place and use it there.
  DecodedFrameRecord record = DecodedFrameRecord();

  TestFrame(int32_t w, int32_t h) : width(w), height(h) {
    // Chroma sizes round up, so an odd last column or row still has a sample: a 5 x 3 frame gets 3
    // x 2 chroma samples.
    int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    y.resize(size_t(w * h));
    u.resize(size_t(cw * ch));
    v.resize(size_t(cw * ch));
    alpha.resize(size_t(w * h));
    for (size_t i = 0; i < y.size(); ++i) {
      // The step is odd, so values modulo 256 repeat only after 256 samples, more than the frames
      // used here hold.
      y[i] = uint8_t(7 + i * 37);
      // Every third pixel is fully transparent. The others get varied nonzero values, such as 53,
      // 106, 212 and 9 for indices 1, 2, 4 and 5.
      alpha[i] = uint8_t(i % 3 == 0 ? 0 : i * 53);
    }
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = uint8_t(3 + i * 71);
      v[i] = uint8_t(250 - i * 29);
    }
    planes[kPlaneY] = y.data();
    planes[kPlaneU] = u.data();
    planes[kPlaneV] = v.data();
    // Frames start without alpha. A test can fill this slot later, because the record holds the
    // array's address and sees the change.
    planes[kPlaneAlpha] = nullptr;
    record.colorTable = &table;
    record.width = w;
    record.height = h;
    record.planes = planes;
    record.yStride = w;
    record.uvStride = cw;
    record.alphaStride = w;
    record.byteSamples = 1;
  }
  // Halving both coordinates finds the chroma sample shared by a 2 x 2 block. At x 5, row 3 of a
  // 9-wide frame the chroma stride is 5, so chroma index 5 + 2 = 7 goes with luma index 27 + 5 =
  // 32.
  uint32_t Expected(int32_t x, int32_t row) const {
    size_t chroma = size_t((row / 2) * record.uvStride + x / 2);
    return ReferenceARGB(y[size_t(row * width + x)], u[chroma], v[chroma]);
  }
};

TEST(ColorConverterTest, SpansFromOddAndEvenStartsConvertExactlyTheirPixels) {
  TestFrame frame(9, 4);
  struct Span {
    // Covers one-pixel spans at an odd start, which use the second half of a chroma pair, spans
    // reaching the right edge, the last column of an odd width, and an empty span.
    int32_t x, row, count;
  } spans[] = {{1, 0, 1}, {1, 1, 1}, {0, 2, 9}, {3, 3, 6}, {2, 1, 5}, {8, 3, 1}, {0, 0, 0}};
  for (const Span& span : spans) {
    // One guard word sits on each side of the span. With a count of zero the two guards are all
    // there is, so any write shows.
    std::vector<uint32_t> out(size_t(span.count) + 2, 0xABCDEF01u);
    EXPECT_EQ(BlitYUVto32(&frame.record, span.x, span.row, span.count, out.data() + 1), 0);
    EXPECT_EQ(out.front(), 0xABCDEF01u);
    EXPECT_EQ(out.back(), 0xABCDEF01u) << "span " << span.x << "," << span.row << " wrote past its end";
    for (int32_t i = 0; i < span.count; ++i)
      EXPECT_EQ(out[size_t(i) + 1], frame.Expected(span.x + i, span.row)) << span.x << "+" << i;
  }
  uint32_t single = 0;
  BlitYUVto32Single(&frame.record, 5, 3, &single);
  EXPECT_EQ(single, frame.Expected(5, 3));
  uint16_t single16 = 0;
  BlitYUVto16Single(&frame.record, 5, 3, &single16, 5);
  EXPECT_EQ(single16, Reference16(frame.Expected(5, 3), 5));
}

struct FrameCase {
  int32_t width, height, bottomUp;
};

class WholeFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WholeFrameTest, BGRAImagesHoldEveryPixelInItsRow) {
  FrameCase c = GetParam();
  TestFrame frame(c.width, c.height);
  int32_t rowBytes = c.width * 4 + 8;  // padding a converter must not touch
  std::vector<uint8_t> pixels(size_t(rowBytes * c.height), 0x5A);
  SMImage_t image = {SMImageKind_BGRA, c.width, c.height, c.bottomUp, rowBytes, pixels.data()};
  ASSERT_EQ(CreateBGRAFromYUV(&frame.record, &image), 0);
  for (int32_t row = 0; row < c.height; ++row) {
    int32_t stored = c.bottomUp ? c.height - 1 - row : row;
    const uint8_t* line = pixels.data() + stored * rowBytes;
    for (int32_t x = 0; x < c.width; ++x) {
      uint32_t argb = frame.Expected(x, row);
      const uint8_t* p = line + x * 4;
      // Assembles the pixel from single bytes, which pins the memory order blue, green, red, alpha
      // whatever the host's byte order.
      EXPECT_EQ(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], argb);
    }
    EXPECT_EQ(line[c.width * 4], 0x5A);
  }
}

TEST_P(WholeFrameTest, BGR24ImagesWriteThreeBytesPerPixel) {
  FrameCase c = GetParam();
  TestFrame frame(c.width, c.height);
  // With a single padding byte, a converter that stored a four-byte word for the last three-byte
  // pixel would overwrite the fill checked below.
  int32_t rowBytes = c.width * 3 + 1;
  std::vector<uint8_t> pixels(size_t(rowBytes * c.height), 0x5A);
  SMImage_t image = {SMImageKind_BGR24, c.width, c.height, c.bottomUp, rowBytes, pixels.data()};
  ASSERT_EQ(CreateBGRAFromYUV(&frame.record, &image), 0);
  for (int32_t row = 0; row < c.height; ++row) {
    int32_t stored = c.bottomUp ? c.height - 1 - row : row;
    const uint8_t* line = pixels.data() + stored * rowBytes;
    for (int32_t x = 0; x < c.width; ++x) {
      uint32_t argb = frame.Expected(x, row);
      EXPECT_EQ(line[x * 3], argb & 0xFF);
      EXPECT_EQ(line[x * 3 + 1], (argb >> 8) & 0xFF);
      EXPECT_EQ(line[x * 3 + 2], (argb >> 16) & 0xFF);
    }
    EXPECT_EQ(line[c.width * 3], 0x5A);
  }
}

TEST_P(WholeFrameTest, AlphaZeroIsTransparentAndColoursStayUnderAlpha) {
  FrameCase c = GetParam();
  TestFrame frame(c.width, c.height);
  frame.planes[kPlaneAlpha] = frame.alpha.data();
  // The nonzero fill makes a transparent pixel that was skipped, instead of written as zero, fail
  // the comparison.
  std::vector<uint32_t> pixels(size_t(c.width * c.height), 0x12345678u);
  SMImage_t image = {SMImageKind_BGRA, c.width,     c.height,
                     c.bottomUp,       c.width * 4, reinterpret_cast<uint8_t*>(pixels.data())};
  ASSERT_EQ(CreateBGRAFromYUV(&frame.record, &image), 0);
  for (int32_t row = 0; row < c.height; ++row) {
    int32_t stored = c.bottomUp ? c.height - 1 - row : row;
    for (int32_t x = 0; x < c.width; ++x) {
      uint32_t a = frame.alpha[size_t(row * c.width + x)];
      uint32_t argb = frame.Expected(x, row);
      uint32_t expected = 0;
      if (a != 0) {
        expected = a << 24;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t channel = (argb >> shift) & 0xFF;
          // Each colour is capped at alpha, not multiplied by it. With alpha 0x35, the colour
          // 0xC82064 becomes 0x352035, and the pixel is 0x35352035.
          expected |= (channel < a ? channel : a) << shift;
        }
      }
      EXPECT_EQ(pixels[size_t(stored * c.width + x)], expected) << x << "," << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFrameTest,
                         ::testing::Values(FrameCase{6, 4, 0}, FrameCase{5, 3, 0}, FrameCase{5, 3, 1},
                                           FrameCase{1, 1, 0}, FrameCase{7, 6, 1}));

// The plane array itself exists but its entries are null. The 32-bit span is then filled with
// opaque black and the 16-bit one with zero, so format 6 has no alpha nibble here. The extra last
// element in each buffer shows that the fill stops at the count.
TEST(ColorConverterTest, RecordsWithoutPlanesGiveBlackOrZero) {
  ColorConverter_t table = MakeTable();
  void* planes[kPlaneCount] = {};
  DecodedFrameRecord record = DecodedFrameRecord();
  record.colorTable = &table;
  record.planes = planes;
  std::vector<uint32_t> out(5, 1);
  EXPECT_EQ(BlitYUVto32(&record, 1, 0, 4, out.data()), 0);
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 1}));
  std::vector<uint16_t> out16(3, 7);
  BlitYUVto16(&record, 0, 0, 2, out16.data(), 6);
  EXPECT_EQ(out16, (std::vector<uint16_t>{0, 0, 7}));
  EXPECT_EQ(BlitYUVto32(nullptr, 0, 0, 4, out.data()), 0);
  uint8_t pixel[4] = {};
  SMImage_t image = {SMImageKind_BGRA, 1, 1, 0, 4, pixel};
  EXPECT_EQ(CreateBGRAFromYUV(&record, &image), 0);
  // The unknown image kind is tried on a frame that has planes, because a record without them has
  // just returned 0.
  TestFrame frame(2, 2);
  image.kind = 7;
  EXPECT_EQ(CreateBGRAFromYUV(&frame.record, &image), kUnsupportedImageKind);
}

TEST(ColorConverterTest, Format6AlwaysSetsTheAlphaNibble) {
  TestFrame frame(8, 2);
  std::vector<uint16_t> out(8);
  BlitYUVto16(&frame.record, 0, 1, 8, out.data(), 6);
  for (uint16_t pixel : out) EXPECT_EQ(pixel & 0xF000, 0xF000);
}

}  // namespace
