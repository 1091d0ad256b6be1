// Clips drawn by script, played through the public entries into a frame buffer and compared
// with cairo drawing the same paths: a filled triangle closed by the player, a stroked curve,
// box gradients, and the masks and bitmap caching scripts switch on; bitmap fills against
// pictures written out here, repainted when their image changes and gone when it is disposed.
#include "PictureCompare.h"
#include "ShapeRig.h"
#include "core/CorePlayer.h"
#include "core/display/DrawInfo.h"
#include "core/display/SObject.h"
#include "natives/NativeScript.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"

#include "asm/ActionAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using nativescript::CallAndDrop;
using nativescript::CallMethodOn;
using nativescript::StoreIn;

namespace drawscreen {

constexpr int kWidth = 100;
constexpr int kHeight = 80;
constexpr uint32_t kBackground = 0xFF202020u;
constexpr int kFactor = 4;  // quality 2
const std::string kDrawn = "push r1\n";

// A player drawing into a frame buffer of our own, the stage shown 1:1.
class DrawStage {
 public:
  explicit DrawStage(size_t memory = PlayerHost::kDefaultBlockSize)
      : block(&host, memory), pixels(size_t(kWidth) * kHeight, 0) {
    host.SetTime(10000);
    EXPECT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    EXPECT_NE(player, nullptr);
  }

  // A frame whose program draws into r1, an empty clip "d" made on the root; then, when
  // given, a frame whose program runs once that drawing was shown.
  void Play(const std::string& drawing, const std::string& after = "") {
    if (after.empty()) return PlayFrames({drawing + "stop\n"});
    PlayFrames({drawing, after + "stop\n"});
  }

  // One frame a program, the first drawing into r1 (the clip "d"); a frame that stops waits
  // for NextFrame.
  void PlayFrames(const std::vector<std::string>& programs) {
    swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
    movie.Add(swf::SetBackgroundColor({32, 32, 32}));
    for (size_t i = 0; i < programs.size(); ++i) {
      const std::string prefix =
          i == 0 ? StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {"\"d\"", "1"}), "r1")
                 : "";
      actionasm::AssembleResult code = actionasm::Assemble(prefix + programs[i] + "end");
      ASSERT_TRUE(code.ok) << code.ErrorText();
      movie.Add(swf::DoAction(code.bytes));
      movie.Add(swf::ShowFrame());
    }
    bytes = movie.Write();
    ASSERT_EQ(
        ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4), 1);
    ASSERT_EQ(
        ZI_SetSWFDataBuffer(player->Handle(), "file:///movies/draw.swf", bytes.data(), uint32_t(bytes.size()), 0, 0, 0),
        1u);
    ZI_SetQuality(player->Handle(), 2);
    for (int i = 0; i < 4; ++i) Tick();
  }

  // Plays on from a frame that stopped, until the next frame was shown.
  void NextFrame() {
    player->RootMovie().Play();
    for (int i = 0; i < 2; ++i) Tick();
  }

  void Tick() {
    host.Advance(100);
    ZI_DoPlay(player->Handle(), 0);
  }

  FakeHost host;
  PlayerHost block;
  PlatformPlayer* player = nullptr;
  swf::Bytes bytes;
  std::vector<uint32_t> pixels;
};

std::string Call(const std::string& method, const std::vector<std::string>& args) {
  return CallAndDrop(kDrawn, method, args);
}

// An array literal of the values, first first.
std::string ArrayOf(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = values.size(); i > 0; --i) text += "push " + values[i - 1] + "\n";
  return text + "push " + std::to_string(values.size()) + "\ninitArray\n";
}

std::string Box(int x, int y, int w, int h) {
  return "push \"matrixType\", \"box\", \"x\", " + std::to_string(x) + ", \"y\", " + std::to_string(y) + ", \"w\", " +
         std::to_string(w) + ", \"h\", " + std::to_string(h) + ", \"r\", 0, 6\ninitObject\n";
}

std::string Rectangle(int x1, int y1, int x2, int y2) {
  const std::string a = std::to_string(x1), b = std::to_string(y1), c = std::to_string(x2), d = std::to_string(y2);
  return Call("moveTo", {a, b}) + Call("lineTo", {c, b}) + Call("lineTo", {c, d}) + Call("lineTo", {a, d}) +
         Call("lineTo", {a, b});
}

}  // namespace drawscreen

