// Script-made bitmaps against the stage: a display object drawn into a bitmap gives the
// pixels the stage shows for it, drawing is refused for objects of another sandbox, a bitmap
// drawn into itself through the clip that shows it leaves its own pixels alone, and a bitmap
// shown on the stage redraws only the part a script changed.
#include "core/CorePlayer.h"
#include "core/display/ImageSprite.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/SurfaceImageObjects.h"
#include "core/natives/BitmapDataNatives.h"
#include "engine/core/natives/NativeScript.h"
#include "net/security/SecurityContext.h"
#include "render/PlatformBitBuffer.h"
#include "render/SurfaceImage.h"
#include "script/ScriptObject.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/ShapeWriter.h"
#include "swf/SwfMovie.h"
#include "asm/ActionAsm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kTriangleId = 1;
constexpr uint16_t kArtId = 2;

std::vector<uint8_t> AssembleProgram(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

class BitmapDataStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
  }

  // A blue stage with a clip "art" (a red triangle with slanted edges and a half-transparent
  // green bar) placed a fraction of a pixel off the grid; the frame runs the program.
  std::vector<uint8_t> ArtMovie(const std::string& program) {
    swf::Shape triangle;
    triangle.AddFill(swf::FillStyle::Solid({255, 0, 0}))
        .AddFill(swf::FillStyle::Solid({0, 255, 0, 128}))
        .MoveTo(0, 0)
        .Fill1(1)
        .LineBy(500, 100)
        .LineBy(-300, 400)
        .LineBy(-200, -500)
        .Fill1(2)
        .Rectangle(100, 150, 600, 120);
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(swf::DefineShape(kTriangleId, {0, 0, 700, 500}, triangle, 3))
        .Add(swf::DefineSprite(
            kArtId, {swf::PlaceObject2(NewPlacement(kTriangleId, 1, swf::Matrix::Identity())), swf::ShowFrame()}));
    swf::Placement art = NewPlacement(kArtId, 1, swf::Matrix::Translate(415, 205));
    art.name = "art";
    movie.Add(swf::PlaceObject2(art));
    movie.Add(swf::DoAction(AssembleProgram(program + "\nstop")));
    movie.Add(swf::ShowFrame());
    return movie.Write();
  }

  void TickUntilPainted() {
    for (int i = 0; i < 10; ++i) {
      stage.Tick();
      if (stage.HostDirtyRect() != "none") return;
    }
  }

  SurfaceImage* RootBitmap(const char* name) {
    ScriptObject* root = stage.player->RootMovie().GetScriptObject();
    ScriptVariable* slot = root ? root->FindVariable(name) : nullptr;
    return slot ? BitmapDataImage(slot->value) : nullptr;
  }
  SObject* RootChild(const char* name) {
    SObject* root = stage.player->RootMovie().rootObject;
    for (SObject* child = root ? root->bottomChild : nullptr; child; child = child->above) {
      if (child->name && std::string(child->name) == name) return child;
    }
    return nullptr;
  }

  PaintedStage stage;
};

int ChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return worst;
}

TEST_F(BitmapDataStageTest, ADrawnObjectHasThePixelsTheStageShows) {
  // The bitmap starts as the stage's background and draws the clip where the stage has it.
  const std::string program =
      "push 255, 0, 50, 100, 4\n"
      "push \"glint\"\ngetVariable\npush \"display\"\ngetMember\npush \"BitmapData\"\nnewMethod\n"
      "push \"b\"\nstackSwap\nsetVariable\n"
      "push 10.25, 20.75, 1, 0, 0, 1, 6\n"
      "push \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"Matrix\"\nnewMethod\n"
      "push \"art\"\ngetVariable\npush 2\npush \"b\"\ngetVariable\npush \"draw\"\ncallMethod\ntrace";
  ASSERT_TRUE(stage.Load(ArtMovie(program), "http://movies.example.com/art.swf"));
  TickUntilPainted();
  SurfaceImage* bitmap = RootBitmap("b");
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->Valid());
  int worst = 0, differing = 0, coloured = 0;
  for (int y = 0; y < PaintedStage::kHeight; ++y) {
    for (int x = 0; x < PaintedStage::kWidth; ++x) {
      const uint32_t drawn = bitmap->buffer->RowAddress(y)[x];
      const int d = ChannelDifference(drawn, stage.Pixel(x, y));
      worst = std::max(worst, d);
      differing += d != 0;
      coloured += drawn != 0xFF0000FFu;
    }
  }
  // Both passes paint with the same rasteriser and factor, edge pixels included.
  EXPECT_EQ(differing, 0);
  EXPECT_GT(coloured, 300) << "the clip was drawn";
  std::printf("draw against the stage: %d pixels differ, by at most %d\n", differing, worst);
}

