// Hostile and broken frames through the module: each is refused (decode answers 0) without a
// sanitizer report, and a good key frame after it still decodes.
#include <gtest/gtest.h>

#include <random>

#include "DecoderTestSupport.h"

using namespace kx::ddk;
using namespace vireo_test;

namespace {

struct CodecCase {
  const char* name;
  DecoderType type;
  const char* fixture;
  size_t keyFrame;  // index of the first picture's tag (H.264: after the configuration record)
  // Cuts up to this length end inside headers this system reads itself, and are always refused.
  // Past it, only the codec can tell: H.263 notices a cut picture; VP6's range coder has no end
  // mark, so a cut frame decodes as a concealed picture; an H.264 slice cut at a macroblock
  // boundary is taken as the first slice of a picture still to come and shows nothing.
  size_t headerBytes;
  bool codecNoticesEveryCut;
};

class BadInputTest : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    tags = ReadFlvVideoTags(DecoderFixture(GetParam().fixture));
    ASSERT_GT(tags.size(), GetParam().keyFrame);
    decoder = module->CreateDecoder(GetParam().type);
    ASSERT_NE(decoder, nullptr);
  }
  void TearDown() override { module->DestroyDecoder(decoder); }

  int32_t Decode(const std::vector<uint8_t>& payload, bool* shown = nullptr) {
    FlvVideoTag tag = {0, payload};
    DecoderData data = MessageFor(tag);
    decoder->GetFrameDimensions(data);
    int32_t result = decoder->DecompressFrame(data);
    std::vector<uint32_t> row(400);
    decoder->BlitRow(0, 0, 320, row.data());
    const DecodedFrameRecord* record = FrameRecordOf(decoder);
    if (shown != nullptr) *shown = record != nullptr && record->planes[kPlaneY] != nullptr;
    return result;
  }
  // The good key frame (with the configuration record before it for H.264) decodes.
  void ExpectGoodKeyFrameDecodes(const std::string& after) {
    for (size_t i = 0; i < GetParam().keyFrame; ++i) Decode(tags[i].payload);
    EXPECT_EQ(Decode(KeyFrame()), 1) << "after " << after;
  }
  const std::vector<uint8_t>& KeyFrame() const { return tags[GetParam().keyFrame].payload; }

  FrameDecoderModule module;
  VideoDecoder* decoder = nullptr;
  std::vector<FlvVideoTag> tags;
};

TEST_P(BadInputTest, KeyFramesCutAtEveryLengthAreRefused) {
  ExpectGoodKeyFrameDecodes("nothing");
  const CodecCase& c = GetParam();
  const std::vector<uint8_t>& key = KeyFrame();
  for (size_t length = 0; length < key.size(); ++length) {
    std::vector<uint8_t> cut(key.begin(), key.begin() + ptrdiff_t(length));
    bool shown = false;
    if (Decode(cut, &shown) == 0) continue;
    EXPECT_FALSE(length <= c.headerBytes || c.codecNoticesEveryCut)
        << "a frame cut to " << length << " of " << key.size() << " bytes decoded";
    if (c.type == DecoderType_H264) {
      EXPECT_FALSE(shown) << "a slice cut to " << length << " bytes showed a picture";
    }
  }
  ExpectGoodKeyFrameDecodes("cut frames");
}

TEST_P(BadInputTest, RandomBytesAreRefused) {
  std::mt19937 random(42);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bytes(random() % 600);
    for (uint8_t& byte : bytes) byte = uint8_t(random());
    // Some with a valid header byte, so the bytes reach the codec.
    if (i % 2 == 0 && !bytes.empty()) bytes[0] = KeyFrame()[0];
    EXPECT_EQ(Decode(bytes), 0) << "random buffer " << i;
  }
  ExpectGoodKeyFrameDecodes("random bytes");
}

TEST_P(BadInputTest, HeaderBytesThatDoNotFitAreRefused) {
  std::vector<uint8_t> otherCodec = KeyFrame();
  otherCodec[0] = uint8_t((otherCodec[0] & 0xF0) | (GetParam().type == DecoderType_Sorenson ? 4 : 2));
  EXPECT_EQ(Decode(otherCodec), 0);
  for (uint8_t low : {0x00, 0x02, 0x04, 0x07, 0x0F}) {
    std::vector<uint8_t> noFrameType = KeyFrame();
    noFrameType[0] = low;
    EXPECT_EQ(Decode(noFrameType), 0) << int(low);
  }
  EXPECT_EQ(Decode({}), 0);
  ExpectGoodKeyFrameDecodes("mismatched headers");
}

