// The framework's tagged heap: every block comes from the kernel's memory with an 8-byte header
// whose second word says which form allocated it.
#ifndef VIREO_HOST_KXMEMORY_H
#define VIREO_HOST_KXMEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <new>

// Selector types: they choose the form of a tagged allocation.
struct KXMem_Selector_KX_NEW_DELETE {};
struct KXMem_Selector_KX_VECTOR_NEW_DELETE {};
struct KXMem_Selector_KX_MALLOC_FREE {};

namespace glint {

const size_t kKXMemHeaderSize = 8;

// Header word 1 of each form: 1 for the plain form, 0 for the malloc form, the element count for
// the vector form.
const uint32_t kKXMemTagPlain = 1;
const uint32_t kKXMemTagMalloc = 0;

// Null for a size of 0, for a size the header cannot be added to, or when the kernel refuses.
void* KXMemAlloc(size_t size, const char* source, int32_t line, uint32_t tag);
void* KXMemAllocVector(size_t count, size_t elementSize, const char* source, int32_t line);
// Null is ignored.
void KXMemFree(void* block);
// The form tag of a live block.
uint32_t KXMemTag(const void* block);

inline void* KXMalloc(size_t size, const char* source, int32_t line) {
  return KXMemAlloc(size, source, line, kKXMemTagMalloc);
}

}  // namespace glint

// The tagged operator new: null on failure, in which case no constructor runs.
inline void* operator new(size_t size, const char* source, int line, KXMem_Selector_KX_NEW_DELETE) noexcept {
  return glint::KXMemAlloc(size, source, line, glint::kKXMemTagPlain);
}
inline void operator delete(void* block, const char*, int, KXMem_Selector_KX_NEW_DELETE) noexcept {
  glint::KXMemFree(block);
}

// Allocates an object of the module with the tagged plain form.
#define KX_NEW new (__FILE__, __LINE__, KXMem_Selector_KX_NEW_DELETE())
#define KX_MALLOC(size) glint::KXMalloc((size), __FILE__, __LINE__)

namespace glint {

// Runs the destructor and frees the block of an object made with KX_NEW; null is ignored.
template <typename T>
void KXDelete(T* object) {
  if (object == nullptr) return;
  object->~T();
  KXMemFree(object);
}

}  // namespace glint

#endif
