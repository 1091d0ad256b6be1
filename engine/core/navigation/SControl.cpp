// Controls: the queries navigation asks of a focusable object, the button state machine that
// pointer and key events drive, tracking of the object through the display list's changes,
// and the block list of selectable controls.
#include "core/navigation/SControl.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/GlintKey.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldEvent.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "core/text/TextFieldObject.h"
#include "foundation/Allocator.h"

#include <cstring>

namespace {

// Wraps one display object as something that can take focus, and turns pointer and key input into
// state changes on it. Events go through SendEvent to the button machine or the text field
// handling, by the kind of the object; button changes meet in UpdateButtonState, which updates the
// state, the selection, the action and the sound together. Keys are judged by the navigation's
// mode and focus state, and a key that ends editing is offered to the host again. A control may
// carry a tracking record of where its object was placed, which has to be unregistered before it
// is freed. Lists keep controls in fixed blocks, so their addresses hold while a list grows.
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyTab = 18;
constexpr uint32_t kKeyEscape = 19;
constexpr uint32_t kKeyLineFeed = 10;

// Movie clips count as buttons, so clips and true buttons go through the same state machine.
bool IsButtonKind(uint8_t kind) {
  return kind == kCharacterButton || kind == kCharacterSprite || kind == kCharacterLoadedMovieClip;
}

DisplayHost* HostOf(const CoreNavigation* navigation) { return navigation ? navigation->host : nullptr; }

bool IsActivationKey(const GlintKey* key) { return key && (key->id.code == kKeyEnter || key->id.code == kKeySpace); }

TextFieldNotificationCenter* CenterOf(CoreNavigation* navigation) {
  return navigation ? navigation->GetTextFieldNotificationCenter() : nullptr;
}

// Null for anything but an edit text with a character, so callers need only this one test before
// using the field.
RichEdit* FieldOf(const SObject* object) {
  return object && object->character && object->Kind() == kCharacterEditText ? object->text : nullptr;
}

}  // namespace

void SControl::Set(SObject* target, bool refreshTracking) {
  const bool changed = target != object;
  object = target;
  if (refreshTracking && changed && tracking) UpdateTrackingInformation();
}

// Only the navigation and the object are taken over. The press marks and the tracking record of
// the other control are not copied; a record this control already has is refreshed for the new
// object.
void SControl::CopyFrom(const SControl& other) {
  navigation = other.navigation;
  object = other.object;
  if (tracking) UpdateTrackingInformation();
}

bool SControl::IsValid() const {
  if (!object || (object->state & SObject::kFreed)) return false;
  return IsSelectable();
}

bool SControl::IsSelectable() const {
  if (!object) return false;
  DisplayHost* host = HostOf(navigation);
  // In restricted mode every object counts as selectable, whatever its type or enabled property.
  if (host && host->RestrictedMode()) return true;
  switch (GetType()) {
    case kTypeButton:
      return object->GetBooleanProperty("enabled", 1) != 0;
    case kTypeTextField:
      // A read-only field can still be selected when it holds HTML, since it may contain links to
      // follow.
      return object->GetBooleanProperty("enabled", 1) != 0 && (IsEditable() || HasHyperLink());
    default:
      return false;
  }
}

bool SControl::IsEditable() const {
  RichEdit* field = FieldOf(object);
  return field && !field->IsReadOnly();
}

bool SControl::HasHyperLink() const {
  RichEdit* field = FieldOf(object);
  return field && (field->flags() & RichEdit::kHtml) != 0;
}

bool SControl::IsVisible() const {
  // One hidden ancestor hides the control. Without an object the loop does not run and the result
  // is false.
  for (const SObject* at = object; at; at = at->parent) {
    if (!(at->flags & SObject::kVisible)) return false;
  }
  return object != nullptr;
}

bool SControl::IsSelected() const { return object && navigation && navigation->selectedControl.object == object; }

bool SControl::IsRootControl() const {
  // Without an object or a thread the answer is true, and so it is for content below the script
  // properties version; only from that version on does the kind decide.
  if (!object || !object->thread) return true;
  if (object->CalcSObjectVersion() >= CoreNavigation::kScriptPropertiesVersion)
    return object->Kind() == kCharacterRootClip;
  return true;
}

