// The player's heap: fast bins, an unsorted list, exact small bins and sorted large bins
// with a bin map, a top chunk and a last remainder, all inside the caller's region.
//
// Word size. A chunk carries two boundary-tag words of sizeof(size_t) before the caller's
// data, and a free chunk also holds two list pointers, so the header is 2 * sizeof(size_t)
// and the minimum chunk sizeof(DlChunk) rounded up to 8 (16 bytes on a 32-bit build, 32 on
// 64-bit). A request of n bytes needs max(minimum, (n + sizeof(size_t) + 7) & ~7) bytes:
// the caller's data may run into the next chunk's previous-size word. Chunk sizes are
// multiples of 8 and chunks start 8-aligned, so every user block is 8-aligned on both
// builds. The fast-bin limit is the chunk for a request of 16 pointers and the fast bins
// reach the chunk for 20 pointers (72 and 88 bytes on 32-bit, 136 and 168 on 64-bit).
// Small bins hold exact sizes below 256 bytes on both builds. The fence posts written after
// an abandoned top take three words, and an extra region begins with its link record
// rounded up to 8 bytes.
#include "foundation/DlArena.h"

#include <cstring>

namespace {

constexpr size_t kPrevInUse = 1;
constexpr size_t kIsMapped = 2;
constexpr size_t kSizeBits = kPrevInUse | kIsMapped | 4;
constexpr size_t kAnyChunksBit = 1;
constexpr size_t kFastChunksBit = 2;
constexpr size_t kFlagBits = kAnyChunksBit | kFastChunksBit;
constexpr uint32_t kContiguousBit = 1;

constexpr int kSmallBinCount = 32;
constexpr size_t kMinLargeSize = 256;
constexpr size_t kFastConsolidationThreshold = 0x20000;
constexpr size_t kDefaultTrimThreshold = 0x40000;
constexpr size_t kDefaultPageSize = 4096;
constexpr size_t kSbrkGrain = 4;
constexpr size_t kChunkHeader = 2 * kDlWordSize;
constexpr size_t kExtraLinkSize = (sizeof(DlExtraRegion) + kDlAlignMask) & ~kDlAlignMask;
// Requests at or above this are refused before any size arithmetic can wrap.
constexpr size_t kMaxRequest = ~size_t(0) - 2 * kDlMinChunk;

static_assert(sizeof(void*) != 4 || (kDlMinChunk == 16 && kDlFastBinLimit == 72 && kDlFastBinCount == 10),
              "a 32-bit build keeps the classic chunk geometry");
static_assert(kDlFastBinLimit < kMinLargeSize, "fast chunks are all small-bin sizes");

// --- chunk access ---------------------------------------------------------------------

VIREO_ALLOCATOR_INTERNAL DlChunk* ChunkAt(void* base, size_t offset) {
  return reinterpret_cast<DlChunk*>(static_cast<char*>(base) + offset);
}
VIREO_ALLOCATOR_INTERNAL DlChunk* ChunkBefore(DlChunk* chunk, size_t offset) {
  return reinterpret_cast<DlChunk*>(reinterpret_cast<char*>(chunk) - offset);
}
VIREO_ALLOCATOR_INTERNAL DlChunk* ChunkOfBlock(void* block) {
  return reinterpret_cast<DlChunk*>(static_cast<char*>(block) - kChunkHeader);
}
VIREO_ALLOCATOR_INTERNAL void* BlockOfChunk(DlChunk* chunk) { return reinterpret_cast<char*>(chunk) + kChunkHeader; }
VIREO_ALLOCATOR_INTERNAL size_t SizeOf(const DlChunk* chunk) { return chunk->size & ~kSizeBits; }
VIREO_ALLOCATOR_INTERNAL bool PrevInUse(const DlChunk* chunk) { return (chunk->size & kPrevInUse) != 0; }

// A chunk's own in-use state lives in the previous-in-use bit of the chunk after it.
VIREO_ALLOCATOR_INTERNAL bool InUseAt(DlChunk* chunk, size_t size) {
  return (ChunkAt(chunk, size)->size & kPrevInUse) != 0;
}
VIREO_ALLOCATOR_INTERNAL void SetInUseAt(DlChunk* chunk, size_t size) { ChunkAt(chunk, size)->size |= kPrevInUse; }
VIREO_ALLOCATOR_INTERNAL void ClearInUseAt(DlChunk* chunk, size_t size) { ChunkAt(chunk, size)->size &= ~kPrevInUse; }
VIREO_ALLOCATOR_INTERNAL void SetHead(DlChunk* chunk, size_t sizeAndBits) { chunk->size = sizeAndBits; }
VIREO_ALLOCATOR_INTERNAL void SetHeadSize(DlChunk* chunk, size_t size) {
  chunk->size = (chunk->size & kSizeBits) | size;
}
VIREO_ALLOCATOR_INTERNAL void SetFoot(DlChunk* chunk, size_t size) { ChunkAt(chunk, size)->prevSize = size; }

VIREO_ALLOCATOR_INTERNAL char* AlignUp(char* address) {
  uintptr_t misalign = reinterpret_cast<uintptr_t>(address) & kDlAlignMask;
  return misalign ? address + (kDlAlignMask + 1 - misalign) : address;
}

VIREO_ALLOCATOR_INTERNAL bool RequestToChunk(size_t request, size_t* chunkSize) {
  if (request >= kMaxRequest) return false;
  *chunkSize = DlRequestToChunk(request);
  return true;
}

// --- bins -------------------------------------------------------------------------------

VIREO_ALLOCATOR_INTERNAL DlChunk* BinAt(DlArena* arena, int index) { return &arena->bins[index]; }
VIREO_ALLOCATOR_INTERNAL DlChunk* UnsortedBin(DlArena* arena) { return BinAt(arena, 1); }
VIREO_ALLOCATOR_INTERNAL DlChunk* InitialTop(DlArena* arena) { return UnsortedBin(arena); }

VIREO_ALLOCATOR_INTERNAL bool InSmallRange(size_t size) { return size < kMinLargeSize; }
VIREO_ALLOCATOR_INTERNAL int SmallBinIndex(size_t size) { return int(size >> 3); }

// Four bins per power of two from 256 bytes; everything from 16 MB up shares the last bin.
VIREO_ALLOCATOR_INTERNAL int LargeBinIndex(size_t size) {
  size_t x = size >> 8;
  if (x >= 0x10000) return kDlBinCount - 1;
  int m = 0;
  while ((x >> (m + 1)) != 0) ++m;
  return kSmallBinCount + (m << 2) + int((size >> (m + 6)) & 3);
}

VIREO_ALLOCATOR_INTERNAL int BinIndex(size_t size) {
  return InSmallRange(size) ? SmallBinIndex(size) : LargeBinIndex(size);
}

VIREO_ALLOCATOR_INTERNAL void MarkBin(DlArena* arena, int index) {
  arena->binMap[index >> 5] |= uint32_t(1) << (index & 31);
}
VIREO_ALLOCATOR_INTERNAL void UnmarkBin(DlArena* arena, int index) {
  arena->binMap[index >> 5] &= ~(uint32_t(1) << (index & 31));
}

VIREO_ALLOCATOR_INTERNAL void Unlink(DlChunk* chunk) {
  DlChunk* fd = chunk->fd;
  DlChunk* bk = chunk->bk;
  fd->bk = bk;
  bk->fd = fd;
}

VIREO_ALLOCATOR_INTERNAL void PushUnsorted(DlArena* arena, DlChunk* chunk) {
  DlChunk* head = UnsortedBin(arena);
  DlChunk* first = head->fd;
  chunk->bk = head;
  chunk->fd = first;
  first->bk = chunk;
  head->fd = chunk;
}

VIREO_ALLOCATOR_INTERNAL int FastBinIndex(size_t size) { return int((size - kDlMinChunk) >> 3); }
VIREO_ALLOCATOR_INTERNAL size_t FastLimit(const DlArena* arena) { return arena->fastBinLimit & ~kFlagBits; }
VIREO_ALLOCATOR_INTERNAL bool HaveFastChunks(const DlArena* arena) {
  return (arena->fastBinLimit & kFastChunksBit) != 0;
}
VIREO_ALLOCATOR_INTERNAL bool HaveAnyChunks(const DlArena* arena) { return (arena->fastBinLimit & kAnyChunksBit) != 0; }
VIREO_ALLOCATOR_INTERNAL bool Initialised(const DlArena* arena) { return FastLimit(arena) != 0; }

VIREO_ALLOCATOR_INTERNAL void InitialiseArena(DlArena* arena) {
  for (int i = 1; i < kDlBinCount; ++i) {
    DlChunk* bin = BinAt(arena, i);
    bin->fd = bin->bk = bin;
  }
  arena->fastBinLimit = kDlFastBinLimit | (arena->fastBinLimit & kFlagBits);
  arena->trimThreshold = kDefaultTrimThreshold;
  arena->topPad = 0;
  arena->pageSize = kDefaultPageSize;
  arena->morecoreProperties &= ~kContiguousBit;
  arena->top = InitialTop(arena);
}

// Merges a chunk with its free neighbours; the result goes into top or the unsorted list.
// Returns the merged size.
VIREO_ALLOCATOR_INTERNAL size_t CoalesceAndRelease(DlArena* arena, DlChunk* chunk, size_t size) {
  if (!PrevInUse(chunk)) {
    size_t prevSize = chunk->prevSize;
    size += prevSize;
    chunk = ChunkBefore(chunk, prevSize);
    Unlink(chunk);
  }
  DlChunk* next = ChunkAt(chunk, size);
  size_t nextSize = SizeOf(next);
  if (next == arena->top) {
    SetHead(chunk, (size + nextSize) | kPrevInUse);
    arena->top = chunk;
    return size + nextSize;
  }
  if (!InUseAt(next, nextSize)) {
    Unlink(next);
    size += nextSize;
  } else {
    ClearInUseAt(next, 0);
  }
  SetHead(chunk, size | kPrevInUse);
  SetFoot(chunk, size);
  PushUnsorted(arena, chunk);
  return size;
}

// Empties every fast bin into top and the unsorted list; on a fresh arena it initialises.
VIREO_ALLOCATOR_INTERNAL void Consolidate(DlArena* arena) {
  if (!Initialised(arena)) {
    InitialiseArena(arena);
    return;
  }
  arena->fastBinLimit &= ~kFastChunksBit;
  for (int i = 0; i < kDlFastBinCount; ++i) {
    DlChunk* chunk = arena->fastBins[i];
    arena->fastBins[i] = nullptr;
    while (chunk) {
      DlChunk* following = chunk->fd;
      CoalesceAndRelease(arena, chunk, SizeOf(chunk));
      chunk = following;
    }
  }
}

VIREO_ALLOCATOR_INTERNAL void FreeChunk(DlArena* arena, DlChunk* chunk) {
  size_t size = SizeOf(chunk);
  if (size <= FastLimit(arena)) {
    int index = FastBinIndex(size);
    chunk->fd = arena->fastBins[index];
    arena->fastBins[index] = chunk;
    arena->fastBinLimit |= kAnyChunksBit | kFastChunksBit;
    return;
  }
  arena->fastBinLimit |= kAnyChunksBit;
  size_t merged = CoalesceAndRelease(arena, chunk, size);
  // A large free is a good moment to stop small freed chunks fragmenting the space around it.
  if (merged >= kFastConsolidationThreshold && HaveFastChunks(arena)) Consolidate(arena);
}

// --- carving --------------------------------------------------------------------------

// Hands out the front nb bytes of a free chunk already unlinked from its list; a tail of a
// minimum chunk or more becomes a free chunk in the unsorted list.
VIREO_ALLOCATOR_INTERNAL void* SplitFreeChunk(DlArena* arena, DlChunk* victim, size_t size, size_t nb, bool remember) {
  size_t remainderSize = size - nb;
  if (remainderSize < kDlMinChunk) {
    SetInUseAt(victim, size);
    return BlockOfChunk(victim);
  }
  DlChunk* remainder = ChunkAt(victim, nb);
  PushUnsorted(arena, remainder);
  if (remember) arena->lastRemainder = remainder;
  SetHead(victim, nb | kPrevInUse);
  SetHead(remainder, remainderSize | kPrevInUse);
  SetFoot(remainder, remainderSize);
  return BlockOfChunk(victim);
}

VIREO_ALLOCATOR_INTERNAL void* SplitTop(DlArena* arena, size_t nb) {
  DlChunk* victim = arena->top;
  size_t size = SizeOf(victim);
  if (size < nb + kDlMinChunk) return nullptr;
  DlChunk* remainder = ChunkAt(victim, nb);
  arena->top = remainder;
  SetHead(victim, nb | kPrevInUse);
  SetHead(remainder, (size - nb) | kPrevInUse);
  return BlockOfChunk(victim);
}

// Sorts the unsorted list into the bins; returns an exact fit or a split of the last
// remainder as soon as one appears.
VIREO_ALLOCATOR_INTERNAL void* SortUnsorted(DlArena* arena, size_t nb) {
  DlChunk* unsorted = UnsortedBin(arena);
  DlChunk* victim;
  while ((victim = unsorted->bk) != unsorted) {
    DlChunk* older = victim->bk;
    size_t size = SizeOf(victim);
    if (InSmallRange(nb) && older == unsorted && victim == arena->lastRemainder && size > nb + kDlMinChunk) {
      unsorted->fd = unsorted->bk = unsorted;
      return SplitFreeChunk(arena, victim, size, nb, true);
    }
    unsorted->bk = older;
    older->fd = unsorted;
    if (size == nb) {
      SetInUseAt(victim, size);
      return BlockOfChunk(victim);
    }
    int index = BinIndex(size);
    DlChunk* bin = BinAt(arena, index);
    DlChunk* before = bin;
    DlChunk* after = bin->fd;
    if (!InSmallRange(size) && after != bin) {
      // Large bins run from the largest chunk at the front to the smallest at the back.
      if (size < SizeOf(bin->bk)) {
        after = bin;
        before = bin->bk;
      } else {
        while (size < SizeOf(after)) after = after->fd;
        before = after->bk;
      }
    }
    MarkBin(arena, index);
    victim->bk = before;
    victim->fd = after;
    after->bk = victim;
    before->fd = victim;
  }
  return nullptr;
}

// The smallest chunk of a large request's own bin that fits, taken from the small end.
VIREO_ALLOCATOR_INTERNAL void* TakeFromOwnLargeBin(DlArena* arena, int index, size_t nb) {
  DlChunk* bin = BinAt(arena, index);
  for (DlChunk* victim = bin->bk; victim != bin; victim = victim->bk) {
    size_t size = SizeOf(victim);
    if (size < nb) continue;
    Unlink(victim);
    return SplitFreeChunk(arena, victim, size, nb, false);
  }
  return nullptr;
}

// The last chunk of the first non-empty bin above index, found through the bin map.
// The first bin at or above `from` whose map bit is set, or kDlBinCount: a word of the map at
// a time, since most of the map is clear and a bit-by-bit walk showed in every allocation.
VIREO_ALLOCATOR_INTERNAL int NextMarkedBin(const DlArena* arena, int from) {
  for (int i = from; i < kDlBinCount; i = (i | 31) + 1) {
    const uint32_t word = arena->binMap[i >> 5] & (~uint32_t(0) << (i & 31));
    if (word) return (i & ~31) + __builtin_ctz(word);
  }
  return kDlBinCount;
}

VIREO_ALLOCATOR_INTERNAL void* TakeFromLargerBin(DlArena* arena, int index, size_t nb) {
  for (int i = NextMarkedBin(arena, index + 1); i < kDlBinCount; i = NextMarkedBin(arena, i + 1)) {
    DlChunk* bin = BinAt(arena, i);
    DlChunk* victim = bin->bk;
    if (victim == bin) {
      UnmarkBin(arena, i);
      continue;
    }
    Unlink(victim);
    return SplitFreeChunk(arena, victim, SizeOf(victim), nb, InSmallRange(nb));
  }
  return nullptr;
}

// --- growing ----------------------------------------------------------------------------

// Asks the grow callback for at least size bytes and lays them out as the current extra
// region; returns its usable start, or null.
VIREO_ALLOCATOR_INTERNAL char* GrowFromHost(DlArena* arena, size_t size) {
  if (!arena->growFunc || size > kMaxRequest) return nullptr;
  size_t ask = (size + kExtraLinkSize + kDlAlignMask) & ~kDlAlignMask;
  size_t got = 0;
  void* raw = arena->growFunc(arena->systemUserData, ask, &got);
  if (!raw || got == 0) return nullptr;
  char* link = AlignUp(static_cast<char*>(raw));
  size_t overhead = size_t(link - static_cast<char*>(raw)) + kExtraLinkSize;
  if (got < overhead + kDlMinChunk) {
    // Too small to hold anything: give it straight back rather than keep it.
    if (arena->freeFunc) arena->freeFunc(arena->systemUserData, raw);
    return nullptr;
  }
  auto* region = reinterpret_cast<DlExtraRegion*>(link);
  region->next = arena->extraChain;
  region->grownBlock = raw;
#if VIREO_ASAN
  region->grownSize = got;
#endif
  arena->extraChain = region;
  arena->extraStart = link + kExtraLinkSize;
  arena->extraSize = (got - overhead) & ~kDlAlignMask;
  arena->extraFlag = true;
  return arena->extraStart;
}

// Fences off the old top so no chunk ever coalesces across the gap, then frees what is left.
VIREO_ALLOCATOR_INTERNAL void AbandonTop(DlArena* arena, DlChunk* oldTop, size_t oldSize) {
  size_t keptSize = (oldSize - 3 * kDlWordSize) & ~kDlAlignMask;
  SetHead(oldTop, keptSize | kPrevInUse);
  ChunkAt(oldTop, keptSize)->size = kDlWordSize | kPrevInUse;
  ChunkAt(oldTop, keptSize + kDlWordSize)->size = kDlWordSize | kPrevInUse;
  if (keptSize >= kDlMinChunk) FreeChunk(arena, oldTop);
}

VIREO_ALLOCATOR_INTERNAL bool GrowTop(DlArena* arena, size_t nb) {
  size_t pageMask = arena->pageSize - 1;
  if (nb > kMaxRequest - arena->topPad - kDlMinChunk - pageMask) return false;
  size_t size = (nb + arena->topPad + kDlMinChunk + pageMask) & ~pageMask;

  char* start = nullptr;
  void* brk = dl_sbrk(arena, intptr_t(size));
  if (brk != DL_SBRK_FAILURE) {
    start = static_cast<char*>(brk);
  } else {
    start = GrowFromHost(arena, size);
    if (!start) return false;
  }
  char* end = static_cast<char*>(dl_sbrk(arena, 0));

  DlChunk* oldTop = arena->top;
  size_t oldSize = SizeOf(oldTop);
  if (oldTop != InitialTop(arena) && start == reinterpret_cast<char*>(oldTop) + oldSize) {
    size_t added = size_t(end - start) & ~kDlAlignMask;
    arena->obtainedTotal += added;
    SetHead(oldTop, (oldSize + added) | kPrevInUse);
    return true;
  }
  char* alignedStart = AlignUp(start);
  if (alignedStart >= end || size_t(end - alignedStart) < kDlMinChunk) return false;
  size_t newSize = size_t(end - alignedStart) & ~kDlAlignMask;
  arena->obtainedTotal += newSize;
  arena->top = reinterpret_cast<DlChunk*>(alignedStart);
  SetHead(arena->top, newSize | kPrevInUse);
  if (oldTop != InitialTop(arena) && oldSize != 0) AbandonTop(arena, oldTop, oldSize);
  return true;
}

// --- guarding (sanitizer builds) ---------------------------------------------------------
//
// A guarded arena marks for AddressSanitizer the bytes it has handed out: a caller's block
// is addressable up to the size asked for and nothing after it, and a freed block is
// poisoned whole, so a read through a stale pointer or past a block's end is reported
// instead of reading another object. The gap after a block is what the layout already has:
// the chunk's rounding and the next chunk's size word (8 bytes at least), which no caller
// ever owns. A freed block waits in a quarantine (oldest first, at most kQuarantineCount
// blocks and QuarantineCap bytes) before its chunk can be handed out again.
//
// What it does to the budget: the layout is a release build's, byte for byte, so a block
// costs what it costs there. The quarantine's blocks count as free in the figures, and it
// is emptied before the arena would take more of its region or ask the host (and so before
// it refuses a request): held-back blocks never make the arena grow, take host memory or
// fail. While the arena is still growing its quarantine is thus short-lived; once the
// arena has reached its size it holds the last blocks freed.
#if VIREO_ASAN
constexpr size_t kQuarantineCount = 1024;
constexpr size_t kQuarantineMaxBytes = 128 * 1024;

VIREO_ALLOCATOR_INTERNAL size_t QuarantineCap(const DlArena* arena) {
  return arena->regionSize / 16 < kQuarantineMaxBytes ? arena->regionSize / 16 : kQuarantineMaxBytes;
}

// The caller's part of a chunk in use: up to the next chunk's size word.
VIREO_ALLOCATOR_INTERNAL size_t UsableSize(const DlChunk* chunk) { return SizeOf(chunk) - kDlWordSize; }

// Only the bytes asked for are addressable: the chunk's own size word, its slack and the
// next chunk's size word are poisoned. A block of none still owns one byte, so that a second
// release can tell it from a block already given back.
VIREO_ALLOCATOR_INTERNAL void HandOut(void* block, size_t size, size_t usableBytes) {
  AsanPoison(static_cast<char*>(block) - kDlWordSize, usableBytes + 2 * kDlWordSize);
  AsanUnpoison(block, size ? size : 1);
}

VIREO_ALLOCATOR_INTERNAL void FlushQuarantine(DlArena* arena) {
  while (DlChunk* chunk = arena->quarantineOldest) {
    arena->quarantineOldest = chunk->fd;
    FreeChunk(arena, chunk);
  }
  arena->quarantineNewest = nullptr;
  arena->quarantineBytes = 0;
  arena->quarantineCount = 0;
}

// A freed chunk stays in use as far as the bins know until the quarantine lets it go.
VIREO_ALLOCATOR_INTERNAL void Quarantine(DlArena* arena, DlChunk* chunk) {
  AsanPoison(BlockOfChunk(chunk), UsableSize(chunk));
  chunk->fd = nullptr;
  if (arena->quarantineNewest) {
    arena->quarantineNewest->fd = chunk;
  } else {
    arena->quarantineOldest = chunk;
  }
  arena->quarantineNewest = chunk;
  arena->quarantineBytes += SizeOf(chunk);
  ++arena->quarantineCount;
  const size_t cap = QuarantineCap(arena);
  while (arena->quarantineBytes > cap || arena->quarantineCount > kQuarantineCount) {
    DlChunk* oldest = arena->quarantineOldest;
    arena->quarantineOldest = oldest->fd;
    if (!arena->quarantineOldest) arena->quarantineNewest = nullptr;
    arena->quarantineBytes -= SizeOf(oldest);
    --arena->quarantineCount;
    FreeChunk(arena, oldest);
  }
}

// A block freed twice is reported as the stale access it is.
VIREO_ALLOCATOR_INTERNAL void CheckStillHandedOut(const void* block) {
  if (AsanIsPoisoned(block)) AsanTouch(block);
}
#endif

// Gives a chunk the caller has finished with back to the bins, through the quarantine when
// the arena is guarded.
VIREO_ALLOCATOR_INTERNAL void ReleaseChunk(DlArena* arena, DlChunk* chunk) {
#if VIREO_ASAN
  if (arena->guarded) {
    Quarantine(arena, chunk);
    return;
  }
#endif
  FreeChunk(arena, chunk);
}

VIREO_ALLOCATOR_INTERNAL void* AllocateChunk(DlArena* arena, size_t nb) {
  if (!Initialised(arena)) Consolidate(arena);
  for (;;) {
    if (nb <= FastLimit(arena)) {
      int index = FastBinIndex(nb);
      DlChunk* victim = arena->fastBins[index];
      if (victim) {
        arena->fastBins[index] = victim->fd;
        return BlockOfChunk(victim);
      }
    }
    int index;
    if (InSmallRange(nb)) {
      index = SmallBinIndex(nb);
      DlChunk* bin = BinAt(arena, index);
      DlChunk* victim = bin->bk;
      if (victim != bin) {
        Unlink(victim);
        SetInUseAt(victim, nb);
        return BlockOfChunk(victim);
      }
    } else {
      index = LargeBinIndex(nb);
      if (HaveFastChunks(arena)) Consolidate(arena);
    }

    if (HaveAnyChunks(arena)) {
      if (void* block = SortUnsorted(arena, nb)) return block;
      if (!InSmallRange(nb)) {
        if (void* block = TakeFromOwnLargeBin(arena, index, nb)) return block;
      }
      if (void* block = TakeFromLargerBin(arena, index, nb)) return block;
    }

    if (void* block = SplitTop(arena, nb)) return block;
    // Freed small chunks may merge into enough space; try them before asking for more.
    if (HaveFastChunks(arena)) {
      Consolidate(arena);
      continue;
    }
#if VIREO_ASAN
    // Blocks held back only for the sanitizer never make the arena grow.
    if (arena->quarantineOldest) {
      FlushQuarantine(arena);
      continue;
    }
#endif
    if (!GrowTop(arena, nb)) return nullptr;
    return SplitTop(arena, nb);
  }
}

VIREO_ALLOCATOR_INTERNAL void* ReallocateChunk(DlArena* arena, void* block, size_t nb) {
  DlChunk* oldChunk = ChunkOfBlock(block);
  size_t oldSize = SizeOf(oldChunk);
  DlChunk* chunk = oldChunk;
  size_t size = oldSize;

  if (oldSize < nb) {
    DlChunk* next = ChunkAt(oldChunk, oldSize);
    size_t nextSize = SizeOf(next);
    if (next == arena->top) {
      if (oldSize + nextSize >= nb + kDlMinChunk) {
        SetHeadSize(oldChunk, nb);
        arena->top = ChunkAt(oldChunk, nb);
        SetHead(arena->top, (oldSize + nextSize - nb) | kPrevInUse);
        return block;
      }
    } else if (!InUseAt(next, nextSize) && oldSize + nextSize >= nb) {
      Unlink(next);
      size = oldSize + nextSize;
    }
    if (size < nb) {
      void* fresh = AllocateChunk(arena, nb);
      if (!fresh) return nullptr;
      DlChunk* freshChunk = ChunkOfBlock(fresh);
      if (freshChunk == next) {
        // The new chunk is the free space right after the old one: just extend.
        size = oldSize + SizeOf(freshChunk);
      } else {
#if VIREO_ASAN
        // The copy takes the whole old chunk, redzone and all; the caller marks the new block.
        if (arena->guarded) {
          AsanUnpoison(block, oldSize - kDlWordSize);
          AsanUnpoison(fresh, oldSize - kDlWordSize);
        }
#endif
        std::memcpy(fresh, block, oldSize - kDlWordSize);
        ReleaseChunk(arena, oldChunk);
        return fresh;
      }
    }
  }

  size_t tailSize = size - nb;
  if (tailSize < kDlMinChunk) {
    SetHeadSize(chunk, size);
    SetInUseAt(chunk, size);
    return block;
  }
  DlChunk* tail = ChunkAt(chunk, nb);
  SetHeadSize(chunk, nb);
  SetHead(tail, tailSize | kPrevInUse);
  SetInUseAt(tail, tailSize);
  FreeChunk(arena, tail);
  return block;
}

VIREO_ALLOCATOR_INTERNAL void ReportFailure(DlArena* arena) {
  if (arena->failHandler) arena->failHandler(arena->failUserData);
}

}  // namespace

