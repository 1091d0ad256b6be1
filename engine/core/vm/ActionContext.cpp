// Script call contexts, their scope chains and try blocks.
#include "core/vm/ActionContext.h"

#include "core/vm/ScriptMachineHost.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/ConstantPool.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

void ScopeChain::Push(ScriptObjectHandle* handle) {
  if (!handle || IsFull()) return;
  handle->AddRef();
  handles_[count_++] = handle;
  if (handle->HasWithRange()) ++withCount_;
}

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

void ScopeChain::CopyFrom(const ScopeChain& other) {
  for (int i = 0; i < other.count_; ++i) Push(other.handles_[i]);
}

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
  for (int i = kept; i < count_; ++i) handles_[i] = nullptr;
  count_ = kept;
}

void ScopeChain::Clear() {
  while (count_ > 0) {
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
  return ObjectOf(handles_[count_ - 1 - index]);
}

ActionContext* ActionContext::Create(ScriptMachineHost* host) {
  Allocator* allocator = host ? host->PlayerAllocator() : nullptr;
  return allocator ? AllocatorNew<ActionContext>(allocator, host, allocator) : nullptr;
}

void ActionContext::Free(ActionContext* context) {
  if (context) AllocatorDelete(context);
}

ActionContext::ActionContext(ScriptMachineHost* host, Allocator* allocator) : host(host), allocator_(allocator) {}

ChunkMalloc* ActionContext::Malloc() const {
  ScriptRuntime* runtime = host ? host->Runtime() : nullptr;
  return runtime ? runtime->chunkMalloc : nullptr;
}

void ActionContext::FreeAtoms(ScriptAtom* atoms, int32_t count) {
  if (!atoms) return;
  for (int32_t i = 0; i < count; ++i) atoms[i].Reset(Malloc());
  AllocatorFree(atoms);
}

// The order is the one in which what is held was taken, last first.
ActionContext::~ActionContext() {
  while (exceptionBlocks) DropBlock();
  if (callee) callee->Release();
  callee = nullptr;
  scopeChain.Clear();
  if (activation) activation->Release();
  activation = nullptr;
  SetConstantPool(nullptr);
  if (list && ownsList) AllocatorDelete(list);
  list = nullptr;
  FreeAtoms(argumentValues, argumentCount);
  argumentValues = nullptr;
  FreeAtoms(argumentsObject, argumentsObject ? 1 : 0);
  argumentsObject = nullptr;
  FreeAtoms(registers, registerCount);
  registers = nullptr;
}

bool ActionContext::MakeOwnList() {
  if (list && ownsList) return true;
  ActionList* own = allocator_ ? AllocatorNew<ActionList>(allocator_) : nullptr;
  if (!own) return false;
  own->Bind(allocator_, host);
  list = own;
  ownsList = 1;
  return true;
}

void ActionContext::Drain(ActionList* queue) {
  if (list && ownsList) AllocatorDelete(list);
  list = queue;
  ownsList = 0;
}

void ActionContext::SetTarget(ScriptThread* thread) {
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

bool ActionContext::InitVariables(ScriptRuntime* runtime) {
  if (activation) return true;
  if (!runtime) return false;
  OwnedAtom made(runtime->chunkMalloc);
  if (!made->NewObject(runtime, false)) return false;
  activation = made->GetScriptObject();
  activation->AddRef();
  return true;
}

void ActionContext::FreeVariables() {
  if (activation) activation->Release();
  activation = nullptr;
  if (callee) callee->Release();
  callee = nullptr;
  thisThread = nullptr;
}

void ActionContext::SetConstantPool(ConstantPool* pool) {
  if (pool) pool->AddRef();
  if (constantPool) constantPool->ReleaseRef();
  constantPool = pool;
}

void ActionContext::PushBlock(ExceptionBlock* block) {
  block->next = exceptionBlocks;
  exceptionBlocks = block;
}

void ActionContext::DropBlock() {
  ExceptionBlock* block = exceptionBlocks;
  if (!block) return;
  exceptionBlocks = block->next;
  if (block->catchName && block->allocator) block->allocator->Free(block->catchName);
  AllocatorFree(block);
}

StrictModeManager::~StrictModeManager() {
  if (entered_) host_->SetActiveMovie(saved_);
}

void StrictModeManager::Enter(ScriptMachineHost* host, ScriptPlayer* movie) {
  if (entered_ || !host) return;
  host_ = host;
  saved_ = host->ActiveMovie();
  host->SetActiveMovie(movie);
  entered_ = true;
}
