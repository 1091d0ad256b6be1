// The selection of a field and the caret's movement: by character, word, line and page,
// the host's named caret positions, and the break tests word movement uses.
#include "core/text/FieldEditor.h"

#include "core/text/RichEdit.h"
#include "foundation/ELocal.h"

namespace {

// Keeps the selection as an anchor (selStart_) and a caret (selEnd_), both character indexes, and
// turns caret commands into new values for that pair. A command works out its target from the
// text's lines and hands it to MoveCaret or SetSel, which clamps it, stores it and marks the field
// modified. Word movement tests single positions with WordBreakOK_Index, which leans on the
// locale's line-break rules. Line movement converts the caret to a row and column and back through
// text_.
constexpr int kSelectionLanguageVersion = 6;

}  // namespace

// The anchor may lie after the caret, so the ends are put in order here: selStart_ 8 and selEnd_ 3
// give from 3 and to 8.
void FieldEditor::GetSel(int32_t& from, int32_t& to) const {
  from = selStart_ < selEnd_ ? selStart_ : selEnd_;
  to = selStart_ < selEnd_ ? selEnd_ : selStart_;
}

void FieldEditor::SetSel(int32_t anchor, int32_t caret, bool noScroll) {
  anchor = anchor < 0 ? 0 : anchor > text_.TextLength() ? text_.TextLength() : anchor;
  caret = caret < 0 ? 0 : caret > text_.TextLength() ? text_.TextLength() : caret;
  // An unchanged pair returns before the scroll and before Modify. Callers that want the caret in
  // view even when it did not move call FindCursor themselves.
  if (anchor == selStart_ && caret == selEnd_) return;
  selStart_ = anchor;
  selEnd_ = caret;
  if (!noScroll) field_.view().FindCursor();
  field_.Modify();
}

void FieldEditor::SelectAll() {
  if (!field_.IsSelectable()) return;
  SetSel(0, text_.TextLength(), true);
  FieldView& view = field_.view();
  // Passes the current vertical index back, so that only the other scroll value is reset to 0.
  view.SetScrollPosition(view.VScrollIndex(), 0);
}

// The caret moves; without extend the anchor follows it.
void FieldEditor::MoveCaret(int32_t caret, bool extend) { SetSel(extend ? selStart_ : caret, caret, true); }

bool FieldEditor::LineBreakOK_Index(int32_t i) const {
  // The locale test needs a pair of characters, so the last character and indexes out of range
  // answer false.
  if (i < 0 || i + 1 >= text_.TextLength()) return false;
  const int language = field_.version() >= kSelectionLanguageVersion ? field_.FontLanguage() : 0;
  return ELocal::LineBreakOK(text_.GetAt(i), text_.GetAt(i + 1), language, false, field_.CodePage(), field_.version());
}

// Asks whether a word may end after character i. The last character has no pair to test, so there
// only a break character, a hyphen or a space counts.
bool FieldEditor::WordBreakOK_Index(int32_t i) const {
  const uint16_t c = text_.GetAt(i);
  if (ELine::IsBreak(c)) return true;
  if (LineBreakOK_Index(i)) return true;
  return c <= 255 && (c == '-' || c == ' ');
}

void FieldEditor::CursorLeft(bool word, bool extend) {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  // A selection first collapses to its left end without moving further: 3 to 8 puts the caret at
  // 3, by character and by word alike.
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
  // In "one two" with the caret at 7, i starts at 6 and stops at 4, because the space at 3 is a
  // break; from 4 the first loop skips that space and the caret goes on to 0. This takes it that
  // the locale allows no break inside the words.
  MoveCaret(i, extend);
}

