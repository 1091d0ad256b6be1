// No script value holds a bitmap yet: the lookup answers null for every value.
#include "core/natives/SurfaceImageFromAtom.h"

SurfaceImage* GetSurfaceImageFromAtom(NativeInfo* info, const ScriptAtom& value) {
  (void)info;
  (void)value;
  return nullptr;
}
