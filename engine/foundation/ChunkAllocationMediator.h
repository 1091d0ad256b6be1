// The buddy allocator behind the item pools: chunks of 2048, 1024 and 512 bytes carved
// from base blocks of the main allocator (or of the dynamic heap when the main one runs low).
#ifndef VIREO_FOUNDATION_CHUNKALLOCATIONMEDIATOR_H
#define VIREO_FOUNDATION_CHUNKALLOCATIONMEDIATOR_H

#include "foundation/Allocator.h"
#include "foundation/AsanPoison.h"
#include "foundation/HashTable.h"

#include <cstddef>
#include <cstdint>

class ChunkAllocator;

// The header at the start of every base block.
struct MediatorBaseBlock {
  MediatorBaseBlock* next;
  Allocator* allocator;  // the allocator the block goes back to
  size_t usage;          // bytes accounted to chunks of this block; 0 when all are free
  uintptr_t start;       // range carved into chunks
  uintptr_t end;
};

// The first words of every chunk. The base block and class marks stay valid while the
// chunk is handed out (pool chunk headers begin with them); the links only while free.
struct MediatorChunk {
  MediatorBaseBlock* baseBlock;
  uintptr_t classMarks;  // bit value k: handed out at class k or split below it
  MediatorChunk* next;
  MediatorChunk* previous;
};

class ChunkAllocationMediator {
 public:
  static constexpr int kMaxClasses = 3;
  static constexpr size_t kSmallestChunk = 512;
  // Base block sizes and the reserve kept in the main allocator before it is asked for a big one.
  static constexpr size_t kLargeBaseBlock = 0x7C00;
  static constexpr size_t kMediumBaseBlock = 0x4000;
  static constexpr size_t kSmallBaseBlock = 0x2000;
  static constexpr size_t kMainAllocatorReserve = 3000;
  static constexpr size_t kBlockTableBuckets = 256;

  ChunkAllocationMediator() = default;
  ~ChunkAllocationMediator() { Destroy(); }

  // dynamicHeap is null when the player may not take host memory. False when the block
  // table cannot be made: without it pool items could not be told from allocator blocks.
  bool Init(Allocator* mainAllocator, Allocator* dynamicHeap, size_t topSize);
  // Where a failed chunk is reported (the player raises the out-of-memory error); null: nowhere.
  void SetOutOfMemoryHook(void (*report)(void* owner), void* owner) {
    outOfMemory_ = report;
    outOfMemoryOwner_ = owner;
  }
  int GetClassNumber(size_t size) const;
  size_t ClassSize(int classNumber) const { return sizes_[classNumber]; }
  int ClassCount() const { return classCount_; }

  void* Alloc(int classNumber);
  void Free(void* chunk, int classNumber);
  // Pool items are freed by the million, so the range found last is tried before the table.
  bool IsChunkAllocation(const void* address) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    return at - lastRangeStart_ < lastRangeLength_ || LookUpRange(at);
  }
  // Also takes back the empty chunks the pools keep.
  void FreeEmpties();
  void Destroy();

  // A pool that keeps an empty chunk for its next allocation is listed here while it does,
  // so that the chunk comes back when memory runs short and when empty blocks are returned.
  void ListKeepingPool(ChunkAllocator* pool);
  void UnlistKeepingPool(ChunkAllocator* pool);

  // In a sanitizer build, makes the pools over this mediator (those set up from now on)
  // tell AddressSanitizer what they hand out and hold freed items back for a while; free
  // chunks are poisoned too. Elsewhere it does nothing.
#if VIREO_ASAN
  void GuardFreedItems() { guarded_ = true; }
  // A freed item waits here (linked through its first two words) before its pool takes it
  // back. Flushing lets every held item go; true when there was one.
  static constexpr size_t kQuarantineLinkSize = 2 * sizeof(void*);
  static constexpr size_t kQuarantineItems = 64;
  void QuarantineItem(ChunkAllocator* pool, void* item);
  bool FlushQuarantine();
  // Forgets the held items of a pool whose chunks go (or that goes itself).
  void DropQuarantined(const ChunkAllocator* pool);
#else
  void GuardFreedItems() {}
#endif

  // Figures for tests and diagnostics.
  size_t BaseBlockCount() const;
  size_t FreeChunkCount(int classNumber) const;
  const MediatorChunk* FirstFreeChunk(int classNumber) const {
    return classNumber >= 0 && classNumber < classCount_ ? freeLists_[classNumber] : nullptr;
  }

 private:
  bool HasFreeChunkFor(int classNumber) const;
  MediatorChunk* TakeChunk(int classNumber);
  bool TakeBackKeptChunks();
  bool LookUpRange(uintptr_t address) const;
  MediatorBaseBlock* NewBaseBlock();
  void* TakeBaseBlockMemory(size_t* size, Allocator** from);
  void CarveBaseBlock(MediatorBaseBlock* block, uintptr_t blockEnd);
  void PushFree(int classNumber, MediatorChunk* chunk, MediatorBaseBlock* block);
  void Unlink(int classNumber, MediatorChunk* chunk);
  bool EnterRange(MediatorBaseBlock* block);
  void ForgetRange(MediatorBaseBlock* block);
  void ReportOutOfMemory();

  size_t sizes_[kMaxClasses] = {0, 0, 0};
  unsigned shifts_[kMaxClasses] = {0, 0, 0};
  MediatorChunk* freeLists_[kMaxClasses] = {nullptr, nullptr, nullptr};
  int classCount_ = 0;
  MediatorBaseBlock* baseBlocks_ = nullptr;
  void (*outOfMemory_)(void* owner) = nullptr;
  void* outOfMemoryOwner_ = nullptr;
  Allocator* mainAllocator_ = nullptr;
  Allocator* dynamicHeap_ = nullptr;
  BaseBlockHashTable* blockTable_ = nullptr;  // from the main allocator, made by Init
  ChunkAllocator* keepingPools_ = nullptr;
  // The table entry IsChunkAllocation found last (empty when none).
  mutable uintptr_t lastRangeStart_ = 0;
  mutable uintptr_t lastRangeLength_ = 0;
#if VIREO_ASAN
  friend class ChunkAllocator;  // reads guarded_
  void UnmarkBaseBlock(MediatorBaseBlock* block);
  bool guarded_ = false;
  void** quarantineOldest_ = nullptr;
  void** quarantineNewest_ = nullptr;
  size_t quarantineCount_ = 0;
#endif

  ChunkAllocationMediator(const ChunkAllocationMediator&) = delete;
  ChunkAllocationMediator& operator=(const ChunkAllocationMediator&) = delete;
};

#endif
