// The vector forms of the span converters against the portable one, byte for byte: every
// (Y, U, V) triple in the 32-bit layout and a quarter of the chroma pairs in the 16-bit ones,
// with 8-bit and 16-bit samples, and spans of every start parity and length around the step
// sizes, where the forms hand the ends to the portable walk, with nothing written past a span's
// end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ColorConverter.h"

namespace {
namespace forms {

ColorConverter_t MakeTable() {
  ColorConverter_t table;
  SetYImpact(&table);
  SetUVImpact(&table);
  return table;
}

const ColorConverterForm kVectorForms[] = {ColorConverterForm_SSE2, ColorConverterForm_AVX2};

std::string NameOf(ColorConverterForm form) {
  return form == ColorConverterForm_AVX2 ? "AVX2" : form == ColorConverterForm_SSE2 ? "SSE2" : "portable";
}

// A row holding every Y value under one chroma pair, as 8-bit or 16-bit samples; the 16-bit
// ones carry junk in their high byte, which the tables' indexing ignores.
template <typename Sample>
struct AllLumaRow {
  std::vector<Sample> y = std::vector<Sample>(256);
  std::vector<Sample> u = std::vector<Sample>(128);
  std::vector<Sample> v = std::vector<Sample>(128);

  AllLumaRow() {
    for (int i = 0; i < 256; ++i) y[size_t(i)] = Sample(i | (sizeof(Sample) > 1 ? (i * 37) << 8 : 0));
  }
  void SetChroma(int uValue, int vValue) {
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = Sample(uValue | (sizeof(Sample) > 1 ? int(i * 91) << 8 : 0));
      v[i] = Sample(vValue | (sizeof(Sample) > 1 ? int(i * 53) << 8 : 0));
    }
  }
};

// Mismatching rows per form and layout (index 0 the 32-bit layout, 1 + k the 16-bit format
// 4 + k; format 7 is none of the three and gives zeros).
template <typename Sample>
std::vector<int> TripleMismatches(ColorConverterForm form) {
  const int32_t kFormats[] = {4, 5, 6, 7};
  ColorConverter_t table = MakeTable();
  AllLumaRow<Sample> row;
  std::vector<uint32_t> expected(256);
  std::vector<uint32_t> actual(256);
  std::vector<uint16_t> expected16(256);
  std::vector<uint16_t> actual16(256);
  std::vector<int> mismatches(5, 0);
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      row.SetChroma(u, v);
      ConvertYUV12ToRGBASpanAs(ColorConverterForm_Portable, &table, 256, 128, row.y.data(), row.u.data(), row.v.data(),
                               expected.data(), 256, 0, 0);
      ConvertYUV12ToRGBASpanAs(form, &table, 256, 128, row.y.data(), row.u.data(), row.v.data(), actual.data(), 256, 0,
                               0);
      mismatches[0] += expected != actual;
      for (int k = 0; k < 4; ++k) {
        // The 16-bit layouts are the 32-bit pixel's top bits; one conversion per pixel
        // through the portable walk is enough to pin them.
        if (k < 3 && ((u ^ v) & 3) != 0) continue;
        ConvertYUV12ToRGB16SpanAs(ColorConverterForm_Portable, &table, 256, 128, row.y.data(), row.u.data(),
                                  row.v.data(), expected16.data(), 256, 0, 0, kFormats[k]);
        ConvertYUV12ToRGB16SpanAs(form, &table, 256, 128, row.y.data(), row.u.data(), row.v.data(), actual16.data(),
                                  256, 0, 0, kFormats[k]);
        mismatches[size_t(k) + 1] += expected16 != actual16;
      }
    }
  }
  return mismatches;
}

TEST(ColorConverterFormsTest, TheProcessorsBestFormIsOneItHas) {
  EXPECT_TRUE(ColorConverterHasForm(ColorConverterForm_Portable));
  EXPECT_TRUE(ColorConverterHasForm(ColorConverterBestForm()));
  EXPECT_FALSE(ColorConverterHasForm(ColorConverterForm(7)));
}

TEST(ColorConverterFormsTest, EveryTripleGivesThePortableBytes) {
  for (ColorConverterForm form : kVectorForms) {
    if (!ColorConverterHasForm(form)) continue;
    EXPECT_EQ(TripleMismatches<uint8_t>(form), std::vector<int>(5, 0)) << NameOf(form) << " 8-bit samples";
    EXPECT_EQ(TripleMismatches<uint16_t>(form), std::vector<int>(5, 0)) << NameOf(form) << " 16-bit samples";
  }
}

