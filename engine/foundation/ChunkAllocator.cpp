// Item pools over mediator chunks: fresh items first, then items freed into partial chunks.
#include "foundation/ChunkAllocator.h"

#include <cstring>

bool ChunkAllocator::Init(ChunkAllocationMediator* mediator, size_t itemSize, size_t chunkSize, bool aligned,
                          bool lineAligned) {
  if (!mediator) return false;
  size_t grain = aligned ? 8 : 4;
  size_t rounded = (itemSize + grain - 1) & ~(grain - 1);
  if (rounded == 0) rounded = grain;
  int classNumber = mediator->GetClassNumber(chunkSize);
  if (mediator->ClassCount() == 0 || mediator->ClassSize(classNumber) != chunkSize) return false;
  size_t header = lineAligned ? (kHeaderSize + kLineSize - 1) & ~(kLineSize - 1) : kHeaderSize;
  if (rounded > UINT8_MAX || chunkSize <= header || (chunkSize - header) / rounded == 0) return false;
  size_t items = (chunkSize - header) / rounded;
  if (items > UINT16_MAX) return false;
  ForgetChunks();  // leaves the list of the mediator it had before, if any
  mediator_ = mediator;
  itemSize_ = rounded;
  itemsPerChunk_ = items;
  classNumber_ = classNumber;
  chunkMask_ = ~uintptr_t(chunkSize - 1);
  headerSize_ = header;
  chain_ = nullptr;
#if VIREO_ASAN
  if (mediator_) mediator_->DropQuarantined(this);  // a pool set up again starts afresh
#endif
  return true;
}

void ChunkAllocator::ForgetChunks() {
  ForgetKeptChunk();
  partialHead_ = nullptr;
  freshItem_ = nullptr;
  freshLeft_ = 0;
  freshChunk_ = nullptr;
  currentFreeCount_ = &zeroCount_;
  currentChunk_ = nullptr;
}

void ChunkAllocator::RemoveFromPartial(PoolChunkHeader* chunk) {
  if (!chunk->inPartialList) return;
  if (chunk->partialPrevious) {
    chunk->partialPrevious->partialNext = chunk->partialNext;
  } else {
    partialHead_ = chunk->partialNext;
  }
  if (chunk->partialNext) chunk->partialNext->partialPrevious = chunk->partialPrevious;
  chunk->partialNext = nullptr;
  chunk->partialPrevious = nullptr;
  chunk->inPartialList = 0;
}

bool ChunkAllocator::TakeNewChunk() {
  auto* chunk = static_cast<PoolChunkHeader*>(mediator_->Alloc(classNumber_));
  if (!chunk) return false;
  // The mediator's two words stay: they still describe the chunk.
  std::memset(&chunk->partialNext, 0, sizeof(PoolChunkHeader) - offsetof(PoolChunkHeader, partialNext));
  chunk->itemSize = static_cast<uint8_t>(itemSize_);
  chunk->chainNext = chain_;
  if (chain_) chain_->chainPrevious = chunk;
  chain_ = chunk;
  freshChunk_ = chunk;
  freshItem_ = reinterpret_cast<char*>(chunk) + headerSize_;
  freshLeft_ = itemsPerChunk_;
#if VIREO_ASAN
  if (mediator_->guarded_) AsanPoison(freshItem_, mediator_->ClassSize(classNumber_) - headerSize_);
#endif
  return true;
}

VIREO_ALLOCATOR_INTERNAL void* ChunkAllocator::AllocFromAnotherChunk() {
  if (!mediator_) return nullptr;
  for (;;) {
    if (freshLeft_ != 0 || *currentFreeCount_ != 0) return AllocItem();
    if (currentChunk_) RemoveFromPartial(currentChunk_);
    currentChunk_ = partialHead_;
    if (currentChunk_) {
      currentFreeCount_ = &currentChunk_->freeCount;
      continue;
    }
    currentFreeCount_ = &zeroCount_;
#if VIREO_ASAN
    // Items held back only for the sanitizer never make the pool take another chunk.
    if (mediator_->FlushQuarantine()) continue;
#endif
    if (!TakeNewChunk()) return nullptr;
  }
}

