// The mechanisms interface components are built on, each traced and pictured through the
// runner: a class defined by init actions before the first frame and registered for an
// exported symbol, a super chain two classes deep, attachMovie of the symbol and a placed
// instance of it, text fields made in the constructor, and _visible set from the constructor
// and from onLoad.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace runner_components_test
