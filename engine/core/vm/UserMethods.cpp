// The fixed table of event method names and its small classification queries.
#include "core/vm/UserMethods.h"

#include <cstring>

namespace {

// Maps event numbers to method names and back, and sorts those numbers into groups with fixed
// index tests. The order of the table is therefore a contract: moving, inserting or removing a
// name changes what the tests and the frame label switch mean. The longest name, onReleaseOutside,
// has 16 characters and with its terminator fills kNameSize exactly.
const char g_MethodTable[UserMethods::kMethodCount][UserMethods::kNameSize] = {
    "onLoad",           "onEnterFrame", "onUnload",   "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",        "onKeyUp",      "onData",     "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",  "onDragOver",   "onDragOut",      "",
    "onConstruct",      "onChanged",    "onScroller", "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress",   "onLoadInit",
};

}  // namespace

const char* UserMethods::GetMethodName(int index) { return g_MethodTable[index]; }

int UserMethods::GetMethodIndex(const char* name) {
  if (!name) return -1;
  for (int index = 0; index < kMethodCount; ++index) {
    if (std::strcmp(g_MethodTable[index], name) == 0) return index;
  }
  return -1;
}

// The range stops before kKeyPress at 17, which has no method, and onConstruct at 18 is added by
// hand.
bool UserMethods::IsClipEvent(int index) { return (index >= 0 && index <= 16) || index == 18; }

bool UserMethods::IsListener(int index) { return index == 19 || index == 20; }

bool UserMethods::IsMouseRelatedMethods(int index) {
  return index == 3 || index == 4 || index == 5 || index == 12 || index == 15 || index == 16;
}

const char* UserMethods::GetMethodFrameLabel(int index, int flag) {
  switch (index) {
    case 10:
    case 15:
      return "_down";
    case 11:
    case 13:
      return "_over";
    case 12:
    case 14:
      return "_up";
    // For onDragOut a nonzero flag gives _up and zero gives _over.
    case 16:
      return flag ? "_up" : "_over";
    default:
      return nullptr;
  }
}