void ChunkAllocator::AddToPartial(PoolChunkHeader* chunk) {
  chunk->partialPrevious = nullptr;
  chunk->partialNext = partialHead_;
  if (partialHead_) partialHead_->partialPrevious = chunk;
  partialHead_ = chunk;
  chunk->inPartialList = 1;
}

void ChunkAllocator::ChunkEmptied(PoolChunkHeader* chunk) {
  if (!KeepEmpty(chunk)) GiveBack(chunk);
}

// The kept chunk stays where it is (partial list, fresh or current), ready for the next
// allocation. Another chunk that empties while it is still empty goes back.
bool ChunkAllocator::KeepEmpty(PoolChunkHeader* chunk) {
  if (keptChunk_ && IsEmpty(keptChunk_)) return false;
  keptChunk_ = chunk;
  mediator_->ListKeepingPool(this);
  return true;
}

void ChunkAllocator::GiveBack(PoolChunkHeader* chunk) {
  RemoveFromPartial(chunk);
  if (chunk == freshChunk_) {
    freshChunk_ = nullptr;
    freshItem_ = nullptr;
    freshLeft_ = 0;
  }
  if (chunk == currentChunk_) {
    currentChunk_ = nullptr;
    currentFreeCount_ = &zeroCount_;
  }
  if (chunk->chainPrevious) {
    chunk->chainPrevious->chainNext = chunk->chainNext;
  } else {
    chain_ = chunk->chainNext;
  }
  if (chunk->chainNext) chunk->chainNext->chainPrevious = chunk->chainPrevious;
  mediator_->Free(chunk, classNumber_);
}

void ChunkAllocator::GiveBackKeptChunk() {
  PoolChunkHeader* chunk = keptChunk_;
  ForgetKeptChunk();
  if (chunk && IsEmpty(chunk)) GiveBack(chunk);
}

void ChunkAllocator::ForgetKeptChunk() {
  keptChunk_ = nullptr;
  if (keepingListed_) mediator_->UnlistKeepingPool(this);
}

void ChunkAllocator::FreeAll() {
  if (!mediator_) return;
#if VIREO_ASAN
  mediator_->DropQuarantined(this);  // the held items go with their chunks
#endif
  while (chain_) {
    PoolChunkHeader* chunk = chain_;
    chain_ = chunk->chainNext;
    mediator_->Free(chunk, classNumber_);
  }
  ForgetChunks();
}

size_t ChunkAllocator::chunkCount() const {
  size_t count = 0;
  for (const PoolChunkHeader* chunk = chain_; chunk; chunk = chunk->chainNext) ++count;
  return count;
}

#if VIREO_ASAN
// Only the items handed out are addressable: a fresh chunk's items are poisoned when the
// pool takes it, and a freed item from its release until it is handed out again. A freed
// item big enough to carry the links waits in the mediator's queue before it goes back to
// its chunk (ChunkAllocationMediator::QuarantineItem says what that costs).
VIREO_ALLOCATOR_INTERNAL void* ChunkAllocator::AllocGuarded() {
  void* item = AllocItem();
  if (item) AsanUnpoison(item, itemSize_);
  return item;
}

VIREO_ALLOCATOR_INTERNAL void ChunkAllocator::FreeGuarded(void* item) {
  if (!item || !mediator_) return;
  // An item freed twice is reported as the stale access it is.
  if (AsanIsPoisoned(item)) AsanTouch(item);
  AsanPoison(item, itemSize_);
  if (itemSize_ >= ChunkAllocationMediator::kQuarantineLinkSize) {
    mediator_->QuarantineItem(this, item);
  } else {
    FreeItem(item);
  }
}
#endif
