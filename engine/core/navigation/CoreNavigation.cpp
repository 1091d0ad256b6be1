// The core navigation's selection and focus: the tracked controls that follow their objects
// through the display list, the walk for selectable controls, the selection and focus changes
// with their script notices, the input mode, the focus ring, and the routing of input events.
#include "core/navigation/CoreNavigation.h"

#include "core/display/ClipEvents.h"
#include "core/display/ClipEvents.h"
#include "core/display/DirtyList.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/StageCamera.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/swf/SParser.h"
#include "core/navigation/PlatformMouseNavigation.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "foundation/Allocator.h"
#include "net/security/EnterSecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

// Marks an object that the selectable list holds.
constexpr uint8_t kListedControl = SObject::kTopFlag;

// The timeline whose script object stands for the object in focus notices.
ThreadScriptObject* TimelineObjectOf(SObject* object) {
  // An object stands for itself in notices only when it is the root of its own thread's timeline.
  // A text field or a shape inside a clip fails the second check and yields null.
  if (!object || (object->state & SObject::kFreed) || !object->thread || !object->Host()) return nullptr;
  if (object->Host()->TimelineRoot(object->thread) != object) return nullptr;
  return object->Host()->TimelineScriptObject(object->thread);
}

// The atom is written on both paths, so a script receives an explicit null for a missing object or
// one that is no timeline root.
void SetTimelineArgument(ScriptAtom& atom, ChunkMalloc* malloc, SObject* object) {
  ThreadScriptObject* timeline = TimelineObjectOf(object);
  if (timeline) {
    atom.SetMovieClip(malloc, timeline);
  } else {
    atom.SetNull(malloc);
  }
}

// The text of a field that is still whole, or null for any other object.
RichEdit* FieldTextOf(SObject* object) {
  // Freed objects are turned away before their kind and text are read, because a focus notice may
  // still carry an old object that is on its way out.
  if (!object || (object->state & SObject::kFreed) || !object->character) return nullptr;
  return object->Kind() == kCharacterEditText ? object->text : nullptr;
}

}  // namespace

// The three long-lived controls are members without an owner argument, so their back pointer is
// set here. FocusChanged finds the navigation through that pointer, since its user data is the
// saved selection.
CoreNavigation::CoreNavigation() : selectableControls(this) {
  RectSetEmpty(&focusRect);
  focusControl.navigation = this;
  selectedControl.navigation = this;
  dragControl.navigation = this;
}

CoreNavigation::~CoreNavigation() { Shutdown(); }

// Builds the two navigations first and then puts the three controls on the tracked chain, so that
// a notice finds its handlers in place. The host must be present, because the allocator comes from
// it.
bool CoreNavigation::Initialise(DisplayHost* displayHost, CorePlayer* owner) {
  host = displayHost;
  player = owner;
  if (!host) return false;
  Allocator* allocator = host->DisplayAllocator();
  // A mouse navigation that already exists is kept, so a repeated call does not replace it.
  if (!mouseNavigation) mouseNavigation = AllocatorNew<PlatformMouseNavigation>(allocator, this);
  CreateKeyboardNavigation();
  SetNavigationMode(kModeNone, true);
  // The chain of && stops at the first failure, and later controls then stay untracked. The focus
  // control passes savedSelection as user data where the other two pass the navigation itself.
  const bool tracked = selectedControl.StartTracking(&CoreNavigation::SelectionChanged, this) &&
                       focusControl.StartTracking(&CoreNavigation::FocusChanged, savedSelection) &&
                       dragControl.StartTracking(&CoreNavigation::DragObjectChanged, this);
  SRECT bounds = CalculateMovieBounds();
  // Until a real pointer event arrives, the pointer rests on the movie's minimum corner. With no
  // movie set the bounds are empty and the pointer stays at kNowhere.
  if (!RectIsEmpty(&bounds)) pointerPosition = SPOINT{bounds.xmin, bounds.ymin};
  return tracked && mouseNavigation;
}

