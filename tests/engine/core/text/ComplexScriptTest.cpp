// Right-to-left text in a field measured and drawn by the host's text rendering: the fake
// host's FreeType service breaks each line and puts it in FriBidi's visual order, and a host
// that cannot break such lines leaves the field to the ordinary breaker, in logical order.
#include "../../platform/textdevice/TextDeviceRig.h"

#include "core/natives/NativeTextFormat.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "render/PlatformBitBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// "shalom olam": two Hebrew words and the space between them.
const char kHebrewUtf8[] = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
const std::u16string kFirstWord = u"\u05E9\u05DC\u05D5\u05DD";
const std::u16string kSecondWord = u"\u05E2\u05D5\u05DC\u05DD";

std::u16string Reversed(std::u16string text) { return std::u16string(text.rbegin(), text.rend()); }

std::u16string FromU32(const std::u32string& text) {
  std::u16string out;
  for (char32_t c : text) out += char16_t(c);
  return out;
}

// A measuring field in device mode (12 px DejaVu Sans through the fake host), word wrap on.
class ComplexField {
 public:
  explicit ComplexField(bool hostBreaks) {
    rig.text.refuseComplexBreaks = !hostBreaks;
    if (!rig.player) return;
    PlatformECharFormat format(rig.player->MainAllocator());
    format.Init("DejaVu Sans", -240, 0, {0, 0, 0xFF, 0xFF}, 8);
    field = std::make_unique<RichEdit>(&rig.player->TextFields(), &format, 8);
    field->SetFlags(RichEdit::kMultiline | RichEdit::kReadOnly | RichEdit::kWordWrap);
  }
  ~ComplexField() { field.reset(); }

  // The text rectangle in pixels (the measuring field maps 20 twips to a pixel).
  void Width(int32_t pixels) {
    field->SetFieldBounds({-RichEdit::kTextInset, pixels * 20 + RichEdit::kTextInset, -RichEdit::kTextInset,
                           2000 + RichEdit::kTextInset});
  }
  std::vector<std::u16string> LogicalLines() const {
    std::vector<std::u16string> out;
    for (int32_t row = 0; row < field->LineCount(); ++row) {
      const ELine* line = field->Line(row);
      std::u16string text;
      for (int32_t i = 0; i < line->count; ++i) text += char16_t(line->chars[i].code);
      out.push_back(text);
    }
    return out;
  }
  // Each line's visual lines, as the host ordered them.
  std::vector<std::u16string> VisualLines() const {
    std::vector<std::u16string> out;
    for (int32_t row = 0; row < field->LineCount(); ++row) {
      const ELine* line = field->Line(row);
      int32_t offset = 0;
      for (int32_t v = 0; v < line->visualLines; ++v) {
        std::u16string text;
        for (int32_t i = 0; i < line->visualLengths[v]; ++i) text += char16_t(line->visual[offset + i].code);
        offset += line->visualLengths[v];
        out.push_back(text);
      }
    }
    return out;
  }
  // Draws into a buffer of its own; the runs the host was asked to draw.
  std::vector<FakeHostTextRendering::DrawnRun> Draw() {
    constexpr int kPixels = 200;
    std::vector<uint32_t> pixels(kPixels * kPixels, 0xFFFFFFFFu);
    PlatformBitBuffer bits(nullptr, pixels.data(), 0, kPixels, kPixels, kPixels * 4);
    ETextTool tool;
    tool.bits = &bits;
    tool.mainFrameBuffer = false;
    rig.text.drawnRuns.clear();
    field->Draw(&tool, nullptr);
    return rig.text.drawnRuns;
  }

  TextDeviceRig rig;
  std::unique_ptr<RichEdit> field;
};

struct ComplexRow {
  const char* name;
  bool hostBreaks;
  bool narrow;  // one word to a line
  std::vector<std::u16string> logical;
  std::vector<std::u16string> visual;
  std::vector<std::u16string> drawn;
};

const ComplexRow kComplexRows[] = {
    {"HostOrdersOneLine",
     true,
     false,
     {kFirstWord + u" " + kSecondWord},
     {Reversed(kFirstWord + u" " + kSecondWord)},
     {Reversed(kFirstWord + u" " + kSecondWord)}},
    // Each visual line is ordered on its own; the space ending the first goes to its left end.
    {"HostBreaksAndOrdersEachLine",
     true,
     true,
     {kFirstWord + u" " + kSecondWord},
     {u" " + Reversed(kFirstWord), Reversed(kSecondWord)},
     {u" " + Reversed(kFirstWord), Reversed(kSecondWord)}},
    // A host that cannot break complex lines: ordinary wrapping, characters in logical order.
    {"LogicalOrderWithoutHostBreaks",
     false,
     true,
     {kFirstWord + u" ", kSecondWord},
     {},
     {kFirstWord + u" ", kSecondWord}},
    {"LogicalOrderOneLine", false, false, {kFirstWord + u" " + kSecondWord}, {}, {kFirstWord + u" " + kSecondWord}},
};

class ComplexLayoutTable : public ::testing::TestWithParam<ComplexRow> {};

