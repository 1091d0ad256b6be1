// Layout of text fields over the Grid font, whose advances make every expected line and
// position a sum worked out by hand: word wrap at spaces and hyphens, overlong words,
// trailing spaces, hard breaks, tabs, bullets, indents, margins, alignment, both line
// breakers, code-page text of old content and UTF-8 line-break rules.
#include "FieldRig.h"

#include <gtest/gtest.h>

namespace {

using fieldrig::FieldRig;
using fieldrig::kLineHeight;

struct Paragraph {
  uint8_t align = EParaFormat::kLeft;
  int32_t indent = 0;
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  bool bullet = false;
};

struct LayoutRow {
  const char* name;
  int version;
  int32_t width;
  bool wrap;
  Paragraph para;
  const char* text;
  std::vector<std::u16string> lines;
  std::vector<int32_t> startX;  // CalcXPos of each line's first character, with alignment
  int32_t maxScrollIndex;
};

const LayoutRow kRows[] = {
    {"BreakAtSpaces", 8, 1000, true, {}, "aaaa bbbb cccc", {u"aaaa bbbb ", u"cccc"}, {0, 0}, 0},
    {"BreakAfterHyphen", 8, 700, true, {}, "aaaa-bbbb", {u"aaaa-", u"bbbb"}, {0, 0}, 0},
    {"OverlongWordCut", 8, 450, true, {}, "aaaaaaaaaa", {u"aaaa", u"aaaa", u"aa"}, {0, 0, 0}, 0},
    {"TrailingSpacesStay", 8, 500, true, {}, "aaaa    bbbb", {u"aaaa    ", u"bbbb"}, {0, 0}, 0},
    {"SpaceFitsExactly", 8, 450, true, {}, "aaaa bbbb", {u"aaaa ", u"bbbb"}, {0, 0}, 0},
    {"NoWrapKeepsLongLine", 8, 300, false, {}, "aaaa bbbb", {u"aaaa bbbb"}, {0}, 0},
    {"CarriageReturn", 8, 1000, false, {}, "ab\rcd", {u"ab\r", u"cd"}, {0, 0}, 0},
    {"LineFeed", 8, 1000, false, {}, "ab\ncd", {u"ab\n", u"cd"}, {0, 0}, 0},
    // The LF of a CRLF pair starts an empty paragraph of its own.
    {"CarriageReturnLineFeed", 8, 1000, false, {}, "ab\r\ncd", {u"ab\r", u"\n", u"cd"}, {0, 0, 0}, 0},
    {"BreakAtEndLeavesEmptyLine", 8, 1000, false, {}, "ab\n", {u"ab\n", u""}, {0, 0}, 0},
    {"FirstLineIndent",
     8,
     600,
     true,
     {EParaFormat::kLeft, 300, 0, 0, false},
     "aaa bbb",
     {u"aaa ", u"bbb"},
     {300, 0},
     0},
    {"IndentEachParagraph",
     8,
     1000,
     false,
     {EParaFormat::kLeft, 300, 0, 0, false},
     "a\nb",
     {u"a\n", u"b"},
     {300, 300},
     0},
    {"Bullet", 8, 2000, false, {EParaFormat::kLeft, 0, 0, 0, true}, "ab", {u"ab"}, {720}, 0},
    {"LeftMargin",
     8,
     1000,
     true,
     {EParaFormat::kLeft, 0, 200, 0, false},
     "aaaa bbbb",
     {u"aaaa ", u"bbbb"},
     {200, 200},
     0},
    {"RightMargin", 8, 1000, true, {EParaFormat::kLeft, 0, 0, 200, false}, "aaaa bbbb", {u"aaaa ", u"bbbb"}, {0, 0}, 0},
    // Below version 8 a negative start moves text left of the rectangle; from 8 it is clamped.
    {"NegativeMarginVersion7", 7, 1000, false, {EParaFormat::kLeft, -100, -200, 0, false}, "ab", {u"ab"}, {-300}, 0},
    {"NegativeMarginVersion8", 8, 1000, false, {EParaFormat::kLeft, -100, -200, 0, false}, "ab", {u"ab"}, {0}, 0},
    // Right alignment ends one unit short of the right edge.
    {"AlignRight", 8, 1000, false, {EParaFormat::kRight, 0, 0, 0, false}, "abc", {u"abc"}, {699}, 0},
    {"AlignCentre", 8, 1000, false, {EParaFormat::kCentre, 0, 0, 0, false}, "abc", {u"abc"}, {350}, 0},
    {"AlignJustifyIsLeft", 8, 1000, false, {EParaFormat::kJustify, 0, 0, 0, false}, "abc", {u"abc"}, {0}, 0},
    {"AlignRightWithMargin", 8, 1000, false, {EParaFormat::kRight, 0, 100, 100, false}, "abc", {u"abc"}, {599}, 0},
    // The ideographic full stop never starts a line, the corner bracket never ends one.
    {"FullStopStaysBehind",
     8,
     500,
     true,
     {},
     "\xE4\xB8\x80\xE4\xBA\x8C\xE3\x80\x82\xE4\xB8\x89\xE5\x9B\x9B",
     {u"\u4E00", u"\u4E8C\u3002", u"\u4E09\u56DB"},
     {0, 0, 0},
     0},
    {"BracketStaysAhead",
     8,
     500,
     true,
     {},
     "\xE4\xB8\x80\xE3\x80\x8C\xE4\xBA\x8C\xE4\xB8\x89",
     {u"\u4E00", u"\u300C\u4E8C", u"\u4E09"},
     {0, 0, 0},
     0},
    {"PercentStaysWithDigit",
     8,
     600,
     true,
     {},
     "\xE4\xB8\x80\xE4\xBA\x8C"
     "1\xEF\xBC\x85",
     {u"\u4E00\u4E8C", u"1\uFF05"},
     {0, 0},
     0},
    // Lines taller than the field scroll: three lines in a two-line field.
    {"ScrollLimit", 8, 450, true, {}, "aaaa bbbb cccc", {u"aaaa ", u"bbbb ", u"cccc"}, {0, 0, 0}, 1},
};

class TextLayoutTable : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(TextLayoutTable, LinesStartsAndScrollLimit) {
  const LayoutRow& row = GetParam();
  FieldRig rig(row.version);
  ASSERT_TRUE(rig.loaded && rig.field && rig.field->IsValid());
  RichEdit& field = *rig.field;
  EParaFormat& para = field.DefaultParaFormat();
  para.align = row.para.align;
  para.indent = row.para.indent;
  para.leftMargin = row.para.leftMargin;
  para.rightMargin = row.para.rightMargin;
  para.bullet = row.para.bullet;
  field.SetFlags(RichEdit::kMultiline | RichEdit::kReadOnly | (row.wrap ? RichEdit::kWordWrap : 0));
  rig.Bounds(row.width, row.maxScrollIndex ? 2 * kLineHeight + 100 : 20000);
  field.SetText(row.text);
  EXPECT_EQ(rig.Lines(), row.lines);
  for (size_t i = 0; i < row.startX.size() && i < size_t(field.LineCount()); ++i) {
    EXPECT_EQ(field.CalcXPos(int32_t(i), 0, false), row.startX[i]) << "line " << i;
  }
  EXPECT_EQ(field.CalcMaxVScrollIndex(), row.maxScrollIndex);
}

INSTANTIATE_TEST_SUITE_P(Rows, TextLayoutTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LayoutRow>& info) { return std::string(info.param.name); });

