// libFuzzer entry for the interpreter: arbitrary bytes as frame, clip-event and function
// actions of a written movie that plays a few frames.
#include "fuzz/ActionsFuzz.h"

#include <cstdio>
#include <cstdlib>

// Each input also plays with the interpreter's fast paths switched off (the sanitizer build
// can): any difference in errors, traces or variables is a fault of a fast path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  actionsfuzz::ActionsOutcome fast;
  actionsfuzz::ActionsOutcome general;
  if (!actionsfuzz::SameWithoutFastPaths(data, size, &fast, &general)) {
    std::fprintf(stderr, "the fast paths differ: errors %zu/%zu, traces %zu/%zu, variables %zu/%zu\n",
                 fast.errors.size(), general.errors.size(), fast.traces.size(), general.traces.size(),
                 fast.variables.size(), general.variables.size());
    for (size_t i = 0; i < fast.traces.size() && i < general.traces.size(); ++i) {
      if (fast.traces[i] != general.traces[i])
        std::fprintf(stderr, "  trace %zu: %s / %s\n", i, fast.traces[i].c_str(), general.traces[i].c_str());
    }
    for (size_t i = 0; i < fast.variables.size() && i < general.variables.size(); ++i) {
      if (fast.variables[i] != general.variables[i])
        std::fprintf(stderr, "  %s / %s\n", fast.variables[i].c_str(), general.variables[i].c_str());
    }
    std::abort();
  }
  return 0;
}
