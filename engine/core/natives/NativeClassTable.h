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

struct NativeClassTable {
  static constexpr size_t kCapacity = 56;
  NativeClassPair pairs[kCapacity];
  uint16_t count;

  // The registered procedure of a native id; found is false when the id is not registered.
  NativeDispatchProc Lookup(uint32_t id, bool* found) const;
};

// The pairs Init registers, in search order. Each procedure slot names the dispatch
// procedure of its class in a comment; the script runtime fills them in as it provides them.
constexpr size_t kDefaultNativeClassCount = 42;
extern const NativeClassPair gDefaultNativeClassPairs[kDefaultNativeClassCount];

#endif
