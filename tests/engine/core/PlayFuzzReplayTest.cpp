// The playing fuzz target's body in the ordinary build: every seed of its corpus (the
// writer's movies and the minimised inputs of faults it found), cuts of each seed, and
// deterministic byte mutations, all under the sanitizers.
#include "fuzz/PlayFuzz.h"
#include "support/FuzzReplay.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The rig is worth something only if the writer's movies play in it whole: their frames
// move on, they draw, vary the frame and leave no error. Buttons place no children yet, so their frame stays plain.
// (The self-nesting seeds fill the block and are replayed only for what they reach; the sound
// and video seeds carry stream sound, which this host's mixer, set up with no codecs, reports
// as unsupported.)
TEST(PlayFuzzReplayTest, WriterSeedsPlayCleanly) {
  const struct {
    const char* name;
    bool varies;
  } seeds[] = {{"shapes.swf", true},          {"morphs.swf", true},     {"bitmaps.swf", true},
               {"sprites.swf", true},         {"sprites_v5.swf", true}, {"clip_layers.swf", true},
               {"clip_layers_cws.swf", true}, {"buttons.swf", true},    {"text.swf", true}};
  for (const auto& seed : seeds) {
    const char* name = seed.name;
    SCOPED_TRACE(name);
    Bytes movie = ReadFuzzSeed("play_corpus", name);
    ASSERT_FALSE(movie.empty());
    swffuzz::PlayOutcome outcome = swffuzz::FuzzPlay(movie.data(), movie.size());
    EXPECT_TRUE(outcome.played);
    EXPECT_GT(outcome.drawnTicks, 0);
    EXPECT_EQ(outcome.framesAdvanced, uint32_t(swffuzz::PlayLimits::kFrames - 1)) << "the first tick only starts";
    EXPECT_EQ(outcome.varied, seed.varies);
    EXPECT_TRUE(outcome.errors.empty());
  }
}

// A script that runs until the player's time-out ends within the target's bound for an input (the
// clock stands still between its ticks, so without the target's script clock it would run for
// ever): an endless loop in a frame, and frames whose scripts send each other back and forth.
TEST(PlayFuzzReplayTest, ScriptsThatRunUntilTheTimeOutEndWithinTheTargetsBound) {
  const struct {
    const char* what;
    std::vector<std::string> frames;
  } cases[] = {
      {"an endless loop", {"loop:\njump loop"}},
      {"frames that bounce", {"nextFrame\nplay", "prevFrame\nplay"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    swf::SwfMovie movie(8, swf::Rect{0, 0, 1280, 960});
    for (const std::string& frame : c.frames) {
      actionasm::AssembleResult code = actionasm::Assemble(frame + "\nend");
      ASSERT_TRUE(code.ok) << code.ErrorText();
      movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
    }
    const Bytes bytes = movie.Write();
    swffuzz::PlayOutcome outcome = swffuzz::FuzzPlay(bytes.data(), bytes.size());
    EXPECT_TRUE(outcome.played);
    EXPECT_NE(std::find(outcome.errors.begin(), outcome.errors.end(), int(ZI_ErrorScriptTooLong)),
              outcome.errors.end());
  }
}

TEST(PlayFuzzReplayTest, SeedsAndCutsOfThem) {
  std::vector<Bytes> seeds = ReadFuzzCorpus("play_corpus");
  ASSERT_GE(seeds.size(), 8u);
  for (const Bytes& seed : seeds) {
    // Cuts at (nearly) every byte, so every tag and record of a seed is cut short.
    size_t step = seed.size() / 1000 + 1;
    for (size_t n = 0; n <= seed.size(); n += step) {
      // A copy of exactly n bytes, so reading past it is a sanitizer report.
      Bytes prefix(seed.begin(), seed.begin() + long(n));
      swffuzz::FuzzPlay(prefix.data(), prefix.size());
    }
    swffuzz::FuzzPlay(seed.data(), seed.size());
    // A byte after the end picks the control blocks, where the player runs out of memory,
    // and JPEG pictures decoded by the host.
    for (uint8_t control : {1, 2, 3, 4, 6}) {
      Bytes tight = seed;
      tight.push_back(control);
      swffuzz::FuzzPlay(tight.data(), tight.size());
    }
  }
}

TEST(PlayFuzzReplayTest, Mutations) {
  std::vector<Bytes> seeds = ReadFuzzCorpus("play_corpus");
  ReplayRandom random;
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 500; ++round) {
      Bytes mutated = seed;
      int edits = 1 + int(random.Next() % 4);
      for (int e = 0; e < edits && mutated.size() > 8; ++e) {
        // The header is left alone: a broken signature or length only stops the load.
        size_t at = 8 + random.Next() % (mutated.size() - 8);
        switch (random.Next() % 3) {
          case 0:
            mutated[at] = uint8_t(random.Next());
            break;
          case 1:
            mutated[at] ^= uint8_t(1u << (random.Next() % 8));
            break;
          default:
            mutated.erase(mutated.begin() + long(at));
            break;
        }
      }
      swffuzz::FuzzPlay(mutated.data(), mutated.size());
    }
  }
}

}  // namespace
