// The notification centre: the selected field's host view, activation around the host's
// input method, and the edge keys of an edited field.
#include "core/text/TextFieldNotificationCenter.h"

#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "core/text/HostKey.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "core/text/TextFieldObject.h"
#include "foundation/Allocator.h"

#include <cstring>

namespace {

// Host key codes the centre reads.
constexpr uint32_t kCodeLeft = 1;
constexpr uint32_t kCodeRight = 2;
constexpr uint32_t kCodeEnter = 13;
constexpr uint32_t kCodeUp = 14;
constexpr uint32_t kCodeDown = 15;

// Two nulls match, but a null never matches a string, not even an empty one: a null saved text
// against "" counts as different.
bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

TextFieldNotificationCenter::TextFieldNotificationCenter(CoreNavigation* navigation, TextFieldHost* host, int behaviour)
    : navigation_(navigation), host_(host), behaviour_(behaviour) {}

TextFieldNotificationCenter::~TextFieldNotificationCenter() {
  AllocatorDelete(object_);
  AllocatorFree(savedText_);
}

// Both pointers are cleared as well as freed, because the centre lives on and tests them before
// each use.
void TextFieldNotificationCenter::DropObject() {
  AllocatorDelete(object_);
  object_ = nullptr;
  AllocatorFree(savedText_);
  savedText_ = nullptr;
}

// The old object is told to stop while it still exists, then dropped. A control that is null or
// holds no edit text still gets a new object, with a null field, which is why DidActivate tests
// Field().
void TextFieldNotificationCenter::DidSelect(SControl* control) {
  if (object_) object_->SetActive(false);
  DropObject();
  if (!navigation_ || !host_) return;
  SObject* object = control ? control->object : nullptr;
  RichEdit* field = object && object->Kind() == kCharacterEditText ? object->text : nullptr;
  object_ = AllocatorNew<TextFieldObject>(host_->MainAllocator(), navigation_, host_, field);
}

void TextFieldNotificationCenter::DidActivate() {
  if (!navigation_ || !host_ || !object_ || !object_->Field()) return;
  AllocatorFree(savedText_);
  savedText_ = nullptr;
  // The text is copied only after this call, so whatever the host changes during it belongs to the
  // starting text and does not count as an edit.
  host_->EnableInputMethod(object_->Wrapper());
  // The host may have ended editing from inside its call.
  if (object_ && object_->VerifyThis() && object_->Field()) savedText_ = object_->Field()->GetBuffer();
}

// Returns whether the text differs from the copy DidActivate kept. With "abc" saved, "abcd" now
// gives true, while typing a letter and deleting it again gives false.
bool TextFieldNotificationCenter::WillDeactivate() {
  if (!navigation_ || !host_ || !object_ || !object_->Editing()) return false;
  bool changed = false;
  // A field that went while it was edited has no text left to compare.
  if (object_->IsActive()) {
    RichEdit* field = object_->Field();
    int32_t start = 0, end = 0;
    // The selection must be read before SetSel below collapses it to 0, 0; the navigation keeps
    // the range.
    object_->GetSel(start, end);
    navigation_->textFieldRun[0] = start;
    navigation_->textFieldRun[1] = end;
    field->SetSel(0, 0, true);
    char* text = field->GetBuffer();
    changed = !SameText(text, savedText_);
    AllocatorFree(text);
  }
  // This and the host call also run when the field has gone, so the input method is still turned
  // off. After the host call only a local is read.
  AllocatorFree(savedText_);
  savedText_ = nullptr;
  host_->DisableInputMethod();
  return changed;
}

void TextFieldNotificationCenter::WillDeselect() {
  if (object_) object_->SetActive(false);
  DropObject();
}

bool TextFieldNotificationCenter::IsPlayerInRestrictedMode() const { return object_ && object_->IsActive(); }

bool TextFieldNotificationCenter::HandleEvent(HostKey* key, uint32_t code) {
  // The handlers below use object_ and key without testing them and rely on this check.
  if (code != ZI_KeyPress || !key || key->id.name || !object_ || !object_->VerifyThis()) return false;
  switch (key->id.code) {
    case kCodeLeft:
      return HandleHorizontal(true);
    case kCodeRight:
      return HandleHorizontal(false);
    case kCodeEnter:
      // Enter toggles editing: it starts on an idle field and ends on an active one.
      object_->SetActive(!object_->IsActive());
      return true;
    case kCodeUp:
      return HandleVertical(key, true);
    case kCodeDown:
      return HandleVertical(key, false);
    default:
      return false;
  }
}

// Left at the very start or Right at the very end of an edited field, with nothing selected.
bool TextFieldNotificationCenter::HandleHorizontal(bool left) {
  const uint32_t edge = left ? ZI_TextFieldCaretOnFirstLine | ZI_TextFieldCaretAtColumnZero
                             : ZI_TextFieldCaretOnLastLine | ZI_TextFieldCaretAtLineEnd;
  if (object_->GetCursorPos() < 0 || !object_->BoolForQuery(ZI_TextFieldActive | edge)) return false;
  // Leaving is tested before wrapping, so it wins when both bits are set. It returns false even
  // though editing has ended, leaving the key unhandled for the caller.
  if (behaviour_ & kLeaveHorizontally) {
    object_->SetActive(false);
    return false;
  }
  if (!(behaviour_ & kWrapCaret)) return false;
  // The caret jumps to the opposite end: Left at the start goes to the text's end, Right at the
  // end to its start.
  object_->SetCursorPos(left ? RichEdit::kMoveTextEnd : RichEdit::kMoveTextStart);
  return true;
}

bool TextFieldNotificationCenter::HandleVertical(HostKey* key, bool up) {
  if (object_->GetCursorPos() < 0) return false;
  const uint32_t edge = up ? ZI_TextFieldCaretOnFirstLine : ZI_TextFieldCaretOnLastLine;
  if ((behaviour_ & kLeaveVertically) && object_->BoolForQuery(ZI_TextFieldActive | edge)) {
    object_->SetActive(false);
    return false;
  }
  // A first press that does not leave the field returns false here; only the repeats of a held key
  // move by a page and count as handled.
  if (!(key->flags & HostKey::kRepeated)) return false;
  object_->SetCursorPos(up ? RichEdit::kMovePageUp : RichEdit::kMovePageDown);
  return true;
}
