// The natives of the Number wrapper class.
#ifndef VIREO_CORE_NATIVES_NUMBERNATIVES_H
#define VIREO_CORE_NATIVES_NUMBERNATIVES_H

#include <cstdint>

class NativeInfo;
class ScriptObject;

// The object kind of a Number object; its user word points to its double.
constexpr uint8_t kNativeKindNumber = 4;

// valueOf 0, toString 1, the constructor 2.
void NumberDispatchProc(NativeInfo* info);
// Frees the double of a dying Number object.
void NumberDestroyProc(ScriptObject* object);

#endif
