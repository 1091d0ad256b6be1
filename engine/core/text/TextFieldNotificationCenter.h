// Follows the input field that keyboard navigation selected and the one being edited in
// place: replaces the host's view of the field at every selection change, turns editing on
// and off around the host's input method, and decides what the arrow and Enter keys do at
// the edges of an edited field (leave it, or wrap the caret round).
#ifndef VIREO_CORE_TEXT_TEXTFIELDNOTIFICATIONCENTER_H
#define VIREO_CORE_TEXT_TEXTFIELDNOTIFICATIONCENTER_H

#include <cstdint>

class CoreNavigation;
class HostKey;
class SControl;
class TextFieldHost;
class TextFieldObject;

class TextFieldNotificationCenter {
 public:
  // Boundary behaviour flags.
  static constexpr int kLeaveVertically = 0x1;    // Up on the first line, Down on the last
  static constexpr int kLeaveHorizontally = 0x2;  // Left at the start, Right at the end
  static constexpr int kWrapCaret = 0x4;          // Left and Right wrap round instead
  static constexpr int kDefaultBehaviour = kLeaveVertically | kLeaveHorizontally;

  TextFieldNotificationCenter(CoreNavigation* navigation, TextFieldHost* host, int behaviour);
  ~TextFieldNotificationCenter();
  TextFieldNotificationCenter(const TextFieldNotificationCenter&) = delete;
  TextFieldNotificationCenter& operator=(const TextFieldNotificationCenter&) = delete;

  void DidSelect(SControl* control);
  void SelectedTextFieldWasSubstituted(SControl* control) { DidSelect(control); }
  // Editing began: the host's input method starts and the text is kept to compare with.
  void DidActivate();
  // Editing ends: true when the text differs from the text at activation.
  bool WillDeactivate();
  // The selection leaves the field: editing ends and the object goes.
  void WillDeselect();
  bool IsPlayerInRestrictedMode() const;
  // A key for the selected field (presses only); true when it was consumed.
  bool HandleEvent(HostKey* key, uint32_t code);

  TextFieldObject* Object() const { return object_; }
  // The player's side of the text fields; null when the navigation has no player.
  TextFieldHost* Host() const { return host_; }
  int BoundaryBehaviour() const { return behaviour_; }

 private:
  void DropObject();
  bool HandleHorizontal(bool left);
  bool HandleVertical(HostKey* key, bool up);

  CoreNavigation* navigation_;
  TextFieldHost* host_;
  TextFieldObject* object_ = nullptr;
  char* savedText_ = nullptr;
  int behaviour_;
};

#endif
