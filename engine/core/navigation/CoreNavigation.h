// Focus navigation of a player: which of the mouse or keyboard navigations handles input,
// the selection check and the clean-up of input events; for now the entry points the
// player core calls.
#ifndef VIREO_CORE_CORENAVIGATION_H
#define VIREO_CORE_CORENAVIGATION_H

#include "foundation/Geometry.h"

class CorePlayer;
class DelayedEvent;
class SParser;
struct SObject;

class CoreNavigation {
 public:
  enum Mode { kModeNone = 0, kModeMouse = 1, kModeKeyboard = 2 };

  void Initialise(CorePlayer* owner) { player = owner; }
  // Hands a navigation event to the active mouse or keyboard navigation.
  void ProcessDelayedEvent(DelayedEvent* event);
  // True when the navigation disposed of the event itself.
  bool DestroyRemovedEvent(DelayedEvent* event);
  void CheckSelection(int flag) { (void)flag; }
  // A button-like object was placed: a tracked control may attach to it (tracking is not
  // kept yet, so there is nothing to re-attach).
  void NotifyObjectCreated(SObject* object) { (void)object; }
  // The button shows a new state (1 up, 2 over, 4 down; 9 counts as 2).
  void UpdateButtonState(SObject* object, int newState);
  void Reset() {}
  void DelayedEventQueueEmpty() {}
  void ResetMouseStateWithoutAction() {}
  // Skips a filter list (PlaceObject3): a count byte, then per filter an id byte and its
  // record; an unknown id consumes only its id byte.
  static void SkipFilters(SParser& parser);
  // Keyboard navigation: moves the soft keys after a stage resize.
  void SendInsertKeyForSoftkeyRelocate() {}
  // Starts the text-field notification centre: what focus does at a text field's boundary.
  void InitializeTextFieldNotificationCenter(int behaviour) {
    textFieldBoundaryBehaviour = behaviour;
    textFieldNotificationCenter = true;
  }

  // Dragging: the object follows the pointer from here on, its transform now the script's;
  // the anchor is the pointer position the drag starts from.
  void StartDrag(SObject* object, bool lockCenter, const SRECT& constraint);
  void EndDrag();
  // The dragged object is going: nothing is dragged any more.
  void DragObjectChanged() {
    dragObject = nullptr;
    dragPending = false;
  }

  CorePlayer* player = nullptr;
  Mode mode = kModeNone;
  SObject* dragObject = nullptr;
  bool dragPending = false;
  bool dragLockCenter = false;
  SRECT dragConstraint = {0, 0, 0, 0};
  SPOINT dragAnchor = {0, 0};
  bool textFieldNotificationCenter = false;
  int textFieldBoundaryBehaviour = 0;
};

#endif
