// The host input method's view of the selected field: queries, changes, activation and the
// hand-over of host keys and pointer events to keyboard navigation.
#include "core/text/TextFieldObject.h"

#include "core/text/EDevice.h"
#include "core/text/EditTextTable.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/PlatformKeyboardNavigation.h"
#include "core/navigation/SControl.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldEvent.h"
#include "core/text/TextFieldHost.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "foundation/Allocator.h"
#include "foundation/ELocal.h"
#include "script/PlayerTextServices.h"

#include <cstring>

namespace {

// Serves a host input method on behalf of the one field that keyboard navigation has selected.
// Nearly every call starts with VerifyThis, which compares the selection with field_, so an object
// that outlived its selection answers with a failure value instead of touching the field. Editing
// starts through a queued event that ends in ActivateNow, and stops at once through
// SetActive(false) and ReleaseEditing, with editing_ pairing the two. Text travels as UTF-16 or as
// code-page bytes, depending on the content version and on what the host uses. Answers about the
// caret are cached, so code that moves the caret or changes text must call Invalidate.
constexpr int kUTF16ContentVersion = 6;

// Besides the two ASCII breaks this takes the Unicode line and paragraph separators. It decides
// both when a committed break ends a composition and where a line's visible text stops.
bool IsConversionBreak(uint16_t code) { return code == '\n' || code == '\r' || code == 0x2028 || code == 0x2029; }

// Collects the native text the host's converter hands back, in the engine's memory.
struct CollectedText {
  ZI_ReturnString record;
  Allocator* allocator;
  // Stays null until the converter delivers, which is how CodePageUnits tells failure from
  // success.
  char* text;
};

// Accepts one string per record and answers 1 only when it was copied. A second delivery is
// refused, as it would overwrite and leak the first block.
int CollectCString(ZI_ReturnString* record, const char* text) {
  auto* collected = static_cast<CollectedText*>(record->engine);
  if (!collected || !text || collected->text) return 0;
  const size_t length = std::strlen(text);
  collected->text = static_cast<char*>(AllocatorAlloc(collected->allocator, length + 1));
  if (!collected->text) return 0;
  std::memcpy(collected->text, text, length + 1);
  return 1;
}

// CodePageUnits wants bytes, so a UTF-16 answer is turned down and the conversion counts as
// failed.
int RefuseUTF16(ZI_ReturnString*, const uint16_t*) { return 0; }

// UTF-16 text as local code-page units (older content keeps those): converted by the host.
uint16_t* CodePageUnits(TextFieldHost* host, const uint16_t* text, int32_t count) {
  Allocator* allocator = host->MainAllocator();
  // The converter receives no length, so the counted text is copied with a terminator of its own.
  // Widening count to size_t before adding 1 keeps the largest count, 0x7FFFFFFF, from
  // overflowing.
  auto* terminated = static_cast<uint16_t*>(AllocatorAlloc(allocator, sizeof(uint16_t) * (size_t(count) + 1)));
  if (!terminated) return nullptr;
  std::memcpy(terminated, text, sizeof(uint16_t) * size_t(count));
  terminated[count] = 0;
  PlayerTextServices services = host->TextServices();
  CollectedText collected = {{&CollectCString, &RefuseUTF16, nullptr}, allocator, nullptr};
  // Leads the callback from the bare record back to this local, so the record must not be used
  // after the function returns.
  collected.record.engine = &collected;
  if (services.convertUTF16StringToCString) {
    services.convertUTF16StringToCString(services.host, terminated, &collected.record);
  }
  AllocatorFree(terminated);
  // Also covers a host without a converter: the call was skipped and nothing was collected.
  if (!collected.text) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(collected.text);
  // Second half of the trip: the bytes become units again under the player's effective code page.
  // The caller owns the result and frees it with AllocatorFree.
  uint16_t* units =
      ELocal::MBCSToWide(allocator, bytes, 0, int(std::strlen(collected.text)), services.EffectiveCodePage());
  AllocatorFree(collected.text);
  return units;
}

// Relies on a zero terminator. The count is taken afresh because the round trip through the code
// page can give a different number of units than went in.
int32_t UnitCount(const uint16_t* units) {
  int32_t count = 0;
  while (units[count]) ++count;
  return count;
}

}  // namespace