namespace {

using namespace drawscreen;

void ExpectAgree(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref, const std::string& what,
                 int subRows = 1, int overStepPercent = 15) {
  ::ExpectFilledAgree(ours, ref, kWidth, kHeight, kFactor, what, subRows, overStepPercent);
}

TEST(DrawingScreen, FilledTriangleIsClosedByThePlayer) {
  DrawStage stage;
  stage.Play(Call("beginFill", {"15083550"}) + Call("moveTo", {"10", "10"}) + Call("lineTo", {"90", "20"}) +
             Call("lineTo", {"40", "70"}) + Call("endFill", {}));
  RigShape triangle;
  triangle.MoveTo(10, 10).LineTo(90, 20).LineTo(40, 70);
  ShapeCanvas cairo(kWidth, kHeight, kBackground);
  cairo.Fill(triangle, Rgba(230, 40, 30));
  ExpectAgree(stage.pixels, cairo.Pixels(), "drawn triangle");

  // The closing line was written into the list once; drawing again finds the path closed.
  SObject* clip = nullptr;
  for (SObject* o = stage.player->RootMovie().rootObject->bottomChild; o; o = o->above) {
    if (o->drawInfo) clip = o;
  }
  ASSERT_NE(clip, nullptr);
  const DrawInfo& drawing = *clip->drawInfo;
  int32_t closing = 0;
  for (int32_t i = 0; i < drawing.Count(); ++i) {
    const DrawCommand& c = drawing.At(i);
    if (c.code == DrawCommand::kLine && c.a == 200 && c.b == 200 && c.c == 0) ++closing;
  }
  EXPECT_EQ(closing, 1);
  const int32_t count = drawing.Count();
  clip->FreeCache();
  clip->Modify();
  stage.Tick();
  EXPECT_EQ(drawing.Count(), count);
}

TEST(DrawingScreen, StrokedCurve) {
  DrawStage stage;
  stage.Play(Call("lineStyle", {"5", "15779870"}) + Call("moveTo", {"20", "60"}) +
             Call("curveTo", {"50", "0", "80", "60"}));
  RigShape curve;
  curve.MoveTo(20, 60).QuadTo(50, 0, 80, 60);
  ShapeCanvas cairo(kWidth, kHeight, kBackground);
  cairo.Stroke(curve, 5, Rgba(240, 200, 30));
  ExpectAgree(stage.pixels, cairo.Pixels(), "drawn curve", 2, 12);
}

TEST(DrawingScreen, BoxGradientsLinearAndRadial) {
  swf::Gradient g;
  g.records = {{0, Rgba(255, 0, 0)}, {128, Rgba(0, 220, 40)}, {255, Rgba(0, 0, 255, 160)}};
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear);
    DrawStage stage;
    const std::string fill =
        Call("beginGradientFill", {linear ? "\"linear\"" : "\"radial\"", ArrayOf({"16711680", "56360", "255"}),
                                   ArrayOf({"100", "100", "63"}), ArrayOf({"0", "128", "255"}), Box(10, 0, 80, 80)});
    stage.Play(fill + Rectangle(0, 0, kWidth, kHeight) + Call("endFill", {}));
    ShapeCanvas cairo(kWidth, kHeight, kBackground);
    cairo.FillGradient(linear, g);
    const std::vector<uint32_t> reference = cairo.Pixels();
    int worst = 0;
    for (size_t i = 0; i < stage.pixels.size(); ++i)
      worst = std::max(worst, ChannelDiff(stage.pixels[i], reference[i]));
    // Two ramp steps plus 2 for every pixel, as the fill tests allow.
    EXPECT_LE(worst, 2 * 2 + 2);
  }
}

