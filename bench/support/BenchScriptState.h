// Player globals and a script runtime over a bench arena: the script state the script
// benchmarks run on, with the player's real pools.
#ifndef VIREO_BENCH_SUPPORT_BENCHSCRIPTSTATE_H
#define VIREO_BENCH_SUPPORT_BENCHSCRIPTSTATE_H

#include "platform/PlatformGlobals.h"
#include "script/ScriptRuntime.h"
#include "support/BenchArena.h"

struct BenchScriptState {
  BenchScriptState() : globals(arena.Arena(), false) {
    ready = globals.InitMem() && globals.Init() && runtime.Init(&globals);
  }
  ~BenchScriptState() {
    runtime.Destroy();
    globals.Destroy();
    globals.DestroyMem();
  }
  BenchScriptState(const BenchScriptState&) = delete;
  BenchScriptState& operator=(const BenchScriptState&) = delete;

  BenchArena arena;
  PlatformGlobals globals;
  ScriptRuntime runtime;
  bool ready = false;  // all of it came up
};

#endif
