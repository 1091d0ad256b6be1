// A script call context: one active piece of code on the display list's context stack (the
// queue being drained, a called function or frame), with the timelines it speaks for, the
// scope chain it resolves names in, its try blocks and its registers.
#ifndef VIREO_CORE_VM_ACTIONCONTEXT_H
#define VIREO_CORE_VM_ACTIONCONTEXT_H

#include "core/vm/ActionBlockPool.h"
#include "core/vm/ActionList.h"
#include "script/ScriptAtom.h"

#include <cstdint>
#include <new>

class Allocator;
class ChunkMalloc;
class ConstantPool;
class ScriptMachineHost;
class ScriptObject;
class ScriptObjectHandle;
class ScriptRuntime;
class ScriptPlayer;
class ScriptThread;

// The objects a context resolves names in, innermost last, as handles: a timeline is found
// again by its path, and a with block's scope knows the bytes it covers.
class ScopeChain {
 public:
  static constexpr int kCapacity = 10;

  ScopeChain() = default;
  ~ScopeChain() { Clear(); }

  // Appends the handle with a reference of the chain; a full chain ignores it.
  void Push(ScriptObjectHandle* handle);
  // A timeline object, or any object pushed weak, goes in through its shared handle; other
  // objects get a strong handle of their own. False when no handle could be had.
  bool Push(ScriptRuntime* runtime, ScriptObject* object, bool strong);
  bool IsFull() const { return count_ >= kCapacity; }
  // Appends every scope of other, each handle gaining a reference.
  void CopyFrom(const ScopeChain& other);
  // Keeps the scopes of no with block and those whose range holds the position.
  void PurgeWith(const uint8_t* position);
  void Clear();
  int Count() const { return count_; }
  int WithCount() const { return withCount_; }
  // The object of the scope at index, counted from the innermost; null past the end or
  // when the object is gone.
  ScriptObject* At(int index) const;
  // The handle of the scope at index, counted from the innermost (index below Count()).
  ScriptObjectHandle* HandleAt(int index) const { return handles_[count_ - 1 - index]; }
  template <typename F>
  void ForEach(F visit) const {
    for (int i = count_ - 1; i >= 0; --i) {
      if (ScriptObject* object = ObjectOf(handles_[i])) visit(object);
    }
  }

 private:
  static ScriptObject* ObjectOf(ScriptObjectHandle* handle);

  ScriptObjectHandle* handles_[kCapacity] = {};
  int count_ = 0;
  int withCount_ = 0;

  ScopeChain(const ScopeChain&) = delete;
  ScopeChain& operator=(const ScopeChain&) = delete;
};

// One Try whose block has a catch or a finally part. Ranges are absolute addresses in the
// action bytes, [start, end).
struct ExceptionBlock {
  ChunkMalloc* allocator;
  const uint8_t* tryStart;
  const uint8_t* tryEnd;
  const uint8_t* catchStart;  // null without a catch part
  const uint8_t* catchEnd;
  const uint8_t* finallyStart;  // null without a finally part
  const uint8_t* finallyEnd;
  int32_t stackDepth;
  int32_t catchRegister;  // -1: the caught value goes under catchName
  int32_t active;         // non-zero while the finally part runs
  int32_t savedState;     // the pending completion the finally part interrupted
  class ActionContext* context;
  char* catchName;
  ExceptionBlock* next;  // the enclosing block

  bool InTry(const uint8_t* position) const { return position >= tryStart && position < tryEnd; }
  bool InFinally(const uint8_t* position) const { return position >= finallyStart && position < finallyEnd; }
};

class ActionContext {
 public:
  // Call kinds.
  static constexpr int16_t kQueued = 0;
  static constexpr int16_t kCallForResult = 1;
  static constexpr int16_t kCallDiscardingResult = 2;

