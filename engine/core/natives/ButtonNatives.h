// The natives of the Button class: the constructor, which gives each button object its
// tabIndex accessor, the accessor itself and getDepth.
#ifndef VIREO_CORE_NATIVES_BUTTONNATIVES_H
#define VIREO_CORE_NATIVES_BUTTONNATIVES_H

#include <cstdint>

class NativeInfo;

// The object kind of a button's script object.
constexpr uint8_t kNativeKindButton = 3;

// The constructor 0, the tabIndex getter 1 and setter 2, getDepth 3.
void ButtonDispatchProc(NativeInfo* info);

#endif
