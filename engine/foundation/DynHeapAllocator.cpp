// The dynamic heap: best-fit pieces of host blocks, merged back and returned when unused.
#include "foundation/DynHeapAllocator.h"

#include "foundation/AsanPoison.h"

#include <cstdint>

// ---- OrderedLinkedList ----

VIREO_ALLOCATOR_INTERNAL void OrderedLinkedList::Insert(OrderedLinkedListItem* item) {
  // The list runs from smallest to largest, so the walk stops at the first item not smaller; an
  // item of equal size goes in front of its equals.
  OrderedLinkedListItem* at = head_;
  while (at && at->size < item->size) at = at->next;
  item->next = at;
  item->previous = at ? at->previous : tail_;
  if (item->previous) {
    item->previous->next = item;
  } else {
    head_ = item;
  }
  if (at) {
    at->previous = item;
  } else {
    tail_ = item;
  }
}

VIREO_ALLOCATOR_INTERNAL void OrderedLinkedList::Remove(OrderedLinkedListItem* item) {
  if (!item->previous && head_ != item) return;  // not on the list
  if (item->previous) {
    item->previous->next = item->next;
  } else {
    head_ = item->next;
  }
  if (item->next) {
    item->next->previous = item->previous;
  } else {
    tail_ = item->previous;
  }
  // Clearing the links lets the check at the top recognise this item if Remove is called on it
  // again.
  item->next = nullptr;
  item->previous = nullptr;
}

VIREO_ALLOCATOR_INTERNAL OrderedLinkedListItem* OrderedLinkedList::GetFirstGreaterOrEqualThan(int32_t size) {
  OrderedLinkedListItem* at = head_;
  while (at && at->size < size) at = at->next;
  // In ascending order the first fit is also the tightest. It leaves the list here, so a caller
  // must not unlink it again.
  if (at) Remove(at);
  return at;
}

// ---- DynHeapAllocator ----

namespace {

// The largest piece a host block of the most units the host can be asked for can hold.
constexpr size_t kLargestPiece = size_t(UINT16_MAX) * DynHeapAllocator::kHostUnit - DynHeapAllocator::kOverhead;

VIREO_ALLOCATOR_INTERNAL char* DataOf(HeapItem* piece) {
  return reinterpret_cast<char*>(piece) + DynHeapAllocator::kItemHeaderSize;
}

}  // namespace

// Must run while the piece still has its old size, since that amount comes off freeBytes_; growing
// it on the list would also break the size order.
VIREO_ALLOCATOR_INTERNAL void DynHeapAllocator::UnlinkFree(HeapItem* piece) {
  freeList_.Remove(piece);
  freeBytes_ -= size_t(piece->size);
}

VIREO_ALLOCATOR_INTERNAL HeapItem* DynHeapAllocator::TakeFreePiece(size_t needed) {
  if (size_t(freeList_.GetLargestSize()) < needed) return nullptr;
  auto* piece = static_cast<HeapItem*>(freeList_.GetFirstGreaterOrEqualThan(int32_t(needed)));
  if (!piece) return nullptr;
  freeBytes_ -= size_t(piece->size);
  piece->inUse = 1;
  ++piece->hostBlock->piecesInUse;
  return piece;
}

VIREO_ALLOCATOR_INTERNAL HeapItem* DynHeapAllocator::NewHostBlock(size_t needed) {
  if (!hooks_.allocHostBlock || allocFailed_) return nullptr;
  // Rounds up to whole host units. Alloc caps needed at kLargestPiece, so the count fits the
  // uint16_t cast below.
  size_t units = (needed + kOverhead + kHostUnit - 1) / kHostUnit;
  auto* host = static_cast<DynHeapHostBlock*>(hooks_.allocHostBlock(hooks_.owner, uint16_t(units)));
  if (!host) {
    if (hooks_.outOfMemory) hooks_.outOfMemory(hooks_.owner);
    // From here on Alloc turns to the fallback and no host block is requested, until Free hands a
    // host block back and clears the flag.
    allocFailed_ = 1;
    return nullptr;
  }
  host->total = units * kHostUnit;
  host->piecesInUse = 1;
  auto* piece = reinterpret_cast<HeapItem*>(reinterpret_cast<char*>(host) + kHostBlockHeaderSize);
  piece->next = nullptr;
  piece->previous = nullptr;
  piece->size = int32_t(host->total - kOverhead);
  piece->previousPiece = nullptr;
  piece->nextPiece = nullptr;
  piece->hostBlock = host;
  piece->ownerHeader = nullptr;
  piece->inUse = 1;
  size_t leftOver = host->total - kOverhead - needed;
  // A piece marked here spans its host block alone and stays whole, so Free can skip merging: it
  // has no neighbours, and freeing it empties the block.
  piece->noSplit = (needed > kNoSplitAbove || leftOver < kMinimumSplit + kItemHeaderSize) ? 1 : 0;
  bytesAllocated_ += host->total;
#if VIREO_ASAN
  // Headers are the heap's own: only the blocks handed out are ever addressable.
  AsanPoison(host, host->total);
#endif
  return piece;
}

