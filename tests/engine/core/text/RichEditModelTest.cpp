// The text model of a field: rows and columns of indexes, text out in the content's
// encoding with line breaks, lines and their owned or shared characters, the format
// tables and their 256-entry limit, and paragraph formats.
#include "FieldRig.h"

#include <gtest/gtest.h>

namespace {

using fieldrig::FieldRig;

TEST(RichEditModelTest, EmptyFieldHasOneEmptyLine) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field && rig.field->IsValid());
  EXPECT_EQ(rig.field->LineCount(), 1);
  EXPECT_EQ(rig.field->LineLength(0), 0);
  int32_t row = -1, col = -1;
  rig.field->IndexToRowCol(0, row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(rig.Text(), "");
}

// Everything a field keeps comes from its player's side: without one it is not made, and
// what is asked of it answers empty.
TEST(RichEditModelTest, FieldWithoutPlayerIsNotMade) {
  RichEdit field(nullptr, nullptr, 8);
  EXPECT_FALSE(field.IsValid());
  EXPECT_EQ(field.FieldHost(), nullptr);
  EXPECT_EQ(field.device(), nullptr);
  EXPECT_EQ(field.CalcRichEditVersion(), 9);
  EXPECT_EQ(field.Timeline(), nullptr);
}

TEST(RichEditModelTest, IndexesToRowsAndColumns) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(10000);
  rig.field->SetText("ab\ncd\n");
  ASSERT_EQ(rig.field->LineCount(), 3);
  struct Case {
    int32_t index, row, col;
  };
  // The index after a final break maps to the empty row after it.
  for (Case c : {Case{0, 0, 0}, Case{2, 0, 2}, Case{3, 1, 0}, Case{5, 1, 2}, Case{6, 2, 0}, Case{99, 2, 0}}) {
    int32_t row = -1, col = -1;
    rig.field->IndexToRowCol(c.index, row, col);
    EXPECT_EQ(row, c.row) << c.index;
    EXPECT_EQ(col, c.col) << c.index;
  }
  rig.field->SetText("ab\ncd");
  int32_t row = -1, col = -1;
  rig.field->IndexToRowCol(99, row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  // Columns stop before a line's break; a bad row is index 0.
  EXPECT_EQ(rig.field->RowColToIndex(0, 9), 2);
  EXPECT_EQ(rig.field->RowColToIndex(1, 1), 4);
  EXPECT_EQ(rig.field->RowColToIndex(7, 1), 0);
  EXPECT_EQ(rig.field->LineLength(7), -1);
}

// A CR before an LF is left out; a CR alone still ends its line and becomes the newline.
TEST(RichEditModelTest, TextOutDropsTheCarriageReturnOfAPair) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  rig.Bounds(10000);
  struct Case {
    const char* in;
    const char* newline;
    const char* out;
  };
  for (Case c : {Case{"a\r\nb", nullptr, "a\nb"}, Case{"a\r\nb", "\r", "a\rb"}, Case{"a\rb", nullptr, "a\nb"},
                 Case{"a\nb\r", "<br>", "a<br>b<br>"}, Case{"\xC3\xA9t\xC3\xA9", nullptr, "\xC3\xA9t\xC3\xA9"}}) {
    rig.field->SetText(c.in);
    EXPECT_EQ(rig.Text(c.newline), c.out) << c.in;
  }
  rig.field->SetText("a\r\nb");
  char* buffer = rig.field->GetBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(buffer, "a\rb");
  AllocatorFree(buffer);
  uint16_t wide[8];
  EXPECT_EQ(rig.field->CopyWideText(wide, 8, 0, 4), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"a\nb");
  // The buffer is always terminated, even when it is too small.
  EXPECT_EQ(rig.field->CopyWideText(wide, 2, 0, 4), 1);
  EXPECT_EQ(wide[1], 0);
}