// The order matters: text input is ended and the navigations are destroyed while host is still
// set, and host is cleared near the end. From then on the Notify methods return at their first
// check. The destructor calls this as well, so after an explicit call it runs a second time over
// fields that are already null.
void CoreNavigation::Shutdown() {
  ShutdownTextInput();
  selectableControls.Reset();
  selectedControl.StopTracking();
  focusControl.StopTracking();
  dragControl.StopTracking();
  // The objects are dropped by plain assignment after tracking has stopped, so no selection, focus
  // or drag callback runs during the teardown.
  selectedControl.object = nullptr;
  focusControl.object = nullptr;
  dragControl.object = nullptr;
  trackedControls = nullptr;
  AllocatorDelete(mouseNavigation);
  mouseNavigation = nullptr;
  DestroyKeyboardNavigation();
  host = nullptr;
  player = nullptr;
}

DisplayList* CoreNavigation::GetDisplayList() const { return host ? &host->StageObjects() : nullptr; }

SRECT CoreNavigation::GetDevViewRect() const {
  SRECT rect;
  RectSetEmpty(&rect);
  if (host) rect = host->ScreenDirtyList().ViewRect();
  return rect;
}

SRECT CoreNavigation::GetClientRect() const {
  SRECT rect;
  RectSetEmpty(&rect);
  if (host) host->StageClientRect(&rect);
  return rect;
}

bool CoreNavigation::CanNavigate() const { return host && host->PlayerRunning(); }

// The root frame rectangle is taken through the camera matrix, so the result follows the current
// zoom and pan. It is empty while there is no host or no movie.
SRECT CoreNavigation::CalculateMovieBounds() const {
  SRECT bounds;
  RectSetEmpty(&bounds);
  if (!host || !host->MovieIsSet()) return bounds;
  MatrixTransformRectFast(&host->ScreenCamera().matrix, &host->RootFrameRect(), &bounds);
  return bounds;
}

// The right shift drops the low bits: with a shift of 2, an edge at 103 becomes 25, and
// Screen2MovieRect turns that into 100. An empty rectangle is left alone so that its edge marks
// are not shifted into ordinary coordinates.
void CoreNavigation::Movie2ScreenRect(SRECT* rect) const {
  if (!host || !rect || RectIsEmpty(rect)) return;
  const int shift = host->ScreenDirtyList().Shift();
  rect->xmin >>= shift;
  rect->xmax >>= shift;
  rect->ymin >>= shift;
  rect->ymax >>= shift;
}

void CoreNavigation::Screen2MovieRect(SRECT* rect) const {
  if (!host || !rect || RectIsEmpty(rect)) return;
  const int shift = host->ScreenDirtyList().Shift();
  // The shift is done on an unsigned value because shifting a negative signed number left was
  // undefined before C++20. With a shift of 2, an edge at -5 becomes -20.
  rect->xmin = int32_t(uint32_t(rect->xmin) << shift);
  rect->xmax = int32_t(uint32_t(rect->xmax) << shift);
  rect->ymin = int32_t(uint32_t(rect->ymin) << shift);
  rect->ymax = int32_t(uint32_t(rect->ymax) << shift);
}

// Pushes the control at the head of an intrusive chain whose links live in the control's own
// tracking record. The control must therefore stay alive until StopTracking and must not be on the
// chain already: pushing the head again would link it to itself.
bool CoreNavigation::StartTracking(SControl* control) {
  if (!control || !control->tracking || !control->tracking->callback) return false;
  control->tracking->next = trackedControls;
  trackedControls = control;
  return true;
}

void CoreNavigation::StopTracking(SControl* control) {
  // Walking the address of each link lets the head and the inner entries be removed by the same
  // assignment. A control that is not on the chain leaves it unchanged.
  for (SControl** link = &trackedControls; *link; link = &(*link)->tracking->next) {
    if (*link != control) continue;
    *link = control->tracking->next;
    control->tracking->next = nullptr;
    return;
  }
}