  // A fresh context of the host's player, from its main allocator; null when memory runs out.
  // It has no list yet: give it its own (MakeOwnList) or one of the player's queues (Drain).
  // While a run keeps a pool, a warm context of it comes back instead: its own empty list is
  // already made. Given a function, a warm context that still keeps a call of that function
  // (KeepsCallOf) comes first; any other warm context comes back fresh.
  static ActionContext* Create(ScriptMachineHost* host, const ScriptObject* function = nullptr);
  // What Create gives in the common case of a call in a loop or a recursion: the warm context
  // the pool would give first, when it keeps a call of the function and is of the allocator
  // (the host's pool and player allocator); null otherwise, and Create decides.
  static ActionContext* TakeKept(ActionBlockPool* pool, Allocator* allocator, const ScriptObject* function) {
    ActionContext* warm = pool ? pool->FirstWarm() : nullptr;
    if (!warm || !warm->KeepsCallOf(function) || warm->allocator_ != allocator) return nullptr;
    pool->TakeFirstWarm(warm->next);
    warm->next = nullptr;
    return warm;
  }
  // Lets go of what the context holds and returns it: warm to the host's pool while a run
  // keeps one (a context of its own list), else destroyed and its block returned.
  static void Free(ActionContext* context);
  // Takes the context on top of a context stack (top, linked through next, of count contexts)
  // off it and frees it; nothing when the stack is empty.
  static void PopFrom(ActionContext** top, int32_t* count);
  // Destroys a warm context of the pool; touches nothing of its host.
  static void DestroyWarm(ActionContext* context);
  // An array of count undefined values for a context of the host (registers, arguments),
  // null when count is not positive or memory runs out; FreeAtoms lets the values go and
  // returns it. Small arrays come from and go back to the host's pool.
  static ScriptAtom* NewAtoms(ScriptMachineHost* host, int32_t count);
  static void FreeAtoms(ScriptMachineHost* host, ScriptAtom* atoms, int32_t count);
  // Makes count values undefined in place. Numbers held inline and the special values have
  // nothing to let go of: the runtime's memory (malloc()) is asked for only for a value that
  // has.
  template <typename GetMalloc>
  static void UndefineAtoms(ScriptAtom* atoms, int32_t count, GetMalloc malloc) {
    ChunkMalloc* memory = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      ScriptAtom& value = atoms[i];
      if (value.IsPlainWord() || (!value.HasOrigin() && value.IsInteger())) {
        new (&value) ScriptAtom();
      } else {
        if (!memory) memory = malloc();
        value.Reset(memory);
      }
    }
  }

  ActionContext(ScriptMachineHost* host, Allocator* allocator);
  ~ActionContext();

  // A list of the context's own (a function body or a called frame); false on failure.
  bool MakeOwnList();
  // The call's scope chain is now built as every call of its function with no activation of
  // its own (SWF 6 on) builds it: from the function's captured chain and the empty scope.
  // Returned with that chain as it is, the context stays warm keeping the call: callee,
  // scope chain and constant pool, for the next call of the same function.
  void MarkScopeBuilt() { builtScopes_ = int8_t(scopeChain.Count()); }
  // Whether the context keeps a call of the function, its scope chain, callee and constant
  // pool standing as a new call of it would build them (the pool may have been replaced by
  // the body's own: set it again).
  bool KeepsCallOf(const ScriptObject* function) const { return function && callee == function; }
  // Whether the scope chain stands as MarkScopeBuilt found it: then it is the same, handle for
  // handle, in every context so built for the same callee.
  bool HoldsBuiltChain() const { return builtScopes_ >= 0 && scopeChain.Count() == builtScopes_; }
  // Lets go of a kept call, in the order Cool would have: the context is a fresh one.
  void ForgetKeptCall();
  // count undefined registers (none when count is not positive or memory runs out); a warm
  // context's kept block serves when it is large enough.
  void MakeRegisters(int32_t count) {
    if (count <= 0) return;
    if (warmRegisters_ && count <= ActionBlockPool::kPooledAtoms) {
      // The kept block's values are undefined only as far as its last call had registers.
      registers = warmRegisters_;
      warmRegisters_ = nullptr;
      for (int32_t i = warmUndefined_; i < count; ++i) new (&registers[i]) ScriptAtom();
      registerCount = uint8_t(count);
      return;
    }
    MakeNewRegisters(count);
  }
  // Drains one of the player's queues, which the context does not free.
  void Drain(ActionList* queue);

  void SetTarget(ScriptThread* thread);
  void ClearTarget();
  // The timeline is going away: it stops being the target or this timeline, and its
  // entries leave the context's own list.
  void ForgetThread(ScriptThread* thread);

  // Code of SWF 6 or later runs as a function when it has a callee; older code whenever
  // the context is not the bottom one.
  bool IsFunctionCall() const { return version >= 6 ? callee != nullptr : next != nullptr; }
  // The activation object (locals and this), made when missing; false when it cannot be.
  bool InitVariables(ScriptRuntime* runtime) { return activation || MakeVariables(runtime); }
  void FreeVariables();
  void SetConstantPool(ConstantPool* pool);
  // Pushes a try block innermost; DropBlock takes the innermost off and frees it.
  void PushBlock(ExceptionBlock* block);
  void DropBlock();

  // A field added here is reset by Cool as well: a warm context is a fresh one.
  ActionContext* next = nullptr;  // the context below (the caller)
  ActionList* list = nullptr;
  ScriptThread* target = nullptr;      // valid while targetFlag is set
  ScriptThread* thisThread = nullptr;  // the timeline last stored as this
  ScriptObject* activation = nullptr;  // counted reference
  int16_t callKind = kQueued;
  uint8_t ownsList = 1;
  uint8_t targetFlag = 0;
  uint8_t sharedActivation = 0;          // the call keeps nothing in an activation: none is made
  ConstantPool* constantPool = nullptr;  // counted reference
  ScriptObject* callee = nullptr;        // counted reference
  ScriptMachineHost* host;
  ScopeChain scopeChain;
  int32_t version4 = 0;
  int32_t version = 0;
  ExceptionBlock* exceptionBlocks = nullptr;  // innermost first
  ScriptAtom* argumentValues = nullptr;
  int32_t argumentCount = 0;
  ScriptAtom* argumentsObject = nullptr;
  uint8_t registerCount = 0;
  ScriptAtom* registers = nullptr;

 private:
  ChunkMalloc* Malloc() const;
  bool MakeVariables(ScriptRuntime* runtime);
  void MakeNewRegisters(int32_t count);
  // Resets the call's registers, lets go of its arguments and keeps its register block when
  // small (Cool).
  inline void DropRegisters();
  // Try blocks, callee, scope chain, activation and constant pool, in this order.
  void LetGoOfObjects();
  void FreeArguments();
  // Lets go of everything but its own list and, when small, its register block, and is then
  // a fresh context with these two kept (or one that keeps its call, see MarkScopeBuilt);
  // false when the context cannot be kept so.
  inline bool Cool();
  // Free, of a context that is there.
  static inline void FreeTaken(ActionContext* context);
  // A call whose scope chain stands as built, with nothing of an activation.
  bool CanKeepCall() const;

  Allocator* allocator_;
  // The host's pool, read once (the host keeps the same one for its life).
  ActionBlockPool* pool_;
  // The scope chain's length as the call built it (MarkScopeBuilt), -1 when not built so.
  int8_t builtScopes_ = -1;
  // A register block of pooled size, kept by a warm context for its next call: its first
  // warmUndefined_ values are undefined, the rest are not made yet.
  ScriptAtom* warmRegisters_ = nullptr;
  int32_t warmUndefined_ = 0;

  ActionContext(const ActionContext&) = delete;
  ActionContext& operator=(const ActionContext&) = delete;
};

// Makes a movie the player's active one for as long as the guard lives: the rules that
// depend on the running movie read it.
class StrictModeManager {
 public:
  StrictModeManager() = default;
  StrictModeManager(ScriptMachineHost* host, ScriptPlayer* movie) { Enter(host, movie); }
  ~StrictModeManager();
  // Does nothing when already entered.
  void Enter(ScriptMachineHost* host, ScriptPlayer* movie);

 private:
  ScriptMachineHost* host_ = nullptr;
  ScriptPlayer* saved_ = nullptr;
  bool entered_ = false;

  StrictModeManager(const StrictModeManager&) = delete;
  StrictModeManager& operator=(const StrictModeManager&) = delete;
};

#endif
