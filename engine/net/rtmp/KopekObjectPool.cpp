/*
 * Keeps a singly linked list of entries, each holding a counted reference on an object's handle
 * and, while marked locked, one hard reference on the object itself. The handle outlives the
 * object and answers null once it has died, so the passes that lock, unlock and sweep can find
 * dead entries and free them. Unlocking and then locking again gives up the hard references for a
 * moment, which lets an object nobody else holds die.
 */
#include "net/rtmp/KopekObjectPool.h"

#include "foundation/Allocator.h"
#include "net/rtmp/TeleSocket.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"

bool KopekObjectPool::Add(ScriptObject* object) {
  if (!object) return false;
  // A second add returns before any reference is taken, so one release later balances the pool's
  // hold.
  if (Contains(object)) return true;
  ScriptObjectHandle* handle = object->GetHandle();
  if (!handle) return false;
  auto* entry = static_cast<Entry*>(AllocatorAlloc(allocator_, sizeof(Entry)));
  if (!entry) return false;
  handle->AddRef();
  object->HardAddRef();
  entry->handle = handle;
  entry->locked = true;
  entry->next = head_;
  head_ = entry;
  return true;
}

// Works on the pointer that leads to the entry, so the head and a middle entry unlink alike.
// Afterwards *link is already the following entry, which is why callers continue without
// advancing.
void KopekObjectPool::FreeEntry(Entry** link) {
  Entry* entry = *link;
  *link = entry->next;
  entry->handle->Release();
  AllocatorFree(entry);
}

void KopekObjectPool::LockScriptObjects() {
  for (Entry** link = &head_; *link;) {
    Entry* entry = *link;
    ScriptObject* object = entry->handle->Object();
    if (!object) {
      FreeEntry(link);
      continue;
    }
    if (!entry->locked) {
      object->HardAddRef();
      entry->locked = true;
    }
    link = &entry->next;
  }
}

void KopekObjectPool::UnlockScriptObjects() {
  for (Entry** link = &head_; *link;) {
    Entry* entry = *link;
    ScriptObject* object = entry->handle->Object();
    if (!object) {
      FreeEntry(link);
      continue;
    }
    // An object whose connection lives stays a root: its connection still reports to it.
    if (entry->locked && !TeleSocket::KeepsObjectAlive(object)) {
      entry->locked = false;
      // The object may die here; the handle then finds nothing.
      object->HardRelease();
      if (!entry->handle->Object()) {
        FreeEntry(link);
        continue;
      }
    }
    link = &entry->next;
  }
}

void KopekObjectPool::UnlockAndLockScriptObjects() {
  UnlockScriptObjects();
  LockScriptObjects();
}

void KopekObjectPool::Sweep() {
  for (Entry** link = &head_; *link;) {
    Entry* entry = *link;
    ScriptObject* object = entry->handle->Object();
    // A white object with a locked entry stays, because the pool still holds its hard reference.
    if (!object || (object->IsWhite() && !entry->locked)) {
      FreeEntry(link);
      continue;
    }
    link = &entry->next;
  }
}

void KopekObjectPool::Clear() {
  while (head_) {
    Entry* entry = head_;
    // The entry leaves the list and is freed before the hard release, so an object dying there is
    // no longer in the pool.
    head_ = entry->next;
    ScriptObjectHandle* handle = entry->handle;
    const bool locked = entry->locked;
    AllocatorFree(entry);
    if (ScriptObject* object = handle->Object()) {
      // Held by the handle's count: a dying object detaches the handle, not frees it.
      if (locked) object->HardRelease();
    }
    handle->Release();
  }
}

bool KopekObjectPool::Contains(const ScriptObject* object) const {
  for (const Entry* entry = head_; entry; entry = entry->next) {
    if (entry->handle->Object() == object) return true;
  }
  return false;
}

size_t KopekObjectPool::Count() const {
  size_t count = 0;
  for (const Entry* entry = head_; entry; entry = entry->next) ++count;
  return count;
}
