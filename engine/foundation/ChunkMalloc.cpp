// Small blocks from pools by size, larger ones from the fallback allocator.
#include "foundation/ChunkMalloc.h"

#include <cstdint>

bool ChunkMalloc::Init(Allocator* fallback, ChunkAllocationMediator* mediator) {
  fallback_ = fallback;
  mediator_ = mediator;
  bool pools = pool4_.Init(mediator, 4, 1024, false) && pool8_.Init(mediator, 8, 1024, true) &&
               pool16_.Init(mediator, 16, 1024, true) && pool32_.Init(mediator, 32, 1024, true) &&
               pool68_.Init(mediator, kScriptObjectPoolItemSize, 2048, true, true) &&
               pool96_.Init(mediator, kFunctionScriptObjectPoolItemSize, 2048, true);
  numberPool_ = &pool8_;
  numberPool2_ = &pool8_;
  if (!pools) return false;
  sizeIndex_ = static_cast<ChunkAllocator**>(AllocatorAlloc(fallback, (kMaxPooledSize + 1) * sizeof(ChunkAllocator*)));
  if (!sizeIndex_) return false;
  for (size_t size = 0; size <= kMaxPooledSize; ++size) {
    ChunkAllocator* pool = &pool32_;
    if (size <= 4) {
      pool = &pool4_;
    } else if (size <= 8) {
      pool = &pool8_;
    } else if (size <= 16) {
      pool = &pool16_;
    }
    sizeIndex_[size] = pool;
  }
  return true;
}

void ChunkMalloc::Destroy() {
  EndNumberBoxReuse();
  AllocatorFree(sizeIndex_);
  sizeIndex_ = nullptr;
}

void ChunkMalloc::FreePools() {
  EndNumberBoxReuse();
  pool4_.FreeAll();
  pool8_.FreeAll();
  pool16_.FreeAll();
  pool32_.FreeAll();
  pool68_.FreeAll();
  pool96_.FreeAll();
}

ChunkAllocator* ChunkMalloc::PoolForSize(size_t size) const {
  if (!sizeIndex_ || size > kMaxPooledSize) return nullptr;
  return sizeIndex_[size];
}

void ChunkMalloc::FlushNumberBoxes() {
  while (void* box = TakeNumberBox()) Free(box);
}

void* ChunkMalloc::Alloc(size_t size) {
  ++calls_;
  if (refuseAfter_ == 0) {
    ++refusals_;
    return nullptr;
  }
  if (refuseAfter_ > 0) --refuseAfter_;
  ChunkAllocator* pool = PoolForSize(size);
  void* block = pool ? pool->Alloc() : AllocatorAlloc(fallback_, size);
  if (block) ++liveBlocks_;
  return block;
}

void ChunkMalloc::Free(void* block) {
  if (!block) return;
  ++calls_;
  --liveBlocks_;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  if (address < 1024 || !mediator_ || !mediator_->IsChunkAllocation(block)) {
    if (fallback_) fallback_->Free(block);
    return;
  }
  // Items of the index pools sit in 1 KB chunks whose header records the item size. A
  // size that names no index pool is an item of some other pool freed here by mistake:
  // it is dropped rather than pushed on a pool it does not belong to.
  auto* chunk = reinterpret_cast<PoolChunkHeader*>(address & ~uintptr_t(1023));
  ChunkAllocator* pool = PoolForSize(chunk->itemSize);
  if (pool && pool->itemSize() == chunk->itemSize) pool->Free(block);
}
