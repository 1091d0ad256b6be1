// What the drawing methods record for their arguments: units and NaN, clamped widths and
// alphas, the gradient argument rules by version, bitmap fills and the image references they
// hold, clear, the closing line the first build adds once, copies by duplicateMovieClip, far
// coordinates, many commands and refused memory.
#include "NativeScript.h"
#include "engine/core/ScriptMovieRig.h"

#include "core/display/DrawInfo.h"
#include "core/display/ImageSprite.h"
#include "core/ScriptThread.h"
#include "core/natives/BitmapDataNatives.h"
#include "foundation/Allocator.h"
#include "foundation/HashTable.h"
#include "render/SurfaceImage.h"
#include "script/ScriptObject.h"
#include "support/TestAllocator.h"

#include <string>
#include <vector>

using nativescript::CallAndDrop;
using nativescript::CallMethodOn;
using nativescript::StoreIn;
using scriptrig::Lines;

namespace drawscript {

// Run leaves the clip to draw on in register r1; a test that makes several clips stores each there
// before drawing.
const std::string kTarget = "push r1\n";

std::string Draw(const std::string& method, const std::vector<std::string>& args) {
  return CallAndDrop(kTarget, method, args);
}
// Values are pushed last to first because initArray takes the count and then the elements from the
// top of the stack: 1, 2, 3 is pushed as 3, 2, 1 and then the count 3.
std::string Array(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = values.size(); i > 0; --i) text += "push " + values[i - 1] + "\n";
  return text + "push " + std::to_string(values.size()) + "\ninitArray\n";
}
// The slots text holds name and value pairs, and count must be the number of those pairs. The
// matrixType pair is added here, hence count + 1: five slots make an object of six members.
std::string Box(const std::string& slots, int count) {
  return "push \"matrixType\", \"box\", " + slots + ", " + std::to_string(count + 1) + "\ninitObject\n";
}
const std::string kFullBox = Box("\"x\", 0, \"y\", 0, \"w\", 100, \"h\", 100, \"r\", 0", 5);

using Command = std::vector<int32_t>;  // code, a, b, c, d

}  // namespace drawscript

namespace {

using namespace drawscript;

class MovieClipDrawNativesTest : public scriptrig::ScriptMovieTest {
 protected:
  // Runs the drawing on a clip "d" made on the root (r1) in a movie of the version.
  void Run(const std::string& drawing, int version = 8) {
    // The clip is created at depth 1 and kept in r1 before the drawing runs. The drawing must end
    // with a line break, since "stop" is appended directly to it.
    const std::string program =
        StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {"\"d\"", "1"}), "r1") + drawing;
    Play(scriptrig::FramesMovie(version, {program + "stop"}));
  }
  // Walks the root's direct children from the bottom up, so nested clips are not found. Returns
  // null when the root has no object or no child has the name.
  SObject* Named(const std::string& name) {
    for (SObject* o = player->RootMovie().rootObject ? player->RootMovie().rootObject->bottomChild : nullptr; o;
         o = o->above) {
      // Objects on the display list may have no name, so the pointer is tested before the
      // comparison.
      if (o->name && name == o->name) return o;
    }
    return nullptr;
  }
  SObject* Drawn() { return Named("d"); }
  // Returns the recorded commands as plain numbers, which compare and print easily. The list is
  // empty when the clip is missing or nothing was ever drawn on it.
  std::vector<Command> Commands() {
    std::vector<Command> list;
    SObject* d = Drawn();
    if (!d || !d->drawInfo) return list;
    for (int32_t i = 0; i < d->drawInfo->Count(); ++i) {
      const DrawCommand& c = d->drawInfo->At(i);
      // The closing line comes from building the shape and not from a script call, so leaving it
      // out keeps the list equal to what the script recorded.
      if (c.code == DrawCommand::kClose) continue;
      list.push_back({c.code, c.a, c.b, c.c, c.d});
    }
    return list;
  }
};

