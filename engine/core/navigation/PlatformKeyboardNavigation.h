// Key input and focus movement for devices driven by a remote control or a keypad: the key
// events run in steps between script actions, held keys are counted, keys are offered to
// button key handlers, and the selection moves in tab order or to the closest control in
// a direction, scrolled into view.
#ifndef VIREO_CORE_NAVIGATION_PLATFORMKEYBOARDNAVIGATION_H
#define VIREO_CORE_NAVIGATION_PLATFORMKEYBOARDNAVIGATION_H

#include "core/navigation/SControl.h"
#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class CoreNavigation;
class DisplayHost;
class DelayedEvent;
class GlintKey;
class PlatformGlintKey;
struct SObject;

class PlatformKeyboardNavigation {
 public:
  // Held keys and press counts are kept for script key codes below this.
  static constexpr int32_t kKeySlots = 256;
  // A step result: the event is finished.
  static constexpr int32_t kStepDone = -1;
  // Directions of a key, and the last direction moved in.
  enum Direction : int32_t { kNoDirection = 0, kHorizontal = 1, kVertical = 2 };
  // Host key codes navigation reads.
  static constexpr int32_t kKeyLeft = 1;
  static constexpr int32_t kKeyRight = 2;
  static constexpr int32_t kKeyInsert = 5;
  static constexpr int32_t kKeyUp = 14;
  static constexpr int32_t kKeyDown = 15;
  static constexpr int32_t kKeyTab = 18;

  explicit PlatformKeyboardNavigation(CoreNavigation* owner);
  ~PlatformKeyboardNavigation();

  // Queue a key event that takes the key over; false when it could not be queued (the key
  // stays with the caller).
  bool KeyDown(PlatformGlintKey** key) { return QueueKeyEvent(kEventKeyDown, key); }
  bool KeyUp(PlatformGlintKey** key) { return QueueKeyEvent(kEventKeyUp, key); }
  bool KeyPress(PlatformGlintKey** key) { return QueueKeyEvent(kEventKeyPress, key); }

  // Runs the next step of a queued key or selection event; the event is run again until
  // its step is done.
  void ProcessDelayedEvent(Allocator* allocator, DelayedEvent* event);
  int32_t DelayedKeyDown(Allocator* allocator, int32_t step, PlatformGlintKey* key);
  int32_t DelayedKeyUp(int32_t step, PlatformGlintKey* key);
  int32_t DelayedKeyPress(int32_t step, PlatformGlintKey* key);
  void DelayedSelectControl();
  // Frees the key events; true when it took the event.
  bool DestroyRemovedEvent(DelayedEvent* event);
  void DelayedEventQueueEmpty() {}

  // Moves the selection for a key; true when a new control waits to be selected.
  bool KeyboardNavigate(const GlintKey* key);
  bool TabNavigate(bool backward, bool useTabIndex, bool rows);
  bool DirectionNavigate(const GlintKey* key);
  // The direction search: the index of the closest control in the key's direction from
  // the reference (device units), -1 when none.
  static int32_t SelectControl(const SControlList* list, int32_t keyCode, const SControl* current,
                               const SRECT& reference, const SRECT& view);
  // The control closest to the centre of rect (device units) on the screen, -1 when none.
  int32_t SelectClosestControl(const SControlList* list, const SRECT& rect, bool onScreenOnly) const;
  // Selects a valid, selectable control in place of the selection; false when it cannot.
  bool SelectControl(SControl* control);

  // Weight of a candidate a along and b across the move: 0x7FFFFFFF when it lies more than
  // eight times further across than along.
  static int32_t ClosenessFactor(int32_t along, int32_t across, bool aligned);
  // How much a rectangle's place on screen counts against it (2 inside .. 8 outside).
  static int32_t GetPositionFactor(const SRECT& rect, const SRECT& client);
  static int32_t GetDirection(int32_t hostCode);

