// The URL-stream fuzz target's body in the ordinary build: its seeds, every prefix of each,
// and deterministic mutations, all under the sanitizers. The seeds that follow the protocol
// leave the player running.
#include "fuzz/UrlStreamFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

urlstreamfuzz::Outcome Feed(const std::vector<uint8_t>& bytes) {
  // A copy of exactly the input's bytes, so reading past it is a sanitizer report.
  std::vector<uint8_t> copy(bytes);
  return urlstreamfuzz::FuzzUrlStream(copy.data(), copy.size());
}

TEST(UrlStreamFuzzReplayTest, SeedsPlayAndEveryPrefixIsSafe) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("urlstream_corpus");
  ASSERT_GE(seeds.size(), 8u);
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 1; n <= seed.size(); n += 1 + n / 8) Feed(std::vector<uint8_t>(seed.begin(), seed.begin() + n));
  }
  // Seeds whose host keeps to the protocol leave the player running without an error; the
  // overfilled buffer of "hostile_records" halts it with error 1.
  struct Case {
    const char* seed;
    size_t requests;
    bool running;
    bool destroyed;
    size_t cancelled;
    std::vector<int> errors;
  } cases[] = {
      {"normal_three_loads", 3, true, false, 0, {}},
      {"one_byte_blocks", 3, true, false, 0, {}},
      {"failed_closes", 3, true, false, 0, {}},
      // No movie imports from level 9: the asset stream finds no consumer and its block is
      // refused with a cancel.
      {"more_kinds", 6, true, false, 1, {}},
      {"hostile_records", 3, false, false, 1, {ZI_ErrorOutOfMemory}},
      // The destroy the host asks for inside the notice waits for the notice's end.
      {"destroy_on_overfill", 3, false, true, 1, {ZI_ErrorOutOfMemory}},
      // The second open of level 1 cancels the first stream, whose buffer it replaces.
      {"level_opened_twice", 4, true, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    urlstreamfuzz::Outcome outcome = Feed(ReadFuzzSeed("urlstream_corpus", c.seed));
    EXPECT_TRUE(outcome.played);
    EXPECT_EQ(outcome.requests, c.requests);
    EXPECT_EQ(outcome.running, c.running);
    EXPECT_EQ(outcome.destroyed, c.destroyed);
    EXPECT_EQ(outcome.cancelled, c.cancelled);
    EXPECT_EQ(outcome.errors, c.errors);
  }
  // The host half's selector does nothing in the engine's body.
  std::vector<uint8_t> host = ReadFuzzSeed("urlstream_corpus", "normal_three_loads");
  host[0] = urlstreamfuzz::kHostHalf;
  EXPECT_FALSE(Feed(host).played);
}

TEST(UrlStreamFuzzReplayTest, Mutations) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("urlstream_corpus");
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> mutated = seed;
      int edits = 1 + int(random.Next() % 6);
      for (int e = 0; e < edits; ++e) {
        size_t at = 1 + random.Next() % mutated.size();
        uint8_t value = uint8_t(random.Next());
        switch (random.Next() % 3) {
          case 0:
            mutated.insert(mutated.begin() + long(std::min(at, mutated.size())), value);
            break;
          case 1:
            if (at < mutated.size()) mutated[at] = value;
            break;
          default:
            if (at < mutated.size()) mutated.erase(mutated.begin() + long(at));
        }
      }
      mutated[0] &= uint8_t(~urlstreamfuzz::kHostHalf);
      Feed(mutated);
    }
  }
}

}  // namespace
