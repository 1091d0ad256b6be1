// Color, ColorTransform and Transform as scripts use them: the colour a script sets stays
// when the timeline moves on (in the frame buffer too), fractions of multipliers survive a
// read-modify-write, and the Transform of a nested clip combines the ancestors' matrices.
#include "NativeScript.h"
#include "engine/core/ScriptMovieRig.h"

#include "core/ScriptThread.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using nativescript::AssignMember;
using nativescript::CallAndDrop;
using nativescript::CallMethodOn;
using nativescript::NewObject;
using nativescript::StoreIn;
using nativescript::TraceMemberOf;
using nativescript::TraceResultOf;
using scriptrig::Lines;

namespace colorscript {

const std::string kR1 = "push r1\n";
const std::string kR2 = "push r2\n";

std::string ClipValue() { return "push \"clip\"\ngetVariable\n"; }

}  // namespace colorscript

namespace {

using namespace colorscript;

class ColorNativesTest : public scriptrig::ScriptMovieTest {
 protected:
  // The clip of ClipMovie, placed again by the timeline with a colour transform of its own
  // on the second frame; the program runs on the first.
  scriptrig::Bytes MovieMovingTheClip(const std::string& program) {
    swf::SwfMovie movie(8, scriptrig::kMovieStage);
    movie.Add(swf::DefineSprite(scriptrig::kClipId, {swf::ShowFrame()}));
    swf::Placement place;
    place.characterId = scriptrig::kClipId;
    place.name = "clip";
    movie.Add(swf::PlaceObject2(place));
    movie.Add(swf::DoAction(scriptrig::Assemble(program + "\nend")));
    movie.Add(swf::ShowFrame());
    swf::Placement move;
    move.move = true;
    move.cxform = swf::CXForm::Add(0, 40, 0);
    movie.Add(swf::PlaceObject2(move));
    movie.Add(swf::ShowFrame());
    movie.Add(swf::ShowFrame());
    return movie.Write();
  }
};

TEST_F(ColorNativesTest, ColorSetsReadsAndKeepsTheClipColour) {
  const std::string program = StoreIn(NewObject("Color", {"\"clip\""}), "r1") +
                              CallAndDrop(kR1, "setRGB", {"16711680"}) + TraceResultOf(kR1, "getRGB", {}) +
                              CallAndDrop(kR1, "setTransform", {"push \"ra\", 50, \"ab\", -10, 2\ninitObject\n"}) +
                              StoreIn(CallMethodOn(kR1, "getTransform", {}), "r2") + TraceMemberOf(kR2, "ra") +
                              TraceMemberOf(kR2, "rb") + TraceMemberOf(kR2, "ga") + TraceMemberOf(kR2, "ab") +
                              TraceMemberOf(kR2, "aa");
  EXPECT_EQ(Play(MovieMovingTheClip(program), 3), (Lines{"16711680", "50", "255", "0", "-10", "100"}));
  SObject* clip = Clip();
  ASSERT_NE(clip, nullptr);
  // The timeline's own transform on the second frame does not replace the script's.
  EXPECT_EQ(clip->cxform.redMul, 128);
  EXPECT_EQ(clip->cxform.redAdd, 255);
  EXPECT_EQ(clip->cxform.greenAdd, 0);
  EXPECT_EQ(clip->cxform.alphaAdd, -10);
}

TEST_F(ColorNativesTest, ColorWithoutAResolvableTargetDoesNothing) {
  const std::string program = StoreIn(NewObject("Color", {"\"nowhere\""}), "r1") + CallAndDrop(kR1, "setRGB", {"255"}) +
                              TraceResultOf(kR1, "getRGB", {}) + StoreIn(NewObject("Color", {}), "r2") +
                              TraceResultOf(kR2, "getTransform", {});
  EXPECT_EQ(Play(scriptrig::ClipMovie(8, {program})), (Lines{"undefined", "undefined"}));
}

TEST_F(ColorNativesTest, ColorTransformConstructionAccessorsAndRgb) {
  const std::string made = NewObject("glint.geom.ColorTransform", {"0.5", "1", "1", "1", "10", "0", "0", "0"});
  const std::string program =
      StoreIn(made, "r1") + TraceMemberOf(kR1, "redMultiplier") + TraceMemberOf(kR1, "redOffset") +
      TraceMemberOf(kR1, "alphaMultiplier") + AssignMember(kR1, "rgb", "push 3368601\n") + TraceMemberOf(kR1, "rgb") +
      TraceMemberOf(kR1, "redMultiplier") + TraceMemberOf(kR1, "blueMultiplier") +
      TraceMemberOf(kR1, "alphaMultiplier") + AssignMember(kR1, "greenOffset", "push -2.75\n") +
      TraceMemberOf(kR1, "greenOffset") + StoreIn(NewObject("glint.geom.ColorTransform", {}), "r2") +
      TraceMemberOf(kR2, "blueMultiplier") + TraceMemberOf(kR2, "alphaOffset") +
      StoreIn(NewObject("glint.geom.ColorTransform", {"push r1\n"}), "r2") + TraceMemberOf(kR2, "greenOffset");
  EXPECT_EQ(Play(scriptrig::FramesMovie(8, {program})),
            (Lines{"0.5", "10", "1", "3368601", "0", "0", "1", "-2.75", "1", "0", "-2.75"}));
}

TEST_F(ColorNativesTest, ConcatScalesByTheWholeMultiplier) {
  const std::string half = NewObject("glint.geom.ColorTransform", {"0.5", "0.5", "0.5", "0.5", "4", "0", "0", "0"});
  const std::string other = NewObject("glint.geom.ColorTransform", {"0.5", "2", "1", "1", "10", "20", "0", "0"});
  const std::string program = StoreIn(half, "r1") + CallAndDrop(kR1, "concat", {other}) +
                              TraceMemberOf(kR1, "redMultiplier") + TraceMemberOf(kR1, "greenMultiplier") +
                              TraceMemberOf(kR1, "redOffset") + TraceMemberOf(kR1, "greenOffset") +
                              CallAndDrop(kR1, "concat", {"push 7\n"}) + TraceMemberOf(kR1, "redMultiplier");
  EXPECT_EQ(Play(scriptrig::FramesMovie(8, {program})), (Lines{"0.25", "1", "9", "10", "0.25"}));
}

TEST_F(ColorNativesTest, TransformMatricesAndBounds) {
  // The clip is at half width; its child, made by script, is moved and scaled again.
  const std::string child = ClipValue() + "push \"inner\"\ngetMember\n";
  const std::string program =
      CallAndDrop(ClipValue(), "createEmptyMovieClip", {"\"inner\"", "1"}) + AssignMember(child, "_x", "push 30\n") +
      AssignMember(child, "_yscale", "push 300\n") + StoreIn(child + "push \"transform\"\ngetMember\n", "r1") +
      StoreIn(kR1 + "push \"concatenatedMatrix\"\ngetMember\n", "r2") + TraceMemberOf(kR2, "a") +
      TraceMemberOf(kR2, "d") + TraceMemberOf(kR2, "tx") + StoreIn(kR1 + "push \"matrix\"\ngetMember\n", "r2") +
      TraceMemberOf(kR2, "tx") + AssignMember(kR2, "ty", "push 12\n") + AssignMember(kR1, "matrix", kR2) +
      TraceMemberOf(child, "_y") + StoreIn(kR1 + "push \"pixelBounds\"\ngetMember\n", "r2") + TraceMemberOf(kR2, "x") +
      TraceMemberOf(kR2, "width");
  // The clip is placed at half width at the stage's origin by the rig.
  EXPECT_EQ(Play(scriptrig::ClipMovie(8, {program})), (Lines{"0.5", "3", "15", "30", "12", "0", "0"}));
}

TEST_F(ColorNativesTest, HalfAlphaSurvivesTheTransformReadModifyWrite) {
  const std::string transform = ClipValue() + "push \"transform\"\ngetMember\n";
  const std::string program =
      StoreIn(transform, "r1") + StoreIn(kR1 + "push \"colorTransform\"\ngetMember\n", "r2") +
      AssignMember(kR2, "alphaMultiplier", "push 0.5\n") + AssignMember(kR2, "redMultiplier", "push 0.5\n") +
      AssignMember(kR1, "colorTransform", kR2) + StoreIn(kR1 + "push \"colorTransform\"\ngetMember\n", "r2") +
      TraceMemberOf(kR2, "alphaMultiplier") + TraceMemberOf(kR2, "redMultiplier") +
      StoreIn(NewObject("glint.geom.Transform", {"push 5\n"}), "r2") + "push r2\ntypeOf\ntrace\n";
  EXPECT_EQ(Play(scriptrig::ClipMovie(8, {program})), (Lines{"0.5", "0.5", "undefined"}));
  SObject* clip = Clip();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->cxform.alphaMul, 128);
}