  void StartNavigation(int32_t oldMode, bool select);
  void StopNavigation();
  void CheckSelection(bool checkVisible);
  // Scrolls the view so that the selection is on screen.
  void Update();
  void Reset();
  void NotifyObjectDestroyed(SObject* object);
  void NotifyDisplayMatrixChanged(const MATRIX* oldMatrix, const MATRIX* newMatrix);
  // Offers the insert key to older content's key handlers after a stage resize; marks the
  // event to run again until done.
  void SendInsertKeyForSoftkeyRelocate(DelayedEvent* event);

  bool IsDown(int32_t scriptCode) const;
  void IncrementKeyPressCount(int32_t scriptCode);
  void ResetKeyPressCount();
  void ResetKeyPressCountByKeyCode(int32_t scriptCode);
  // The key's slot among held keys, -1 when it has none.
  static int32_t GetIndexForMultiKeyPress(const GlintKey* key);
  int32_t PressCount(int32_t scriptCode) const;

  bool IsActive() const { return active; }
  int32_t LastDirection() const { return lastDirection; }

 private:
  // Event codes of key events (the navigation event codes).
  static constexpr uint32_t kEventKeyDown = 64;
  static constexpr uint32_t kEventKeyUp = 128;
  static constexpr uint32_t kEventKeyPress = 0x20000;

  // A candidate of tab order: where its centre lies along and across the order's rows or
  // columns, and its half extent along them.
  struct SortPoint {
    int32_t primary;
    int32_t secondary;
    int32_t half;
    int32_t unused;
  };
  struct Candidate {
    SControl* control;
    SRECT bounds;
    SortPoint point;
    int32_t tabIndex;
  };

  DisplayHost* Host() const;
  uint32_t CreationFlags() const;
  bool QueueKeyEvent(uint32_t code, PlatformGlintKey** key);
  void RecordUserEvent(uint32_t code, const GlintKey* key, bool userInitiated);
  void ClearUserEvent();
  void SetCurrentKey(const GlintKey* key);
  SControl* KeyTarget() const;
  bool OffersKeyToHandlers(int32_t hostCode) const;
  // A clip acting as a button, or a button, that takes the key press runs it: true then.
  bool OfferKeyPress(SControl* control, const GlintKey* key);
  // The first selectable control that takes the key press runs it.
  bool RunKeyPressHandlers(const GlintKey* key);
  void SendGlobalKeyEvent(int32_t clipEvent, const char* listenerMethod);
  void FreeHeldKey(int32_t slot);
  void KeepPrevious(SControl* selection);
  bool TrackDelayed(SControl* chosen, const SRECT& reference);
  void ClearDelayedAndPrevious();
  static SortPoint MakeSortPoint(const SRECT& bounds, bool rows);
  static int CompareInChain(const SortPoint& a, const SortPoint& b);
  int32_t CollectCandidates(bool rows, Candidate** out);
  static int32_t ChooseByTabIndex(Candidate* candidates, int32_t count, bool backward, const SControl& current,
                                  const SRECT& reference);
  int32_t ChooseGeometric(Candidate* candidates, int32_t count, bool backward, const SControl& current,
                          const SRECT& reference, bool rows);

  CoreNavigation* navigation;
  bool active = false;
  bool skipNextDirectionMove = false;
  PlatformGlintKey* heldKeys[kKeySlots] = {};
  int32_t pressCounts[kKeySlots] = {};
  SRECT stickyRect = {0, 0, 0, 0};
  int32_t lastDirection = kNoDirection;
  SControl delayedSelection;
  SControl previousSelection;
  SRECT referenceRect = {0, 0, 0, 0};
  // The insert key offered after a stage resize, while that offer runs.
  PlatformGlintKey* insertKey = nullptr;

  PlatformKeyboardNavigation(const PlatformKeyboardNavigation&) = delete;
  PlatformKeyboardNavigation& operator=(const PlatformKeyboardNavigation&) = delete;
};

#endif
