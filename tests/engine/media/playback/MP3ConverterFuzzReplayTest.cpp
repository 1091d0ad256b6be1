// The MP3 converter fuzz target's body in the ordinary build: its seeds whole, cut at spread
// lengths, and with deterministic byte changes, each in the seed's pieces and restart.
#include "fuzz/MP3ConverterFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mp3converterfuzzreplay {

void RunBytes(const std::vector<uint8_t>& bytes) { mp3converterfuzz::FuzzConverter(bytes.data(), bytes.size()); }

TEST(MP3ConverterFuzzReplayTest, SeedsWholeCutAndChanged) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("mp3converter_corpus");
  ASSERT_GE(seeds.size(), 6u);
  std::mt19937 rng(74);
  for (const std::vector<uint8_t>& seed : seeds) {
    ASSERT_GE(seed.size(), 2u);
    const uint8_t tail[2] = {seed[seed.size() - 2], seed[seed.size() - 1]};
    RunBytes(seed);
    for (size_t n = 0; n + 2 < seed.size(); n += 61) {
      std::vector<uint8_t> cut(seed.begin(), seed.begin() + long(n));
      cut.insert(cut.end(), tail, tail + 2);
      RunBytes(cut);
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> changed = seed;
      for (int i = 0; i < 8; ++i) changed[rng() % changed.size()] = uint8_t(rng());
      RunBytes(changed);
    }
  }
}

}  // namespace mp3converterfuzzreplay
