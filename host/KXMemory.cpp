// The tagged heap over the kernel's memory.
#include "KXMemory.h"

#include <string.h>

#include "kx/core/IKXKernel.h"

namespace glint {

namespace {

// The tag sits in header word 1 (bytes 4 to 7); word 0 is left as the kernel gives it.
const size_t kTagOffset = 4;

// Stamps the tag and steps past the header: a kernel block at address p holds its tag in p+4 to
// p+7, and the caller gets p+8. A refused allocation stays null instead of turning into a small
// non-null address.
void* TagBlock(void* raw, uint32_t tag) {
  if (raw == nullptr) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(raw);
  memcpy(bytes + kTagOffset, &tag, sizeof tag);
  return bytes + kKXMemHeaderSize;
}

}  // namespace

void* KXMemAlloc(size_t size, const char* source, int32_t line, uint32_t tag) {
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  if (size == 0 || size > SIZE_MAX - kKXMemHeaderSize || kernel == nullptr) return nullptr;
  return TagBlock(kernel->Alloc(size + kKXMemHeaderSize, source, line), tag);
}

void* KXMemAllocVector(size_t count, size_t elementSize, const char* source, int32_t line) {
  if (count == 0 || elementSize == 0 || count > UINT32_MAX) return nullptr;
  // Dividing instead of multiplying keeps the check itself from overflowing, so the product below
  // still leaves room for the header.
  if (count > (SIZE_MAX - kKXMemHeaderSize) / elementSize) return nullptr;
  return KXMemAlloc(count * elementSize, source, line, static_cast<uint32_t>(count));
}

void KXMemFree(void* block) {
  if (block == nullptr) return;
  kx::core::IKXKernel* kernel = kx::core::IKXKernel::GetKernel();
  // The kernel handed out the raw start of the block, so the header offset that TagBlock added
  // comes off again.
  if (kernel != nullptr) kernel->Free(static_cast<uint8_t*>(block) - kKXMemHeaderSize);
}

uint32_t KXMemTag(const void* block) {
  uint32_t tag = 0;
  memcpy(&tag, static_cast<const uint8_t*>(block) - kKXMemHeaderSize + kTagOffset, sizeof tag);
  return tag;
}

}  // namespace glint
