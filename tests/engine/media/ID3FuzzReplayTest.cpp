// The ID3v2 fuzz target's body in the ordinary build: its seeds, every prefix of each, hostile
// tags and deterministic mutations, all under the sanitizers.
#include "fuzz/ID3Fuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace id3fuzzreplay {

void RunBytes(const std::vector<uint8_t>& bytes) { id3fuzz::FuzzId3(bytes.data(), bytes.size()); }

TEST(ID3FuzzReplayTest, SeedsAndEveryPrefix) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("id3_corpus");
  ASSERT_GE(seeds.size(), 8u);
  for (const std::vector<uint8_t>& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) {
      std::vector<uint8_t> prefix(seed.begin(), seed.begin() + long(n));
      // Whole, and with a last byte that reads it in small pieces under refused allocations.
      RunBytes(prefix);
      prefix.push_back(0x41);
      RunBytes(prefix);
    }
  }
}

TEST(ID3FuzzReplayTest, HostileTags) {
  const std::vector<std::vector<uint8_t>> tags = {
      // Largest tag size, a frame claiming all of it.
      {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 'T', 'I', 'T', '2', 0x7F, 0x7F, 0x7F, 0x7F, 0, 0},
      // Version 3 frame size 0xFFFFFFFF.
      {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20, 'T', 'I', 'T', '2', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'a'},
      // Extended headers larger than the tag.
      {'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
      {'I', 'D', '3', 4, 0, 0x40, 0, 0, 0, 8, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0},
      {'I', 'D', '3', 4, 0, 0x40, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0},
      // Unsynchronisation zeros everywhere, and a frame of FF bytes.
      {'I', 'D', '3', 3, 0, 0x80, 0, 0, 0, 16, 'T', 'I', 'T', '2', 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0xFF},
      // A compressed frame claiming 1 MiB from three bytes.
      {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 17, 'T', 'I', 'T', '2', 0, 0, 0, 7, 0, 0x09, 0x40, 0, 0, 0, 0x78, 0x9C, 0x03},
      // Flag fields longer than the frame.
      {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 12, 'T', 'I', 'T', '2', 0, 0, 0, 1, 0, 0x4F, 0xFF, 0},
  };
  for (const std::vector<uint8_t>& tag : tags) {
    RunBytes(tag);
    std::vector<uint8_t> pieces = tag;
    pieces.push_back(0x40);
    RunBytes(pieces);
  }
}

TEST(ID3FuzzReplayTest, Mutations) {
  std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("id3_corpus");
  const uint8_t alphabet[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x20, 0x40, 0x7F,
                              0x80, 0xD8, 0xDC, 0xE0, 0xFE, 0xFF, 'T',  'W',  'X'};
  ReplayRandom random;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      RunBytes(MutateSeed(seed, alphabet, sizeof(alphabet), 0, random));
    }
  }
}

}  // namespace id3fuzzreplay
