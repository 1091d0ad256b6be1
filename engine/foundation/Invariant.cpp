// Stopping at a broken invariant in the build that checks them.
#include "foundation/Invariant.h"

#include <cstdio>
#include <cstdlib>

void InvariantBroken(const char* condition, const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken: %s (%s) at %s:%d\n", what, condition, file, line);
  std::fflush(stderr);
  std::abort();
}

bool InvariantChecksCompiled() {
#ifdef VIREO_INVARIANT_CHECKS
  return true;
#else
  return false;
#endif
}
