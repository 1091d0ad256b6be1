// The player's input from the host: keys and pointer events become navigation events queued
// for the next tick. It keeps the last key event, the last pointer position offered, the text
// field that host text input edits (null when none), the key events handled in restricted
// mode, the user event that URL requests carry, and the pressed state links are styled by;
// dragging from script goes through it too.
#ifndef VIREO_CORE_PLAYERINPUT_H
#define VIREO_CORE_PLAYERINPUT_H

#include "foundation/Geometry.h"

#include <cstdint>

class CorePlayer;
class InputTextField;
class PlatformGlintKey;
class ScriptThread;
struct ZI_KeyId;

class PlayerInput {
 public:
  // A pointer position before any was offered.
  static constexpr int32_t kCoordNowhere = INT32_MIN;

  explicit PlayerInput(CorePlayer* player) : player_(player) {}

  // The navigation event a host key code (ZI_KeyDown, ZI_KeyUp, ZI_KeyPress) is queued as; 0
  // for any other code.
  static uint32_t NavigationCodeOfKey(uint32_t code);

  // Input from the host, queued as navigation events for the next tick. Each answers 1 when
  // the event was accepted, 0 when an error was reported while offering it.
  int OfferMouseEvent(SPOINT point, uint32_t code);
  // Link hover and press styles: every style-sheet field on the stage restyles the link under
  // the point (frame-buffer pixels); the button state follows the mouse events offered.
  void UpdateAnchorStyle(SPOINT point);
  // Dragging from script: the timeline's display object follows the pointer, within the
  // rectangle (pixels) when constrain is 1.
  void StartDrag(ScriptThread* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                 int32_t right, int32_t bottom);
  void StopDrag();
  // The dragged object follows the pointer (pixels), and what lies under it is noted.
  void UpdateDragObject(SPOINT point);
  void UpdateDropTarget();
  // Records the current user event (code 0 and no key: none); a user-initiated event with a
  // code counts one more in the sequence.
  void SetEventInfo(uint32_t code, const ZI_KeyId* keyId, bool userInitiated);
  // Takes the key over (the pointer is cleared once an event holds it).
  int OfferKeyEvent(PlatformGlintKey** key, uint32_t code);
  // Builds the key from the host's key id; an unacceptable key reports error 5.
  int OfferKeyEvent(const ZI_KeyId* keyId, uint32_t code, int32_t value);
  int OfferBackwardKeyEvent(uint32_t code);
  // Keeps a copy of the key id and the event code.
  void SetLastKeyEvent(const ZI_KeyId* keyId, uint32_t code);
  void FreeLastKeyEvent();
  // The screen rectangle of the text field that host text input is editing, if any.
  bool ActiveTextFieldRect(SRECT* rect);

  // The last key event kept (null and 0 when none).
  const ZI_KeyId* LastKeyId() const { return lastKeyId_; }
  uint32_t LastKeyEventCode() const { return lastKeyEventCode_; }
  // The last pointer position offered; kCoordNowhere in both before the first.
  SPOINT LastMousePoint() const { return lastMousePoint_; }
  void SetLastMousePoint(SPOINT point) { lastMousePoint_ = point; }
  // The text field that host text input edits; null when none.
  InputTextField* ActiveInputField() const { return activeInputField_; }
  void SetActiveInputField(InputTextField* field) { activeInputField_ = field; }
  void ClearActiveInputField() { activeInputField_ = nullptr; }
  // The key events being handled in restricted mode.
  uint8_t RestrictedKeyCount() const { return restrictedKeyCount_; }
  void BeginRestrictedKey() { ++restrictedKeyCount_; }
  void EndRestrictedKey() { --restrictedKeyCount_; }
  // The user event that URL requests carry: a count of user-initiated events, the event code
  // and a copy of its key. A run of scripts clears it at its end unless kept.
  uint32_t UserEventSequence() const { return userEventSequence_; }
  uint32_t EventCode() const { return eventCode_; }
  const ZI_KeyId* EventKeyId() const { return eventKeyId_; }
  bool KeepsEventInfo() const { return keepEventInfo_; }
  void KeepEventInfo(bool keep) { keepEventInfo_ = keep; }
  // Whether the pointer is pressed, as the link styles see it.
  bool AnchorMouseDown() const { return anchorMouseDown_; }

  PlayerInput(const PlayerInput&) = delete;
  PlayerInput& operator=(const PlayerInput&) = delete;

 private:
  // Pointers first, then the words, then the bytes: no padding between them.
  CorePlayer* player_;
  ZI_KeyId* lastKeyId_ = nullptr;
  ZI_KeyId* eventKeyId_ = nullptr;
  InputTextField* activeInputField_ = nullptr;
  SPOINT lastMousePoint_ = {kCoordNowhere, kCoordNowhere};
  uint32_t lastKeyEventCode_ = 0;
  uint32_t userEventSequence_ = 0;
  uint32_t eventCode_ = 0;
  uint8_t restrictedKeyCount_ = 0;
  bool keepEventInfo_ = false;
  bool anchorMouseDown_ = false;
};

#endif
