// The software H.264 decoder's output picture as a converted ARGB copy, made by the platform's
// colour converter; and that converter's own rules for formats, rectangles and crops.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "AndroidAVCDecoder.h"
#include "AvcPacket.h"
#include "DecoderTestSupport.h"
#include "kx/core/KXKernelHost.h"
#include "kx/core/ModuleKernelGlue.h"
#include "media/stagefright/ColorConverter.h"

using namespace kx::ddk;
using namespace vireo_test;

namespace {

bool DecodeUnit(void* context, const uint8_t* nal, uint32_t size) {
  return static_cast<videodecoder::AndroidAVCDecoder*>(context)->decodeNalUnit(nal, size) != videodecoder::kNalFailed;
}

// Feeds one FLV AVC packet (configuration record or NAL units) to the decoder, unit by unit.
bool Feed(videodecoder::AndroidAVCDecoder* avc, const FlvVideoTag& tag, uint32_t* lengthSize) {
  const uint8_t* body = tag.payload.data() + videodecoder::kAvcPacketHeaderBytes;
  uint32_t size = uint32_t(tag.payload.size()) - videodecoder::kAvcPacketHeaderBytes;
  if (tag.payload[1] == videodecoder::kAvcSequenceHeader)
    return videodecoder::WalkAvcConfiguration(body, size, lengthSize, DecodeUnit, avc);
  return videodecoder::WalkAvcNalUnits(body, size, *lengthSize, DecodeUnit, avc);
}

TEST(ConvertedOutputTest, TheDecodedPictureComesAsAnARGBCopyOfItsOwn) {
  // The decoder used here directly, not through the module, takes its frame memory from the
  // kernel this test's copy of the module code is given.
  IKXModule_KXModule_PutKernel(kx::core::KXKernel_GetKernel());
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture("flv_h264_aac.flv"));
  ASSERT_GE(tags.size(), 3u);
  videodecoder::AndroidAVCDecoder avc;
  ASSERT_EQ(avc.start(), 1);
  uint32_t lengthSize = 4;
  ASSERT_TRUE(Feed(&avc, tags[0], &lengthSize));
  ASSERT_TRUE(Feed(&avc, tags[1], &lengthSize));

  uint8_t* data = nullptr;
  uint32_t size = 0;
  videodecoder::MediaBuffer* argb = avc.getOutFrame(&data, &size, true);
  ASSERT_NE(argb, nullptr);
  ASSERT_EQ(size, 320u * 240u * 4u);
  EXPECT_EQ(data, argb->data());
  std::vector<uint32_t> pixels(320 * 240);
  memcpy(pixels.data(), data, size);
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> reference = ReadPngARGB(DecoderFixture("flv_h264_aac_frame0.png"), &width, &height);
  ASSERT_EQ(width, 320u);
  ASSERT_EQ(height, 240u);
  EXPECT_GE(PsnrRGB(reference, pixels), 35.0) << "ffmpeg's own picture of the frame";
  for (uint32_t pixel : pixels) ASSERT_EQ(pixel >> 24, 0xFFu) << "every pixel opaque";
  avc.releaseOutFrame(argb);
  EXPECT_EQ(avc.getOutFrame(&data, &size, true), nullptr) << "each picture is handed out once";

  // The next picture still comes in the decoder's own frame memory when no copy is asked for.
  ASSERT_TRUE(Feed(&avc, tags[2], &lengthSize));
  videodecoder::MediaBuffer* frame = avc.getOutFrame(&data, &size, false);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(size, 320u * 240u * 3u / 2u);
  EXPECT_EQ(frame->refcount(), 1);
  avc.releaseOutFrame(frame);
  avc.stop();
}

TEST(ConvertedOutputTest, NothingIsConvertedBeforeAPicture) {
  videodecoder::AndroidAVCDecoder avc;
  avc.start();
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(avc.getOutFrame(&data, &size, true), nullptr);
  EXPECT_EQ(data, nullptr);
  avc.stop();
}

// A 4 x 4 frame whose 2 x 2 blocks each have one colour: the crop picks blocks out of it.
struct BlockFrame {
  static const int kSide = 4;
  uint8_t yuv[kSide * kSide * 3 / 2];
  int y[2][2] = {{40, 120}, {180, 235}};
  int u[2][2] = {{128, 60}, {200, 90}};
  int v[2][2] = {{128, 220}, {40, 150}};

  BlockFrame() {
    for (int row = 0; row < kSide; ++row)
      for (int column = 0; column < kSide; ++column) yuv[row * kSide + column] = uint8_t(y[row / 2][column / 2]);
    uint8_t* uPlane = yuv + kSide * kSide;
    uint8_t* vPlane = uPlane + kSide * kSide / 4;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 2; ++column) {
        uPlane[row * 2 + column] = uint8_t(u[row][column]);
        vPlane[row * 2 + column] = uint8_t(v[row][column]);
      }
    }
  }
  uint32_t Expected(int blockRow, int blockColumn) const {
    return ReferenceARGB(y[blockRow][blockColumn], u[blockRow][blockColumn], v[blockRow][blockColumn]);
  }
};

