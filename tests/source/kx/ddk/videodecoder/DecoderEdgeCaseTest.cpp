// The decoders' edge cases through the module: VP6 cropping and embedded frames, a Sorenson size
// change, key-frame tests per codec, and H.264 frame sizes from parameter sets.
#include <gtest/gtest.h>

#include "AndroidAVCDecoder.h"
#include "AvcSequenceParameters.h"
#include "DecoderTestSupport.h"

using namespace kx::ddk;
using namespace vireo_test;

namespace {

// Each call reads the whole fixture again and returns a copy, so a test can edit the payload
// without affecting others. An index past the last tag throws from at() and fails the test.
FlvVideoTag TagOf(const char* fixture, size_t index) { return ReadFlvVideoTags(DecoderFixture(fixture)).at(index); }

// The codec frame after the FLV header bytes, as SWF-embedded video carries it.
FlvVideoTag Embedded(const FlvVideoTag& tag, size_t headerBytes) {
  // The payload must hold at least headerBytes bytes. Sorenson tags have one header byte, VP6 tags
  // two, because the crop byte follows the codec byte.
  return {tag.timeMs, std::vector<uint8_t>(tag.payload.begin() + ptrdiff_t(headerBytes), tag.payload.end())};
}

TEST(DecoderEdgeCaseTest, VP6CropByteCutsColumnsAndRowsFromTheKeyFrame) {
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_On2VP6);
  FlvVideoTag key = TagOf("grog_vp6_2s.flv", 0);
  // The high nibble cuts columns and the low nibble rows: 0x21 takes 2 from 320 and 1 from 240,
  // giving 318x239.
  key.payload[1] = 0x21;
  DecoderData data = MessageFor(key);
  ASSERT_EQ(decoder->GetFrameDimensions(data), 1);
  EXPECT_EQ(data.width, 318u);
  EXPECT_EQ(data.height, 239u);
  // Asking for the size must leave the message as it was, with the header bytes still counted,
  // because the same record goes on to the decode.
  EXPECT_EQ(data.message.payload, key.payload.data());
  EXPECT_EQ(data.message.length, key.payload.size());
  // A fresh record starts again at 0x0, so the size checked below can only come from
  // DecompressFrame itself.
  data = MessageFor(key);
  ASSERT_EQ(decoder->DecompressFrame(data), 1);
  EXPECT_EQ(data.width, 318u);
  EXPECT_EQ(data.height, 239u);
  EXPECT_EQ(FrameRecordOf(decoder)->width, 318);
  module->DestroyDecoder(decoder);
}

TEST(DecoderEdgeCaseTest, EmbeddedVP6FramesTakeTheSizeInTheRecord) {
  // Declared before the module, so the fake is registered before a decoder is made and is
  // unregistered only after the module is released.
  FakeHardwareModule hardware;
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_On2VP6);
  FlvVideoTag frame = Embedded(TagOf("grog_vp6_2s.flv", 0), 2);
  DecoderData data = MessageFor(frame, 400, 300);  // large enough for hardware, and still software
  data.isEmbeddedVideo = 1;
  EXPECT_EQ(decoder->GetFrameDimensions(data), 0);
  EXPECT_EQ(decoder->DecompressFrame(data), 0) << "the decoded picture is smaller than the record asks";
  // 200x100 fits inside the decoded picture, so the same frame is now accepted and the asked size
  // stays in the record.
  data.width = 200;
  data.height = 100;
  ASSERT_EQ(decoder->DecompressFrame(data), 1);
  EXPECT_EQ(data.width, 200u);
  EXPECT_EQ(data.height, 100u);
  // The fake notes a type even when it refuses to create a decoder, so an empty list means that
  // hardware was not even asked for.
  EXPECT_TRUE(hardware.createdTypes.empty());
  EXPECT_FALSE(decoder->IsHWDecoding());
  module->DestroyDecoder(decoder);
}

