// Pointer input in a field: selection by pressing and dragging, double clicks that select
// a word, drag scrolling while the pointer is outside the text, and links pressed on release.
#include "core/text/FieldEditor.h"

#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"

namespace {

// Button downs at one point closer than this (milliseconds) make a double click.
constexpr uint32_t kDoubleClickTime = 250;
// Drag scrolling moves at most once per this many milliseconds.
constexpr uint32_t kAutoScrollInterval = 100;

}  // namespace

uint32_t FieldEditor::Now() const {
  TextFieldHost* host = field_.FieldHost();
  return host ? host->ClockTime() : 0;
}

bool FieldEditor::PosToRowCol(int32_t x, int32_t y, int32_t& row, int32_t& col) {
  row = 0;
  col = 0;
  const int32_t lineCount = text_.LineCount();
  if (lineCount == 0) return false;
  FieldLayout& layout = field_.layout();
  const FieldView& view = field_.view();
  const int64_t below = int64_t(y) - layout.OriginY();
  int64_t top = 0;
  // A complex line scrolled to one of its later rows starts above the text's top.
  int32_t scrolledRow = 0;
  layout.CalcVisualRowOffset(view.VScrollIndex(), row, scrolledRow);
  if (scrolledRow > 0) {
    ELineMetrics rowMetrics;
    layout.CalcRowMetrics(FieldLayout::VisualRow{row, 0}, &rowMetrics);
    top = -int64_t(rowMetrics.height) * scrolledRow;
  }
  for (int32_t i = row; i < lineCount; ++i) {
    ELineMetrics m;
    layout.CalcLineMetrics(i, &m);
    row = i;
    if (below < top + m.height) break;
    top += m.height;
  }
  const int32_t fieldX = int32_t(int64_t(x) - layout.OriginX() + view.hScroll());
  const int32_t visible = text_.Line(row)->VisibleCount();
  int32_t c = layout.CalcPosFromX(row, fieldX, false);
  if (c > visible) c = visible;
  if (c > 0) {
    const int32_t left = layout.CalcXPos(row, c - 1, false);
    const int32_t right = layout.CalcXPos(row, c, false);
    if (fieldX < left + (right - left) / 2) --c;
  }
  col = c < 0 ? 0 : c;
  return true;
}

// The word around the index: from the break before it to the break after it, without a
// trailing hyphen, space or line break.
void FieldEditor::SelectWordAt(int32_t index) {
  int32_t start = index < text_.TextLength() ? index : text_.TextLength();
  while (start > 0 && !WordBreakOK_Index(start - 1)) --start;
  int32_t end = start;
  while (end < text_.TextLength() && !WordBreakOK_Index(end)) ++end;
  if (end < text_.TextLength()) {
    const uint16_t c = text_.GetAt(end);
    if (c != '-' && c != ' ' && !ELine::IsBreak(c)) ++end;
  }
  SetSel(start, end, true);
}

void FieldEditor::TrackTo(const SPOINT& point) {
  int32_t row = 0, col = 0;
  if (!PosToRowCol(point.x, point.y, row, col)) return;
  const int32_t at = text_.RowColToIndex(row, col);
  SetSel(selStart_, at, true);
  field_.view().NotifyScroller();
}

void FieldEditor::DoMouse(int32_t x, int32_t y, int kind, bool shift) {
  if (kind == RichEdit::kMouseIgnored) return;
  const FieldLayout& layout = field_.layout();
  if (kind == RichEdit::kMouseUp) {
    SPOINT at;
    layout.MapToField(x, y, at);
    const bool imageHit = field_.images().GetImageUnderMouse(at) != nullptr;
    FieldStyleSheet& links = field_.styleSheet();
    const char* target = nullptr;
    if (const char* url = links.AnchorFromPos(at.x, at.y, target)) links.OnAnchorPressed(url, target);
    if (imageHit && !tracking_) return;
  }
  if (!field_.IsSelectable()) return;
  SPOINT point;
  layout.MapToField(x, y, point);
  const bool buttonDown = (kind == RichEdit::kMouseDown && !tracking_) || kind == RichEdit::kMouseDoubleClick;
  if (buttonDown) {
    const uint32_t now = Now();
    const bool samePoint = x == lastMousePoint_.x && y == lastMousePoint_.y;
    const bool quick = mouseTimeKnown_ && ((now - lastMouseTime_) & TextFieldHost::kClockMask) < kDoubleClickTime;
    lastMouseTime_ = now;
    mouseTimeKnown_ = true;
    lastMousePoint_ = {x, y};
    if (samePoint && quick) {
      // A third press does not make another double click.
      mouseTimeKnown_ = false;
      SelectWordAt(selEnd_);
      return;
    }
  }
  // Without tracking, drags and releases (a double click's release) leave the selection.
  const bool follows = kind == RichEdit::kMouseDrag || kind == RichEdit::kMouseUp || kind == RichEdit::kMouseScrollStep;
  if (follows && !tracking_) return;
  if (kind == RichEdit::kMouseUp) {
    tracking_ = false;
    TrackTo(point);
    return;
  }
  if (buttonDown && !tracking_) {
    tracking_ = true;
    lastAutoScrollTime_ = Now();
    int32_t row = 0, col = 0;
    if (!shift && PosToRowCol(point.x, point.y, row, col)) selStart_ = text_.RowColToIndex(row, col);
  }
  TrackTo(point);
}

bool FieldEditor::AutoScroll(int32_t x, int32_t y) {
  if (!tracking_ || !field_.IsSelectable()) return false;
  const FieldLayout& layout = field_.layout();
  SPOINT point;
  layout.MapToField(x, y, point);
  const int32_t originX = layout.OriginX(), originY = layout.OriginY();
  const bool above = point.y<originY, below = point.y> originY + layout.TextHeight();
  const bool left = point.x<originX, right = point.x> originX + layout.TextWidth();
  if (!above && !below && !left && !right) return false;
  const uint32_t now = Now();
  if (((now - lastAutoScrollTime_) & TextFieldHost::kClockMask) < kAutoScrollInterval) return false;
  FieldView& view = field_.view();
  int32_t vScroll = view.VScrollIndex();
  int32_t hScroll = view.hScroll();
  bool moved = false;
  if (above && vScroll > 0) {
    --vScroll;
    moved = true;
  } else if (below && vScroll < view.CalcMaxVScrollIndex()) {
    ++vScroll;
    moved = true;
  }
  view.SetScrollPosition(vScroll, hScroll);
  if (!(field_.flags() & RichEdit::kWordWrap)) {
    const int32_t page = view.GetHScrollPageSize();
    const int32_t before = hScroll;
    if (left) hScroll = hScroll > page ? hScroll - page : 0;
    if (right) {
      const int32_t most = view.CalcMaxHScroll();
      hScroll = hScroll + page < most ? hScroll + page : most;
    }
    view.SetScrollPosition(vScroll, hScroll);
    moved = moved || hScroll != before;
  }
  if (!moved) return false;
  lastAutoScrollTime_ = now;
  DoMouse(x, y, RichEdit::kMouseScrollStep);
  field_.Modify();
  return true;
}