TEST_F(BitmapDataStageTest, DrawingAnObjectOfAnotherSandboxIsRefused) {
  ASSERT_TRUE(stage.Load(ArtMovie("push \"b\", 20, 30, 2\npush \"glint\"\ngetVariable\npush \"display\"\n"
                                  "getMember\npush \"BitmapData\"\nnewMethod\nsetVariable"),
                         "http://movies.example.com/art.swf"));
  TickUntilPainted();
  SurfaceImage* bitmap = RootBitmap("b");
  SObject* art = RootChild("art");
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(art, nullptr);
  CorePlayer* player = stage.player;
  // A version 8 movie of another domain, and the clip's own movie.
  SecurityContext* other = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://elsewhere.example.net/other.swf", 1, kSecurityExactnessExact);
  ASSERT_NE(other, nullptr);
  other->SetVersion(8);
  SecurityContext* own = art->thread->movie->securityContext;
  ASSERT_NE(own, nullptr);
  STransform t;
  t.Init();
  t.mat.a = t.mat.d = 0x10000 * player->Screen().Camera().factor / 20;
  SRECT changed;
  const uint32_t before = bitmap->buffer->RowAddress(5)[5];
  EXPECT_EQ(RenderFromSObjectToImage(bitmap, player, other, art, &t, nullptr, &changed), kDrawRefused);
  EXPECT_TRUE(RectIsEmpty(&changed));
  EXPECT_EQ(bitmap->buffer->RowAddress(5)[5], before);
  EXPECT_EQ(RenderFromSObjectToImage(bitmap, player, own, art, &t, nullptr, &changed), 0);
  EXPECT_NE(bitmap->buffer->RowAddress(5)[5], before) << "the triangle's corner is drawn";
  // The stage still shows the clip where it was.
  TickUntilPainted();
  EXPECT_EQ(stage.Pixel(30, 15), 0xFFFF0000u);
}

TEST_F(BitmapDataStageTest, ASetPixelRedrawsOnlyAFewPixelsAroundIt) {
  // Frame 1 attaches a green bitmap at the stage's corner; frame 2 sets one pixel red.
  const std::string first =
      "push \"b\", 65280, 0, 30, 40, 4\npush \"glint\"\ngetVariable\npush \"display\"\ngetMember\n"
      "push \"BitmapData\"\nnewMethod\nsetVariable\n"
      "push 1\npush \"b\"\ngetVariable\npush 2\npush \"_root\"\ngetVariable\npush \"attachBitmap\"\n"
      "callMethod\npop";
  const std::string second = "push 16711680, 10, 10, 3\npush \"b\"\ngetVariable\npush \"setPixel\"\ncallMethod\npop";
  const std::string third = "push 0\npush \"b\"\ngetVariable\npush \"dispose\"\ncallMethod\npop\nstop";
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(swf::DoAction(AssembleProgram(first)))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(AssembleProgram(second)))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(AssembleProgram(third)))
      .Add(swf::ShowFrame());
  ASSERT_TRUE(stage.Load(movie.Write(), "http://movies.example.com/pixel.swf"));
  for (int i = 0; i < 20 && stage.Pixel(20, 20) != 0xFF00FF00u; ++i) stage.Tick();
  ASSERT_EQ(stage.Pixel(20, 20), 0xFF00FF00u) << "the attached bitmap is shown";
  EXPECT_EQ(stage.Pixel(10, 10), 0xFF00FF00u);
  EXPECT_EQ(stage.Pixel(50, 20), 0xFF0000FFu) << "the stage beside it";
  std::string dirty = "none";
  for (int i = 0; i < 20 && stage.Pixel(10, 10) != 0xFFFF0000u; ++i) {
    stage.Tick();
    dirty = stage.HostDirtyRect();
  }
  EXPECT_EQ(stage.Pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(stage.Pixel(11, 10), 0xFF00FF00u);
  // The pixel, a pixel around it for the bitmap's smoothing, and the screen's own margin.
  EXPECT_EQ(dirty, "7,14,7,14");
  // Disposed, the bitmap's pixels are gone and the object shows nothing.
  for (int i = 0; i < 20 && stage.Pixel(20, 20) != 0xFF0000FFu; ++i) stage.Tick();
  EXPECT_EQ(stage.Pixel(20, 20), 0xFF0000FFu);
}

