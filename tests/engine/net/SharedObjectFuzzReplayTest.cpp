// The shared-object fuzz target's body in the ordinary build: its seeds, every prefix of each,
// and deterministic mutations, all under the sanitizers of the test build.
#include "fuzz/SharedObjectFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SharedObjectFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("sharedobject_corpus");
  ASSERT_GE(seeds.size(), 12u);
  ReplayRandom random;
  // Refused records and failed reads are logged; the replay makes many of them.
  testing::internal::CaptureStderr();
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 1; n <= seed.size(); ++n) sharedobjectfuzz::FuzzSharedObject(seed.data(), n);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = random.Next() % mutated.size();
        // Tag and length bytes, markers and the end marker are what the checks decide on.
        static const uint8_t kBytes[] = {0x00, 0x02, 0x03, 0x04, 0x07, 0x09, 0x0A, 0x0B, 0x3F, 0x7F, 0x80, 0xFF};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      sharedobjectfuzz::FuzzSharedObject(mutated.data(), mutated.size());
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