INSTANTIATE_TEST_SUITE_P(Codecs, BadInputTest,
                         ::testing::Values(CodecCase{"Sorenson", DecoderType_Sorenson, "flv_sorenson_mp3.flv", 0, 6,
                                                     true},
                                           CodecCase{"VP6", DecoderType_On2VP6, "grog_vp6_2s.flv", 0, 8, false},
                                           CodecCase{"H264", DecoderType_H264, "flv_h264_aac.flv", 1, 10, false}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// Specific hostile headers, each followed by the good stream start.
struct HostileCase {
  const char* name;
  DecoderType type;
  const char* fixture;
  std::vector<uint8_t> payload;
};

class HostileHeaderTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileHeaderTest, IsRefusedAndTheStreamStillDecodes) {
  const HostileCase& c = GetParam();
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(c.type);
  FlvVideoTag hostile = {0, c.payload};
  DecoderData data = MessageFor(hostile);
  decoder->GetFrameDimensions(data);
  EXPECT_LE(data.width, 4096u);
  EXPECT_LE(data.height, 4096u);
  data = MessageFor(hostile);
  EXPECT_EQ(decoder->DecompressFrame(data), 0);
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture(c.fixture));
  int32_t result = 0;
  for (size_t i = 0; i < (c.type == DecoderType_H264 ? 2u : 1u); ++i) {
    data = MessageFor(tags[i]);
    decoder->GetFrameDimensions(data);
    result = decoder->DecompressFrame(data);
  }
  EXPECT_EQ(result, 1);
  module->DestroyDecoder(decoder);
}

std::vector<uint8_t> AvcPacket(uint8_t type, std::vector<uint8_t> body) {
  std::vector<uint8_t> packet = {0x17, type, 0, 0, 0};
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// A configuration record with one SPS naming a picture 65535 macroblocks wide and high.
std::vector<uint8_t> AbsurdSpsRecord() {
  BitWriter w;
  w.Bits(66, 8);  // Baseline
  w.Bits(0, 8);
  w.Bits(30, 8);
  w.Ue(0);  // seq_parameter_set_id
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(2);  // pic_order_cnt_type
  w.Ue(1);  // max_num_ref_frames
  w.Bits(0, 1);
  w.Ue(65534);        // pic_width_in_mbs_minus1
  w.Ue(65534);        // pic_height_in_map_units_minus1
  w.Bits(0b1100, 4);  // frame_mbs_only, direct_8x8, no cropping, no VUI
  std::vector<uint8_t> sps = {0x67};
  std::vector<uint8_t> body = w.Bytes(true);
  sps.insert(sps.end(), body.begin(), body.end());
  std::vector<uint8_t> record = {1, 66, 0, 30, 0xFF, 0xE1, 0, uint8_t(sps.size())};
  record.insert(record.end(), sps.begin(), sps.end());
  record.push_back(0);  // no PPS
  return record;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HostileHeaderTest,
    ::testing::Values(
        HostileCase{"Sorenson65535x65535", DecoderType_Sorenson, "flv_sorenson_mp3.flv",
                    SorensonFrameOfSize(65535, 65535).payload},
        HostileCase{"Sorenson4097x16", DecoderType_Sorenson, "flv_sorenson_mp3.flv",
                    SorensonFrameOfSize(4097, 16).payload},
        HostileCase{"Sorenson0x0", DecoderType_Sorenson, "flv_sorenson_mp3.flv", SorensonFrameOfSize(0, 0).payload},
        HostileCase{"VP6NoMacroblocks", DecoderType_On2VP6, "grog_vp6_2s.flv", {0x14, 0x00, 0x00, 0x46, 0, 0, 0, 0, 0}},
        HostileCase{
            "VP6Largest", DecoderType_On2VP6, "grog_vp6_2s.flv", {0x14, 0x00, 0x00, 0x46, 255, 255, 255, 255, 1, 2, 3}},
        HostileCase{"VP6InterFirst", DecoderType_On2VP6, "grog_vp6_2s.flv", {0x24, 0x00, 0x80, 1, 2, 3, 4}},
        HostileCase{"H264AbsurdSps", DecoderType_H264, "flv_h264_aac.flv", AvcPacket(0, AbsurdSpsRecord())},
        HostileCase{"H264NalLengthPastTheEnd", DecoderType_H264, "flv_h264_aac.flv",
                    AvcPacket(1, {0xFF, 0xFF, 0xFF, 0xF0, 0x65, 0x88})},
        HostileCase{"H264ZeroNalLength", DecoderType_H264, "flv_h264_aac.flv", AvcPacket(1, {0, 0, 0, 0})},
        HostileCase{"H264SpsLengthPastTheEnd", DecoderType_H264, "flv_h264_aac.flv",
                    AvcPacket(0, {1, 66, 0, 30, 0xFF, 0xE1, 0x40, 0x00, 0x67})},
        HostileCase{"H264EndOfSequence", DecoderType_H264, "flv_h264_aac.flv", AvcPacket(2, {})}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
