// Pointer input in a field on the fake host's clock: pressing and dragging select, two
// presses at one point closer than 250 ms select a word, and dragging outside the text
// scrolls it a step per 100 ms toward the pointer.
#include "FieldRig.h"

#include <gtest/gtest.h>

namespace {

using fieldrig::FieldRig;

// The rig's field is a twentieth of the device: a pixel is 20 twips; the Grid font's
// lower-case letters are 5 pixels wide and a line is 50 pixels high.
constexpr int32_t kPixel = 20;

class FieldPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.loaded && rig.field);
    field = rig.field.get();
  }
  void At(uint32_t ms) { rig.text.host.SetTime(ms); }
  void Mouse(int32_t x, int32_t y, int kind, uint32_t ms) {
    At(ms);
    field->DoMouse(x, y, kind);
  }

  FieldRig rig;
  RichEdit* field = nullptr;
};

TEST_F(FieldPointer, PressAndDragSelect) {
  rig.Bounds(20000);
  field->SetText("hello world");
  Mouse(6, 10, RichEdit::kMouseDown, 1000);
  EXPECT_TRUE(field->IsTrackingMouse());
  EXPECT_EQ(field->SelectionAnchor(), 1);
  EXPECT_EQ(field->Caret(), 1);
  // Left of the middle of a character the column is the one before it.
  Mouse(24, 10, RichEdit::kMouseDrag, 1100);
  EXPECT_EQ(field->Caret(), 5);
  Mouse(26, 10, RichEdit::kMouseDrag, 1150);
  EXPECT_EQ(field->Caret(), 5) << "left of the middle of the space";
  Mouse(28, 10, RichEdit::kMouseUp, 1200);
  EXPECT_FALSE(field->IsTrackingMouse());
  EXPECT_EQ(field->SelectionAnchor(), 1);
  EXPECT_EQ(field->Caret(), 6);
  // Without tracking a drag changes nothing.
  Mouse(2, 10, RichEdit::kMouseDrag, 1300);
  EXPECT_EQ(field->Caret(), 6);
  Mouse(2, 10, RichEdit::kMouseIgnored, 1400);
  EXPECT_FALSE(field->IsTrackingMouse());
  // Shift keeps the anchor.
  At(5000);
  field->DoMouse(40, 10, RichEdit::kMouseDown, true);
  EXPECT_EQ(field->SelectionAnchor(), 1);
  EXPECT_EQ(field->Caret(), 9);
}

TEST_F(FieldPointer, DoubleClickIsTwoPressesCloserThan250Ms) {
  rig.Bounds(20000);
  struct Case {
    uint32_t gap;
    int32_t secondX;
    int32_t anchor, caret;
  };
  // The word around the caret; a press later or elsewhere only moves the caret.
  uint32_t start = 0;
  for (Case c : {Case{249, 10, 0, 5}, Case{250, 10, 2, 2}, Case{100, 11, 2, 2}, Case{0, 10, 0, 5}}) {
    field->SetText("hello world");
    start += 10000;
    Mouse(10, 10, RichEdit::kMouseDown, start);
    Mouse(10, 10, RichEdit::kMouseUp, start + 10);
    Mouse(c.secondX, 10, RichEdit::kMouseDown, start + c.gap);
    Mouse(c.secondX, 10, RichEdit::kMouseUp, start + c.gap + 10);
    EXPECT_EQ(field->SelectionAnchor(), c.anchor) << c.gap;
    EXPECT_EQ(field->Caret(), c.caret) << c.gap;
  }
  // The word stops before a hyphen and after nothing else.
  field->SetText("ab-cd ef");
  Mouse(41, 10, RichEdit::kMouseDown, 50000);
  Mouse(41, 10, RichEdit::kMouseUp, 50010);
  Mouse(41, 10, RichEdit::kMouseDown, 50100);
  EXPECT_EQ(field->SelectionAnchor(), 6);
  EXPECT_EQ(field->Caret(), 8);
  field->SetSel(0, 0);
  Mouse(6, 10, RichEdit::kMouseDown, 60000);
  Mouse(6, 10, RichEdit::kMouseUp, 60010);
  Mouse(6, 10, RichEdit::kMouseDown, 60100);
  EXPECT_EQ(field->SelectionAnchor(), 0);
  EXPECT_EQ(field->Caret(), 2);
}

