// MemoryAllocator: arena blocks with the owner header in front.
#include "foundation/MemoryAllocator.h"

namespace {

// A request that cannot carry its header saturates, so the arena refuses it the usual way
// (and reports it to its out-of-memory handler).
size_t WithHeader(size_t size) {
  return size > ~size_t(0) - kAllocatorHeaderSize ? ~size_t(0) : size + kAllocatorHeaderSize;
}

}  // namespace

void* MemoryAllocator::Stamp(void* arenaBlock) {
  if (!arenaBlock) return nullptr;
  static_cast<AllocatorBlockHeader*>(arenaBlock)->owner = this;
  return static_cast<char*>(arenaBlock) + kAllocatorHeaderSize;
}

void* MemoryAllocator::Alloc(size_t size) { return Stamp(public_mALLOc(arena_, WithHeader(size))); }

void* MemoryAllocator::AllocQuietly(size_t size) {
  if (!arena_) return nullptr;
  const DlAllocFailHandler handler = arena_->failHandler;
  void* const userData = arena_->failUserData;
  dlSetAllocFailHandler(arena_, nullptr, nullptr);
  void* block = Alloc(size);
  dlSetAllocFailHandler(arena_, handler, userData);
  return block;
}

void MemoryAllocator::Free(void* block) {
  if (!block) return;
  public_fREe(arena_, static_cast<char*>(block) - kAllocatorHeaderSize);
}

void* MemoryAllocator::ReAlloc(void* block, size_t size) {
  if (!block) return nullptr;
  return Stamp(public_rEALLOc(arena_, static_cast<char*>(block) - kAllocatorHeaderSize, WithHeader(size)));
}

size_t MemoryAllocator::GetFreeMemory() { return dlGetAvailableMemory(arena_); }

size_t MemoryAllocator::GetLargestFree() { return dlGetAvailableMemory(arena_); }
