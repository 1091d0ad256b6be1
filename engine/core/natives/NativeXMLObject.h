// The natives of the script classes XMLNode and XML (native id 253): the methods, and the
// getter/setter pairs of both property tables.
#ifndef VIREO_CORE_NATIVES_NATIVEXMLOBJECT_H
#define VIREO_CORE_NATIVES_NATIVEXMLOBJECT_H

#include <cstdint>

class NativeInfo;
class ScriptObject;

class NativeXMLObject {
 public:
  // Methods 0 to 13.
  static void DispatchProc(NativeInfo* info);
  // Getter 2k and setter 2k + 1 of property k.
  static void NodePropertyProc(NativeInfo* info);
  static void DocPropertyProc(NativeInfo* info);
};

// Install the property tables on the object's prototype (once per prototype).
void SetupNodeProps(ScriptObject* object);
void SetupDocProps(ScriptObject* object);

#endif
