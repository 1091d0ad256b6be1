// The editing keys of a selected field: caret movement with word and extend modifiers,
// the insert-mode toggle, deletion, select-all, line feeds in multiline fields and typing.
#include "core/text/FieldEditor.h"

#include "core/navigation/GlintKey.h"
#include "core/text/RichEdit.h"

namespace {

// Codes of keys that arrive with kCodeKey set. Without that flag the same number is a character to
// type, so 8 is a backspace in one case and a plain code in the other.
enum EditKey : int32_t {
  kEditKeyLeft = 1,
  kEditKeyRight = 2,
  kEditKeyHome = 3,
  kEditKeyEnd = 4,
  kEditKeyInsert = 5,
  kEditKeyDelete = 6,
  kEditKeyClear = 7,
  kEditKeyBackspace = 8,
  kEditKeySelectAll = 12,
  kEditKeyEnter = 13,
  kEditKeyUp = 14,
  kEditKeyDown = 15,
  kEditKeyPageUp = 16,
  kEditKeyPageDown = 17,
  kEditKeyLineFeed = 31,
  kEditKeySpace = 32,
  kEditKeyPlatformFirst = 302,
  kEditKeyPlatformLast = 304
};

}  // namespace

// Reports the key as handled in every case, even for a null key. Caret movement, select-all and
// the insert toggle work in read-only fields too; typing and clearing need an editable one.
bool FieldEditor::HandleKeyPress(GlintKey* key) {
  if (!key) return true;
  const bool word = (key->flags & GlintKey::kControl) != 0;
  const bool extend = (key->flags & GlintKey::kBackwardKey) != 0;
  const int32_t kind = int32_t(key->id.code);
  const bool editable = !field_.IsReadOnly();
  if (!(key->flags & GlintKey::kCodeKey)) {
    if (editable) KeyDown(kind);
  } else {
    switch (kind) {
      case kEditKeyLeft:
        CursorLeft(word, extend);
        break;
      case kEditKeyRight:
        CursorRight(word, extend);
        break;
      case kEditKeyHome:
        CursorHome(word, extend);
        break;
      case kEditKeyEnd:
        CursorEnd(word, extend);
        break;
      case kEditKeyInsert:
        ToggleInsertMode();
        break;
      case kEditKeyDelete:
        DeleteKey(true);
        break;
      case kEditKeyClear:
        if (editable) DeleteSelection();
        break;
      case kEditKeyBackspace:
        Backspace(true);
        break;
      case kEditKeySelectAll:
        SelectAll();
        break;
      case kEditKeyEnter:
      case kEditKeyLineFeed:
        // Both keys type a line feed, and a single-line field ignores them.
        if (editable && (field_.flags() & RichEdit::kMultiline)) KeyDown('\n');
        break;
      case kEditKeyUp:
        CursorUp(word, extend);
        break;
      case kEditKeyDown:
        CursorDown(word, extend);
        break;
      case kEditKeyPageUp:
        CursorPageUp(word, extend);
        break;
      case kEditKeyPageDown:
        CursorPageDown(word, extend);
        break;
      case kEditKeySpace:
        if (editable) KeyDown(' ');
        break;
      default:
        // This range lies above the space, so without the test its codes would reach KeyDown and
        // be typed as characters.
        if (kind >= kEditKeyPlatformFirst && kind <= kEditKeyPlatformLast) break;
        // Other keys below the space (tab, escape, pause, ...) are no characters to type.
        if (kind < kEditKeySpace) break;
        // What remains is taken as a character: code 65 types "A".
        if (editable) KeyDown(kind);
        break;
    }
  }
  // Runs after every key, since caret movement and deletion don't pass through KeyDown.
  field_.view().FindCursor();
  field_.binding().UpdateToVariable();
  field_.Modify();
  return true;
}