bool SControl::IsMenuButton() const {
  if (!object) return false;
  const bool own = object->Kind() == kCharacterButton && object->character->u.button.trackAsMenu;
  return object->GetBooleanProperty("trackAsMenu", own ? 1 : 0) != 0;
}

int SControl::GetType() const {
  if (!object || !object->character) return kTypeNone;
  const uint8_t kind = object->Kind();
  if (IsButtonKind(kind)) return kTypeButton;
  return kind == kCharacterEditText ? kTypeTextField : kTypeNone;
}

int SControl::GetState() const {
  if (!object || !object->character) return kStateUp;
  // A clip that has never been given a button state holds 0, which is reported as up so that the
  // state machine has a proper state to start from.
  if (object->IsClip()) return object->buttonState ? int(object->buttonState) : int(kStateUp);
  return object->buttonState;
}

bool SControl::CalculateBounds(SRECT* rect) const {
  // Emptied first, so that a control without an object leaves an empty rectangle rather than old
  // values.
  RectSetEmpty(rect);
  return object && object->CalcButtonBounds(rect) != 0;
}

bool SControl::CalculateScreenRect(SRECT* rect) const {
  if (!CalculateBounds(rect)) return false;
  navigation->Movie2ScreenRect(rect);
  return true;
}

// This compares identity, not bounds: a point within the control's rectangle is no hit when
// navigation reports another object there.
bool SControl::HitTest(SPOINT point) const { return object && navigation && navigation->GetHitButton(point) == object; }

bool SControl::StartTracking(TrackingCallback callback, void* userData) {
  // Any earlier tracking ends first, even if the new one then fails. On false the control is left
  // with no record at all.
  StopTracking();
  DisplayHost* host = HostOf(navigation);
  if (!callback || !host) return false;
  tracking = AllocatorNew<Tracking>(host->DisplayAllocator());
  if (!tracking) return false;
  *tracking = Tracking{nullptr, callback, userData, 0, 0, nullptr, nullptr, -1, nullptr, nullptr};
  // The record is filled in before the control is registered, so navigation never sees it without
  // its placement.
  UpdateTrackingInformation();
  if (navigation->StartTracking(this)) return true;
  StopTracking();
  return false;
}

void* SControl::StopTracking() {
  if (!tracking) return nullptr;
  // Unregistered while the record still exists, then freed. The user data is not freed but handed
  // back to the caller.
  if (navigation) navigation->StopTracking(this);
  void* userData = tracking->userData;
  AllocatorFree(tracking->variableName);
  AllocatorDelete(tracking);
  tracking = nullptr;
  return userData;
}

void SControl::UpdateTrackingInformation() {
  if (!tracking) return;
  tracking->character = nullptr;
  tracking->depth = 0;
  // The value -1 means no parent was recorded. Null would not do, because an object at the top has
  // a null parent of its own.
  tracking->parent = reinterpret_cast<SObject*>(intptr_t(-1));
  tracking->ratio = -1;
  AllocatorFree(tracking->variableName);
  tracking->variableName = nullptr;
  if (!object) return;
  switch (GetType()) {
    case kTypeButton:
      tracking->depth = object->depth;
      tracking->character = object->character;
      tracking->ratio = object->ratio;
      tracking->parent = object->parent;
      break;
    case kTypeTextField:
      // The variable name lives with the text object, which fields do not have yet.
      tracking->depth = object->depth;
      break;
    default:
      break;
  }
}

void SControl::RunButtonActions() const {
  DisplayHost* host = HostOf(navigation);
  if (host && GetType() == kTypeButton) host->RunQueuedActions();
}

// Unlike a roll over sent through SendEvent, this neither skips a button already in the over state
// nor calls the selection callback. A text field is selected but not yet active, and the centre is
// told only after the selection is in place.
void SControl::Select() {
  if (!IsValid()) return;
  if (GetType() == kTypeButton) {
    UpdateButtonState(kStateOver, kEventRollOver);
    RunButtonActions();
    return;
  }
  navigation->SetSelectedControl(this, kStateEditorSelectedInactive);
  if (TextFieldNotificationCenter* center = CenterOf(navigation)) center->DidSelect(this);
}

void SControl::Deselect() {
  if (!IsValid()) return;
  // Set for the length of the change, button actions included, and cleared at the end, so code run
  // in between can tell which object is losing the selection.
  navigation->lastDeselected = navigation->selectedControl.object;
  if (GetType() == kTypeButton) {
    UpdateButtonState(kStateUp, kEventRollOut);
    RunButtonActions();
  } else {
    if (TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter) center->WillDeselect();
    navigation->SetSelectedControl(this, kStateUp);
  }
  navigation->lastDeselected = nullptr;
}