TEST(DrawingScreen, MaskLimitsWhatIsDrawn) {
  DrawStage stage;
  const std::string mask =
      StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {"\"m\"", "2"}), "r2") +
      CallAndDrop("push r2\n", "beginFill", {"255"}) + CallAndDrop("push r2\n", "moveTo", {"20", "20"}) +
      CallAndDrop("push r2\n", "lineTo", {"60", "20"}) + CallAndDrop("push r2\n", "lineTo", {"60", "60"}) +
      CallAndDrop("push r2\n", "lineTo", {"20", "60"}) + CallAndDrop(kDrawn, "setMask", {"\"m\""});
  stage.Play(Call("beginFill", {"15083550"}) + Rectangle(0, 0, kWidth, kHeight) + Call("endFill", {}) + mask);
  RigShape square;
  square.Rect(20, 20, 60, 60);
  ShapeCanvas cairo(kWidth, kHeight, kBackground);
  cairo.Fill(square, Rgba(230, 40, 30));
  ExpectAgree(stage.pixels, cairo.Pixels(), "masked fill");
}

TEST(DrawingScreen, CachedAsBitmapShowsTheSamePixels) {
  const std::string drawing = Call("beginFill", {"3368601"}) + Call("moveTo", {"15", "10"}) +
                              Call("curveTo", {"80", "0", "70", "70"}) + Call("lineTo", {"10", "60"}) +
                              Call("endFill", {}) + Call("lineStyle", {"3", "16777215", "60"}) +
                              Call("moveTo", {"5", "75"}) + Call("lineTo", {"95", "5"});
  DrawStage direct;
  direct.Play(drawing);
  DrawStage cached;
  cached.Play(drawing + nativescript::AssignMember(kDrawn, "cacheAsBitmap", "push true\n"));
  int worst = 0;
  for (size_t i = 0; i < direct.pixels.size(); ++i)
    worst = std::max(worst, ChannelDiff(direct.pixels[i], cached.pixels[i]));
  EXPECT_LE(worst, 2);
  EXPECT_NE(direct.pixels[size_t(30) * kWidth + 40], kBackground) << "the drawing shows";
}

TEST(DrawingScreen, FarCoordinatesAndThousandsOfCommandsDrawWithoutFault) {
  DrawStage stage(size_t(16) << 20);
  const std::string loop = "push 0\nstoreRegister r2\npop\nloop:\n" +
                           Call("lineTo", {"push r2, 7\nmodulo\npush 10\nmultiply\n", "push r2, 3\nmodulo\n"}) +
                           "push r2\nincrement\nstoreRegister r2\npush 4000\nless\nif loop\n";
  stage.Play(Call("lineStyle", {"2", "65280"}) + Call("beginFill", {"255"}) + Call("moveTo", {"-1e12", "5e11"}) +
             Call("lineTo", {"1e15", "-1e15"}) +
             Call("curveTo", {"push 1, 0\ndivide\n", "0", "2147483647", "-2147483648"}) + Call("moveTo", {"0", "0"}) +
             loop + Call("endFill", {}) + Call("beginFill", {"16711680"}) + Rectangle(60, 40, 90, 70) +
             Call("endFill", {}));
  // The plain square drawn after them shows.
  EXPECT_EQ(stage.pixels[size_t(55) * kWidth + 75], 0xFFFF0000u);
}

