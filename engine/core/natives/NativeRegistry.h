// How a (native id, method index) pair becomes a callable function object, and the small
// natives that bind script names to such pairs (ASnative, ASconstructor, ASSetNative,
// ASSetNativeAccessor, ASSetPropFlags), test for constructor calls and cast values.
#ifndef VIREO_CORE_NATIVES_NATIVEREGISTRY_H
#define VIREO_CORE_NATIVES_NATIVEREGISTRY_H

#include "core/natives/NativeMethods.h"
#include "script/ScriptRuntime.h"

#include <cstdint>

class NativeContext;
class NativeInfo;
class ScriptAtom;
class ScriptObject;

// The pair the global Object and Function are made from (kNativeObjectClass, the constructor's index).
constexpr uint32_t kNativeObjectConstructor = 9;

// Makes the function object of (id, index) into out; with constructor it also gets a
// prototype object linked both ways. An unregistered id leaves out untouched; false when
// nothing was made.
bool LookupNativeProc(NativeContext* player, uint32_t id, uint32_t index, bool constructor, ScriptAtom* out);
// ASnative (user data 0) and ASconstructor (user data 1).
void LookupNativeProc(NativeInfo* info);
// ASSetNative (0) and ASSetNativeAccessor (1).
void SetupNativesProc(NativeInfo* info);
// ASSetPropFlags.
void SetPropertyFlagsProc(NativeInfo* info);
void IsNewObjectProc(NativeInfo* info);
void CastProc(NativeInfo* info);

// The prototype of a global class ("Object", "Function") of the running code's domain, or
// null when the class or its prototype is missing.
ScriptObject* GlobalClassPrototype(NativeContext* player, const char* className);
// The same for a class the player knows by one of its well-known names (Object, Function).
ScriptObject* GlobalClassPrototype(NativeContext* player, ScriptRuntime::WellKnownName className);

#endif
