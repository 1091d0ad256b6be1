// A pool of equal items in chunks from the chunk mediator, with no header per item: an
// item's chunk is found by masking its address, and empty chunks go back at once but one.
#ifndef VIREO_FOUNDATION_CHUNKALLOCATOR_H
#define VIREO_FOUNDATION_CHUNKALLOCATOR_H

#include "foundation/AsanPoison.h"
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

  ChunkAllocator() = default;  // does nothing: Init sets the pool up
  // Releases nothing (FreeAll does), but leaves the mediator's list of pools keeping a chunk.
  ~ChunkAllocator() {
    ForgetKeptChunk();
#if VIREO_ASAN
    if (mediator_) mediator_->DropQuarantined(this);
#endif
  }

  // Item size rounded up to 4, or 8 for an aligned pool. False for a size the chunk header
  // cannot record, a chunk size the mediator has no class for, or no room for one item.
  // A line-aligned pool starts its first item on the 64-byte line after the header, so that
  // items of a multiple of 64 bytes each begin a line.
  bool Init(ChunkAllocationMediator* mediator, size_t itemSize, size_t chunkSize, bool aligned,
            bool lineAligned = false);
  static constexpr size_t kLineSize = 64;
  // The common steps are inline: pools serve every script value and hash-table entry.
  void* Alloc() {
#if VIREO_ASAN
    if (mediator_ && mediator_->guarded_) return AllocGuarded();
#endif
    return AllocItem();
  }
  // A chunk that empties goes back to the mediator unless it is the only empty one: that
  // one is kept, so that a pool whose items come and go one at a time does not hand the
  // same chunk back and forth. The mediator takes it back when it needs memory.
  void Free(void* item) {
#if VIREO_ASAN
    if (mediator_ && mediator_->guarded_) {
      FreeGuarded(item);
      return;
    }
#endif
    FreeItem(item);
  }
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
  friend class ChunkAllocationMediator;  // lists the pool and takes its kept chunk back

  VIREO_ALLOCATOR_INTERNAL void* AllocItem() {
    if (freshLeft_ != 0) {
      void* item = freshItem_;
      freshItem_ += itemSize_;
      --freshLeft_;
      return item;
    }
    if (*currentFreeCount_ == 0) return AllocFromAnotherChunk();
    char* item = reinterpret_cast<char*>(currentChunk_) + currentChunk_->freeItems;
    currentChunk_->freeItems = *reinterpret_cast<uint16_t*>(item);
    --*currentFreeCount_;
    return item;
  }
  VIREO_ALLOCATOR_INTERNAL void FreeItem(void* item) {
    if (!item || !mediator_) return;
    PoolChunkHeader* chunk = ChunkOf(item);
    *static_cast<uint16_t*>(item) = chunk->freeItems;
    chunk->freeItems = OffsetIn(chunk, item);
    ++chunk->freeCount;
    if (!chunk->inPartialList) AddToPartial(chunk);
    if (IsEmpty(chunk) && chunk != keptChunk_) ChunkEmptied(chunk);
  }
#if VIREO_ASAN
  // Sanitizer builds only (ChunkAllocator.cpp): the pools of a guarded mediator poison the
  // items they do not hand out and let the mediator hold freed items back for a while.
  void* AllocGuarded();
  void FreeGuarded(void* item);
#endif

  // No fresh item and none free in the current chunk: moves on to a partial or new chunk.
  void* AllocFromAnotherChunk();
  void AddToPartial(PoolChunkHeader* chunk);
  void RemoveFromPartial(PoolChunkHeader* chunk);
  void ChunkEmptied(PoolChunkHeader* chunk);
  bool TakeNewChunk();
  bool IsEmpty(const PoolChunkHeader* chunk) const {
    return chunk->freeCount + (chunk == freshChunk_ ? freshLeft_ : 0) == itemsPerChunk_;
  }
  bool KeepEmpty(PoolChunkHeader* chunk);
  void GiveBack(PoolChunkHeader* chunk);
  void GiveBackKeptChunk();
  void ForgetKeptChunk();
  // No partial, fresh, current or kept chunk: the state of a pool that holds no chunk.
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
  // The chunk kept when it emptied; it may have been used again since. The pool is on the
  // mediator's list while this is set.
  PoolChunkHeader* keptChunk_ = nullptr;
  ChunkAllocator* keepingNext_ = nullptr;
  ChunkAllocator* keepingPrevious_ = nullptr;
  bool keepingListed_ = false;

  ChunkAllocator(const ChunkAllocator&) = delete;
  ChunkAllocator& operator=(const ChunkAllocator&) = delete;
};

#endif