// --- public interface -------------------------------------------------------------------

VIREO_ALLOCATOR_INTERNAL DlArena* dlCreateAllocator(void* block, size_t size) {
  if (!block) return nullptr;
  // The state holds pointers, so it goes at the first 8-aligned address of the block.
  char* base = static_cast<char*>(block);
  size_t lead = size_t(AlignUp(base) - base);
  if (size <= lead + sizeof(DlArena)) return nullptr;
  auto* arena = reinterpret_cast<DlArena*>(base + lead);
  char* brk = AlignUp(reinterpret_cast<char*>(arena) + sizeof(DlArena));
  if (size_t(brk - base) > size) return nullptr;
  std::memset(static_cast<void*>(arena), 0, sizeof(DlArena));
  arena->self = arena;
  arena->brk = brk;
  arena->regionSize = size;
  arena->remaining = size - size_t(arena->brk - base);
  arena->morecoreProperties = kContiguousBit;
  arena->top = InitialTop(arena);
  return arena;
}

VIREO_ALLOCATOR_INTERNAL void dlDestroyAllocator(DlArena* arena) {
  if (!arena) return;
#if VIREO_ASAN
  // The caller's block and the host's blocks go back without the arena's marks.
  if (arena->guarded) {
    char* regionEnd = arena->brk + arena->remaining;
    AsanUnpoison(arena, size_t(regionEnd - reinterpret_cast<char*>(arena)));
    for (DlExtraRegion* region = arena->extraChain; region; region = region->next) {
      AsanUnpoison(region->grownBlock, region->grownSize);
    }
    arena->guarded = false;
    arena->quarantineOldest = arena->quarantineNewest = nullptr;
    arena->quarantineBytes = arena->quarantineCount = 0;
  }
#endif
  if (!arena->freeFunc) return;
  while (DlExtraRegion* region = arena->extraChain) {
    arena->extraChain = region->next;
    arena->freeFunc(arena->systemUserData, region->grownBlock);
  }
}

