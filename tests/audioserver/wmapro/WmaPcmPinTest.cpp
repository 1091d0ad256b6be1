// The PCM the decoder writes for the real streams, pinned by a hash of every output byte: work on
// the decoder's speed (the bit reader, the inverse transform, the output stage) must leave every
// sample as it is.
#include <gtest/gtest.h>

#include "WmaTestSupport.h"

namespace audiosrv {
namespace {

// FNV-1a over the PCM of every packet fed as a client feeds them, and the frames written.
struct PcmDigest {
  uint64_t hash = 1469598103934665603ull;
  uint64_t frames = 0;
};

PcmDigest digestOf(const WmaSampleStream& s, uint16_t optionBits) {
  PcmDigest digest;
  std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(s.file), s.packetBytes);
  WmaDecoderState decoder;
  WmaOpenPlan plan;
  WmaOpenArguments args = s.args;
  args.optionBits = optionBits;
  if (decoder.open(args, &plan) != kWmaOk) return digest;
  const uint32_t frameBytes = plan.output.channels * plan.output.containerBytes;
  std::vector<uint8_t> pcm(kWmaPcmLimitBytes);
  int32_t state = kFeedRoom;
  size_t next = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t frames;
    if (next < packets.size() && (state == kFeedRoom || state == kFeedRefused)) {
      const std::vector<uint8_t>& p = packets[next];
      frames = decoder.decode(p.data(), static_cast<int32_t>(p.size()), &state, pcm.data(), pcm.size());
      if (state != kFeedRefused) ++next;
    } else {
      if (next < packets.size() && state == kFeedDraining) break;
      frames = decoder.decode(nullptr, 0, &state, pcm.data(), pcm.size());
      if (frames < 0) break;
    }
    if (frames <= 0) continue;
    digest.frames += static_cast<uint64_t>(frames);
    for (size_t i = 0; i < static_cast<size_t>(frames) * frameBytes && i < pcm.size(); ++i) {
      digest.hash = (digest.hash ^ pcm[i]) * 1099511628211ull;
    }
  }
  return digest;
}

TEST(WmaPcmPin, EveryStreamGivesThePinnedSamples) {
  struct Pinned {
    uint64_t hash;
    uint64_t frames;
  };
  // The stereo stream, then the 5.1 one.
  const Pinned pinned[] = {{0x4c93812cbdfa049bull, 104448}, {0x6577e62b5a087beaull, 229376}};
  std::vector<WmaSampleStream> streams = wmaSampleStreams();
  ASSERT_GE(streams.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    PcmDigest d = digestOf(streams[i], streams[i].args.optionBits);
    EXPECT_EQ(d.hash, pinned[i].hash) << streams[i].file;
    EXPECT_EQ(d.frames, pinned[i].frames) << streams[i].file;
  }
}

}  // namespace
}  // namespace audiosrv
