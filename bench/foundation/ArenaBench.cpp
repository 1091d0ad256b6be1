// Speed of the player arena (through MemoryAllocator) against the C library's malloc for
// small and medium allocate/free mixes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/DlArena.h"
#include "foundation/MemoryAllocator.h"

namespace {

constexpr size_t kRegionBytes = size_t(64) << 20;

class ArenaOps {
 public:
  ArenaOps() : region_(kRegionBytes / sizeof(uint64_t)), allocator_(dlCreateAllocator(region_.data(), kRegionBytes)) {}
  void* Alloc(size_t size) { return allocator_.Alloc(size); }
  void Free(void* block) { allocator_.Free(block); }

 private:
  std::vector<uint64_t> region_;
  MemoryAllocator allocator_;
};

class MallocOps {
 public:
  void* Alloc(size_t size) { return std::malloc(size); }
  void Free(void* block) { std::free(block); }
};

// Keeps a ring of live blocks: every step frees the oldest occupant of a slot and
// allocates a block of a random size in its place, touching its first and last bytes.
template <class Ops>
void AllocFreeMix(benchmark::State& state, size_t minSize, size_t maxSize, size_t slots) {
  Ops ops;
  std::mt19937 rng(12345);
  std::vector<size_t> sizes(4096);
  for (size_t& size : sizes) size = minSize + rng() % (maxSize - minSize + 1);
  std::vector<unsigned char*> live(slots, nullptr);
  size_t step = 0;
  for (auto _ : state) {
    size_t slot = (step * 7919) % slots;
    ops.Free(live[slot]);
    size_t size = sizes[step % sizes.size()];
    auto* block = static_cast<unsigned char*>(ops.Alloc(size));
    if (!block) {
      state.SkipWithError("allocation failed");
      break;
    }
    block[0] = 1;
    block[size - 1] = 2;
    live[slot] = block;
    benchmark::DoNotOptimize(block);
    ++step;
  }
  for (unsigned char* block : live) ops.Free(block);
  state.SetItemsProcessed(int64_t(step));
}

void BM_ArenaSmall(benchmark::State& state) { AllocFreeMix<ArenaOps>(state, 16, 96, 1024); }
void BM_MallocSmall(benchmark::State& state) { AllocFreeMix<MallocOps>(state, 16, 96, 1024); }
void BM_ArenaMedium(benchmark::State& state) { AllocFreeMix<ArenaOps>(state, 1024, 32768, 256); }
void BM_MallocMedium(benchmark::State& state) { AllocFreeMix<MallocOps>(state, 1024, 32768, 256); }

BENCHMARK(BM_ArenaSmall);
BENCHMARK(BM_MallocSmall);
BENCHMARK(BM_ArenaMedium);
BENCHMARK(BM_MallocMedium);

}  // namespace