#if VIREO_ASAN
VIREO_ALLOCATOR_INTERNAL void dlGuardFreedBlocks(DlArena* arena) {
  if (arena) arena->guarded = true;
}
#endif

VIREO_ALLOCATOR_INTERNAL void dlSetAllocFailHandler(DlArena* arena, DlAllocFailHandler handler, void* userData) {
  if (!arena) return;
  arena->failHandler = handler;
  arena->failUserData = userData;
}

VIREO_ALLOCATOR_INTERNAL void dlSetSystemMemoryAllocator(DlArena* arena, DlSystemMemoryAllocFunc growFunc,
                                                         DlSystemMemoryFreeFunc freeFunc, void* userData) {
  if (!arena || arena->growFunc) return;
  arena->growFunc = growFunc;
  arena->freeFunc = freeFunc;
  arena->systemUserData = userData;
}

VIREO_ALLOCATOR_INTERNAL void* dl_sbrk(DlArena* arena, intptr_t increment) {
  if (!arena || increment < 0) return DL_SBRK_FAILURE;
  if (increment == 0) return arena->extraFlag ? arena->extraStart + arena->extraSize : arena->brk;
  arena->extraFlag = false;
  size_t wanted = size_t(increment);
  if (wanted > arena->remaining) return DL_SBRK_FAILURE;
  wanted = (wanted + kSbrkGrain - 1) & ~(kSbrkGrain - 1);
  if (wanted > arena->remaining) return DL_SBRK_FAILURE;
  char* old = arena->brk;
  arena->brk += wanted;
  arena->remaining -= wanted;
  return old;
}

