// Pointer events in two steps: the first moves the pointer, changes the button state and
// calls the "Mouse" listeners; the second (after any script the first started has run) sends
// the selected control its button transition and runs the button's actions.
#include "core/navigation/PlatformMouseNavigation.h"

#include "core/display/ClipEvents.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/DelayedEvent.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "foundation/Allocator.h"

namespace {

// Host input becomes queued events, and each event keeps its step number in its own value between
// runs. The steps share the selected control held by CoreNavigation: a press marks it
// pressedInside, drags revise that mark and set pointerOver, and the release reads both and clears
// them. First steps act only when navigation is allowed and in mouse mode. Where a transition
// reaches a button-like control, the queued actions are run straight afterwards, within the same
// step.
constexpr int32_t kNextStep = 1;
constexpr uint32_t kPressCode = 32;
constexpr uint32_t kReleaseCode = 33;

// Runs the queued button actions when the control is button-like.
void RunButtonActions(CoreNavigation* navigation, const SControl& control) {
  if (control.GetType() == SControl::kTypeButton && navigation->host) navigation->host->RunQueuedActions();
}

}  // namespace

// Pointer events carry no key, so a null one is handed over. The event counts as queued only when
// the call returns true and also sets the flag; without a navigation or a host the input is
// dropped.
bool PlatformMouseNavigation::Queue(uint32_t code, SPOINT point) {
  DisplayHost* host = navigation ? navigation->host : nullptr;
  if (!host) return false;
  PlatformGlintKey* noKey = nullptr;
  bool queued = false;
  return host->QueueNavigationEvent(code, &noKey, point.x, point.y, &queued) && queued;
}

bool PlatformMouseNavigation::MouseDown(SPOINT point) { return Queue(DelayedEvent::kEventMouseDown, point); }
bool PlatformMouseNavigation::MouseUp(SPOINT point) { return Queue(DelayedEvent::kEventMouseUp, point); }
bool PlatformMouseNavigation::MouseMove(SPOINT point) { return Queue(DelayedEvent::kEventMouseMove, point); }
bool PlatformMouseNavigation::MouseDrag(SPOINT point) { return Queue(DelayedEvent::kEventMouseDrag, point); }

void PlatformMouseNavigation::ProcessDelayedEvent(DelayedEvent* event) {
  if (!event || !navigation) return;
  // The switch must come before the step, because CanAct refuses to act in any mode but the mouse
  // mode.
  if (navigation->mode != CoreNavigation::kModeMouse) navigation->SetNavigationMode(CoreNavigation::kModeMouse, false);
  auto* pointer = static_cast<DelayedNavigationEvent*>(event);
  const SPOINT point = {pointer->x, pointer->y};
  int32_t next = kDone;
  switch (event->type) {
    case DelayedEvent::kEventMouseMove:
      next = DelayedMouseMove(event->value, point);
      break;
    case DelayedEvent::kEventMouseDown:
      next = DelayedMouseDown(event->value, point);
      break;
    case DelayedEvent::kEventMouseUp:
      next = DelayedMouseUp(event->value, point);
      break;
    case DelayedEvent::kEventMouseDrag:
      next = DelayedMouseDrag(event->value, point);
      break;
    default:
      return;
  }
  // The result is the step to run next. A move with the button up returns 1 from step 0, so value
  // is 1 and again is 1; step 1 returns -1, which clears again and ends the event.
  event->value = next;
  event->again = next != kDone ? 1 : 0;
}

bool PlatformMouseNavigation::CanAct() const {
  return navigation && navigation->CanNavigate() && navigation->mode == CoreNavigation::kModeMouse;
}

void PlatformMouseNavigation::SelectHitControl(SPOINT point) {
  SControl& selected = navigation->selectedControl;
  // A selection that is still valid is kept even when the point lies elsewhere, so callers must
  // test the hit themselves.
  if (selected.IsValid()) return;
  navigation->HitTest(point, &selected);
  navigation->SetSelectedControl(&selected, 0);
}

void PlatformMouseNavigation::EndUserEvent() {
  DisplayHost* host = navigation->host;
  // While an action context is active the event record is left in place, so script still in
  // progress does not lose it.
  if (host && !host->StageObjects().ActionContextActive()) host->SetEventInfo(0, nullptr, false);
}

