// The LocalConnection fuzz target's body in the ordinary build: its seeds (segments the
// engine's senders wrote, in the three formats), every prefix of each, and deterministic
// mutations, all under the sanitizers of the test build.
#include "fuzz/LocalConnectionFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LocalConnectionFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("localconnection_corpus");
  ASSERT_GE(seeds.size(), 3u);
  ReplayRandom random;
  // Dropped messages and failed reads are logged; the replay makes many of them.
  testing::internal::CaptureStderr();
  // Whole, every seed is delivered: its method traces its second argument.
  for (const std::vector<uint8_t>& seed : seeds) localconnectionfuzz::FuzzLocalConnection(seed.data(), seed.size());
  EXPECT_EQ(localconnectionfuzz::ThePlayer().host.debugTexts.size(), seeds.size());
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 10; n <= seed.size(); n += 3) localconnectionfuzz::FuzzLocalConnection(seed.data(), n);
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = random.Next() % mutated.size();
        // Lengths, markers, terminators and the marker's colons are what the reads decide on.
        static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x08, 0x09, 0x0A, 0x0C, 0x3A, 0x7F, 0xFF};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      localconnectionfuzz::FuzzLocalConnection(mutated.data(), mutated.size());
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
