// AllocatorAlloc and AllocatorFree: allocation by allocator, release by block header.
#include "foundation/Allocator.h"

void* AllocatorAlloc(Allocator* allocator, size_t size) {
  if (!allocator) return nullptr;
  return allocator->Alloc(size);
}

void AllocatorFree(void* block) {
  if (!block) return;
  auto* header = reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize);
  header->owner->Free(block);
}

void Allocator::operator delete(void* block) { AllocatorFree(block); }
