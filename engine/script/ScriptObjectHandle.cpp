// Weak and strong handles on script objects.
#include "script/ScriptObjectHandle.h"

#include "foundation/ChunkMalloc.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <new>

// Makes handles that reach a script object by pointer or, for a timeline, by target path, and lets
// a follower notice when a timeline's object has gone. Init picks the way, GetScriptObject
// resolves it, and Reset gives back what Init took. A new handle has a count of 0, so whoever
// keeps it calls AddRef first.
ScriptObjectHandle* ScriptObjectHandle::New(ScriptRuntime* player, ScriptObject* object, bool strong) {
  if (!player || !player->chunkMalloc) return nullptr;
  void* block = player->chunkMalloc->Alloc(sizeof(ScriptObjectHandle));
  if (!block) return nullptr;
  auto* handle = new (block) ScriptObjectHandle;
  handle->Init(player, object, strong);
  return handle;
}

void ScriptObjectHandle::Init(ScriptRuntime* player, ScriptObject* object, bool strong) {
  player_ = player;
  object_ = object;
  refCount_ = 0;
  withStart_ = nullptr;
  withEnd_ = nullptr;
  targetPath_ = nullptr;
  strong_ = 0;
  if (!object) return;
  if (ScriptThread* thread = object->GetThread()) {
    if (player->hooks.targetPathOf) targetPath_ = player->hooks.targetPathOf(thread);
    // A timeline is found again by its path, so a strong handle keeps no pointer.
    if (strong) object_ = nullptr;
    // strong_ is still 0 here, so Reset will not release a timeline that was never counted.
    return;
  }
  if (strong) {
    strong_ = 1;
    object->AddRef();
  }
}

void ScriptObjectHandle::Reset() {
  ScriptObject* object = object_;
  bool strong = strong_ != 0;
  // Both fields are cleared before the object is released, so anything that release sets off finds
  // the handle already empty.
  object_ = nullptr;
  strong_ = 0;
  if (targetPath_) player_->chunkMalloc->Free(targetPath_);
  targetPath_ = nullptr;
  if (strong && object) object->Release();
}

void ScriptObjectHandle::Release() {
  // A handle nobody counted goes from 0 to -1 and is freed as well.
  if (--refCount_ > 0) return;
  Reset();
  player_->chunkMalloc->Free(this);
}

ScriptObject* ScriptObjectHandle::GetScriptObject(bool skipCheck) {
  ScriptObject* object = object_;
  // A timeline found again by its path passes the same check as the one it stands for.
  if (!object && targetPath_ && player_->hooks.findTimelineByPath) {
    object = player_->hooks.findTimelineByPath(player_, targetPath_);
  }
  if (!object || skipCheck) return object;
  // Two null contexts are no match; they go on to the hook.
  if (player_->currentSecurityContext && player_->currentSecurityContext == object->GetSecurityContext()) return object;
  if (player_->hooks.canAccessPrivate && !player_->hooks.canAccessPrivate(object, 1)) return nullptr;
  return object;
}

void ScriptObjectLife::Follow(ScriptObject* object) {
  if (handle_) handle_->Release();
  object_ = object;
  handle_ = nullptr;
  // A null object is followed without a handle, which makes Gone() true.
  followed_ = !object || object->IsThreadScriptObject();
  if (!object || !followed_) return;
  handle_ = object->GetHandle();
  if (handle_) handle_->AddRef();
}

ScriptObjectLife::~ScriptObjectLife() {
  if (handle_) handle_->Release();
}
