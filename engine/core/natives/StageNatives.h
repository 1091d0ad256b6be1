// The natives behind the Stage object's accessors: scale mode, alignment, the stage size
// and the display state.
#ifndef VIREO_CORE_NATIVES_STAGENATIVES_H
#define VIREO_CORE_NATIVES_STAGENATIVES_H

#include <cstdint>

class NativeInfo;

constexpr uint32_t kNativeStage = 666;

// Getters and setters in pairs: scaleMode 1/2, align 3/4, width 5/6, height 7/8,
// displayState 11/12.
void StageProc(NativeInfo* info);

#endif