VIREO_ALLOCATOR_INTERNAL void* public_mALLOc(DlArena* arena, size_t size) {
  if (!arena) return nullptr;
  size_t nb;
  void* block = RequestToChunk(size, &nb) ? AllocateChunk(arena, nb) : nullptr;
  if (!block) ReportFailure(arena);
#if VIREO_ASAN
  if (block && arena->guarded) HandOut(block, size, UsableSize(ChunkOfBlock(block)));
#endif
  return block;
}

VIREO_ALLOCATOR_INTERNAL void public_fREe(DlArena* arena, void* block) {
  if (!arena || !block) return;
#if VIREO_ASAN
  if (arena->guarded) CheckStillHandedOut(block);
#endif
  ReleaseChunk(arena, ChunkOfBlock(block));
}

VIREO_ALLOCATOR_INTERNAL void* public_rEALLOc(DlArena* arena, void* block, size_t size) {
  if (!arena) return nullptr;
  size_t nb;
  if (!RequestToChunk(size, &nb)) return nullptr;
#if VIREO_ASAN
  if (arena->guarded) {
    if (block) CheckStillHandedOut(block);
    // A block resized in place may have given its tail back: all of the old chunk's bytes and
    // the new one's are marked again.
    size_t oldUsable = block ? UsableSize(ChunkOfBlock(block)) : 0;
    void* result = block ? ReallocateChunk(arena, block, nb) : AllocateChunk(arena, nb);
    if (result) {
      size_t usable = UsableSize(ChunkOfBlock(result));
      HandOut(result, size, result == block && oldUsable > usable ? oldUsable : usable);
    }
    return result;
  }
#endif
  if (!block) return AllocateChunk(arena, nb);
  return ReallocateChunk(arena, block, nb);
}

