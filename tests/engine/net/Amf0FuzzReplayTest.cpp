// The AMF0 fuzz target's body in the ordinary build: its seeds, every prefix of each, and
// deterministic mutations, all under the sanitizers of the test build.
#include "fuzz/Amf0Fuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Amf0FuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("amf0_corpus");
  ASSERT_GE(seeds.size(), 40u);
  ReplayRandom random;
  // The reader logs each failed read; the replay makes thousands of them.
  testing::internal::CaptureStderr();
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 1; n <= seed.size(); ++n) amf0fuzz::FuzzAmf0(seed.data(), n);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = 1 + random.Next() % (mutated.size() - 1 ? mutated.size() - 1 : 1);
        if (at >= mutated.size()) break;
        // Markers, lengths' high bytes and the end marker are what the reader decides on.
        static const uint8_t kBytes[] = {0x00, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0F, 0x10, 0x11, 0x7F, 0xFF};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      amf0fuzz::FuzzAmf0(mutated.data(), mutated.size());
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
