// The hooks through which the foundation's allocators reach the player above them without
// knowing it: host memory for the dynamic heap, the report that memory ran out and the
// caches that can be flushed to make room. The layers above install them.
#ifndef VIREO_FOUNDATION_MEMORYHOOKS_H
#define VIREO_FOUNDATION_MEMORYHOOKS_H

#include <cstddef>
#include <cstdint>

struct MemoryHooks {
  void* owner = nullptr;  // handed back to every hook
  // A host block of the given 32 KB units, or null when the host refuses; no hook, no host memory.
  void* (*allocHostBlock)(void* owner, uint16_t units) = nullptr;
  void (*freeHostBlock)(void* owner, void* block) = nullptr;
  // The player raises the out-of-memory error (and halts).
  void (*outOfMemory)(void* owner) = nullptr;
  // Frees what can be made again (cached bitmaps) to make room for the given bytes.
  void (*flushCaches)(void* owner, size_t bytes) = nullptr;
};

#endif
