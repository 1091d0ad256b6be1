// Buddy chunks from base blocks, with their ranges entered in a table for IsChunkAllocation.
#include "foundation/ChunkAllocationMediator.h"

#include "foundation/ChunkAllocator.h"

#include <cstring>

namespace {

uintptr_t MarkBit(int classNumber) { return uintptr_t(1) << (classNumber - 1); }

MediatorChunk* ChunkAt(uintptr_t address) { return reinterpret_cast<MediatorChunk*>(address); }

}  // namespace

bool ChunkAllocationMediator::Init(Allocator* mainAllocator, Allocator* dynamicHeap, size_t topSize) {
  if (!mainAllocator || topSize < kSmallestChunk || (topSize & (topSize - 1)) != 0) return false;
  classCount_ = 0;
  for (size_t size = topSize; size >= kSmallestChunk && classCount_ < kMaxClasses; size >>= 1) {
    unsigned shift = 0;
    while ((size_t(1) << shift) < size) ++shift;
    sizes_[classCount_] = size;
    shifts_[classCount_] = shift;
    freeLists_[classCount_] = nullptr;
    ++classCount_;
  }
  mainAllocator_ = mainAllocator;
  dynamicHeap_ = dynamicHeap;
  lastRangeStart_ = 0;
  lastRangeLength_ = 0;
  AllocatorDelete(blockTable_);
  blockTable_ = AllocatorNew<BaseBlockHashTable>(mainAllocator, mainAllocator, uint32_t(kBlockTableBuckets));
  if (blockTable_ && blockTable_->size() != 0) return true;
  AllocatorDelete(blockTable_);
  blockTable_ = nullptr;
  return false;
}

