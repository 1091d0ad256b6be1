// Values a native holds while it runs and releases when it returns: a script value, a text
// from ToString, and an array of values from the main allocator.
#ifndef VIREO_CORE_NATIVES_NATIVEVALUES_H
#define VIREO_CORE_NATIVES_NATIVEVALUES_H

#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "script/ScriptAtom.h"

#include <cstdint>
#include <new>

// A script value reset when the native returns.
class HeldAtom {
 public:
  explicit HeldAtom(ChunkMalloc* malloc) : malloc_(malloc) {}
  ~HeldAtom() { value.Reset(malloc_); }
  ScriptAtom value;

 private:
  ChunkMalloc* malloc_;
  HeldAtom(const HeldAtom&) = delete;
  HeldAtom& operator=(const HeldAtom&) = delete;
};

// A heap text of ToString, freed when the native returns.
class HeldText {
 public:
  HeldText(ChunkMalloc* malloc, char* text) : malloc_(malloc), text_(text) {}
  ~HeldText() { GlintString::StrFree(malloc_, text_); }
  const char* Get() const { return text_; }

 private:
  ChunkMalloc* malloc_;
  char* text_;
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
};

// count undefined values; Values() is null when count is 0 or memory was refused.
class HeldAtomArray {
 public:
  HeldAtomArray(Allocator* allocator, ChunkMalloc* malloc, int32_t count) : malloc_(malloc) {
    if (count <= 0) return;
    void* block = AllocatorAlloc(allocator, sizeof(ScriptAtom) * size_t(count));
    if (!block) return;
    atoms_ = static_cast<ScriptAtom*>(block);
    count_ = count;
    for (int32_t i = 0; i < count_; ++i) new (&atoms_[i]) ScriptAtom();
  }
  ~HeldAtomArray() {
    for (int32_t i = 0; i < count_; ++i) atoms_[i].Reset(malloc_);
    AllocatorFree(atoms_);
  }
  ScriptAtom* Values() const { return atoms_; }
  int32_t Count() const { return count_; }

 private:
  ChunkMalloc* malloc_;
  ScriptAtom* atoms_ = nullptr;
  int32_t count_ = 0;
  HeldAtomArray(const HeldAtomArray&) = delete;
  HeldAtomArray& operator=(const HeldAtomArray&) = delete;
};

#endif
