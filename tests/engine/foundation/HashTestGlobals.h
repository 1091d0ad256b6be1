// Real player globals over a refusable test allocator, set up and torn down as a player does,
// for the container tests.
#ifndef VIREO_TESTS_ENGINE_FOUNDATION_HASHTESTGLOBALS_H
#define VIREO_TESTS_ENGINE_FOUNDATION_HASHTESTGLOBALS_H

#include "support/RoutedGlobals.h"

#include <gtest/gtest.h>

class HashTestGlobals {
 public:
  HashTestGlobals() {
    // The tests count allocations; a base block straddling two pages would take one more.
    main.StartBigBlocksOnPages();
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

  RoutedGlobals routed;
  TestAllocator& main = routed.main;
  PlatformGlobals& globals = routed.globals;
  bool ready = false;
};

#endif
