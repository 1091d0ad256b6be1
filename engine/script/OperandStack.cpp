// The player's operand stack and exception stack.
#include "script/OperandStack.h"

#include <cstdint>
#include <new>

#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/ScriptAtom.h"

// Keeps script values in one array that doubles when full, and thrown values in a linked list with
// the newest first. Every slot up to capacity_ holds a constructed atom, and those from count_
// upwards are undefined, so a push only raises count_ and fills the slot. Init has to come before
// the first push, since growing without an allocator fails.
struct OperandStack::ExceptionNode {
  ScriptAtom value;
  ExceptionNode* next;
};

OperandStack::~OperandStack() { Destroy(); }

void OperandStack::Init(Allocator* allocator, ChunkMalloc* malloc, const bool* scriptAbort) {
  allocator_ = allocator;
  malloc_ = malloc;
  scriptAbort_ = scriptAbort;
}

void OperandStack::Destroy() {
  Clear();
  ClearExceptions();
  if (values_) {
    // Destructors run over the whole capacity, not just count_, because Grow constructs every
    // slot.
    for (int32_t i = 0; i < capacity_; ++i) values_[i].~ScriptAtom();
    allocator_->Free(values_);
  }
  values_ = nullptr;
  capacity_ = 0;
}

bool OperandStack::Grow() {
  int32_t oldCapacity = capacity_;
  if (oldCapacity > INT32_MAX / 2) return false;
  // Capacity runs 32, 64, 128 and so on; the check above keeps the doubling within int32_t.
  int32_t newCapacity = oldCapacity ? oldCapacity * 2 : kInitialCapacity;
  if (!allocator_ || size_t(newCapacity) > SIZE_MAX / sizeof(ScriptAtom)) return false;
  void* block = allocator_->Alloc(size_t(newCapacity) * sizeof(ScriptAtom));
  // No member has changed yet, so on failure the old array and its values stay in use.
  if (!block) return false;
  auto* grown = static_cast<ScriptAtom*>(block);
  for (int32_t i = 0; i < newCapacity; ++i) new (&grown[i]) ScriptAtom();
  // Moving hands over the payloads and leaves the old slots undefined before they are destroyed.
  for (int32_t i = 0; i < count_; ++i) grown[i].Move(malloc_, values_[i]);
  if (values_) {
    for (int32_t i = 0; i < oldCapacity; ++i) values_[i].~ScriptAtom();
    allocator_->Free(values_);
  }
  values_ = grown;
  capacity_ = newCapacity;
  return true;
}

bool OperandStack::PushScriptAtom(const ScriptAtom& value) {
  if (!PushForOneScriptAtom()) return false;
  values_[count_ - 1].Copy(malloc_, value);
  return true;
}

bool OperandStack::PushScriptAtomThenResetIt(ScriptAtom& value) {
  if (!PushForOneScriptAtom()) return false;
  values_[count_ - 1].Move(malloc_, value);
  return true;
}

bool OperandStack::PushNumber(double value) {
  if (!PushForOneScriptAtom()) return false;
  values_[count_ - 1].SetNumber(malloc_, value);
  return true;
}

void OperandStack::Clear() {
  while (count_ > 0) values_[--count_].Reset(malloc_);
}

void OperandStack::PushException(const ScriptAtom& value) {
  if (!allocator_) return;
  void* block = allocator_->Alloc(sizeof(ExceptionNode));
  if (!block) return;
  auto* node = new (block) ExceptionNode();
  node->value.Copy(malloc_, value);
  node->next = exceptions_;
  exceptions_ = node;
}

void OperandStack::PopException(ScriptAtom* out) {
  ExceptionNode* node = exceptions_;
  if (!node) return;
  if (out) out->Copy(malloc_, node->value);
  // Unlinks the node first, so exceptions_ does not point at it while it is torn down.
  exceptions_ = node->next;
  node->value.Reset(malloc_);
  node->~ExceptionNode();
  allocator_->Free(node);
}

void OperandStack::ClearExceptions() {
  while (exceptions_) PopException(nullptr);
}
