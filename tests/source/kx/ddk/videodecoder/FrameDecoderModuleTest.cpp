// The module as the host uses it: acquired by name through the kernel, decoders of each type,
// and the fixtures decoded frame by frame with the planes checked against ffmpeg's MD5s and the
// rows against the conversion rule and ffmpeg's own RGB conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ColorConverter.h"
#include "DecoderTestSupport.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::ddk;
using namespace vireo_test;

namespace {

TEST(FrameDecoderModuleTest, MakesTheThreeDecoderTypesAndNothingElse) {
  FrameDecoderModule module;
  ASSERT_NE(module.get(), nullptr);
  for (DecoderType type : {DecoderType_Sorenson, DecoderType_On2VP6, DecoderType_H264}) {
    VideoDecoder* decoder = module->CreateDecoder(type);
    ASSERT_NE(decoder, nullptr) << type;
    EXPECT_EQ(decoder->GetDecoderType(), type);
    EXPECT_FALSE(decoder->IsHWDecoding());
    EXPECT_EQ(decoder->GetHWDecoderModule(), nullptr);
    module->DestroyDecoder(decoder);
  }
  EXPECT_EQ(module->CreateDecoder(static_cast<DecoderType>(0)), nullptr);
  EXPECT_EQ(module->CreateDecoder(static_cast<DecoderType>(4)), nullptr);
  module->DestroyDecoder(nullptr);
}

TEST(FrameDecoderModuleTest, UnloadingGivesBackEveryKernelBlock) {
  size_t before = kx::core::KXKernel_GetLiveBlockCount();
  {
    FrameDecoderModule module;
    ASSERT_NE(module.get(), nullptr);
    VideoDecoder* decoder = module->CreateDecoder(DecoderType_Sorenson);
    module->DestroyDecoder(decoder);
  }
  EXPECT_EQ(kx::core::KXKernel_GetLiveBlockCount(), before);
}

struct FixtureCase {
  const char* name;
  DecoderType type;
  int referenceFrames[2];  // frames with an ffmpeg RGB picture beside the fixture
  size_t framesHeldBack;   // pictures a reordering stream still holds at its end
};

class FixtureDecodeTest : public ::testing::TestWithParam<FixtureCase> {};

// Every pixel of a row equals the rule applied to the planes it was converted from.
void ExpectRowsFollowTheRule(const DecodedFrameRecord* record, const std::vector<uint32_t>& rows, int frame) {
  const uint8_t* y = static_cast<const uint8_t*>(record->planes[kPlaneY]);
  const uint8_t* u = static_cast<const uint8_t*>(record->planes[kPlaneU]);
  const uint8_t* v = static_cast<const uint8_t*>(record->planes[kPlaneV]);
  int mismatches = 0;
  for (int32_t row = 0; row < record->height; ++row) {
    for (int32_t x = 0; x < record->width; ++x) {
      size_t chroma = size_t(row / 2) * record->uvStride + x / 2;
      uint32_t expected = ReferenceARGB(y[size_t(row) * record->yStride + x], u[chroma], v[chroma]);
      mismatches += rows[size_t(row) * record->width + x] != expected;
    }
  }
  EXPECT_EQ(mismatches, 0) << "frame " << frame;
}

// Every form of the span converters gives the portable form's rows for the frame, in the 32-bit
// layout and a 16-bit one.
template <typename Sample>
void ExpectFormsGiveThePortableRows(const DecodedFrameRecord* record, int frame) {
  const Sample* y = static_cast<const Sample*>(record->planes[kPlaneY]);
  const Sample* u = static_cast<const Sample*>(record->planes[kPlaneU]);
  const Sample* v = static_cast<const Sample*>(record->planes[kPlaneV]);
  std::vector<uint32_t> expected(size_t(record->width));
  std::vector<uint32_t> actual(size_t(record->width));
  std::vector<uint16_t> expected16(size_t(record->width));
  std::vector<uint16_t> actual16(size_t(record->width));
  for (ColorConverterForm form : {ColorConverterForm_SSE2, ColorConverterForm_AVX2}) {
    if (!ColorConverterHasForm(form)) continue;
    int mismatches = 0;
    for (int32_t row = 0; row < record->height; ++row) {
      ConvertYUV12ToRGBASpanAs(ColorConverterForm_Portable, record->colorTable, record->yStride, record->uvStride, y, u,
                               v, expected.data(), record->width, 0, row);
      ConvertYUV12ToRGBASpanAs(form, record->colorTable, record->yStride, record->uvStride, y, u, v, actual.data(),
                               record->width, 0, row);
      mismatches += expected != actual;
      ConvertYUV12ToRGB16SpanAs(ColorConverterForm_Portable, record->colorTable, record->yStride, record->uvStride, y,
                                u, v, expected16.data(), record->width, 0, row, EPixelFormat_RGB565Gap);
      ConvertYUV12ToRGB16SpanAs(form, record->colorTable, record->yStride, record->uvStride, y, u, v, actual16.data(),
                                record->width, 0, row, EPixelFormat_RGB565Gap);
      mismatches += expected16 != actual16;
    }
    EXPECT_EQ(mismatches, 0) << "form " << int(form) << " frame " << frame;
  }
}

void ExpectCloseToFfmpegRgb(const std::string& name, int frame, const std::vector<uint32_t>& rows) {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string path = DecoderFixture(name + "_frame" + std::to_string(frame) + ".png");
  std::vector<uint32_t> reference = ReadPngARGB(path, &width, &height);
  ASSERT_EQ(reference.size(), rows.size()) << path;
  EXPECT_GE(PsnrRGB(reference, rows), 35.0) << path;
}

TEST_P(FixtureDecodeTest, EveryFrameHasFfmpegsPlanesAndTheRowsFollowTheRule) {
  const FixtureCase& fixture = GetParam();
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture(std::string(fixture.name) + ".flv"));
  std::vector<std::string> md5s = ReadFrameMd5s(DecoderFixture(std::string(fixture.name) + ".framemd5"));
  ASSERT_FALSE(tags.empty());
  ASSERT_FALSE(md5s.empty());
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(fixture.type);
  ASSERT_NE(decoder, nullptr);