// A tab without stops goes to the next multiple of four times the font's third metric
// (500 here) from the field's left edge; with stops to the first stop past the pen.
TEST(TextLayoutTest, TabsWithAndWithoutStops) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  rig.Bounds(10000);
  field.SetText("a\tb\tc");
  EXPECT_EQ(field.CalcXPos(0, 2, true), 2000);
  EXPECT_EQ(field.CalcXPos(0, 4, true), 4000);
  // The indent moves the text, not the grid of the tab.
  field.DefaultParaFormat().indent = 300;
  field.SetText("a\tb");
  EXPECT_EQ(field.CalcXPos(0, 0, true), 300);
  EXPECT_EQ(field.CalcXPos(0, 2, true), 2000);

  field.DefaultParaFormat().indent = 0;
  const int32_t stops[] = {50, 150};  // points: 1000 and 3000 twips
  ASSERT_TRUE(field.DefaultParaFormat().SetTabs(stops, 2));
  field.SetText("a\tb\tc\td");
  EXPECT_EQ(field.CalcXPos(0, 2, true), 1000);
  EXPECT_EQ(field.CalcXPos(0, 4, true), 3000);
  // Beyond the last stop the pen stays where it is.
  EXPECT_EQ(field.CalcXPos(0, 6, true), 3100);
}

