// Focus navigation of a player: the selected control and the text field with the editing
// focus, the list of selectable controls, the tab focus ring, the pointer and its button,
// dragging from script, panning of a zoomed view, and the button machinery (state changes of
// SWF buttons, their actions and sounds). Input events go to the mouse or keyboard navigation
// of the current mode.
#ifndef VIREO_CORE_NAVIGATION_CORENAVIGATION_H
#define VIREO_CORE_NAVIGATION_CORENAVIGATION_H

#include "core/navigation/GlintKey.h"
#include "core/navigation/SControl.h"
#include "foundation/Geometry.h"

#include <cstdint>

class CorePlayer;
class DisplayHost;
class DelayedEvent;
class DisplayList;
class PlatformKeyboardNavigation;
class PlatformMouseNavigation;
class SParser;
class TextFieldNotificationCenter;
struct SObject;
struct ZI_TextField;
struct SCharacter;

class CoreNavigation {
 public:
  enum Mode { kModeNone = 0, kModeMouse = 1, kModeKeyboard = 2 };
  // The pointer is nowhere: both coordinates hold this.
  static constexpr int32_t kNowhere = INT32_MIN;
  // Mouse states.
  static constexpr int32_t kMouseUnknown = -1;
  static constexpr int32_t kMouseUp = 0;
  static constexpr int32_t kMouseDown = 1;
  // From this version clips answer to tabEnabled, tabChildren and enabled, and objects to
  // their event methods.
  static constexpr int kScriptPropertiesVersion = 6;
  static bool IsNowhere(SPOINT point) { return point.x == kNowhere || point.y == kNowhere; }
  // Nesting levels the walk for selectable controls visits.
  static constexpr int kMaxSelectableDepth = 16;

  CoreNavigation();
  ~CoreNavigation();

  // Makes the mouse and keyboard navigations and starts tracking the selection, the focus and
  // the dragged object. False when tracking cannot start.
  // host is the player as the navigation reaches it; owner the same player for the rooms above.
  bool Initialise(DisplayHost* displayHost, CorePlayer* owner);
  // Lets go of everything before the player goes; later notices find nothing to do.
  void Shutdown();

  // Accessors.
  DisplayList* GetDisplayList() const;
  SRECT GetDevViewRect() const;
  SRECT GetClientRect() const;
  bool CanNavigate() const;
  SRECT CalculateMovieBounds() const;
  void Movie2ScreenRect(SRECT* rect) const;
  void Screen2MovieRect(SRECT* rect) const;

  // Tracking: the display list reports what happens to objects.
  bool StartTracking(SControl* control);
  void StopTracking(SControl* control);
  void NotifyObjectCreated(SObject* object);
  void NotifyObjectDestroyed(SObject* object);
  void NotifyObjectHidden(SObject* object);
  void NotifyObjectSubstituted(SObject* oldObject, SObject* newObject);
  // Whether object is ancestor or lies inside it.
  static bool IsLeaf(const SObject* ancestor, const SObject* object);