TEST_P(ComplexLayoutTable, LinesInTheOrderTheHostGives) {
  const ComplexRow& row = GetParam();
  ComplexField f(row.hostBreaks);
  ASSERT_TRUE(f.field && f.field->IsValid());
  f.Width(1000);
  f.field->SetText(kHebrewUtf8);
  ASSERT_EQ(f.field->LineCount(), 1);
  // Narrow: one pixel short of the whole text, so the break falls at the space.
  const int32_t whole = row.hostBreaks ? f.field->CalcComplexTextWidth(0) : f.field->CalcTextWidth();
  ASSERT_GT(whole, 20);
  if (row.narrow) f.Width(whole - 1);
  EXPECT_TRUE(f.field->IsComplexField());
  EXPECT_EQ(f.LogicalLines(), row.logical);
  EXPECT_EQ(f.VisualLines(), row.visual);
  // The text itself stays in logical order.
  char* text = f.field->GetText(0, f.field->TextLength(), nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, kHebrewUtf8);
  AllocatorFree(text);

  std::vector<FakeHostTextRendering::DrawnRun> runs = f.Draw();
  std::vector<std::u16string> drawn;
  for (const auto& run : runs) drawn.push_back(FromU32(run.text));
  EXPECT_EQ(drawn, row.drawn);
  // Every run stands a line lower than the one before, on the same left edge or inside it.
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_GT(runs[i].info.y, runs[i - 1].info.y) << i;
  // Both visual lines of a broken line count in its height.
  ELineMetrics m;
  f.field->CalcLineMetrics(0, &m);
  const int32_t rows = row.hostBreaks ? int32_t(row.visual.size()) : 1;
  EXPECT_EQ(m.height, rows * (m.ascent + m.descent + m.leading));
}

INSTANTIATE_TEST_SUITE_P(Rows, ComplexLayoutTable, ::testing::ValuesIn(kComplexRows),
                         [](const ::testing::TestParamInfo<ComplexRow>& info) { return std::string(info.param.name); });

// A line the host cut into two rows scrolls a row at a time: in a field one row high the
// second row is the last scroll line, and scrolled there it is the one row drawn, at the
// top of the text. Scrolled back, the first row is drawn there again.
TEST(ComplexScriptTest, ScrollingCountsVisualLines) {
  ComplexField f(true);
  ASSERT_TRUE(f.field && f.field->IsValid());
  f.Width(1000);
  f.field->SetText(kHebrewUtf8);
  const int32_t whole = f.field->CalcComplexTextWidth(0);
  ASSERT_GT(whole, 20);
  ELineMetrics m;
  f.field->CalcLineMetrics(0, &m);
  const int32_t rowHeight = m.ascent + m.descent + m.leading;
  ASSERT_GT(rowHeight, 0);
  // One pixel short of the whole text, and room for one row (the measuring field maps 20
  // twips to a pixel).
  f.field->SetFieldBounds({-RichEdit::kTextInset, (whole - 1) * 20 + RichEdit::kTextInset, -RichEdit::kTextInset,
                           (rowHeight + 2) * 20 + RichEdit::kTextInset});
  ASSERT_EQ(f.VisualLines(), (std::vector<std::u16string>{u" " + Reversed(kFirstWord), Reversed(kSecondWord)}));
  EXPECT_EQ(f.field->LineCount(), 1);
  EXPECT_EQ(f.field->GetTotalVisualLines(), 2);
  EXPECT_EQ(f.field->MaxVScrollIndex(), 1);
  const int32_t top = f.Draw().at(0).info.y;

  f.field->SetVScrollIndex(1);
  EXPECT_EQ(f.field->VScrollIndex(), 1);
  std::vector<FakeHostTextRendering::DrawnRun> runs = f.Draw();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(FromU32(runs[0].text), Reversed(kSecondWord));
  EXPECT_EQ(runs[0].info.y, top);

  f.field->SetVScrollIndex(0);
  runs = f.Draw();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(FromU32(runs[0].text), u" " + Reversed(kFirstWord));
  EXPECT_EQ(runs[0].info.y, top);
}

// The host draws a complex line whole, in the line's own format: a colour given to part of
// the line colours every row of it, and the field's text colour reaches the line's format.
TEST(ComplexScriptTest, RowsDrawInTheColourGivenToTheLine) {
  ComplexField f(true);
  ASSERT_TRUE(f.field && f.field->IsValid());
  f.Width(1000);
  f.field->SetText(kHebrewUtf8);
  const int32_t whole = f.field->CalcComplexTextWidth(0);
  ASSERT_GT(whole, 20);
  f.Width(whole - 1);
  ASSERT_EQ(f.VisualLines().size(), 2u);
  auto colours = [&f]() {
    std::vector<uint32_t> out;
    for (const auto& run : f.Draw()) out.push_back(uint32_t(run.info.red) << 16 | run.info.green << 8 | run.info.blue);
    return out;
  };
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0x0000FF, 0x0000FF}));

  // Red for the second word only: the whole line, both rows, is drawn red.
  NativeTextFormat red(f.rig.player->MainAllocator());
  red.color = 0xFF0000;
  red.Set(NativeTextFormat::kColor);
  ASSERT_TRUE(red.ApplyToRange(f.field.get(), 5, 9));
  ASSERT_TRUE(f.field->Line(0)->IsComplex());
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0xFF0000, 0xFF0000}));

  f.field->SetTextColor(SRGB{0, 0x80, 0, 0xFF});
  EXPECT_EQ(colours(), (std::vector<uint32_t>{0x008000, 0x008000}));
}

// Content below version 7 never hands its lines to the host.
TEST(ComplexScriptTest, OlderContentKeepsLogicalOrder) {
  TextDeviceRig rig(0, 6);
  ASSERT_NE(rig.player, nullptr);
  PlatformECharFormat format(rig.player->MainAllocator());
  format.Init("DejaVu Sans", -240, 0, {0, 0, 0, 0xFF}, 6);
  RichEdit field(&rig.player->TextFields(), &format, 6);
  field.SetFieldBounds({0, 20000, 0, 2000});
  field.SetText(kHebrewUtf8);
  EXPECT_FALSE(field.IsComplexField());
  ASSERT_EQ(field.LineCount(), 1);
  EXPECT_FALSE(field.Line(0)->IsComplex());
}

}  // namespace
