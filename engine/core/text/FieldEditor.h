// FieldEditor: how a field's text is edited. It keeps the selection and the caret and moves
// them by character, word, line and page; types through the insertion filter (missing glyphs,
// the restrict string, the maximum length, insert and overwrite); deletes and replaces; takes
// the host's composition; handles the editing keys; and selects with the pointer.
#ifndef VIREO_CORE_TEXT_FIELDEDITOR_H
#define VIREO_CORE_TEXT_FIELDEDITOR_H

#include "core/text/ECharFormat.h"
#include "foundation/Geometry.h"

#include <cstdint>

class FieldText;
class HostKey;
class RestrictMap;
class RichEdit;

class FieldEditor {
 public:
  explicit FieldEditor(RichEdit& field);
  ~FieldEditor();
  FieldEditor(const FieldEditor&) = delete;
  FieldEditor& operator=(const FieldEditor&) = delete;

  // Selection and caret.
  int32_t SelectionAnchor() const { return selStart_; }
  int32_t Caret() const { return selEnd_; }
  // The selected range, from the smaller end to the larger.
  void GetSel(int32_t& from, int32_t& to) const;
  bool HasSelection() const { return selStart_ != selEnd_; }
  // Both ends as given, unchecked.
  void SetSelection(int32_t anchor, int32_t caret) {
    selStart_ = anchor;
    selEnd_ = caret;
  }
  // Both ends clamped to the text; unless noScroll the caret is kept in view.
  void SetSel(int32_t anchor, int32_t caret, bool noScroll = false);
  void SelectAll();
  void CursorLeft(bool word, bool extend);
  void CursorRight(bool word, bool extend);
  void CursorHome(bool word, bool extend);
  void CursorEnd(bool word, bool extend);
  void CursorUp(bool word, bool extend);
  void CursorDown(bool word, bool extend);
  void CursorPageUp(bool word, bool extend);
  void CursorPageDown(bool word, bool extend);
  // A caret position asked for by the host: an index, or one of RichEdit's kMove positions.
  void MoveCursor(int32_t position);
  // A break is allowed between characters i and i + 1 (the field's code page and language).
  bool LineBreakOK_Index(int32_t i) const;
  bool WordBreakOK_Index(int32_t i) const;

  // Typing and pasting.
  // The characters inserted at the caret (the selection is replaced); typed input passes
  // the restrict string and the maximum length. 8-bit text is the content's encoding.
  int32_t Insert(const char* text, int32_t length, bool typed);
  int32_t Insert(const uint16_t* text, int32_t count, bool typed);
  // A typed character code: one local code-page byte below 256, else a character.
  void KeyDown(int32_t code);
  // Typed characters replace the ones after the caret while the player's insert mode is off.
  bool InsertModeOn() const;
  void ToggleInsertMode();
  // The most characters typing may make (0: unlimited; negative: nothing can be typed).
  int32_t maxChars() const { return maxChars_; }
  void SetMaxChars(int32_t most) { maxChars_ = most; }
  // The restrict string (UTF-16, null: no restriction; empty: nothing may be typed).
  bool SetRestrict(const uint16_t* text, int32_t count);
  void ClearRestrict();
  // The restrict string as set (null when there is none), and its length.
  const uint16_t* RestrictText(int32_t& count) const {
    count = restrictCount_;
    return restrictText_;
  }

  // Deleting and replacing.
  // Removes characters from..to; false when there was nothing to remove.
  bool Delete(int32_t from, int32_t to, bool typed);
  bool DeleteSelection();
  void DeleteKey(bool typed);
  void Backspace(bool typed);
  // Replaces from..to (clamped) by the text, in the formats of the first replaced character.
  void ReplaceText(int32_t from, int32_t to, const uint16_t* text, int32_t count);
  void ReplaceText(int32_t from, int32_t to, const char* text, int32_t length);

  // The host's composition.
  // The composition replaces the pending conversion run (or the selection); an uncommitted
  // run takes the conversion format. The count inserted.
  int32_t InsertConversionString(const uint16_t* text, int32_t count, bool committed);
  // How uncommitted conversion text differs from the insertion format: for the bits of
  // mask, bold (0x1), italic (0x2) and underline (0x4) as value has them. The default
  // underlines.
  void SetConversionStyle(uint32_t value, uint32_t mask);
  int32_t ConversionRunStart() const { return conversionStart_; }
  int32_t ConversionRunLength() const { return conversionLength_; }
  void SetConversionRun(int32_t start, int32_t length);
  // A password shows an asterisk for each character, but the pending composition stays
  // readable while it is being typed.
  void MaskPassword(const EChar* chars, int32_t count, int32_t firstIndex, EChar* out) const;
  // The field is the one host text input edits: its caret blinks with the player's phase.
  void SetInputActive(bool active) { inputActive_ = active; }
  bool IsInputActive() const { return inputActive_; }

  // The editing keys of a selected field; always true.
  bool HandleKeyPress(HostKey* key);

  // The pointer.
  // A pointer event at a point in the field's device coordinates (a RichEdit::MouseKind).
  void DoMouse(int32_t x, int32_t y, int kind, bool shift = false);
  // One drag-scroll step toward the pointer while tracking outside the text; true when
  // anything moved.
  bool AutoScroll(int32_t x, int32_t y);
  bool IsTrackingMouse() const { return tracking_; }
  // Row and column under a point in field units; false when no line holds it.
  bool PosToRowCol(int32_t x, int32_t y, int32_t& row, int32_t& col);

 private:
  void MoveCaret(int32_t caret, bool extend);
  int32_t InsertWideString(const uint16_t* text, int32_t count, int32_t charFormat, int32_t paraFormat, bool typed,
                           bool mayOverwrite);
  int32_t InsertNewText(const uint16_t* text, int32_t count, bool typed, EChar* out, int32_t charFormat,
                        int32_t paraFormat);
  int32_t InlineInsert(const EChar* chars, int32_t count, bool overwrite);
  bool InlineDelete(int32_t from, int32_t to);
  int32_t InsertIntoLines(const EChar* chars, int32_t count, bool overwrite);
  int32_t ReplaceableAt(int32_t index, int32_t count) const;
  int32_t TypedRoom(int32_t count, bool overwrite) const;
  void RelayoutAfterEdit(int32_t firstTouched);
  int32_t GetInsertionFormatIndices(int32_t& charFormat, int32_t& paraFormat);
  void SelectWordAt(int32_t index);
  void TrackTo(const SPOINT& point);
  // The clock of double clicks and drag scrolling: the player's, modulo 2^31.
  uint32_t Now() const;

  RichEdit& field_;
  FieldText& text_;
  int32_t selStart_ = 0;
  int32_t selEnd_ = 0;
  int32_t maxChars_ = 0;
  RestrictMap* restrict_ = nullptr;
  uint16_t* restrictText_ = nullptr;
  int32_t restrictCount_ = 0;
  uint32_t conversionStyle_ = 0x4;
  uint32_t conversionMask_ = 0x4;
  int32_t conversionStart_ = -1;
  int32_t conversionLength_ = 0;
  bool insertModeLocal_ = true;  // the insert mode of a field without a player
  bool inputActive_ = false;
  // Pointer selection: a press being tracked, the last press (for double clicks) and the
  // last drag-scroll step.
  bool tracking_ = false;
  bool mouseTimeKnown_ = false;
  uint32_t lastMouseTime_ = 0;
  SPOINT lastMousePoint_{0, 0};
  uint32_t lastAutoScrollTime_ = 0;
};

#endif