TEST_F(BitmapDataStageTest, ABitmapDrawnThroughTheClipShowingItKeepsItsOwnPixels) {
  // A 20 x 10 bitmap, green then blue, shown on the root under a red square at (2, 1)-(4, 3);
  // the root drawn into it twice the size paints the square, and not the bitmap over itself.
  using nativescript::CallAndDrop;
  using nativescript::CallMethodOn;
  using nativescript::NewObject;
  const std::string root = "push \"_root\"\ngetVariable\n";
  const std::string square = "push r2\n";
  const std::string program =
      nativescript::StoreIn(NewObject("glint.display.BitmapData", {"20", "10", "false", "65280"}), "r1") +
      CallAndDrop("push r1\n", "fillRect", {NewObject("glint.geom.Rectangle", {"10", "0", "10", "10"}), "255"}) +
      "push \"b\"\npush r1\nsetVariable\n" + CallAndDrop(root, "attachBitmap", {"push r1\n", "1"}) +
      nativescript::StoreIn(CallMethodOn(root, "createEmptyMovieClip", {"\"sq\"", "2"}), "r2") +
      CallAndDrop(square, "beginFill", {"16711680"}) + CallAndDrop(square, "moveTo", {"2", "1"}) +
      CallAndDrop(square, "lineTo", {"4", "1"}) + CallAndDrop(square, "lineTo", {"4", "3"}) +
      CallAndDrop(square, "lineTo", {"2", "3"}) + CallAndDrop(square, "endFill", {}) + "push \"answer\"\n" +
      CallMethodOn("push r1\n", "draw", {root, NewObject("glint.geom.Matrix", {"2", "0", "0", "2", "0", "0"})}) +
      "setVariable";
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 0}))
      .Add(swf::DoAction(AssembleProgram(program + "\nstop")))
      .Add(swf::ShowFrame());
  ASSERT_TRUE(stage.Load(movie.Write(), "http://movies.example.com/self.swf"));
  TickUntilPainted();
  SurfaceImage* bitmap = RootBitmap("b");
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->Valid());
  ScriptVariable* answer = stage.player->RootMovie().GetScriptObject()->FindVariable("answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->value.GetNumberAsInt(), 0);
  auto pixel = [&](int x, int y) { return bitmap->buffer->RowAddress(y)[x]; };
  EXPECT_EQ(pixel(5, 3), 0xFFFF0000u) << "the square, twice its size";
  EXPECT_EQ(pixel(12, 3), 0xFF0000FFu) << "blue where a scaled copy of the bitmap would be green";
  EXPECT_EQ(pixel(2, 8), 0xFF00FF00u);
  EXPECT_EQ(stage.Pixel(3, 2), 0xFFFF0000u) << "the stage shows the square over the bitmap";
  EXPECT_EQ(stage.Pixel(15, 2), 0xFF0000FFu);
}

}  // namespace
