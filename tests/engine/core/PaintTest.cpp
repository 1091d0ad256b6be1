// Tests of the draw pass wired to the screen update: a movie ticked through the player paints
// into the host's frame buffer and reports what it painted.
#include "support/PaintedStage.h"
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

}  // namespace
