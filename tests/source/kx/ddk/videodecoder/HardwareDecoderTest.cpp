// The hardware branches with a fake hardware decoder module registered with the kernel: which
// streams go to it, the fall-back to software, and rows that the hardware path leaves alone.
#include <gtest/gtest.h>

#include "DecoderTestSupport.h"

using namespace kx::ddk;
using namespace vireo_test;

namespace {

// The grog key frame with its macroblock counts replaced.
FlvVideoTag VP6KeyFrameOfSize(uint8_t columns, uint8_t rows) {
  // The function edits a copy of the first tag of the fixture, so only the two size bytes differ
  // from a real key frame.
  FlvVideoTag tag = ReadFlvVideoTags(DecoderFixture("grog_vp6_2s.flv")).at(0);
  const uint8_t* frame = tag.payload.data() + 2;
  // A two-byte offset sits in front of the size bytes when the low bit of the first byte is set or
  // bits 1 and 2 of the second are clear. Rows are then at frame[4], otherwise at frame[2].
  bool hasOffset = (frame[0] & 1) != 0 || (frame[1] & 0x06) == 0;
  size_t sizeAt = 2 + (hasOffset ? 4 : 2);
  // Rows come before columns, and both count macroblocks of 16 pixels: 21 columns and 16 rows make
  // 336x256.
  tag.payload[sizeAt] = rows;
  tag.payload[sizeAt + 1] = columns;
  return tag;
}

// As the host calls: the frame's size into the record first, then the decode.
int32_t HostDecode(VideoDecoder* decoder, const FlvVideoTag& tag) {
  DecoderData data = MessageFor(tag);
  decoder->GetFrameDimensions(data);
  return decoder->DecompressFrame(data);
}

// True only when BlitRow reports success and still writes nothing: the row is filled with a
// recognisable pattern and must come back unchanged.
bool BlitLeavesRowAlone(VideoDecoder* decoder) {
  std::vector<uint32_t> row(16, 0x12345678u);
  return decoder->BlitRow(0, 0, 16, row.data()) == 1 && row == std::vector<uint32_t>(16, 0x12345678u);
}

struct SizeCase {
  const char* name;
  // A function rather than a tag, so the fixture is read while the test runs and not when the
  // cases are registered.
  FlvVideoTag (*tag)();
  DecoderType type;
  bool hardware;
};

class HardwareChoiceTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HardwareChoiceTest, LargerThan320By240GoesToHardware) {
  const SizeCase& c = GetParam();
  // Declared outside the inner block so that it outlives the module and can still be asked for its
  // live objects afterwards.
  FakeHardwareModule hardware;
  {
    FrameDecoderModule module;
    VideoDecoder* decoder = module->CreateDecoder(c.type);
    ASSERT_EQ(decoder->GetHWDecoderModule(), &hardware);
    FlvVideoTag tag = c.tag();
    int32_t result = HostDecode(decoder, tag);
    EXPECT_EQ(decoder->IsHWDecoding(), c.hardware) << c.name;
    if (c.hardware) {
      EXPECT_EQ(result, 1);
      // The whole vector is compared, so a second creation for the same stream would fail here as
      // well.
      EXPECT_EQ(hardware.createdTypes, std::vector<int>{c.type});
      EXPECT_EQ(hardware.decodeCalls, 1);
      EXPECT_EQ(hardware.finishCalls, c.type == DecoderType_H264 ? 0 : 1) << "H.264 presents by itself";
      EXPECT_TRUE(BlitLeavesRowAlone(decoder));
      // Set-up is not settled while the hardware takes the frames: each one initialises it.
      HostDecode(decoder, tag);
      EXPECT_EQ(hardware.initializeCalls, 2);
    } else {
      EXPECT_TRUE(hardware.createdTypes.empty());
    }
    module->DestroyDecoder(decoder);
  }
  // Checked after both the decoder and the module are gone, so a hardware object that either of
  // them left behind shows up.
  EXPECT_EQ(hardware.liveObjects, 0);
}