// The walk goes up from the object and starts with the object itself, so an object counts as lying
// inside itself. A null object gives false.
bool CoreNavigation::IsLeaf(const SObject* ancestor, const SObject* object) {
  for (const SObject* at = object; at; at = at->parent) {
    if (at == ancestor) return true;
  }
  return false;
}

// The callbacks may stop tracking any control: the chain is walked afresh after each call.
template <typename Match>
static void NotifyTracked(CoreNavigation* navigation, SObject* old, int reason, Match match) {
  // Each round calls at most one callback and then starts again from the head, because the
  // callback may have unlinked the very control the loop stands on. The rounds end when a full
  // pass finds nobody left to call.
  for (bool called = true; called;) {
    called = false;
    for (SControl* control = navigation->trackedControls; control; control = control->tracking->next) {
      // The mark is reason + 1 so that zero can mean unmarked. It is tested before match because
      // match may change the control, as the substitution and creation notices do, and must not
      // run again for one already told.
      if (control->tracking->changed == reason + 1 || !match(control)) continue;
      control->tracking->changed = reason + 1;
      // The control is emptied before its callback runs, so code reached from the callback cannot
      // pick up the departing object through it. The callback still gets that object as its third
      // argument.
      if (reason == SControl::kDestroyed || reason == SControl::kHidden) control->object = nullptr;
      control->tracking->callback(control, control->tracking->userData, old, reason);
      called = true;
      break;
    }
  }
  // Marks last for one notice. Left in place, they would make the next notice with the same reason
  // skip these controls.
  for (SControl* control = navigation->trackedControls; control; control = control->tracking->next) {
    control->tracking->changed = 0;
  }
}

void CoreNavigation::NotifyObjectDestroyed(SObject* object) {
  if (!host || !object) return;
  if (lastDeselected == object) lastDeselected = nullptr;
  KeyboardNotifyObjectDestroyed(object);
  NotifyTracked(this, object, SControl::kDestroyed, [object](SControl* c) { return c->object == object; });
  // The flag tells whether the selectable list may hold the object, which spares a scan of the
  // list for every other object destroyed.
  if (!(object->flags & kListedControl)) return;
  object->flags &= uint8_t(~kListedControl);
  for (int32_t i = 0; i < selectableControls.Count(); ++i) {
    SControl* control = selectableControls.At(i);
    // The entry stays in the list with a null object, so the positions of the others do not move.
    // Readers of the list must expect such gaps.
    if (control->object == object) control->object = nullptr;
  }
}

void CoreNavigation::NotifyObjectHidden(SObject* object) {
  if (!host || !object) return;
  // Hiding a clip also takes away what lies inside it, so the match accepts a control whose object
  // is the hidden one or any descendant of it.
  NotifyTracked(this, object, SControl::kHidden,
                [object](SControl* c) { return c->object && IsLeaf(object, c->object); });
}

void CoreNavigation::NotifyObjectSubstituted(SObject* oldObject, SObject* newObject) {
  if (!host || !oldObject || !newObject || oldObject == newObject) return;
  // The match itself moves the control to the new object, so the callback already sees the
  // replacement in the control and receives the old object separately.
  NotifyTracked(this, oldObject, SControl::kSubstituted, [oldObject, newObject](SControl* c) {
    if (c->object != oldObject) return false;
    c->object = newObject;
    return true;
  });
}

// Gives an emptied control its object back when the display list places a matching one again.
// Buttons and clips must agree in depth, character, parent and ratio with what the tracking record
// remembers; a remembered depth of 0 matches nothing.
void CoreNavigation::NotifyObjectCreated(SObject* object) {
  if (!host || !object || !object->character) return;
  const uint8_t kind = object->Kind();
  const bool buttonLike = kind == kCharacterButton || kind == kCharacterSprite || kind == kCharacterLoadedMovieClip;
  NotifyTracked(this, nullptr, SControl::kRecreated, [object, buttonLike, kind](SControl* c) {
    const SControl::Tracking* t = c->tracking;
    if (c->object || t->depth != object->depth || t->depth == 0) return false;
    if (kind == kCharacterEditText) {
      if (t->variableName) return false;  // fields carry no variable name of their own yet
    } else if (!buttonLike || t->character != object->character || t->parent != object->parent ||
               t->ratio != int32_t(object->ratio)) {
      return false;
    }
    c->object = object;
    return true;
  });
}