void FieldEditor::CursorRight(bool word, bool extend) {
  int32_t from = 0, to = 0;
  GetSel(from, to);
  if (!extend && from != to) {
    MoveCaret(to, false);
    return;
  }
  int32_t caret = selEnd_;
  if (caret >= text_.TextLength()) {
    MoveCaret(text_.TextLength(), extend);
    return;
  }
  if (!word) {
    MoveCaret(caret + 1, extend);
    return;
  }
  // To the next break position; past it unless it is a hyphen, and over the spaces after it.
  int32_t i = caret;
  while (i < text_.TextLength() && !WordBreakOK_Index(i)) ++i;
  if (i < text_.TextLength() && text_.GetAt(i) != '-') ++i;
  while (i < text_.TextLength() && text_.GetAt(i) == ' ') ++i;
  MoveCaret(i, extend);
}

void FieldEditor::CursorHome(bool word, bool extend) {
  if (word) {
    MoveCaret(0, extend);
    return;
  }
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(selEnd_, row, col);
  // When the text ends in a break, IndexToRowCol can give a row one past the last line. No line
  // exists there to ask, and the caret belongs at the end of the text.
  if (row >= text_.LineCount()) {
    MoveCaret(text_.TextLength(), extend);
    return;
  }
  MoveCaret(text_.CharIndexForStartOfLine(row), extend);
}

void FieldEditor::CursorEnd(bool word, bool extend) {
  if (word) {
    MoveCaret(text_.TextLength(), extend);
    return;
  }
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(selEnd_, row, col);
  if (row >= text_.LineCount()) {
    MoveCaret(text_.TextLength(), extend);
    return;
  }
  // RowColToIndex cuts the full count down to the line's VisibleCount, so the caret stays on this
  // line.
  MoveCaret(text_.RowColToIndex(row, text_.Line(row)->count), extend);
}

void FieldEditor::CursorUp(bool word, bool extend) {
  (void)word;
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(selEnd_, row, col);
  // The column is cut to the target line's visible length and not remembered: column 12 above a
  // line of 5 gives 5, and the next move starts from 5.
  if (row > 0) MoveCaret(text_.RowColToIndex(row - 1, col), extend);
  field_.view().FindCursor();
}

void FieldEditor::CursorDown(bool word, bool extend) {
  (void)word;
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(selEnd_, row, col);
  if (row + 1 < text_.LineCount()) {
    MoveCaret(text_.RowColToIndex(row + 1, col), extend);
  } else {
    MoveCaret(text_.TextLength(), extend);
  }
  field_.view().FindCursor();
}

// Paging is left to the host's own scrolling.
void FieldEditor::CursorPageUp(bool word, bool extend) {
  (void)word;
  (void)extend;
}

void FieldEditor::CursorPageDown(bool word, bool extend) {
  (void)word;
  (void)extend;
}

// Each named position that moves the caret also collapses the selection. A value that is no named
// position counts as a character index when it is not negative, and SetSel limits it to the text.
void FieldEditor::MoveCursor(int32_t position) {
  int32_t row = 0, col = 0;
  text_.IndexToRowCol(selEnd_, row, col);
  switch (position) {
    case RichEdit::kMoveTextStart:
      SetSel(0, 0);
      return;
    case RichEdit::kMoveTextEnd:
      SetSel(text_.TextLength(), text_.TextLength());
      return;
    case RichEdit::kMoveFirstLine: {
      const int32_t at = text_.RowColToIndex(0, col);
      SetSel(at, at);
      return;
    }
    case RichEdit::kMoveLastLine: {
      // Without lines the row is -1, for which RowColToIndex answers 0.
      const int32_t at = text_.RowColToIndex(text_.LineCount() - 1, col);
      SetSel(at, at);
      return;
    }
    case RichEdit::kMovePageUp:
      CursorPageUp(false, false);
      return;
    case RichEdit::kMovePageDown:
      CursorPageDown(false, false);
      return;
    case RichEdit::kMoveLineStart:
      CursorHome(false, false);
      field_.view().FindCursor();
      return;
    case RichEdit::kMoveLineEnd:
      CursorEnd(false, false);
      field_.view().FindCursor();
      return;
    default:
      break;
  }
  if (position >= 0) SetSel(position, position);
}
