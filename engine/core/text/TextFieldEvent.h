// The notices host text input carries to the next tick: a field becoming active, its text
// having changed while it was edited, and a pointer press that selects and activates a field.
#ifndef VIREO_CORE_TEXT_TEXTFIELDEVENT_H
#define VIREO_CORE_TEXT_TEXTFIELDEVENT_H

#include "core/navigation/DelayedEvent.h"
#include "core/navigation/SControl.h"
#include "foundation/Geometry.h"

class CoreNavigation;

class DelayedTextFieldEvent : public DelayedInvokeEvent {
 public:
  // The selector, kept in the event's value: the queue drops pending activations by it.
  enum Selector : int32_t { kSetActive = 0, kOnChanged = 1, kOnMousePress = 2 };

  DelayedTextFieldEvent(CoreNavigation* navigation, Selector selector, SPOINT point);
  const char* TypeString() const override;
  void Invoke() override;
  // The type string of a selector, "kEventTextField:k<?>" for an unknown one.
  static const char* SelectorName(int32_t selector);

  // Queues an event at the front of the player's queue; false when it could not be made.
  static bool QueueAtFront(CoreNavigation* navigation, Selector selector, SPOINT point);
  // A press at the point and then an activation, both at the front of the queue, or neither.
  static bool QueuePair(CoreNavigation* navigation, SPOINT point);

  CoreNavigation* navigation;
  SPOINT point;
  // The field the notice is about, tracked so that it reads as gone once its object goes.
  SControl field;

 private:
  static DelayedTextFieldEvent* Make(CoreNavigation* navigation, Selector selector, SPOINT point);
  void SetActive();
  void OnChanged();
  void OnMousePress();
};

#endif
