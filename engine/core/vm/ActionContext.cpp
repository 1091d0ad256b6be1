// Script call contexts, their scope chains and try blocks.
#include "core/vm/ActionContext.h"

#include "foundation/AsanPoison.h"

#include "core/vm/ActionInterpreter.h"
#include "core/vm/ScriptMachineHost.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/ConstantPool.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

// Keeps the state of running script calls and recycles it, so that a repeated call can skip most
// of its set-up. Create takes a warm context from the pool, preferably one still holding a call of
// the same function, and falls back to a pooled block or the allocator. When the call ends, Free
// or PopFrom lets Cool strip the context for the pool, or destroys it if it can't be kept. Scope
// handles, callee, activation and constant pool are counted references, so each path that drops a
// context must release them once. Blocks of one pool kind are interchangeable and must be of one
// size.
void ScopeChain::Push(ScriptObjectHandle* handle) {
  if (!handle || IsFull()) return;
  handle->AddRef();
  handles_[count_++] = handle;
  if (handle->HasWithRange()) ++withCount_;
}

// A full chain counts as success although the scope is left out; a null object is a failure.
bool ScopeChain::Push(ScriptRuntime* runtime, ScriptObject* object, bool strong) {
  if (!object || IsFull()) return !!object;
  ScriptObjectHandle* handle = nullptr;
  if (!strong || object->GetThread()) {
    handle = object->GetHandle();
  } else {
    handle = ScriptObjectHandle::New(runtime, object, true);
  }
  if (!handle) return false;
  Push(handle);
  return true;
}

// Goes from outermost to innermost, so when room runs out it is the innermost scopes of other that
// are left out.
void ScopeChain::CopyFrom(const ScopeChain& other) {
  for (int i = 0; i < other.count_; ++i) Push(other.handles_[i]);
}

// Closes the gaps in place and keeps the order. With scopes A, W1, B, W2 and a position inside W2
// only, the chain becomes A, B, W2 and the with count 1.
void ScopeChain::PurgeWith(const uint8_t* position) {
  if (withCount_ == 0) return;
  int kept = 0;
  withCount_ = 0;
  for (int i = 0; i < count_; ++i) {
    ScriptObjectHandle* handle = handles_[i];
    if (handle->HasWithRange() && !handle->WithRangeHolds(position)) {
      handle->Release();
      continue;
    }
    if (handle->HasWithRange()) ++withCount_;
    handles_[kept++] = handle;
  }
  // The slots past the kept ones still hold handles that were moved down or released, so they are
  // emptied.
  for (int i = kept; i < count_; ++i) handles_[i] = nullptr;
  count_ = kept;
}

void ScopeChain::Clear() {
  while (count_ > 0) {
    // The handle leaves the chain before its release, so code run by the release finds no scope
    // that is already let go.
    ScriptObjectHandle* handle = handles_[--count_];
    handles_[count_] = nullptr;
    handle->Release();
  }
  withCount_ = 0;
}

ScriptObject* ScopeChain::ObjectOf(ScriptObjectHandle* handle) {
  return handle ? handle->GetScriptObject(true) : nullptr;
}

ScriptObject* ScopeChain::At(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  // Handles are stored innermost last: with three scopes, index 0 reads slot 2.
  return ObjectOf(handles_[count_ - 1 - index]);
}

ActionContext* ActionBlockPool::TakeWarm(const ScriptObject* function) {
  // Points at the link to change rather than at a context, so taking from the head and from the
  // middle is the same step. Without a match it stays on the head, and the caller may get a
  // context that keeps another function's call.
  ActionContext** link = &warm_;
  if (function) {
    for (ActionContext** at = &warm_; *at; at = &(*at)->next) {
      if ((*at)->KeepsCallOf(function)) {
        link = at;
        break;
      }
    }
  }
  ActionContext* context = *link;
  if (!context) return nullptr;
  *link = context->next;
  context->next = nullptr;
  --warmCount_;
  return context;
}

void ActionBlockPool::ForgetKeptCalls() {
  // The contexts stay in the pool and remain warm; only the references of their kept calls go.
  for (ActionContext* context = warm_; context; context = context->next) context->ForgetKeptCall();
}

void ActionBlockPool::GiveWarm(ActionContext* context) {
  // Last in, first out: a call in a loop finds the context it has just returned at the head, where
  // TakeKept looks.
  context->next = warm_;
  warm_ = context;
  ++warmCount_;
}