// Both sides have to exceed the limit: 321x241 goes to hardware and 321x240 does not. VP6 sizes
// move in steps of 16, so 336x256 is its next size with both sides larger. H.264 is expected in
// hardware even at 320x240.
INSTANTIATE_TEST_SUITE_P(
    Streams, HardwareChoiceTest,
    ::testing::Values(
        SizeCase{"Sorenson320x240", [] { return ReadFlvVideoTags(DecoderFixture("flv_sorenson_mp3.flv")).at(0); },
                 DecoderType_Sorenson, false},
        SizeCase{"Sorenson336x256", [] { return ReadFlvVideoTags(DecoderFixture("sorenson_336x256.flv")).at(0); },
                 DecoderType_Sorenson, true},
        SizeCase{"Sorenson321x241", [] { return SorensonFrameOfSize(321, 241); }, DecoderType_Sorenson, true},
        SizeCase{"Sorenson321x240", [] { return SorensonFrameOfSize(321, 240); }, DecoderType_Sorenson, false},
        SizeCase{"VP6_320x240", [] { return VP6KeyFrameOfSize(20, 15); }, DecoderType_On2VP6, false},
        SizeCase{"VP6_336x256", [] { return VP6KeyFrameOfSize(21, 16); }, DecoderType_On2VP6, true},
        SizeCase{"H264_320x240", [] { return ReadFlvVideoTags(DecoderFixture("flv_h264_aac.flv")).at(0); },
                 DecoderType_H264, true}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(HardwareDecoderTest, H264FallsBackToSoftwareWhenNoHardwareObjectIsMade) {
  FakeHardwareModule hardware;
  hardware.refuseCreate = true;
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_H264);
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture("flv_h264_aac.flv"));
  std::vector<std::string> md5s = ReadFrameMd5s(DecoderFixture("flv_h264_aac.framemd5"));
  std::vector<uint32_t> rows;
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_EQ(DecodeAndBlit(decoder, tags[0], &rows, &width, &height), 1);
  // The second tag is the one that yields the first picture, which is why its planes are compared
  // with md5s[0] further down.
  EXPECT_EQ(DecodeAndBlit(decoder, tags[1], &rows, &width, &height), 1);
  EXPECT_FALSE(decoder->IsHWDecoding());
  // One entry after two decodes: the refused request was made once and not repeated for the second
  // tag.
  EXPECT_EQ(hardware.createdTypes, std::vector<int>{DecoderType_H264});
  // An assertion that stops the test, because the checksum below reads the planes.
  ASSERT_NE(FrameRecordOf(decoder)->planes[kPlaneY], nullptr);
  EXPECT_EQ(PlanesMd5(FrameRecordOf(decoder)), md5s[0]);
  module->DestroyDecoder(decoder);
}

TEST(HardwareDecoderTest, AFailedInitialisationKeepsTheHardwareObject) {
  FakeHardwareModule hardware;
  hardware.failInitialize = true;
  {
    FrameDecoderModule module;
    VideoDecoder* decoder = module->CreateDecoder(DecoderType_Sorenson);
    FlvVideoTag tag = ReadFlvVideoTags(DecoderFixture("sorenson_336x256.flv")).at(0);
    // The same key frame twice: the second round shows that initialisation is not tried again
    // while decoding still reaches the hardware.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(HostDecode(decoder, tag), 1);
    EXPECT_TRUE(decoder->IsHWDecoding());
    EXPECT_EQ(hardware.initializeCalls, 1) << "set-up is settled after the failure";
    EXPECT_EQ(hardware.decodeCalls, 2);
    module->DestroyDecoder(decoder);
  }
  EXPECT_EQ(hardware.stopCalls, 1);
  EXPECT_EQ(hardware.liveObjects, 0);
}

}  // namespace
