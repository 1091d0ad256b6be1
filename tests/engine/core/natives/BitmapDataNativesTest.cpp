// BitmapData as scripts use it: sizes the surface refuses, pixel access inside and outside,
// fills partly outside, copies, draws, flood fills, hit tests, merges and channel copies
// with their answers, bad arguments of every kind, and the methods that do nothing.
#include "NativeScript.h"
#include "engine/core/ScriptMovieRig.h"
#include "common/ByteWriter.h"
#include "core/swf/SwfTags.h"
#include "swf/BitmapTags.h"
#include "swf/ControlTags.h"
#include "swf/SwfTag.h"

#include <string>
#include <vector>

using nativescript::CallMethodOn;
using nativescript::NewObject;
using scriptrig::Lines;

namespace bitmapscript {

// Runs short scripts against BitmapData and compares the traced lines, in order, with the expected
// ones. The helpers return script text, not values: a program is built by joining fragments that
// push an object, call a method and then trace, drop or keep the result. Objects live in registers
// r1 and r2, which kBitmap and kOther read back, so a later Keep changes what those two names
// refer to. Pixels set by one step are still there for the next, so the order of the steps within
// a test matters.
const std::string kBitmap = "push r1\n";
const std::string kOther = "push r2\n";

// storeRegister leaves the value on the stack, hence the pop: a Keep has to leave the stack as it
// found it, since programs are plain concatenations.
std::string Keep(const std::string& value, const std::string& reg) {
  return value + "storeRegister " + reg + "\npop\n";
}
// Arguments may be literals ("4", "\"4\"") or whole fragments that push a value, such as kOther or
// the text from Rect. The call's answer is consumed by the trace, so each use adds one expected
// line.
std::string Trace(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  return CallMethodOn(object, method, args) + "trace\n";
}
// For steps whose answer is not under test: the result is popped and adds no line to the trace.
std::string Drop(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  return CallMethodOn(object, method, args) + "pop\n";
}
// The object is any fragment that leaves one value on the stack, so lookups can be chained:
// kBitmap followed by a getMember of "rectangle" reads a member of the rectangle.
std::string TraceMember(const std::string& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\ntrace\n";
}
std::string Bitmap(const std::vector<std::string>& args) { return NewObject("glint.display.BitmapData", args); }
std::string Rect(int x, int y, int w, int h) {
  return NewObject("glint.geom.Rectangle",
                   {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
}
std::string Point(const std::string& x, const std::string& y) { return NewObject("glint.geom.Point", {x, y}); }

}  // namespace bitmapscript

namespace {

using namespace bitmapscript;

class BitmapDataNativesTest : public scriptrig::ScriptMovieTest {
 protected:
  // ClipMovie supplies the clip named "clip", which the draw calls refer to by that name.
  Lines Run(const std::string& program) { return Play(scriptrig::ClipMovie(8, {program})); }
};

TEST_F(BitmapDataNativesTest, SizesTheSurfaceRefusesYieldUndefined) {
  struct Case {
    std::vector<std::string> args;
    const char* traced;
  };
  // The cases sit on both sides of the limits: a width of 2880 makes a bitmap and 2881 does not,
  // and neither do zero and negative widths. Strings of digits count as numbers, so "4" by "3" is
  // accepted.
  const Case cases[] = {{{"2881", "1"}, "undefined"},       {{"0", "5"}, "undefined"},
                        {{"-3", "5"}, "undefined"},         {{"5"}, "[object Object]"},
                        {{"2880", "1"}, "[object Object]"}, {{"\"4\"", "\"3\""}, "[object Object]"},
                        {{"\"NaN\"", "2"}, "undefined"},    {{"1e12", "2"}, "undefined"}};
  std::string program;
  Lines expected;
  for (const Case& c : cases) {
    program += Bitmap(c.args) + "trace\n";
    expected.push_back(c.traced);
  }
  // One argument makes an object of no kind: its methods answer -1.
  program += Trace(Bitmap({"5"}), "getPixel", {"0", "0"});
  expected.push_back("-1");
  EXPECT_EQ(Run(program), expected);
}

TEST_F(BitmapDataNativesTest, AccessorsAndPixelsInsideAndOutside) {
  // The fill 65280 is 0x00FF00. A 4 x 3 bitmap has columns 0 to 3 and rows 0 to 2, so (4, 0) and
  // (0, 3) are the first positions outside. Coordinates that convert to 0 read the green pixel at
  // the origin instead of answering -1.
  const std::string program =
      Keep(Bitmap({"4", "3", "false", "65280"}), "r1") + TraceMember(kBitmap, "width") +
      TraceMember(kBitmap, "height") + TraceMember(kBitmap, "transparent") +
      TraceMember(kBitmap + "push \"rectangle\"\ngetMember\n", "width") + Trace(kBitmap, "getPixel", {"0", "0"}) +
      Trace(kBitmap, "getPixel", {"-1", "0"}) + Trace(kBitmap, "getPixel", {"4", "0"}) +
      Trace(kBitmap, "getPixel", {"0", "3"}) +
      // NaN and numbers beyond 32 bits convert to 0, as ToInt does; the largest int is outside.
      Trace(kBitmap, "getPixel", {"\"NaN\"", "0"}) + Trace(kBitmap, "getPixel", {"1e30", "-1e30"}) +
      Trace(kBitmap, "getPixel", {"2147483647", "0"}) + Trace(kBitmap, "getPixel", {"0"}) +
      // Opaque bitmaps keep alpha 0xFF whatever is set.
      Trace(kBitmap, "setPixel", {"1", "1", "16711680"}) + Trace(kBitmap, "getPixel32", {"1", "1"}) +
      Trace(kBitmap, "setPixel32", {"2", "1", "305419896"}) + Trace(kBitmap, "getPixel32", {"2", "1"}) +
      Trace(kBitmap, "setPixel", {"9", "1", "255"}) + Trace(kBitmap, "setPixel", {"1", "1"});
  // setPixel and setPixel32 answer 0 when they write and -1 when the position is outside or an
  // argument is missing. 305419896 is 0x12345678; its alpha 0x12 gives way to 0xFF, so 0xFF345678
  // = 4281620088 is read back.
  EXPECT_EQ(Run(program), (Lines{"4", "3", "false", "4", "65280", "-1", "-1", "-1", "65280", "65280", "-1", "-1", "0",
                                 "4294901760", "0", "4281620088", "-1", "-1"}));
}

TEST_F(BitmapDataNativesTest, TransparentPixelsReadBackStraight) {
  const std::string program = Keep(Bitmap({"3", "3", "true", "0"}), "r1") +
                              Trace(kBitmap, "setPixel32", {"1", "1", "2164195328.0"}) +  // 0x80FF0000
                              Trace(kBitmap, "getPixel32", {"1", "1"}) +
                              // setPixel keeps the alpha that is there.
                              Drop(kBitmap, "setPixel", {"1", "1", "255"}) + Trace(kBitmap, "getPixel32", {"1", "1"}) +
                              Trace(kBitmap, "getPixel32", {"0", "0"});
  // 0x80FF0000 comes back with red still 0xFF, not scaled down by its alpha. Setting 255 with
  // setPixel then changes the colour but leaves alpha 0x80: 0x800000FF = 2147483903. The untouched
  // pixel stays 0.
  EXPECT_EQ(Run(program), (Lines{"0", "2164195328", "2147483903", "0"}));
}

TEST_F(BitmapDataNativesTest, FillRectFillsOnlyTheInsidePart) {
  const std::string program =
      Keep(Bitmap({"4", "4", "false", "0"}), "r1") + Trace(kBitmap, "fillRect", {Rect(-2, -2, 4, 4), "255"}) +
      Trace(kBitmap, "getPixel", {"1", "1"}) + Trace(kBitmap, "getPixel", {"2", "2"}) +
      Trace(kBitmap, "fillRect", {Rect(3, 3, 100, 100), "65280"}) + Trace(kBitmap, "getPixel", {"3", "3"}) +
      Trace(kBitmap, "fillRect", {"push 7\n", "65280"}) + Trace(kBitmap, "fillRect", {Rect(5, 5, -9, -9), "1"}) +
      Trace(kBitmap, "getPixel", {"0", "0"}) +
      // A transparent bitmap stores the colour with its alpha.
      Keep(Bitmap({"2", "2", "true", "0"}), "r2") + Drop(kOther, "fillRect", {Rect(0, 0, 2, 2), "2164195328.0"}) +
      Trace(kOther, "getPixel32", {"1", "1"});
  // Rect(-2, -2, 4, 4) spans -2 to 1 on both axes, so (1, 1) is filled and (2, 2) is not. The
  // rectangle of negative size answers 0 but fills nothing: (0, 0) keeps 255. Something that is no
  // rectangle answers -1.
  EXPECT_EQ(Run(program), (Lines{"0", "255", "0", "0", "65280", "-1", "0", "255", "2164195328"}));
}

TEST_F(BitmapDataNativesTest, CopyPixelsOntoItselfAndBetweenBitmaps) {
  // A row 0 1 2 3 (as blue values) shifted right by one onto itself gives 0 0 1 2.
  std::string program = Keep(Bitmap({"4", "1", "false", "0"}), "r1");
  // Gives each pixel its own column number as colour, so that the reads after the copy show which
  // source column it came from.
  for (int x = 0; x < 4; ++x) program += Drop(kBitmap, "setPixel", {std::to_string(x), "0", std::to_string(x)});
  // Source and target overlap in columns 1 and 2. A plain left-to-right copy in place would read
  // pixels it had just overwritten and give 0 0 0 0.
  program += Trace(kBitmap, "copyPixels", {kBitmap, Rect(0, 0, 3, 1), Point("1", "0")});
  for (int x = 0; x < 4; ++x) program += Trace(kBitmap, "getPixel", {std::to_string(x), "0"});
  // Bad arguments give their answers and copy nothing.
  program += Keep(Bitmap({"2", "2", "true", "0"}), "r2") + Trace(kBitmap, "copyPixels", {"7", Rect(0, 0, 1, 1), "0"}) +
             Trace(kBitmap, "copyPixels", {kOther, "5", Point("0", "0")}) +
             Trace(kBitmap, "copyPixels", {kOther, Rect(0, 0, 1, 1)}) + Drop(kOther, "dispose", {}) +
             Trace(kBitmap, "copyPixels", {kOther, Rect(0, 0, 1, 1), Point("0", "0")}) +
             Trace(kBitmap, "getPixel", {"0", "0"});
  // The answers tell the failures apart: -2 for a source that is no bitmap, -4 for a bad
  // rectangle, -1 for too few arguments, -3 for a disposed source. The call with both a bad source
  // and a bad point answers -2, so the source is judged first.
  EXPECT_EQ(Run(program), (Lines{"0", "0", "0", "1", "2", "-2", "-4", "-1", "-3", "0"}));
}

TEST_F(BitmapDataNativesTest, DrawAnswers) {
  const std::string program = Keep(Bitmap({"8", "8", "false", "0"}), "r1") +
                              Keep(Bitmap({"2", "2", "false", "255"}), "r2") + Trace(kBitmap, "draw", {kOther}) +
                              Trace(kBitmap, "getPixel", {"1", "1"}) + Trace(kBitmap, "getPixel", {"2", "2"}) +
                              Trace(kBitmap, "draw", {"\"nowhere\""}) + Trace(kBitmap, "draw", {"12"}) +
                              Trace(kBitmap, "draw", {kOther, "push 0\ninitObject\n"}) + Trace(kBitmap, "draw", {}) +
                              // Drawn into itself, and with a clip rectangle.
                              Trace(kBitmap, "draw", {kBitmap}) +
                              Trace(kBitmap, "draw",
                                    {kOther, NewObject("glint.geom.Matrix", {"1", "0", "0", "1", "4", "4"}),
                                     "undefined", "undefined", Rect(4, 4, 1, 1)}) +
                              Trace(kBitmap, "getPixel", {"4", "4"}) + Trace(kBitmap, "getPixel", {"5", "5"}) +
                              Drop(kOther, "dispose", {}) + Trace(kBitmap, "draw", {kOther}) +
                              Trace(kBitmap, "draw", {"\"clip\""});
  // The matrix moves the 2 x 2 source to (4, 4), where it would cover up to (5, 5); the one-pixel
  // clip rectangle lets only (4, 4) turn blue. An unresolved name and a number both answer -2, a
  // plain object as matrix -4, no argument -1 and a disposed source -3.
  EXPECT_EQ(Run(program), (Lines{"0", "255", "0", "-2", "-2", "-4", "-1", "0", "0", "255", "0", "-3", "0"}));
}

TEST_F(BitmapDataNativesTest, FloodFillAndColorBounds) {
  // A white wall in column 2 splits the black bitmap, so a fill from (0, 0) reaches (1, 4) but not
  // (3, 0). From the first getColorBoundsRect on, r2 holds a rectangle and not a bitmap.
  const std::string program =
      Keep(Bitmap({"5", "5", "false", "0"}), "r1") + Drop(kBitmap, "fillRect", {Rect(2, 0, 1, 5), "16777215"}) +
      Trace(kBitmap, "floodFill", {"0", "0", "255"}) + Trace(kBitmap, "getPixel", {"1", "4"}) +
      Trace(kBitmap, "getPixel", {"3", "0"}) + Trace(kBitmap, "floodFill", {"0", "0", "255"}) +
      Trace(kBitmap, "floodFill", {"-1", "0", "65280"}) + Trace(kBitmap, "floodFill", {"0", "0"}) +
      Keep(CallMethodOn(kBitmap, "getColorBoundsRect", {"4294967295.0", "4278190335.0"}), "r2") +
      TraceMember(kOther, "x") + TraceMember(kOther, "y") + TraceMember(kOther, "width") +
      TraceMember(kOther, "height") +
      Keep(CallMethodOn(kBitmap, "getColorBoundsRect", {"4294967295.0", "4278190335.0", "false"}), "r2") +
      TraceMember(kOther, "x") + TraceMember(kOther, "width") + Trace(kBitmap, "getColorBoundsRect", {"1"});
  // floodFill answers 1 when it fills, 0 when the start already has the colour or lies outside,
  // and -1 for a missing argument. The blue pixels span columns 0 and 1 over five rows: x 0, width
  // 2. With false the search is for pixels of another colour, the wall and what lies right of it:
  // x 2, width 3.
  EXPECT_EQ(Run(program), (Lines{"1", "255", "0", "0", "0", "-1", "0", "0", "2", "5", "2", "3", "-1"}));
}

// A pixel hits when its alpha is at least the threshold. 300 has to act as 255, or even the opaque
// pixel at (1, 1) could not hit; its neighbours with alpha 254 then miss and hit only once the
// threshold is 254.
TEST_F(BitmapDataNativesTest, HitTestsClampTheirThresholds) {
  // 4 x 4 transparent bitmap of alpha 0xFE with one opaque pixel at (1, 1).
  const std::string program =
      Keep(Bitmap({"4", "4", "true", "4261412864.0"}), "r1") + Drop(kBitmap, "setPixel32", {"1", "1", "4278190080.0"}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", Point("1", "1")}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", Point("2", "1")}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "254", Point("2", "1")}) +
      Trace(kBitmap, "hitTest", {Point("10", "10"), "-5", Point("2", "1")}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", Rect(0, 0, 2, 2)}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", Rect(2, 2, 2, 2)}) +
      Keep(Bitmap({"2", "2", "true", "4278190080.0"}), "r2") +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", kOther, Point("1", "1"), "300"}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "300", kOther, Point("2", "2")}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "1", kOther, "7"}) + Trace(kBitmap, "hitTest", {"7", "1", kOther}) +
      Trace(kBitmap, "hitTest", {Point("0", "0"), "1", "7"}) + Trace(kBitmap, "hitTest", {Point("0", "0"), "1"});
  // With its corner at (10, 10) the bitmap does not contain (2, 1), so that test is false even for
  // a negative threshold. The second bitmap hits when placed over (1, 1) but not at (2, 2), where
  // only alpha 254 lies beneath it. Bad arguments answer by position: -2 for the first point, -3
  // for the object to test, -4 for the second point, -1 for too few.
  EXPECT_EQ(Run(program),
            (Lines{"true", "false", "true", "false", "true", "false", "true", "false", "-4", "-2", "-3", "-1"}));
}

