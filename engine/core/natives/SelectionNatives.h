// The natives of the Selection object: the selection run of the focused text field and
// which object has the focus.
#ifndef VIREO_CORE_NATIVES_SELECTIONNATIVES_H
#define VIREO_CORE_NATIVES_SELECTIONNATIVES_H

#include <cstdint>

class NativeInfo;

// getBeginIndex 0, getEndIndex 1, getCaretIndex 2, getFocus 3, setFocus 4, setSelection 5.
void SelectionProc(NativeInfo* info);

#endif
