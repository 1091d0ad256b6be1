// The core navigation's calls on its keyboard navigation: the one place that knows the
// keyboard half, so that the key handling can grow here without touching the rest. Until it
// does, keys are taken off the queue and otherwise change nothing.
#include "core/navigation/CoreNavigation.h"

#include "core/DelayedEvent.h"
#include "foundation/Allocator.h"

bool CoreNavigation::CreateKeyboardNavigation() { return true; }

void CoreNavigation::DestroyKeyboardNavigation() { keyboardNavigation = nullptr; }

void CoreNavigation::KeyboardStartNavigation(int previousMode, bool select) {
  (void)previousMode;
  (void)select;
}

void CoreNavigation::KeyboardStopNavigation() {}

void CoreNavigation::KeyboardProcessDelayedEvent(DelayedEvent* event) { (void)event; }

bool CoreNavigation::KeyboardDestroyRemovedEvent(DelayedEvent* event) {
  if (!DelayedEvent::IsKeyEvent(event->type) && event->type != DelayedEvent::kEventDelayedSelection) return false;
  AllocatorDelete(event);
  return true;
}

bool CoreNavigation::KeyboardSelectControl(SControl* control) {
  (void)control;
  return false;
}

void CoreNavigation::KeyboardCheckSelection(int flag) { (void)flag; }

void CoreNavigation::KeyboardReset() {}

void CoreNavigation::KeyboardNotifyObjectDestroyed(SObject* object) { (void)object; }

void CoreNavigation::KeyboardNotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix) {
  (void)oldMatrix;
  (void)newMatrix;
}

void CoreNavigation::KeyboardDelayedEventQueueEmpty() {}

void CoreNavigation::KeyboardFocusChanged() {}

void CoreNavigation::KeyboardSendInsertKeyForSoftkeyRelocate() {}