TEST_F(BitmapDataNativesTest, MergeCopyChannelColorTransformAndClone) {
  // merge, copyChannel and colorTransform answer -1 here even when they change pixels, so only the
  // pixel reads that follow show whether a call took effect.
  const std::string program =
      Keep(Bitmap({"2", "2", "false", "0"}), "r1") + Keep(Bitmap({"2", "2", "false", "16777215"}), "r2") +
      Trace(kBitmap, "merge", {kOther, Rect(0, 0, 1, 1), Point("0", "0"), "256", "128", "0"}) +
      Trace(kBitmap, "getPixel", {"0", "0"}) +
      Trace(kBitmap, "merge", {kOther, Rect(0, 0, 1, 1), Point("0", "0"), "1"}) +
      Trace(kBitmap, "copyChannel", {kOther, Rect(0, 0, 2, 2), Point("1", "1"), "4", "2"}) +
      Trace(kBitmap, "getPixel", {"1", "1"}) + Trace(kBitmap, "getPixel", {"0", "1"}) +
      Trace(kBitmap, "copyChannel", {kOther, Rect(0, 0, 2, 2), Point("0", "1"), "3", "2"}) +
      Trace(kBitmap, "getPixel", {"0", "1"}) +
      Trace(kBitmap, "colorTransform",
            {Rect(0, 0, 1, 1), NewObject("glint.geom.ColorTransform", {"1", "1", "1", "1", "0", "-255", "0", "0"})}) +
      Trace(kBitmap, "getPixel", {"0", "0"}) + Trace(kBitmap, "colorTransform", {"3", "4"}) +
      Trace(kBitmap, "colorTransform", {Rect(0, 0, 1, 1), "4"}) + Trace(kBitmap, "colorTransform", {Rect(0, 0, 1, 1)}) +
      Keep(CallMethodOn(kBitmap, "clone", {}), "r2") + Trace(kOther, "getPixel", {"1", "1"}) +
      Drop(kOther, "setPixel", {"1", "1", "0"}) + Trace(kBitmap, "getPixel", {"1", "1"}) + TraceMember(kOther, "width");
  // Merging white at 256, 128, 0 gives red 255, green 255 * 128 / 256 = 127 and blue 0: 0xFF7F00 =
  // 16744192. Copying channel 4 (blue) into 2 (green) at (1, 1) gives 65280 there; 3 names no
  // single channel and leaves (0, 1) at 0. The green offset of -255 stops at 0, leaving 0xFF0000.
  // Changing the clone does not change its origin.
  EXPECT_EQ(Run(program), (Lines{"-1", "16744192", "-1", "-1", "65280", "0", "-1", "0", "-1", "16711680", "-2", "-3",
                                 "-1", "65280", "65280", "2"}));
}