int32_t PlatformMouseNavigation::DelayedMouseDown(int32_t step, SPOINT point) {
  if (step != 0 && step != kNextStep) return kDone;
  DisplayHost* host = navigation->host;
  if (!host) return kDone;
  host->SetEventInfo(kPressCode, nullptr, step == 0);
  int32_t next = kDone;
  SControl& selected = navigation->selectedControl;
  if (step == 0 && CanAct()) {
    const SPOINT at = navigation->MousePosition();
    // A press can arrive at a place no move has reported. Both move steps are then run here at
    // once, so that roll out and roll over are settled before the press picks its control. If the
    // button is already down, step 0 only queues a drag and the loop ends after one pass.
    if (point.x != at.x || point.y != at.y) {
      for (int32_t moveStep = 0; moveStep != kDone && moveStep <= kNextStep;)
        moveStep = DelayedMouseMove(moveStep, point);
    }
    // A second press without a release between them is ignored: no listener is called and no
    // second step follows.
    if (navigation->MouseState() != CoreNavigation::kMouseDown) {
      navigation->SetMouseState(CoreNavigation::kMouseDown);
      SelectHitControl(point);
      if (selected.IsValid() && selected.HitTest(point) && selected.IsSelectable()) {
        // Drag and release compare against this mark, so it is set in the first step, before the
        // button itself goes down.
        selected.pressedInside = 1;
        navigation->ProcessGlobalEvent(kClipEventMouseDown);
      }
      navigation->CallListeners("Mouse", "onMouseDown", nullptr, nullptr, 0);
      next = kNextStep;
    }
  } else if (step == kNextStep && selected.IsValid() && selected.HitTest(point) && selected.IsSelectable()) {
    selected.SendEvent(SControl::kEventPressed, point);
    RunButtonActions(navigation, selected);
  }
  EndUserEvent();
  return next;
}

int32_t PlatformMouseNavigation::DelayedMouseUp(int32_t step, SPOINT point) {
  if (step != 0 && step != kNextStep) return kDone;
  DisplayHost* host = navigation->host;
  if (!host) return kDone;
  host->SetEventInfo(kReleaseCode, nullptr, false);
  int32_t next = kDone;
  if (step == kNextStep) {
    // Queued once the button is up, this move refreshes the control under the pointer, because
    // moves made while the button was held ran as drags and sent no roll over.
    MouseMove(point);
  } else if (CanAct()) {
    // The second step follows even when no press was recorded; only the release itself depends on
    // the button being down.
    next = kNextStep;
    if (navigation->MouseState() == CoreNavigation::kMouseDown) ReleaseSelected(point);
  }
  EndUserEvent();
  return next;
}

// The release decides inside or outside at the stored pointer position when no drag step
// ran, and by the drag steps' verdict otherwise.
void PlatformMouseNavigation::ReleaseSelected(SPOINT point) {
  navigation->SetMouseState(CoreNavigation::kMouseUp);
  SelectHitControl(point);
  SControl& selected = navigation->selectedControl;
  if (selected.IsValid()) {
    const SPOINT at = navigation->MousePosition();
    const bool inside = selected.pointerOver ? selected.pressedInside != 0 : selected.HitTest(at);
    int event = SControl::kEventReleasedOutside;
    if (inside && selected.IsSelectable()) {
      navigation->ProcessGlobalEvent(kClipEventMouseUp);
      event = SControl::kEventReleased;
    }
    selected.SendEvent(event, at);
    RunButtonActions(navigation, selected);
    selected.pressedInside = 0;
    selected.pointerOver = 0;
  }
  navigation->CallListeners("Mouse", "onMouseUp", nullptr, nullptr, 0);
}