// The clock wraps at 2^31: presses on both sides of the wrap are still 100 ms apart.
TEST_F(FieldPointer, DoubleClickAcrossTheClockWrap) {
  rig.Bounds(20000);
  field->SetText("hello world");
  Mouse(10, 10, RichEdit::kMouseDown, 0x7FFFFFF0u);
  Mouse(10, 10, RichEdit::kMouseUp, 0x7FFFFFF8u);
  Mouse(10, 10, RichEdit::kMouseDown, 0x80000054u);
  EXPECT_EQ(field->SelectionAnchor(), 0);
  EXPECT_EQ(field->Caret(), 5);
}

TEST_F(FieldPointer, DragScrollingStepsEvery100Ms) {
  field->SetFlags(RichEdit::kMultiline);
  rig.Bounds(20000, 2 * fieldrig::kLineHeight);
  field->SetText("l0\nl1\nl2\nl3\nl4\nl5");
  ASSERT_EQ(field->MaxVScrollIndex(), 4);
  Mouse(1, 1, RichEdit::kMouseDown, 1000);
  const int32_t below = 3 * fieldrig::kLineHeight / kPixel;
  struct Step {
    uint32_t ms;
    int32_t y;
    bool moved;
    int32_t scroll;
  };
  for (Step s :
       {Step{1000, below, false, 0}, Step{1099, below, false, 0}, Step{1100, below, true, 1},
        Step{1150, below, false, 1}, Step{1199, below, false, 1}, Step{1200, below, true, 2}, Step{1300, 10, false, 2},
        Step{1400, -10, true, 1}, Step{1500, -10, true, 0}, Step{1600, -10, false, 0}}) {
    At(s.ms);
    EXPECT_EQ(field->AutoScroll(1, s.y), s.moved) << s.ms;
    EXPECT_EQ(field->VScrollIndex(), s.scroll) << s.ms;
  }
  // The selection followed the pointer while the text scrolled.
  EXPECT_EQ(field->SelectionAnchor(), 0);
  for (int i = 0; i < 4; ++i) {
    At(1700 + 100 * uint32_t(i));
    field->AutoScroll(1, below);
  }
  EXPECT_EQ(field->VScrollIndex(), 4);
  EXPECT_EQ(field->Caret(), field->CharIndexForStartOfLine(5)) << "below the last line, at its left";
  Mouse(1, below, RichEdit::kMouseUp, 2200);
  At(2400);
  EXPECT_FALSE(field->AutoScroll(1, -10)) << "no longer tracking";
}

// Without word wrap the text scrolls sideways a page (a quarter of the width) per step.
TEST_F(FieldPointer, DragScrollingSideways) {
  rig.Bounds(1000);
  field->SetText(std::string(40, 'a').c_str());
  Mouse(1, 1, RichEdit::kMouseDown, 0);
  At(100);
  EXPECT_TRUE(field->AutoScroll(100, 1));
  EXPECT_EQ(field->hScroll(), 250);
  At(200);
  EXPECT_TRUE(field->AutoScroll(-5, 1));
  EXPECT_EQ(field->hScroll(), 0);
  field->SetWordWrap(true);
  At(300);
  EXPECT_FALSE(field->AutoScroll(100, 1)) << "wrapped text does not scroll sideways";
}

// A field that cannot be selected ignores the pointer.
TEST_F(FieldPointer, NotSelectableFieldIgnoresPresses) {
  rig.Bounds(20000);
  field->SetText("hello");
  field->SetFlags(RichEdit::kNoSelect);
  Mouse(10, 10, RichEdit::kMouseDown, 100);
  EXPECT_FALSE(field->IsTrackingMouse());
  EXPECT_EQ(field->Caret(), 0);
}

}  // namespace
