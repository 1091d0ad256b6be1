// The WMA Pro decoder against bad input: random packets, flipped bits and cut packets in real
// streams, and unusable open parameters. Broken data resets the decoder and decoding goes on
// with the next packet; nothing crashes.
#include <gtest/gtest.h>

#include <random>

#include "WmaTestSupport.h"

namespace audiosrv {
namespace {

// Feeds damaged packets and odd open parameters to WmaDecoderState and mostly checks that decoding
// gets through to the end. This function reads the sample stream list once and hands out its first
// entry, which the random-packet and open-parameter tests use. decodePackets() opens a fresh
// decoder for each run and returns the total from feedAllPackets, so runs share no state and their
// totals can be compared.
const WmaSampleStream& stereo() {
  static const std::vector<WmaSampleStream> streams = wmaSampleStreams();
  return streams[0];
}

uint64_t decodePackets(const std::vector<std::vector<uint8_t>>& packets, const WmaOpenArguments& args) {
  WmaDecoderState decoder;
  WmaOpenPlan plan;
  // A failed open is recorded but doesn't stop the run, and the packets are fed all the same.
  EXPECT_EQ(kWmaOk, decoder.open(args, &plan));
  return feedAllPackets(decoder, packets);
}

TEST(WmaBadInput, RandomPacketsAreDroppedAndTheStreamGoesOn) {
  std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(stereo().file), stereo().packetBytes);
  // Both runs leave out the last packet, so their totals differ only through the spoiled one.
  packets.pop_back();
  std::mt19937 random(44);
  std::vector<std::vector<uint8_t>> spoiled = packets;
  // Packet 1 has intact packets on both sides, so the decoder is hit in mid-stream and has to
  // recover.
  for (uint8_t& b : spoiled[1]) b = static_cast<uint8_t>(random());
  uint64_t clean = decodePackets(packets, stereo().args);
  uint64_t withNoise = decodePackets(spoiled, stereo().args);
  EXPECT_GT(withNoise, clean / 2) << "the packets after the random one still decode";
  // Strictly less, because equal totals would mean the noise had cost nothing.
  EXPECT_LT(withNoise, clean);

  std::vector<std::vector<uint8_t>> noise(12, std::vector<uint8_t>(stereo().packetBytes));
  for (auto& p : noise) {
    for (uint8_t& b : p) b = static_cast<uint8_t>(random());
  }
  // Pure noise has no expected total; only the open is checked, and the run has to finish.
  decodePackets(noise, stereo().args);
}

TEST(WmaBadInput, FlippedBitsAndCutPackets) {
  for (const WmaSampleStream& s : wmaSampleStreams()) {
    std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(s.file), s.packetBytes);
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
      std::vector<std::vector<uint8_t>> flipped = packets;
      for (auto& p : flipped) {
        // The shift binds before the comparison, so the flips per packet double each round, from 4
        // up to 512.
        for (int i = 0; i < 4 << round; ++i) p[random() % p.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
      decodePackets(flipped, s.args);
    }
    std::vector<std::vector<uint8_t>> cut = packets;
    // Keeps a quarter, a half or three quarters of the packet in turn, plus one byte so none is
    // empty. A 4096-byte packet becomes 1025, 2049 or 3073 bytes.
    for (size_t i = 0; i < cut.size(); ++i) cut[i].resize(cut[i].size() * (i % 3 + 1) / 4 + 1);
    decodePackets(cut, s.args);
  }
}

TEST(WmaBadInput, UnusableOpenParameters) {
  const struct {
    const char* what;
    uint32_t blockAlign;
    uint32_t channels;
    bool opens;
  } cases[] = {
      {"block align 0", 0, 2, false},
      {"block align 65535", 65535, 2, true},
      {"no channels", 16384, 0, false},
      {"33 channels", 16384, 33, false},
  };
  std::vector<std::vector<uint8_t>> packets = splitPackets(readWmaTestFile(stereo().file), stereo().packetBytes);
  for (const auto& c : cases) {
    // Starts from working arguments and replaces two fields, so a refusal comes from those.
    WmaOpenArguments args = stereo().args;
    args.blockAlign = c.blockAlign;
    args.channels = c.channels;
    WmaDecoderState decoder;
    WmaOpenPlan plan;
    EXPECT_EQ(c.opens, decoder.open(args, &plan) == kWmaOk) << c.what;
    // Block align 65535 doesn't match how the file was split; the decoder must still survive the
    // packets, and the total is ignored.
    if (c.opens) feedAllPackets(decoder, packets);
  }
}

}  // namespace
}  // namespace audiosrv
