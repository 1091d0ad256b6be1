// The methods of the script Math object and the global functions isNaN and isFinite.
#ifndef VIREO_CORE_NATIVES_MATHNATIVES_H
#define VIREO_CORE_NATIVES_MATHNATIVES_H

#include "core/natives/NativeMethods.h"

#include <cstdint>

class NativeInfo;

constexpr uint32_t kNativeMath = kNativeMathClass;

// Selects the method by the call's user data: abs 0 ... pow 17, isNaN 18, isFinite 19.
void MathDispatchProc(NativeInfo* info);

#endif
