// Scrolling a field: the vertical limit in whole lines and the horizontal one in pages of a
// quarter field, the caret-follow rule, and the "onScroller" reports to script.
#include "core/text/FieldView.h"

#include "core/text/FieldLayout.h"
#include "core/text/RichEdit.h"

namespace {

constexpr int kVersionScrollerEvents = 6;
// Keeps the page above 0 in very narrow fields, as FindCursor divides by it.
constexpr int32_t kMinHScrollPage = 16;

}  // namespace

FieldView::FieldView(RichEdit& field) : field_(field), text_(field.text()) {}

FieldLayout& FieldView::layout() const { return field_.layout(); }

int32_t FieldView::GetVScrollOffset() { return layout().CalcRowY(vScroll_); }

// Scroll indexes count visual lines: in a field of complex script a line the host cut into
// rows scrolls a row at a time.
int32_t FieldView::CalcVisibleLines() {
  const int32_t height = layout().TextHeight();
  int64_t above = 0;
  int32_t visible = 0;
  FieldLayout::VisualRow at{0, 0};
  if (layout().CalcVisualRowOffset(vScroll_, at.line, at.row)) {
    do {
      ELineMetrics m;
      layout().CalcRowMetrics(at, &m);
      // The last row needs room for its ascent and descent but not its leading: with rows of 10
      // plus 2 leading, a height of 34 shows three rows although they take 36.
      if (above + m.ascent + m.descent > height) break;
      above += m.height;
      ++visible;
    } while (layout().NextRow(at));
  }
  // At least one, so that FindCursor never scrolls past the caret's own row when that row is
  // taller than the field.
  return visible > 0 ? visible : 1;
}

// Walks up from the last row and returns the topmost row from which everything below still fits. A
// last row that does not fit by itself is still the limit, so it can be reached.
int32_t FieldView::CalcMaxVScrollIndex() {
  const int32_t height = layout().TextHeight();
  int32_t last = text().LineCount() - 1;
  if (field_.IsReadOnly() && text().HasEmptyLastLine()) --last;
  if (last < 0) return 0;
  FieldLayout::VisualRow at{last, layout().RowsIn(last) - 1};
  int32_t index = layout().RowOfLine(last) + at.row;
  int64_t taken = 0;
  int32_t first = index;
  do {
    ELineMetrics m;
    layout().CalcRowMetrics(at, &m);
    if (taken + m.ascent + m.descent > height) break;
    taken += m.height;
    first = index--;
  } while (layout().PrevRow(at));
  return first;
}

void FieldView::SetVScrollIndex(int32_t index) {
  const int32_t most = CalcMaxVScrollIndex();
  vScroll_ = index < 0 ? 0 : index > most ? most : index;
}

int32_t FieldView::CalcMaxVScroll() {
  const int64_t excess = int64_t(layout().CalcTextHeight()) - layout().TextHeight();
  return excess > 0 ? int32_t(excess) : 0;
}

void FieldView::SetVScroll(int32_t y) {
  // The limit in y and the limit in rows are rounded differently, so a y at the end goes straight
  // to the last index instead of through the row lookup.
  if (y >= CalcMaxVScroll()) {
    vScroll_ = CalcMaxVScrollIndex();
    return;
  }
  SetVScrollIndex(layout().CalcRowFromY(y));
}

int32_t FieldView::GetHScrollPageSize() const {
  const int32_t page = layout().TextWidth() / 4;
  return page > kMinHScrollPage ? page : kMinHScrollPage;
}

int32_t FieldView::CalcMaxHScroll() {
  if (field_.flags() & RichEdit::kWordWrap) return 0;
  // An editable field can scroll one page beyond its widest line.
  const int64_t page = field_.IsReadOnly() ? 0 : GetHScrollPageSize();
  const int64_t excess = int64_t(layout().CalcTextWidth()) + page - layout().TextWidth();
  return excess > 0 ? int32_t(excess) : 0;
}

void FieldView::SetHScroll(int32_t x) {
  const uint32_t flags = field_.flags();
  // The script flag lifts this pin, but a wrapped field still ends at 0, because CalcMaxHScroll
  // gives it no range.
  if (!(flags & RichEdit::kScriptHScroll) && ((flags & RichEdit::kNoSelect) || (flags & RichEdit::kWordWrap))) {
    hScroll_ = 0;
    return;
  }
  const int32_t most = CalcMaxHScroll();
  hScroll_ = x < 0 ? 0 : x > most ? most : x;
}

void FieldView::ClampScroll() {
  const int32_t maxIndex = CalcMaxVScrollIndex();
  if (vScroll_ > maxIndex) vScroll_ = maxIndex;
  if (vScroll_ < 0) vScroll_ = 0;
  const int32_t maxH = CalcMaxHScroll();
  if (hScroll_ > maxH) hScroll_ = maxH;
  if (hScroll_ < 0) hScroll_ = 0;
}

void FieldView::FindCursor() {
  int32_t row = 0, col = 0;
  text().IndexToRowCol(field_.editor().Caret(), row, col);
  if (row >= text().LineCount()) row = text().LineCount() - 1;
  if (row < 0) return;
  // A complex line's caret row is not known: its first row is kept in view.
  const int32_t visualRow = layout().RowOfLine(row);
  // A caret above the view becomes the top row; one below it becomes the last visible row. The
  // visible count is taken after the upward move, since rows may differ in height.
  if (visualRow < vScroll_) vScroll_ = visualRow;
  const int32_t visible = CalcVisibleLines();
  if (visualRow >= vScroll_ + visible) vScroll_ = visualRow - visible + 1;
  if (field_.flags() & RichEdit::kWordWrap) return;
  const int32_t width = layout().TextWidth();
  const int64_t p = int64_t(layout().CalcXPos(row, col, false)) - hScroll_;
  const int64_t page = GetHScrollPageSize();
  if (text().DefaultParaFormat().align != EParaFormat::kRight && p >= width - 4) {
    // Moves by whole pages: with width 100, page 25 and p 130, (3 - 100 + 130 + 25) / 25 = 2
    // pages, which brings the caret to 80.
    hScroll_ = int32_t(hScroll_ + page * ((3 - width + p + page) / page));
  } else if (p < 0) {
    // Rounds up to whole pages: p -30 with page 25 gives 54 / 25 = 2 pages and puts the caret at
    // 20.
    hScroll_ = int32_t(hScroll_ - page * ((page - p - 1) / page));
  }
  if (hScroll_ < 0) hScroll_ = 0;
}

void FieldView::NotifyScroller() {
  // Images follow the scroll position in every version, so this comes before the version check.
  field_.images().PositionImages();
  if (field_.version() < kVersionScrollerEvents) return;
  const int32_t maxScroll = CalcMaxVScrollIndex();
  const int32_t maxH = CalcMaxHScroll();
  // Limits count as well as positions, so text that grows without scrolling is reported too. The
  // values are stored before queueing, so repeated calls with nothing changed queue no event.
  if (vScroll_ == reportedScroll_ && maxScroll == reportedMaxScroll_ && hScroll_ == reportedHScroll_ &&
      maxH == reportedMaxHScroll_) {
    return;
  }
  reportedScroll_ = vScroll_;
  reportedMaxScroll_ = maxScroll;
  reportedHScroll_ = hScroll_;
  reportedMaxHScroll_ = maxH;
  field_.QueueScrollerEvent();
}
