// The selected input field as the host's input method sees it: answers its questions about
// the field (selection, text, flags, where the field and its caret are on the screen),
// applies its changes (selection, caret, the composition string), turns activation on and
// off, and hands host keys and pointer events to keyboard navigation. Every call first
// checks that the field is still the selected one and otherwise answers -1, 0 or false.
#ifndef VIREO_CORE_TEXT_TEXTFIELDOBJECT_H
#define VIREO_CORE_TEXT_TEXTFIELDOBJECT_H

#include "core/text/InputTextField.h"
#include "foundation/Geometry.h"
#include "public/SI_Fncs.h"

#include <cstdint>

class CoreNavigation;
class RichEdit;
class TextFieldHost;
struct SObject;

class TextFieldObject : public InputTextField {
 public:
  // GetFlags bits.
  static constexpr int32_t kPassword = ZI_TextFieldPassword;
  static constexpr int32_t kMultiline = ZI_TextFieldMultiline;
  static constexpr int32_t kUnlimitedChars = 0x7FFFFFFF;

  // field: the selected object's text engine, null when the selection is no edit text.
  TextFieldObject(CoreNavigation* navigation, TextFieldHost* host, RichEdit* field);
  // Clears the player's record when it still names this object.
  ~TextFieldObject() override;
  TextFieldObject(const TextFieldObject&) = delete;
  TextFieldObject& operator=(const TextFieldObject&) = delete;

  // Whether the navigation's selection is still this field.
  bool VerifyThis() const;
  RichEdit* Field() const { return field_; }

  // Host queries.
  int32_t GetFlags() const;
  int32_t GetMaxChars() const;
  int32_t GetTextLength() const;
  int32_t GetCursorPos() const;
  bool GetSel(int32_t& start, int32_t& end) const;
  bool GetRect(ZI_Rect& rect) const;
  bool GetCursorScreenCoordinates(ZI_Point& point, int32_t& ascent, int32_t& descent) const;
  bool GetText(int32_t from, int32_t to, ZI_ReturnString* result) const;

  // Host changes.
  bool SetSel(int32_t start, int32_t end);
  bool SetCursorPos(int32_t position);
  void ShowCursor(bool show);
  int32_t SetConversionString(const ZI_Text* text, const ZI_TextField_Style* style, int32_t styleCount,
                              int32_t caretOffset, bool committed);

  // Activation.
  bool IsActive() const override;
  void SetActive(bool active);
  // The set-active event's work: the selected field becomes the one edited in place.
  void ActivateNow();
  // Whether this object started editing in place and has not ended it, whatever became of
  // its field meanwhile.
  bool Editing() const { return editing_; }

  // Properties (ZI_TextFieldProperty bits), cached until the next change.
  bool GetBoolProperty(uint32_t property);
  uint32_t GetProperty(uint32_t property) { return GetBoolProperty(property) ? property : 0; }
  bool BoolForQuery(uint32_t mask);
  void Invalidate() { cachedMask_ = 0; }

  // Host input.
  int HandleKeyEvent(const ZI_KeyId* key, uint32_t code) override;
  int HandleMouseEvent(SPOINT point, uint32_t code) override;
  int HandleRestrictedModeMouseEvent(SPOINT point, uint32_t code) override;

  // The player's record for the host, pointing at this object (made on first request);
  // null without memory.
  ZI_TextField* Wrapper();

  // InputTextField.
  void Deactivate() override { SetActive(false); }
  bool ControlContains(SPOINT point) const override;
  int Version() const override;
  const char* Text() const override;
  void SetText(const char* text) override;

 private:
  SObject* SelectedObject() const;
  // Whether host changes must wait: the player runs or calls the host.
  bool PlayerBusy() const;
  bool ComputeProperty(uint32_t property) const;
  void ReleaseEditing();
  // After a change: the variable, the field's redraw, the player's notice, the cache.
  void AfterChange();
  void DeleteConversionTarget();
  bool InsertUTF16(const uint16_t* text, int32_t count, bool committed, int32_t* inserted);
  void ApplyConversionStyle(const ZI_TextField_Style* style);

  CoreNavigation* navigation_;
  TextFieldHost* host_;
  RichEdit* field_;
  bool editing_ = false;
  uint32_t cachedMask_ = 0;
  uint32_t cachedValues_ = 0;
  mutable char* text_ = nullptr;  // what Text() last answered
};

#endif
