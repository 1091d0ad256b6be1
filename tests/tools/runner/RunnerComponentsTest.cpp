// The mechanisms interface components are built on, each traced and pictured through the
// runner: a class defined by init actions before the first frame and registered for an
// exported symbol, a super chain two classes deep, attachMovie of the symbol and a placed
// instance of it, text fields made in the constructor, and _visible set from the constructor
// and from onLoad; and a labelled button built as component sets build theirs, four classes
// above MovieClip, its label centred in its box.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "RunnerPicture.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

namespace runner_components_test {

swf::Bytes Code(const std::string& source) {
  actionasm::AssembleResult code = actionasm::Assemble(source);
  EXPECT_TRUE(code.ok) << code.ErrorText() << "\n" << source;
  return code.bytes;
}

// Traces text and the value the code before it left on the stack.
std::string TraceWith(const std::string& text) { return "push \"" + text + "\"\nstackSwap\nadd2\ntrace\n"; }

// Symbol 3 ("Widget"): a 20 x 20 pixel black square with a green border. Its init actions
// define Base extends MovieClip, whose constructor hides clips named "hidden...", and Widget
// extends Base, whose constructor calls super() and makes a text field "label" holding "OK"
// below the square; Widget's onLoad traces the label and hides clips named "late". The root
// attaches "hidden", "late" and "shown" at x = 40, 60 and 80 pixels; a placed instance
// "placed" stands at depth 1 at x = 0.
swf::SwfMovie ComponentMovie() {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(swf::Color{0, 0, 0, 255}))
      .AddLine(swf::LineStyle::Solid(40, swf::Color{0, 255, 0, 255}))
      .Fill1(1)
      .Line(1)
      .Rectangle(0, 0, 400, 400);
  const std::string base =
      "push \"_global\"\ngetVariable\npush \"Base\"\nfunction () {\n"
      "push \"Base \", \"this\"\ngetVariable\npush \"_name\"\ngetMember\nadd2\ntrace\n"
      "push 6, 0, 2, \"this\"\ngetVariable\npush \"_name\"\ngetMember\n"
      "push \"substr\"\ncallMethod\npush \"hidden\"\nequals2\nnot\nif keep\n"
      "push \"this\"\ngetVariable\npush \"_visible\", false\nsetMember\n"
      "keep:\n"
      "}\nsetMember\n"
      "push \"Base\"\ngetVariable\npush \"MovieClip\"\ngetVariable\nextends\n";
  const std::string widget =
      "push \"_global\"\ngetVariable\npush \"Widget\"\nfunction () {\n"
      "push 0, \"super\"\ngetVariable\npush undefined\ncallMethod\npop\n"
      "push \"this\"\ngetVariable\npush \"_name\"\ngetMember\n" +
      TraceWith("Widget ") +
      "push 15, 100, 25, 0, 5, \"label\", 6, \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
      "push \"this\"\ngetVariable\npush \"label\"\ngetMember\npush \"text\", \"OK\"\nsetMember\n"
      "}\nsetMember\n"
      "push \"Widget\"\ngetVariable\npush \"Base\"\ngetVariable\nextends\n"
      "push \"Widget\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"onLoad\"\nfunction () {\n"
      "push \"this\"\ngetVariable\npush \"label\"\ngetMember\npush \"text\"\ngetMember\n" +
      TraceWith("onLoad label ") +
      "push \"this\"\ngetVariable\npush \"_name\"\ngetMember\npush \"late\"\nequals2\nnot\nif stay\n"
      "push \"this\"\ngetVariable\npush \"_visible\", false\nsetMember\n"
      "stay:\n"
      "}\nsetMember\n"
      "push \"Widget\"\ngetVariable\npush \"Widget\", 2, \"Object\"\ngetVariable\npush \"registerClass\"\n"
      "callMethod\npop\n";
  std::string attach;
  int depth = 10;
  for (const char* name : {"hidden", "late", "shown"}) {
    int x = (depth - 10) * 20 + 40;
    attach += "push " + std::to_string(depth) + ", \"" + name +
              "\", \"Widget\", 3, \"_root\"\ngetVariable\npush \"attachMovie\"\ncallMethod\n"
              "push \"_x\", " +
              std::to_string(x) + "\nsetMember\n";
    ++depth;
  }
  const std::string frame = attach + "push \"hidden\"\ngetVariable\npush \"Widget\"\ngetVariable\ninstanceOf\n" +
                            TraceWith("instanceof ") + "push \"hidden\"\ngetVariable\npush \"_visible\"\ngetMember\n" +
                            TraceWith("hidden._visible ") +
                            "push \"placed\"\ngetVariable\npush \"label\"\ngetMember\npush \"text\"\ngetMember\n" +
                            TraceWith("placed label ") + "stop\nend";
  swf::Placement placed = NewPlacement(3, 1);
  placed.name = "placed";
  swf::SwfMovie movie(8, {0, 0, 2400, 800}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DefineShape(1, {-20, -20, 420, 420}, square))
      .Add(swf::DefineSprite(3, {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}))
      .Add(swf::ExportAssets({{3, "Widget"}}))
      .Add(swf::DoInitAction(3, Code(base + widget + "end")))
      .Add(swf::PlaceObject2(placed))
      .Add(swf::DoAction(Code(frame)))
      .Add(swf::ShowFrame())
      .Add(swf::ShowFrame());
  return movie;
}

class RunnerComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-components-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  std::string directory;
};

TEST_F(RunnerComponentsTest, RegisteredClassesConstructHideAndLabelTheirClips) {
  std::string movie = directory + "/components.swf";
  runnerprocess::WriteBytes(movie, ComponentMovie().Write());
  int exitCode = -1;
  std::string out = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames 3 --png last --out '" +
                                                  directory + "/out' '" + movie + "' 2>'" + directory + "/err.txt'",
                                              &exitCode);
  std::ifstream errors(directory + "/err.txt");
  std::string err((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  ASSERT_EQ(exitCode, 0) << err;
  // The super chain runs Base before Widget for the placed clip and for each attached one.
  EXPECT_EQ(out,
            "GLINT_TRACE: Base placed\nGLINT_TRACE: Widget placed\n"
            "GLINT_TRACE: Base hidden\nGLINT_TRACE: Widget hidden\nGLINT_TRACE: Base late\nGLINT_TRACE: Widget late\n"
            "GLINT_TRACE: Base shown\nGLINT_TRACE: Widget shown\nGLINT_TRACE: instanceof true\n"
            "GLINT_TRACE: hidden._visible false\nGLINT_TRACE: placed label OK\n"
            "GLINT_TRACE: onLoad label OK\nGLINT_TRACE: onLoad label OK\nGLINT_TRACE: onLoad label OK\n"
            "GLINT_TRACE: onLoad label OK\n")
      << err;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (directory + "/out/last.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 120u);
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  const struct {
    const char* clip;
    int x;
    bool shown;
  } clips[] = {{"placed", 0, true}, {"hidden", 40, false}, {"late", 60, false}, {"shown", 80, true}};
  for (const auto& clip : clips) {
    EXPECT_EQ(at(clip.x + 10, 10), clip.shown ? 0x000000u : 0xFFFFFFu) << clip.clip;
    EXPECT_EQ(at(clip.x + 10, 0) == 0x00FF00u, clip.shown) << clip.clip << " border " << std::hex << at(clip.x + 10, 0);
  }
}

// The classes of a labelled button as a component set compiles them, each in _global, each
// constructor a DefineFunction2 that preloads this (r1) and super (r2), traces its class name and
// calls super() first:
//   Obj extends MovieClip     its constructor then calls this.init(); init copies the clip's
//                             _width and _height into width_ and height_
//   Comp extends Obj          init calls super.init(), then makes the text field "labelField" at
//                             0 x 0 with createTextField, gives it the clip's label parameter and
//                             sets the clip's onEnterFrame to size
//   Simple extends Comp       size, on the first frame: the field takes textWidth + 4 by
//                             textHeight + 4, centred in width_ by height_, traced; onEnterFrame
//                             is deleted
//   LabelButton extends Simple, registered for the exported symbol "LabelButton"
std::string LabelButtonClasses() {
  auto constructor = [](const std::string& name, const std::string& body) {
    return "push \"_global\"\ngetVariable\npush \"" + name + "\"\nfunction2 () preload(this, super) {\n" + "push \"" +
           name + "\"\ntrace\npush 0, r2, undefined\ncallMethod\npop\n" + body + "}\nsetMember\n";
  };
  auto extends = [](const std::string& name, const std::string& base) {
    return "push \"" + name + "\"\ngetVariable\npush \"" + base + "\"\ngetVariable\nextends\n";
  };
  auto method = [](const std::string& owner, const std::string& name, const std::string& preload,
                   const std::string& body) {
    return "push \"" + owner + "\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"" + name +
           "\"\nfunction2 () preload(" + preload + ") {\n" + body + "}\nsetMember\n";
  };
  // field.<property> = (this.<size> - field.<measure>) / 2, or field.<measure> = textSize + 4.
  auto centre = [](const std::string& property, const std::string& size, const std::string& measure) {
    return "push r2, \"" + property + "\", r1, \"" + size + "\"\ngetMember\npush r2, \"" + measure +
           "\"\ngetMember\nsubtract\npush 2\ndivide\nsetMember\n";
  };
  auto fit = [](const std::string& measure, const std::string& textSize) {
    return "push r2, \"" + measure + "\", r2, \"" + textSize + "\"\ngetMember\npush 4\nadd2\nsetMember\n";
  };
  return constructor("Obj", "push 0, r1, \"init\"\ncallMethod\npop\n") + extends("Obj", "MovieClip") +
         method("Obj", "init", "this",
                "push r1, \"width_\", r1, \"_width\"\ngetMember\nsetMember\n"
                "push r1, \"height_\", r1, \"_height\"\ngetMember\nsetMember\n") +
         constructor("Comp", "") + extends("Comp", "Obj") +
         method("Comp", "init", "this, super",
                "push 0, r2, \"init\"\ncallMethod\npop\n"
                "push 0, 0, 0, 0, 10, \"labelField\", 6, r1, \"createTextField\"\ncallMethod\npop\n"
                "push r1, \"labelField\"\ngetMember\npush \"text\", r1, \"label\"\ngetMember\nsetMember\n"
                "push r1, \"onEnterFrame\", r1, \"size\"\ngetMember\nsetMember\n") +
         constructor("Simple", "") + extends("Simple", "Comp") +
         method("Simple", "size", "this",
                "push r1, \"labelField\"\ngetMember\nstoreRegister r2\npop\n" + fit("_width", "textWidth") +
                    fit("_height", "textHeight") + centre("_x", "width_", "_width") +
                    centre("_y", "height_", "_height") +
                    "push \"size \", r1, \"width_\"\ngetMember\nadd2\npush \" \"\nadd2\npush r1, "
                    "\"height_\"\ngetMember\nadd2\ntrace\npush r1, \"onEnterFrame\"\ndelete\npop\n") +
         constructor("LabelButton", "") + extends("LabelButton", "Simple") +
         "push \"LabelButton\"\ngetVariable\npush \"LabelButton\", 2, \"Object\"\ngetVariable\n"
         "push \"registerClass\"\ncallMethod\npop\n";
}

// Symbol 2 ("LabelButton"): the button's box, a light grey 120 x 30 px rectangle, with the classes
// in its init actions. The root places one at (40, 30) px named "button", its label parameter
// "OK" set by construct clip actions, on a white 200 x 100 px stage.
swf::SwfMovie LabelButtonMovie() {
  swf::Shape box;
  box.AddFill(swf::FillStyle::Solid(swf::Color{0xD0, 0xD0, 0xD0, 255})).Fill1(1).Rectangle(0, 0, 2400, 600);
  swf::Placement placed = NewPlacement(2, 1);
  placed.name = "button";
  placed.matrix = swf::Matrix::Translate(800, 600);
  swf::ClipActionRecord parameters;
  parameters.events = swf::kEventConstruct;
  parameters.actions = Code("push \"label\", \"OK\"\nsetVariable\nend");
  placed.clipActions = swf::ClipActions{{parameters}, std::nullopt};
  swf::SwfMovie movie(8, {0, 0, 4000, 2000}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(swf::DefineShape(1, {0, 0, 2400, 600}, box))
      .Add(swf::DefineSprite(2, {swf::PlaceObject2(NewPlacement(1, 1)), swf::ShowFrame()}))
      .Add(swf::ExportAssets({{2, "LabelButton"}}))
      .Add(swf::DoInitAction(2, Code(LabelButtonClasses() + "end")))
      .Add(swf::PlaceObject2(placed))
      .Add(swf::DoAction(Code("stop\nend")))
      .Add(swf::ShowFrame());
  return movie;
}

// Every constructor of the chain runs, the base's init sizes the button from its clip, and the label
// made at 0 x 0 is sized on the first frame and drawn in the middle of the box: its ink (the dark
// pixels) lies inside the box, centred within 2 px both ways.
TEST_F(RunnerComponentsTest, ALabelButtonFourClassesAboveMovieClipCentresItsLabel) {
  const std::string movie = directory + "/button.swf";
  runnerprocess::WriteBytes(movie, LabelButtonMovie().Write());
  int exitCode = -1;
  const std::string out = runnerprocess::RunCommand(
      std::string(VIREO_PLAY_PATH) + " --frames 3 --png last --out '" + directory + "/out' '" + movie + "' 2>&1",
      &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  EXPECT_EQ(runnerprocess::TracedLines(out),
            (std::vector<std::string>{"LabelButton", "Simple", "Comp", "Obj", "size 120 30"}))
      << out;
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgb = runnerpicture::ReadPngRgb(directory + "/out/last.png", &width, &height);
  ASSERT_EQ(width, 200u) << out;
  constexpr int kLeft = 40, kTop = 30, kWidth = 120, kHeight = 30;
  int inkLeft = int(width), inkRight = -1, inkTop = int(height), inkBottom = -1, outside = 0;
  for (int y = 0; y < int(height); ++y) {
    for (int x = 0; x < int(width); ++x) {
      const uint8_t* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
      if (p[0] >= 0x80 || p[1] >= 0x80 || p[2] >= 0x80) continue;
      if (x < kLeft || x >= kLeft + kWidth || y < kTop || y >= kTop + kHeight) ++outside;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
      inkTop = std::min(inkTop, y);
      inkBottom = std::max(inkBottom, y);
    }
  }
  ASSERT_GE(inkRight, 0) << "no label drawn\n" << out;
  EXPECT_EQ(outside, 0) << "label ink outside the box";
  EXPECT_GT(inkRight - inkLeft, 8) << "a label of two letters";
  // Twice the distances, so that a centre between pixels compares exactly.
  EXPECT_LE(std::abs((inkLeft + inkRight + 1) - (2 * kLeft + kWidth)), 4) << inkLeft << ".." << inkRight;
  EXPECT_LE(std::abs((inkTop + inkBottom + 1) - (2 * kTop + kHeight)), 4) << inkTop << ".." << inkBottom;
}

}  // namespace runner_components_test
