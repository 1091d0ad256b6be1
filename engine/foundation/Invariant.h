// Checks of invariants whose breaking would corrupt memory later, far from the cause: the
// sanitizer build compiles them in (VIREO_INVARIANT_CHECKS) and stops at the first broken one
// with what broke and where; every other build compiles them out without evaluating them.
#ifndef VIREO_FOUNDATION_INVARIANT_H
#define VIREO_FOUNDATION_INVARIANT_H

#ifdef VIREO_INVARIANT_CHECKS
#define VIREO_INVARIANT(condition, what) \
  ((condition) ? static_cast<void>(0) : InvariantBroken(#condition, what, __FILE__, __LINE__))
#else
#define VIREO_INVARIANT(condition, what) static_cast<void>(sizeof(condition))
#endif

// Writes "invariant broken: what (condition) at file:line" to stderr and aborts.
[[noreturn]] void InvariantBroken(const char* condition, const char* what, const char* file, int line);

// Whether this build of the engine checks its invariants.
bool InvariantChecksCompiled();

#endif
