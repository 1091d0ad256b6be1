// The geometry results natives hand to scripts are instances of the script classes, with the
// unit conversions done; the colour transform of a script object reads back whole.
#include "NativeScript.h"
#include "engine/core/ScriptMovieRig.h"

#include "core/ScriptThread.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/GeometryResults.h"
#include "core/natives/MovieClipNatives.h"
#include "render/ColorTransform.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <string>

using scriptrig::Lines;

namespace {

// A native the test installs: its user data picks the builder, its arguments are the values.
enum Builder : uintptr_t { kPoint, kMatrix, kColorTransform, kRectangle };

// A missing argument counts as 0, so a script may pass fewer values than the builder reads.
double NumberArg(NativeInfo* info, int index) { return index < info->argc ? info->argv[index].GetNumber() : 0; }

// One function serves all four script names; the user data given at registration tells which
// result to build. Script numbers arrive as doubles and are cut to the integer terms that the
// display structures hold.
void BuildGeometry(NativeInfo* info) {
  switch (info->userData) {
    case kPoint:
      return ReturnPoint(info, NumberArg(info, 0), NumberArg(info, 1));
    case kMatrix:
      return ReturnMatrix(
          info, MATRIX{int32_t(NumberArg(info, 0)), int32_t(NumberArg(info, 1)), int32_t(NumberArg(info, 2)),
                       int32_t(NumberArg(info, 3)), int32_t(NumberArg(info, 4)), int32_t(NumberArg(info, 5))});
    case kColorTransform: {
      // Only three terms are set from arguments. The others keep their defaults, which the test
      // sees as a green multiplier of 1.
      ColorTransform display;
      display.redMul = int16_t(NumberArg(info, 0));
      display.alphaMul = int16_t(NumberArg(info, 1));
      display.blueAdd = int16_t(NumberArg(info, 2));
      // Comes after the assignments so that it works on the final terms.
      display.CalcFlags();
      return ReturnColorTransform(info, display);
    }
    case kRectangle:
      return ReturnRectangle(info, NumberArg(info, 0), NumberArg(info, 1), NumberArg(info, 2), NumberArg(info, 3));
    default:
      return;
  }
}

// Writes asm that calls the builder, keeps its result in register 1, traces whether it is an
// instance of glint.geom's className, then traces each member. The first line is therefore "true"
// for the right class. Register 1 still holds the object afterwards, and the next TraceOf
// overwrites it.
std::string TraceOf(const std::string& builder, const std::vector<std::string>& args, const std::string& className,
                    const std::vector<std::string>& members) {
  std::string text = nativescript::CallFunction(builder, args) + "storeRegister r1\npop\n";
  text += "push r1\npush \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"" + className +
          "\"\ngetMember\ninstanceOf\ntrace\n";
  for (const std::string& member : members) text += "push r1, \"" + member + "\"\ngetMember\ntrace\n";
  return text;
}

class GeometryResultsTest : public scriptrig::ScriptMovieTest {
 protected:
  // Frame 1 runs the library, the builders are installed on the root timeline, frame 2 runs
  // the program.
  Lines Run(const std::string& program) {
    Feed(scriptrig::ClipMovie(8, {"", program + "\nstop"}));
    Tick();
    ScriptObject* root = player->RootMovie().GetScriptObject();
    // An ASSERT can't return from a function with a value, so the null case is reported here and
    // left by hand below.
    EXPECT_NE(root, nullptr);
    if (!root) return {};
    // The order must match the Builder enum, because the index of a name is registered as its user
    // data.
    const char* names[] = {"makePoint", "makeMatrix", "makeColorTransform", "makeRectangle"};
    for (uintptr_t i = 0; i < 4; ++i) player->Scripts().RegisterNative(root, names[i], &BuildGeometry, i);
    // The program's frame plays only now, after the natives exist; registered later, its calls
    // would find no builder.
    Tick(2);
    return Traces();
  }
};

// The point keeps its fractions, but the rectangle is rounded to whole numbers with halves going
// up: 1.5 gives 2, -2.5 gives -2, 10.4 gives 10 and 0.5 gives 1.
TEST_F(GeometryResultsTest, PointAndRectangleAreInstancesWithTheirValues) {
  const std::string program =
      TraceOf("makePoint", {"1.5", "-2"}, "Point", {"x", "y"}) +
      TraceOf("makeRectangle", {"1.5", "-2.5", "10.4", "0.5"}, "Rectangle", {"x", "y", "width", "height"});
  EXPECT_EQ(Run(program), (Lines{"true", "1.5", "-2", "true", "2", "-2", "10", "1"}));
}

// The four terms are 16.16 fixed point, so 32768 / 65536 reads 0.5. The translation is in twips,
// twenty to a pixel, so 210 reads 10.5 and -40 reads -2.
TEST_F(GeometryResultsTest, MatrixTermsAreUnitsAndTranslationPixels) {
  const std::string program = TraceOf("makeMatrix", {"32768", "-65536", "16384", "131072", "210", "-40"}, "Matrix",
                                      {"a", "b", "c", "d", "tx", "ty"});
  EXPECT_EQ(Run(program), (Lines{"true", "0.5", "-1", "0.25", "2", "10.5", "-2"}));
}

// Display multipliers count 256 as one, so 128 reads 0.5 and 384 reads 1.5. The script object is
// stored in the variable "kept" so that the C++ half of the test can fetch it and convert it back.
TEST_F(GeometryResultsTest, ColorTransformKeepsFractionsAndConvertsBack) {
  const std::string program = TraceOf("makeColorTransform", {"128", "384", "-20"}, "ColorTransform",
                                      {"redMultiplier", "greenMultiplier", "alphaMultiplier", "blueOffset"}) +
                              "push \"kept\", r1\nsetVariable\n";
  EXPECT_EQ(Run(program), (Lines{"true", "0.5", "1", "1.5", "-20"}));

  ScriptAtom kept;
  ASSERT_TRUE(player->Names().GetVariable(&player->RootMovie(), "kept", &kept, nullptr, 0));
  ASColorTransform terms;
  ASSERT_TRUE(player->Names().ToColorTransform(kept, &terms));
  // The intermediate terms are 16.16, offsets included: 0.5 is 0x8000, 1.5 is 0x18000 and -20 is
  // -20 * 0x10000.
  EXPECT_EQ(terms.redMul, 0x8000);
  EXPECT_EQ(terms.alphaMul, 0x18000);
  EXPECT_EQ(terms.blueAdd, -20 * 0x10000);
  ColorTransform back;
  // Returns to the display scale, where 0x8000 becomes 128 again and the untouched green
  // multiplier is 256.
  terms.ToDisplay(&back);
  EXPECT_EQ(back.redMul, 128);
  EXPECT_EQ(back.alphaMul, 384);
  EXPECT_EQ(back.blueAdd, -20);
  EXPECT_EQ(back.greenMul, 256);

  // Any other value leaves the output alone.
  terms.redAdd = 7;
  kept.SetNumber(player->Scripts().ScriptState()->chunkMalloc, 3);
  EXPECT_FALSE(player->Names().ToColorTransform(kept, &terms));
  // A plain object is refused just as a number is: being an object isn't enough. The 7 in redAdd,
  // checked after both refusals, shows that neither call wrote to the output.
  ASSERT_TRUE(kept.NewObject(player->Scripts().ScriptState(), false));
  EXPECT_FALSE(player->Names().ToColorTransform(kept, &terms));
  EXPECT_EQ(terms.redAdd, 7);
  kept.Reset(player->Scripts().ScriptState()->chunkMalloc);
}

TEST_F(GeometryResultsTest, DisplayObjectsFoundByClipValueOrPathOnly) {
  // The empty program still plays the movie's frames, so the clip exists before it is looked up.
  Run("");
  SObject* clip = Clip();
  ASSERT_NE(clip, nullptr);
  ChunkMalloc* malloc = player->Scripts().ScriptState()->chunkMalloc;
  // The call record is filled by hand, with the root timeline as its thread, so the lookup runs
  // without a script calling it.
  NativeInfo info(malloc);
  info.context = &player->Natives();
  info.thread = &player->RootMovie();

  ScriptAtom value;
  ASSERT_TRUE(value.SetMovieClip(malloc, clip->thread->GetScriptObject()));
  EXPECT_EQ(FindSObjectFromAtom(&info, value), clip);
  value.SetString(malloc, "clip", 8, 1);
  EXPECT_EQ(FindSObjectFromAtom(&info, value), clip);
  // A path that leads nowhere gives null, not the timeline the call runs on.
  value.SetString(malloc, "nothing", 8, 1);
  EXPECT_EQ(FindSObjectFromAtom(&info, value), nullptr);
  value.SetNumber(malloc, 1);
  EXPECT_EQ(FindSObjectFromAtom(&info, value), nullptr);
  value.Reset(malloc);
}

}  // namespace