int ChunkAllocationMediator::GetClassNumber(size_t size) const {
  for (int k = 0; k < classCount_; ++k) {
    if (sizes_[k] == size) return k;
  }
  return 0;
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::PushFree(int classNumber, MediatorChunk* chunk,
                                                                MediatorBaseBlock* block) {
  chunk->baseBlock = block;
  chunk->previous = nullptr;
  chunk->next = freeLists_[classNumber];
  if (chunk->next) chunk->next->previous = chunk;
  freeLists_[classNumber] = chunk;
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::Unlink(int classNumber, MediatorChunk* chunk) {
  if (chunk->previous) {
    chunk->previous->next = chunk->next;
  } else {
    freeLists_[classNumber] = chunk->next;
  }
  if (chunk->next) chunk->next->previous = chunk->previous;
  chunk->next = nullptr;
  chunk->previous = nullptr;
}

void ChunkAllocationMediator::ReportOutOfMemory() {
  if (outOfMemory_) outOfMemory_(outOfMemoryOwner_);
}

// Big blocks while the main allocator has room to spare; when it runs low, the dynamic heap
// (when allowed) or smaller blocks, so that the main allocator keeps a reserve.
void* ChunkAllocationMediator::TakeBaseBlockMemory(size_t* size, Allocator** from) {
  size_t largest = mainAllocator_->GetLargestFree();
  size_t room = largest > kMainAllocatorReserve ? largest - kMainAllocatorReserve : 0;
  if (room >= kLargeBaseBlock) {
    *size = kLargeBaseBlock;
    *from = mainAllocator_;
  } else if (dynamicHeap_) {
    *size = kLargeBaseBlock;
    *from = dynamicHeap_;
  } else {
    *size = room > kMediumBaseBlock ? kMediumBaseBlock : kSmallBaseBlock;
    *from = mainAllocator_;
  }
  return (*from)->Alloc(*size);
}

// Whole top-class chunks fill the aligned middle of the block; pieces of the smaller
// classes use the gap after the header and the tail, each at most once, largest nearest the
// middle. A piece there never has a whole buddy of its class inside the range, so it never
// merges into a bigger chunk (see Free).
VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::CarveBaseBlock(MediatorBaseBlock* block, uintptr_t blockEnd) {
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  uintptr_t headerEnd = base + sizeof(MediatorBaseBlock);
  size_t top = sizes_[0];
  uintptr_t start = (base + top - 1) & ~uintptr_t(top - 1);
  if (start - base < sizeof(MediatorBaseBlock)) start += top;
  uintptr_t end = start;
  while (blockEnd - end >= top) {
    MediatorChunk* chunk = ChunkAt(end);
    chunk->classMarks = 0;
    PushFree(0, chunk, block);
    end += top;
  }
  for (int k = 1; k < classCount_; ++k) {
    size_t size = sizes_[k];
    if (start - headerEnd >= size) {
      start -= size;
      ChunkAt(start)->classMarks = 0;
      PushFree(k, ChunkAt(start), block);
    }
    if (blockEnd - end >= size) {
      ChunkAt(end)->classMarks = 0;
      PushFree(k, ChunkAt(end), block);
      end += size;
    }
  }
  block->start = start;
  block->end = end;
#if VIREO_ASAN
  if (guarded_) AsanPoison(reinterpret_cast<void*>(start), end - start);
#endif
}

// The start of the 32 KB page holding the range's last byte; above start when the range
// crosses into a second page (a base block is shorter than a page, so never a third).
static uintptr_t LastPageOf(const MediatorBaseBlock* block) {
  return (block->end - 1) & ~((uintptr_t(1) << BaseBlockHashTable::kPageShift) - 1);
}

bool ChunkAllocationMediator::EnterRange(MediatorBaseBlock* block) {
  if (!blockTable_) return false;
  uintptr_t boundary = LastPageOf(block);
  if (boundary <= block->start) return blockTable_->InsertItem(block->start, block->end);
  if (!blockTable_->InsertItem(block->start, boundary)) return false;
  if (blockTable_->InsertItem(boundary, block->end)) return true;
  blockTable_->RemoveItem(block->start);
  return false;
}

void ChunkAllocationMediator::ForgetRange(MediatorBaseBlock* block) {
  if (!blockTable_) return;
  if (lastRangeLength_ != 0 && block->start <= lastRangeStart_ && lastRangeStart_ < block->end) {
    lastRangeStart_ = 0;
    lastRangeLength_ = 0;
  }
  blockTable_->RemoveItem(block->start);
  uintptr_t boundary = LastPageOf(block);
  if (boundary > block->start) blockTable_->RemoveItem(boundary);
}

bool ChunkAllocationMediator::LookUpRange(uintptr_t address) const {
  const HashTable::Bucket* entry = blockTable_ ? blockTable_->FindRange(address) : nullptr;
  if (!entry) return false;
  lastRangeStart_ = entry->key;
  lastRangeLength_ = entry->value - entry->key;
  return true;
}

VIREO_ALLOCATOR_INTERNAL MediatorBaseBlock* ChunkAllocationMediator::NewBaseBlock() {
  size_t size = 0;
  Allocator* from = nullptr;
  void* memory = TakeBaseBlockMemory(&size, &from);
  if (!memory) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  if (from == mainAllocator_) {
    // The tail past the last 2048 boundary cannot hold a whole chunk; give it back. An
    // allocator that moves the block instead of shrinking it in place is also fine.
    size_t trimmed = ((base + size) & ~uintptr_t(sizes_[0] - 1)) - base;
    void* shrunk = trimmed < size ? from->ReAlloc(memory, trimmed) : memory;
    if (shrunk) {
      memory = shrunk;
      base = reinterpret_cast<uintptr_t>(memory);
      size = trimmed;
    }
  }
  uintptr_t blockEnd = base + size;
  uintptr_t firstChunk = (base + sizeof(MediatorBaseBlock) + sizes_[0] - 1) & ~uintptr_t(sizes_[0] - 1);
  if (firstChunk + sizes_[0] > blockEnd) {
    from->Free(memory);
    return nullptr;
  }

  auto* block = static_cast<MediatorBaseBlock*>(memory);
  block->next = nullptr;
  block->allocator = from;
  block->usage = 0;
  MediatorChunk* savedLists[kMaxClasses];
  std::memcpy(savedLists, freeLists_, sizeof(savedLists));
  CarveBaseBlock(block, blockEnd);

  // An unrecognised block would send its pool items to the fallback allocator's Free as
  // if they carried an owner header, so a block that cannot be entered is not used.
  if (!EnterRange(block)) {
    std::memcpy(freeLists_, savedLists, sizeof(savedLists));
    for (int k = 0; k < classCount_; ++k) {
      if (freeLists_[k]) freeLists_[k]->previous = nullptr;
    }
#if VIREO_ASAN
    UnmarkBaseBlock(block);
#endif
    from->Free(memory);
    return nullptr;
  }
  block->next = baseBlocks_;
  baseBlocks_ = block;
  return block;
}

VIREO_ALLOCATOR_INTERNAL bool ChunkAllocationMediator::HasFreeChunkFor(int classNumber) const {
  for (int k = classNumber; k >= 0; --k) {
    if (freeLists_[k]) return true;
  }
  return false;
}

// Splits the chunk of the next bigger class when its own list is empty; the caller made
// sure that some list on the way holds a chunk.
VIREO_ALLOCATOR_INTERNAL MediatorChunk* ChunkAllocationMediator::TakeChunk(int classNumber) {
  MediatorChunk* chunk = freeLists_[classNumber];
  if (chunk) {
    Unlink(classNumber, chunk);
  } else {
    chunk = TakeChunk(classNumber - 1);
    MediatorChunk* upper = ChunkAt(reinterpret_cast<uintptr_t>(chunk) + sizes_[classNumber]);
    upper->classMarks = 0;
    PushFree(classNumber, upper, chunk->baseBlock);
  }
  if (classNumber > 0) chunk->classMarks |= MarkBit(classNumber);
  chunk->baseBlock->usage += sizes_[classNumber];
  return chunk;
}

VIREO_ALLOCATOR_INTERNAL void* ChunkAllocationMediator::Alloc(int classNumber) {
  if (classNumber < 0 || classNumber >= classCount_) return nullptr;
  if (!HasFreeChunkFor(classNumber)) {
    // Before more memory is taken, the empty chunks the pools keep for themselves come back.
    TakeBackKeptChunks();
#if VIREO_ASAN
    // Items held back only for the sanitizer never cost a base block.
    if (!HasFreeChunkFor(classNumber) && FlushQuarantine()) TakeBackKeptChunks();
#endif
    if (!HasFreeChunkFor(classNumber) && !NewBaseBlock()) {
      ReportOutOfMemory();
      return nullptr;
    }
  }
  MediatorChunk* chunk = TakeChunk(classNumber);
#if VIREO_ASAN
  if (guarded_) AsanUnpoison(chunk, sizes_[classNumber]);
#endif
  return chunk;
}

// A chunk merges only with a buddy that lies wholly inside the range: the merged chunk is
// then one the block was carved into (a middle chunk, or a gap or tail piece split before).
// The larger tail piece's buddy would start at the smaller tail piece and run past the end.
VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::Free(void* address, int classNumber) {
  if (!address || classNumber < 0 || classNumber >= classCount_) return;
  auto* chunk = static_cast<MediatorChunk*>(address);
  MediatorBaseBlock* block = chunk->baseBlock;
  block->usage -= sizes_[classNumber];
#if VIREO_ASAN
  if (guarded_) AsanPoison(chunk, sizes_[classNumber]);
#endif
  if (classNumber == 0) {
    PushFree(0, chunk, block);
    return;
  }
  uintptr_t mark = MarkBit(classNumber);
  size_t size = sizes_[classNumber];
  uintptr_t buddyAddress = reinterpret_cast<uintptr_t>(chunk) ^ size;
  MediatorChunk* buddy = ChunkAt(buddyAddress);
  if (buddyAddress < block->start || buddyAddress > block->end - size || (buddy->classMarks & mark) != 0) {
    chunk->classMarks &= ~mark;
    PushFree(classNumber, chunk, block);
    return;
  }
  Unlink(classNumber, buddy);
  chunk->classMarks &= ~mark;
  buddy->classMarks &= ~mark;
  Free(buddy < chunk ? buddy : chunk, classNumber - 1);
}

void ChunkAllocationMediator::ListKeepingPool(ChunkAllocator* pool) {
  if (pool->keepingListed_) return;
  pool->keepingListed_ = true;
  pool->keepingPrevious_ = nullptr;
  pool->keepingNext_ = keepingPools_;
  if (keepingPools_) keepingPools_->keepingPrevious_ = pool;
  keepingPools_ = pool;
}

void ChunkAllocationMediator::UnlistKeepingPool(ChunkAllocator* pool) {
  if (!pool->keepingListed_) return;
  if (pool->keepingPrevious_) {
    pool->keepingPrevious_->keepingNext_ = pool->keepingNext_;
  } else {
    keepingPools_ = pool->keepingNext_;
  }
  if (pool->keepingNext_) pool->keepingNext_->keepingPrevious_ = pool->keepingPrevious_;
  pool->keepingNext_ = nullptr;
  pool->keepingPrevious_ = nullptr;
  pool->keepingListed_ = false;
}

// True when any pool was keeping a chunk.
bool ChunkAllocationMediator::TakeBackKeptChunks() {
  if (!keepingPools_) return false;
  while (keepingPools_) keepingPools_->GiveBackKeptChunk();
  return true;
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::FreeEmpties() {
#if VIREO_ASAN
  // Items held back for the sanitizer keep no block from going back.
  FlushQuarantine();
#endif
  TakeBackKeptChunks();
  bool unlinked = false;
  for (int k = 0; k < classCount_; ++k) {
    MediatorChunk* chunk = freeLists_[k];
    while (chunk) {
      MediatorChunk* next = chunk->next;
      if (chunk->baseBlock->usage == 0) {
        Unlink(k, chunk);
        unlinked = true;
      }
      chunk = next;
    }
  }
  if (!unlinked) return;
  MediatorBaseBlock** link = &baseBlocks_;
  while (*link) {
    MediatorBaseBlock* block = *link;
    if (block->usage != 0) {
      link = &block->next;
      continue;
    }
    *link = block->next;
    ForgetRange(block);
#if VIREO_ASAN
    UnmarkBaseBlock(block);
#endif
    block->allocator->Free(block);
  }
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::Destroy() {
  // The kept chunks and the held items go with their blocks.
  while (keepingPools_) keepingPools_->ForgetKeptChunk();
#if VIREO_ASAN
  quarantineOldest_ = quarantineNewest_ = nullptr;
  quarantineCount_ = 0;
#endif
  lastRangeStart_ = 0;
  lastRangeLength_ = 0;
  while (baseBlocks_) {
    MediatorBaseBlock* block = baseBlocks_;
    baseBlocks_ = block->next;
#if VIREO_ASAN
    UnmarkBaseBlock(block);
#endif
    block->allocator->Free(block);
  }
  for (int k = 0; k < kMaxClasses; ++k) freeLists_[k] = nullptr;
  AllocatorDelete(blockTable_);
  blockTable_ = nullptr;
}

#if VIREO_ASAN
// A base block goes back without this mediator's marks: its allocator marks it its own way.
VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::UnmarkBaseBlock(MediatorBaseBlock* block) {
  if (guarded_) AsanUnpoison(block, block->end - reinterpret_cast<uintptr_t>(block));
}

// The queue of freed items: each held item's first word links to the next newer one and its
// second names its pool. What it costs: at most kQuarantineItems items stay out of use,
// which can keep a few chunks from emptying; the queue is emptied before a pool takes
// another chunk, before the mediator takes another base block (and so before it reports
// memory running out) and when empty blocks are given back. Items too small for the links
// are poisoned but go back at once.
VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::QuarantineItem(ChunkAllocator* pool, void* item) {
  auto** entry = static_cast<void**>(item);
  entry[0] = nullptr;
  entry[1] = pool;
  if (quarantineNewest_) {
    quarantineNewest_[0] = entry;
  } else {
    quarantineOldest_ = entry;
  }
  quarantineNewest_ = entry;
  if (++quarantineCount_ <= kQuarantineItems) return;
  void** oldest = quarantineOldest_;
  quarantineOldest_ = static_cast<void**>(oldest[0]);
  --quarantineCount_;
  static_cast<ChunkAllocator*>(oldest[1])->FreeItem(oldest);
}

VIREO_ALLOCATOR_INTERNAL bool ChunkAllocationMediator::FlushQuarantine() {
  bool any = quarantineOldest_ != nullptr;
  while (void** oldest = quarantineOldest_) {
    quarantineOldest_ = static_cast<void**>(oldest[0]);
    if (!quarantineOldest_) quarantineNewest_ = nullptr;
    --quarantineCount_;
    static_cast<ChunkAllocator*>(oldest[1])->FreeItem(oldest);
  }
  return any;
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocationMediator::DropQuarantined(const ChunkAllocator* pool) {
  void** previous = nullptr;
  for (void** entry = quarantineOldest_; entry;) {
    auto** next = static_cast<void**>(entry[0]);
    if (entry[1] == pool) {
      if (previous) {
        previous[0] = next;
      } else {
        quarantineOldest_ = next;
      }
      if (quarantineNewest_ == entry) quarantineNewest_ = previous;
      --quarantineCount_;
    } else {
      previous = entry;
    }
    entry = next;
  }
}
#endif

size_t ChunkAllocationMediator::BaseBlockCount() const {
  size_t count = 0;
  for (const MediatorBaseBlock* block = baseBlocks_; block; block = block->next) ++count;
  return count;
}

VIREO_ALLOCATOR_INTERNAL size_t ChunkAllocationMediator::FreeChunkCount(int classNumber) const {
  if (classNumber < 0 || classNumber >= classCount_) return 0;
  size_t count = 0;
  for (const MediatorChunk* chunk = freeLists_[classNumber]; chunk; chunk = chunk->next) ++count;
  return count;
}