// Answers two separate questions: whether the object can be selected, and whether the walk should
// go on into its children. A clip may refuse selection and still have its children visited.
bool CoreNavigation::ConsiderSelectable(SObject* object, int version, bool* visitChildren) const {
  *visitChildren = false;
  const uint8_t kind = object->Kind();
  const bool modern = version >= CoreNavigation::kScriptPropertiesVersion;
  bool selectable = false;
  if (kind == kCharacterButton) {
    selectable = true;
  } else if (object->IsClip()) {
    *visitChildren = !modern || object->GetBooleanProperty("tabChildren", 1) != 0;
    if (object->IsButtonMovieClip()) {
      selectable = true;
    } else if (modern) {
      // The fallback here is 0, so a plain clip must opt in through tabEnabled or a tabIndex other
      // than -1.
      selectable = object->GetBooleanProperty("tabEnabled", 0) != 0 || object->tabIndex != -1;
    }
    // The current selection stays a candidate even without opting in, though the property check
    // below can still refuse it.
    if (object == selectedControl.object) selectable = true;
  } else if (kind == kCharacterEditText) {
    SControl field(const_cast<CoreNavigation*>(this), object);
    selectable = field.IsEditable() || field.HasHyperLink();
  } else {
    *visitChildren = kind == kCharacterRootClip;
  }
  if (selectable && modern) {
    // Here the fallback is 1, so only an explicit false refuses. A version 6 clip with tabIndex 3
    // and no tabEnabled passes both tests; with tabEnabled set to false it passes the earlier one
    // through its tabIndex and is dropped here.
    selectable = object->GetBooleanProperty("tabEnabled", 1) != 0 && object->GetBooleanProperty("enabled", 1) != 0;
  }
  return selectable;
}

// Walks depth first with one sibling cursor per level. A parent is listed before its children, and
// those before its next sibling: for A holding A1, followed by B, the order is A, A1, B.
void CoreNavigation::WalkSelectable(SObject* root) {
  struct Level {
    SObject* next;
  };
  Level stack[kMaxSelectableDepth];
  int depth = 0;
  stack[depth++] = Level{root};
  while (depth > 0) {
    SObject* object = stack[depth - 1].next;
    if (!object) {
      --depth;
      continue;
    }
    // The cursor moves on before the object is examined, so each continue below, and the return
    // from a child level, resumes at the next sibling.
    stack[depth - 1].next = object->above;
    // Skipping here also skips the children, so nothing inside an invisible clip becomes
    // selectable.
    if (!(object->flags & SObject::kVisible) || (object->state & SObject::kFreed) || object->depth < 0) continue;
    bool visitChildren = false;
    const bool selectable = ConsiderSelectable(object, object->CalcSObjectVersion(), &visitChildren);
    // The flag is set only when the list accepted the object, which keeps it in step with what
    // NotifyObjectDestroyed has to clear.
    if (selectable && selectableControls.AddControl(object)) object->flags |= kListedControl;
    // At 16 levels the stack is full: a clip on the deepest level can itself be listed, but its
    // children are not visited.
    if (visitChildren && object->bottomChild && depth < kMaxSelectableDepth)
      stack[depth++] = Level{object->bottomChild};
  }
}

// Rebuilds the list on every call and returns the member itself, so the result holds only until
// the next call. The flags of the old entries are cleared first, while the list still tells which
// objects carry them.
SControlList* CoreNavigation::GetSelectableControls() {
  for (int32_t i = 0; i < selectableControls.Count(); ++i) {
    SObject* object = selectableControls.At(i)->object;
    if (object) object->flags &= uint8_t(~kListedControl);
  }
  selectableControls.Reset();
  if (!CanNavigate()) return &selectableControls;
  SObject& stage = host->StageObjects().root;
  if (stage.bottomChild) WalkSelectable(stage.bottomChild);
  return &selectableControls;
}

