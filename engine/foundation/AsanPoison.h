// How the player's own allocators tell AddressSanitizer which of their bytes are handed out.
// The arena and the pools carve blocks out of larger blocks, so without these marks a stale
// read of a freed engine object lands in memory the sanitizer thinks is in use. Outside a
// sanitizer build VIREO_ASAN is 0 and every mark compiles to nothing.
#ifndef VIREO_FOUNDATION_ASANPOISON_H
#define VIREO_FOUNDATION_ASANPOISON_H

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIREO_ASAN 1
#endif
#endif
#if !defined(VIREO_ASAN) && defined(__SANITIZE_ADDRESS__)
#define VIREO_ASAN 1
#endif
#ifndef VIREO_ASAN
#define VIREO_ASAN 0
#endif

#if VIREO_ASAN
#include <sanitizer/asan_interface.h>

// The allocators' own code reads and writes their headers and free lists wherever they lie,
// poisoned or not; only the callers' accesses are checked.
#define VIREO_ALLOCATOR_INTERNAL __attribute__((no_sanitize_address))

inline void AsanPoison(const volatile void* at, size_t size) { ASAN_POISON_MEMORY_REGION(at, size); }
inline void AsanUnpoison(const volatile void* at, size_t size) { ASAN_UNPOISON_MEMORY_REGION(at, size); }
inline bool AsanIsPoisoned(const volatile void* at) { return __asan_address_is_poisoned(at) != 0; }
// Reads a byte the way a caller would, so that a block already given back is reported as
// the sanitizer reports any stale read, with the stack of the second release. Not inlined
// into the allocators' unchecked code, so the read is always checked.
__attribute__((noinline)) inline void AsanTouch(const void* at) { (void)*static_cast<const volatile char*>(at); }
#else
#define VIREO_ALLOCATOR_INTERNAL
#endif

#endif
