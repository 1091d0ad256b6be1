// Text measured by script against the same text drawn: a field's textWidth (and textHeight)
// and a format's getTextExtent, for the runner's device font and for an embedded font, in a
// clip scaled two times and on a stage scaled two times, each compared with the extent of the
// ink in the runner's picture; and button labels laid out the way components lay theirs out
// (measured, then sized and centred on the button, also by _width and _height of a field made
// at 0 x 0) drawn centred on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RunnerPicture.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"

namespace runner_text_measure_test {

constexpr int kStageWidth = 400;
constexpr int kStageHeight = 460;
constexpr uint16_t kFontId = 1;
const char* const kText = "Finished";

// "Solid": every glyph is ink over its whole advance, from the ascent down to the baseline, so
// a word draws as one bar exactly as wide as the text measures. At 16 points a glyph is 12.5
// pixels wide.
swf::Tag SolidFont() {
  swf::FontDefinition font;
  font.id = kFontId;
  font.fontVersion = 3;
  font.name = "Solid";
  font.layout = swf::FontLayout{16000, 4000, 0, {}};
  for (char c : std::string(kText)) {
    bool known = false;
    for (const swf::Glyph& glyph : font.glyphs) known = known || glyph.code == uint16_t(c);
    if (known) continue;
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, -16000, 16000, 16000);
    glyph.code = uint16_t(c);
    glyph.advance = 16000;
    font.glyphs.push_back(glyph);
  }
  return swf::DefineFont2(font);
}

// Script pieces: each leaves one value on the stack.
std::string Str(const std::string& s) { return "push \"" + s + "\"\n"; }
std::string Num(double n) {
  std::string text = std::to_string(n);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return "push " + text + "\n";
}
std::string Var(const std::string& name) { return Str(name) + "getVariable\n"; }
std::string Get(const std::string& object, const std::string& name) { return object + Str(name) + "getMember\n"; }
std::string Call(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  std::string code;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) code += *arg;
  return code + Num(double(args.size())) + object + Str(method) + "callMethod\n";
}
std::string New(const std::string& type, const std::vector<std::string>& args) {
  std::string code;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) code += *arg;
  return code + Num(double(args.size())) + Str(type) + "newObject\n";
}
// Statements.
std::string SetVar(const std::string& name, const std::string& value) { return Str(name) + value + "setVariable\n"; }
std::string Set(const std::string& object, const std::string& name, const std::string& value) {
  return object + Str(name) + value + "setMember\n";
}
std::string Do(const std::string& value) { return value + "pop\n"; }
std::string Trace(const std::string& label, const std::string& value) {
  return Str(label + " ") + value + "add2\ntrace\n";
}
std::string Add(const std::string& a, const std::string& b) { return a + b + "add2\n"; }
std::string Sub(const std::string& a, const std::string& b) { return a + b + "subtract\n"; }
std::string Half(const std::string& a) { return a + Num(2) + "divide\n"; }

// A field NAME on PARENT at x, y of the given size holding the text; embedded fields take the
// "Solid" format at 16 points.
std::string MakeField(const std::string& parent, const std::string& name, int depth, const std::string& x, int y,
                      const std::string& width, int height, bool embedded) {
  std::string code = Do(Call(parent, "createTextField", {Str(name), Num(depth), x, Num(y), width, Num(height)}));
  const std::string field = Get(parent, name);
  if (embedded) code += Set(field, "embedFonts", "push true\n");
  code += Set(field, "text", Str(kText));
  if (embedded) code += Do(Call(field, "setTextFormat", {Var("solid")}));
  return code;
}

// An empty clip NAME at x, y scaled by scale percent.
std::string MakeClip(const std::string& name, int depth, int x, int y, int scale) {
  const std::string clip = Var(name);
  return Do(Call(Var("_root"), "createEmptyMovieClip", {Str(name), Num(depth)})) + Set(clip, "_x", Num(x)) +
         Set(clip, "_y", Num(y)) + Set(clip, "_xscale", Num(scale)) + Set(clip, "_yscale", Num(scale));
}

// Rows of the stage, in stage pixels (top and height), each holding one kind of drawn text.
struct Row {
  const char* name;
  int top;
  int height;
  int scale;  // percent of the clip the field stands in
};
const Row kRows[] = {
    {"device-stage", 10, 30, 100},    {"device-clip", 50, 60, 200},  {"embedded-stage", 120, 30, 100},
    {"embedded-clip", 160, 60, 200},  {"label-width", 230, 30, 100}, {"label-extent", 270, 30, 100},
    {"label-embedded", 310, 30, 100}, {"label-sized", 345, 30, 100}, {"label-sized-clip", 385, 70, 200},
};
constexpr int kButtonX = 100;
constexpr int kButtonWidth = 200;

