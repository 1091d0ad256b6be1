// The XML fuzz target's body in the ordinary build: its seeds, every prefix of each, and
// deterministic mutations, all under the sanitizers.
#include "fuzz/XMLFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(XMLFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("xml_corpus");
  ASSERT_GE(seeds.size(), 5u);
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 1; n <= seed.size(); ++n) xmlfuzz::FuzzXML(seed.data(), n);
    for (int round = 0; round < 50; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = random.Next() % mutated.size();
        static const uint8_t kBytes[] = {'<', '>', '/', '&', ';', '"', '\'', '!', '-', '[', ']', '\n', 0x80};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      xmlfuzz::FuzzXML(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
