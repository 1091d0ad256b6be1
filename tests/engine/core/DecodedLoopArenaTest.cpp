// The memory the decoded forms of hot loops take: the host's count of their bytes follows
// every form made and freed, and a player that decodes reaches an arena peak at most that
// much above the peak of the same movie played without decoding.
#include "core/vm/ActionInterpreter.h"
#include "support/ScriptArenaFigures.h"

#include <gtest/gtest.h>

namespace {

using arenafigures::Comparison;
using arenafigures::Figures;

constexpr int kTicks = 24;

class DecodedLoopArenaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetActionFastPaths(true);
    SetLoopDecoding(true);
  }
};

TEST_F(DecodedLoopArenaTest, TheCountFollowsTheFormsAndIsEmptyWithoutDecoding) {
  const std::vector<uint8_t> movie = arenafigures::ListenersMovie(6, 20);
  ASSERT_FALSE(movie.empty());
  const Comparison played = arenafigures::PlayEachWay(movie, kTicks);
  const Figures& decoding = played.decoding;
  ASSERT_TRUE(decoding.played);
  // The listeners' loops were decoded, and every form was given back and taken off the count
  // when its run ended.
  EXPECT_GT(decoding.decodedPeak, 0u);
  EXPECT_EQ(decoding.decodedLeft, 0u);
  // The same movie played again counts the same.
  EXPECT_EQ(arenafigures::Play(movie, kTicks).decodedPeak, decoding.decodedPeak);
  if (!played.switchable) GTEST_SKIP() << "the fast paths are always on in this build";
  for (const Figures* without : {&played.undecoded, &played.general}) {
    ASSERT_TRUE(without->played);
    EXPECT_EQ(without->decodedPeak, 0u);
    EXPECT_EQ(without->decodedLeft, 0u);
  }
}

TEST_F(DecodedLoopArenaTest, DecodingRaisesTheArenaPeakByAtMostTheFormsItHolds) {
  for (const arenafigures::Movie& movie : arenafigures::Movies()) {
    SCOPED_TRACE(movie.name);
    ASSERT_FALSE(movie.bytes.empty());
    const Comparison played = arenafigures::PlayEachWay(movie.bytes, kTicks);
    if (!played.switchable) GTEST_SKIP() << "the fast paths are always on in this build";
    const Figures& decoding = played.decoding;
    const Figures& undecoded = played.undecoded;
    ASSERT_TRUE(decoding.played);
    ASSERT_TRUE(undecoded.played);
    const size_t rise = decoding.arenaPeak > undecoded.arenaPeak ? decoding.arenaPeak - undecoded.arenaPeak : 0;
    // The arena takes more of its block a page at a time, so a form that carries the peak over
    // a page's end raises it by the whole page. Some of the player's tables order their entries
    // by address, and the order they are freed in shapes the arena's holes: where the program
    // is loaded moves each run's peak by a page or so (one build here gave the counting loop's
    // decoding run a page less than its run without decoding, the same sources built on
    // another machine two pages more), so the two runs may stand two pages further apart.
    const size_t page = decoding.arenaPage;
    ASSERT_GT(page, 0u);
    const size_t bound = (decoding.decodedPeak + page - 1) / page * page + 2 * page;
    EXPECT_LE(rise, bound) << "arena peak " << decoding.arenaPeak << " decoding, " << undecoded.arenaPeak
                           << " without; decoded forms held at most " << decoding.decodedPeak;
    EXPECT_EQ(decoding.largeBlocks, undecoded.largeBlocks);
  }
}

}  // namespace
