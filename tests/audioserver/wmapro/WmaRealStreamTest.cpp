// The WMA Pro frame loop over real streams (stereo and 5.1), fed packet by packet as a client
// does: every frame's parse consumes exactly the bits its length field announces.
#include <gtest/gtest.h>

#include "WmaTestSupport.h"

namespace audiosrv {
namespace {

TEST(WmaRealStream, EveryFrameParsesToItsLengthField) {
  for (const WmaSampleStream& s : wmaSampleStreams()) {
    SCOPED_TRACE(s.file);
    std::vector<uint8_t> bytes = readWmaTestFile(s.file);
    ASSERT_FALSE(bytes.empty());
    WmaDecoderState decoder;
    WmaRecordingOutput output;
    decoder.setOutputStage(&output);
    WmaOpenPlan plan;
    ASSERT_EQ(decoder.open(s.args, &plan), kWmaOk);
    uint64_t frames = feedAllPackets(decoder, splitPackets(bytes, s.packetBytes));
    ASSERT_FALSE(output.frames.empty());
    for (size_t i = 0; i < output.frames.size(); ++i) {
      // The field counts the frame's bits through its next-frame flag, plus one.
      EXPECT_EQ(output.frames[i].parsedBits + 1, output.frames[i].lengthField) << "frame " << i;
    }
    // Frames that span two packets read on across the second one's header.
    size_t spanning = 0;
    for (const WmaRecordedFrame& f : output.frames) spanning += f.endBitInPacket < f.parsedBits ? 1 : 0;
    EXPECT_EQ(splitPackets(bytes, s.packetBytes).size() - 1, spanning);
    EXPECT_GT(frames, s.referenceFrames) << "the cut packet's whole frames come out too";
  }
}

// The reference decoder drops the cut last packet whole; without it the counts agree.
TEST(WmaRealStream, FullPacketsGiveTheReferenceFrameCount) {
  for (const WmaSampleStream& s : wmaSampleStreams()) {
    SCOPED_TRACE(s.file);
    std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(s.file), s.packetBytes);
    ASSERT_LT(packets.back().size(), s.packetBytes);
    packets.pop_back();
    WmaDecoderState decoder;
    WmaOpenPlan plan;
    ASSERT_EQ(decoder.open(s.args, &plan), kWmaOk);
    EXPECT_EQ(feedAllPackets(decoder, packets), s.referenceFrames);
  }
}

}  // namespace
}  // namespace audiosrv
