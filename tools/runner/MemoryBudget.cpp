// Each block carries its size in a header in front of it, so that freeing gives it back.
#include "MemoryBudget.h"

#include <stdlib.h>

namespace runner {

namespace {

// Keeps the block after the header as aligned as malloc's own.
constexpr size_t kHeader = alignof(max_align_t);

uint32_t Clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value); }

}  // namespace

void* MemoryBudget::Alloc(size_t size, const char* source, int32_t line) {
  (void)source;
  (void)line;
  std::lock_guard<std::mutex> guard(m_lock);
  if (size > m_limit || m_used + size > m_limit) {
    const uint64_t need = size > UINT64_MAX - m_used ? UINT64_MAX : m_used + size;
    if (need > m_refusedNeed) m_refusedNeed = need;
    return nullptr;
  }
  unsigned char* raw = static_cast<unsigned char*>(malloc(kHeader + size));
  if (raw == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(raw) = size;
  m_used += size;
  return raw + kHeader;
}

void MemoryBudget::Free(void* block, const char* source, int32_t line) {
  (void)source;
  (void)line;
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  const size_t size = *reinterpret_cast<size_t*>(raw);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_used -= size;
  }
  free(raw);
}

uint32_t MemoryBudget::GetUsedBytes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return Clamp32(m_used);
}

uint64_t MemoryBudget::LargestRefusedNeed() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_refusedNeed;
}

uint32_t MemoryBudget::GetLimitBytes() { return Clamp32(m_limit); }

}  // namespace runner