TEST_F(MovieClipDrawNativesTest, CoordinatesWidthsAndColoursAsRecorded) {
  // The first x is 0 / 0, which is NaN. The curveTo call has three arguments instead of four and
  // must record nothing, so no curve appears in the expected list.
  Run(Draw("moveTo", {"push 0, 0\ndivide\n", "10"}) + Draw("lineTo", {"1.55", "0"}) + Draw("curveTo", {"1", "2", "3"}) +
      Draw("lineStyle", {"300", "255", "150"}) + Draw("lineStyle", {"3", "16711680"}) + Draw("lineStyle", {}) +
      Draw("beginFill", {}) + Draw("beginFill", {"16711680"}) + Draw("endFill", {}));
  // Lengths are stored in twips, 20 to the pixel: 10 becomes 200 and 1.55 becomes 31, while NaN
  // becomes 0. A width of 300 is clamped to 255 and an alpha of 150 to 100. Calls of lineStyle and
  // beginFill without arguments still record a command, with defaults and a flag of 1.
  EXPECT_EQ(Commands(), (std::vector<Command>{{DrawCommand::kMove, 0, 200, 0, 0},
                                              {DrawCommand::kLine, 31, 0, 1, 0},
                                              {DrawCommand::kLineStyle, 255 * 20, 255, 100, 0},
                                              {DrawCommand::kLineStyle, 60, 16711680, 100, 0},
                                              {DrawCommand::kLineStyle, 20, 0, 100, 1},
                                              {DrawCommand::kSolidFill, 1, 0xFFFFFF, 100, 0},
                                              {DrawCommand::kSolidFill, 0, 16711680, 100, 0},
                                              {DrawCommand::kEndFill, 0, 0, 0, 0}}));
}

// Each case draws into a clip of its own; the version decides whether extra arguments count.
class GradientRulesTest : public MovieClipDrawNativesTest, public ::testing::WithParamInterface<int> {};

TEST_P(GradientRulesTest, ArgumentRules) {
  // Serves as both the colours and the alphas in most cases, so that one argument at a time
  // departs from a valid call.
  const std::string three = Array({"1", "2", "3"});
  const std::string ratios = Array({"0", "128", "255"});
  // Nine entries in all three arrays keep the lengths equal, so the case shows only the limit on
  // stops: eight are recorded and the ninth is dropped.
  const std::string nine = Array({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  const int version = GetParam();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // The number of stops the ramp must have.
    int stops;  // -1: nothing recorded
  };
  const std::vector<Case> cases = {
      {"five arguments", {"\"linear\"", three, three, ratios, kFullBox}, 3},
      {"six arguments", {"\"radial\"", three, three, ratios, kFullBox, "\"pad\""}, version >= 8 ? 3 : -1},
      {"nine colours", {"\"linear\"", nine, nine, nine, kFullBox}, 8},
      {"lengths differ", {"\"linear\"", three, Array({"1", "2"}), ratios, kFullBox}, -1},
      {"unknown type", {"\"conic\"", three, three, ratios, kFullBox}, -1},
      {"ratio 256", {"\"linear\"", three, three, Array({"0", "128", "256"}), kFullBox}, -1},
      {"box without r", {"\"linear\"", three, three, ratios, Box("\"x\", 0, \"y\", 0, \"w\", 100, \"h\", 100", 4)}, -1},
      {"terms matrix",
       {"\"linear\"", three, three, ratios,
        "push \"a\", 100, \"b\", 0, \"d\", 0, \"e\", 100, \"g\", 50, \"h\", 40, 6\ninitObject\n"},
       3},
  };
  std::string program;
  // Every case goes into one program. Clip i is named "g" plus i and sits at depth i + 10, so a
  // refused fill cannot be mistaken for the fill of a neighbouring case.
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "\"g" + std::to_string(i) + "\"";
    program +=
        StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {name, std::to_string(i + 10)}),
                "r1") +
        Draw("beginGradientFill", cases[i].args);
  }
  Play(scriptrig::FramesMovie(version, {program + "stop"}));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    SObject* clip = Named("g" + std::to_string(i));
    ASSERT_NE(clip, nullptr);
    const DrawCommand* fill = nullptr;
    // A clip whose call was refused may have no draw info at all, so the loop condition tests for
    // it each time.
    for (int32_t k = 0; clip->drawInfo && k < clip->drawInfo->Count(); ++k) {
      if (clip->drawInfo->At(k).code == DrawCommand::kGradientFill) fill = &clip->drawInfo->At(k);
    }
    if (cases[i].stops < 0) {
      EXPECT_EQ(fill, nullptr);
      continue;
    }
    // Both pointers inside the command are checked as well, because the checks after them read
    // through ramp and matrix.
    ASSERT_NE(fill, nullptr);
    ASSERT_NE(fill->ramp, nullptr);
    ASSERT_NE(fill->matrix, nullptr);
    EXPECT_EQ(fill->ramp->nStops, cases[i].stops);
    // 100 pixels over the 32768-twip square is a 16.16 scale of 4000.
    EXPECT_EQ(fill->matrix->a, 4000);
    // The centre lies at 50 pixels, which is 1000 twips. The box reaches it as x 0 plus half of
    // the width 100, the terms matrix through its "g" of 50.
    EXPECT_EQ(fill->matrix->tx, 1000);
  }
}

