// The Sound-tags fuzz target's body in the ordinary build: its seeds read whole and in small
// pieces, and files cut at many lengths, all under the sanitizers of that build.
#include "fuzz/SoundTagsFuzz.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace soundtagsfuzzreplay {

TEST(SoundTagsFuzzReplayTest, SeedsWholeInPiecesAndCut) {
  const std::vector<std::vector<uint8_t>> seeds = ReadFuzzCorpus("soundtags_corpus");
  ASSERT_GE(seeds.size(), 6u);
  int loaded = 0;
  for (const std::vector<uint8_t>& seed : seeds) {
    const std::vector<std::string> traces = soundtagsfuzz::FuzzSoundTags(seed.data(), seed.size());
    for (const std::string& line : traces) loaded += line == "trace(\"true\")";
    // Cut at a spread of lengths, read in 62-byte pieces.
    for (size_t n = 1; n < seed.size(); n += 1 + seed.size() / 7) {
      std::vector<uint8_t> cut(seed.begin(), seed.begin() + long(n));
      cut.push_back(0x01);
      soundtagsfuzz::FuzzSoundTags(cut.data(), cut.size());
    }
  }
  // The MP3 seeds load and play (the RIFF file loads too, as a sound nobody plays).
  EXPECT_GE(loaded, 5);
}

}  // namespace soundtagsfuzzreplay