void ActionBlockPool::Drain() {
  while (ActionContext* context = TakeWarm()) ActionContext::DestroyWarm(context);
  for (int kind = 0; kind < kKindCount; ++kind) {
    while (counts_[kind] > 0) AllocatorFree(blocks_[kind][--counts_[kind]]);
  }
}

namespace {

// Null when the fast paths are off, which sends TakeBlock and GiveBlock straight to the allocator.
ActionBlockPool* PoolOf(ScriptMachineHost* host) { return host && ActionFastPaths() ? host->BlockPool() : nullptr; }

// A block of the pool's kind, else a new one of size bytes.
void* TakeBlock(ScriptMachineHost* host, Allocator* allocator, ActionBlockPool::Kind kind, size_t size) {
  // A pooled block is handed out without a look at its size, so callers must ask for the same size
  // for a given kind every time.
  ActionBlockPool* pool = PoolOf(host);
  void* block = pool ? pool->Take(kind) : nullptr;
  return block ? block : AllocatorAlloc(allocator, size);
}

void GiveBlock(ScriptMachineHost* host, ActionBlockPool::Kind kind, void* block) {
  ActionBlockPool* pool = PoolOf(host);
  if (!pool || !pool->Give(kind, block)) AllocatorFree(block);
}

}  // namespace

ActionContext* ActionContext::Create(ScriptMachineHost* host, const ScriptObject* function) {
  Allocator* allocator = host ? host->PlayerAllocator() : nullptr;
  if (!allocator) return nullptr;
  if (ActionBlockPool* pool = PoolOf(host)) {
    ActionContext* warm = pool->TakeWarm(function);
    if (warm && warm->allocator_ == allocator) {
      // A kept call of another function, or any kept call when no function is given, is dropped
      // here, so the caller never meets a stale callee or scope chain.
      if (warm->callee && !warm->KeepsCallOf(function)) warm->ForgetKeptCall();
      return warm;
    }
    // A warm context of another allocator can't serve this host and is destroyed rather than put
    // back.
    if (warm) DestroyWarm(warm);
  }
  void* block = TakeBlock(host, allocator, ActionBlockPool::kContext, sizeof(ActionContext));
  return block ? new (block) ActionContext(host, allocator) : nullptr;
}

__attribute__((always_inline)) inline void ActionContext::FreeTaken(ActionContext* context) {
  ActionBlockPool* pool = ActionFastPaths() ? context->pool_ : nullptr;
  // Cool comes last because it strips the context; when it refuses, it has changed nothing and the
  // destructor still finds everything to release.
  if (pool && pool->CanKeepWarm() && context->Cool()) {
    pool->GiveWarm(context);
    return;
  }
  // Read before the destructor runs, since the context can't be read after it.
  ScriptMachineHost* host = context->host;
  context->~ActionContext();
  GiveBlock(host, ActionBlockPool::kContext, context);
}

void ActionContext::Free(ActionContext* context) {
  if (context) FreeTaken(context);
}

void ActionContext::PopFrom(ActionContext** top, int32_t* count) {
  ActionContext* context = *top;
  if (!context) return;
  *top = context->next;
  // The context is off the stack before anything is released, and Cool refuses one that is still
  // linked.
  context->next = nullptr;
  --*count;
  FreeTaken(context);
}

void ScriptMachineHost::PopTopContext() { ActionContext::PopFrom(topContext_, contextCount_); }

void ActionContext::DestroyWarm(ActionContext* context) {
  if (!context) return;
  ActionList* list = context->list;
  // With the list and the register block taken off first, the destructor has nothing to give back
  // through the host, so a pool that is draining doesn't fill again.
  context->list = nullptr;
  if (list) {
    list->~ActionList();
    AllocatorFree(list);
  }
  // Its registers are all undefined: nothing to let go of in them.
  AllocatorFree(context->warmRegisters_);
  context->warmRegisters_ = nullptr;
  context->~ActionContext();
  AllocatorFree(context);
}

// A call is kept only if the next one would build the same state: no activation object, no with
// scope left, and a chain as long as MarkScopeBuilt recorded.
bool ActionContext::CanKeepCall() const {
  // A chain never built so has -1 for its length.
  return callee && sharedActivation && !activation && version >= 6 && scopeChain.WithCount() == 0 &&
         scopeChain.Count() == builtScopes_;
}

void ActionContext::ForgetKeptCall() {
  LetGoOfObjects();
  // A kept call has its own entry parked in the list, and that goes too.
  if (list && list->head) list->Clear();
  sharedActivation = 0;
  builtScopes_ = -1;
}