// The frame buffer shows the script's red on every frame while the timeline keeps placing
// the clip with a matrix and a colour transform of its own; a twin clip the script left alone
// shows that those placements are drawn.
TEST_F(ColorNativesTest, SetRGBStaysRedOnScreenWhileTheTimelineMovesOn) {
  constexpr int kWidth = 200;  // the rig's stage, shown 1:1
  constexpr int kHeight = 150;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  constexpr uint32_t kRed = 0xFFFF0000u;  // B, G, R, A in memory
  constexpr uint16_t kSquareId = 2;
  constexpr int kMoves = 4;
  constexpr int kTwinDepth = 2;
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  movie.Add(swf::SetBackgroundColor({255, 255, 255}));
  swf::Shape square;  // 20 x 20 pixels
  square.AddFill(swf::FillStyle::Solid({0, 0, 255})).Fill1(1).Rectangle(0, 0, 400, 400);
  movie.Add(swf::DefineShape(kSquareId, {0, 0, 400, 400}, square));
  swf::Placement inside;
  inside.depth = 1;
  inside.characterId = kSquareId;
  movie.Add(swf::DefineSprite(scriptrig::kClipId, {swf::PlaceObject2(inside), swf::ShowFrame()}));
  // "clip" at (10, 10), its twin at (10, 100).
  for (int depth : {1, kTwinDepth}) {
    swf::Placement place;
    place.depth = depth;
    place.characterId = scriptrig::kClipId;
    place.name = depth == 1 ? "clip" : "twin";
    place.matrix = swf::Matrix::Translate(200, depth == 1 ? 200 : 2000);
    movie.Add(swf::PlaceObject2(place));
  }
  movie.Add(swf::DoAction(
      scriptrig::Assemble(CallAndDrop(NewObject("Color", {"\"clip\""}), "setRGB", {"16711680"}) + "\nend")));
  movie.Add(swf::ShowFrame());
  // Each later frame moves both clips 30 pixels right of where they began and adds green.
  for (int step = 1; step <= kMoves; ++step) {
    for (int depth : {1, kTwinDepth}) {
      swf::Placement move;
      move.move = true;
      move.depth = depth;
      move.matrix = swf::Matrix::Translate(200 + step * 600, depth == 1 ? 200 : 2000);
      move.cxform = swf::CXForm::Add(0, 40 * step, 0);
      movie.Add(swf::PlaceObject2(move));
    }
    if (step == kMoves) movie.Add(swf::DoAction(scriptrig::Assemble("stop\nend")));
    movie.Add(swf::ShowFrame());
  }
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  ASSERT_EQ(ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4), 1);
  Feed(movie.Write());
  auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
  Tick();
  EXPECT_EQ(at(20, 20), kRed) << "the frame that set the colour";
  for (int step = 1; step <= kMoves; ++step) {
    Tick();
    const int twinLeft = 10 + step * 30;
    EXPECT_EQ(at(twinLeft + 10, 110), 0xFF0000FFu | uint32_t(std::min(255, 40 * step)) << 8) << "frame " << step + 1;
    EXPECT_EQ(at(twinLeft - 10, 110), kWhite) << "frame " << step + 1;
    // The script's clip keeps its place and its red: the timeline no longer drives it.
    EXPECT_EQ(at(20, 20), kRed) << "frame " << step + 1;
    EXPECT_EQ(at(twinLeft + 10, 20), kWhite) << "frame " << step + 1;
  }
}

}  // namespace