// A small frame of random samples, every span of it converted by a form and by the portable
// walk into guarded buffers.
template <typename Sample>
struct RandomFrame {
  static const int32_t kWidth = 101;
  static const int32_t kHeight = 5;
  static const int32_t kYStride = 107;
  static const int32_t kUVStride = 53;
  std::vector<Sample> y = std::vector<Sample>(size_t(kYStride) * kHeight);
  std::vector<Sample> u = std::vector<Sample>(size_t(kUVStride) * ((kHeight + 1) / 2));
  std::vector<Sample> v = std::vector<Sample>(size_t(kUVStride) * ((kHeight + 1) / 2));

  explicit RandomFrame(uint32_t seed) {
    std::mt19937 random(seed);
    for (std::vector<Sample>* plane : {&y, &u, &v}) {
      for (Sample& sample : *plane) sample = Sample(random());
    }
  }
};

template <typename Sample>
void ExpectEverySpanMatches(ColorConverterForm form) {
  ColorConverter_t table = MakeTable();
  RandomFrame<Sample> frame(uint32_t(form) * 7 + sizeof(Sample));
  const uint32_t kGuard = 0x5A5A5A5Au;
  for (int32_t row = 0; row < frame.kHeight; ++row) {
    for (int32_t x = 0; x < frame.kWidth; x += (x < 4 ? 1 : 13)) {
      for (int32_t count = 0; x + count <= frame.kWidth; ++count) {
        std::vector<uint32_t> expected(size_t(count) + 2, kGuard);
        std::vector<uint32_t> actual(size_t(count) + 2, kGuard);
        ConvertYUV12ToRGBASpanAs(ColorConverterForm_Portable, &table, frame.kYStride, frame.kUVStride, frame.y.data(),
                                 frame.u.data(), frame.v.data(), expected.data() + 1, count, x, row);
        ConvertYUV12ToRGBASpanAs(form, &table, frame.kYStride, frame.kUVStride, frame.y.data(), frame.u.data(),
                                 frame.v.data(), actual.data() + 1, count, x, row);
        ASSERT_EQ(expected, actual) << NameOf(form) << " span " << x << "," << row << " of " << count;
        std::vector<uint16_t> expected16(size_t(count) + 2, 0x5A5A);
        std::vector<uint16_t> actual16(size_t(count) + 2, 0x5A5A);
        int32_t format = 4 + (x + count + row) % 3;
        ConvertYUV12ToRGB16SpanAs(ColorConverterForm_Portable, &table, frame.kYStride, frame.kUVStride, frame.y.data(),
                                  frame.u.data(), frame.v.data(), expected16.data() + 1, count, x, row, format);
        ConvertYUV12ToRGB16SpanAs(form, &table, frame.kYStride, frame.kUVStride, frame.y.data(), frame.u.data(),
                                  frame.v.data(), actual16.data() + 1, count, x, row, format);
        ASSERT_EQ(expected16, actual16) << NameOf(form) << " format " << format << " span " << x << "," << row << " of "
                                        << count;
      }
    }
  }
}

TEST(ColorConverterFormsTest, SpansOfEveryStartAndLengthGiveThePortableBytes) {
  for (ColorConverterForm form : kVectorForms) {
    if (!ColorConverterHasForm(form)) continue;
    ExpectEverySpanMatches<uint8_t>(form);
    ExpectEverySpanMatches<uint16_t>(form);
  }
}

TEST(ColorConverterFormsTest, AFormTheProcessorLacksRunsThePortableOne) {
  ColorConverter_t table = MakeTable();
  RandomFrame<uint8_t> frame(3);
  std::vector<uint32_t> expected(64);
  std::vector<uint32_t> actual(64);
  ConvertYUV12ToRGBASpanAs(ColorConverterForm_Portable, &table, frame.kYStride, frame.kUVStride, frame.y.data(),
                           frame.u.data(), frame.v.data(), expected.data(), 64, 3, 1);
  ConvertYUV12ToRGBASpanAs(ColorConverterForm(7), &table, frame.kYStride, frame.kUVStride, frame.y.data(),
                           frame.u.data(), frame.v.data(), actual.data(), 64, 3, 1);
  EXPECT_EQ(expected, actual);
}

}  // namespace forms
}  // namespace
