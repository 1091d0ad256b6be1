// The device sound fuzz target's body in the ordinary build: its seeds (among them the inputs of
// faults it found), every prefix of each and deterministic mutations, under the sanitizers.
#include <gtest/gtest.h>

#include <vector>

#include "fuzz/DeviceSoundFuzz.h"
#include "support/FuzzReplay.h"

namespace devicesoundfuzzreplay {

void RunBytes(const std::vector<uint8_t>& bytes) { devicesoundfuzz::FuzzDeviceSound(bytes.data(), bytes.size()); }

TEST(DeviceSoundFuzzReplayTest, SeedsEveryPrefixAndMutations) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("devicesound_corpus");
  ASSERT_GE(seeds.size(), 4u);
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) RunBytes(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)));
  }
  const uint8_t alphabet[] = {0x00, 0x11, 0x19, 0x44, 0x90, 0xC4, 0xE2, 0xF3, 0xFB, 0xFF, 'T', 'A', 'G'};
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (int round = 0; round < 300; ++round) RunBytes(MutateSeed(seed, alphabet, sizeof(alphabet), 0, random));
  }
}

}  // namespace devicesoundfuzzreplay
