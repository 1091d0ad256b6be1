// The assembler's view of the native method lists, and the references to them.
#include "asm/NativeNames.h"

#include "core/natives/NativeMethods.h"

#include <cstring>

namespace actionasm {

namespace {

// Expands the engine's native method lists into constant tables, then resolves textual references
// against them. The class list is expanded twice, first into one entry array per class and then
// into the class table that points at those arrays. The Resolve functions look up the class first
// and the entry second, and a failed lookup returns false with a message in *error. Pointers
// handed out refer to the constant tables, so callers never free them.
#define VIREO_ASM_METHOD(name, index, version, text) {NativeEntry::kMethod, index, version, text},
// The getter and setter identifiers are dropped: one entry stands for the pair, and references
// match its text.
#define VIREO_ASM_ACCESSOR(getter, setter, index, version, text) {NativeEntry::kAccessor, index, version, text},
#define VIREO_ASM_NUMBER(name, index, text) {NativeEntry::kNumber, index, 0, text},
// Each list ends with an unnamed entry so that an empty list still makes an array.
#define VIREO_ASM_ENTRIES(Class, id, list)  \
  const NativeEntry k##Class##Entries[] = { \
      list(VIREO_ASM_METHOD, VIREO_ASM_ACCESSOR, VIREO_ASM_NUMBER){NativeEntry::kNumber, 0, 0, nullptr}};
// The arrays must be complete before kClasses takes their sizeof. The count there is one less than
// the array size, which keeps the unnamed entry and its null name out of the lookups.
VIREO_NATIVE_CLASSES(VIREO_ASM_ENTRIES)

#define VIREO_ASM_CLASS(Class, id, list) \
  {#Class, id, k##Class##Entries, sizeof(k##Class##Entries) / sizeof(NativeEntry) - 1},
const NativeClass kClasses[] = {VIREO_NATIVE_CLASSES(VIREO_ASM_CLASS)};

#undef VIREO_ASM_CLASS
#undef VIREO_ASM_ENTRIES
#undef VIREO_ASM_NUMBER
#undef VIREO_ASM_ACCESSOR
#undef VIREO_ASM_METHOD

// Splits "Class.rest" at its first '.'; rest is empty without one.
const NativeClass* SplitReference(const std::string& reference, std::string* rest, std::string* error) {
  const size_t dot = reference.find('.');
  // Without a '.', dot is npos and substr takes the whole reference as the class name.
  const std::string className = reference.substr(0, dot);
  *rest = dot == std::string::npos ? std::string() : reference.substr(dot + 1);
  const NativeClass* cls = FindNativeClass(className);
  if (!cls) *error = "unknown native class '" + className + "'";
  return cls;
}

const NativeEntry* EntryOf(const NativeClass& cls, const std::string& name, std::string* error) {
  const NativeEntry* entry = FindNativeEntry(cls, name);
  if (!entry) *error = std::string("native class ") + cls.name + " has no entry '" + name + "'";
  return entry;
}

// Version 6 with "connect" gives "6connect"; version 0 adds no prefix.
std::string BindingName(const NativeEntry& entry) {
  return (entry.version ? std::to_string(entry.version) : std::string()) + entry.name;
}

}  // namespace

const NativeClass* NativeClasses() { return kClasses; }
size_t NativeClassCount() { return sizeof(kClasses) / sizeof(kClasses[0]); }

const NativeClass* FindNativeClass(const std::string& name) {
  for (const NativeClass& cls : kClasses) {
    if (name == cls.name) return &cls;
  }
  return nullptr;
}

// The first match wins, so if a name is listed twice the later entry cannot be reached by name.
const NativeEntry* FindNativeEntry(const NativeClass& cls, const std::string& name) {
  for (size_t i = 0; i < cls.entryCount; ++i) {
    if (name == cls.entries[i].name) return &cls.entries[i];
  }
  return nullptr;
}

// The reference is not split here: the whole text must equal a class name, so "Class.name" is
// reported as unknown.
bool ResolveNativeClassId(const std::string& reference, uint32_t* id, std::string* error) {
  const NativeClass* cls = FindNativeClass(reference);
  if (!cls) {
    *error = "unknown native class '" + reference + "'";
    return false;
  }
  *id = cls->id;
  return true;
}

bool ResolveNativeIndex(const std::string& reference, uint32_t* index, std::string* error) {
  std::string name;
  const NativeClass* cls = SplitReference(reference, &name, error);
  // EntryOf runs only when the class was found, so the message from SplitReference is not
  // overwritten.
  const NativeEntry* entry = cls ? EntryOf(*cls, name, error) : nullptr;
  if (!entry) return false;
  *index = entry->index;
  return true;
}

bool ResolveNativeNames(const std::string& reference, std::string* names, std::string* error) {
  std::string range;
  const NativeClass* cls = SplitReference(reference, &range, error);
  if (!cls) return false;
  const size_t dots = range.find("..");
  // "a.." has dots at 1 and size 3, so it runs to the end of the run; "a..b" has size 4 and names
  // its last entry. Without dots, last stays equal to first and the loop below adds nothing.
  const bool toRunEnd = dots != std::string::npos && dots + 2 == range.size();
  const NativeEntry* first = EntryOf(*cls, range.substr(0, dots), error);
  const NativeEntry* last = first;
  if (first && dots != std::string::npos && !toRunEnd) last = EntryOf(*cls, range.substr(dots + 2), error);
  if (!first || !last) return false;
  if (first->kind == NativeEntry::kNumber) {
    *error = "'" + reference + "' starts at a native bound by number, not by name";
    return false;
  }
  const NativeEntry* end = cls->entries + cls->entryCount;
  // An accessor takes two indexes, getter then setter, so accessors at 4, 6 and 8 form one run.
  const uint32_t step = first->kind == NativeEntry::kAccessor ? 2 : 1;
  *names = BindingName(*first);
  // With toRunEnd the loop ends only where the run breaks. Otherwise it stops at last; if last
  // comes before first in the list, the walk never meets it and ends in the error below.
  for (const NativeEntry* at = first; at != last || toRunEnd; ++at) {
    const NativeEntry* next = at + 1;
    // The end test comes first, so the unnamed closing entry is never taken as part of a run. On
    // the error path *names already holds the names gathered so far.
    const bool followsOn = next != end && next->kind == first->kind && next->index == at->index + step;
    if (!followsOn) {
      if (toRunEnd) return true;
      *error = "'" + reference + "' is not one run: " + at->name + " is not followed by the next index";
      return false;
    }
    *names += "," + BindingName(*next);
  }
  return true;
}

}  // namespace actionasm
