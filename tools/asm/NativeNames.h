// The native classes and their method lists as the assembler sees them (made from the engine's
// own lists, core/natives/NativeMethods.h), and the push operands that name them: `class:Class`,
// `index:Class.name` and `names:Class.first..`.
#ifndef VIREO_TOOLS_ASM_NATIVENAMES_H
#define VIREO_TOOLS_ASM_NATIVENAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace actionasm {

struct NativeEntry {
  enum Kind { kMethod, kAccessor, kNumber } kind;
  uint32_t index;    // an accessor's getter; its setter is index + 1
  uint32_t version;  // 0, or the lowest movie version that sees the name
  const char* name;
};

struct NativeClass {
  const char* name;
  uint32_t id;
  const NativeEntry* entries;  // in index order
  size_t entryCount;
};

const NativeClass* NativeClasses();
size_t NativeClassCount();

// Lookups; null when unknown.
const NativeClass* FindNativeClass(const std::string& name);
const NativeEntry* FindNativeEntry(const NativeClass& cls, const std::string& name);

// The operands, without their prefix; false with a message when the reference is wrong.
//   "Class"                 the class id
//   "Class.name"            the index of an entry
//   "Class.first"           the binding name of one method or accessor ("6connect")
//   "Class.first..last"     the comma-separated binding names of the run from first to last
//   "Class.first.."         the same to the end of the run
// A run is consecutive entries of one kind whose indexes follow on (by 2 for accessors), as
// ASSetNative and ASSetNativeAccessor number them from the first.
bool ResolveNativeClassId(const std::string& reference, uint32_t* id, std::string* error);
bool ResolveNativeIndex(const std::string& reference, uint32_t* index, std::string* error);
bool ResolveNativeNames(const std::string& reference, std::string* names, std::string* error);

}  // namespace actionasm

#endif