// After an edit, content below version 7 wraps with the older breaker, which splits before
// the last break opportunity and so leaves a space at the start of the next line; the newer
// breaker keeps spaces at the end of the line they follow.
TEST(TextLayoutTest, OlderBreakerAfterEdits) {
  using Lines = std::vector<std::u16string>;
  for (int version : {6, 7}) {
    FieldRig rig(version);
    ASSERT_TRUE(rig.loaded && rig.field);
    RichEdit& field = *rig.field;
    field.SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap);
    rig.Bounds(500);
    field.SetText("aaaa  bbbb");
    EXPECT_EQ(rig.Lines(), (Lines{u"aaaa  ", u"bbbb"})) << version;
    field.RelayoutFrom(0);
    EXPECT_EQ(rig.Lines(), version < 7 ? (Lines{u"aaaa ", u" bbbb"}) : (Lines{u"aaaa  ", u"bbbb"})) << version;
    // Both cut a word that is wider than the line between characters.
    rig.Bounds(450);
    field.SetText("aaaaaaaaaa");
    field.RelayoutFrom(0);
    EXPECT_EQ(rig.Lines(), (Lines{u"aaaa", u"aaaa", u"aa"})) << version;
  }
}

// Version-5 content keeps the local code page's double-byte units and writes them back as
// bytes, lead byte first.
TEST(TextLayoutTest, CodePageTextInVersion5) {
  FieldRig rig(5);
  ASSERT_TRUE(rig.loaded && rig.field);
  ASSERT_NE(rig.text.player->Scripts().ScriptState(), nullptr);
  rig.text.player->Scripts().ScriptState()->codePage = 12;
  RichEdit& field = *rig.field;
  field.SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap);
  rig.Bounds(300);
  field.SetText("\x82\xA0\x82\xA2");
  EXPECT_EQ(field.TextLength(), 2);
  EXPECT_EQ(rig.Lines(), (std::vector<std::u16string>{u"\u82A0", u"\u82A2"}));
  EXPECT_EQ(rig.Text(), "\x82\xA0\x82\xA2");
}

// UTF-8 from version 6: a character beyond the 16-bit plane reads as U+FFFD.
TEST(TextLayoutTest, AstralCharacterReadsAsReplacement) {
  FieldRig rig(8);
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(5000);
  rig.field->SetText("a\xF0\x9F\x98\x80z");
  ASSERT_EQ(rig.field->TextLength(), 3);
  EXPECT_EQ(rig.field->GetAt(1), 0xFFFD);
  EXPECT_EQ(rig.field->CalcXPos(0, 3, true), 300);
  EXPECT_EQ(rig.Text(), "a\xEF\xBF\xBDz");
}

// An editable field counts an empty last line for its height and scroll limit; a read-only
// field does not. A field whose text fits has the scroll limit 0 (maxscroll 1).
TEST(TextLayoutTest, EmptyLastLineCountsOnlyWhenEditable) {
  for (bool readOnly : {true, false}) {
    FieldRig rig;
    ASSERT_TRUE(rig.loaded && rig.field);
    RichEdit& field = *rig.field;
    field.SetFlags(RichEdit::kMultiline | (readOnly ? RichEdit::kReadOnly : 0));
    rig.Bounds(5000, 2 * kLineHeight);
    field.SetText("a\nb\n");
    ASSERT_EQ(field.LineCount(), 3);
    EXPECT_EQ(field.CalcTextHeight(), (readOnly ? 2 : 3) * kLineHeight) << readOnly;
    EXPECT_EQ(field.CalcMaxVScrollIndex(), readOnly ? 0 : 1) << readOnly;
    EXPECT_EQ(field.CalcMaxVScroll(), readOnly ? 0 : kLineHeight) << readOnly;
  }
}

