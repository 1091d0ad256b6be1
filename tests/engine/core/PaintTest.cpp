// Tests of the draw pass wired to the screen update: a movie ticked through the player paints
// into the host's frame buffer and reports what it painted.
#include "core/CorePlayer.h"
#include "platform/PlatformPlayer.h"
#include "platform/public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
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
  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
  }

  // A 100 x 50 pixel stage on a blue background; a red square placed in frame 1 at
  // (20..40, 20..40) pixels moves right by 40 pixels in frame 2.
  void LoadSquareMovie() {
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(400, 400, 400, 400);
    swf::Placement place;
    place.depth = 1;
    place.characterId = 1;
    swf::Placement move;
    move.depth = 1;
    move.move = true;
    swf::Matrix right;
    right.translateX = 800;
    move.matrix = right;
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(swf::DefineShape(1, {400, 400, 800, 800}, square))
        .Add(swf::PlaceObject2(place))
        .Add(swf::ShowFrame())
        .Add(swf::PlaceObject2(move))
        .Add(swf::ShowFrame());
    bytes = movie.Write();
    ASSERT_EQ(ZI_SetSWFDataBuffer(player->Handle(), "file:///movies/square.swf", bytes.data(), uint32_t(bytes.size()),
                                  0, 0, 0),
              1u);
  }

  void TickAt(uint32_t time) {
    host.SetTime(time);
    ZI_DoPlay(player->Handle(), 0);
  }

  uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * 100 + size_t(x)]; }

  std::string HostDirtyRect() {
    ZI_Rect r{};
    if (ZI_GetDirtyRect(player->Handle(), &r) != 1) return "none";
    return std::to_string(r.left) + "," + std::to_string(r.right) + "," + std::to_string(r.top) + "," +
           std::to_string(r.bottom);
  }

  FakeHost host;
  PlayerHost block{&host};
  PlatformPlayer* player = nullptr;
  swf::Bytes bytes;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(100 * 50, 0);
};

TEST_F(PaintFixture, ATickedSquarePaintsIntoTheHostBufferAndReportsWhatChanged) {
  ASSERT_EQ(ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(pixels.data()), 100, 50, 400), 1);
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
