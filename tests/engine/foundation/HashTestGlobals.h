// Real player globals over a refusable test allocator, set up and torn down as a player does,
// for the container tests.
#ifndef VIREO_TESTS_ENGINE_FOUNDATION_HASHTESTGLOBALS_H
#define VIREO_TESTS_ENGINE_FOUNDATION_HASHTESTGLOBALS_H

#include "platform/PlatformGlobals.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

class HashTestGlobals {
 public:
  HashTestGlobals() : globals(&main, false) {
    ready = globals.InitMem() && globals.Init();
    EXPECT_TRUE(ready);
  }
  ~HashTestGlobals() {
    globals.Destroy();
    globals.DestroyMem();
  }
  // Lets the next n allocations of the main allocator succeed and refuses the rest.
  void RefuseAfterNext(int n) { main.RefuseAfter(main.allocs() + n); }
  void AllowAll() { main.RefuseAfter(-1); }

  TestAllocator main;  // declared first: it outlives the globals
  PlatformGlobals globals;
  bool ready = false;
};

#endif
