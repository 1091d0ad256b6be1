// The natives of Object and Object.prototype, Function.prototype.call and apply, and
// AsBroadcaster.broadcastMessage.
#ifndef VIREO_CORE_NATIVES_OBJECTNATIVES_H
#define VIREO_CORE_NATIVES_OBJECTNATIVES_H

#include <cstdint>

class NativeInfo;

constexpr uint32_t kNativeObject = 101;

// Selects the member by the call's user data: watch 0 ... registerClass 8, the Object
// constructor 9, call 10, apply 11, broadcastMessage 12.
void ObjectDispatchProc(NativeInfo* info);

#endif
