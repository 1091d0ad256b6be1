// The names of the script event methods (clip and button events, listener and loader
// callbacks): an event's number is the index of its method's name here, so clip events,
// keyboard navigation and the interpreter all speak of an event by the same number.
#ifndef VIREO_CORE_VM_USERMETHODS_H
#define VIREO_CORE_VM_USERMETHODS_H

class UserMethods {
 public:
  static constexpr int kMethodCount = 26;
  static constexpr int kNameSize = 17;
  static constexpr int kOnLoad = 0;
  static constexpr int kOnEnterFrame = 1;
  static constexpr int kKeyPress = 17;  // the event without a method: its name is empty
  static constexpr int kOnChanged = 19;
  static constexpr int kOnScroller = 20;

  // The name at index; callers pass 0 to kMethodCount - 1.
  static const char* GetMethodName(int index);
  // The first index whose name equals name exactly (with case), or -1.
  static int GetMethodIndex(const char* name);
  static bool IsClipEvent(int index);
  // Events that go to the listeners of a timeline rather than to a method of its own.
  static bool IsListener(int index);
  // Events that only happen with a pointing device.
  static bool IsMouseRelatedMethods(int index);
  // The frame label a button-like clip shows after the event, or null; the flag tells a drag
  // out with the button still down from one without.
  static const char* GetMethodFrameLabel(int index, int flag);
};

#endif
