// The policy-file fuzz target's body in the ordinary build: its seeds as every kind of file,
// every prefix of each, and deterministic mutations, all under the sanitizers.
#include "fuzz/PolicyFileFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace policy_fuzz_replay {

void RunPolicyInput(const std::vector<uint8_t>& bytes) { policyfilefuzz::FuzzPolicyFile(bytes.data(), bytes.size()); }

TEST(PolicyFileFuzzReplayTest, SeedsOfEveryKindAndEveryPrefix) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("policyfile_corpus");
  ASSERT_GE(seeds.size(), 10u);
  for (std::vector<uint8_t> seed : seeds) {
    // Every prefix as the seed's own kind of file, the whole text as each other kind.
    for (size_t n = 1; n <= seed.size(); ++n)
      RunPolicyInput(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)));
    for (uint8_t kind = 0; kind < 5; ++kind) {
      seed[0] = kind;
      RunPolicyInput(seed);
    }
  }
}

TEST(PolicyFileFuzzReplayTest, Mutations) {
  const char alphabet[] = "<>/=\"'!?-*.,:0189 abcx\xEF\xBB\xBF\n";
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : ReadFuzzCorpus("policyfile_corpus")) {
    for (int round = 0; round < 200; ++round) {
      RunPolicyInput(MutateSeed(seed, reinterpret_cast<const uint8_t*>(alphabet), sizeof(alphabet) - 1, 1, random));
    }
  }
}

}  // namespace policy_fuzz_replay
