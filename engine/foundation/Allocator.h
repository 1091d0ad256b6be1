// The engine's allocator interface: every engine allocation goes through an Allocator,
// and blocks of the general-purpose allocators name their owner in a header so that
// AllocatorFree releases them without being told where they came from.
#ifndef VIREO_FOUNDATION_ALLOCATOR_H
#define VIREO_FOUNDATION_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <new>

class Allocator {
 public:
  virtual ~Allocator() {}
  virtual void* Alloc(size_t size) = 0;
  virtual void Free(void* block) = 0;
  // As Alloc, but a refusal is answered with null only: the owner is not told that memory
  // ran out (the player is not halted). For working memory a caller can do without.
  virtual void* AllocQuietly(size_t size) { return Alloc(size); }
  virtual size_t GetFreeMemory() { return 0; }
  virtual size_t GetLargestFree() { return 0; }
  // The default allocator cannot resize: the block comes back unchanged.
  virtual void* ReAlloc(void* block, size_t size) {
    (void)size;
    return block;
  }

  // Engine objects that live in allocator memory are released through their owner.
  static void operator delete(void* block);

 protected:
  Allocator() {}

 private:
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;
};

// The header in front of every block of MemoryAllocator and DynHeapAllocator. Its first
// word names the owning allocator; the header keeps the caller's pointer 8-aligned on
// every word size.
struct AllocatorBlockHeader {
  Allocator* owner;
  uint32_t unused;
};
constexpr size_t kAllocatorHeaderSize = (sizeof(AllocatorBlockHeader) + 7u) & ~size_t(7);

// Null allocator gives null without a call.
void* AllocatorAlloc(Allocator* allocator, size_t size);
// Null is ignored; otherwise the owner named in the block's header frees it.
void AllocatorFree(void* block);

// Constructs a T in a block from the allocator; null when the allocator refuses.
template <class T, class... Args>
T* AllocatorNew(Allocator* allocator, Args&&... args) {
  void* block = AllocatorAlloc(allocator, sizeof(T));
  if (!block) return nullptr;
  return new (block) T(static_cast<Args&&>(args)...);
}

// Destroys an object made by AllocatorNew and gives its block back to its owner.
template <class T>
void AllocatorDelete(T* object) {
  if (!object) return;
  object->~T();
  AllocatorFree(object);
}

// Frees the blocks of every chain (linked through next) of a table of chains and empties it.
template <class T, size_t N>
void AllocatorFreeChains(T* (&chains)[N]) {
  for (T*& chain : chains) {
    for (T* item = chain; item;) {
      T* next = item->next;
      AllocatorFree(item);
      item = next;
    }
    chain = nullptr;
  }
}

#endif