// The movie traces "NAME width" for each measuring row, and "extent-device W" and
// "extent-embedded W" for getTextExtent of a bare format and of the "Solid" format. Below
// version 7 the extent has no field size, so the labels take width + 4.
swf::Bytes MeasureMovie(int version) {
  std::string code = SetVar("solid", New("TextFormat", {Str("Solid"), Num(16)}));
  code += MakeField(Var("_root"), "deviceStage", 1, Num(10), 10, Num(380), 30, false);
  code += Trace("device-stage", Get(Var("deviceStage"), "textWidth"));
  code += MakeClip("deviceClip", 2, 10, 50, 200) + MakeField(Var("deviceClip"), "f", 1, Num(0), 0, Num(190), 30, false);
  code += Trace("device-clip", Get(Get(Var("deviceClip"), "f"), "textWidth"));
  code += MakeField(Var("_root"), "embeddedStage", 3, Num(10), 120, Num(380), 30, true);
  code += Trace("embedded-stage", Get(Var("embeddedStage"), "textWidth"));
  code += Trace("embedded-stage-height", Get(Var("embeddedStage"), "textHeight"));
  code +=
      MakeClip("embeddedClip", 4, 10, 160, 200) + MakeField(Var("embeddedClip"), "f", 1, Num(0), 0, Num(190), 30, true);
  code += Trace("embedded-clip", Get(Get(Var("embeddedClip"), "f"), "textWidth"));
  code += Trace("embedded-clip-height", Get(Get(Var("embeddedClip"), "f"), "textHeight"));
  code += Trace("extent-device", Get(Call(New("TextFormat", {}), "getTextExtent", {Str(kText)}), "width"));
  code += Trace("extent-embedded", Get(Call(Var("solid"), "getTextExtent", {Str(kText)}), "width"));

  // Label rows: a button clip 200 pixels wide whose label field is measured, then placed so
  // that it stands centred on the button.
  // By textWidth: the label is made wide, measured, and moved to the centre.
  code += MakeClip("button1", 5, kButtonX, 230, 100) +
          MakeField(Var("button1"), "label", 1, Num(0), 0, Num(200), 30, false);
  code += SetVar("labelWidth", Add(Get(Get(Var("button1"), "label"), "textWidth"), Num(4)));
  code += Set(Get(Var("button1"), "label"), "_x", Half(Sub(Num(kButtonWidth), Var("labelWidth"))));
  // By getTextExtent: the label is made at the size the extent gives, centred.
  const std::string fieldWidth = version >= 7 ? "textFieldWidth" : "width";
  const std::string gutter = version >= 7 ? "push 0\n" : "push 4\n";
  code += SetVar("extent", Call(New("TextFormat", {}), "getTextExtent", {Str(kText)}));
  code += SetVar("labelWidth", Add(Get(Var("extent"), fieldWidth), gutter));
  code += MakeClip("button2", 6, kButtonX, 270, 100) + MakeField(Var("button2"), "label", 1,
                                                                 Half(Sub(Num(kButtonWidth), Var("labelWidth"))), 0,
                                                                 Var("labelWidth"), 30, false);
  code += SetVar("extent", Call(Var("solid"), "getTextExtent", {Str(kText)}));
  code += SetVar("labelWidth", Add(Get(Var("extent"), fieldWidth), gutter));
  code += MakeClip("button3", 7, kButtonX, 310, 100) + MakeField(Var("button3"), "label", 1,
                                                                 Half(Sub(Num(kButtonWidth), Var("labelWidth"))), 0,
                                                                 Var("labelWidth"), 30, true);
  // By _width and _height: the label is made empty at 0 x 0, measured, given the measured size
  // and centred, on a button at stage scale and on one in a clip scaled two times (half as wide
  // in its own pixels, so that it covers the same stage pixels).
  for (const auto& sized : {std::make_pair(8, 1), std::make_pair(9, 2)}) {
    const std::string button = "button" + std::to_string(sized.first);
    const Row& row = kRows[sized.first - 1];
    const int buttonWidth = kButtonWidth / sized.second;
    const std::string label = Get(Var(button), "label");
    code += MakeClip(button, sized.first, kButtonX, row.top, row.scale) +
            MakeField(Var(button), "label", 1, Num(0), 0, Num(0), 0, false);
    code += Set(label, "_width", Add(Get(label, "textWidth"), Num(4)));
    code += Set(label, "_height", Add(Get(label, "textHeight"), Num(4)));
    code += Trace(std::string(row.name) + "-width", Get(label, "_width"));
    code += Set(label, "_x", Half(Sub(Num(buttonWidth), Get(label, "_width"))));
  }
  code += "stop\nend\n";
  actionasm::AssembleResult bytes = actionasm::Assemble(code);
  EXPECT_TRUE(bytes.ok) << bytes.ErrorText();
  swf::SwfMovie movie(version, {0, 0, kStageWidth * 20, kStageHeight * 20}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{255, 255, 255, 255}))
      .Add(SolidFont())
      .Add(swf::DoAction(bytes.bytes))
      .Add(swf::ShowFrame())
      .Add(swf::ShowFrame());
  return movie.Write();
}