  // Selection and focus.
  SControlList* GetSelectableControls();
  bool SelectControl(SObject* object);
  void SetSelectedControl(SControl* control, int state);
  static void SelectionChanged(SControl* control, void* userData, SObject* oldObject, int reason);
  void SelectionChangedCallback(SObject* previous);
  void SetFocus(SObject* object, bool markModified);
  void DestroyFocus(bool keepSelection);
  static void FocusChanged(SControl* control, void* userData, SObject* oldObject, int reason);
  void CheckSelection(int flag);
  void Reset();
  void SetNavigationMode(int newMode, bool select);
  bool UseFocusRect(bool flag);
  // The focus ring's rectangle; false when no ring is shown.
  bool GetTabFocusRect(SRECT* rect) const;
  void UpdateTabFocusRect();
  void NotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix);
  SObject* SelectedObject() const { return selectedControl.object; }
  SObject* FocusObject() const { return focusControl.object; }

  // Pointer.
  void SetMousePosition(SPOINT point);
  void SetMouseState(int32_t state);
  void ResetMouseStateWithoutAction();
  SObject* GetHitButton(SPOINT point) const;
  // The button-like object under the point as a control of this navigation.
  void HitTest(SPOINT point, SControl* result) const;
  bool HitTest(const SControl* control, SPOINT point) const;
  SPOINT MousePosition() const { return pointerPosition; }
  int32_t MouseState() const { return mouseState; }

  // Dragging: the object follows the pointer from here on, its transform now the script's.
  void StartDrag(SObject* object, bool lockCenter, const SRECT& constraint);
  void UpdateDragObject(SPOINT point);
  void UpdateDropTarget();
  void EndDrag();
  static void DragObjectChanged(SControl* control, void* userData, SObject* oldObject, int reason);
  SObject* DragObject() const { return dragControl.object; }
  // The target path (slash syntax) of what a dragged object was last dropped on, or null.
  static const char* DropTarget(const SObject* object);

  // Panning of a zoomed view.
  void ResetPan();
  bool PanBy(int32_t dx, int32_t dy);

  // Buttons. UpdateButtonState places and removes the children of the button's records.
  void UpdateButtonState(SObject* object, int newState);
  void UpdateButtonState(SObject* object, int newState, int oldState);
  void DoButtonAction(SObject* object, int eventIndex);
  void PlayButtonSound(SObject* object, int state);
  // The actions of a DefineButton2 key condition for the key (their offset in the button's
  // body and their length when asked); null when there are none.
  const uint8_t* GetKeyPressHandler(const SControl* control, const GlintKey* key, int32_t* offset = nullptr,
                                    int32_t* length = nullptr);
  // Queues those actions for the button's owner timeline; false when there are none.
  bool PushKeyPressHandler(const SControl* control, const GlintKey* key);

  // Events.
  bool ProcessGlobalEvent(int32_t event);
  void ProcessDelayedEvent(DelayedEvent* event);
  // True when the navigation disposed of the event itself.
  bool DestroyRemovedEvent(DelayedEvent* event);
  void DelayedEventQueueEmpty();
  bool CheckEventInterrupt() const { return false; }
  // Skips a filter list (PlaceObject3): a count byte, then per filter an id byte and its
  // record; an unknown id consumes only its id byte.
  static void SkipFilters(SParser& parser);

  // Text fields: the soft keys, and host text input (CoreNavigationTextInput.cpp).
  void SendInsertKeyForSoftkeyRelocate();
  // Rebuilds the notification centre with the boundary behaviour; false without memory.
  bool InitializeTextFieldNotificationCenter(int behaviour);
  // The centre, made with the default behaviour when missing; null without memory.
  TextFieldNotificationCenter* GetTextFieldNotificationCenter();
  // Ends editing and lets go of the selected field's host view (the player is going).
  void DeselectTextField();
  // The player's one record for the host's input method, kept until the player goes.
  ZI_TextField* TextFieldRecord();

  // Calls a method of the listeners of a global broadcaster ("Mouse", "Selection").
  void CallListeners(const char* broadcaster, const char* method, SObject* first, SObject* second, int argc);

  // The keyboard navigation's entries (CoreNavigationKeyboard.cpp): the calls the core and
  // the controls make on it.
  bool CreateKeyboardNavigation();
  void DestroyKeyboardNavigation();
  void KeyboardStartNavigation(int previousMode, bool select);
  void KeyboardStopNavigation();
  void KeyboardProcessDelayedEvent(DelayedEvent* event);
  bool KeyboardDestroyRemovedEvent(DelayedEvent* event);
  bool KeyboardSelectControl(SControl* control);
  void KeyboardCheckSelection(int flag);
  void KeyboardReset();
  void KeyboardNotifyObjectDestroyed(SObject* object);
  void KeyboardNotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix);
  void KeyboardDelayedEventQueueEmpty();
  void KeyboardFocusChanged();
  void KeyboardSendInsertKeyForSoftkeyRelocate();

  // Members, in their documented order.
  CorePlayer* player = nullptr;
  DisplayHost* host = nullptr;
  int32_t mode = kModeNone;
  SControl focusControl;
  int32_t savedSelection[4] = {0, 0, 0, 0};  // start, end, a zero word, vertical scroll
  PlatformMouseNavigation* mouseNavigation = nullptr;
  PlatformKeyboardNavigation* keyboardNavigation = nullptr;
  SControl selectedControl;
  int32_t focusState = SControl::kStateUp;
  int32_t focusedEditorState = SControl::kStateEditorSelectedInactive;
  SObject* lastDeselected = nullptr;
  GlintKey currentKey;
  SRECT focusRect;
  int32_t showFocusRect = 1;
  SControl dragControl;
  bool dragLockCenter = false;
  bool dragPending = false;
  SRECT dragConstraint = {kRectEmptyEdge, kRectEmptyEdge, kRectEmptyEdge, kRectEmptyEdge};
  SPOINT dragAnchor = {kNowhere, kNowhere};
  SControl* trackedControls = nullptr;
  SControlList selectableControls;
  TextFieldNotificationCenter* textFieldNotificationCenter = nullptr;
  SPOINT pointerPosition = {kNowhere, kNowhere};
  int32_t mouseState = kMouseUnknown;
  // Host text input: the record handed to the host, and the selection an edited field had
  // when editing last ended (start -1: none), given back when editing starts again.
  ZI_TextField* textFieldRecord = nullptr;
  int32_t textFieldRun[2] = {-1, 0};
  // Set by every change the host makes to an edited field's text.
  bool textFieldChanged = false;
  void NoteTextFieldChanged() { textFieldChanged = true; }
  // Script focus notice: while kWatchScriptFocus is set, a focus change that a script makes
  // (Selection.setFocus) sets kFocusChangedByScript, which the watcher clears when it has read it.
  static constexpr uint32_t kWatchScriptFocus = 0x1;
  static constexpr uint32_t kFocusChangedByScript = 0x2;
  uint32_t navigationFlags = 0;
  void NoteScriptFocusChange() {
    if (navigationFlags & kWatchScriptFocus) navigationFlags |= kFocusChangedByScript;
  }

 private:
  void ShutdownTextInput();
  void WalkSelectable(SObject* root);
  bool ConsiderSelectable(SObject* object, int version, bool* visitChildren) const;

  CoreNavigation(const CoreNavigation&) = delete;
  CoreNavigation& operator=(const CoreNavigation&) = delete;
};

#endif