  size_t shown = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> rows;
  for (const FlvVideoTag& tag : tags) {
    DecodeAndBlit(decoder, tag, &rows, &width, &height);
    const DecodedFrameRecord* record = FrameRecordOf(decoder);
    if (record == nullptr || record->planes[kPlaneY] == nullptr)
      continue;  // a sequence header, or a picture still held for reordering
    ASSERT_LT(shown, md5s.size());
    EXPECT_EQ(PlanesMd5(record), md5s[shown]) << fixture.name << " frame " << shown;
    ASSERT_EQ(uint32_t(record->width), width);
    ASSERT_EQ(uint32_t(record->height), height);
    ExpectRowsFollowTheRule(record, rows, int(shown));
    if (record->byteSamples)
      ExpectFormsGiveThePortableRows<uint8_t>(record, int(shown));
    else
      ExpectFormsGiveThePortableRows<uint16_t>(record, int(shown));
    for (int reference : fixture.referenceFrames) {
      if (size_t(reference) == shown) ExpectCloseToFfmpegRgb(fixture.name, reference, rows);
    }
    ++shown;
  }
  EXPECT_EQ(shown + fixture.framesHeldBack, md5s.size());
  // At the end of the stream the pictures held back come one a drain, in order, then none;
  // the last one shown stays.
  for (size_t drained = 0; drained <= fixture.framesHeldBack; ++drained) {
    if (decoder->DrainFrame() != 1) break;
    std::vector<uint32_t> drainedRows(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      decoder->BlitRow(0, int32_t(y), int32_t(width), drainedRows.data() + size_t(y) * width);
    const DecodedFrameRecord* record = FrameRecordOf(decoder);
    ASSERT_TRUE(record != nullptr && record->planes[kPlaneY] != nullptr) << "drained picture " << drained;
    ASSERT_LT(shown, md5s.size());
    EXPECT_EQ(PlanesMd5(record), md5s[shown]) << fixture.name << " frame " << shown;
    ExpectRowsFollowTheRule(record, drainedRows, int(shown));
    ++shown;
  }
  EXPECT_EQ(shown, md5s.size());
  const DecodedFrameRecord* last = FrameRecordOf(decoder);
  const std::string lastPlanes = last != nullptr && last->planes[kPlaneY] != nullptr ? PlanesMd5(last) : "";
  EXPECT_EQ(decoder->DrainFrame(), 0);
  std::vector<uint32_t> row(width);
  decoder->BlitRow(0, 0, int32_t(width), row.data());
  last = FrameRecordOf(decoder);
  EXPECT_EQ(last != nullptr && last->planes[kPlaneY] != nullptr ? PlanesMd5(last) : "", lastPlanes);
  module->DestroyDecoder(decoder);
}

// A stream played to its end and drained plays again from its start (a seek back after the end):
// the decoder takes packets again and gives the same pictures.
TEST(FrameDecoderModuleTest, AfterADrainTheStreamPlaysAgainFromItsStart) {
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture("h264_main.flv"));
  std::vector<std::string> md5s = ReadFrameMd5s(DecoderFixture("h264_main.framemd5"));
  ASSERT_FALSE(tags.empty());
  ASSERT_FALSE(md5s.empty());
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_H264);
  ASSERT_NE(decoder, nullptr);
  for (int run = 0; run < 2; ++run) {
    size_t shown = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> rows;
    auto count = [&](int32_t) {
      const DecodedFrameRecord* record = FrameRecordOf(decoder);
      if (record == nullptr || record->planes[kPlaneY] == nullptr) return;
      ASSERT_LT(shown, md5s.size());
      EXPECT_EQ(PlanesMd5(record), md5s[shown]) << "run " << run << " frame " << shown;
      ++shown;
    };
    for (const FlvVideoTag& tag : tags) count(DecodeAndBlit(decoder, tag, &rows, &width, &height));
    for (size_t drained = 0; drained < md5s.size() && decoder->DrainFrame() == 1; ++drained) {
      for (uint32_t y = 0; y < height; ++y)
        decoder->BlitRow(0, int32_t(y), int32_t(width), rows.data() + size_t(y) * width);
      count(1);
    }
    EXPECT_EQ(shown, md5s.size()) << "run " << run;
  }
  module->DestroyDecoder(decoder);
}