// Only the case with six arguments depends on the version: version 7 records nothing for it,
// version 8 a ramp of three stops.
INSTANTIATE_TEST_SUITE_P(Versions, GradientRulesTest, ::testing::Values(7, 8));

// The bitmap fills of an object: flags (clipped, smoothed), matrix terms and their links.
struct RecordedBitmapFill {
  int32_t clipped, smoothed;
  MATRIX matrix;
  const ImageSprite* sprite;
};
// Accepts a null object or one without drawings and returns an empty list. Fills without a matrix
// are left out, since the matrix is copied through its pointer.
std::vector<RecordedBitmapFill> BitmapFillsOf(const SObject* object) {
  std::vector<RecordedBitmapFill> fills;
  for (int32_t i = 0; object && object->drawInfo && i < object->drawInfo->Count(); ++i) {
    const DrawCommand& c = object->drawInfo->At(i);
    if (c.code != DrawCommand::kBitmapFill || !c.matrix) continue;
    fills.push_back({c.a, c.b, *c.matrix, c.Sprite()});
  }
  return fills;
}

TEST_F(MovieClipDrawNativesTest, BitmapFillArgumentsAsRecorded) {
  const std::string image = "push r2\n";
  // Six calls are made, and only the first three name an image. The third passes a text where the
  // matrix belongs and must get the same matrix as a call without one.
  Run(StoreIn(nativescript::NewObject("glint.display.BitmapData", {"2", "2"}), "r2") +
      Draw("beginBitmapFill", {image}) +
      Draw("beginBitmapFill",
           {image, nativescript::NewObject("glint.geom.Matrix", {"2", "0.5", "0", "3", "5", "6"}), "false", "true"}) +
      Draw("beginBitmapFill", {image, "\"no matrix\"", "0", "1"}) +
      // Values that give no image record nothing.
      Draw("beginBitmapFill", {"7"}) + Draw("beginBitmapFill", {"\"nowhere\""}) + Draw("beginBitmapFill", {}));
  const std::vector<RecordedBitmapFill> fills = BitmapFillsOf(Drawn());
  ASSERT_EQ(fills.size(), 3u);
  // Scales are 16.16 fixed point and the target unit is the twip, so without a script matrix one
  // image pixel covers 20 twips: 20 << 16.
  const MATRIX twenty{20 << 16, 0, 0, 20 << 16, 0, 0};
  // The script's terms times 20: 2 becomes 40 << 16, 0.5 becomes 10 in fixed point, written 20 <<
  // 15, and the offsets 5 and 6 become 100 and 120.
  const MATRIX given{2 * 20 << 16, 20 << 15, 0, 3 * 20 << 16, 100, 120};
  // The clipped flag is the reverse of the script's third argument: false or 0 gives 1, and
  // leaving it out gives 0. The null sprites only fill the field; the loop checks the recorded
  // sprites on their own.
  const RecordedBitmapFill expected[] = {{0, 0, twenty, nullptr}, {1, 1, given, nullptr}, {1, 1, twenty, nullptr}};
  for (size_t i = 0; i < fills.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fills[i].clipped, expected[i].clipped);
    EXPECT_EQ(fills[i].smoothed, expected[i].smoothed);
    const MATRIX& m = fills[i].matrix;
    const MATRIX& e = expected[i].matrix;
    EXPECT_EQ(std::vector<int32_t>({m.a, m.b, m.c, m.d, m.tx, m.ty}),
              std::vector<int32_t>({e.a, e.b, e.c, e.d, e.tx, e.ty}));
    ASSERT_NE(fills[i].sprite, nullptr);
    // The sprite must belong to the clip that was drawn on, since that is the object to be told
    // when the image changes.
    EXPECT_EQ(fills[i].sprite->object, Drawn());
  }
}

