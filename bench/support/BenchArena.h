// A player arena over a block of the C heap, so that benchmarks run the engine on the same
// allocators it uses in a player.
#ifndef VIREO_BENCH_SUPPORT_BENCHARENA_H
#define VIREO_BENCH_SUPPORT_BENCHARENA_H

#include "foundation/DlArena.h"

#include <cstdlib>

class BenchArena {
 public:
  explicit BenchArena(size_t size = size_t(64) << 20) : block_(std::malloc(size)), size_(size) {}
  ~BenchArena() { std::free(block_); }
  BenchArena(const BenchArena&) = delete;
  BenchArena& operator=(const BenchArena&) = delete;

  // The arena handle for the player globals; null when the block could not be had.
  DlArena* Arena() {
    if (!arena_ && block_) arena_ = dlCreateAllocator(block_, size_);
    return arena_;
  }

 private:
  void* block_;
  size_t size_;
  DlArena* arena_ = nullptr;
};

#endif
