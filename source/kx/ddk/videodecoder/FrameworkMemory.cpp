// The framework heap and the allocator record. Both put a header before the block; the header
// is as large as the strictest alignment, so the block stays aligned for any type.
#include "FrameworkMemory.h"

#include <stdint.h>
#include <string.h>

#include "kx/core/IKXKernel.h"

namespace kx {
namespace ddk {
namespace videodecoder {

namespace {

// Hands out module memory in two layers. FrameworkMalloc takes kernel blocks and puts a tag in
// front; IAllocator_Malloc puts a second header, holding the allocator's address, in front of
// whatever the record's New returns. Each free function steps back over its own header only, so a
// block must go back through the partner of the call that made it. With 16-byte headers, 100 bytes
// from IAllocator_Malloc over g_mqAllocator become 116 at New and 132 at the kernel.
const size_t kHeaderSize = alignof(max_align_t) > sizeof(void*) ? alignof(max_align_t) : sizeof(void*);

// The framework heap's header says which form allocated the block; the module uses only this one.
const uint32_t kMallocFormTag = 0;

}  // namespace

void* FrameworkMalloc(size_t size) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  // The last test stops the sum from wrapping: with a 16-byte header, a size of SIZE_MAX - 15
  // would ask the kernel for 0 bytes.
  if (kernel == nullptr || size == 0 || size > SIZE_MAX - kHeaderSize) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(kernel->Alloc(size + kHeaderSize, __FILE__, __LINE__));
  if (raw == nullptr) return nullptr;
  memcpy(raw, &kMallocFormTag, sizeof kMallocFormTag);
  return raw + kHeaderSize;
}

void FrameworkFree(void* block) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  // Without a kernel there is nowhere to return the block, so nothing is freed.
  if (block == nullptr || kernel == nullptr) return;
  kernel->Free(static_cast<uint8_t*>(block) - kHeaderSize);
}

}  // namespace videodecoder
}  // namespace ddk
}  // namespace kx

namespace {

using kx::ddk::videodecoder::FrameworkFree;
using kx::ddk::videodecoder::FrameworkMalloc;

const size_t kAllocatorHeaderSize = alignof(max_align_t) > sizeof(IAllocator*) ? alignof(max_align_t)
                                                                               : sizeof(IAllocator*);

void* HeapNew(IAllocator*, size_t size) { return FrameworkMalloc(size); }

void* HeapZeroNew(IAllocator*, size_t size) {
  void* block = FrameworkMalloc(size);
  return block == nullptr ? nullptr : kx::ddk::videodecoder::GlintMemSet(block, 0, size);
}

void HeapDelete(IAllocator*, void* block) { FrameworkFree(block); }

}  // namespace

const IAllocator g_mqAllocator = {HeapNew, HeapZeroNew, HeapDelete};

// A size of 0 still reaches New as a request for the header alone, so unlike FrameworkMalloc it
// can yield a block.
void* IAllocator_Malloc(IAllocator* allocator, size_t size) {
  if (allocator == nullptr || size > SIZE_MAX - kAllocatorHeaderSize) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(allocator->New(allocator, size + kAllocatorHeaderSize));
  if (raw == nullptr) return nullptr;
  // Only the address is stored, so the allocator record must stay alive and in place until the
  // last of its blocks is freed.
  memcpy(raw, &allocator, sizeof allocator);
  return raw + kAllocatorHeaderSize;
}

void IAllocator_Free(void* block) {
  if (block == nullptr) return;
  uint8_t* raw = static_cast<uint8_t*>(block) - kAllocatorHeaderSize;
  IAllocator* allocator = nullptr;
  memcpy(&allocator, raw, sizeof allocator);
  // Delete receives raw, the address New returned, and not the caller's pointer, which lies one
  // header further on.
  allocator->Delete(allocator, raw);
}

// The regions must not overlap, as with memcpy.
void* kx::ddk::videodecoder::GlintMemCpy(void* destination, const void* source, size_t length) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel == nullptr) return memcpy(destination, source, length);
  return kernel->MemCpy(destination, source, length);
}

void* kx::ddk::videodecoder::GlintMemSet(void* destination, int value, size_t length) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (kernel == nullptr) return memset(destination, value, length);
  return kernel->MemSet(destination, value, length);
}
