// The player's operand stack of script values, shared by every interpreter run, nested run
// and native call, and the stack of thrown values kept while an exception is pending.
#ifndef VIREO_SCRIPT_OPERANDSTACK_H
#define VIREO_SCRIPT_OPERANDSTACK_H

#include "script/ScriptAtom.h"

#include <cstdint>

class Allocator;
class ChunkMalloc;

class OperandStack {
 public:
  static constexpr int32_t kInitialCapacity = 32;

  OperandStack() = default;
  ~OperandStack();

  // Arrays come from allocator, value payloads go back to malloc; while *scriptAbort is
  // set, pushes are refused.
  void Init(Allocator* allocator, ChunkMalloc* malloc, const bool* scriptAbort);
  // Empties both stacks and frees the array.
  void Destroy();

  // Room for one more value: the count grows and the new top is undefined. False while
  // scripts are aborted or when the array cannot grow.
  bool PushForOneScriptAtom() {
    if (scriptAbort_ && *scriptAbort_) return false;
    if (count_ >= capacity_ && !Grow()) return false;
    ++count_;
    return true;
  }
  // The same where the caller knows scripts are not aborted: the new top, undefined, or null
  // when the array cannot grow.
  ScriptAtom* PushUndefined() {
    if (count_ >= capacity_ && !Grow()) return nullptr;
    return &values_[count_++];
  }
  bool PushScriptAtom(const ScriptAtom& value);
  // Moves the value onto the stack, leaving it undefined.
  bool PushScriptAtomThenResetIt(ScriptAtom& value);
  bool PushNumber(double value);

  // Moves the top value into out; on an empty stack out becomes undefined and false results.
  bool PopScriptAtom(ScriptAtom* out) {
    if (count_ <= 0) {
      if (out) out->Reset(malloc_);
      return false;
    }
    --count_;
    if (out) {
      out->Move(malloc_, values_[count_]);
    } else {
      values_[count_].Reset(malloc_);
    }
    return true;
  }
  // Copies the top value (undefined when empty).
  bool PeekScriptAtom(ScriptAtom* out) {
    if (count_ <= 0) {
      out->Reset(malloc_);
      return false;
    }
    out->Copy(malloc_, values_[count_ - 1]);
    return true;
  }
  bool PopAndDiscard() { return PopScriptAtom(nullptr); }
  // Drops every value; a script abort does this.
  void Clear();

  // -1 unless the two top values are numbers; else type(second) + 2 x type(top), an
  // inline integer counting 0 and a boxed double 1.
  // Every arithmetic action asks, so these are inline.
  int StackContainsTwoNumbers() const {
    if (count_ < 2) return -1;
    const int second = values_[count_ - 2].GetType();
    const int top = values_[count_ - 1].GetType();
    if (!IsNumberType(second) || !IsNumberType(top)) return -1;
    return second + 2 * top;
  }
  // -1 when empty or the top is not a number; 0 for an inline integer, 1 for a double.
  int StackContainsNumber() const {
    if (count_ <= 0) return -1;
    const int top = values_[count_ - 1].GetType();
    return IsNumberType(top) ? top : -1;
  }

  // The value depth places below the top (0 is the top); null beyond the bottom. The
  // in-place operator paths and the collector's root scan use it.
  ScriptAtom* Peek(int32_t depth) { return depth < 0 || depth >= count_ ? nullptr : &values_[count_ - 1 - depth]; }
  int32_t Count() const { return count_; }
  // Whether n more values could be pushed now without growing the array.
  bool HasRoom(int32_t n) const { return !(scriptAbort_ && *scriptAbort_) && count_ + n <= capacity_; }
  int32_t Capacity() const { return capacity_; }

  // Exception stack.
  void PushException(const ScriptAtom& value);
  // Copies the top thrown value into out (when given), then drops it; nothing when empty.
  void PopException(ScriptAtom* out);
  bool HasException() const { return exceptions_ != nullptr; }
  void ClearExceptions();

 private:
  struct ExceptionNode;

  static bool IsNumberType(int type) { return type == ScriptAtom::kInteger || type == ScriptAtom::kNumber; }

  bool Grow();

  ScriptAtom* values_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  ExceptionNode* exceptions_ = nullptr;
  Allocator* allocator_ = nullptr;
  ChunkMalloc* malloc_ = nullptr;
  const bool* scriptAbort_ = nullptr;

  OperandStack(const OperandStack&) = delete;
  OperandStack& operator=(const OperandStack&) = delete;
};

#endif  // VIREO_SCRIPT_OPERANDSTACK_H