// One format and one paragraph format: every line is the single font's height; a second
// character format ends the shortcut.
TEST(TextLayoutTest, SingleFontHeight) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  rig.Bounds(5000);
  field.SetText("ab\ncd");
  EXPECT_EQ(field.GetSingleFontHeight(), kLineHeight);
  EXPECT_EQ(field.CalcLineY(2), 2 * kLineHeight);
  EXPECT_EQ(field.CalcLineFromY(kLineHeight + 1), 1);
  PlatformECharFormat other(rig.text.player->MainAllocator());
  other.Init("Grid", -2048, 0, {0, 0, 0, 0xFF}, 8);
  ASSERT_EQ(field.FindCharFormat(other), 1);
  EXPECT_EQ(field.GetSingleFontHeight(), 0);
}

// Horizontal scrolling: a wrapping field never scrolls; a field without wrap scrolls by
// the text's excess plus a page when editable.
TEST(TextLayoutTest, HorizontalScrollLimits) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  field.SetFlags(RichEdit::kReadOnly);
  rig.Bounds(1000);
  field.SetText("aaaaaaaaaaaaaaa");  // 1500 wide
  EXPECT_EQ(field.CalcTextWidth(), 1500);
  EXPECT_EQ(field.CalcMaxHScroll(), 500);
  field.SetHScroll(9999);
  EXPECT_EQ(field.hScroll(), 500);
  field.SetFlags(0);
  EXPECT_EQ(field.CalcMaxHScroll(), 500 + 250);
  field.SetFlags(RichEdit::kWordWrap);
  EXPECT_EQ(field.CalcMaxHScroll(), 0);
  field.SetHScroll(100);
  EXPECT_EQ(field.hScroll(), 0);
}

// The caret follows: below the visible lines it scrolls them up, left of the view it
// pages back.
TEST(TextLayoutTest, CaretFollow) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  field.SetFlags(RichEdit::kMultiline);
  rig.Bounds(1000, 2 * kLineHeight);
  field.SetText("a\nb\nc\nd");
  field.SetSelection(6, 6);
  field.FindCursor();
  EXPECT_EQ(field.VScrollIndex(), 2);
  field.SetSelection(0, 0);
  field.FindCursor();
  EXPECT_EQ(field.VScrollIndex(), 0);
  field.SetText("aaaaaaaaaaaaaaaaaaaa");  // 2000 wide
  field.SetSelection(20, 20);
  field.FindCursor();
  // p = 2000 >= 996: the scroll grows by pages of 250 until the caret is in view.
  EXPECT_EQ(field.hScroll(), 250 * ((3 - 1000 + 2000 + 250) / 250));
}

// A megabyte of text wraps into lines of the field's width and measures without fault.
TEST(TextLayoutTest, MegabyteOfTextWraps) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  field.SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap | RichEdit::kReadOnly);
  rig.Bounds(100000, 5000);
  std::string text;
  while (text.size() < (size_t(1) << 20)) text += "aaaaaaaaa ";
  field.SetText(text.c_str());
  EXPECT_EQ(field.TextLength(), int32_t(text.size()));
  // 10 words of 950 twips and a space each fit a line of 100000: 105 words.
  EXPECT_EQ(rig.LineText(0).size(), size_t(1050));
  EXPECT_EQ(field.LineCount(), int32_t((text.size() + 1049) / 1050));
  EXPECT_EQ(field.CalcMaxVScrollIndex(), field.LineCount() - 5);
}

}  // namespace

// Wrapping inserts lines; that is the layout's own work and leaves it valid, so a field moved
// by its transform alone is not laid out again at every draw. A change from outside still
// asks for a layout.
TEST(TextLayoutTest, WrappingLeavesTheLayoutValidAndAMoveKeepsIt) {
  using Lines = std::vector<std::u16string>;
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  field.SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap);
  rig.Bounds(450);
  field.SetText("aaaa bbbb cccc dddd");
  const Lines wrapped{u"aaaa ", u"bbbb ", u"cccc ", u"dddd"};
  EXPECT_EQ(rig.Lines(), wrapped);
  EXPECT_FALSE(field.layout().NeedsLayout());
  field.SetTransform(MATRIX{0x10000, 0, 0, 0x10000, 60, 80});
  EXPECT_FALSE(field.layout().NeedsLayout());
  EXPECT_EQ(rig.Lines(), wrapped);
  field.SetWordWrap(false);
  EXPECT_TRUE(field.layout().NeedsLayout());
  field.layout().LayoutText(0, 0);
  EXPECT_EQ(rig.Lines(), (Lines{u"aaaa bbbb cccc dddd"}));
  EXPECT_FALSE(field.layout().NeedsLayout());
}
