// What the fuzz replay tests share: the seeds of a corpus kept under tests/fuzz, and the
// deterministic generator their mutations are drawn from, so every run replays the same inputs.
#ifndef VIREO_TESTS_SUPPORT_FUZZREPLAY_H
#define VIREO_TESTS_SUPPORT_FUZZREPLAY_H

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

#endif