TextFieldObject::TextFieldObject(CoreNavigation* navigation, TextFieldHost* host, RichEdit* field)
    : navigation_(navigation), host_(host), field_(field) {}

TextFieldObject::~TextFieldObject() {
  // Must come first: it still needs the host and the field to leave restricted mode if editing was
  // under way.
  ReleaseEditing();
  ZI_TextField* record = navigation_ ? navigation_->textFieldRecord : nullptr;
  // The record is shared through the navigation, so it is cleared only if no other object has
  // claimed it since.
  if (record && record->object == this) record->object = nullptr;
  AllocatorFree(text_);
}

SObject* TextFieldObject::SelectedObject() const { return navigation_ ? navigation_->SelectedObject() : nullptr; }

// Only compares the field_ pointer and never reads through it, so a field that has since been
// freed does no harm here. With nothing selected it answers true for an object without a field,
// which is why callers test field_ as well.
bool TextFieldObject::VerifyThis() const {
  SObject* selected = SelectedObject();
  if (!selected) return field_ == nullptr;
  if (selected->Kind() != kCharacterEditText) return false;
  return field_ && selected->text == field_;
}

// Having no host counts as busy, so the changes that ask this are dropped as well.
bool TextFieldObject::PlayerBusy() const { return !host_ || host_->HostTextInputRefused(); }

// ---------------------------------------------------------------------------------------
// Queries.

int32_t TextFieldObject::GetFlags() const {
  if (!VerifyThis() || !field_) return 0;
  int32_t flags = 0;
  // The engine's flags are translated bit by bit, so its other flags never reach the host.
  if (field_->flags() & RichEdit::kPassword) flags |= kPassword;
  if (field_->flags() & RichEdit::kMultiline) flags |= kMultiline;
  return flags;
}

int32_t TextFieldObject::GetMaxChars() const {
  if (!VerifyThis() || !field_) return 0;
  const int32_t most = field_->maxChars();
  // The engine's 0 means no limit, while a 0 answered here means no room or no field. So 20 stays
  // 20, 0 becomes kUnlimitedChars and -1 becomes 0.
  if (most < 0) return 0;
  return most == 0 ? kUnlimitedChars : most;
}

int32_t TextFieldObject::GetTextLength() const {
  // An empty field answers 0, so -1 is left to mean that the field is no longer selected.
  if (!VerifyThis() || !field_) return -1;
  return field_->TextLength();
}

int32_t TextFieldObject::GetCursorPos() const {
  int32_t start = 0, end = 0;
  // There is a single caret position only when the selection is empty: 3 to 3 answers 3, while 3
  // to 7 answers -1, the same as a lost field.
  if (!GetSel(start, end) || start != end) return -1;
  return end;
}

bool TextFieldObject::GetSel(int32_t& start, int32_t& end) const {
  if (!VerifyThis() || !field_) return false;
  field_->GetSel(start, end);
  return true;
}

bool TextFieldObject::GetRect(ZI_Rect& rect) const {
  if (!VerifyThis() || !field_) return false;
  SControl control(navigation_, SelectedObject());
  SRECT bounds;
  if (!control.CalculateScreenRect(&bounds)) return false;
  // The host's rectangle takes both x bounds first and then both y bounds.
  rect = ZI_Rect{int16_t(bounds.xmin), int16_t(bounds.xmax), int16_t(bounds.ymin), int16_t(bounds.ymax)};
  return true;
}

