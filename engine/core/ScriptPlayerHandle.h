// A movie named by whoever must reach it later without keeping it alive: a decision of the
// sandbox that waits for its answer holds a reference on the handle and finds the movie
// through it, or finds none once the movie was destroyed.
#ifndef VIREO_CORE_SCRIPTPLAYERHANDLE_H
#define VIREO_CORE_SCRIPTPLAYERHANDLE_H

#include "foundation/Allocator.h"

#include <cstdint>

class ScriptPlayer;

class ScriptPlayerHandle {
 public:
  explicit ScriptPlayerHandle(ScriptPlayer* target) : movie(target) {}

  void AddRef() { ++refCount_; }
  // The last reference frees the handle.
  void Release() {
    if (refCount_ <= 0) return;
    if (--refCount_ == 0) AllocatorDelete(this);
  }
  int32_t RefCount() const { return refCount_; }

  // The movie, or null once it was destroyed.
  ScriptPlayer* movie;

 private:
  int32_t refCount_ = 0;
};

#endif
