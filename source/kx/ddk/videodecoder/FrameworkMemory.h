// Memory of the decoder module: the framework heap over the kernel, the allocator record that
// the decoders and codec kits share, and the kernel's memory helpers.
#ifndef VIREO_VIDEODECODER_FRAMEWORKMEMORY_H
#define VIREO_VIDEODECODER_FRAMEWORKMEMORY_H

#include <stddef.h>

namespace kx {
namespace ddk {
namespace videodecoder {

// Blocks from the kernel's memory, aligned for any type; null when the kernel refuses or the
// module has no kernel yet.
void* FrameworkMalloc(size_t size);
void FrameworkFree(void* block);

// Objects of the module live on the framework heap; a failed allocation yields null.
class FrameworkObject {
 public:
  static void* operator new(size_t size) noexcept { return FrameworkMalloc(size); }
  static void operator delete(void* block) { FrameworkFree(block); }
};

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

// The allocator record handed to the codecs.
struct IAllocator {
  void* (*New)(IAllocator* allocator, size_t size);
  void* (*ZeroNew)(IAllocator* allocator, size_t size);
  void (*Delete)(IAllocator* allocator, void* block);
};

// New and ZeroNew over the framework heap; Delete ignores null.
extern const IAllocator g_mqAllocator;

// A block that remembers its allocator, so IAllocator_Free needs only the block.
void* IAllocator_Malloc(IAllocator* allocator, size_t size);
void IAllocator_Free(void* block);

namespace kx {
namespace ddk {
namespace videodecoder {

// The kernel's copy and fill (plain memcpy and memset before a kernel is given). Inside the
// module's namespace: the engine has helpers of the same name.
void* GlintMemCpy(void* destination, const void* source, size_t length);
void* GlintMemSet(void* destination, int value, size_t length);

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

#endif