bool TextFieldObject::GetCursorScreenCoordinates(ZI_Point& point, int32_t& ascent, int32_t& descent) const {
  // Cleared before the checks, so a false answer leaves zeros rather than the caller's old values.
  point = ZI_Point{0, 0};
  ascent = descent = 0;
  if (!VerifyThis() || !field_) return false;
  SPOINT caret{0, 0};
  if (!field_->CaretScreenPosition(caret)) return false;
  ELineMetrics metrics;
  field_->CalcLineMetrics(0, &metrics);
  // Glyph mode measures in the field's units, which reach the device through the field's
  // transform (as the caret did); device text measures on the device already.
  SPOINT top{0, 0}, baseline{0, metrics.ascent}, bottom{0, metrics.ascent + metrics.descent};
  const bool glyphMode = field_->LaysOutGlyphs();
  // All three points go through the transform and only their differences are used below, so the
  // field's offset drops out and its scale remains.
  if (glyphMode) {
    const MATRIX m = field_->Transform();
    MatrixTransformPoint(&m, &top, &top);
    MatrixTransformPoint(&m, &baseline, &baseline);
    MatrixTransformPoint(&m, &bottom, &bottom);
  }
  const int shift = host_->DeviceShift();
  point = ZI_Point{caret.x >> shift, caret.y >> shift};
  // Both heights are differences shifted down from device units. With a shift of 2, top.y 40,
  // baseline.y 88 and bottom.y 104 give ascent 48 >> 2 = 12 and descent 16 >> 2 = 4.
  ascent = (baseline.y - top.y) >> shift;
  descent = (bottom.y - baseline.y) >> shift;
  return true;
}

bool TextFieldObject::GetText(int32_t from, int32_t to, ZI_ReturnString* result) const {
  if (!VerifyThis() || !field_ || !result) return false;
  const int32_t length = field_->TextLength();
  // The range is clamped rather than refused, and to is exclusive: in a text of 5, -2 to 9 reads 0
  // to 5. A range left empty, such as 3 to 3, answers false and the record is not called.
  if (from < 0) from = 0;
  if (to > length) to = length;
  if (length == 0 || from >= to) return false;
  PlayerTextServices services = host_->TextServices();
  const bool modern = field_->ContentVersion() >= kUTF16ContentVersion;
  // Equal means no conversion: a UTF-16 host with version 6 content, or a byte host with version
  // 5. When they differ, modern alone tells the direction.
  if (services.hostUsesUTF16 == modern) {
    // The field's own form is the host's: UTF-16 units, or code-page bytes.
    if (modern) {
      auto* units =
          static_cast<uint16_t*>(AllocatorAlloc(host_->MainAllocator(), sizeof(uint16_t) * size_t(to - from + 1)));
      if (!units) return false;
      field_->CopyWideText(units, to - from + 1, from, to);
      // The record's own callback must answer exactly 1 to count as taken, whereas the converters
      // further down succeed with any nonzero value.
      const bool taken = result->SetUTF16String && result->SetUTF16String(result, units) == 1;
      AllocatorFree(units);
      return taken;
    }
    // This text is a block of its own, freed here once the host has had its chance to take it.
    char* text = field_->GetText(from, to, nullptr);
    const bool taken = text && result->SetCString && result->SetCString(result, text) == 1;
    AllocatorFree(text);
    return taken;
  }
  // The host converts between the two forms and fills its own record.
  if (modern) {
    // One unit more than the range holds, for the terminator that the converter needs to find the
    // end.
    auto* units =
        static_cast<uint16_t*>(AllocatorAlloc(host_->MainAllocator(), sizeof(uint16_t) * size_t(to - from + 1)));
    if (!units) return false;
    field_->CopyWideText(units, to - from + 1, from, to);
    const bool taken =
        services.convertUTF16StringToCString && services.convertUTF16StringToCString(services.host, units, result) != 0;
    AllocatorFree(units);
    return taken;
  }
  char* text = field_->GetText(from, to, nullptr);
  const bool taken = text && services.convertCStringToUTF16String &&
                     services.convertCStringToUTF16String(services.host, text, result) != 0;
  AllocatorFree(text);
  return taken;
}