// Channels within a step of the conversion rule (the scaler rounds on its own).
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    int difference = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (difference < -3 || difference > 3) return false;
  }
  return true;
}

TEST(ColorConverterStandInTest, ConvertsPlanarYUVIntoARGBInsideTheCropRectangles) {
  using android::ColorConverter;
  EXPECT_TRUE(ColorConverter(android::OMX_COLOR_FormatYUV420Planar, android::OMX_COLOR_Format32bitARGB8888).isValid());
  EXPECT_FALSE(ColorConverter(android::OMX_COLOR_Format32bitARGB8888, android::OMX_COLOR_FormatYUV420Planar).isValid());
  EXPECT_FALSE(ColorConverter(android::OMX_COLOR_FormatYUV420Planar, android::OMX_COLOR_FormatUnused).isValid());

  BlockFrame frame;
  ColorConverter converter(android::OMX_COLOR_FormatYUV420Planar, android::OMX_COLOR_Format32bitARGB8888);
  uint32_t whole[16] = {};
  ASSERT_EQ(converter.convert(frame.yuv, 4, 4, 0, 0, 3, 3, whole, 4, 4, 0, 0, 3, 3), android::OK);
  // Each block's inner corner, where no neighbouring chroma can blend in.
  EXPECT_PRED2(Near, whole[0], frame.Expected(0, 0));
  EXPECT_PRED2(Near, whole[3], frame.Expected(0, 1));
  EXPECT_PRED2(Near, whole[12], frame.Expected(1, 0));
  EXPECT_PRED2(Near, whole[15], frame.Expected(1, 1));

  // The lower right block alone into the middle of a 6 x 6 picture; the rest stays untouched.
  const uint32_t kUntouched = 0x12345678u;
  std::vector<uint32_t> picture(36, kUntouched);
  ASSERT_EQ(converter.convert(frame.yuv, 4, 4, 2, 2, 3, 3, picture.data(), 6, 6, 2, 2, 3, 3), android::OK);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 6; ++column) {
      const uint32_t pixel = picture[size_t(row * 6 + column)];
      if (row >= 2 && row <= 3 && column >= 2 && column <= 3)
        EXPECT_PRED2(Near, pixel, frame.Expected(1, 1)) << row << "," << column;
      else
        EXPECT_EQ(pixel, kUntouched) << row << "," << column;
    }
  }

  struct Bad {
    const char* name;
    size_t srcWidth, srcHeight, srcLeft, srcTop, srcRight, srcBottom;
    size_t dstWidth, dstHeight, dstLeft, dstTop, dstRight, dstBottom;
  } cases[] = {
      {"source crop past the frame", 4, 4, 0, 0, 4, 3, 6, 6, 0, 0, 4, 3},
      {"reversed crop", 4, 4, 2, 0, 1, 3, 4, 4, 2, 0, 1, 3},
      {"destination crop past the picture", 4, 4, 0, 0, 3, 3, 3, 3, 0, 0, 3, 3},
      {"crops of different sizes", 4, 4, 0, 0, 3, 3, 6, 6, 0, 0, 4, 4},
      {"odd source corner", 4, 4, 1, 0, 2, 3, 4, 4, 0, 0, 1, 3},
      {"empty frame", 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0},
      {"frame too large to address", 1u << 20, 1u << 20, 0, 0, 3, 3, 4, 4, 0, 0, 3, 3},
  };
  for (const Bad& c : cases) {
    std::vector<uint32_t> out(36, kUntouched);
    EXPECT_EQ(converter.convert(frame.yuv, c.srcWidth, c.srcHeight, c.srcLeft, c.srcTop, c.srcRight, c.srcBottom,
                                out.data(), c.dstWidth, c.dstHeight, c.dstLeft, c.dstTop, c.dstRight, c.dstBottom),
              android::BAD_VALUE)
        << c.name;
    EXPECT_EQ(out, std::vector<uint32_t>(36, kUntouched)) << c.name;
  }
  EXPECT_EQ(converter.convert(nullptr, 4, 4, 0, 0, 3, 3, whole, 4, 4, 0, 0, 3, 3), android::BAD_VALUE);
  ColorConverter backwards(android::OMX_COLOR_Format32bitARGB8888, android::OMX_COLOR_FormatYUV420Planar);
  EXPECT_EQ(backwards.convert(whole, 4, 4, 0, 0, 3, 3, frame.yuv, 4, 4, 0, 0, 3, 3), android::ERROR_UNSUPPORTED);
}

}  // namespace
