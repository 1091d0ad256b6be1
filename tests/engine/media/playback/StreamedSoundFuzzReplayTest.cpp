// The streamed-sound fuzz target's body in the ordinary build: its seeds whole and cut at a
// spread of lengths, with the starts between ticks, under the sanitizers of that build.
#include "fuzz/StreamedSoundFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace streamedsoundfuzzreplay {

TEST(StreamedSoundFuzzReplayTest, SeedsWholeAndCut) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("streamedsound_corpus");
  ASSERT_GE(seeds.size(), 4u);
  int starts = 0;
  for (const std::vector<uint8_t>& seed : seeds) {
    starts += streamedsoundfuzz::FuzzStreamedSound(seed.data(), seed.size());
    for (size_t n = 3; n + 2 < seed.size(); n += 1 + seed.size() / 3) {
      std::vector<uint8_t> cut(seed.begin(), seed.begin() + long(n));
      cut.push_back(0x04);
      cut.push_back(0x11);
      streamedsoundfuzz::FuzzStreamedSound(cut.data(), cut.size());
    }
  }
  EXPECT_GT(starts, 20);
}

}  // namespace streamedsoundfuzzreplay