// Each fill holds the image for its object: copies hold it for the copy, and clear and
// removal let go of it.
TEST_F(MovieClipDrawNativesTest, BitmapFillsHoldTheirImageUntilClearedOrRemoved) {
  const std::string image = "push r2\n";
  // Fills a further clip with the same image and removes it at once. A reference left behind by
  // the removal would show up in the counts below.
  const std::string gone =
      StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {"\"e\"", "3"}), "r3") +
      CallAndDrop("push r3\n", "beginBitmapFill", {image}) + CallAndDrop("push r3\n", "removeMovieClip", {});
  Run(StoreIn(nativescript::NewObject("glint.display.BitmapData", {"2", "2"}), "r2") +
      "push \"b\"\npush r2\nsetVariable\n" + Draw("beginBitmapFill", {image}) +
      Draw("beginBitmapFill", {image, "undefined", "false"}) +
      CallAndDrop(kTarget, "duplicateMovieClip", {"\"copy\"", "4"}) + gone);
  // The script stored the image in the root variable "b" because a register cannot be reached from
  // here once the script has ended.
  ScriptObject* root = player->RootMovie().GetScriptObject();
  ScriptVariable* slot = root ? root->FindVariable("b") : nullptr;
  ASSERT_NE(slot, nullptr);
  SurfaceImage* bitmap = BitmapDataImage(slot->value);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(Named("e"), nullptr) << "removed";
  SObject* copy = Named("copy");
  const std::vector<RecordedBitmapFill> copied = BitmapFillsOf(copy);
  ASSERT_EQ(copied.size(), 2u);
  for (const RecordedBitmapFill& fill : copied) {
    // The copy's sprites must name the copy as their object, not the clip they were copied from,
    // while sharing the same image.
    EXPECT_EQ(fill.sprite->object, copy);
    EXPECT_EQ(fill.sprite->image, bitmap);
  }
  // The script's reference, two for the clip and two for its copy; one viewer each.
  EXPECT_EQ(bitmap->refCount, 5);
  ASSERT_NE(bitmap->viewers, nullptr);
  EXPECT_EQ(bitmap->viewers->count(), 2u);
  // Clearing the original gives up its two references, 5 down to 3, and its place among the
  // viewers. The script's reference and the copy's two remain.
  Drawn()->drawInfo->Clear();
  EXPECT_EQ(bitmap->refCount, 3);
  EXPECT_EQ(bitmap->viewers->count(), 1u);
  EXPECT_TRUE(BitmapFillsOf(Drawn()).empty());
}

TEST_F(MovieClipDrawNativesTest, DuplicateCopiesTheDrawingAndBoundsFollowIt) {
  // The original is cleared before the copy's bounds are read, so the copy must hold commands of
  // its own. A line width of 0 keeps the bounds at the drawn points: x from -10 to 30 and y from 5
  // to 45.
  Run(Draw("lineStyle", {"0"}) +
      Draw("beginGradientFill", {"\"linear\"", Array({"1"}), Array({"50"}), Array({"0"}), kFullBox}) +
      Draw("moveTo", {"-10", "5"}) + Draw("lineTo", {"30", "45"}) +
      CallAndDrop(kTarget, "duplicateMovieClip", {"\"copy\"", "4"}) + Draw("clear", {}) +
      CallMethodOn("push \"copy\"\ngetVariable\n", "getBounds", {"push \"_root\"\ngetVariable\n"}) +
      "storeRegister r2\npop\npush r2, \"xMin\"\ngetMember\ntrace\npush r2, \"yMax\"\ngetMember\ntrace\n");
  EXPECT_EQ(Traces(), (Lines{"-10", "45"}));
}

