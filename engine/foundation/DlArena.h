// The player's heap: a binned boundary-tag allocator whose state and memory live in a
// region the caller hands over, growing through host callbacks instead of system calls.
#ifndef VIREO_FOUNDATION_DLARENA_H
#define VIREO_FOUNDATION_DLARENA_H

#include "foundation/AsanPoison.h"

#include <cstddef>
#include <cstdint>

// Called with its user data when public_mALLOc or public_cALLOc cannot satisfy a request.
typedef void (*DlAllocFailHandler)(void* userData);
// Asked for size bytes of further memory; stores the bytes actually obtained in *sizeGot
// (0 on failure) and returns the block or null.
typedef void* (*DlSystemMemoryAllocFunc)(void* userData, size_t size, size_t* sizeGot);
// Takes back a block that the grow callback returned.
typedef void (*DlSystemMemoryFreeFunc)(void* userData, void* block);

// A chunk as the boundary tags lay it out. Only free chunks use fd and bk; in a chunk in
// use they are the first bytes of the caller's data, and prevSize belongs to the chunk
// before when that one is in use.
struct DlChunk {
  size_t prevSize;
  size_t size;
  DlChunk* fd;
  DlChunk* bk;
};

// The record at the start of every extra region obtained from the grow callback.
struct DlExtraRegion {
  DlExtraRegion* next;
  void* grownBlock;  // what the grow callback returned, handed back to the free callback
#if VIREO_ASAN
  size_t grownSize;  // so that a guarded arena can clear its marks before handing it back
#endif
};

// Chunk geometry; DlArena.cpp explains how it follows from the word size.
constexpr size_t kDlWordSize = sizeof(size_t);
constexpr size_t kDlAlignMask = 7;
constexpr size_t kDlMinChunk = (sizeof(DlChunk) + kDlAlignMask) & ~kDlAlignMask;
constexpr size_t DlRequestToChunk(size_t request) {
  return request + kDlWordSize + kDlAlignMask < kDlMinChunk ? kDlMinChunk
                                                            : (request + kDlWordSize + kDlAlignMask) & ~kDlAlignMask;
}
constexpr size_t kDlFastBinLimit = DlRequestToChunk(16 * sizeof(void*));
constexpr size_t kDlMaxFastRequest = 20 * sizeof(void*);
constexpr int kDlFastBinCount = int((DlRequestToChunk(kDlMaxFastRequest) - kDlMinChunk) / 8 + 1);
constexpr int kDlBinCount = 96;

// The arena state, laid at the start of the caller's region.
struct DlArena {
  DlArena* self;
  char* brk;
  size_t regionSize;
  size_t remaining;
  char* extraStart;
  size_t extraSize;
  size_t fastBinLimit;  // largest fast chunk size, with the any-chunks and fast-chunks bits below
  DlChunk* fastBins[kDlFastBinCount];
  DlChunk* top;
  DlChunk* lastRemainder;
  DlChunk bins[kDlBinCount];  // list heads; bin 0 is unused, bin 1 is the unsorted list
  uint32_t binMap[kDlBinCount / 32];
  size_t trimThreshold;
  size_t topPad;
  size_t pageSize;
  uint32_t morecoreProperties;
  DlAllocFailHandler failHandler;
  void* failUserData;
  DlSystemMemoryAllocFunc growFunc;
  DlSystemMemoryFreeFunc freeFunc;
  void* systemUserData;
  DlExtraRegion* extraChain;
  bool extraFlag;
  size_t obtainedTotal;
#if VIREO_ASAN
  // Sanitizer builds only (DlArena.cpp): whether freed blocks are poisoned and held back, and
  // the blocks held back, oldest first, linked through their first word.
  bool guarded;
  DlChunk* quarantineOldest;
  DlChunk* quarantineNewest;
  size_t quarantineBytes;
  size_t quarantineCount;
#endif
};

// The arena's statistics (the figures of a classic mallinfo without the mapping fields).
struct DlMallInfo {
  size_t arena;     // bytes obtained from the region and the grow callback
  size_t ordblks;   // free chunks in the bins, plus one for top
  size_t smblks;    // chunks in fast bins
  size_t fsmblks;   // bytes in fast bins
  size_t uordblks;  // bytes in use
  size_t fordblks;  // bytes free in top, the bins and the fast bins
  size_t keepcost;  // size of top
};

// What dl_sbrk returns when it cannot serve a request.
#define DL_SBRK_FAILURE (reinterpret_cast<void*>(~uintptr_t(0)))

DlArena* dlCreateAllocator(void* block, size_t size);
void dlDestroyAllocator(DlArena* arena);
void dlSetAllocFailHandler(DlArena* arena, DlAllocFailHandler handler, void* userData);
void dlSetSystemMemoryAllocator(DlArena* arena, DlSystemMemoryAllocFunc growFunc, DlSystemMemoryFreeFunc freeFunc,
                                void* userData);
void* dl_sbrk(DlArena* arena, intptr_t increment);

void* public_mALLOc(DlArena* arena, size_t size);
void public_fREe(DlArena* arena, void* block);
void* public_rEALLOc(DlArena* arena, void* block, size_t size);
// Allocates count * size bytes like public_mALLOc; the block is NOT cleared.
void* public_cALLOc(DlArena* arena, size_t count, size_t size);
void public_mALLINFo(DlMallInfo* result, DlArena* arena);

// In a sanitizer build, makes the arena tell AddressSanitizer what it hands out and takes
// back, keep a gap after every block and hold freed blocks back for a while; meant for a
// fresh arena. Elsewhere it does nothing.
#if VIREO_ASAN
void dlGuardFreedBlocks(DlArena* arena);
#else
inline void dlGuardFreedBlocks(DlArena*) {}
#endif

size_t dlGetFreeMemory(DlArena* arena);
size_t dlGetAvailableMemory(DlArena* arena);

#endif
