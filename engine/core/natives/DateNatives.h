// The script Date class: the constructor, Date.UTC and the methods of Date.prototype, one
// procedure chosen by the called function's method index. A Date object keeps its UTC time
// value in a heap double hung on the object.
#ifndef VIREO_CORE_NATIVES_DATENATIVES_H
#define VIREO_CORE_NATIVES_DATENATIVES_H

#include <cstdint>

class NativeInfo;
class ScriptObject;

// Methods of the UTC variants are the local ones plus this.
constexpr uintptr_t kDateUTCVariant = 128;

void DateProc(NativeInfo* info);
// Frees the time value of a Date object.
void DateDestroyCB(ScriptObject* object);

#endif
