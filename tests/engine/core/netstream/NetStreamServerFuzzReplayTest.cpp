// The body of the fuzz target for what a streaming server sends a NetStream, in the ordinary
// build: its seeds, prefixes of each, and deterministic mutations, under the sanitizers of the
// test build.
#include "fuzz/NetStreamServerFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netstreamserverreplay {

TEST(NetStreamServerFuzzReplayTest, SeedsPrefixesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("netstream_server_corpus");
  ASSERT_GE(seeds.size(), 5u);
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    ASSERT_GT(seed.size(), 1u);
    // Cut at record edges and inside them (every 31st byte keeps the run short).
    for (size_t n = 1; n <= seed.size(); n += 31) netstreamserverfuzz::FuzzNetStreamServer(seed.data(), n);
    for (int round = 0; round < 6; ++round) {
      std::vector<uint8_t> mutated = seed;
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = random.Next() % mutated.size();
        // Record kinds, lengths near the edges, AMF0 markers and FLV codec bytes.
        static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x07, 0x08,
                                         0x0A, 0x12, 0x17, 0x27, 0x7F, 0xAF, 0xFF};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      netstreamserverfuzz::FuzzNetStreamServer(mutated.data(), mutated.size());
    }
  }
}

}  // namespace netstreamserverreplay