int32_t PlatformMouseNavigation::DelayedMouseMove(int32_t step, SPOINT point) {
  if (step == 0) {
    if (!CanAct()) return kDone;
    // With the button held, the move is queued again as a drag and ends here, leaving the stored
    // position for the drag to change. A point that is nowhere queues nothing.
    if (navigation->MouseState() != CoreNavigation::kMouseDown) {
      navigation->SetMousePosition(point);
      return kNextStep;
    }
    if (!CoreNavigation::IsNowhere(point)) MouseDrag(point);
    return kDone;
  }
  if (step != kNextStep) return kDone;
  SControl& selected = navigation->selectedControl;
  bool buttonLike = false;
  // Only the object is required, not a valid control, so that a control disabled while under the
  // pointer still rolls out.
  if (selected.object && !selected.HitTest(point)) {
    buttonLike = selected.GetType() == SControl::kTypeButton;
    selected.SendEvent(SControl::kEventRollOut, point);
  }
  SControl hit;
  navigation->HitTest(point, &hit);
  if (hit.IsValid()) {
    buttonLike = buttonLike || hit.GetType() == SControl::kTypeButton;
    hit.SendEvent(SControl::kEventRollOver, point);
  }
  // Run once after both transitions, so the actions of the control left and of the one entered are
  // queued before any of them run here. The types were noted before the events were sent, as the
  // selection may change with them.
  if (buttonLike && navigation->host) navigation->host->RunQueuedActions();
  return kDone;
}

int32_t PlatformMouseNavigation::DelayedMouseDrag(int32_t step, SPOINT point) {
  SControl& selected = navigation->selectedControl;
  if (step == 0) {
    if (!CanAct()) return kDone;
    navigation->SetMousePosition(point);
    if (!selected.IsValid()) return kNextStep;
    // From now on the release trusts pressedInside instead of making its own hit test.
    selected.pointerOver = 1;
    const bool wasInside = selected.pressedInside != 0;
    const bool inside = selected.HitTest(point);
    // Only crossing the edge sends an event. A press inside followed by drags at inside, outside,
    // outside, inside sends one drag out and one drag over.
    if (inside == wasInside) return kNextStep;
    selected.SendEvent(inside ? SControl::kEventDragOver : SControl::kEventDragOut, point);
    RunButtonActions(navigation, selected);
    selected.pressedInside = inside ? 1 : 0;
    return kNextStep;
  }
  if (step != kNextStep) return kDone;
  // An ordinary pressed button keeps the drag to itself. With no valid selection, or with a menu
  // button, the control now under the pointer is offered the drag over, which lets a held press
  // pass from one menu item to the next.
  if (selected.IsValid() && !selected.IsMenuButton()) return kDone;
  SControl hit;
  navigation->HitTest(point, &hit);
  if (hit.IsValid()) {
    hit.SendEvent(SControl::kEventDragOver, point);
    RunButtonActions(navigation, hit);
  }
  return kDone;
}

bool PlatformMouseNavigation::SelectControl(SControl* control) {
  if (!control || !control->IsValid() || !control->IsSelectable()) return false;
  SObject* previous = navigation->selectedControl.object;
  if (control->object == previous) {
    if (control->GetState() != SControl::kStateEditorSelectedActive) {
      navigation->SetSelectedControl(control, SControl::kStateEditorSelectedActive);
    }
    return true;
  }
  // A separate control holds the previous object, because selectedControl is overwritten below
  // while the callback still needs to name what was left.
  SControl before(navigation, previous);
  if (before.IsValid()) {
    before.SendEvent(SControl::kEventRollOut, SPOINT{CoreNavigation::kNowhere, CoreNavigation::kNowhere});
    RunButtonActions(navigation, before);
  }
  const bool field = control->GetType() == SControl::kTypeTextField;
  // A field is selected without being opened for editing; a button goes straight to its over
  // state, with no roll over event sent.
  navigation->SetSelectedControl(control, field ? SControl::kStateEditorSelectedInactive : SControl::kStateOver);
  navigation->SelectionChangedCallback(before.object);
  navigation->SetMouseState(CoreNavigation::kMouseUp);
  return true;
}

void PlatformMouseNavigation::StopNavigation() { navigation->selectedControl.Deselect(); }

// Delayed selection events are freed here as well as pointer events. After true the event is gone
// and the caller must not touch it.
bool PlatformMouseNavigation::DestroyRemovedEvent(DelayedEvent* event) {
  switch (event->type) {
    case DelayedEvent::kEventMouseMove:
    case DelayedEvent::kEventMouseDown:
    case DelayedEvent::kEventMouseUp:
    case DelayedEvent::kEventMouseDrag:
    case DelayedEvent::kEventDelayedSelection:
      AllocatorDelete(event);
      return true;
    default:
      return false;
  }
}