// The decoders read a packet only while they decode it and only inside it: every payload lies
// in a heap block of exactly its size (a read past its end by the module's code is caught by
// the sanitizers), and is overwritten and freed as soon as the decode returns, so a decoder
// or codec that kept pointing into it would give later pictures other planes.
TEST_P(FixtureDecodeTest, PacketsAreReadOnlyInsideThemAndOnlyDuringTheDecode) {
  const FixtureCase& fixture = GetParam();
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture(std::string(fixture.name) + ".flv"));
  std::vector<std::string> md5s = ReadFrameMd5s(DecoderFixture(std::string(fixture.name) + ".framemd5"));
  ASSERT_FALSE(tags.empty());
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(fixture.type);
  ASSERT_NE(decoder, nullptr);
  size_t shown = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  for (const FlvVideoTag& tag : tags) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[tag.payload.size()]);
    std::copy(tag.payload.begin(), tag.payload.end(), block.get());
    DecoderData data = MessageFor(tag, width, height);
    data.message.payload = block.get();
    if (decoder->GetFrameDimensions(data) == 1) {
      width = data.width;
      height = data.height;
    }
    decoder->DecompressFrame(data);
    std::fill(block.get(), block.get() + tag.payload.size(), uint8_t(0xA5));
    block.reset();
    std::vector<uint32_t> row(data.width);
    for (uint32_t y = 0; y < data.height; ++y) decoder->BlitRow(0, int32_t(y), int32_t(data.width), row.data());
    const DecodedFrameRecord* record = FrameRecordOf(decoder);
    if (record == nullptr || record->planes[kPlaneY] == nullptr) continue;
    ASSERT_LT(shown, md5s.size());
    EXPECT_EQ(PlanesMd5(record), md5s[shown]) << fixture.name << " frame " << shown;
    ++shown;
  }
  EXPECT_EQ(shown + fixture.framesHeldBack, md5s.size());
  module->DestroyDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecodeTest,
                         ::testing::Values(FixtureCase{"flv_sorenson_mp3", DecoderType_Sorenson, {0, 17}, 0},
                                           FixtureCase{"grog_vp6_2s", DecoderType_On2VP6, {0, 45}, 0},
                                           FixtureCase{"flv_h264_aac", DecoderType_H264, {0, 22}, 0},
                                           FixtureCase{"h264_main", DecoderType_H264, {0, 13}, 2}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