TEST_F(BitmapDataNativesTest, DisposeAndTheMethodsThatDoNothing) {
  std::string program = Keep(Bitmap({"3", "3", "false", "255"}), "r1");
  const char* unlisted[] = {"applyFilter", "scroll",     "threshold", "pixelDissolve",
                            "perlinNoise", "paletteMap", "noise",     "generateFilterRect"};
  Lines expected;
  for (const char* method : unlisted) {
    // Seven arguments rule out a -1 that merely means too few; the getPixel after the loop shows
    // the bitmap still holds 255.
    program += Trace(kBitmap, method, {"1", "2", "3", "4", "5", "6", "7"});
    expected.push_back("-1");
  }
  program += Trace(kBitmap, "getPixel", {"1", "1"}) + Drop(kBitmap, "dispose", {}) + TraceMember(kBitmap, "width") +
             TraceMember(kBitmap, "transparent") + Trace(kBitmap, "getPixel", {"1", "1"}) +
             Trace(kBitmap, "dispose", {}) + Trace(kBitmap, "draw", {"\"clip\""});
  // After dispose the members as well as the methods answer -1, a second dispose included. A
  // disposed target makes draw answer -1, unlike a disposed source, which gives -3.
  for (const char* line : {"255", "-1", "-1", "-1", "-1", "-1"}) expected.push_back(line);
  EXPECT_EQ(Run(program), expected);
}

