// A control is what focus navigation works on: one display object that can take the focus (a
// button, a clip acting as a button, or a text field), its kind and state, the events it is
// sent, and the tracking that tells the navigation when its object goes away or comes back.
#ifndef VIREO_CORE_NAVIGATION_SCONTROL_H
#define VIREO_CORE_NAVIGATION_SCONTROL_H

#include "foundation/Geometry.h"

#include <cstdint>

class Allocator;
class CoreNavigation;
class GlintKey;
struct SCharacter;
struct SObject;

class SControl {
 public:
  enum Type : uint8_t { kTypeNone = 0, kTypeButton = 1, kTypeTextField = 2 };
  // Button and editor states, as an object's state byte holds them.
  enum State : uint8_t {
    kStateUp = 1,
    kStateOver = 2,
    kStateDown = 4,
    kStateHitTest = 8,
    kStateOverOut = 9,
    kStateEditorSelectedInactive = 10,
    kStateEditorSelectedActive = 11,
  };
  // Button transitions, also the index of their bit in a DefineButton2 condition word.
  enum EventType : int32_t {
    kEventRollOver = 0,
    kEventRollOut = 1,
    kEventPressed = 2,
    kEventReleased = 3,
    kEventDragOut = 4,
    kEventDragOver = 5,
    kEventReleasedOutside = 6,
    kEventMBDragOver = 7,
    kEventMBDragOut = 8,
  };
  // Why a tracked control's object changed.
  enum TrackingReason : int32_t { kDestroyed = 0, kHidden = 1, kSubstituted = 2, kRecreated = 3 };
  using TrackingCallback = void (*)(SControl* control, void* userData, SObject* oldObject, int reason);

  // What lets a tracked control find its object again once the display list re-creates it.
  struct Tracking {
    SControl* next;  // the navigation's chain of tracked controls
    TrackingCallback callback;
    void* userData;
    int32_t changed;
    int32_t depth;
    SObject* parent;
    SCharacter* character;
    int32_t ratio;  // -1 when unset
    char* variableName;
    Allocator* allocator;
  };

  SControl() = default;
  SControl(CoreNavigation* owner, SObject* target) : object(target), navigation(owner) {}
  ~SControl() { StopTracking(); }

  void Set(SObject* target, bool refreshTracking);
  // The object and the navigation of another control; tracking is recorded for the copy's
  // own use when it is tracked.
  void CopyFrom(const SControl& other);

  bool IsValid() const;
  bool IsSelectable() const;
  bool IsEditable() const;
  bool HasHyperLink() const;
  bool IsVisible() const;
  bool IsSelected() const;
  bool IsRootControl() const;
  bool IsMenuButton() const;
  int GetType() const;
  int GetState() const;
  // Device bounds for navigation; false when empty.
  bool CalculateBounds(SRECT* rect) const;
  bool CalculateScreenRect(SRECT* rect) const;
  // Whether the navigation's hit button at the point is this control's object.
  bool HitTest(SPOINT point) const;

  // Registers the control on the navigation's tracked chain; false without a callback or
  // when the record cannot be made.
  bool StartTracking(TrackingCallback callback, void* userData);
  void* StopTracking();
  void UpdateTrackingInformation();
  bool IsTracked() const { return tracking != nullptr; }

  void Select();
  void Deselect();
  bool SendEvent(int event, SPOINT point);
  bool ProcessButtonEvent(int event);
  bool ProcessEditorEvent(int event, SPOINT point);
  void UpdateButtonState(int state, int event);
  bool ProcessKeyDown(GlintKey* key);
  bool ProcessKeyUp(GlintKey* key);
  bool ProcessKeyPress(GlintKey* key);
  bool ProcessEditorKeyPress(GlintKey* key);
  void ObjectDestroyed();

  static const char* StringForButtonState(int state);
  static const char* StringForEventType(int event);
  // A tracking callback for controls that only need their object cleared.
  static void SimplestTracking(SControl* control, void* userData, SObject* oldObject, int reason);

  SObject* object = nullptr;
  CoreNavigation* navigation = nullptr;
  Tracking* tracking = nullptr;
  // While a button is pressed: the press began on it or a drag came back over it, and at
  // least one drag step ran since the press.
  int32_t pressedInside = 0;
  int32_t pointerOver = 0;

 private:
  void RunButtonActions() const;
  bool OfferAgainAfterEditing(GlintKey* key, bool deactivate);

  SControl(const SControl&) = delete;
  SControl& operator=(const SControl&) = delete;
};

// The growable list of selectable controls, kept in blocks of a fixed number of controls.
class SControlList {
 public:
  static constexpr int32_t kBlockControls = 16;
  static constexpr int32_t kPointerGrowth = 16;

  struct Block {
    // The element size and count, as the block's header records them.
    uint32_t elementSize;
    uint32_t elementCount;
    SControl controls[kBlockControls];
  };

  explicit SControlList(CoreNavigation* owner = nullptr) : navigation(owner) {}
  ~SControlList();

  // Makes room for n more controls; false, with the count unchanged, when memory fails.
  bool Expand(int32_t n);
  bool AddControl(SObject* object);
  // Stops tracking and clears every control; the blocks stay for reuse.
  void Reset();
  SControl* At(int32_t index) const;
  int32_t Count() const { return count; }
  int32_t PointerCapacity() const { return pointerCapacity; }

  int32_t count = 0;
  int32_t blockCount = 0;
  int32_t pointerCapacity = 0;
  Block** blocks = nullptr;
  CoreNavigation* navigation;

 private:
  Allocator* ListAllocator() const;

  SControlList(const SControlList&) = delete;
  SControlList& operator=(const SControlList&) = delete;
};

#endif
