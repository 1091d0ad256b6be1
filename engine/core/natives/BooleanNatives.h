// The natives of the Boolean wrapper class.
#ifndef VIREO_CORE_NATIVES_BOOLEANNATIVES_H
#define VIREO_CORE_NATIVES_BOOLEANNATIVES_H

#include <cstdint>

class NativeInfo;

constexpr uint32_t kNativeBoolean = 107;
// The object kind of a Boolean object; its user word holds 0 or 1.
constexpr uint8_t kNativeKindBoolean = 5;

// valueOf 0, toString 1, the constructor 2.
void BooleanDispatchProc(NativeInfo* info);

#endif
