// A script value that owns what it holds and releases it itself: the one holder for values that
// live outside slots and the operand stack (a handler's or a native's own values, a result on
// its way out), so that no early return has to remember to release them.
#ifndef VIREO_SCRIPT_OWNEDATOM_H
#define VIREO_SCRIPT_OWNEDATOM_H

#include "script/ScriptAtom.h"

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

#endif
