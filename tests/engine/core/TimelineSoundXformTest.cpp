// The sound transform that applies to a timeline's sounds: the transforms of the clips it is
// nested in, nearest first, then the player's global one.
#include "TestPlayer.h"

#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "media/SoundXform.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

namespace {

constexpr SoundXform kLeftOnly = {100, 100, 0, 0, 0};
constexpr SoundXform kSwapped = {100, 0, 100, 100, 0};

class TimelineSoundXformTest : public ObservedPlayerFixture {
 protected:
  // The root places clip "outer" (sprite 3), which places clip "inner" (sprite 2).
  void SetUp() override {
    ObservedPlayerFixture::SetUp();
    swf::SwfMovie movie(8, kStage);
    movie.Add({swf::DefineSprite(2, {swf::ShowFrame()}),
               swf::DefineSprite(3, {Place(2, 1, 0, "inner"), swf::ShowFrame()}), Place(3, 1, 0, "outer"),
               swf::ShowFrame()});
    LoadWhole(movie);
    outer = RootClip() ? RootClip()->bottomChild : nullptr;
    inner = outer ? outer->bottomChild : nullptr;
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->thread, outer->thread);
  }

  SoundXform For(ScriptThread* thread) {
    SoundXform xform = SoundXform::Identity();
    player->TimelineSoundXform(thread, &xform);
    return xform;
  }

  SObject* outer = nullptr;
  SObject* inner = nullptr;
};

void ExpectXform(const SoundXform& got, const SoundXform& want) {
  EXPECT_EQ(got.volume, want.volume);
  EXPECT_EQ(got.ll, want.ll);
  EXPECT_EQ(got.lr, want.lr);
  EXPECT_EQ(got.rl, want.rl);
  EXPECT_EQ(got.rr, want.rr);
}

TEST_F(TimelineSoundXformTest, ANestedClipsSoundsTakeEveryEnclosingClipsTransformNearestFirst) {
  inner->thread->soundXform = {50, 100, 0, 0, 0};  // half volume, left only
  outer->thread->soundXform = kSwapped;
  SetRootSoundXform(player, {80, 100, 0, 0, 100});
  player->Sound().SetRootXform({50, 100, 0, 0, 100});
  // Left first, then swapped: the left input plays on the right only (the other order
  // would play the right input on the left).
  ExpectXform(For(inner->thread), {20, 0, 0, 100, 0});
  // The outer clip's sounds see neither the inner clip's transform nor anything below it.
  ExpectXform(For(outer->thread), {40, 0, 100, 100, 0});
  ExpectXform(For(&player->RootMovie()), {40, 100, 0, 0, 100});
}

TEST_F(TimelineSoundXformTest, ATimelineShownInNoClipUsesItsOwnTransform) {
  ScriptThread loose;
  loose.soundXform = kLeftOnly;
  outer->thread->soundXform = kSwapped;
  ExpectXform(For(&loose), kLeftOnly);
  ExpectXform(For(nullptr), SoundXform::Identity());
}

}  // namespace