// ---------------------------------------------------------------------------------------
// Changes.

bool TextFieldObject::SetSel(int32_t start, int32_t end) {
  if (!VerifyThis() || !field_) return false;
  field_->SetSel(start, end, false);
  // The caret properties were computed for the old position and would otherwise be answered from
  // the cache.
  Invalidate();
  return true;
}

bool TextFieldObject::SetCursorPos(int32_t position) {
  if (!VerifyThis() || !field_) return false;
  // A negative value is no index, so it goes to MoveCursor with its sign instead of to SetSel.
  if (position < 0) {
    field_->MoveCursor(position);
  } else {
    field_->SetSel(position, position, false);
  }
  Invalidate();
  return true;
}

void TextFieldObject::ShowCursor(bool show) {
  // Unlike the selection calls, this one is also dropped while the player refuses host input, and
  // the host gets no answer about it.
  if (!VerifyThis() || !field_ || PlayerBusy()) return;
  const uint32_t flags = field_->flags();
  // Only the hide bit changes; the other flags are written back as they were read.
  field_->SetFlags(show ? (flags & ~RichEdit::kHideCaret) : (flags | RichEdit::kHideCaret));
  if (SObject* object = SelectedObject()) object->Modify();
}

void TextFieldObject::ApplyConversionStyle(const ZI_TextField_Style* style) {
  constexpr uint32_t kUnderline = 0x4;
  if (style) {
    field_->SetConversionStyle(style->value, style->mask);
  } else {
    // Without a style from the host, the same bit serves as value and mask.
    field_->SetConversionStyle(kUnderline, kUnderline);
  }
}

int32_t TextFieldObject::SetConversionString(const ZI_Text* text, const ZI_TextField_Style* style, int32_t styleCount,
                                             int32_t caretOffset, bool committed) {
  // The answer is the number of units inserted. It is 0 for a refused call but also for an empty
  // composition that did its work, so 0 alone does not mean failure.
  if (!VerifyThis() || !field_ || PlayerBusy()) return 0;
  if (!text || !text->text || text->encoding != ZI_UTF16EncodingForm) return 0;
  // A style must come as exactly one entry; without a style the count is not looked at.
  if (style && styleCount != 1) return 0;
  ApplyConversionStyle(style);
  const auto* units = static_cast<const uint16_t*>(text->text);
  // Lengths above the int32_t range are capped before the cast, which would otherwise turn them
  // negative.
  int32_t count = int32_t(text->length > 0x7FFFFFFFu ? 0x7FFFFFFFu : text->length);
  // A committed line break in a single-line field ends the composition instead.
  if (committed && count == 1 && IsConversionBreak(units[0]) && !(field_->flags() & RichEdit::kMultiline)) count = 0;
  int32_t inserted = 0;
  if (count == 0) {
    DeleteConversionTarget();
  } else if (!InsertUTF16(units, count, committed, &inserted)) {
    // Leaves before AfterChange, since no text went in and there is nothing to publish.
    return 0;
  }
  if (!committed && count > 0) {
    // The offset counts into the run just placed, whatever the host asked.
    const int32_t start = field_->ConversionRunStart();
    // Bounded by inserted, not count, because fewer units may have gone in than the host sent.
    // With a run at 10 and 3 units inserted, an offset of 5 puts the caret at 13 and an offset of
    // -1 at 10.
    const int32_t offset = caretOffset < 0 ? 0 : caretOffset > inserted ? inserted : caretOffset;
    field_->SetSel(start + offset, start + offset, false);
  } else {
    // Committed or empty text leaves no run to count from, so the selection just collapses at the
    // caret the edit left.
    field_->SetSel(field_->Caret(), field_->Caret(), false);
  }
  AfterChange();
  return inserted;
}

