// Blocks a run of the script machine keeps for its calls: the memory of call contexts, of
// their own action lists and the entries in them, and of small value arrays (registers,
// arguments) goes back here when a call returns and serves the next call, so that a call in
// a loop or a recursion takes no allocation. Only an outermost run fills the pool, and it
// gives every block back to the player's allocator when it ends, so nothing stays held
// between runs. Call contexts are kept warm: with their own (empty) action list and their
// register block still attached, in the state of a fresh context otherwise, or keeping the
// call of a function they last ran (its callee, scope chain and constant pool) for its next
// call: those are let go of before the collector runs and when the pool closes.
#ifndef VIREO_CORE_VM_ACTIONBLOCKPOOL_H
#define VIREO_CORE_VM_ACTIONBLOCKPOOL_H

#include <cstdint>

class ActionContext;
class ScriptObject;

class ActionBlockPool {
 public:
  enum Kind : int { kContext = 0, kList = 1, kAtoms = 2, kEntry = 3, kKindCount = 4 };
  // Arrays of at most this many values are made at this size, so that any of them can be
  // kept for any other.
  static constexpr int32_t kPooledAtoms = 8;
  static constexpr int kCapacity = 32;

  ActionBlockPool() = default;
  ~ActionBlockPool() { Drain(); }

  // Blocks are kept only while open (an outermost run is going on).
  void Open() { open_ = true; }
  // Closes the pool and frees what it keeps.
  void Close() {
    open_ = false;
    Drain();
  }
  void* Take(Kind kind) {
    int32_t& count = counts_[kind];
    return count > 0 ? blocks_[kind][--count] : nullptr;
  }
  // False when the block is not kept: the caller frees it.
  bool Give(Kind kind, void* block) {
    int32_t& count = counts_[kind];
    if (!open_ || count >= kCapacity) return false;
    blocks_[kind][count++] = block;
    return true;
  }
  // A warm context of the pool, or null: one that keeps a call of the function first.
  ActionContext* TakeWarm(const ScriptObject* function = nullptr);
  // The warm context TakeWarm looks at first; taking it off leaves following first.
  ActionContext* FirstWarm() const { return warm_; }
  void TakeFirstWarm(ActionContext* following) {
    warm_ = following;
    --warmCount_;
  }
  // Every warm context lets go of the call it keeps.
  void ForgetKeptCalls();
  // Keeps the context warm; the caller has asked CanKeepWarm.
  void GiveWarm(ActionContext* context);
  bool CanKeepWarm() const { return open_ && warmCount_ < kCapacity; }
  void Drain();

 private:
  void* blocks_[kKindCount][kCapacity] = {};
  ActionContext* warm_ = nullptr;  // linked through their next
  int32_t warmCount_ = 0;
  int32_t counts_[kKindCount] = {};
  bool open_ = false;

  ActionBlockPool(const ActionBlockPool&) = delete;
  ActionBlockPool& operator=(const ActionBlockPool&) = delete;
};

#endif