// A null object means deselect, and returns false when nothing was selected. Otherwise the
// navigation of the current mode carries out the selection, and an object that makes no valid
// control is refused.
bool CoreNavigation::SelectControl(SObject* object) {
  // The first selection made without any mode starts keyboard navigation. It passes false for
  // select, since the selection itself is made further down.
  if (mode == kModeNone) SetNavigationMode(kModeKeyboard, false);
  if (!object) {
    // The old object is remembered because SetSelectedControl empties the selection, and the
    // notice afterwards has to name what lost it.
    SObject* previous = selectedControl.object;
    if (!previous) return false;
    if (selectedControl.IsValid()) selectedControl.Deselect();
    SControl none(this, nullptr);
    SetSelectedControl(&none, SControl::kStateUp);
    SelectionChangedCallback(previous);
    return true;
  }
  SControl control(this, object);
  if (!control.IsValid()) return false;
  if (mode == kModeMouse && mouseNavigation) return mouseNavigation->SelectControl(&control);
  return KeyboardSelectControl(&control);
}

void CoreNavigation::SetSelectedControl(SControl* control, int state) {
  // State 0 only selects: the object keeps the state its children show.
  if (control && control->IsValid() && state != 0) control->object->buttonState = uint8_t(state);
  focusState = state;
  // The control may be the selection itself, which the next line empties: what it stood on
  // is read first.
  SObject* object = control ? control->object : nullptr;
  const bool textField = control && control->GetType() == SControl::kTypeTextField;
  // The up state means that nothing stays selected, so it empties the selection whatever control
  // was passed.
  SObject* target = state != SControl::kStateUp ? object : nullptr;
  selectedControl.Set(target, true);
  if (textField) {
    // The editing focus ends only if this very field holds it; a focus on another field is left
    // alone.
    if (state == SControl::kStateUp && focusControl.object == object) DestroyFocus(false);
    if (state == SControl::kStateEditorSelectedInactive || state == SControl::kStateEditorSelectedActive) {
      // The editor state is stored before SetFocus because FocusChanged copies it into the newly
      // focused field's button state.
      focusedEditorState = state;
      SetFocus(object, true);
    }
  }
  UpdateTabFocusRect();
}

void CoreNavigation::SelectionChanged(SControl* control, void* userData, SObject* oldObject, int reason) {
  auto* navigation = static_cast<CoreNavigation*>(userData);
  if (!navigation || !control) return;
  if (reason == SControl::kHidden && oldObject) {
    SControl hidden(navigation, oldObject);
    if (hidden.IsValid()) hidden.Deselect();
  } else if (oldObject && !(oldObject->state & SObject::kFreed) && reason != SControl::kDestroyed) {
    // The object that lost the selection goes back to up. Freed and destroyed objects are excluded
    // because they must no longer be written to.
    oldObject->buttonState = SControl::kStateUp;
  }
  if ((reason == SControl::kSubstituted || reason == SControl::kRecreated) && control->object) {
    // The object that takes over has its own button state, so it is given the one the selection
    // was in. Without this a selected control would lose its look when the display list replaces
    // it.
    control->object->buttonState = uint8_t(navigation->focusState);
    // A selected field swapped by the display list gets a new host view of the field that
    // stays; the one it had looked at the field that goes.
    DisplayList* display = navigation->GetDisplayList();
    TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter;
    if (center && display && display->MayBeSubstitutingObject() && control->GetType() == SControl::kTypeTextField) {
      center->SelectedTextFieldWasSubstituted(control);
    }
  }
  if (reason == SControl::kDestroyed) control->ObjectDestroyed();
  if (reason == SControl::kDestroyed && !RectIsEmpty(&navigation->focusRect)) {
    // The stored rectangle is used because the bounds can no longer be calculated from an object
    // that is gone. Without this redraw the ring would remain on screen.
    if (DisplayList* display = navigation->GetDisplayList()) display->InvalidateRect(&navigation->focusRect, true);
    RectSetEmpty(&navigation->focusRect);
  }
  if (reason == SControl::kDestroyed || reason == SControl::kHidden) navigation->focusState = SControl::kStateUp;
  // A destroyed object is reported as null, so scripts see no previous focus and onKillFocus is
  // not called on it.
  navigation->SelectionChangedCallback(reason == SControl::kDestroyed ? nullptr : oldObject);
}

