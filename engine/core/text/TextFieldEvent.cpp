// The three text-field notices, run by the delayed-event queue.
#include "core/text/TextFieldEvent.h"

#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "core/text/TextFieldObject.h"
#include "foundation/Allocator.h"

DelayedTextFieldEvent::DelayedTextFieldEvent(CoreNavigation* owner, Selector selector, SPOINT at)
    : navigation(owner), point(at), field(owner, owner ? owner->SelectedObject() : nullptr) {
  value = selector;
}

const char* DelayedTextFieldEvent::SelectorName(int32_t selector) {
  switch (selector) {
    case kSetActive: return "kEventTextField:kSetActive";
    case kOnChanged: return "kEventTextField:kOnChanged";
    case kOnMousePress: return "kEventTextField:kOnMousePress";
    default: return "kEventTextField:k<?>";
  }
}

const char* DelayedTextFieldEvent::TypeString() const { return SelectorName(value); }

DelayedTextFieldEvent* DelayedTextFieldEvent::Make(CoreNavigation* navigation, Selector selector, SPOINT point) {
  CorePlayer* player = navigation ? navigation->player : nullptr;
  if (!player) return nullptr;
  auto* event = AllocatorNew<DelayedTextFieldEvent>(player->MainAllocator(), navigation, selector, point);
  // An untracked object could go unnoticed: the notice then names no field.
  if (event && event->field.object && !event->field.StartTracking(&SControl::SimplestTracking, nullptr)) {
    event->field.object = nullptr;
  }
  return event;
}

bool DelayedTextFieldEvent::QueueAtFront(CoreNavigation* navigation, Selector selector, SPOINT point) {
  DelayedTextFieldEvent* event = Make(navigation, selector, point);
  if (!event) return false;
  navigation->player->Events().PrependDelayedEvent(event);
  return true;
}

bool DelayedTextFieldEvent::QueuePair(CoreNavigation* navigation, SPOINT point) {
  DelayedTextFieldEvent* press = Make(navigation, kOnMousePress, point);
  DelayedTextFieldEvent* activate = Make(navigation, kSetActive, point);
  if (!press || !activate) {
    AllocatorDelete(press);
    AllocatorDelete(activate);
    return false;
  }
  navigation->player->Events().PrependDelayedEvent(activate);
  navigation->player->Events().PrependDelayedEvent(press);
  return true;
}

void DelayedTextFieldEvent::Invoke() {
  if (!navigation || !navigation->player) return;
  switch (value) {
    case kSetActive: SetActive(); break;
    case kOnChanged: OnChanged(); break;
    case kOnMousePress: OnMousePress(); break;
    default: break;
  }
}

void DelayedTextFieldEvent::SetActive() {
  TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter;
  TextFieldObject* object = center ? center->Object() : nullptr;
  if (object) object->ActivateNow();
}

void DelayedTextFieldEvent::OnChanged() {
  SObject* object = field.object;
  if (!object || object->Kind() != kCharacterEditText || !object->text) return;
  object->text->QueueChangedEvent();
}

// A press on a field that was not being edited: the field takes the press where it fell and
// becomes the selection.
void DelayedTextFieldEvent::OnMousePress() {
  SObject* object = navigation->GetHitButton(point);
  if (!object || object->Kind() != kCharacterEditText || !object->text) return;
  object->text->DoMouse(point.x, point.y, RichEdit::kMouseDown);
  navigation->SetNavigationMode(CoreNavigation::kModeKeyboard, false);
  navigation->SelectControl(object);
  // The pointer may have selected the field already, without the centre hearing of it.
  TextFieldNotificationCenter* center = navigation->GetTextFieldNotificationCenter();
  TextFieldObject* current = center ? center->Object() : nullptr;
  if (center && navigation->SelectedObject() == object && (!current || !current->VerifyThis())) {
    center->DidSelect(&navigation->selectedControl);
  }
}