TEST(RichEditModelTest, LinesOwnOrShareTheirCharacters) {
  int32_t length = 0;
  FieldRig rig;
  ASSERT_TRUE(rig.loaded);
  Allocator* allocator = rig.text.player->MainAllocator();
  EChar shared[4] = {{'a', 0, 0}, {'b', 0, 0}, {'\n', 0, 0}, {'c', 0, 0}};
  {
    ELine line(allocator, &length);
    line.Set(shared, 3);
    EXPECT_TRUE(line.IsView());
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(line.EndsInBreak());
    EXPECT_EQ(line.VisibleCount(), 2);
    // Overwriting at a break inserts; elsewhere it replaces and may lengthen the line.
    const EChar x[2] = {{'x', 0, 0}, {'y', 0, 0}};
    ASSERT_TRUE(line.Insert(2, x, 1, true));
    EXPECT_FALSE(line.IsView());
    EXPECT_EQ(line.count, 4);
    EXPECT_EQ(line.chars[2].code, 'x');
    EXPECT_EQ(shared[2].code, '\n');
    ASSERT_TRUE(line.Insert(1, x, 2, true));
    EXPECT_EQ(line.count, 4);
    EXPECT_EQ(line.chars[1].code, 'x');
    EXPECT_EQ(line.chars[2].code, 'y');
    ASSERT_TRUE(line.Insert(3, x, 2, true));
    EXPECT_EQ(line.count, 6);
    ASSERT_TRUE(line.Insert(99, x, 1, false));
    EXPECT_EQ(line.count, 7);
    EXPECT_EQ(line.chars[6].code, 'x');
    line.Delete(4, 99);
    EXPECT_EQ(line.count, 4);
    EXPECT_EQ(length, 4);
  }
  EXPECT_EQ(length, 4);  // a line leaving does not change the field's count by itself
  // Overwriting inside a line without a break lengthens it as far as the new text reaches.
  ELine plain(allocator, &length);
  plain.Set(shared, 2);
  const EChar xy[2] = {{'x', 0, 0}, {'y', 0, 0}};
  ASSERT_TRUE(plain.Insert(1, xy, 2, true));
  EXPECT_EQ(plain.count, 3);
  EXPECT_EQ(plain.chars[0].code, 'a');
  EXPECT_EQ(plain.chars[2].code, 'y');
}

// 256 formats fill the table; unused ones are dropped to make room, and when every one is
// in use the new format is refused.
TEST(RichEditModelTest, FormatTableHoldsTwoHundredFiftySix) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded && rig.field);
  RichEdit& field = *rig.field;
  rig.Bounds(10000);
  field.SetText("a");
  ASSERT_EQ(field.CharFormatCount(), 1);
  PlatformECharFormat format(rig.text.player->MainAllocator());
  for (int i = 1; i < RichEdit::kMaxFormats; ++i) {
    format.Init("Grid", -100 - i, 0, {0, 0, 0, 0xFF}, 8);
    ASSERT_EQ(field.FindCharFormat(format), i);
  }
  // An equal format is found, not added.
  EXPECT_EQ(field.FindCharFormat(format), RichEdit::kMaxFormats - 1);
  format.Init("Grid", -5000, 0, {0, 0, 0, 0xFF}, 8);
  // Only the text's own format is in use: the others go and the new one is second.
  EXPECT_EQ(field.FindCharFormat(format), 1);
  EXPECT_EQ(field.CharFormatCount(), 2);
  EXPECT_EQ(field.GetCharFormat(0)->size, fieldrig::kSize);

  // Every character uses its own format: nothing can be dropped.
  for (int i = 2; i < RichEdit::kMaxFormats; ++i) {
    format.Init("Grid", -100 - i, 0, {0, 0, 0, 0xFF}, 8);
    ASSERT_EQ(field.FindCharFormat(format), i);
  }
  std::string text(RichEdit::kMaxFormats, 'a');
  field.SetText(text.c_str());
  for (int32_t i = 0; i < field.Line(0)->count; ++i) field.Line(0)->chars[i].charFormat = uint8_t(i);
  format.Init("Grid", -7000, 0, {0, 0, 0, 0xFF}, 8);
  EXPECT_EQ(field.FindCharFormat(format), -1);
  EXPECT_EQ(field.CharFormatCount(), RichEdit::kMaxFormats);
}

TEST(RichEditModelTest, ParagraphFormats) {
  FieldRig rig;
  ASSERT_TRUE(rig.loaded);
  Allocator* allocator = rig.text.player->MainAllocator();
  EParaFormat a(allocator), b(allocator);
  EXPECT_TRUE(a.IsDefaults());
  a.align = EParaFormat::kRight;
  EXPECT_TRUE(a.IsDefaults());  // alignment is not a default's concern
  EXPECT_FALSE(a.IsEqual(b));
  ASSERT_TRUE(b.CopyFrom(a));
  EXPECT_TRUE(a.IsEqual(b));

  ASSERT_TRUE(a.ParseTabs("10, 2x0,,7"));
  ASSERT_EQ(a.tabCount, 4);
  EXPECT_EQ(a.tabs[1], 20);
  EXPECT_EQ(a.tabs[2], 0);
  GlintString out(allocator, 16, 16);
  a.TabString(out);
  EXPECT_STREQ(out.CStr(), "10,20,0,7");
  EXPECT_FALSE(a.IsDefaults());

  // A line's own margin counts when it is larger than the paragraph's.
  b.leftMargin = 100;
  b.SetLineMargins(12, 300, 0);
  EXPECT_GE(b.lineMarginCount, 13);
  EXPECT_EQ(b.GetLeftMargin(12), 300);
  EXPECT_EQ(b.GetLeftMargin(11), 100);
  EXPECT_EQ(b.GetLeftMargin(400), 100);
  EXPECT_FALSE(b.IsDefaults());
  b.ClearLineMargins();
  b.leftMargin = 0;
  EXPECT_TRUE(b.IsDefaults());
}

}  // namespace