TEST_F(MovieClipDrawNativesTest, FarCoordinatesAndManyCommandsDrawWithoutFault) {
  // Draws 10000 lines, to (0, 0) up to (9999, 9999), so the command array has to grow many times.
  const std::string loop = "push 0\nstoreRegister r2\npop\nloop:\n" + Draw("lineTo", {"push r2\n", "push r2\n"}) +
                           "push r2\nincrement\nstoreRegister r2\npush 10000\nless\nif loop\n";
  // The first points lie far beyond what 32-bit twips can hold, and the curve adds an infinite
  // coordinate made by 1 / 0 and both ends of the 32-bit range.
  Run(Draw("lineStyle", {"4", "65280"}) + Draw("beginFill", {"255"}) + Draw("moveTo", {"-1e12", "5e11"}) +
      Draw("lineTo", {"1e15", "-1e15"}) + Draw("curveTo", {"push 1, 0\ndivide\n", "0", "2147483647", "-2147483648"}) +
      loop + Draw("endFill", {}));
  Tick(3);
  SObject* d = Drawn();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->drawInfo, nullptr);
  // The loop alone records 10000 commands; the style, the fill and the first points push the count
  // above that.
  EXPECT_GT(d->drawInfo->Count(), 10000);
}

// Refused memory at each allocation in turn: the commands already recorded stay, and
// nothing is left allocated once the drawing goes.
TEST(DrawInfoMemory, RefusedAllocationsKeepEarlierCommands) {
  // Six rounds let 0 to 5 allocations succeed, so each of the five listed below is refused once,
  // and the last round gets past all of them.
  for (int allowed = 0; allowed < 6; ++allowed) {
    SCOPED_TRACE(allowed);
    TestAllocator allocator;
    allocator.RefuseAfter(allowed);
    {
      // The inner block ends the drawing's life before the count of live allocations is checked.
      DrawInfo drawing(nullptr, &allocator);
      const int32_t colours[2] = {0xFF0000, 0xFF};
      const int32_t alphas[2] = {100, 50};
      const int32_t ratios[2] = {0, 255};
      // Sixty lines overrun the first array of 50, which forces one growth before the gradient is
      // added.
      for (int i = 0; i < 60; ++i) drawing.LineTo(i * 20, i * 40, true);
      drawing.BeginGradFill(true, 2, colours, alphas, ratios, MATRIX{0x10000, 0, 0, 0x10000, 0, 0}, false);
      for (int i = 0; i < 120; ++i) drawing.CurveTo(i, -i, i * 2, 0);
      const int32_t kept = drawing.Count();
      // Allocations in order: the array of 50, its growth to 100, the gradient's matrix and
      // stops, the growth to 150; a refused one drops only the command that asked for it.
      const int32_t expected[] = {0, 50, 100, 100, 100, 150};
      // With two allocations allowed, 60 lines are stored, the gradient is dropped and 40 curves
      // fill the array to 100. With four, the gradient takes one place and 39 curves fit. With
      // five, the array ends full at 150, since the 181 commands asked for need yet another
      // growth.
      EXPECT_EQ(kept, expected[allowed]);
      // Commands stored before a refusal must be intact. The bound on kept matters in the early
      // rounds, where fewer than 60 lines were stored.
      for (int32_t i = 0; i < kept && i < 60; ++i) EXPECT_EQ(drawing.At(i).code, DrawCommand::kLine);
    }
    EXPECT_EQ(allocator.live(), 0);
  }
}

}  // namespace