bool SControl::SendEvent(int event, SPOINT point) {
  switch (GetType()) {
    case kTypeButton:
      return ProcessButtonEvent(event);
    case kTypeTextField:
      return ProcessEditorEvent(event, point);
    default:
      return false;
  }
}

// Returns true only when the event changed the state. An ordinary button goes up, over, down on
// roll over and press; dragging out makes it over, dragging back down, and a release outside from
// over makes it up. A menu button drops from down to up when dragged out, so a later release
// outside finds nothing to do, and a drag over takes it from up straight to down.
bool SControl::ProcessButtonEvent(int event) {
  const int state = GetState();
  const bool menu = IsMenuButton();
  switch (event) {
    case kEventRollOver: {
      if (state == kStateOver) return false;
      // Read before the update, which makes this control the selected one.
      SObject* previous = navigation->selectedControl.object;
      UpdateButtonState(kStateOver, kEventRollOver);
      navigation->SelectionChangedCallback(previous);
      return true;
    }
    case kEventRollOut:
      if (state == kStateUp) return false;
      UpdateButtonState(kStateUp, kEventRollOut);
      return true;
    case kEventPressed:
      if (state == kStateDown) return false;
      UpdateButtonState(kStateDown, kEventPressed);
      return true;
    case kEventReleased:
      if (state == kStateOver) return false;
      UpdateButtonState(kStateOver, kEventReleased);
      return true;
    case kEventDragOut:
      if (!(state == kStateDown || (state == kStateOver && !menu))) return false;
      if (menu) {
        UpdateButtonState(kStateUp, kEventMBDragOut);
      } else {
        UpdateButtonState(kStateOver, kEventDragOut);
      }
      return true;
    case kEventDragOver:
      if (menu && state == kStateUp) {
        UpdateButtonState(kStateDown, kEventMBDragOver);
        return true;
      }
      if (!menu && state == kStateOver) {
        UpdateButtonState(kStateDown, kEventDragOver);
        return true;
      }
      return false;
    case kEventReleasedOutside:
      if (!(state == kStateDown || (state == kStateOver && !menu))) return false;
      UpdateButtonState(kStateUp, kEventReleasedOutside);
      return true;
    default:
      return false;
  }
}

bool SControl::ProcessEditorEvent(int event, SPOINT point) {
  switch (event) {
    case kEventRollOver: {
      SObject* selected = navigation->selectedControl.object;
      // Hovering over a field takes the selection only from another object; with nothing selected,
      // or this field selected, it does nothing.
      if (!selected || selected == object) return false;
      navigation->SetSelectedControl(this, kStateOver);
      return true;
    }
    case kEventPressed: {
      if (GetState() == kStateEditorSelectedActive) return false;
      // Queued to the front in reverse: the press runs first, then the activation. Both or
      // neither, so that a field is never activated without taking its press.
      if (!DelayedTextFieldEvent::QueuePair(navigation, point)) return false;
      return true;
    }
    case kEventReleased: {
      RichEdit* field = FieldOf(object);
      // Only a selected field that cannot be edited gets the mouse up here.
      if (!field || !IsSelected() || IsEditable()) return false;
      field->DoMouse(point.x, point.y, RichEdit::kMouseUp);
      return true;
    }
    default:
      return false;
  }
}

void SControl::UpdateButtonState(int state, int event) {
  CoreNavigation* owner = navigation;
  // This control may be the navigation's own selectedControl, whose object can change during the
  // calls below, so they all work on the target taken at the start.
  SObject* target = object;
  if (!owner || !target) return;
  owner->UpdateButtonState(target, state);
  owner->SetSelectedControl(this, state);
  owner->DoButtonAction(target, event);
  // Release ends in the over state and menu drag out in the up state, just as roll over and roll
  // out do. Passing the hit test state instead gives these two events a sound of their own.
  const bool released = event == kEventReleased || event == kEventMBDragOut;
  owner->PlayButtonSound(target, released ? kStateHitTest : state);
  if (IsSelected()) owner->UpdateTabFocusRect();
}