TEST_F(BitmapDataNativesTest, LoadBitmapCopiesExportedBitmapsOfEachFormat) {
  swf::LosslessBitmap argb;
  argb.id = 5;
  argb.format = swf::kLosslessRgb32;
  argb.width = 3;
  argb.height = 2;
  // Alpha, red, green, blue per pixel, colours premultiplied: opaque 0x112233, red at half alpha.
  argb.pixels = {0xFF, 0x11, 0x22, 0x33, 0x80, 0x80, 0x00, 0x00, 0xFF, 0, 0, 0,
                 0xFF, 0,    0,    0,    0xFF, 0,    0,    0,    0xFF, 0, 0, 0};
  swf::LosslessBitmap indexed;
  indexed.id = 6;
  indexed.format = swf::kLosslessColorMapped8;
  indexed.width = 2;
  indexed.height = 1;
  // Each pixel byte is an index into this table, so the row 0, 1 reads as red, then green.
  indexed.colorTable = {swf::Color{255, 0, 0, 255}, swf::Color{0, 255, 0, 255}};
  indexed.pixels = {0, 1};
  // Pushes the BitmapData class itself by walking down from glint, since loadBitmap is called on
  // the class and not on a bitmap.
  const std::string loader =
      "push \"glint\"\ngetVariable\npush \"display\"\ngetMember\npush \"BitmapData\"\ngetMember\n";
  const std::string program = Keep(CallMethodOn(loader, "loadBitmap", {"\"pic\""}), "r1") +
                              TraceMember(kBitmap, "width") + TraceMember(kBitmap, "height") +
                              TraceMember(kBitmap, "transparent") + Trace(kBitmap, "getPixel32", {"0", "0"}) +
                              Trace(kBitmap, "getPixel32", {"1", "0"}) + Trace(kBitmap, "setPixel", {"2", "1", "255"}) +
                              Keep(CallMethodOn(loader, "loadBitmap", {"\"idx\""}), "r2") +
                              TraceMember(kOther, "transparent") + Trace(kOther, "getPixel", {"0", "0"}) +
                              Trace(kOther, "getPixel", {"1", "0"}) + CallMethodOn(loader, "loadBitmap", {"\"none\""}) +
                              "trace\n" + CallMethodOn(loader, "loadBitmap", {}) + "trace\n" +
                              // A second copy does not see the first one's change.
                              Trace(CallMethodOn(loader, "loadBitmap", {"\"pic\""}), "getPixel", {"2", "1"});
  // The export names tie the ids 5 and 6 to the "pic" and "idx" that the script asks for.
  const scriptrig::Bytes movie = scriptrig::FramesMovie(
      8, {program},
      {swf::DefineBitsLossless2(argb), swf::DefineBitsLossless(indexed), swf::ExportAssets({{5, "pic"}, {6, "idx"}})});
  // The stored 0x80 red at alpha 0x80 is read back as 0x80FF0000 = 2164195328, the
  // premultiplication undone. A name that was not exported and a missing name both give undefined.
  EXPECT_EQ(Play(movie), (Lines{"3", "2", "true", "4279312947", "2164195328", "0", "false", "16711680", "65280",
                                "undefined", "undefined", "0"}));
}

