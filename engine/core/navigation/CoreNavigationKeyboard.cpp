// The core navigation's calls on its keyboard navigation: the one place that knows the
// keyboard half; each call goes to the PlatformKeyboardNavigation the navigation owns.
#include "core/navigation/CoreNavigation.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/DelayedEvent.h"
#include "core/navigation/PlatformKeyboardNavigation.h"
#include "foundation/Allocator.h"

// Returns true at once when a keyboard navigation already exists, so repeated calls keep the same
// one. Without a host there is no allocator to build from, and the call fails. After a failed
// allocation the pointer stays null, which the calls below treat as no keyboard.
bool CoreNavigation::CreateKeyboardNavigation() {
  if (keyboardNavigation) return true;
  if (!host) return false;
  keyboardNavigation = AllocatorNew<PlatformKeyboardNavigation>(host->DisplayAllocator(), this);
  return keyboardNavigation != nullptr;
}

void CoreNavigation::DestroyKeyboardNavigation() {
  AllocatorDelete(keyboardNavigation);
  // The cleared pointer turns later forwarding calls into no-ops and lets CreateKeyboardNavigation
  // build a new object.
  keyboardNavigation = nullptr;
}

void CoreNavigation::KeyboardStartNavigation(int previousMode, bool select) {
  if (keyboardNavigation) keyboardNavigation->StartNavigation(previousMode, select);
}

void CoreNavigation::KeyboardStopNavigation() {
  if (keyboardNavigation) keyboardNavigation->StopNavigation();
}

void CoreNavigation::KeyboardProcessDelayedEvent(DelayedEvent* event) {
  // The event is left untouched when either pointer is missing; nothing here frees it.
  if (keyboardNavigation && host) keyboardNavigation->ProcessDelayedEvent(host->DisplayAllocator(), event);
}

// The result tells whether the event was taken. With no keyboard navigation, key events are freed
// here and true is returned, so the caller must not use the event again. For other types the
// result is false and the event still belongs to the caller.
bool CoreNavigation::KeyboardDestroyRemovedEvent(DelayedEvent* event) {
  if (keyboardNavigation) return keyboardNavigation->DestroyRemovedEvent(event);
  if (!DelayedEvent::IsKeyEvent(event->type) && event->type != DelayedEvent::kEventDelayedSelection) return false;
  AllocatorDelete(event);
  return true;
}

bool CoreNavigation::KeyboardSelectControl(SControl* control) {
  return keyboardNavigation && keyboardNavigation->SelectControl(control);
}

void CoreNavigation::KeyboardCheckSelection(int flag) {
  if (keyboardNavigation) keyboardNavigation->CheckSelection(flag != 0);
}

void CoreNavigation::KeyboardReset() {
  if (keyboardNavigation) keyboardNavigation->Reset();
}

void CoreNavigation::KeyboardNotifyObjectDestroyed(SObject* object) {
  if (keyboardNavigation) keyboardNavigation->NotifyObjectDestroyed(object);
}

void CoreNavigation::KeyboardNotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix) {
  if (keyboardNavigation) keyboardNavigation->NotifyDisplayMatrixChanged(oldMatrix, newMatrix);
}

void CoreNavigation::KeyboardDelayedEventQueueEmpty() {
  if (keyboardNavigation) keyboardNavigation->DelayedEventQueueEmpty();
}

void CoreNavigation::KeyboardFocusChanged() {}

// The stage-resize event being run is the head of the player's queue.
void CoreNavigation::KeyboardSendInsertKeyForSoftkeyRelocate() {
  // No event is passed in, so this must be called while the resize event is still at the head of
  // the queue. With another type there, nothing is sent.
  DelayedEvent* event = host ? host->FirstDelayedEvent() : nullptr;
  if (!keyboardNavigation || !event || event->type != DelayedEvent::kEventOnStageResize) return;
  keyboardNavigation->SendInsertKeyForSoftkeyRelocate(event);
}
