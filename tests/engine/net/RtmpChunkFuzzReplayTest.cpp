// The chunk stream fuzz target's body in the ordinary build: its seeds (exchanges recorded from
// the Python peer and from nginx), cuts of them, other piece sizes, and deterministic mutations
// of the bytes the reader decides on, all under the sanitizers of the test build.
#include "fuzz/RtmpChunkFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RtmpChunkFuzzReplayTest, SeedsCutsPiecesAndMutations) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("rtmpchunk_corpus");
  ASSERT_GE(seeds.size(), 12u);
  ReplayRandom random;
  // The reader logs each stream it stops; the replay stops thousands.
  testing::internal::CaptureStderr();
  for (const std::vector<uint8_t>& seed : seeds) {
    rtmpchunkfuzz::FuzzRtmpChunk(seed.data(), seed.size());
    for (size_t n = 1; n < seed.size(); n += 1 + seed.size() / 64) rtmpchunkfuzz::FuzzRtmpChunk(seed.data(), n);
    for (uint8_t mode = 0; mode < 16; ++mode) {
      std::vector<uint8_t> other = seed;
      other[0] = uint8_t((seed[0] & 1) | (mode << 1));
      rtmpchunkfuzz::FuzzRtmpChunk(other.data(), other.size() < 4096 ? other.size() : 4096);
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> mutated(seed.begin(),
                                   seed.begin() + std::ptrdiff_t(seed.size() < 6000 ? seed.size() : 6000));
      for (int edits = 1 + int(random.Next() % 4); edits > 0; --edits) {
        const size_t at = 1 + random.Next() % (mutated.size() - 1);
        // Basic headers, lengths' high bytes, control types and the extended-timestamp mark.
        static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x3F, 0x40, 0x80, 0xC2, 0xFF};
        mutated[at] = kBytes[random.Next() % sizeof(kBytes)];
      }
      rtmpchunkfuzz::FuzzRtmpChunk(mutated.data(), mutated.size());
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
