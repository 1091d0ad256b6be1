// Tests of the draw pass wired to the screen update: a movie ticked through the player paints
// into the host's frame buffer and reports what it painted.
#include "asm/ActionAsm.h"
#include "public/ZI_Fncs.h"
#include "support/PaintedStage.h"
#include "support/PlayerState.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/ShapeWriter.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

class PaintFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stage.Open()); }

  // A 100 x 50 pixel stage on a blue background; a red square placed in frame 1 at
  // (20..40, 20..40) pixels moves right by 40 pixels in frame 2.
  void LoadSquareMovie() {
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(400, 400, 400, 400);
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(swf::DefineShape(1, {400, 400, 800, 800}, square))
        .Add(swf::PlaceObject2(NewPlacement(1, 1)))
        .Add(swf::ShowFrame())
        .Add(Move(1, 800))
        .Add(swf::ShowFrame());
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/square.swf"));
  }

  void TickAt(uint32_t time) { stage.TickAt(time); }
  uint32_t Pixel(int x, int y) const { return stage.Pixel(x, y); }
  std::string HostDirtyRect() { return stage.HostDirtyRect(); }

  PaintedStage stage;
};

TEST_F(PaintFixture, ATickedSquarePaintsIntoTheHostBufferAndReportsWhatChanged) {
  ASSERT_TRUE(stage.InstallBuffer());
  LoadSquareMovie();
  uint32_t time = 10000;
  for (int i = 0; i < 20 && Pixel(30, 30) != kRed; ++i) TickAt(time += 100);
  EXPECT_EQ(Pixel(30, 30), kRed) << "inside the square";
  EXPECT_EQ(Pixel(10, 10), kBlue) << "the movie's background";
  EXPECT_EQ(Pixel(70, 30), kBlue);
  std::string first = HostDirtyRect();
  EXPECT_EQ(first, "0,100,0,50") << "the first pass paints the whole stage";

  for (int i = 0; i < 20 && Pixel(70, 30) != kRed; ++i) TickAt(time += 100);
  EXPECT_EQ(Pixel(70, 30), kRed) << "the square moved right";
  EXPECT_EQ(Pixel(30, 30), kBlue) << "where it was is background again";
  // Old (20..40) and new (60..80) places of the square, grown by two pixels, not the stage.
  EXPECT_EQ(HostDirtyRect(), "18,82,18,42");
}

// A timer that moves a clip while an update of the screen is pending (as host input leaves
// one) has it drawn at once: in a tick that makes no update of its own, the moved clip shows.
TEST_F(PaintFixture, ATimerCallbackDrawsAPendingUpdateAtOnce) {
  ASSERT_TRUE(stage.InstallBuffer());
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(400, 400, 400, 400);
  swf::Placement clip = NewPlacement(2, 1);
  clip.name = "clip";
  // setTimeout(function () { clip._x += 40 }, 250); stop();
  actionasm::AssembleResult code = actionasm::Assemble(
      "push 250\nfunction () {\npush \"clip\"\ngetVariable\npush \"_x\", \"clip\"\ngetVariable\n"
      "push \"_x\"\ngetMember\npush 40\nadd2\nsetMember\n}\npush 2, \"setTimeout\"\ncallFunction\npop\nstop\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(swf::DefineShape(1, {400, 400, 800, 800}, square))
      .Add(swf::DefineSprite(2, {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}))
      .Add(swf::PlaceObject2(clip))
      .Add(swf::DoAction(code.bytes))
      .Add(swf::ShowFrame());
  ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/timer.swf"));
  uint32_t time = 10000;
  for (int i = 0; i < 20 && Pixel(30, 30) != kRed; ++i) TickAt(time += 50);
  ASSERT_EQ(Pixel(30, 30), kRed) << "the square is drawn where it was placed";
  ASSERT_EQ(Pixel(70, 30), kBlue);

  SetScreenNeedsUpdate(stage.player, true);
  stage.host.SetTime(time + 400);
  ZI_DoPlayNoUpdate(stage.player->Handle());
  EXPECT_EQ(Pixel(70, 30), kRed) << "the clip the timer moved";
  EXPECT_EQ(Pixel(30, 30), kBlue);
  EXPECT_FALSE(stage.player->Tick().ScreenNeedsUpdate());
}

}  // namespace
