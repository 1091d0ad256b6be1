// The selection of a field and the caret's movement: by character, word, line and page,
// the host's named caret positions, and the break tests word movement uses.
#include "core/text/RichEdit.h"

#include "core/CorePlayer.h"
#include "foundation/ELocal.h"

namespace {

constexpr int kSelectionLanguageVersion = 6;

}  // namespace

void RichEdit::GetSel(int32_t& from, int32_t& to) const {
  from = selStart_ < selEnd_ ? selStart_ : selEnd_;
  to = selStart_ < selEnd_ ? selEnd_ : selStart_;
}

void RichEdit::SetSel(int32_t anchor, int32_t caret, bool noScroll) {
  anchor = anchor < 0 ? 0 : anchor > textLength_ ? textLength_ : anchor;
  caret = caret < 0 ? 0 : caret > textLength_ ? textLength_ : caret;
  if (anchor == selStart_ && caret == selEnd_) return;
  selStart_ = anchor;
  selEnd_ = caret;
  if (!noScroll) FindCursor();
  if (object_) object_->Modify();
}

void RichEdit::SelectAll() {
  if (!IsSelectable()) return;
  SetSel(0, textLength_, true);
  hScroll_ = 0;
}

// The caret moves; without extend the anchor follows it.
void RichEdit::MoveCaret(int32_t caret, bool extend) { SetSel(extend ? selStart_ : caret, caret, true); }

bool RichEdit::LineBreakOK_Index(int32_t i) const {
  if (i < 0 || i + 1 >= textLength_) return false;
  const int language = version_ >= kSelectionLanguageVersion ? FontLanguage() : 0;
  return ELocal::LineBreakOK(GetAt(i), GetAt(i + 1), language, false, CodePage(), version_);
}

bool RichEdit::WordBreakOK_Index(int32_t i) const {
  const uint16_t c = GetAt(i);
  if (ELine::IsBreak(c)) return true;
  if (LineBreakOK_Index(i)) return true;
  return c <= 255 && (c == '-' || c == ' ');
}

void RichEdit::CursorLeft(bool word, bool extend) {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (!extend && from != to) {
    MoveCaret(from, false);
    return;
  }
  int32_t caret = selEnd_;
  if (caret <= 0) {
    MoveCaret(0, extend);
    return;
  }
  if (!word) {
    MoveCaret(caret - 1, extend);
    return;
  }
  // Back over the breaks just before the caret, then over the word to its start.
  int32_t i = caret - 1;
  while (i > 0 && WordBreakOK_Index(i)) --i;
  while (i > 0 && !WordBreakOK_Index(i - 1)) --i;
  MoveCaret(i, extend);
}

void RichEdit::CursorRight(bool word, bool extend) {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (!extend && from != to) {
    MoveCaret(to, false);
    return;
  }
  int32_t caret = selEnd_;
  if (caret >= textLength_) {
    MoveCaret(textLength_, extend);
    return;
  }
  if (!word) {
    MoveCaret(caret + 1, extend);
    return;
  }
  // To the next break position; past it unless it is a hyphen, and over the spaces after it.
  int32_t i = caret;
  while (i < textLength_ && !WordBreakOK_Index(i)) ++i;
  if (i < textLength_ && GetAt(i) != '-') ++i;
  while (i < textLength_ && GetAt(i) == ' ') ++i;
  MoveCaret(i, extend);
}

void RichEdit::CursorHome(bool word, bool extend) {
  if (word) {
    MoveCaret(0, extend);
    return;
  }
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row >= lineCount_) {
    MoveCaret(textLength_, extend);
    return;
  }
  MoveCaret(CharIndexForStartOfLine(row), extend);
}

void RichEdit::CursorEnd(bool word, bool extend) {
  if (word) {
    MoveCaret(textLength_, extend);
    return;
  }
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row >= lineCount_) {
    MoveCaret(textLength_, extend);
    return;
  }
  MoveCaret(RowColToIndex(row, lines_[row]->count), extend);
}

void RichEdit::CursorUp(bool word, bool extend) {
  (void)word;
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row > 0) MoveCaret(RowColToIndex(row - 1, col), extend);
  FindCursor();
}

void RichEdit::CursorDown(bool word, bool extend) {
  (void)word;
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  if (row + 1 < lineCount_) {
    MoveCaret(RowColToIndex(row + 1, col), extend);
  } else {
    MoveCaret(textLength_, extend);
  }
  FindCursor();
}

// Paging is left to the host's own scrolling.
void RichEdit::CursorPageUp(bool word, bool extend) {
  (void)word;
  (void)extend;
}

void RichEdit::CursorPageDown(bool word, bool extend) {
  (void)word;
  (void)extend;
}

void RichEdit::MoveCursor(int32_t position) {
  int32_t row = 0, col = 0;
  IndexToRowCol(selEnd_, row, col);
  switch (position) {
    case kMoveTextStart: SetSel(0, 0); return;
    case kMoveTextEnd: SetSel(textLength_, textLength_); return;
    case kMoveFirstLine: {
      const int32_t at = RowColToIndex(0, col);
      SetSel(at, at);
      return;
    }
    case kMoveLastLine: {
      const int32_t at = RowColToIndex(lineCount_ - 1, col);
      SetSel(at, at);
      return;
    }
    case kMovePageUp: CursorPageUp(false, false); return;
    case kMovePageDown: CursorPageDown(false, false); return;
    case kMoveLineStart: CursorHome(false, false); FindCursor(); return;
    case kMoveLineEnd: CursorEnd(false, false); FindCursor(); return;
    default: break;
  }
  if (position >= 0) SetSel(position, position);
}
