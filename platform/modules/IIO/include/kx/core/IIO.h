// The IO module: byte caches, first-in first-out stores of bytes that grow as data arrives.
#ifndef KX_CORE_IIO_H
#define KX_CORE_IIO_H

#include <stddef.h>

#include "kx/core/IKXModule.h"

namespace kx {
namespace core {

// Where a byte cache takes its memory from, when its creator wants a say.
class IByteCacheAllocator {
 public:
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Free(void* block) = 0;

 protected:
  virtual ~IByteCacheAllocator() {}
};

// Not safe to share between threads without the owner's own lock.
class IByteCache {
 public:
  // Bytes held.
  virtual size_t GetSize() = 0;
  // Appends all the bytes and returns count, or appends nothing and returns 0 when it cannot grow.
  virtual size_t Write(const void* data, size_t count) = 0;
  // Moves up to count bytes from the front into the buffer; returns how many.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual void Clear() = 0;

 protected:
  virtual ~IByteCache() {}
};

class IIO : public IKXModule {
 public:
  // initialCapacity is a hint; a null allocator means the C heap. Null when memory runs out.
  virtual IByteCache* CreateByteCache(size_t initialCapacity, IByteCacheAllocator* allocator) = 0;
  // Null is ignored.
  virtual void DestroyByteCache(IByteCache* cache) = 0;
};

}  // namespace core
}  // namespace kx

#endif
