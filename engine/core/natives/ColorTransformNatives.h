// The ColorTransform class of the geometry package (native class 1105): eight 16.16 terms
// in native data, read and written through accessors.
#ifndef VIREO_CORE_NATIVES_COLORTRANSFORMNATIVES_H
#define VIREO_CORE_NATIVES_COLORTRANSFORMNATIVES_H

class NativeInfo;

void ColorTransformProc(NativeInfo* info);

#endif