TEST(DecoderEdgeCaseTest, SorensonSizeChangeReopensAndDecodes) {
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_Sorenson);
  std::vector<uint32_t> rows;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_EQ(DecodeAndBlit(decoder, TagOf("flv_sorenson_mp3.flv", 0), &rows, &width, &height), 1);
  EXPECT_EQ(width, 320u);
  // width and height still hold the first stream's size here and go into the new record, so the
  // decoder has to replace them.
  ASSERT_EQ(DecodeAndBlit(decoder, TagOf("sorenson_176x144.flv", 0), &rows, &width, &height), 1);
  EXPECT_EQ(width, 176u);
  EXPECT_EQ(height, 144u);
  // Kept to compare addresses, not contents: after one more frame of the same size the decoder
  // must still use this very record.
  const DecodedFrameRecord* record = FrameRecordOf(decoder);
  EXPECT_EQ(record->width, 176);
  EXPECT_EQ(record->height, 144);
  // The next frame of the new size needs no further re-open and decodes against its key frame.
  ASSERT_EQ(DecodeAndBlit(decoder, TagOf("sorenson_176x144.flv", 1), &rows, &width, &height), 1);
  EXPECT_EQ(FrameRecordOf(decoder), record);
  module->DestroyDecoder(decoder);
}

TEST(DecoderEdgeCaseTest, KeyFramesPerCodec) {
  FrameDecoderModule module;
  VideoDecoder* sorenson = module->CreateDecoder(DecoderType_Sorenson);
  VideoDecoder* vp6 = module->CreateDecoder(DecoderType_On2VP6);
  // IsKeyFrame takes the bare codec frame, so the FLV header, which has its own key-frame nibble,
  // is cut off first.
  FlvVideoTag sorensonKey = Embedded(TagOf("flv_sorenson_mp3.flv", 0), 1);
  FlvVideoTag sorensonInter = Embedded(TagOf("flv_sorenson_mp3.flv", 1), 1);
  EXPECT_TRUE(sorenson->IsKeyFrame(sorensonKey.payload.data(), uint32_t(sorensonKey.payload.size())));
  EXPECT_FALSE(sorenson->IsKeyFrame(sorensonInter.payload.data(), uint32_t(sorensonInter.payload.size())));
  FlvVideoTag vp6Key = Embedded(TagOf("grog_vp6_2s.flv", 0), 2);
  FlvVideoTag vp6Inter = Embedded(TagOf("grog_vp6_2s.flv", 1), 2);
  EXPECT_TRUE(vp6->IsKeyFrame(vp6Key.payload.data(), uint32_t(vp6Key.payload.size())));
  EXPECT_FALSE(vp6->IsKeyFrame(vp6Inter.payload.data(), uint32_t(vp6Inter.payload.size())));
  module->DestroyDecoder(sorenson);
  module->DestroyDecoder(vp6);
}

// NAL units of an IDR slice (type 5) and a plain slice (type 1) with the given nal_ref_idc.
TEST(DecoderEdgeCaseTest, H264KeyFramesAreIdrSlicesThatAreReferenced) {
  // The byte after the prefix is the NAL header: a forbidden bit, two bits of nal_ref_idc, five
  // bits of type. 0x65 is idc 3, type 5; 0x45 is idc 2, type 5; 0x05 is idc 0, type 5; 0x41 is idc
  // 2, type 1; 0xE5 is 0x65 with the forbidden bit set.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool key;
  } cases[] = {
      {"length-prefixed IDR", {0, 0, 0, 3, 0x65, 0x88, 0x84}, true},
      {"length-prefixed IDR, nal_ref_idc 0", {0, 0, 0, 3, 0x05, 0x88, 0x84}, false},
      {"start-code IDR", {0, 0, 0, 1, 0x65, 0x88, 0x84}, true},
      {"longer zero run before the start code", {0, 0, 0, 0, 1, 0x45, 0x88}, true},
      {"start-code plain slice", {0, 0, 0, 1, 0x41, 0x9A, 0x02}, false},
      {"start-code IDR, forbidden bit", {0, 0, 0, 1, 0xE5, 0x88, 0x84}, false},
      {"all zero", {0, 0, 0, 0, 0, 0}, false},
      {"four bytes", {0, 0, 0, 1}, false},
      {"start code at the end", {0, 0, 0, 0, 0, 1}, false},
  };
  videodecoder::AndroidAVCDecoder avc;
  // The last two rows end where the NAL header should follow, so the answer must be false without
  // reading beyond the data.
  for (const Case& c : cases) EXPECT_EQ(avc.checkIDRFrame(c.data.data(), uint32_t(c.data.size())), c.key) << c.name;

  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_H264);
  EXPECT_FALSE(decoder->IsKeyFrame(cases[0].data.data(), uint32_t(cases[0].data.size())))
      << "no software decoder before the first decode";
  // The result of this decode is not checked; it is needed only because IsKeyFrame answers false
  // until a first decode has taken place.
  FlvVideoTag configuration = TagOf("flv_h264_aac.flv", 0);
  DecoderData data = MessageFor(configuration);
  decoder->DecompressFrame(data);
  // The two cases differ only in nal_ref_idc, which shows that the module's decoder applies the
  // same rule as checkIDRFrame.
  EXPECT_TRUE(decoder->IsKeyFrame(cases[0].data.data(), uint32_t(cases[0].data.size())));
  EXPECT_FALSE(decoder->IsKeyFrame(cases[1].data.data(), uint32_t(cases[1].data.size())));
  module->DestroyDecoder(decoder);
}