bool SControl::ProcessKeyDown(GlintKey* key) {
  if (!navigation || navigation->focusState != kStateEditorSelectedActive) return false;
  TextFieldNotificationCenter* center = CenterOf(navigation);
  return center && center->HandleEvent(key, ZI_KeyDown);
}

bool SControl::ProcessKeyUp(GlintKey* key) {
  if (!navigation || navigation->mode != CoreNavigation::kModeKeyboard) return false;
  if (navigation->focusState == kStateEditorSelectedActive) {
    TextFieldNotificationCenter* center = CenterOf(navigation);
    return center && center->HandleEvent(key, ZI_KeyUp);
  }
  // Completes what ProcessKeyPress began: Enter or Space took the button down, and letting go of
  // either returns it to over as a release.
  if (navigation->focusState != kStateDown || !IsActivationKey(key)) return false;
  UpdateButtonState(kStateOver, kEventReleased);
  RunButtonActions();
  return true;
}

bool SControl::ProcessKeyPress(GlintKey* key) {
  if (!navigation || !key) return false;
  DisplayHost* host = HostOf(navigation);
  // Tab is left to the caller, except in restricted mode, where editing is ended, the key offered
  // again, and true returned whatever the host answers. A key with a name is not matched by its
  // code here.
  if (!key->id.name && key->id.code == kKeyTab) {
    const bool restricted = host && host->RestrictedMode();
    if (restricted) OfferAgainAfterEditing(key, true);
    return restricted;
  }
  const int state = navigation->focusState;
  if (navigation->mode == CoreNavigation::kModeMouse) {
    if (GetType() != kTypeTextField || !FieldOf(object)) return false;
    // In mouse mode an inactive field takes nothing but code 10. This test comes before the Escape
    // one, so Escape has an effect only on a field in another state, which it makes inactive while
    // keeping it selected.
    if (state == kStateEditorSelectedInactive)
      return !key->id.name && key->id.code == kKeyLineFeed && ProcessEditorKeyPress(key);
    if (!key->id.name && key->id.code == kKeyEscape) {
      TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter;
      if (center && center->Object()) center->Object()->SetActive(false);
      navigation->SetSelectedControl(this, kStateEditorSelectedInactive);
      return true;
    }
    return ProcessEditorKeyPress(key);
  }
  if (navigation->mode != CoreNavigation::kModeKeyboard) return false;
  if ((state == kStateUp || state == kStateOver) && IsActivationKey(key)) {
    UpdateButtonState(kStateDown, kEventPressed);
    RunButtonActions();
    return true;
  }
  // An inactive field offers the key to the centre alone; the field's own text handling is reached
  // only while it is active.
  if (state == kStateEditorSelectedInactive && GetType() == kTypeTextField) {
    TextFieldNotificationCenter* center = CenterOf(navigation);
    return center && center->HandleEvent(key, ZI_KeyPress);
  }
  if (state == kStateEditorSelectedActive) return ProcessEditorKeyPress(key);
  return false;
}

bool SControl::ProcessEditorKeyPress(GlintKey* key) {
  // Noted before the centre sees the key, as handling it may end editing. A field still active
  // afterwards gets the key itself, and its answer is final.
  const bool wasActive = GetState() == kStateEditorSelectedActive;
  TextFieldNotificationCenter* center = CenterOf(navigation);
  if (center && center->HandleEvent(key, ZI_KeyPress)) return true;
  RichEdit* field = FieldOf(object);
  if (field && GetState() == kStateEditorSelectedActive) return field->HandleKeyPress(key);
  // The key ended editing (a leaving key): navigation now takes it as a fresh press.
  return wasActive && OfferAgainAfterEditing(key, false);
}

// A key that ended editing goes back to the player as a new press; true when it was taken.
bool SControl::OfferAgainAfterEditing(GlintKey* key, bool deactivate) {
  DisplayHost* host = HostOf(navigation);
  if (!host || !key) return false;
  if (deactivate) {
    if (TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter) {
      if (center->Object()) center->Object()->SetActive(false);
    }
  }
  // Only an answer of exactly 1 counts as taken.
  return host->OfferKeyEvent(&key->id, ZI_KeyPress, 1) == 1;
}

// The object may be gone already: only the centre's own record of the field is consulted.
void SControl::ObjectDestroyed() {
  if (navigation && navigation->textFieldNotificationCenter) navigation->textFieldNotificationCenter->WillDeselect();
  // Assigned directly rather than through Set, so a tracking record keeps the placement it last
  // noted.
  object = nullptr;
}