// An empty composition removes the pending run (or the selection) and ends the run.
void TextFieldObject::DeleteConversionTarget() {
  int32_t from = 0, to = 0;
  field_->GetSel(from, to);
  // A start of -1 means no run is pending, and then the selection read above is what goes. A run
  // at 4 of length 3 deletes 4 to 7.
  if (field_->ConversionRunStart() >= 0) {
    from = field_->ConversionRunStart();
    to = from + field_->ConversionRunLength();
  }
  // The bounds were copied out first, as this resets the run they come from.
  field_->SetConversionRun(-1, 0);
  field_->Delete(from, to, false);
  field_->SetSel(from, from, true);
}

bool TextFieldObject::InsertUTF16(const uint16_t* text, int32_t count, bool committed, int32_t* inserted) {
  if (field_->ContentVersion() >= kUTF16ContentVersion) {
    // The composition replaces its own run over and over: the images in it stay meanwhile.
    field_->images().SetDeleteImages(false);
    *inserted = field_->InsertConversionString(text, count, committed);
    // Switched back right after the insertion, so that later deletions drop their images again.
    field_->images().SetDeleteImages(true);
    return true;
  }
  uint16_t* units = CodePageUnits(host_, text, count);
  // The conversion failed before the field was touched, and *inserted keeps the caller's 0.
  if (!units) return false;
  *inserted = field_->InsertConversionString(units, UnitCount(units), committed);
  AllocatorFree(units);
  return true;
}

// For changes to the text itself. Moves of the caret or selection need only Invalidate.
void TextFieldObject::AfterChange() {
  field_->UpdateToVariable();
  if (SObject* object = SelectedObject()) object->Modify();
  if (host_ && navigation_) navigation_->NoteTextFieldChanged();
  Invalidate();
}

// ---------------------------------------------------------------------------------------
// Activation.

bool TextFieldObject::IsActive() const {
  if (!VerifyThis()) return false;
  SObject* object = SelectedObject();
  // Asks the selected object's state, not editing_. The two can differ, for instance inside
  // ActivateNow, which sets the state first and the flag later.
  return object && object->buttonState == SControl::kStateEditorSelectedActive;
}

void TextFieldObject::SetActive(bool active) {
  if (active) {
    // Turning on is only queued; ActivateNow does the work and checks the conditions again, as the
    // selection may have moved by then.
    DelayedTextFieldEvent::QueueAtFront(navigation_, DelayedTextFieldEvent::kSetActive, SPOINT{0, 0});
    return;
  }
  // Turning off when nothing was started, or a second time, ends here without any notice.
  if (!host_ || !editing_) return;
  TextFieldNotificationCenter* center = navigation_->textFieldNotificationCenter;
  // Asked before the state changes below, because it compares the text with the copy kept at
  // activation.
  const bool changed = center && center->WillDeactivate();
  const bool verified = VerifyThis() && field_;
  if (verified) navigation_->SetSelectedControl(&navigation_->selectedControl, SControl::kStateEditorSelectedInactive);
  // Runs even for a field that is no longer selected; otherwise the player would stay in
  // restricted mode.
  ReleaseEditing();
  if (navigation_->keyboardNavigation) navigation_->keyboardNavigation->ResetKeyPressCount();
  if (!verified) return;
  // Only a real difference is published and reported, and only once, however many edits were made
  // in between.
  if (changed) {
    field_->UpdateToVariable();
    DelayedTextFieldEvent::QueueAtFront(navigation_, DelayedTextFieldEvent::kOnChanged, SPOINT{0, 0});
  }
  if (SObject* object = SelectedObject()) object->Modify();
}

