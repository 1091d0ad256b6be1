// The native class registry: which dispatch procedure serves each numbered native class.
#ifndef VIREO_CORE_NATIVES_NATIVECLASSTABLE_H
#define VIREO_CORE_NATIVES_NATIVECLASSTABLE_H

#include <cstddef>
#include <cstdint>

class NativeInfo;  // the call record every dispatch procedure receives (script runtime)

typedef void (*NativeDispatchProc)(NativeInfo* info);

struct NativeClassPair {
  uint32_t id;
  NativeDispatchProc proc;  // may be null: the class exists but its calls do nothing
};

// A view of the registered pairs, searched in order.
struct NativeClassTable {
  const NativeClassPair* pairs;
  size_t count;

  // The registered procedure of a native id; found is false when the id is not registered.
  NativeDispatchProc Lookup(uint32_t id, bool* found) const;
};

// The pairs every player registers, sized by their list (the ids are declared once, with the
// classes' method lists, in NativeMethods.h).
extern const NativeClassTable gDefaultNativeClassTable;

#endif
