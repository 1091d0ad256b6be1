// The String class: its constructor, the methods of String.prototype and
// String.fromCharCode, all reached through one dispatch procedure selected by method index.
#ifndef VIREO_CORE_NATIVES_STRINGNATIVES_H
#define VIREO_CORE_NATIVES_STRINGNATIVES_H

#include <cstdint>

class NativeInfo;
class ScriptObject;

class NativeStringObject {
 public:
  static void DispatchProc(NativeInfo* info);
};

// Frees the text a String object keeps in its auxiliary data.
void StringDestroyFunc(ScriptObject* object);

#endif