// A ring (a square with a square hole) at (20, 20)-(60, 60) inside a clip moved by (10, 5):
// hit by its bounds everywhere inside, by its shape only on the ring, and its bounds seen
// from a scaled sibling.
TEST(DrawingScreen, HitTestsAndBoundsOfARing) {
  DrawStage stage;
  const std::string root = "push \"_root\"\ngetVariable\n";
  auto hit = [](double x, double y, bool shape) {
    return nativescript::CallMethodOn(kDrawn, "hitTest",
                                      {std::to_string(x), std::to_string(y), shape ? "push true\n" : "push false\n"}) +
           "trace\n";
  };
  const std::string other = StoreIn(CallMethodOn(root, "createEmptyMovieClip", {"\"o\"", "2"}), "r2") +
                            nativescript::AssignMember("push r2\n", "_xscale", "push 50\n") +
                            nativescript::AssignMember("push r2\n", "_x", "push 4\n");
  const std::string bounds = CallMethodOn(kDrawn, "getBounds", {"push r2\n"}) + "storeRegister r3\npop\n" +
                             nativescript::TraceMemberOf("push r3\n", "xMin") +
                             nativescript::TraceMemberOf("push r3\n", "xMax") +
                             nativescript::TraceMemberOf("push r3\n", "yMin");
  // The hit tests run from the second frame, once the ring has been drawn.
  const std::string tests = StoreIn("push \"d\"\ngetVariable\n", "r1") + StoreIn("push \"o\"\ngetVariable\n", "r2") +
                            hit(50, 45, false) + hit(50, 45, true) + hit(35, 30, true) + hit(5, 5, false) +
                            CallMethodOn(kDrawn, "hitTest", {"push r2\n"}) + "trace\n" + bounds;
  stage.Play(nativescript::AssignMember(kDrawn, "_x", "push 10\n") +
                 nativescript::AssignMember(kDrawn, "_y", "push 5\n") + Call("beginFill", {"65280"}) +
                 Rectangle(20, 20, 60, 60) + Rectangle(30, 30, 50, 50) + Call("endFill", {}) + other,
             tests);
  std::vector<std::string> traces;
  for (const std::string& text : stage.host.debugTexts) {
    if (text.rfind("trace(\"", 0) == 0) traces.push_back(text.substr(7, text.size() - 9));
  }
  // The sibling is at x 4 scaled by half: the ring's x from 30 to 70 is 52 to 132 there.
  EXPECT_EQ(traces, (std::vector<std::string>{"true", "false", "true", "false", "false", "52", "132", "25"}));
}

