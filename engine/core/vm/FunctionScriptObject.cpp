// Function objects of DefineFunction and DefineFunction2, and the record through which a
// movie's functions share its buffer.
#include "core/vm/FunctionScriptObject.h"

#include "core/vm/ActionContext.h"
#include "core/vm/ScriptMachineHost.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "script/ConstantPool.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {

// A function's scope chain, with the plan its calls follow kept in the same block.
struct ScopeAndPlan : ScopeChain {
  FunctionScriptObject::CallPlan plan;
};

}  // namespace

int32_t ScriptAddRefCount(Allocator* allocator, ScriptRefCountStruct** slot, int kind) {
  if (!slot) return 0;
  if (!*slot) {
    if (!allocator) return 0;
    *slot = AllocatorNew<ScriptRefCountStruct>(allocator, allocator);
    if (!*slot) return 0;
    // A function reference made first stands for the movie's own hold as well.
    (*slot)->movieRefCount = kind == ScriptRefCountStruct::kFunction ? 1 : 0;
  }
  ScriptRefCountStruct* record = *slot;
  if (kind == ScriptRefCountStruct::kMovie) {
    ++record->movieRefCount;
  } else {
    ++record->functionRefCount;
  }
  return record->movieRefCount + record->functionRefCount;
}

int32_t ScriptSubRefCount(ScriptRefCountStruct** slot, int kind, bool* gone) {
  if (!slot || !*slot) return 0;
  ScriptRefCountStruct* record = *slot;
  if (kind == ScriptRefCountStruct::kMovie) {
    --record->movieRefCount;
  } else {
    --record->functionRefCount;
  }
  if (record->movieRefCount > 0 || record->functionRefCount > 0) {
    if (gone && kind == ScriptRefCountStruct::kMovie && record->movieRefCount <= 0) *gone = true;
    return record->movieRefCount + record->functionRefCount;
  }
  record->functions.Clear();
  AllocatorDelete(record);
  *slot = nullptr;
  if (gone) *gone = true;
  return 0;
}

bool ScriptRefCountStruct::CopyFSODataAndDestroySelf(ScriptRefCountStruct** slot, Allocator* allocator) {
  if (!slot || !*slot) return true;
  // The temporary hold keeps the record alive while its last functions leave it.
  if (!ScriptAddRefCount(allocator, slot, kMovie)) return false;
  // A copy that fails leaves that function without bytes; the others still get theirs, so
  // that no function keeps pointing into a buffer about to go.
  bool copied = true;
  while (*slot) {
    PtrArray& functions = (*slot)->functions;
    FunctionScriptObject* function = nullptr;
    for (int i = functions.top() - 1; i >= 0 && !function; --i) {
      function = static_cast<FunctionScriptObject*>(functions.GetPtr(i));
    }
    if (!function) break;
    if (!function->CopyFunctionData()) copied = false;
  }
  ScriptSubRefCount(slot, kMovie, nullptr);
  return copied;
}

FunctionScriptObject* FunctionScriptObject::New(ScriptRuntime* runtime) {
  static_assert(sizeof(FunctionScriptObject) <= kFunctionScriptObjectPoolItemSize,
                "function objects are items of the function pool");
  if (!runtime || !runtime->chunkMalloc) return nullptr;
  void* block = runtime->chunkMalloc->functionScriptObjectPool().Alloc();
  if (!block) return nullptr;
  return new (block) FunctionScriptObject(runtime);
}

void FunctionScriptObject::DeleteSelf() {
  ChunkMalloc* malloc = Player()->chunkMalloc;
  this->~FunctionScriptObject();
  malloc->functionScriptObjectPool().Free(this);
}

FunctionScriptObject::~FunctionScriptObject() {
  ClearData();
  ClearFunctionData();
}

Allocator* FunctionScriptObject::MainAllocator() const { return Player() ? Player()->MainAllocator() : nullptr; }

void FunctionScriptObject::SetFunctionData(ScriptMachineHost* host, const uint8_t* bytes, int32_t offset,
                                           int32_t length, ConstantPool* pool, ScriptPlayer* hint,
                                           const ScopeChain* scope, bool function2) {
  if (length < 0 || !bytes) return;
  const uint8_t* body = bytes + offset;
  ScriptPlayer* movie = host ? host->MovieHolding(hint, body, length) : nullptr;
  ClearFunctionData();
  if (movie) {
    ShareBytes(host, movie, body, length);
  } else {
    CopyBytes(body, length);
  }
  ClearData();
  if (pool) {
    pool->AddRef();
    pool_ = pool;
  }
  Allocator* allocator = MainAllocator();
  scope_ = allocator ? AllocatorNew<ScopeAndPlan>(allocator) : nullptr;
  if (scope_ && scope) scope_->CopyFrom(*scope);
  function2_ = function2 ? 1 : 0;
  namedSpecials_ = kNamesUnknown;
  // The body runs under the version of the movie whose bytes define it; the hint (the
  // defining code's timeline movie) stands in for code that no movie holds.
  ScriptPlayer* definer = movie ? movie : hint;
  version_ = definer && host ? host->MovieVersion(definer) : 0;
}

