// Removing and replacing a field's characters: from the shared buffer of plain text or
// from the lines of HTML text, the Delete and Backspace keys, and replacement by script or
// by the host.
#include "core/text/RichEdit.h"

#include "core/display/SObject.h"
#include "foundation/Allocator.h"

#include <cstring>

bool RichEdit::InlineDelete(int32_t from, int32_t to) {
  if (!MakeBufferWhole()) return false;
  int32_t row = 0, col = 0;
  IndexToRowCol(from, row, col);
  const int32_t length = textLength_;
  const int32_t newLength = length - (to - from);
  std::memmove(buffer_ + from, buffer_ + to, sizeof(EChar) * size_t(length - to));
  std::memset(buffer_ + newLength, 0, sizeof(EChar) * size_t(length - newLength));
  EChar* old = buffer_;
  if (bufferCapacity_ - newLength > kBufferSpare) {
    // A buffer that would keep more than its spare shrinks; when that fails it stays as is.
    const int32_t capacity = newLength + kBufferSpare;
    auto* smaller = static_cast<EChar*>(AllocatorAlloc(allocator_, sizeof(EChar) * size_t(capacity)));
    if (smaller) {
      if (newLength) std::memcpy(smaller, buffer_, sizeof(EChar) * size_t(newLength));
      buffer_ = smaller;
      bufferCapacity_ = capacity;
    }
  }
  RepointLinesFrom(row, old, newLength);
  if (old != buffer_) AllocatorFree(old);
  PrelayoutText(row, 0);
  RelayoutAfterEdit(row);
  return true;
}

bool RichEdit::Delete(int32_t from, int32_t to, bool typed) {
  (void)typed;
  if (from < 0) from = 0;
  if (to > textLength_) to = textLength_;
  if (from >= to) return false;
  if (plainText_) {
    if (!InlineDelete(from, to)) return false;
  } else {
    int32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
    IndexToRowCol(from, firstRow, firstCol);
    IndexToRowCol(to, lastRow, lastCol);
    if (firstRow == lastRow) {
      lines_[firstRow]->Delete(firstCol, lastCol - firstCol);
    } else {
      lines_[firstRow]->Delete(firstCol, lines_[firstRow]->count - firstCol);
      if (lastRow < lineCount_) lines_[lastRow]->Delete(0, lastCol);
      DeleteLines(firstRow + 1, lastRow - 1);
    }
    RelayoutAfterEdit(firstRow);
  }
  if (selStart_ > textLength_) selStart_ = textLength_;
  if (selEnd_ > textLength_) selEnd_ = textLength_;
  return true;
}

bool RichEdit::DeleteSelection() {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (from == to) return false;
  const bool deleted = Delete(from, to, false);
  if (deleted) selStart_ = selEnd_ = from;
  return deleted;
}

void RichEdit::DeleteKey(bool typed) {
  if (IsReadOnly()) return;
  if (DeleteSelection()) return;
  Delete(selEnd_, selEnd_ + 1, typed);
}

void RichEdit::Backspace(bool typed) {
  if (IsReadOnly()) return;
  if (DeleteSelection()) return;
  const int32_t caret = selEnd_;
  if (caret <= 0) return;
  if (Delete(caret - 1, caret, typed)) selStart_ = selEnd_ = caret - 1;
}

void RichEdit::ReplaceText(int32_t from, int32_t to, const uint16_t* text, int32_t count) {
  if (!text || count < 0) return;
  if (from < 0) from = 0;
  if (to > textLength_) to = textLength_;
  if (from > to) from = to;
  int32_t charFormat = 0, paraFormat = 0;
  EChar first{0, 0, 0};
  if (from < to && GetAt(from, first)) {
    charFormat = first.charFormat;
    paraFormat = first.paraFormat;
  } else if (GetInsertionFormatIndices(charFormat, paraFormat) < 0) {
    return;
  }
  const int32_t anchor = selStart_, caret = selEnd_;
  selStart_ = from;
  selEnd_ = to;
  InsertWideString(text, count, charFormat, paraFormat, false, false);
  // The selection stays where it was, inside the new text.
  selStart_ = anchor < textLength_ ? anchor : textLength_;
  selEnd_ = caret < textLength_ ? caret : textLength_;
}

void RichEdit::ReplaceText(int32_t from, int32_t to, const char* text, int32_t length) {
  int32_t n = 0;
  uint16_t* units = WideFromContentText(text, length, n);
  if (!units) return;
  ReplaceText(from, to, units, n);
  AllocatorFree(units);
}
