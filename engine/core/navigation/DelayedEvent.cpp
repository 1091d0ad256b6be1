// Delayed event records: their names and what they own.
#include "core/navigation/DelayedEvent.h"

#include "core/navigation/GlintKey.h"
#include "foundation/Allocator.h"

// Data is freed only when textAllocator is set, and through that allocator. An event that leaves
// it null does not own its data.
DelayedEvent::~DelayedEvent() {
  if (textAllocator && data) textAllocator->Free(data);
}

// Mouse and key names come from DelayedNavigationEvent::TypeString. The returned strings are
// literals and must not be freed.
const char* DelayedEvent::CodeName(uint32_t code) {
  switch (code) {
    case kEventTimerTick:
      return "kEventTimerTick";
    case kEventURLStreamOpened:
      return "kEventURLStreamOpened";
    case kEventURLStreamCheckFinalURL:
      return "kEventURLStreamCheckFinalURL";
    case kEventURLStreamWrite:
      return "kEventURLStreamWrite";
    case kEventURLStreamClosed:
      return "kEventURLStreamClosed";
    case kEventURLStreamDestroyed:
      return "kEventURLStreamDestroyed";
    case kEventSocketConnected:
      return "kEventSocketConnected";
    case kEventSocketReceived:
      return "kEventSocketReceived";
    case kEventSocketClosed:
      return "kEventSocketClosed";
    case kEventXMLParseRequest:
      return "kEventXMLParseRequest";
    case kEventGotoFrame:
      return "kEventGotoFrame";
    case kEventPlay:
      return "kEventPlay";
    case kEventSharedObjectOnStatus:
      return "kEventSharedObjectOnStatus";
    case kEventVideoObjectOnStatus:
      return "kEventVideoObjectOnStatus";
    case kEventOnStageResize:
      return "kEventOnStageResize";
    case kEventFirstNavigationEvent:
      return "kEventFirstNavigationEvent";
    case kEventLastNavigationEvent:
      return "kEventLastNavigationEvent";
    default:
      return "kEvent<?>";
  }
}

const char* DelayedEvent::TypeString() const { return CodeName(type); }

// Codes are compared whole, not as masks: 8 | 16 = 24 is no mouse event, although both bits are
// mouse codes.
bool DelayedEvent::IsMouseEvent(uint32_t code) {
  switch (code) {
    case kEventMouseMove:
    case kEventMouseDown:
    case kEventMouseUp:
    case kEventMouseDragOver:
    case kEventMouseDragOut:
    case kEventMouseDrag:
      return true;
    default:
      return false;
  }
}

bool DelayedEvent::IsKeyEvent(uint32_t code) {
  switch (code) {
    case kEventKeyDownEvent:
    case kEventKeyUpEvent:
    case kEventKeyPressEvent:
    // A delayed selection counts as a key event, so KeyboardDestroyRemovedEvent frees it along
    // with the keys.
    case kEventDelayedSelection:
      return true;
    default:
      return false;
  }
}

// Goes by the listed codes, not by the range between the first and last navigation codes: key down
// is 64, far below 0x8000, and still counts.
bool DelayedEvent::IsNavigationEvent(uint32_t code) { return IsMouseEvent(code) || IsKeyEvent(code); }

DelayedNavigationEvent::DelayedNavigationEvent(uint32_t type, PlatformGlintKey** takenKey, int32_t x, int32_t y)
    : DelayedEvent(type), x(x), y(y) {
  // A null argument leaves key at its null default, as for an event without a key. Otherwise the
  // pointer is moved, so that only the event frees the key.
  if (!takenKey) return;
  key = *takenKey;
  *takenKey = nullptr;
}

// The base destructor runs after this and frees the data if the event owns it.
DelayedNavigationEvent::~DelayedNavigationEvent() { AllocatorDelete(key); }

// The navigation codes must be tested before CodeName is asked, because 0x8000 is both
// kEventMouseDragOver and kEventFirstNavigationEvent; CodeName would return the latter's name for
// a drag-over.
const char* DelayedNavigationEvent::TypeString() const {
  switch (type) {
    case kEventMouseMove:
      return "kEventMouseMove";
    case kEventMouseDown:
      return "kEventMouseDown";
    case kEventMouseUp:
      return "kEventMouseUp";
    case kEventMouseDragOver:
      return "kEventMouseDragOver";
    case kEventMouseDragOut:
      return "kEventMouseDragOut";
    case kEventMouseDrag:
      return "kEventMouseDrag";
    case kEventKeyDownEvent:
      return "kEventKeyDownEvent";
    case kEventKeyUpEvent:
      return "kEventKeyUpEvent";
    case kEventKeyPressEvent:
      return "kEventKeyPressEvent";
    case kEventDelayedSelection:
      return "kEventDelayedSelection";
    default:
      return CodeName(type);
  }
}
