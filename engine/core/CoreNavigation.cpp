// Navigation's handling of queued input events.
#include "core/CoreNavigation.h"

#include "core/DelayedEvent.h"
#include "foundation/Allocator.h"

void CoreNavigation::ProcessDelayedEvent(DelayedEvent* event) { (void)event; }

bool CoreNavigation::DestroyRemovedEvent(DelayedEvent* event) {
  // Without an active navigation the key events are disposed of here; mouse events go
  // back to the player.
  if (mode != kModeNone || !DelayedEvent::IsKeyEvent(event->type)) return false;
  AllocatorDelete(event);
  return true;
}
