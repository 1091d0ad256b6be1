// The raw stream players' own 4:2:0 to bgra converter: every colour, and pictures of several
// sizes taken from a corner of larger planes, come out as libswscale makes them; it writes nothing
// past a row's pixels and takes no size it is not made for.
#include "PictureConverter.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using vireo_platform::ConvertYuv420ToBgra;
using vireo_platform::PictureConverterAvailable;

const uint8_t kUntouched = 0xA5;

// The three planes of a 4:2:0 picture, with rows as long as the strides say.
struct Yuv420 {
  int32_t width;
  int32_t height;
  int strides[3];
  std::vector<uint8_t> planes[3];

  Yuv420(int32_t pictureWidth, int32_t pictureHeight, int padding)
      : width(pictureWidth),
        height(pictureHeight),
        strides{pictureWidth + padding, (pictureWidth + 1) / 2 + padding, (pictureWidth + 1) / 2 + padding} {
    planes[0].resize(size_t(strides[0]) * size_t(height));
    planes[1].resize(size_t(strides[1]) * size_t((height + 1) / 2));
    planes[2].resize(size_t(strides[2]) * size_t((height + 1) / 2));
  }

  // The planes' pointers at a corner (chroma halved, as the stream players take a source region).
  void Corner(int32_t x, int32_t y, const uint8_t* out[3]) const {
    out[0] = planes[0].data() + size_t(y) * size_t(strides[0]) + size_t(x);
    for (int i = 1; i < 3; ++i) out[i] = planes[i].data() + size_t(y / 2) * size_t(strides[i]) + size_t(x / 2);
  }
};

// What libswscale makes of a width x height region starting at the planes' pointers.
std::vector<uint8_t> LibswscaleBgra(const uint8_t* const planes[3], const int strides[3], int32_t width,
                                    int32_t height) {
  std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
  SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr);
  if (scaler == nullptr) return std::vector<uint8_t>();
  const uint8_t* source[4] = {planes[0], planes[1], planes[2], nullptr};
  const int sourceStrides[4] = {strides[0], strides[1], strides[2], 0};
  uint8_t* target[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int targetStrides[4] = {width * 4, 0, 0, 0};
  sws_scale(scaler, source, sourceStrides, 0, height, target, targetStrides);
  sws_freeContext(scaler);
  return bgra;
}

// The converter's rows for the region, read back without the target's padding, which must be
// untouched.
std::vector<uint8_t> ConvertedBgra(const uint8_t* const planes[3], const int strides[3], int32_t width,
                                   int32_t height) {
  const size_t rowBytes = size_t(width) * 4;
  const size_t targetStride = rowBytes + 32;
  std::vector<uint8_t> target(targetStride * size_t(height), kUntouched);
  if (!ConvertYuv420ToBgra(planes, strides, width, height, target.data(), ptrdiff_t(targetStride)))
    return std::vector<uint8_t>();
  std::vector<uint8_t> bgra;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = target.data() + size_t(row) * targetStride;
    bgra.insert(bgra.end(), line, line + rowBytes);
    for (size_t i = rowBytes; i < targetStride; ++i) EXPECT_EQ(line[i], kUntouched) << "row " << row;
  }
  return bgra;
}

TEST(PictureConverterTest, EveryColourIsTheOneLibswscaleMakes) {
  if (!PictureConverterAvailable()) GTEST_SKIP() << "this processor has no AVX2";
  // Each 2 x 2 block has one chroma pair and four luma values: a pass covers every pair with 64
  // luma values, four passes every luma value.
  const int32_t width = 4096;
  const int32_t height = 1024;
  for (int pass = 0; pass < 4; ++pass) {
    Yuv420 picture(width, height, 0);
    for (int32_t blockY = 0; blockY < height / 2; ++blockY) {
      for (int32_t blockX = 0; blockX < width / 2; ++blockX) {
        const uint32_t block = uint32_t(blockY) * uint32_t(width / 2) + uint32_t(blockX);
        const size_t chroma = size_t(blockY) * size_t(picture.strides[1]) + size_t(blockX);
        picture.planes[1][chroma] = uint8_t(block);
        picture.planes[2][chroma] = uint8_t(block >> 8);
        const uint32_t lumaGroup = uint32_t(pass) * 16 + (block >> 16);
        for (int corner = 0; corner < 4; ++corner) {
          const size_t luma = size_t(blockY * 2 + corner / 2) * size_t(width) + size_t(blockX * 2 + corner % 2);
          picture.planes[0][luma] = uint8_t(lumaGroup * 4 + uint32_t(corner));
        }
      }
    }
    const uint8_t* planes[3];
    picture.Corner(0, 0, planes);
    const std::vector<uint8_t> expected = LibswscaleBgra(planes, picture.strides, width, height);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(ConvertedBgra(planes, picture.strides, width, height) == expected) << "pass " << pass;
  }
}

TEST(PictureConverterTest, RegionsOfNoisyPicturesAreTheOnesLibswscaleMakes) {
  if (!PictureConverterAvailable()) GTEST_SKIP() << "this processor has no AVX2";
  struct Case {
    const char* name;
    int32_t planeWidth, planeHeight, padding;
    int32_t x, y, width, height;
  } cases[] = {
      {"one block of two rows", 16, 2, 0, 0, 0, 16, 2},
      {"one and a half vectors", 48, 6, 0, 0, 0, 48, 6},
      {"720p", 1280, 720, 0, 0, 0, 1280, 720},
      {"padded rows", 336, 240, 64, 0, 0, 320, 240},
      {"from an even corner", 336, 250, 16, 16, 10, 320, 240},
      {"from an odd corner", 336, 250, 16, 3, 5, 320, 240},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    Yuv420 picture(c.planeWidth, c.planeHeight, c.padding);
    for (std::vector<uint8_t>& plane : picture.planes) {
      for (uint8_t& sample : plane) sample = uint8_t(random());
    }
    const uint8_t* planes[3];
    picture.Corner(c.x, c.y, planes);
    const std::vector<uint8_t> expected = LibswscaleBgra(planes, picture.strides, c.width, c.height);
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_TRUE(ConvertedBgra(planes, picture.strides, c.width, c.height) == expected) << c.name;
  }
}

TEST(PictureConverterTest, RefusesSizesItIsNotMadeForAndWritesNothing) {
  Yuv420 picture(64, 4, 0);
  const uint8_t* planes[3];
  picture.Corner(0, 0, planes);
  const struct { int32_t width, height; } sizes[] = {{17, 4}, {40, 4}, {0, 4}, {-16, 4}, {16, 3}, {16, 0}, {16, -2}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> target(64 * 4 * 4, kUntouched);
    EXPECT_FALSE(ConvertYuv420ToBgra(planes, picture.strides, size.width, size.height, target.data(), 64 * 4))
        << size.width << " x " << size.height;
    EXPECT_EQ(target, std::vector<uint8_t>(64 * 4 * 4, kUntouched));
  }
}

}  // namespace
