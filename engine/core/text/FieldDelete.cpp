// Removing and replacing a field's characters: from the shared buffer of plain text or
// from the lines of HTML text, the Delete and Backspace keys, and replacement by script or
// by the host.
#include "core/text/FieldEditor.h"

#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"

// Cuts a character range out of a field and lays out again from the first row touched. The keys
// and DeleteSelection go through Delete, which clamps the range, removes inline images, then edits
// either the shared plain buffer or the separate lines, and last pulls the selection back inside
// the text. ReplaceText takes another way: it lends its range to the selection and lets
// InsertWideString put the new text there.
bool FieldEditor::InlineDelete(int32_t from, int32_t to) {
  int32_t row = 0;
  if (!text_.RemoveFromBuffer(from, to, row)) return false;
  field_.layout().PrelayoutText(row, 0);
  RelayoutAfterEdit(row);
  return true;
}

// The range is half open and clamped to the text: with 5 characters, 3 to 9 removes characters 3
// and 4. An empty range returns false and changes nothing.
bool FieldEditor::Delete(int32_t from, int32_t to, bool typed) {
  (void)typed;
  if (from < 0) from = 0;
  if (to > text_.TextLength()) to = text_.TextLength();
  if (from >= to) return false;
  // Inline images go with the text they sit in (unless a host composition holds them).
  field_.images().DeleteImages(from, to);
  if (text_.IsPlainTextMode()) {
    if (!InlineDelete(from, to)) return false;
  } else {
    int32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
    // Both ends are turned into rows and columns before any line changes, as the first deletion
    // would shift the indices.
    text_.IndexToRowCol(from, firstRow, firstCol);
    text_.IndexToRowCol(to, lastRow, lastCol);
    if (firstRow == lastRow) {
      text_.Line(firstRow)->Delete(firstCol, lastCol - firstCol);
    } else {
      text_.Line(firstRow)->Delete(firstCol, text_.Line(firstRow)->count - firstCol);
      if (lastRow < text_.LineCount()) text_.Line(lastRow)->Delete(0, lastCol);
      // The whole lines between go last, so that lastRow still names the right line above. From
      // row 1 to row 3 this removes row 2; for neighbouring rows the range is empty.
      text_.DeleteLines(firstRow + 1, lastRow - 1);
    }
    RelayoutAfterEdit(firstRow);
  }
  // The selection is only cut to the new length, not moved with the text; callers that want the
  // caret at the cut set it themselves.
  if (selStart_ > text_.TextLength()) selStart_ = text_.TextLength();
  if (selEnd_ > text_.TextLength()) selEnd_ = text_.TextLength();
  return true;
}

bool FieldEditor::DeleteSelection() {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (from == to) return false;
  const bool deleted = Delete(from, to, false);
  if (deleted) selStart_ = selEnd_ = from;
  return deleted;
}

void FieldEditor::DeleteKey(bool typed) {
  if (field_.IsReadOnly()) return;
  if (DeleteSelection()) return;
  // With the caret at the end of the text the clamped range is empty, so nothing happens.
  Delete(selEnd_, selEnd_ + 1, typed);
}

void FieldEditor::Backspace(bool typed) {
  if (field_.IsReadOnly()) return;
  if (DeleteSelection()) return;
  const int32_t caret = selEnd_;
  if (caret <= 0) return;
  if (Delete(caret - 1, caret, typed)) selStart_ = selEnd_ = caret - 1;
}

void FieldEditor::ReplaceText(int32_t from, int32_t to, const uint16_t* text, int32_t count) {
  if (!text || count < 0) return;
  if (from < 0) from = 0;
  if (to > text_.TextLength()) to = text_.TextLength();
  // A start beyond the end becomes an insertion at the end of the range.
  if (from > to) from = to;
  int32_t charFormat = 0, paraFormat = 0;
  EChar first{0, 0, 0};
  // New text takes the formats of the first character it replaces; a pure insertion takes the
  // insertion format instead.
  if (from < to && text_.GetAt(from, first)) {
    charFormat = first.charFormat;
    paraFormat = first.paraFormat;
  } else if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) {
    return;
  }
  const int32_t anchor = selStart_, caret = selEnd_;
  // InsertWideString is given no range, so the range is passed to it as the selection.
  selStart_ = from;
  selEnd_ = to;
  InsertWideString(text, count, charFormat, paraFormat, false, false);
  // The selection stays where it was, inside the new text.
  selStart_ = anchor < text_.TextLength() ? anchor : text_.TextLength();
  selEnd_ = caret < text_.TextLength() ? caret : text_.TextLength();
}

void FieldEditor::ReplaceText(int32_t from, int32_t to, const char* text, int32_t length) {
  int32_t n = 0;
  uint16_t* units = text_.WideFromContentText(text, length, n);
  if (!units) return;
  ReplaceText(from, to, units, n);
  AllocatorFree(units);
}
