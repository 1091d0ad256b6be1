// The older case-mapping natives, which change only the 26 ASCII letters of a text.
#ifndef VIREO_CORE_NATIVES_LEGACYSTRINGNATIVES_H
#define VIREO_CORE_NATIVES_LEGACYSTRINGNATIVES_H

#include <cstdint>

class NativeInfo;

// User data 0 maps a..z to A..Z, 1 maps A..Z to a..z, in the text of thisValue.
void StringDispatchProc(NativeInfo* info);

#endif
