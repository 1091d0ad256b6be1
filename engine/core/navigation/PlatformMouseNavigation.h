// The pointer half of focus navigation: queues the host's pointer events and runs each in two
// steps, the first moving the pointer and sending the global clip events and "Mouse" listener
// calls, the second driving the button state machine of the selected control.
#ifndef VIREO_CORE_NAVIGATION_PLATFORMMOUSENAVIGATION_H
#define VIREO_CORE_NAVIGATION_PLATFORMMOUSENAVIGATION_H

#include "foundation/Geometry.h"

#include <cstdint>

class CoreNavigation;
class DelayedEvent;
class SControl;

class PlatformMouseNavigation {
 public:
  static constexpr int32_t kDone = -1;

  explicit PlatformMouseNavigation(CoreNavigation* owner) : navigation(owner) {}

  // Each queues an event for the next tick; false when it was not queued (input offered before
  // the player started is dropped).
  bool MouseDown(SPOINT point);
  bool MouseUp(SPOINT point);
  bool MouseMove(SPOINT point);
  bool MouseDrag(SPOINT point);

  void ProcessDelayedEvent(DelayedEvent* event);
  int32_t DelayedMouseDown(int32_t step, SPOINT point);
  int32_t DelayedMouseUp(int32_t step, SPOINT point);
  int32_t DelayedMouseMove(int32_t step, SPOINT point);
  int32_t DelayedMouseDrag(int32_t step, SPOINT point);

  // Selection asked for by script while the pointer drives navigation.
  bool SelectControl(SControl* control);
  void StartNavigation(int previousMode, bool select) {
    (void)previousMode;
    (void)select;
  }
  void StopNavigation();
  // Pointer events are destroyed here; false for any other event.
  bool DestroyRemovedEvent(DelayedEvent* event);
  void Update() {}
  void DelayedEventQueueEmpty() {}
  void FocusChanged() {}
  void CheckSelection(int flag) { (void)flag; }
  void ResetWithoutAction() {}

  CoreNavigation* navigation;

 private:
  bool Queue(uint32_t code, SPOINT point);
  bool CanAct() const;
  // The selected control is taken from what lies under the point when it is not valid.
  void SelectHitControl(SPOINT point);
  void ReleaseSelected(SPOINT point);
  void EndUserEvent();
};

#endif
