// The older Color class (native class 700): reads and sets the colour transform of the clip
// its target slot names.
#ifndef VIREO_CORE_NATIVES_COLORNATIVES_H
#define VIREO_CORE_NATIVES_COLORNATIVES_H

class NativeInfo;

void ColorDispatchProc(NativeInfo* info);

#endif