// A player whose movies never needed scripts has no listeners and no handlers: its script
// state is not made for a notice.
void CoreNavigation::SelectionChangedCallback(SObject* previous) {
  // The selection an edited field kept belongs to that field only.
  if (previous != selectedControl.object) textFieldRun[0] = -1;
  if (!host || !host->Machine().Runtime() || !host->Machine().Operations()) return;
  SObject* current = selectedControl.object;
  if (previous == current) return;
  ChunkMalloc* malloc = host->Machine().Runtime()->chunkMalloc;
  ScriptAtom args[2];
  // Both atoms are filled before any script runs, so the listeners are told of the change that
  // caused this notice even if a handler changes the selection again.
  SetTimelineArgument(args[0], malloc, previous);
  SetTimelineArgument(args[1], malloc, current);
  // Each side is told about the other: the clip losing focus gets the new object, and the one
  // gaining it gets the old. Each handler runs in the security context of its own timeline.
  if (ThreadScriptObject* old = TimelineObjectOf(previous)) {
    EnterSecurityContext scope(host->Machine().Runtime(), host->TimelineContext(previous->thread));
    OwnedAtom result(malloc);
    host->CallMethodNow(old, "onKillFocus", &args[1], 1, &*result);
  }
  // The selection is read again instead of using current, because the onKillFocus script may have
  // moved it or removed the object.
  if (ThreadScriptObject* now = TimelineObjectOf(selectedControl.object)) {
    EnterSecurityContext scope(host->Machine().Runtime(), host->TimelineContext(selectedControl.object->thread));
    OwnedAtom result(malloc);
    host->CallMethodNow(now, "onSetFocus", &args[0], 1, &*result);
  }
  host->InvokeListeners("Selection", "onSetFocus", args, 2);
  args[0].Reset(malloc);
  args[1].Reset(malloc);
}

void CoreNavigation::SetFocus(SObject* object, bool markModified) {
  if (object == focusControl.object) return;
  // The old focus is ended before the new one is set, so FocusChanged first saves the departing
  // field's run. The argument is true when another object follows, which keeps the text selection
  // from being switched off in between.
  DestroyFocus(object != nullptr);
  if (!object) return;
  focusControl.Set(object, true);
  if (!markModified) return;
  object->Modify();
  if (host) host->ShowHostSelection(true);
}

// A focus that moves on to another object keeps the text selection shown; one that ends
// turns it off.
void CoreNavigation::DestroyFocus(bool keepSelection) {
  // The object is redrawn and set to up before the control is emptied, as afterwards there is no
  // way to reach it from here.
  if (focusControl.IsValid()) {
    focusControl.object->Modify();
    focusControl.object->buttonState = SControl::kStateUp;
  }
  if (!keepSelection && host) host->ShowHostSelection(false);
  focusControl.Set(nullptr, true);
}