inline void ActionContext::DropRegisters() {
  if (argumentValues || argumentsObject) FreeArguments();
  // Only a small block is kept, and only one. If a call needed more than 8 registers while a warm
  // block was waiting, the large array is freed and the warm block stays.
  if (registers && registerCount <= ActionBlockPool::kPooledAtoms && !warmRegisters_) {
    // Read once: a value's store could change the count as far as the compiler knows.
    const int32_t count = registerCount;
    UndefineAtoms(registers, count, [this] { return Malloc(); });
    warmRegisters_ = registers;
    // After a call with 3 registers this is 3; a next call with 5 makes values 3 and 4 anew in
    // MakeRegisters.
    warmUndefined_ = count;
  } else {
    FreeAtoms(host, registers, registerCount);
  }
  registers = nullptr;
  registerCount = 0;
}

__attribute__((always_inline)) inline bool ActionContext::Cool() {
  // All refusals come before the first change, which FreeTaken relies on.
  if (!list || !ownsList || next || list->Overflowed()) return false;
  // What is held goes in the destructor's order; the list loses its entries (a call's own
  // entry is still in it when the call returns) and is kept. A call that can be kept keeps
  // its callee, scope chain and constant pool (and its flag of no activation), and parks its
  // own entry.
  if (CanKeepCall()) {
    while (exceptionBlocks) DropBlock();
    list->Park();
  } else {
    ForgetKeptCall();
  }
  list->running = nullptr;
  DropRegisters();
  // The rest as a fresh context has it.
  target = nullptr;
  // These resets must follow CanKeepCall, which reads the version.
  thisThread = nullptr;
  callKind = kQueued;
  targetFlag = 0;
  version4 = 0;
  version = 0;
  return true;
}

ScriptAtom* ActionContext::NewAtoms(ScriptMachineHost* host, int32_t count) {
  Allocator* allocator = host ? host->PlayerAllocator() : nullptr;
  if (count <= 0 || !allocator) return nullptr;
  const bool small = count <= ActionBlockPool::kPooledAtoms;
  // A request for 3 values gets a block of 8, one for 9 gets exactly 9 and bypasses the pool.
  const int32_t size = small ? ActionBlockPool::kPooledAtoms : count;
  void* block = small ? TakeBlock(host, allocator, ActionBlockPool::kAtoms, sizeof(ScriptAtom) * size_t(size))
                      : AllocatorAlloc(allocator, sizeof(ScriptAtom) * size_t(size));
  if (!block) return nullptr;
  ScriptAtom* atoms = static_cast<ScriptAtom*>(block);
  // A pooled block is larger than asked: its spare atoms are undefined rather than what an
  // earlier use left there (a native reading past its arguments reads undefined).
  for (int32_t i = 0; i < size; ++i) new (&atoms[i]) ScriptAtom();
  return atoms;
}

// The count must be the one given to NewAtoms: it decides how many values are reset and whether
// the block goes to the pool.
void ActionContext::FreeAtoms(ScriptMachineHost* host, ScriptAtom* atoms, int32_t count) {
  if (!atoms) return;
  ScriptRuntime* runtime = host ? host->Runtime() : nullptr;
  ChunkMalloc* malloc = runtime ? runtime->chunkMalloc : nullptr;
  for (int32_t i = 0; i < count; ++i) atoms[i].Reset(malloc);
  if (count <= ActionBlockPool::kPooledAtoms) {
#if VIREO_ASAN
    // A call's arguments were handed out with their spare atoms poisoned (FunctionCall).
    AsanUnpoison(atoms, sizeof(ScriptAtom) * size_t(ActionBlockPool::kPooledAtoms));
#endif
    GiveBlock(host, ActionBlockPool::kAtoms, atoms);
  } else {
    AllocatorFree(atoms);
  }
}

ActionContext::ActionContext(ScriptMachineHost* host, Allocator* allocator)
    : host(host), allocator_(allocator), pool_(host ? host->BlockPool() : nullptr) {}

ChunkMalloc* ActionContext::Malloc() const {
  ScriptRuntime* runtime = host ? host->Runtime() : nullptr;
  return runtime ? runtime->chunkMalloc : nullptr;
}

// The order is the one in which what is held was taken, last first.
void ActionContext::LetGoOfObjects() {
  while (exceptionBlocks) DropBlock();
  if (callee) callee->Release();
  callee = nullptr;
  scopeChain.Clear();
  if (activation) activation->Release();
  activation = nullptr;
  if (constantPool) SetConstantPool(nullptr);
}