const char* SControl::StringForButtonState(int state) {
  switch (state) {
    case kStateUp:
      return "kbtnUpState";
    case kStateOver:
      return "kbtnOverState";
    case kStateDown:
      return "kbtnDownState";
    case kStateHitTest:
      return "kbtnHitTestState";
    case kStateOverOut:
      return "kbtnOverOutState";
    case kStateEditorSelectedInactive:
      return "keditorSelectedAndInactive";
    case kStateEditorSelectedActive:
      return "keditorSelectedAndActive";
    default:
      return "kEvent<?>";
  }
}

const char* SControl::StringForEventType(int event) {
  // Indexed by the event's value, so the order must match the event constants; values outside the
  // table get the fallback name.
  static const char* const kNames[] = {"kEventRollOver",        "kEventRollOut",    "kEventPressed",
                                       "kEventReleased",        "kEventDragOut",    "kEventDragOver",
                                       "kEventReleasedOutside", "kEventMBDragOver", "kEventMBDragOut"};
  if (event < 0 || event >= int(sizeof(kNames) / sizeof(kNames[0]))) return "kEvent<?>";
  return kNames[event];
}

// Does nothing. StartTracking refuses a null callback, so this serves where no notice is wanted.
void SControl::SimplestTracking(SControl* control, void* userData, SObject* oldObject, int reason) {
  (void)control;
  (void)userData;
  (void)oldObject;
  (void)reason;
}

SControlList::~SControlList() {
  // Tracking has to stop while the blocks still exist, because the controls live inside them.
  Reset();
  for (int32_t i = 0; i < blockCount; ++i) AllocatorDelete(blocks[i]);
  AllocatorFree(blocks);
  blocks = nullptr;
  blockCount = 0;
  pointerCapacity = 0;
}

Allocator* SControlList::ListAllocator() const {
  DisplayHost* host = HostOf(navigation);
  return host ? host->DisplayAllocator() : nullptr;
}

bool SControlList::Expand(int32_t n) {
  // Tested by subtraction so that count + n cannot overflow. A negative n is refused too.
  if (n < 0 || count > INT32_MAX - n) return false;
  const int32_t wanted = count + n;
  Allocator* allocator = ListAllocator();
  // Adds one block at a time until the wanted count fits; only the array of block pointers is ever
  // moved, never a block, so pointers from At stay good. If memory runs out, count is unchanged
  // and the blocks already added remain for a later call.
  while (int64_t(blockCount) * kBlockControls < wanted) {
    if (!allocator) return false;
    if (blockCount == pointerCapacity) {
      const int32_t grown = pointerCapacity + kPointerGrowth;
      auto** larger = static_cast<Block**>(AllocatorAlloc(allocator, sizeof(Block*) * size_t(grown)));
      if (!larger) return false;
      if (blockCount) std::memcpy(larger, blocks, sizeof(Block*) * size_t(blockCount));
      AllocatorFree(blocks);
      blocks = larger;
      pointerCapacity = grown;
    }
    Block* block = AllocatorNew<Block>(allocator);
    if (!block) return false;
    block->elementSize = uint32_t(sizeof(SControl));
    block->elementCount = kBlockControls;
    // Set does not assign a navigation, so each control must receive it when its block is made.
    for (SControl& control : block->controls) control.navigation = navigation;
    blocks[blockCount++] = block;
  }
  count = wanted;
  return true;
}

// Neither null nor an object already listed is turned away; adding one twice gives two entries.
bool SControlList::AddControl(SObject* object) {
  if (!Expand(1)) return false;
  At(count - 1)->Set(object, false);
  return true;
}

void SControlList::Reset() {
  for (int32_t i = 0; i < count; ++i) {
    SControl* control = At(i);
    control->StopTracking();
    control->object = nullptr;
  }
  // The blocks are kept for reuse, so refilling the list up to its former size allocates no new
  // ones.
  count = 0;
}

SControl* SControlList::At(int32_t index) const {
  // Bounded by count, not by the space in the blocks, so slots left over from earlier use cannot
  // be reached. Index kBlockControls, for example, is control 0 of the second block.
  if (index < 0 || index >= count) return nullptr;
  return &blocks[index / kBlockControls]->controls[index % kBlockControls];
}
