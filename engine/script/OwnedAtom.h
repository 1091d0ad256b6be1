// Script values that own what they hold and release it themselves: the holders for values that
// live outside slots and the operand stack (a handler's or a native's own values, a result on
// its way out, the arguments of a call), so that no early return has to remember to release them.
#ifndef VIREO_SCRIPT_OWNEDATOM_H
#define VIREO_SCRIPT_OWNEDATOM_H

#include "foundation/Allocator.h"
#include "script/ScriptAtom.h"

#include <cstddef>
#include <cstdint>
#include <new>

class OwnedAtom {
 public:
  explicit OwnedAtom(ChunkMalloc* malloc) : malloc_(malloc) {}
  ~OwnedAtom() { value_.Reset(malloc_); }

  // Takes what other holds; other is left undefined and keeps its allocator.
  OwnedAtom(OwnedAtom&& other) : malloc_(other.malloc_) { value_.Move(malloc_, other.value_); }
  OwnedAtom& operator=(OwnedAtom&& other) {
    if (this != &other) {
      value_.Reset(malloc_);
      malloc_ = other.malloc_;
      value_.Move(malloc_, other.value_);
    }
    return *this;
  }
  OwnedAtom(const OwnedAtom&) = delete;
  OwnedAtom& operator=(const OwnedAtom&) = delete;

  ScriptAtom& operator*() { return value_; }
  const ScriptAtom& operator*() const { return value_; }
  ScriptAtom* operator->() { return &value_; }
  const ScriptAtom* operator->() const { return &value_; }
  ScriptAtom& Get() { return value_; }
  const ScriptAtom& Get() const { return value_; }
  ChunkMalloc* Malloc() const { return malloc_; }

  // Releases the value now (it becomes undefined).
  void Reset() { value_.Reset(malloc_); }
  // Moves the value into target (released first); this holder is left undefined.
  void MoveTo(ScriptAtom& target) { target.Move(malloc_, value_); }

 private:
  ChunkMalloc* malloc_;
  ScriptAtom value_;
};

// count undefined values in one block of an allocator (as a call's arguments need them side by
// side), released and given back together. Values() is null when count is 0 or memory was
// refused.
class OwnedAtomArray {
 public:
  OwnedAtomArray(Allocator* allocator, ChunkMalloc* malloc, int32_t count) : malloc_(malloc) {
    if (count <= 0) return;
    void* block = AllocatorAlloc(allocator, sizeof(ScriptAtom) * size_t(count));
    if (!block) return;
    atoms_ = static_cast<ScriptAtom*>(block);
    count_ = count;
    for (int32_t i = 0; i < count_; ++i) new (&atoms_[i]) ScriptAtom();
  }
  ~OwnedAtomArray() {
    for (int32_t i = 0; i < count_; ++i) atoms_[i].Reset(malloc_);
    AllocatorFree(atoms_);
  }
  OwnedAtomArray(const OwnedAtomArray&) = delete;
  OwnedAtomArray& operator=(const OwnedAtomArray&) = delete;

  ScriptAtom* Values() const { return atoms_; }
  int32_t Count() const { return count_; }

 private:
  ChunkMalloc* malloc_;
  ScriptAtom* atoms_ = nullptr;
  int32_t count_ = 0;
};

#endif