VIREO_ALLOCATOR_INTERNAL void* public_cALLOc(DlArena* arena, size_t count, size_t size) {
  if (!arena) return nullptr;
  if (size != 0 && count > ~size_t(0) / size) {
    ReportFailure(arena);
    return nullptr;
  }
  return public_mALLOc(arena, count * size);
}

VIREO_ALLOCATOR_INTERNAL void public_mALLINFo(DlMallInfo* result, DlArena* arena) {
  if (!result) return;
  std::memset(result, 0, sizeof(*result));
  if (!arena) return;
  if (!Initialised(arena)) Consolidate(arena);

  size_t fastCount = 0, fastBytes = 0;
  for (int i = 0; i < kDlFastBinCount; ++i) {
    for (DlChunk* chunk = arena->fastBins[i]; chunk; chunk = chunk->fd) {
      ++fastCount;
      fastBytes += SizeOf(chunk);
    }
  }
  size_t freeCount = 1;
  size_t freeBytes = SizeOf(arena->top) + fastBytes;
  for (int i = 1; i < kDlBinCount; ++i) {
    DlChunk* bin = BinAt(arena, i);
    for (DlChunk* chunk = bin->bk; chunk != bin; chunk = chunk->bk) {
      ++freeCount;
      freeBytes += SizeOf(chunk);
    }
  }
#if VIREO_ASAN
  // Blocks held back for the sanitizer are free as far as the callers are concerned.
  freeBytes += arena->quarantineBytes;
#endif
  result->arena = arena->obtainedTotal;
  result->ordblks = freeCount;
  result->smblks = fastCount;
  result->fsmblks = fastBytes;
  result->uordblks = arena->obtainedTotal - freeBytes;
  result->fordblks = freeBytes;
  result->keepcost = SizeOf(arena->top);
}

VIREO_ALLOCATOR_INTERNAL size_t dlGetFreeMemory(DlArena* arena) {
  if (!arena) return 0;
  DlMallInfo info;
  public_mALLINFo(&info, arena);
  // fordblks already counts the fast bins, so they are not added a second time.
  return info.fordblks + arena->remaining;
}

VIREO_ALLOCATOR_INTERNAL size_t dlGetAvailableMemory(DlArena* arena) { return arena ? arena->remaining : 0; }
