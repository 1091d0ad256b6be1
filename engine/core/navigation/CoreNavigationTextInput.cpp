// The navigation's share of host text input: the notification centre it owns and rebuilds
// when the host sets the boundary behaviour, and the one record the host's input method is
// given, which lives as long as the player so that a host holding it never reads freed
// memory.
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "core/text/TextFieldObjectWrapper.h"
#include "foundation/Allocator.h"

bool CoreNavigation::InitializeTextFieldNotificationCenter(int behaviour) {
  if (!host) return false;
  if (textFieldNotificationCenter) {
    textFieldNotificationCenter->WillDeselect();
    AllocatorDelete(textFieldNotificationCenter);
    textFieldNotificationCenter = nullptr;
  }
  textFieldNotificationCenter =
      AllocatorNew<TextFieldNotificationCenter>(host->DisplayAllocator(), this, host->FieldHost(), behaviour);
  if (!textFieldNotificationCenter) return false;
  // The selected field keeps its host view across the rebuild.
  if (selectedControl.object) textFieldNotificationCenter->DidSelect(&selectedControl);
  return true;
}

TextFieldNotificationCenter* CoreNavigation::GetTextFieldNotificationCenter() {
  if (!textFieldNotificationCenter)
    InitializeTextFieldNotificationCenter(TextFieldNotificationCenter::kDefaultBehaviour);
  return textFieldNotificationCenter;
}

void CoreNavigation::DeselectTextField() {
  if (textFieldNotificationCenter) textFieldNotificationCenter->WillDeselect();
}

ZI_TextField* CoreNavigation::TextFieldRecord() {
  if (!textFieldRecord && host) textFieldRecord = TextFieldObjectWrapper::NewRecord(host->DisplayAllocator());
  return textFieldRecord;
}

void CoreNavigation::ShutdownTextInput() {
  AllocatorDelete(textFieldNotificationCenter);
  textFieldNotificationCenter = nullptr;
  TextFieldObjectWrapper::FreeRecord(textFieldRecord);
  textFieldRecord = nullptr;
}
