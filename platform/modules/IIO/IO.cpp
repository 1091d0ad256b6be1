// IIO: byte caches kept as ring buffers that double when a write does not fit.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "ModuleKernel.h"
#include "kx/core/IIO.h"

namespace vireo_platform {
namespace {

using namespace kx::core;

// Stores bytes first-in first-out in one ring buffer, where m_head marks the oldest byte and
// m_size the number held, so the held bytes may wrap past the end. Write appends after them and
// grows the buffer through Reserve when they do not fit; Read takes from the head. CopyOut
// straightens the wrapped bytes for both Read and growth. The memory comes from the caller's
// allocator or the C heap, and the module object only creates and destroys these caches.
class RingByteCache final : public IByteCache {
 public:
  explicit RingByteCache(IByteCacheAllocator* allocator) : m_allocator(allocator) {}
  ~RingByteCache() override { Release(m_buffer); }

  bool Reserve(size_t capacity) {
    if (capacity <= m_capacity) return true;
    uint8_t* grown = static_cast<uint8_t*>(Obtain(capacity));
    if (grown == nullptr) return false;
    size_t held = m_size;
    // The copy has to come before the release and the new m_capacity and m_head, as it finds the
    // bytes through the old ones. They land in order from offset 0. A failed allocation returns
    // earlier and leaves the cache untouched.
    CopyOut(grown, held);
    Release(m_buffer);
    m_buffer = grown;
    m_capacity = capacity;
    m_head = 0;
    m_size = held;
    return true;
  }

  size_t GetSize() override { return m_size; }

  size_t Write(const void* data, size_t count) override {
    if (data == nullptr || count == 0) return 0;
    if (count > SIZE_MAX - m_size) return 0;
    size_t needed = m_size + count;
    if (needed > m_capacity) {
      // Doubles until the bytes fit: capacity 8 holding 6 and taking 7 more needs 13 and grows to
      // 16. Where doubling would overflow, the exact need is used.
      size_t capacity = m_capacity != 0 ? m_capacity : 1;
      while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
      if (!Reserve(capacity)) return 0;
    }
    // Capacity is at least 1 here, since count is not zero. With capacity 16, head 10 and 4 bytes
    // held, tail is 14; a write of 5 puts 2 bytes there and 3 at the start.
    size_t tail = (m_head + m_size) % m_capacity;
    size_t first = count < m_capacity - tail ? count : m_capacity - tail;
    memcpy(m_buffer + tail, data, first);
    memcpy(m_buffer, static_cast<const uint8_t*>(data) + first, count - first);
    m_size += count;
    return count;
  }

  size_t Read(void* buffer, size_t count) override {
    if (buffer == nullptr) return 0;
    size_t moved = count < m_size ? count : m_size;
    CopyOut(static_cast<uint8_t*>(buffer), moved);
    // An empty cache may have no buffer and a capacity of 0, so the modulo is taken only when
    // something moved.
    if (moved != 0) m_head = (m_head + moved) % m_capacity;
    m_size -= moved;
    return moved;
  }

  // The buffer and its capacity are kept for later writes.
  void Clear() override {
    m_head = 0;
    m_size = 0;
  }

 private:
  // Copies the first count bytes held, in order, without taking them.
  void CopyOut(uint8_t* destination, size_t count) {
    if (count == 0) return;
    size_t first = count < m_capacity - m_head ? count : m_capacity - m_head;
    memcpy(destination, m_buffer + m_head, first);
    memcpy(destination + first, m_buffer, count - first);
  }

  void* Obtain(size_t bytes) { return m_allocator != nullptr ? m_allocator->Allocate(bytes) : malloc(bytes); }

  void Release(void* block) {
    if (block == nullptr) return;
    if (m_allocator != nullptr)
      m_allocator->Free(block);
    else
      free(block);
  }

  // Not owned. It must outlive the cache, whose destructor returns the buffer to it.
  IByteCacheAllocator* m_allocator;
  uint8_t* m_buffer = nullptr;
  size_t m_capacity = 0;
  size_t m_head = 0;
  size_t m_size = 0;
};

class ByteCacheIO final : public IIO {
 public:
  IByteCache* CreateByteCache(size_t initialCapacity, IByteCacheAllocator* allocator) override {
    RingByteCache* cache = new (std::nothrow) RingByteCache(allocator);
    if (cache == nullptr) return nullptr;
    // A capacity of 0 succeeds without allocating; the first Write then obtains the buffer.
    if (!cache->Reserve(initialCapacity)) {
      delete cache;
      return nullptr;
    }
    return cache;
  }

  // The cast is unchecked, so the cache must be one that CreateByteCache returned.
  void DestroyByteCache(IByteCache* cache) override { delete static_cast<RingByteCache*>(cache); }
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IIO_ModuleLoad() {
  return new (std::nothrow) vireo_platform::ByteCacheIO();
}

KX_MODULE_EXPORT void IKXModule_IIO_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