// Bitmap fills of a 2 x 2 image, red green over blue white, filling the 8 x 4 pixel rectangle
// at (10, 10); the pictures show it with a pixel of the stage around it.
namespace bitmapfill {

const std::string kImage = "push r2\n";

std::string TwoByTwoImage() {
  std::string program =
      nativescript::StoreIn(nativescript::NewObject("glint.display.BitmapData", {"2", "2", "false", "16711680"}), "r2");
  program += CallAndDrop(kImage, "setPixel", {"1", "0", "65280"});
  program += CallAndDrop(kImage, "setPixel", {"0", "1", "255"});
  return program + CallAndDrop(kImage, "setPixel", {"1", "1", "16777215"});
}

std::string Matrix(int a, int d, int tx, int ty) {
  return nativescript::NewObject(
      "glint.geom.Matrix", {std::to_string(a), "0", "0", std::to_string(d), std::to_string(tx), std::to_string(ty)});
}

std::string FilledRectangle(const std::vector<std::string>& fillArgs) {
  return TwoByTwoImage() + Call("beginBitmapFill", fillArgs) + Rectangle(10, 10, 18, 14) + Call("endFill", {});
}

uint32_t Shade(char letter) {
  switch (letter) {
    case 'R':
      return 0xFFFF0000u;
    case 'G':
      return 0xFF00FF00u;
    case 'B':
      return 0xFF0000FFu;
    case 'W':
      return 0xFFFFFFFFu;
    case 'Y':
      return 0xFFFFFF00u;
    default:
      return kBackground;
  }
}

// The stage from (9, 9), one letter a pixel; '?' for a colour that is none of the letters.
std::vector<std::string> PictureOf(const DrawStage& stage) {
  std::vector<std::string> rows;
  for (int y = 9; y < 15; ++y) {
    std::string row;
    for (int x = 9; x < 19; ++x) {
      const uint32_t pixel = stage.pixels[size_t(y) * kWidth + size_t(x)];
      char letter = '?';
      for (char c : std::string("RGBWY.")) {
        if (Shade(c) == pixel) letter = c;
      }
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace bitmapfill

TEST(DrawingScreen, BitmapFillsRepeatOrClampThroughTheirMatrix) {
  using bitmapfill::Matrix;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {"only the image: repeating from the clip's origin",
       {"push r2\n"},
       {"..........", ".RGRGRGRG.", ".BWBWBWBW.", ".RGRGRGRG.", ".BWBWBWBW.", ".........."}},
      {"repeating, moved right by one",
       {"push r2\n", Matrix(1, 1, 11, 10), "true"},
       {"..........", ".GRGRGRGR.", ".WBWBWBWB.", ".GRGRGRGR.", ".WBWBWBWB.", ".........."}},
      {"clamped at the rectangle's corner",
       {"push r2\n", Matrix(1, 1, 10, 10), "false"},
       {"..........", ".RGGGGGGG.", ".BWWWWWWW.", ".BWWWWWWW.", ".BWWWWWWW.", ".........."}},
      {"repeating, twice the size",
       {"push r2\n", Matrix(2, 2, 10, 10), "true", "false"},
       {"..........", ".RRGGRRGG.", ".RRGGRRGG.", ".BBWWBBWW.", ".BBWWBBWW.", ".........."}},
      {"clamped, four times as wide",
       {"push r2\n", Matrix(4, 1, 9, 10), "false"},
       {"..........", ".RRRGGGGG.", ".BBBWWWWW.", ".BBBWWWWW.", ".BBBWWWWW.", ".........."}},
      {"a matrix that is no matrix: the image's own size",
       {"push r2\n", "7"},
       {"..........", ".RGRGRGRG.", ".BWBWBWBW.", ".RGRGRGRG.", ".BWBWBWBW.", ".........."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawStage stage;
    stage.Play(bitmapfill::FilledRectangle(c.args));
    EXPECT_EQ(bitmapfill::PictureOf(stage), c.picture);
  }
}

TEST(DrawingScreen, SmoothedBitmapFillsBlendNeighbouringPixels) {
  for (bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing);
    DrawStage stage;
    stage.Play(bitmapfill::FilledRectangle(
        {"push r2\n", bitmapfill::Matrix(4, 4, 10, 10), "false", smoothing ? "true" : "false"}));
    int blended = 0;
    for (const std::string& row : bitmapfill::PictureOf(stage)) blended += int(std::count(row.begin(), row.end(), '?'));
    if (smoothing) {
      EXPECT_GT(blended, 4) << "colours between the image's own";
    } else {
      EXPECT_EQ(blended, 0);
    }
  }
}

// The fill shows the image as it is: a changed pixel repaints it, a disposed image leaves it
// empty, and a clip removed while its image lives on is no longer told of changes.
TEST(DrawingScreen, BitmapFillsFollowTheirImage) {
  DrawStage stage;
  const std::string later = CallAndDrop(bitmapfill::kImage, "setPixel", {"0", "0", "16776960"});
  const std::string removed =
      StoreIn(CallMethodOn("push \"_root\"\ngetVariable\n", "createEmptyMovieClip", {"\"e\"", "2"}), "r3") +
      CallAndDrop("push r3\n", "beginBitmapFill", {"push r2\n"}) + CallAndDrop("push r3\n", "removeMovieClip", {});
  stage.PlayFrames(
      {bitmapfill::FilledRectangle({"push r2\n"}) + "push \"b\"\npush r2\nsetVariable\nstop\n",
       "push \"b\"\ngetVariable\nstoreRegister r2\npop\n" + later + removed + "stop\n",
       "push \"b\"\ngetVariable\nstoreRegister r2\npop\n" + CallAndDrop(bitmapfill::kImage, "dispose", {}) + "stop\n"});
  ASSERT_EQ(bitmapfill::PictureOf(stage)[1], ".RGRGRGRG.");
  stage.NextFrame();
  EXPECT_EQ(bitmapfill::PictureOf(stage), (std::vector<std::string>{"..........", ".YGYGYGYG.", ".BWBWBWBW.",
                                                                    ".YGYGYGYG.", ".BWBWBWBW.", ".........."}));
  stage.NextFrame();
  EXPECT_EQ(bitmapfill::PictureOf(stage), std::vector<std::string>(6, ".........."));
  // Drawn again after the image went: nothing to read, nothing shown.
  SObject* clip = nullptr;
  for (SObject* o = stage.player->RootMovie().rootObject->bottomChild; o; o = o->above) {
    if (o->drawInfo) clip = o;
  }
  ASSERT_NE(clip, nullptr);
  clip->FreeCache();
  clip->Modify();
  stage.Tick();
  EXPECT_EQ(bitmapfill::PictureOf(stage), std::vector<std::string>(6, ".........."));
}

}  // namespace