// 16-bit bitmaps come out opaque with every channel widened by repeating its top bits: a
// lossless 15-bit image (its green first widened to the six bits of 5-6-5) and a raw 5-6-5 one.
TEST_F(BitmapDataNativesTest, LoadBitmapWidensSixteenBitPixels) {
  struct Pixel {
    uint16_t word;
    uint32_t argb;  // written out bit by bit, not computed
  };
  // Five bits become eight as v << 3 | v >> 2: 16 gives 0x84. Green goes through six bits first:
  // 16 becomes 33, and 33 << 2 | 33 >> 4 is 0x86. That detour is why equal red and green values
  // differ in the result.
  const Pixel rgb15[6] = {{0x7FFF, 0xFFFFFFFFu}, {16 << 10, 0xFF840000u}, {16 << 5, 0xFF008600u},
                          {1 << 5, 0xFF000800u}, {1, 0xFF000008u},        {1 << 10 | 30 << 5 | 17, 0xFF08F78Cu}};
  // Here green has six bits of its own: in 0x8410 it is 32, giving 0x82 between two 0x84s, and in
  // 0x0821 a green of 1 gives 4 where red and blue give 8.
  const Pixel rgb565[6] = {{0xF800, 0xFFFF0000u}, {0x07E0, 0xFF00FF00u}, {0x001F, 0xFF0000FFu},
                           {0x8410, 0xFF848284u}, {0x0821, 0xFF080408u}, {0x0000, 0xFF000000u}};
  // Three pixels a row, so that each row is padded.
  swf::LosslessBitmap lossless;
  lossless.id = 7;
  lossless.format = swf::kLosslessRgb15;
  lossless.width = 3;
  lossless.height = 2;
  for (const Pixel& p : rgb15) {
    // The high byte goes first. The rows are handed over without padding here, unlike the raw
    // image below, which writes its own.
    lossless.pixels.push_back(uint8_t(p.word >> 8));
    lossless.pixels.push_back(uint8_t(p.word));
  }
  ByteWriter raw;
  // The character id, which has to match the 8 exported as "rgb565".
  raw.U16(8);
  raw.U8(0);  // 16-bit
  raw.U16(3);
  raw.U16(2);
  raw.U8(0);  // no alpha
  raw.U8(0);  // no padding before the pixels
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) raw.U16(rgb565[row * 3 + x].word);
    // Three 16-bit pixels take 6 bytes; this word fills the row to 8, a multiple of four. Without
    // it the second row would be read from the wrong place.
    raw.U16(0);
  }
  const std::string loader =
      "push \"glint\"\ngetVariable\npush \"display\"\ngetMember\npush \"BitmapData\"\ngetMember\n";
  std::string program;
  Lines expected;
  const std::pair<const char*, const Pixel*> images[] = {{"rgb15", rgb15}, {"rgb565", rgb565}};
  // Builds the program and its expected lines side by side, so that they stay in step. r1 can be
  // reused because the first image is read completely before the second is loaded.
  for (const auto& image : images) {
    program += Keep(CallMethodOn(loader, "loadBitmap", {std::string("\"") + image.first + "\""}), "r1") +
               TraceMember(kBitmap, "transparent");
    expected.push_back("false");
    for (int i = 0; i < 6; ++i) {
      // Pixel i is at column i % 3 and row i / 3, so 4 is read at (1, 1).
      program += Trace(kBitmap, "getPixel32", {std::to_string(i % 3), std::to_string(i / 3)});
      expected.push_back(std::to_string(image.second[i].argb));
    }
  }
  const scriptrig::Bytes movie =
      scriptrig::FramesMovie(8, {program},
                             {swf::DefineBitsLossless(lossless), swf::BytesTag(kTagRawBitmap, raw.Take()).Long(),
                              swf::ExportAssets({{7, "rgb15"}, {8, "rgb565"}})});
  EXPECT_EQ(Play(movie), expected);
}

}  // namespace