// The focused field that goes leaves its run and scroll in the saved selection (start, end,
// a zero word, the vertical scroll index); the field the focus comes back to takes them.
void CoreNavigation::FocusChanged(SControl* control, void* userData, SObject* oldObject, int reason) {
  (void)reason;
  if (!control || !control->navigation) return;
  CoreNavigation* navigation = control->navigation;
  auto* saved = static_cast<int32_t*>(userData);
  // Nothing is saved when the old object is still the focused one, or when it is freed or not a
  // text field; the earlier saved run then stays.
  RichEdit* departing = oldObject != control->object ? FieldTextOf(oldObject) : nullptr;
  if (saved && departing) {
    // Anchor and caret are stored as they are, not sorted, so the direction of the selection
    // survives. Anchor 8, caret 3 and scroll 2 are saved as 8, 3, 0, 2 and later given back as
    // SetSel(8, 3) and scroll index 2.
    saved[0] = departing->SelectionAnchor();
    saved[1] = departing->Caret();
    saved[2] = 0;
    saved[3] = departing->VScrollIndex();
  }
  if (control->IsValid()) {
    control->object->buttonState = uint8_t(navigation->focusedEditorState);
    RichEdit* field = saved ? FieldTextOf(control->object) : nullptr;
    if (field) {
      field->SetSel(saved[0], saved[1], true);
      field->SetVScrollIndex(saved[3]);
    }
  }
  if (navigation->mode == kModeMouse && navigation->mouseNavigation) navigation->mouseNavigation->FocusChanged();
}

void CoreNavigation::CheckSelection(int flag) {
  if (!host) return;
  // A drag started before the pointer was known stays pending until there is a position to move
  // the object to.
  if (dragPending && pointerPosition.x != kNowhere) UpdateDragObject(pointerPosition);
  if (mode == kModeMouse && mouseNavigation) mouseNavigation->CheckSelection(flag);
  if (mode == kModeKeyboard) KeyboardCheckSelection(flag);
}

// Forgets pointer, selection and focus but keeps the mode and the tracked chain, so navigation can
// go on without a new Initialise.
void CoreNavigation::Reset() {
  pointerPosition = SPOINT{kNowhere, kNowhere};
  mouseState = kMouseUnknown;
  if (selectedControl.IsValid()) selectedControl.Deselect();
  if (focusControl.IsValid()) DestroyFocus(false);
  SControl none(this, nullptr);
  SetSelectedControl(&none, SControl::kStateUp);
  focusControl.Set(nullptr, true);
  KeyboardReset();
}

void CoreNavigation::SetNavigationMode(int newMode, bool select) {
  if (newMode == mode) return;
  const int oldMode = mode;
  if (oldMode == kModeMouse && mouseNavigation) mouseNavigation->StopNavigation();
  if (oldMode == kModeKeyboard) KeyboardStopNavigation();
  // The old navigation stops while mode still names it. The mode is then none while the new one
  // starts, so calls arriving in between are routed to neither, and it names the new one only when
  // the start has finished.
  mode = kModeNone;
  if (newMode == kModeMouse && mouseNavigation) mouseNavigation->StartNavigation(oldMode, select);
  if (newMode == kModeKeyboard) KeyboardStartNavigation(kModeNone, select);
  mode = newMode;
}

bool CoreNavigation::UseFocusRect(bool flag) {
  showFocusRect = flag ? 1 : 0;
  DisplayList* display = GetDisplayList();
  // The area is redrawn in both directions: the ring has to appear when switched on and vanish
  // when switched off.
  if (display && !RectIsEmpty(&focusRect)) display->InvalidateRect(&focusRect, true);
  return mode == kModeKeyboard && flag;
}

// Objects keep no focus-ring setting of their own yet: the player's holds for all of them.
bool CoreNavigation::GetTabFocusRect(SRECT* rect) const {
  if (!rect || mode != kModeKeyboard || !selectedControl.IsValid() || !showFocusRect) return false;
  *rect = focusRect;
  return !RectIsEmpty(rect);
}

void CoreNavigation::UpdateTabFocusRect() {
  DisplayList* display = GetDisplayList();
  // The old area must be invalidated before focusRect is overwritten or emptied below; otherwise
  // the previous ring would stay on screen. The new area is invalidated at the end.
  if (display && !RectIsEmpty(&focusRect)) display->InvalidateRect(&focusRect, true);
  if (mode != kModeKeyboard || !selectedControl.IsValid()) {
    RectSetEmpty(&focusRect);
    return;
  }
  if (!showFocusRect) return;
  selectedControl.CalculateBounds(&focusRect);
  if (display && !RectIsEmpty(&focusRect)) display->InvalidateRect(&focusRect, true);
}

