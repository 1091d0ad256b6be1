// The natives of the TextField.StyleSheet class (native class 113): the constructor, the
// refresh of the fields that show a sheet, and the CSS, font-family and colour readers the
// class script builds on.
#ifndef VIREO_CORE_NATIVES_STYLESHEETNATIVES_H
#define VIREO_CORE_NATIVES_STYLESHEETNATIVES_H

#include <cstdint>

class NativeInfo;

// The object kind of a StyleSheet object.
constexpr uint8_t kNativeKindStyleSheet = 23;

void StyleSheetDispatchProc(NativeInfo* info);

#endif