struct Ink {
  int left = -1;
  int right = -1;
  int top = -1;
  int bottom = -1;
  int Width() const { return left < 0 ? 0 : right - left + 1; }
  int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

// The columns holding dark pixels within a band of picture rows.
Ink InkOf(const std::vector<uint8_t>& rgb, int width, int top, int bottom) {
  Ink ink;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      if (p[0] + p[1] + p[2] > 3 * 128) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  }
  return ink;
}

struct MeasureCase {
  const char* name;
  int version;
  int pictureScale;  // the plane is this many times the stage
};

class RunnerTextMeasureTest : public ::testing::TestWithParam<MeasureCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-textmeasure-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  std::string directory;
};

TEST_P(RunnerTextMeasureTest, MeasuredTextIsAsWideAsTheDrawnText) {
  const MeasureCase& c = GetParam();
  const std::string movie = directory + "/measure.swf";
  runnerprocess::WriteBytes(movie, MeasureMovie(c.version));
  const int scale = c.pictureScale;
  const int width = kStageWidth * scale;
  const int height = kStageHeight * scale;
  const std::string out = directory + "/out";
  const std::string command = std::string(VIREO_PLAY_PATH) + " --frames 2 --png last --size " + std::to_string(width) +
                              "x" + std::to_string(height) + " --out '" + out + "' '" + movie + "' 2>&1";
  int code = -1;
  const std::string output = runnerprocess::RunCommand(command, &code);
  ASSERT_EQ(code, 0) << output;
  uint32_t readWidth = 0, readHeight = 0;
  const std::vector<uint8_t> rgb = runnerpicture::ReadPngRgb(out + "/last.png", &readWidth, &readHeight);
  ASSERT_EQ(readWidth, uint32_t(width)) << output;
  ASSERT_EQ(readHeight, uint32_t(height)) << output;

  std::vector<std::pair<std::string, double>> traced;
  for (const std::string& line : runnerprocess::TracedLines(output)) {
    const size_t space = line.find(' ');
    traced.emplace_back(line.substr(0, space), std::atof(line.c_str() + space + 1));
  }
  auto measured = [&](const std::string& name) {
    for (const auto& entry : traced) {
      if (entry.first == name) return entry.second;
    }
    ADD_FAILURE() << name << " was not traced:\n" << output;
    return -1.0;
  };
  // The ink of a row in the field's own pixels, and where it stands on the stage.
  auto ink = [&](const Row& row) { return InkOf(rgb, width, row.top * scale, (row.top + row.height) * scale); };
  auto inkWidth = [&](const Row& row) { return double(ink(row).Width()) * 100 / (row.scale * scale); };

  // Device glyphs may stand a pixel inside their advance on either side; the solid font's
  // ink is its advance.
  const struct {
    const Row& row;
    const char* trace;
    double slack;
  } widths[] = {
      {kRows[0], "device-stage", 2.5},  {kRows[1], "device-clip", 2.5},   {kRows[2], "embedded-stage", 1.5},
      {kRows[3], "embedded-clip", 1.5}, {kRows[0], "extent-device", 2.5}, {kRows[2], "extent-embedded", 1.5},
  };
  for (const auto& w : widths) {
    const double drawn = inkWidth(w.row);
    EXPECT_GT(drawn, 20) << w.row.name << ": no text drawn";
    EXPECT_NEAR(measured(w.trace), drawn, w.slack) << w.trace << " against the ink of " << w.row.name;
  }
  // A line of the solid font is its ascent (the ink) and its descent, a quarter of that.
  for (const Row& row : {kRows[2], kRows[3]}) {
    const double drawn = double(ink(row).Height()) * 100 / (row.scale * scale);
    EXPECT_NEAR(measured(std::string(row.name) + "-height"), drawn * 1.25, 1.5) << row.name;
  }
  // A label sized by _width reads back the width it was given.
  for (const Row& row : {kRows[7], kRows[8]}) {
    EXPECT_NEAR(measured(std::string(row.name) + "-width"), measured("device-stage") + 4, 0.1) << row.name;
  }
  // Each label stands centred on its button.
  for (const Row& row : {kRows[4], kRows[5], kRows[6], kRows[7], kRows[8]}) {
    const Ink label = ink(row);
    EXPECT_GT(label.Width(), 20 * scale) << row.name << ": the label is not drawn";
    const double centre = (label.left + label.right + 1) / 2.0 / scale;
    EXPECT_NEAR(centre, kButtonX + kButtonWidth / 2.0, 1.5) << row.name;
  }
}

const MeasureCase kMeasureCases[] = {
    {"Version8", 8, 1},
    {"Version8OnAStageTwiceItsSize", 8, 2},
    {"Version6", 6, 1},
};
INSTANTIATE_TEST_SUITE_P(Movies, RunnerTextMeasureTest, ::testing::ValuesIn(kMeasureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace runner_text_measure_test