void CoreNavigation::NotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix) {
  KeyboardNotifyDisplayMatrixChanged(oldMatrix, newMatrix);
}

// The argument array has room for two, so argc must lie between 0 and 2. Objects that are no
// timeline roots arrive as null.
void CoreNavigation::CallListeners(const char* broadcaster, const char* method, SObject* first, SObject* second,
                                   int argc) {
  if (!host || !host->Machine().Runtime() || !host->Machine().Operations()) return;
  ChunkMalloc* malloc = host->Machine().Runtime()->chunkMalloc;
  ScriptAtom args[2];
  if (argc > 0) SetTimelineArgument(args[0], malloc, first);
  if (argc > 1) SetTimelineArgument(args[1], malloc, second);
  host->InvokeListeners(broadcaster, method, args, argc);
  args[0].Reset(malloc);
  args[1].Reset(malloc);
}

bool CoreNavigation::ProcessGlobalEvent(int32_t event) { return host && BehaviorList::DoEventGlobally(host, event, 0); }

void CoreNavigation::ProcessDelayedEvent(DelayedEvent* event) {
  if (!host || !event) return;
  // Events are routed by their own type and not by the current mode, so a queued mouse event still
  // reaches the mouse navigation after a switch to the keyboard.
  if (DelayedEvent::IsMouseEvent(event->type)) {
    if (mouseNavigation) mouseNavigation->ProcessDelayedEvent(event);
    return;
  }
  KeyboardProcessDelayedEvent(event);
}

// False, also given for a null event or a missing mouse navigation, tells the caller that the
// event was not disposed of here.
bool CoreNavigation::DestroyRemovedEvent(DelayedEvent* event) {
  if (!event) return false;
  if (DelayedEvent::IsMouseEvent(event->type)) return mouseNavigation && mouseNavigation->DestroyRemovedEvent(event);
  return KeyboardDestroyRemovedEvent(event);
}

void CoreNavigation::DelayedEventQueueEmpty() {
  if (mode == kModeMouse && mouseNavigation) mouseNavigation->DelayedEventQueueEmpty();
  if (mode == kModeKeyboard) KeyboardDelayedEventQueueEmpty();
}

void CoreNavigation::SendInsertKeyForSoftkeyRelocate() { KeyboardSendInsertKeyForSoftkeyRelocate(); }

void CoreNavigation::SkipFilters(SParser& parser) {
  // Fixed record sizes after the id byte; gradient filters and the convolution carry counts.
  static constexpr int32_t kDropShadow = 23, kBlur = 9, kGlow = 15, kBevel = 27, kColorMatrix = 80;
  static constexpr int32_t kGradientTail = 19, kConvolutionHead = 8, kConvolutionTail = 5;
  int count = parser.GetByte();
  // The position check ends the loop when a count promises more filters than the tag has bytes
  // for.
  for (int i = 0; i < count && parser.pos <= parser.tagEnd; ++i) {
    switch (parser.GetByte()) {
      case 0:
        parser.SkipBytes(kDropShadow);
        break;
      case 1:
        parser.SkipBytes(kBlur);
        break;
      case 2:
        parser.SkipBytes(kGlow);
        break;
      case 3:
        parser.SkipBytes(kBevel);
        break;
      case 4:
      case 7: {
        int32_t colors = parser.GetByte();
        // Each colour takes five bytes: with 4 colours the skip is 4 * 5 + 19 = 39 bytes after the
        // count.
        parser.SkipBytes(colors * 5 + kGradientTail);
        break;
      }
      case 5: {
        int32_t columns = parser.GetByte();
        int32_t rows = parser.GetByte();
        // Each matrix cell takes four bytes: a 3 by 3 matrix skips 8 + 36 + 5 = 49 bytes after the
        // two size bytes. Even 255 by 255 gives 260113, well within int32_t.
        parser.SkipBytes(kConvolutionHead + columns * rows * 4 + kConvolutionTail);
        break;
      }
      case 6:
        parser.SkipBytes(kColorMatrix);
        break;
      default:
        break;
    }
  }
}