VIREO_ALLOCATOR_INTERNAL void DynHeapAllocator::Split(HeapItem* piece, size_t needed) {
  size_t size = size_t(piece->size);
  // Without room for another header and kMinimumSplit bytes, the piece keeps the surplus, so its
  // size can exceed needed.
  if (size < needed + kItemHeaderSize + kMinimumSplit) return;
  auto* rest = reinterpret_cast<HeapItem*>(DataOf(piece) + needed);
  rest->size = int32_t(size - needed - kItemHeaderSize);
  rest->next = nullptr;
  rest->previous = nullptr;
  rest->previousPiece = piece;
  rest->nextPiece = piece->nextPiece;
  if (rest->nextPiece) rest->nextPiece->previousPiece = rest;
  piece->nextPiece = rest;
  rest->hostBlock = piece->hostBlock;
  rest->ownerHeader = nullptr;
  rest->inUse = 0;
  rest->noSplit = 0;
  freeBytes_ += size_t(rest->size);
  freeList_.Insert(rest);
  piece->size = int32_t(needed);
}

VIREO_ALLOCATOR_INTERNAL void* DynHeapAllocator::Alloc(size_t size) {
  // Tested before rounding, so a size near SIZE_MAX cannot wrap to a small one.
  if (size > kLargestPiece) return nullptr;
  // For 1001 bytes this gives 1004, the figure compared with kSmallestRequest and passed to the
  // fallback; a piece takes 1008 plus the owner header.
  size_t rounded = (size + 3u) & ~size_t(3);
  if (rounded < kSmallestRequest || allocFailed_) return AllocatorAlloc(fallback_, rounded);
  // Pieces are laid one after another, so their data sizes stay multiples of 8 to keep
  // every header and every caller's block 8-aligned.
  size_t needed = ((rounded + 7u) & ~size_t(7)) + kAllocatorHeaderSize;
  if (needed > kLargestPiece) return nullptr;

  HeapItem* piece = TakeFreePiece(needed);
  if (!piece) piece = NewHostBlock(needed);
  if (!piece) {
    // The callback gets a chance to free memory. The second NewHostBlock asks the host only if
    // that emptied a host block, because the first failure set allocFailed_.
    if (hooks_.flushCaches) hooks_.flushCaches(hooks_.owner, needed);
    piece = TakeFreePiece(needed);
    if (!piece) piece = NewHostBlock(needed);
    if (!piece) return nullptr;
  }
  if (!piece->noSplit) Split(piece, needed);
#if VIREO_ASAN
  // Only the owner header and the bytes asked for are addressable: a read past the end or
  // through a pointer kept after the free is reported.
  AsanPoison(DataOf(piece), size_t(piece->size));
  AsanUnpoison(DataOf(piece), kAllocatorHeaderSize + size);
#endif
  auto* header = reinterpret_cast<AllocatorBlockHeader*>(DataOf(piece));
  // Free reads this field just ahead of the block to tell its own blocks from the fallback's.
  header->owner = this;
  piece->ownerHeader = header;
  return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
}

// The second piece must directly follow the first in the same host block: its header turns into
// data, hence the added kItemHeaderSize. Free neighbours are taken off the list beforehand.
VIREO_ALLOCATOR_INTERNAL void DynHeapAllocator::Absorb(HeapItem* into, HeapItem* next) {
  into->size = int32_t(size_t(into->size) + size_t(next->size) + kItemHeaderSize);
  into->nextPiece = next->nextPiece;
  if (into->nextPiece) into->nextPiece->previousPiece = into;
}

VIREO_ALLOCATOR_INTERNAL void DynHeapAllocator::Free(void* block) {
  if (!block) return;
  auto* header = reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize);
#if VIREO_ASAN
  // A block freed twice is reported as the stale access it is.
  if (AsanIsPoisoned(header)) AsanTouch(header);
#endif
  if (header->owner != this) {
    if (fallback_) fallback_->Free(block);
    return;
  }
  auto* piece = reinterpret_cast<HeapItem*>(reinterpret_cast<char*>(header) - kItemHeaderSize);
  DynHeapHostBlock* host = piece->hostBlock;
  if (!piece->noSplit) {
    HeapItem* previous = piece->previousPiece;
    if (previous && !previous->inUse) {
      UnlinkFree(previous);
      Absorb(previous, piece);
      piece = previous;
    }
    HeapItem* next = piece->nextPiece;
    if (next && !next->inUse) {
      UnlinkFree(next);
      Absorb(piece, next);
    }
  }
  piece->inUse = 0;
  // Free neighbours are merged on every free, so at zero this one piece covers the whole host
  // block and nothing of it is left on the free list.
  if (--host->piecesInUse != 0) {
#if VIREO_ASAN
    AsanPoison(DataOf(piece), size_t(piece->size));
#endif
    freeBytes_ += size_t(piece->size);
    freeList_.Insert(piece);
    return;
  }
#if VIREO_ASAN
  AsanUnpoison(host, host->total);  // the host gets its block back without the marks
#endif
  bytesAllocated_ -= host->total;
  // The host is about to get memory back, so later requests may ask it for blocks again.
  allocFailed_ = 0;
  if (hooks_.freeHostBlock) hooks_.freeHostBlock(hooks_.owner, host);
}
