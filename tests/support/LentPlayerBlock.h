// Player memory blocks for harnesses that make thousands of short-lived players: one block of
// each size is made once and lent to every player of that size in the process. Mapping and
// unmapping a fresh block (and its sanitizer shadow) for each play cost the replay tests more
// than the plays. Each block is exactly the size asked, so a read past it is still a report.
#ifndef VIREO_TESTS_SUPPORT_LENTPLAYERBLOCK_H
#define VIREO_TESTS_SUPPORT_LENTPLAYERBLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A block of `size` bytes aligned to 16, or null when none can be made. The caller must not
// free it, and must be done with it (the player destroyed) before it asks again.
inline void* LentPlayerBlock(uint32_t size) {
  struct Lent {
    uint32_t size;
    void* block;
  };
  static Lent lent[8] = {};
  for (Lent& entry : lent) {
    if (entry.block && entry.size == size) return entry.block;
    if (entry.block) continue;
    entry.block = std::aligned_alloc(16, (size + 15u) & ~size_t(15));
    entry.size = size;
    return entry.block;
  }
  return nullptr;
}

#endif
