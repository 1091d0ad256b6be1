// The natives of the Key object: what the last key event was and which keys are held.
#ifndef VIREO_CORE_NATIVES_KEYNATIVES_H
#define VIREO_CORE_NATIVES_KEYNATIVES_H

#include <cstdint>

class NativeInfo;
struct ZI_KeyId;

// getAscii 0, getCode 1, isDown 2, isToggled 3.
void KeyDispatchProc(NativeInfo* info);

// The character code scripts see for a host key: the control keys that have one give it,
// the navigation and device keys give 0.
int32_t AsciiOfHostKey(const ZI_KeyId* key);

#endif