// Ends editing in place whatever became of the field: the player leaves restricted mode and
// forgets the field.
void TextFieldObject::ReleaseEditing() {
  if (!editing_) return;
  // Cleared before the rest, so a repeated call, such as the destructor's, does not end restricted
  // mode twice.
  editing_ = false;
  // The field is called only while it is still selected, as it may be gone by now. The table check
  // that follows compares pointers alone.
  if (VerifyThis() && field_) field_->SetInputActive(false);
  EditTextTable* table = host_ ? host_->EditTexts(false) : nullptr;
  if (table && table->focused == field_) table->focused = nullptr;
  Invalidate();
  if (!host_) return;
  // Another object may already have registered as the active one, and its entry must stay.
  if (host_->ActiveInputField() == this) host_->SetActiveInputField(nullptr);
  host_->EndRestrictedMode();
}

void TextFieldObject::ActivateNow() {
  SControl& selected = navigation_->selectedControl;
  if (!host_ || !VerifyThis() || !field_ || !selected.IsEditable()) return;
  // Only a selected field not yet being edited passes, so a second queued event cannot begin
  // restricted mode again.
  if (selected.GetState() != SControl::kStateEditorSelectedInactive) return;
  navigation_->SetSelectedControl(&selected, SControl::kStateEditorSelectedActive);
  Invalidate();
  // A negative start means there is no stored run, and the field keeps its present selection.
  if (navigation_->textFieldRun[0] >= 0)
    field_->SetSel(navigation_->textFieldRun[0], navigation_->textFieldRun[1], false);
  host_->SetActiveInputField(this);
  field_->SetInputActive(true);
  // Its own writes to the bound variable do not come back as a new text while typing.
  if (EditTextTable* table = host_->EditTexts(false)) table->focused = field_;
  // Set before restricted mode begins: SetActive(false) and ReleaseEditing do nothing without it,
  // and the mode would then never be ended.
  editing_ = true;
  host_->BeginRestrictedMode();
  if (TextFieldNotificationCenter* center = navigation_->textFieldNotificationCenter) center->DidActivate();
}

// ---------------------------------------------------------------------------------------
// Properties.

bool TextFieldObject::ComputeProperty(uint32_t property) const {
  // Answered before the field check, since IsActive makes its own and needs no caret position.
  if (property == ZI_TextFieldActive) return IsActive();
  if (!VerifyThis() || !field_) return false;
  if (property == ZI_TextFieldReadOnly) return field_->IsReadOnly();
  const int32_t caret = field_->Caret();
  int32_t row = 0, col = 0;
  field_->IndexToRowCol(caret, row, col);
  const int32_t lastRow = field_->LineCount() - 1;
  switch (property) {
    case ZI_TextFieldCaretOnFirstLine:
      return row <= 0;
    case ZI_TextFieldCaretOnLastLine:
      // The end of the text counts as the last line whatever row the index maps to.
      return row >= lastRow || caret >= field_->TextLength();
    case ZI_TextFieldCaretAtColumnZero:
      return col == 0;
    case ZI_TextFieldCaretAtLineEnd: {
      if (row >= lastRow) return caret >= field_->TextLength();
      // The line's length includes its trailing breaks, which the caret does not pass. For "abc"
      // plus a carriage return, 4 shrinks to 3, so column 3 is already the line's end.
      int32_t end = field_->LineLength(row);
      const ELine* line = field_->Line(row);
      while (line && end > 0 && IsConversionBreak(line->chars[end - 1].code)) --end;
      return col >= end;
    }
    default:
      return false;
  }
}

bool TextFieldObject::GetBoolProperty(uint32_t property) {
  // cachedMask_ marks which bits of cachedValues_ can be believed. Invalidate clears the mask
  // alone, so old values may linger but are not read. The property must be a single bit.
  if (cachedMask_ & property) return (cachedValues_ & property) != 0;
  const bool value = ComputeProperty(property);
  cachedMask_ |= property;
  cachedValues_ = value ? (cachedValues_ | property) : (cachedValues_ & ~property);
  return value;
}

