// The fuzz target's body in the ordinary build: every seed of its corpus, every prefix of
// each seed (truncated files and tag headers), and deterministic byte mutations, all under
// the sanitizers.
#include "fuzz/StreamInputFuzz.h"
#include "fuzz/SwfReadFuzz.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Seeds() {
  std::string data = VIREO_TEST_DATA_DIR;
  std::string dir = data.substr(0, data.rfind("/engine/core/data")) + "/fuzz/corpus";
  std::vector<Bytes> seeds;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return seeds;
  while (dirent* entry = readdir(handle)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  closedir(handle);
  return seeds;
}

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
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 1500; ++round) {
      Bytes mutated = seed;
      int edits = 1 + int(next() % 4);
      for (int e = 0; e < edits && !mutated.empty(); ++e) {
        size_t at = next() % mutated.size();
        switch (next() % 3) {
          case 0: mutated[at] = uint8_t(next()); break;
          case 1: mutated[at] ^= uint8_t(1u << (next() % 8)); break;
          default: mutated.resize(at); break;
        }
      }
      swffuzz::FuzzSwfRead(mutated.data(), mutated.size());
      swffuzz::FuzzStreamInput(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