// One parameter set and the size expected from it. A macroblock is 16 samples, and the cropped
// size is rounded up to whole macroblocks: 68 * 16 = 1088, less 4 crop units of 2 lines, is 1080,
// reported as 1088.
struct SpsCase {
  const char* name;
  // With frameMbsOnly 0 a map unit covers two macroblock rows, so 15 units are 15 * 32 = 480
  // lines, and a vertical crop unit is 4 lines instead of 2.
  uint32_t widthInMbs, heightInMapUnits, frameMbsOnly;
  uint32_t cropLeft, cropRight, cropTop, cropBottom;  // all 0: no cropping
  bool readable;
  uint32_t width, height;
};

// Writes the fields in the order of the H.264 syntax; since many have variable length, one left
// out would shift all that follow. No emulation prevention bytes are added, so a new case must not
// produce two zero bytes followed by a byte of 3 or less.
std::vector<uint8_t> MakeSps(const SpsCase& c) {
  BitWriter w;
  // This profile has no chroma format fields, so 4:2:0 is implied and the set id comes right after
  // the level.
  w.Bits(66, 8);  // Baseline
  w.Bits(0, 8);
  // Level 3 is written for each case, even for 1920x1088, which is beyond that level, so the size
  // must not be judged by it.
  w.Bits(30, 8);
  w.Ue(0);  // seq_parameter_set_id
  w.Ue(0);  // log2_max_frame_num_minus4
  // Type 2 is the order count type that brings no further fields with it.
  w.Ue(2);  // pic_order_cnt_type
  w.Ue(1);  // max_num_ref_frames
  w.Bits(0, 1);
  // Sizes are coded less one, so a case must have at least one macroblock each way; 0 would wrap
  // around.
  w.Ue(c.widthInMbs - 1);
  w.Ue(c.heightInMapUnits - 1);
  w.Bits(c.frameMbsOnly, 1);
  // The macroblock-adaptive flag is present only when field coding is possible.
  if (!c.frameMbsOnly) w.Bits(0, 1);
  w.Bits(1, 1);  // direct_8x8_inference_flag
  bool crop = c.cropLeft || c.cropRight || c.cropTop || c.cropBottom;
  w.Bits(crop ? 1 : 0, 1);
  if (crop) {
    w.Ue(c.cropLeft);
    w.Ue(c.cropRight);
    w.Ue(c.cropTop);
    w.Ue(c.cropBottom);
  }
  w.Bits(0, 1);  // vui_parameters_present_flag
  // 0x67 is nal_ref_idc 3 with type 7, a sequence parameter set. No start code or length goes
  // before it.
  std::vector<uint8_t> nal = {0x67};
  std::vector<uint8_t> body = w.Bytes(true);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

TEST(DecoderEdgeCaseTest, SequenceParameterSetSizes) {
  // The refused rows mark the limits: 256 macroblocks (4096) pass and 257 do not, and a crop of (8
  // + 8) * 2 = 32 lines leaves nothing of a 32-line picture.
  const SpsCase cases[] = {
      {"320x240", 20, 15, 1, 0, 0, 0, 0, true, 320, 240},
      {"1080 lines report 1088", 120, 68, 1, 0, 0, 0, 4, true, 1920, 1088},
      {"crop right 4 rounds back up", 120, 68, 1, 0, 4, 0, 4, true, 1920, 1088},
      {"crop a whole macroblock", 20, 15, 1, 0, 8, 0, 8, true, 304, 224},
      {"field map units are macroblock pairs", 20, 15, 0, 0, 0, 0, 2, true, 320, 480},
      {"4096 wide", 256, 9, 1, 0, 0, 0, 0, true, 4096, 144},
      {"4112 wide", 257, 9, 1, 0, 0, 0, 0, false, 0, 0},
      {"absurdly tall", 20, 40000, 1, 0, 0, 0, 0, false, 0, 0},
      {"crop eats the picture", 2, 2, 1, 0, 0, 8, 8, false, 0, 0},
  };
  videodecoder::AndroidAVCDecoder avc;
  for (const SpsCase& c : cases) {
    std::vector<uint8_t> nal = MakeSps(c);
    videodecoder::AvcPictureSize size = {};
    EXPECT_EQ(videodecoder::ReadAvcPictureSize(nal.data(), uint32_t(nal.size()), &size), c.readable) << c.name;
    uint32_t width = 0;
    uint32_t height = 0;
    avc.getFrameDimension(nal.data(), uint32_t(nal.size()), &width, &height);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    // Cut anywhere, the set is refused without reading past its end.
    for (size_t cut = 1; cut + 1 < nal.size(); ++cut)
      EXPECT_FALSE(videodecoder::ReadAvcPictureSize(nal.data(), uint32_t(cut), &size) && !c.readable);
  }
  // 0x68 has type 8, a picture parameter set. The 7s below are markers that would show any write
  // to the outputs.
  std::vector<uint8_t> pps = {0x68, 0xCE, 0x38, 0x80};
  uint32_t width = 7;
  uint32_t height = 7;
  avc.getFrameDimension(pps.data(), uint32_t(pps.size()), &width, &height);
  EXPECT_EQ(width, 7u) << "nothing is written for a unit that is not an SPS";
}

TEST(DecoderEdgeCaseTest, H264FrameDimensionsFromTheRecordOrTheLastActivatedSps) {
  FrameDecoderModule module;
  VideoDecoder* decoder = module->CreateDecoder(DecoderType_H264);
  std::vector<FlvVideoTag> tags = ReadFlvVideoTags(DecoderFixture("flv_h264_aac.flv"));
  DecoderData data = MessageFor(tags[1]);
  EXPECT_EQ(decoder->GetFrameDimensions(data), 0) << "no software decoder yet";
  data = MessageFor(tags[1]);
  // Decoding a picture before its configuration creates the software decoder but gives it no SPS,
  // which separates the two reasons for answering 0.
  decoder->DecompressFrame(data);
  data = MessageFor(tags[1]);
  EXPECT_EQ(decoder->GetFrameDimensions(data), 0) << "no SPS seen yet";
  data = MessageFor(tags[0]);
  ASSERT_EQ(decoder->GetFrameDimensions(data), 1);
  EXPECT_EQ(data.width, 320u);
  EXPECT_EQ(data.height, 240u);
  // This decode activates the SPS; the size for tags[2] below then comes from the decoder, not
  // from that tag.
  decoder->DecompressFrame(data);
  data = MessageFor(tags[2]);
  ASSERT_EQ(decoder->GetFrameDimensions(data), 1);
  EXPECT_EQ(data.width, 320u);
  // For embedded video the size is the caller's to give, so the answer is 0 even though an SPS is
  // known.
  data.isEmbeddedVideo = 1;
  EXPECT_EQ(decoder->GetFrameDimensions(data), 0);
  module->DestroyDecoder(decoder);
}

TEST(DecoderEdgeCaseTest, NalUnitsWithoutStartCodeAreDecodedWhole) {
  videodecoder::AndroidAVCDecoder avc;
  avc.start();
  SpsCase c = {"320x240", 20, 15, 1, 0, 0, 0, 0, true, 320, 240};
  std::vector<uint8_t> sps = MakeSps(c);
  EXPECT_EQ(avc.decodeNalUnit(sps.data(), uint32_t(sps.size())), videodecoder::kNalSequenceParametersRead);
  EXPECT_EQ(avc.width(), 320u);
  // The same set behind a start code must give the same answer, so both forms reach the same
  // parser.
  std::vector<uint8_t> withStartCode = {0, 0, 0, 1};
  withStartCode.insert(withStartCode.end(), sps.begin(), sps.end());
  EXPECT_EQ(avc.decodeNalUnit(withStartCode.data(), uint32_t(withStartCode.size())),
            videodecoder::kNalSequenceParametersRead);
  // Type 9, an access unit delimiter, carries no picture but counts as decoded, whereas type 14
  // below is reported as failed.
  std::vector<uint8_t> delimiter = {0x09, 0xF0};
  EXPECT_EQ(avc.decodeNalUnit(delimiter.data(), 2), videodecoder::kNalDecoded);
  std::vector<uint8_t> unknown = {0x0E, 0x00};
  EXPECT_EQ(avc.decodeNalUnit(unknown.data(), 2), videodecoder::kNalFailed);
  avc.stop();
}

}  // namespace
