// Small-block allocate/free through ChunkMalloc against the C library's malloc.
#include "foundation/ChunkAllocationMediator.h"
#include "foundation/ChunkMalloc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// The mediator's base blocks and ChunkMalloc's larger blocks from the C heap, with the
// owner header the engine's allocators carry.
class HeapAllocator : public Allocator {
 public:
  void* Alloc(size_t size) override {
    auto* header = static_cast<AllocatorBlockHeader*>(std::malloc(size + kAllocatorHeaderSize));
    if (!header) return nullptr;
    header->owner = this;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }
  void Free(void* block) override {
    if (block) std::free(static_cast<char*>(block) - kAllocatorHeaderSize);
  }
  void* ReAlloc(void* block, size_t size) override {
    if (!block) return nullptr;
    auto* header = static_cast<AllocatorBlockHeader*>(
        std::realloc(static_cast<char*>(block) - kAllocatorHeaderSize, size + kAllocatorHeaderSize));
    if (!header) return nullptr;
    header->owner = this;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }
  size_t GetLargestFree() override { return size_t(1) << 30; }
};

struct Pools {
  Pools() {
    mediator.Init(&heap, nullptr, 2048);
    malloc.Init(&heap, &mediator);
  }
  ~Pools() {
    malloc.FreePools();
    malloc.Destroy();
    mediator.Destroy();
  }
  HeapAllocator heap;
  ChunkAllocationMediator mediator;
  ChunkMalloc malloc;
};

constexpr size_t kBatch = 4096;

size_t SizeOf(size_t i, size_t maxSize) { return (i * 7) % (maxSize + 1); }

// A batch of small blocks allocated, then freed in a scattered order, as script values come and go.
void BM_ChunkMalloc(benchmark::State& state) {
  Pools pools;
  size_t maxSize = size_t(state.range(0));
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) blocks[i] = pools.malloc.Alloc(SizeOf(i, maxSize));
    for (size_t i = 0; i < kBatch; ++i) pools.malloc.Free(blocks[(i * 2039) % kBatch]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatch));
}

void BM_SystemMalloc(benchmark::State& state) {
  size_t maxSize = size_t(state.range(0));
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) blocks[i] = std::malloc(SizeOf(i, maxSize));
    for (size_t i = 0; i < kBatch; ++i) std::free(blocks[(i * 2039) % kBatch]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatch));
}

// One block at a time: the path of a short-lived temporary.
void BM_ChunkMallocSingle(benchmark::State& state) {
  Pools pools;
  for (auto _ : state) {
    void* block = pools.malloc.Alloc(16);
    benchmark::DoNotOptimize(block);
    pools.malloc.Free(block);
  }
}

void BM_SystemMallocSingle(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(16);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

BENCHMARK(BM_ChunkMalloc)->Arg(8)->Arg(32);
BENCHMARK(BM_SystemMalloc)->Arg(8)->Arg(32);
BENCHMARK(BM_ChunkMallocSingle);
BENCHMARK(BM_SystemMallocSingle);

}  // namespace
