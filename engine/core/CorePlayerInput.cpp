// Keys and pointer events from the host: each is turned into a navigation event queued for
// the next tick, and the last key event is kept for the input entries.
#include "core/CorePlayer.h"

#include "core/GlintKey.h"
#include "core/navigation/PlatformMouseNavigation.h"
#include "foundation/Allocator.h"

#include <cstring>

namespace {

// Gives 0 for a code that is not one of the three key events; OfferKeyEvent takes that 0 as a
// refusal and queues nothing.
uint32_t NavigationCodeOfKey(uint32_t code) {
  switch (code) {
    case ZI_KeyDown: return DelayedEvent::kEventKeyDownEvent;
    case ZI_KeyUp: return DelayedEvent::kEventKeyUpEvent;
    case ZI_KeyPress: return DelayedEvent::kEventKeyPressEvent;
    default: return 0;
  }
}

}  // namespace

// The constraint stays an empty rectangle unless constrain is exactly 1, and a timeline without a
// root object starts no drag.
void CorePlayer::StartDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                           int32_t right, int32_t bottom) {
  SObject* object = timeline ? timeline->rootObject : nullptr;
  if (!object) return;
  SRECT constraint;
  RectSetEmpty(&constraint);
  if (constrain == 1) {
    // Pixels to twips, wrapping as the device's 32-bit products do.
    auto twips = [](int32_t v) { return int32_t(uint32_t(v) * uint32_t(kTwipsPerPixel)); };
    // SRECT is filled as left, right, top, bottom, while the parameters come as left, top, right,
    // bottom.
    constraint = SRECT{twips(left), twips(right), twips(top), twips(bottom)};
  }
  navigation.StartDrag(object, lockCenter == 1, constraint);
}

void CorePlayer::StopDrag() { navigation.EndDrag(); }

void CorePlayer::UpdateDragObject(SPOINT point) {
  if (!tick_.Paused()) navigation.UpdateDragObject(point);
}

void CorePlayer::UpdateDropTarget() {
  if (!tick_.Paused()) navigation.UpdateDropTarget();
}

// Clearing the error mark first makes the result speak for this event alone: 0 if an error was
// notified while it was handled, otherwise 1.
int CorePlayer::OfferMouseEvent(SPOINT point, uint32_t code) {
  tick_.ClearErrorNotified();
  scripts.startTime = GetTime();
  tick_.MarkEventPending();
  input.lastMousePoint = point;
  PlatformMouseNavigation* mouse = navigation.mouseNavigation;
  if (mouse) {
    switch (code) {
      case ZI_MouseUp: mouse->MouseUp(point); break;
      case ZI_MouseMove: mouse->MouseMove(point); break;
      case ZI_MouseDown: mouse->MouseDown(point); break;
      default: break;
    }
  }
  // A move leaves the flag as it was, so links keep their pressed state while the button is held.
  // It must be set before UpdateAnchorStyle, which hands it to the fields.
  if (code == ZI_MouseDown || code == ZI_MouseUp) anchorMouseDown = code == ZI_MouseDown;
  UpdateAnchorStyle(point);
  return tick_.ErrorNotified() ? 0 : 1;
}

// The key comes by address so that the event can take it over and null the caller's pointer. A 0
// may also follow a queued event, when an error was notified, so the pointer and not the result
// tells who owns the key.
int CorePlayer::OfferKeyEvent(PlatformGlintKey** key, uint32_t code) {
  tick_.ClearErrorNotified();
  scripts.startTime = GetTime();
  uint32_t type = NavigationCodeOfKey(code);
  if (!type || !key || !*key) return 0;
  tick_.MarkEventPending();
  DelayedEvent* event = AllocatorNew<DelayedNavigationEvent>(MainAllocator(), type, key, 0, 0);
  // Without an event the key stays with the caller, which destroys it.
  if (!event) return 0;
  AddDelayedEvent(event, false);
  return tick_.ErrorNotified() ? 0 : 1;
}

int CorePlayer::OfferKeyEvent(const ZI_KeyId* keyId, uint32_t code, int32_t value) {
  if (!keyId) return 0;
  // The replacement is made on a local copy, as the caller's key is const.
  ZI_KeyId replaced = *keyId;
  if (Version() <= 6) {
    // Older content knows the insert key as nothing and the first two soft keys as page keys.
    if (!keyId->name && keyId->code == 5) return 1;
    if (keyId->name && keyId->name->encoding == ZI_CStringEncodingForm && keyId->name->text) {
      const char* name = static_cast<const char*>(keyId->name->text);
      size_t length = keyId->name->length;
      // The length is tested first, so memcmp never reads past a shorter name, and "soft10", of
      // length 6, does not match. "soft1" becomes the nameless key 16.
      if (length == 5 && std::memcmp(name, "soft1", 5) == 0) replaced = {nullptr, 16};
      if (length == 5 && std::memcmp(name, "soft2", 5) == 0) replaced = {nullptr, 17};
    }
  }
  auto* key = AllocatorNew<PlatformGlintKey>(MainAllocator());
  int result = 0;
  if (key && key->Initialise(MainAllocator(), &replaced, value)) {
    result = OfferKeyEvent(&key, code);
    if (result == 1) {
      AllocatorDelete(key);  // null once an event took it over
      return 1;
    }
  }
  AllocatorDelete(key);
  // Reached when the key could not be made or initialised, and also when the offer gave 0, as for
  // an unknown event code.
  NotifyError(ZI_ErrorIllegalKeyCode);
  return result;
}

int CorePlayer::OfferBackwardKeyEvent(uint32_t code) {
  auto* key = AllocatorNew<PlatformGlintKey>(MainAllocator());
  if (!key) return 0;
  ZI_KeyId tab = {nullptr, 18};
  key->Initialise(MainAllocator(), &tab, 0);
  // The flag has to be set before the offer, after which key may be null.
  key->flags |= GlintKey::kBackwardKey;
  int result = OfferKeyEvent(&key, code);
  AllocatorDelete(key);
  return result;
}

void CorePlayer::SetLastKeyEvent(const ZI_KeyId* keyId, uint32_t code) {
  // The old key is released before the pointer is overwritten, or it would leak.
  FreeLastKeyEvent();
  input.lastKeyId = GlintKey::CopyKeyId(MainAllocator(), keyId);
  input.lastKeyEventCode = code;
}

void CorePlayer::FreeLastKeyEvent() {
  GlintKey::FreeKeyId(&input.lastKeyId);
  input.lastKeyEventCode = 0;
}

void CorePlayer::SetEventInfo(uint32_t code, const ZI_KeyId* keyId, bool userInitiated) {
  // Code 0 does not advance the sequence, even when user initiated.
  if (userInitiated && code != 0) ++input.userEventSequence;
  input.eventCode = code;
  GlintKey::FreeKeyId(&input.eventKeyId);
  if (keyId) input.eventKeyId = GlintKey::CopyKeyId(MainAllocator(), keyId);
}
