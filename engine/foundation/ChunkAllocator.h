// A pool of equal items in chunks from the chunk mediator, with no header per item: an
// item's chunk is found by masking its address, and empty chunks go back at once.
#ifndef VIREO_FOUNDATION_CHUNKALLOCATOR_H
#define VIREO_FOUNDATION_CHUNKALLOCATOR_H

#include "foundation/ChunkAllocationMediator.h"

#include <cstddef>
#include <cstdint>

// The header at the start of every pool chunk. It begins with the mediator's two words,
// which must survive while the chunk is handed out.
struct PoolChunkHeader {
  MediatorBaseBlock* baseBlock;
  uintptr_t classMarks;
  PoolChunkHeader* partialNext;  // chunks with freed items
  PoolChunkHeader* partialPrevious;
  // Free items form a list linked by their offsets in the chunk (0 ends it): a 4-byte item
  // cannot hold a pointer on every word size, but chunks are small enough for 16 bits.
  uint16_t freeItems;
  uint16_t freeCount;
  uint8_t inPartialList;
  uint8_t itemSize;
  PoolChunkHeader* chainNext;  // every chunk the pool holds, so FreeAll can find full ones
  PoolChunkHeader* chainPrevious;
};

class ChunkAllocator {
 public:
  // Rounded to 8 so that the items of aligned pools are 8-aligned.
  static constexpr size_t kHeaderSize = (sizeof(PoolChunkHeader) + 7u) & ~size_t(7);

  ChunkAllocator() = default;   // does nothing: Init sets the pool up
  ~ChunkAllocator() = default;  // releases nothing: FreeAll does

  // Item size rounded up to 4, or 8 for an aligned pool. False for a size the chunk header
  // cannot record, a chunk size the mediator has no class for, or no room for one item.
  bool Init(ChunkAllocationMediator* mediator, size_t itemSize, size_t chunkSize, bool aligned);
  void* Alloc();
  void Free(void* item);
  void FreeAll();

  size_t itemSize() const { return itemSize_; }
  size_t itemsPerChunk() const { return itemsPerChunk_; }
  size_t chunkCount() const;

 private:
  static uint16_t OffsetIn(PoolChunkHeader* chunk, void* item) {
    return uint16_t(static_cast<char*>(item) - reinterpret_cast<char*>(chunk));
  }
  PoolChunkHeader* ChunkOf(void* item) const {
    return reinterpret_cast<PoolChunkHeader*>(reinterpret_cast<uintptr_t>(item) & chunkMask_);
  }
  void RemoveFromPartial(PoolChunkHeader* chunk);
  bool TakeNewChunk();
  // No partial, fresh or current chunk: the state of a pool that holds no chunk.
  void ForgetChunks();

  ChunkAllocationMediator* mediator_ = nullptr;
  size_t itemSize_ = 0;
  size_t itemsPerChunk_ = 0;
  int classNumber_ = 0;
  uintptr_t chunkMask_ = 0;
  size_t headerSize_ = kHeaderSize;
  PoolChunkHeader* partialHead_ = nullptr;
  char* freshItem_ = nullptr;
  size_t freshLeft_ = 0;
  PoolChunkHeader* freshChunk_ = nullptr;
  uint16_t* currentFreeCount_ = &zeroCount_;
  uint16_t zeroCount_ = 0;
  PoolChunkHeader* currentChunk_ = nullptr;
  PoolChunkHeader* chain_ = nullptr;

  ChunkAllocator(const ChunkAllocator&) = delete;
  ChunkAllocator& operator=(const ChunkAllocator&) = delete;
};

#endif