bool TextFieldObject::BoolForQuery(uint32_t mask) {
  // True only if every requested property holds, so an empty mask is true. Mask 0x5 tests 0x1 and
  // 0x4. The test of bit itself ends the loop when the shift runs past the top bit to 0, which
  // would otherwise never exceed the mask.
  for (uint32_t bit = 1; bit && bit <= mask; bit <<= 1) {
    if ((mask & bit) && !GetBoolProperty(bit)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Host input.

// The cache is cleared when this object is still the selected field's after an event.
static void InvalidateIfStill(CoreNavigation* navigation, TextFieldObject* object) {
  // The object may be freed already, so it is compared as a pointer with the center's current one
  // before anything is called on it.
  TextFieldNotificationCenter* center = navigation ? navigation->textFieldNotificationCenter : nullptr;
  if (center && center->Object() == object) object->Invalidate();
}

// The event may change the selection, which replaces (and frees) this object: nothing of
// it is read once the event has run.
int TextFieldObject::HandleKeyEvent(const ZI_KeyId* key, uint32_t code) {
  // Copied to a local because navigation_ is a member and may be gone once the key has run.
  CoreNavigation* navigation = navigation_;
  if (!host_ || !key || !host_->RunNavigationKey(code, key)) return 0;
  InvalidateIfStill(navigation, this);
  return 1;
}

int TextFieldObject::HandleMouseEvent(SPOINT point, uint32_t code) {
  // Same precaution as for keys: a click can select another field and replace this object.
  CoreNavigation* navigation = navigation_;
  if (!host_ || !host_->RunNavigationPointer(code, point)) return 0;
  InvalidateIfStill(navigation, this);
  return 1;
}

int TextFieldObject::HandleRestrictedModeMouseEvent(SPOINT point, uint32_t code) {
  // In restricted mode the event goes straight to the field and not through navigation, so the
  // selection stays where it is.
  if (!VerifyThis() || !field_ || !ControlContains(point)) return 0;
  switch (code) {
    case ZI_MouseUp:
      field_->DoMouse(point.x, point.y, RichEdit::kMouseUp);
      break;
    case ZI_MouseMove:
      // A move matters only while a press is being tracked. It is then passed on as another press
      // at the new point, which continues the drag.
      if (!field_->IsTrackingMouse()) return 0;
      field_->DoMouse(point.x, point.y, RichEdit::kMouseDown);
      break;
    case ZI_MouseDown:
      field_->DoMouse(point.x, point.y, RichEdit::kMouseDown);
      break;
    default:
      return 0;
  }
  Invalidate();
  return 1;
}

ZI_TextField* TextFieldObject::Wrapper() {
  ZI_TextField* record = navigation_ ? navigation_->TextFieldRecord() : nullptr;
  // The navigation has one record, so each request points it at the object asked last. The
  // destructor undoes this.
  if (record) record->object = this;
  return record;
}

// ---------------------------------------------------------------------------------------
// The input entries' seam.

bool TextFieldObject::ControlContains(SPOINT point) const {
  SObject* object = SelectedObject();
  return object && VerifyThis() && navigation_->HitTest(&navigation_->selectedControl, point);
}

// 0 stands for a field that is no longer selected.
int TextFieldObject::Version() const { return VerifyThis() && field_ ? field_->ContentVersion() : 0; }

const char* TextFieldObject::Text() const {
  // The previous answer is freed on every call, so a returned pointer lasts only until the next
  // Text() or the object's end.
  AllocatorFree(text_);
  text_ = VerifyThis() && field_ ? field_->GetBuffer() : nullptr;
  return text_;
}

void TextFieldObject::SetText(const char* text) {
  // A null text is ignored; clearing the field takes an empty string.
  if (!VerifyThis() || !field_ || !text) return;
  field_->SetText(text);
  AfterChange();
  // While editing, the end of editing finds the change and reports it once.
  if (!editing_) DelayedTextFieldEvent::QueueAtFront(navigation_, DelayedTextFieldEvent::kOnChanged, SPOINT{0, 0});
}