void FunctionScriptObject::KeepPlan(const CallPlan& plan) {
  if (!scope_) return;
  auto* kept = static_cast<ScopeAndPlan*>(scope_);
  kept->plan = plan;
  plan_ = &kept->plan;
}

void FunctionScriptObject::ForgetPlan() { plan_ = nullptr; }

bool FunctionScriptObject::CopyBytes(const uint8_t* from, int32_t length) {
  Allocator* allocator = MainAllocator();
  auto* copy = allocator ? static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(length) + 1)) : nullptr;
  if (!copy) return false;
  std::memcpy(copy, from, size_t(length));
  copy[length] = 0;
  bytes_ = copy;
  length_ = length;
  ownsBytes_ = 1;
  return true;
}

void FunctionScriptObject::ShareBytes(ScriptMachineHost* host, ScriptPlayer* movie, const uint8_t* bytes,
                                      int32_t length) {
  ScriptRefCountStruct** slot = host->FunctionRecordOf(movie);
  if (!ScriptAddRefCount(MainAllocator(), slot, ScriptRefCountStruct::kFunction)) return;
  record_ = *slot;
  // Registered so that the movie can hand this function a copy before its buffer goes.
  if (!record_->functions.AppendPtr(this)) {
    bool gone = false;
    ScriptSubRefCount(slot, ScriptRefCountStruct::kFunction, &gone);
    record_ = nullptr;
    CopyBytes(bytes, length);
    return;
  }
  bytes_ = bytes;
  length_ = length;
  movieBuffer_ = host->MovieBytes(movie);
  ownsBytes_ = 0;
}

void FunctionScriptObject::ClearData() {
  if (pool_) pool_->ReleaseRef();
  pool_ = nullptr;
  // The plan lives in the scope chain's block.
  plan_ = nullptr;
  if (scope_) AllocatorDelete(static_cast<ScopeAndPlan*>(scope_));
  scope_ = nullptr;
}

void FunctionScriptObject::ClearFunctionData() {
  if (record_) {
    ScriptRefCountStruct* record = record_;
    ScriptRefCountStruct** slot = &record;
    record_ = nullptr;
    record->functions.RemovePtr(this);
    // The movie's slot is emptied by the movie itself when it drops its own hold; a
    // function drop never frees a record the movie still holds.
    ScriptSubRefCount(slot, ScriptRefCountStruct::kFunction, nullptr);
  } else if (bytes_ && ownsBytes_) {
    AllocatorFree(const_cast<uint8_t*>(bytes_));
  }
  bytes_ = nullptr;
  length_ = 0;
  movieBuffer_ = nullptr;
  namedSpecials_ = kNamesUnknown;
  ForgetPlan();
}

bool FunctionScriptObject::CopyFunctionData() {
  if (!record_ || !bytes_) return false;
  const uint8_t* shared = bytes_;
  const int32_t length = length_;
  ScriptRefCountStruct* record = record_;
  record->functions.RemovePtr(this);
  record_ = nullptr;
  bytes_ = nullptr;
  const bool copied = CopyBytes(shared, length);
  ScriptSubRefCount(&record, ScriptRefCountStruct::kFunction, nullptr);
  if (!copied) {
    length_ = 0;
    ForgetPlan();
  }
  movieBuffer_ = nullptr;
  return copied;
}

namespace {

// Every function object, also one whose bytes could not be kept when memory ran out: its
// scope chain must still be marked and dropped with its slots, or the collector deletes the
// objects of the chain before the function that releases them.
FunctionScriptObject* AsFunctionObject(ScriptObject* object) {
  return object && object->IsFunctionObject() ? static_cast<FunctionScriptObject*>(object) : nullptr;
}

}  // namespace

void InstallFunctionHooks(ScriptRuntimeHooks& hooks) {
  hooks.newFunctionObject = [](ScriptRuntime* runtime) -> ScriptObject* { return FunctionScriptObject::New(runtime); };
  hooks.markFunctionExtras = [](ScriptObject* object, void (*mark)(ScriptObject*, void*), void* marker) {
    FunctionScriptObject* function = AsFunctionObject(object);
    if (!function || !function->Scope()) return;
    function->Scope()->ForEach([&](ScriptObject* reached) { mark(reached, marker); });
  };
  hooks.clearFunctionData = [](ScriptObject* object) {
    if (FunctionScriptObject* function = AsFunctionObject(object)) function->ClearData();
  };
}
