// The notices host text input carries to the next tick: a field becoming active, its text
// having changed while it was edited, and a pointer press that selects and activates a field.
// The player queues them (TextFieldHost::QueueTextFieldNotices) and runs each in its turn.
#ifndef VIREO_CORE_TEXT_TEXTFIELDEVENT_H
#define VIREO_CORE_TEXT_TEXTFIELDEVENT_H

#include "foundation/Geometry.h"

#include <cstdint>

class CoreNavigation;
struct SObject;

class DelayedTextFieldEvent {
 public:
  // The selector, kept in the event's value: the queue drops pending activations by it.
  enum Selector : int32_t { kSetActive = 0, kOnChanged = 1, kOnMousePress = 2 };

  // The type string of a selector, "kEventTextField:k<?>" for an unknown one.
  static const char* SelectorName(int32_t selector);

  // Queues a notice at the front of the player's queue; false when it could not be made.
  static bool QueueAtFront(CoreNavigation* navigation, Selector selector, SPOINT point);
  // A press at the point and then an activation, both at the front of the queue, or neither.
  static bool QueuePair(CoreNavigation* navigation, SPOINT point);

  // Runs a notice in its turn; field is the field that was selected when it was queued, null
  // once that object went.
  static void Run(CoreNavigation* navigation, int32_t selector, SPOINT point, SObject* field);

 private:
  static void SetActive(CoreNavigation* navigation);
  static void OnChanged(SObject* field);
  static void OnMousePress(CoreNavigation* navigation, SPOINT point);
};

#endif
