// Keys and pointer events from the host: each is turned into a navigation event queued for
// the next tick, and the last key event is kept for the input entries.
#include "core/PlayerInput.h"

#include "core/CorePlayer.h"
#include "core/navigation/GlintKey.h"
#include "core/display/SObject.h"
#include "core/navigation/PlatformMouseNavigation.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "foundation/Allocator.h"

#include <cstring>

uint32_t PlayerInput::NavigationCodeOfKey(uint32_t code) {
  switch (code) {
    case ZI_KeyDown:
      return DelayedEvent::kEventKeyDownEvent;
    case ZI_KeyUp:
      return DelayedEvent::kEventKeyUpEvent;
    case ZI_KeyPress:
      return DelayedEvent::kEventKeyPressEvent;
    default:
      return 0;
  }
}

void PlayerInput::StartDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                            int32_t right, int32_t bottom) {
  SObject* object = timeline ? timeline->rootObject : nullptr;
  if (!object) return;
  SRECT constraint;
  RectSetEmpty(&constraint);
  if (constrain == 1) {
    // Pixels to twips, wrapping as the device's 32-bit products do.
    auto twips = [](int32_t v) { return int32_t(uint32_t(v) * uint32_t(kTwipsPerPixel)); };
    constraint = SRECT{twips(left), twips(right), twips(top), twips(bottom)};
  }
  player_->Navigation().StartDrag(object, lockCenter == 1, constraint);
}

void PlayerInput::StopDrag() { player_->Navigation().EndDrag(); }

void PlayerInput::UpdateDragObject(SPOINT point) {
  if (!player_->Tick().Paused()) player_->Navigation().UpdateDragObject(point);
}

void PlayerInput::UpdateDropTarget() {
  if (!player_->Tick().Paused()) player_->Navigation().UpdateDropTarget();
}

int PlayerInput::OfferMouseEvent(SPOINT point, uint32_t code) {
  player_->Tick().ClearErrorNotified();
  player_->Scripts().StartScriptClock(player_->GetTime());
  player_->Tick().MarkEventPending();
  lastMousePoint_ = point;
  PlatformMouseNavigation* mouse = player_->Navigation().mouseNavigation;
  if (mouse) {
    switch (code) {
      case ZI_MouseUp:
        mouse->MouseUp(point);
        break;
      case ZI_MouseMove:
        mouse->MouseMove(point);
        break;
      case ZI_MouseDown:
        mouse->MouseDown(point);
        break;
      default:
        break;
    }
  }
  if (code == ZI_MouseDown || code == ZI_MouseUp) anchorMouseDown_ = code == ZI_MouseDown;
  UpdateAnchorStyle(point);
  return player_->Tick().ErrorNotified() ? 0 : 1;
}

int PlayerInput::OfferKeyEvent(PlatformGlintKey** key, uint32_t code) {
  player_->Tick().ClearErrorNotified();
  player_->Scripts().StartScriptClock(player_->GetTime());
  uint32_t type = NavigationCodeOfKey(code);
  if (!type || !key || !*key) return 0;
  player_->Tick().MarkEventPending();
  DelayedEvent* event = AllocatorNew<DelayedNavigationEvent>(player_->MainAllocator(), type, key, 0, 0);
  // Without an event the key stays with the caller, which destroys it.
  if (!event) return 0;
  player_->Events().AddDelayedEvent(event, false);
  return player_->Tick().ErrorNotified() ? 0 : 1;
}

int PlayerInput::OfferKeyEvent(const ZI_KeyId* keyId, uint32_t code, int32_t value) {
  if (!keyId) return 0;
  ZI_KeyId replaced = *keyId;
  if (player_->Version() <= 6) {
    // Older content knows the insert key as nothing and the first two soft keys as page keys.
    if (!keyId->name && keyId->code == 5) return 1;
    if (keyId->name && keyId->name->encoding == ZI_CStringEncodingForm && keyId->name->text) {
      const char* name = static_cast<const char*>(keyId->name->text);
      size_t length = keyId->name->length;
      if (length == 5 && std::memcmp(name, "soft1", 5) == 0) replaced = {nullptr, 16};
      if (length == 5 && std::memcmp(name, "soft2", 5) == 0) replaced = {nullptr, 17};
    }
  }
  auto* key = AllocatorNew<PlatformGlintKey>(player_->MainAllocator());
  int result = 0;
  if (key && key->Initialise(player_->MainAllocator(), &replaced, value)) {
    result = OfferKeyEvent(&key, code);
    if (result == 1) {
      AllocatorDelete(key);  // null once an event took it over
      return 1;
    }
  }
  AllocatorDelete(key);
  player_->NotifyError(ZI_ErrorIllegalKeyCode);
  return result;
}

int PlayerInput::OfferBackwardKeyEvent(uint32_t code) {
  auto* key = AllocatorNew<PlatformGlintKey>(player_->MainAllocator());
  if (!key) return 0;
  ZI_KeyId tab = {nullptr, 18};
  key->Initialise(player_->MainAllocator(), &tab, 0);
  key->flags |= GlintKey::kBackwardKey;
  int result = OfferKeyEvent(&key, code);
  AllocatorDelete(key);
  return result;
}

void PlayerInput::SetLastKeyEvent(const ZI_KeyId* keyId, uint32_t code) {
  FreeLastKeyEvent();
  lastKeyId_ = GlintKey::CopyKeyId(player_->MainAllocator(), keyId);
  lastKeyEventCode_ = code;
}

void PlayerInput::FreeLastKeyEvent() {
  GlintKey::FreeKeyId(&lastKeyId_);
  lastKeyEventCode_ = 0;
}

void PlayerInput::SetEventInfo(uint32_t code, const ZI_KeyId* keyId, bool userInitiated) {
  if (userInitiated && code != 0) ++userEventSequence_;
  eventCode_ = code;
  GlintKey::FreeKeyId(&eventKeyId_);
  if (keyId) eventKeyId_ = GlintKey::CopyKeyId(player_->MainAllocator(), keyId);
}

// The hover and press styles of links in style-sheet fields, updated as the pointer moves:
// every field on the stage learns where the pointer is in its own units.
void PlayerInput::UpdateAnchorStyle(SPOINT point) {
  const int shift = player_->Screen().DirtyRegions().Shift();
  const SPOINT device = player_->Screen().DirtyRegions().PixelsToDevice(point);
  SObject* root = &player_->DisplayObjects().root;
  // Depth first over sibling and parent links: no recursion over the tree's depth.
  for (SObject* object = root->bottomChild; object;) {
    RichEdit* field = object->Kind() == kCharacterEditText ? object->text : nullptr;
    if (field && field->HasStyleSheet()) {
      STransform t;
      object->GetObjectTransform(&t);
      MATRIX full;
      MatrixConcat(&object->mat, &t.mat, &full);
      field->UpdateAnchorStyle(field->FieldPointFromDevice(device, full, shift), anchorMouseDown_);
    }
    if (object->bottomChild) {
      object = object->bottomChild;
      continue;
    }
    while (object && object != root && !object->above) object = object->parent;
    object = object && object != root ? object->above : nullptr;
  }
}

bool PlayerInput::ActiveTextFieldRect(SRECT* rect) {
  TextFieldNotificationCenter* center = player_->Navigation().textFieldNotificationCenter;
  if (!center || !center->IsPlayerInRestrictedMode()) return false;
  return player_->Navigation().selectedControl.CalculateScreenRect(rect);
}
