// The fuzz target's body in the ordinary build: every seed of its corpus, every prefix of
// each seed (truncated files and tag headers), and deterministic byte mutations, all under
// the sanitizers.
#include "fuzz/StreamInputFuzz.h"
#include "fuzz/SwfReadFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Seeds() { return ReadFuzzCorpus("corpus"); }

TEST(SwfReadFuzzReplayTest, SeedsAndEveryPrefix) {
  std::vector<Bytes> seeds = Seeds();
  ASSERT_GE(seeds.size(), 5u);
  for (const Bytes& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) {
      // A copy of exactly n bytes, so reading past it is a sanitizer report.
      Bytes prefix(seed.begin(), seed.begin() + long(n));
      swffuzz::FuzzSwfRead(prefix.data(), prefix.size());
      swffuzz::FuzzStreamInput(prefix.data(), prefix.size());
    }
  }
}

TEST(SwfReadFuzzReplayTest, Mutations) {
  std::vector<Bytes> seeds = Seeds();
  ReplayRandom random;
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 1500; ++round) {
      Bytes mutated = seed;
      int edits = 1 + int(random.Next() % 4);
      for (int e = 0; e < edits && !mutated.empty(); ++e) {
        size_t at = random.Next() % mutated.size();
        switch (random.Next() % 3) {
          case 0:
            mutated[at] = uint8_t(random.Next());
            break;
          case 1:
            mutated[at] ^= uint8_t(1u << (random.Next() % 8));
            break;
          default:
            mutated.resize(at);
            break;
        }
      }
      swffuzz::FuzzSwfRead(mutated.data(), mutated.size());
      swffuzz::FuzzStreamInput(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
