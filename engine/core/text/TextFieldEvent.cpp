// The three text-field notices: queued through the player's text-field host, and run by the
// delayed-event queue.
#include "core/text/TextFieldEvent.h"

#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldHost.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "core/text/TextFieldObject.h"

namespace {

// The host comes with the navigation's centre, which hears of every field selected.
TextFieldHost* HostOf(CoreNavigation* navigation) {
  TextFieldNotificationCenter* center = navigation ? navigation->GetTextFieldNotificationCenter() : nullptr;
  return center ? center->Host() : nullptr;
}

}  // namespace

const char* DelayedTextFieldEvent::SelectorName(int32_t selector) {
  switch (selector) {
    case kSetActive:
      return "kEventTextField:kSetActive";
    case kOnChanged:
      return "kEventTextField:kOnChanged";
    case kOnMousePress:
      return "kEventTextField:kOnMousePress";
    default:
      return "kEventTextField:k<?>";
  }
}

bool DelayedTextFieldEvent::QueueAtFront(CoreNavigation* navigation, Selector selector, SPOINT point) {
  TextFieldHost* host = HostOf(navigation);
  const int32_t selectors[] = {selector};
  return host && host->QueueTextFieldNotices(navigation, selectors, 1, point);
}

bool DelayedTextFieldEvent::QueuePair(CoreNavigation* navigation, SPOINT point) {
  TextFieldHost* host = HostOf(navigation);
  const int32_t selectors[] = {kOnMousePress, kSetActive};
  return host && host->QueueTextFieldNotices(navigation, selectors, 2, point);
}

void DelayedTextFieldEvent::Run(CoreNavigation* navigation, int32_t selector, SPOINT point, SObject* field) {
  if (!navigation || !navigation->player) return;
  switch (selector) {
    case kSetActive:
      SetActive(navigation);
      break;
    case kOnChanged:
      OnChanged(field);
      break;
    case kOnMousePress:
      OnMousePress(navigation, point);
      break;
    default:
      break;
  }
}

void DelayedTextFieldEvent::SetActive(CoreNavigation* navigation) {
  TextFieldNotificationCenter* center = navigation->textFieldNotificationCenter;
  TextFieldObject* object = center ? center->Object() : nullptr;
  if (object) object->ActivateNow();
}

void DelayedTextFieldEvent::OnChanged(SObject* object) {
  if (!object || object->Kind() != kCharacterEditText || !object->text) return;
  object->text->QueueChangedEvent();
}

// A press on a field that was not being edited: the field takes the press where it fell and
// becomes the selection.
void DelayedTextFieldEvent::OnMousePress(CoreNavigation* navigation, SPOINT point) {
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
