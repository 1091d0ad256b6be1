// The call record a native function receives: who calls it, on what, with which arguments,
// and where its result goes.
#ifndef VIREO_SCRIPT_NATIVEINFO_H
#define VIREO_SCRIPT_NATIVEINFO_H

#include "script/ScriptAtom.h"
#include "script/ScriptObjectHandle.h"

#include <cstdint>

class ChunkMalloc;
class NativeContext;
class ScriptThread;

class NativeInfo {
 public:
  explicit NativeInfo(ChunkMalloc* malloc) : malloc_(malloc) {}
  ~NativeInfo() {
    result.Reset(malloc_);
    thisValue.Reset(malloc_);
  }

  // The player's services the native reaches (core/NativeContext.h).
  NativeContext* context = nullptr;
  // The caller's target: the timeline target paths are resolved from. Natives read it through
  // Caller(), since script they run may remove its clip.
  ScriptThread* thread = nullptr;
  // Follows the caller's target across the script a native runs, when the caller set it.
  const ScriptObjectLife* threadLife = nullptr;
  int32_t argc = 0;
  // First argument first; owned by the caller.
  ScriptAtom* argv = nullptr;
  int32_t isConstruct = 0;
  ScriptAtom result;
  // The object called on; under new, the fresh object made with the function's prototype.
  ScriptAtom thisValue;
  // The called function object's user data: the method the procedure runs.
  uintptr_t userData = 0;

  // The caller's target, or null once script the native ran removed its clip (a relative
  // target path then finds nothing).
  ScriptThread* Caller() const { return threadLife && threadLife->Gone() ? nullptr : thread; }

 private:
  ChunkMalloc* malloc_;

  NativeInfo(const NativeInfo&) = delete;
  NativeInfo& operator=(const NativeInfo&) = delete;
};

#endif