void ActionContext::FreeArguments() {
  if (argumentValues) FreeAtoms(host, argumentValues, argumentCount);
  argumentValues = nullptr;
  argumentCount = 0;
  if (argumentsObject) FreeAtoms(host, argumentsObject, 1);
  argumentsObject = nullptr;
}

ActionContext::~ActionContext() {
  LetGoOfObjects();
  // A list that is not owned is a player's queue and is left alone.
  if (list && ownsList) {
    list->~ActionList();
    GiveBlock(host, ActionBlockPool::kList, list);
  }
  list = nullptr;
  FreeArguments();
  FreeAtoms(host, registers, registerCount);
  registers = nullptr;
  // Undefined values only: the block goes back as it is.
  if (warmRegisters_) GiveBlock(host, ActionBlockPool::kAtoms, warmRegisters_);
  warmRegisters_ = nullptr;
}

bool ActionContext::MakeOwnList() {
  // ownsList is 1 from the start, so it says nothing until there is a list.
  if (list && ownsList) return true;
  void* block = allocator_ ? TakeBlock(host, allocator_, ActionBlockPool::kList, sizeof(ActionList)) : nullptr;
  if (!block) return false;
  ActionList* own = new (block) ActionList();
  own->Bind(allocator_, host);
  own->UsePool(PoolOf(host));
  list = own;
  ownsList = 1;
  return true;
}

void ActionContext::MakeNewRegisters(int32_t count) {
  registers = NewAtoms(host, count);
  // The count is held in a byte, so it must not exceed 255. When memory runs out it stays as it
  // was, with no registers.
  if (registers) registerCount = uint8_t(count);
}

void ActionContext::Drain(ActionList* queue) {
  if (list && ownsList) AllocatorDelete(list);
  list = queue;
  ownsList = 0;
}

void ActionContext::SetTarget(ScriptThread* thread) {
  // The flag is separate from the pointer, so a null target that was set differs from no target at
  // all.
  target = thread;
  targetFlag = 1;
}

void ActionContext::ClearTarget() {
  target = nullptr;
  targetFlag = 0;
}

void ActionContext::ForgetThread(ScriptThread* thread) {
  if (!thread) return;
  if (target == thread) ClearTarget();
  if (thisThread == thread) thisThread = nullptr;
  // The player's queues are cleaned by the display list itself.
  if (list && ownsList) list->RemoveThread(thread);
}

bool ActionContext::MakeVariables(ScriptRuntime* runtime) {
  if (!runtime) return false;
  OwnedAtom made(runtime->chunkMalloc);
  if (!made->NewObject(runtime, false)) return false;
  activation = made->GetScriptObject();
  // The context needs a reference of its own, because made gives up its hold on return.
  activation->AddRef();
  return true;
}

void ActionContext::FreeVariables() {
  if (activation) activation->Release();
  activation = nullptr;
  // Without its callee, code of version 6 on no longer counts as a function call (IsFunctionCall).
  if (callee) callee->Release();
  callee = nullptr;
  thisThread = nullptr;
}

void ActionContext::SetConstantPool(ConstantPool* pool) {
  // The new pool gains its reference before the old one is released, so setting the same pool
  // again can't destroy it.
  if (pool) pool->AddRef();
  if (constantPool) constantPool->ReleaseRef();
  constantPool = pool;
}

void ActionContext::PushBlock(ExceptionBlock* block) {
  // The context now owns the block, and DropBlock will free it with AllocatorFree.
  block->next = exceptionBlocks;
  exceptionBlocks = block;
}

void ActionContext::DropBlock() {
  ExceptionBlock* block = exceptionBlocks;
  if (!block) return;
  exceptionBlocks = block->next;
  // The name comes from the block's own chunk allocator, not from the one that holds the block.
  if (block->catchName && block->allocator) block->allocator->Free(block->catchName);
  AllocatorFree(block);
}

StrictModeManager::~StrictModeManager() {
  // Puts back the movie seen on entry, so nested guards must end in reverse order.
  if (entered_) host_->SetActiveMovie(saved_);
}

void StrictModeManager::Enter(ScriptMachineHost* host, ScriptPlayer* movie) {
  // A null host leaves the guard unentered, and a later Enter can still take effect.
  if (entered_ || !host) return;
  host_ = host;
  saved_ = host->ActiveMovie();
  host->SetActiveMovie(movie);
  entered_ = true;
}
