// Large buffers from host memory taken in 32 KB units, handed out best fit, each host block
// given back as soon as nothing in it is in use; small requests, and every request while
// the host is refusing memory, go to the fallback allocator.
#ifndef VIREO_FOUNDATION_DYNHEAPALLOCATOR_H
#define VIREO_FOUNDATION_DYNHEAPALLOCATOR_H

#include "foundation/Allocator.h"
#include "foundation/AsanPoison.h"
#include "foundation/MemoryHooks.h"

#include <cstddef>
#include <cstdint>

struct OrderedLinkedListItem {
  OrderedLinkedListItem* next;
  OrderedLinkedListItem* previous;
  int32_t size;
};

// A list kept in ascending order of size.
class OrderedLinkedList {
 public:
  // Before the first item at least as big, so the newest of equal sizes comes first.
  void Insert(OrderedLinkedListItem* item);
  void Remove(OrderedLinkedListItem* item);
  // Unlinks and returns the best fit, or null.
  OrderedLinkedListItem* GetFirstGreaterOrEqualThan(int32_t size);
  VIREO_ALLOCATOR_INTERNAL int32_t GetLargestSize() const { return tail_ ? tail_->size : 0; }

 private:
  OrderedLinkedListItem* head_ = nullptr;
  OrderedLinkedListItem* tail_ = nullptr;
};

struct DynHeapHostBlock;

// The header of one piece of a host block; the caller's owner header and data follow it.
struct HeapItem : OrderedLinkedListItem {  // size: bytes after this header, owner header included
  HeapItem* previousPiece;                 // neighbours in the host block, in address order
  HeapItem* nextPiece;
  DynHeapHostBlock* hostBlock;
  void* ownerHeader;
  uint8_t inUse;
  uint8_t noSplit;  // never divided or merged
};

// The start of every host block; the first piece follows.
struct DynHeapHostBlock {
  size_t total;  // units x 32 KB
  size_t piecesInUse;
};

class DynHeapAllocator : public Allocator {
 public:
  static constexpr size_t kHostUnit = 32768;
  static constexpr size_t kSmallestRequest = 4096;  // below this the fallback serves
  static constexpr size_t kHostBlockHeaderSize = (sizeof(DynHeapHostBlock) + 7u) & ~size_t(7);
  static constexpr size_t kItemHeaderSize = (sizeof(HeapItem) + 7u) & ~size_t(7);
  static constexpr size_t kOverhead = kHostBlockHeaderSize + kItemHeaderSize;
  // A split leaves a free piece only when its data would be at least this big.
  static constexpr size_t kMinimumSplit = 4096;
  // Pieces of more than this are never split.
  static constexpr size_t kNoSplitAbove = 0xBFFF;

  // fallback: the main allocator. Host blocks come only once the hooks are set.
  explicit DynHeapAllocator(Allocator* fallback) : fallback_(fallback) {}
  ~DynHeapAllocator() override = default;  // gives nothing back to the host

  void* Alloc(size_t size) override;
  void Free(void* block) override;
  size_t GetFreeMemory() override { return freeBytes_; }
  size_t GetLargestFree() override { return size_t(freeList_.GetLargestSize()); }

  size_t BytesAllocated() const { return bytesAllocated_; }
  bool allocFailed() const { return allocFailed_ != 0; }
  void ResetAllocFailedFlag() { allocFailed_ = 0; }
  void SetFallback(Allocator* fallback) { fallback_ = fallback; }
  void SetHooks(const MemoryHooks& hooks) { hooks_ = hooks; }

 private:
  HeapItem* TakeFreePiece(size_t needed);
  HeapItem* NewHostBlock(size_t needed);
  void Split(HeapItem* piece, size_t needed);
  void Absorb(HeapItem* into, HeapItem* next);
  void UnlinkFree(HeapItem* piece);

  MemoryHooks hooks_;
  Allocator* fallback_;
  OrderedLinkedList freeList_;
  size_t bytesAllocated_ = 0;
  size_t freeBytes_ = 0;
  uint8_t allocFailed_ = 0;
};

#endif
