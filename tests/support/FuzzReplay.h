// What the fuzz replay tests share: the seeds of a corpus kept under tests/fuzz, and the
// deterministic generator their mutations are drawn from, so every run replays the same inputs.
#ifndef VIREO_TESTS_SUPPORT_FUZZREPLAY_H
#define VIREO_TESTS_SUPPORT_FUZZREPLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every file of tests/fuzz/<corpus> (hidden files aside), whole; empty when the folder is missing.
std::vector<std::vector<uint8_t>> ReadFuzzCorpus(const std::string& corpus);
// One file of tests/fuzz/<corpus>; empty when it cannot be read.
std::vector<uint8_t> ReadFuzzSeed(const std::string& corpus, const std::string& name);

// xorshift32 from a fixed start.
class ReplayRandom {
 public:
  uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }

 private:
  uint32_t x_ = 2463534242u;
};

// The seed with one to four edits drawn from random: a byte of the alphabet inserted or put in
// place of one, or a byte erased, at positions from first on (0: anywhere, the end included;
// 1: the first byte is kept).
inline std::vector<uint8_t> MutateSeed(const std::vector<uint8_t>& seed, const uint8_t* alphabet, size_t alphabetSize,
                                       size_t first, ReplayRandom& random) {
  std::vector<uint8_t> mutated = seed;
  const int edits = 1 + int(random.Next() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = mutated.empty() ? first : first + random.Next() % (mutated.size() + 1 - first);
    const uint8_t c = alphabet[random.Next() % alphabetSize];
    switch (random.Next() % 3) {
      case 0:
        if (at <= mutated.size()) mutated.insert(mutated.begin() + long(at), c);
        break;
      case 1:
        if (at < mutated.size()) mutated[at] = c;
        break;
      default:
        if (at < mutated.size()) mutated.erase(mutated.begin() + long(at));
    }
  }
  return mutated;
}

#endif
