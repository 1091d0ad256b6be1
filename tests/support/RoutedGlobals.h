// Player globals whose main allocator's work goes to a TestAllocator, so that tests can
// refuse any allocation in turn. The globals still sit on a small arena of their own, as the
// constructor wants one; nothing is taken from it.
#ifndef VIREO_TESTS_SUPPORT_ROUTEDGLOBALS_H
#define VIREO_TESTS_SUPPORT_ROUTEDGLOBALS_H

#include "foundation/DlArena.h"
#include "platform/PlatformGlobals.h"
#include "support/TestAllocator.h"

#include <cstdint>
#include <vector>

class RoutedGlobals {
 public:
  RoutedGlobals()
      : region_(kRegionWords), globals(dlCreateAllocator(region_.data(), region_.size() * sizeof(uint64_t)), false) {
    globals.RouteMainAllocatorForTesting(&main);
  }
  RoutedGlobals(const RoutedGlobals&) = delete;
  RoutedGlobals& operator=(const RoutedGlobals&) = delete;

  TestAllocator main;  // declared before the globals: it outlives them

 private:
  static constexpr size_t kRegionWords = 1024;
  std::vector<uint64_t> region_;

 public:
  PlatformGlobals globals;
};

#endif
