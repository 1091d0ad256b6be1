// The growable memory byte source.
#include "media/MemIO.h"

#include "foundation/Allocator.h"

#include <cstring>

// Holds bytes that Append adds at the end while Read and Seek move a separate position. A full
// buffer is replaced by a larger copy, so pointers from Data() do not survive growth.
MemIO::~MemIO() { Close(); }

bool MemIO::Open(Allocator* allocator) {
  if (allocator) {
    auto* first = static_cast<uint8_t*>(AllocatorAlloc(allocator, kInitialCapacity));
    if (!first) return false;
    // The old buffer goes only after the new one exists, so a failed Open leaves the old contents.
    AllocatorFree(buffer);
    buffer = first;
    capacity = kInitialCapacity;
    size = 0;
    position = 0;
  }
  lockPosition = 0;
  isOpen = 1;
  return true;
}

void MemIO::Close() {
  AllocatorFree(buffer);
  buffer = nullptr;
  size = capacity = position = 0;
  isOpen = 0;
}

int64_t MemIO::Seek(int64_t offset, uint8_t origin) {
  if (!buffer) return -1;
  int64_t target = position;
  if (origin == kSeekFromStart) target = offset;
  if (origin == kSeekFromCurrent) target = int64_t(position) + offset;
  if (origin == kSeekFromEnd) target = int64_t(size) + offset;
  if (target < 0 || target > size) return -1;
  position = int32_t(target);
  return position;
}

int32_t MemIO::Read(void* dst, int32_t n) {
  // A read is all or nothing: 20 bytes wanted with 10 left returns 0 and moves nothing.
  if (!buffer || n < 0 || int64_t(position) + n > size) return 0;
  if (n > 0) std::memcpy(dst, buffer + position, size_t(n));
  position += n;
  return n;
}

// From 8192, a need of 20000 gives 32768. Doubling last happens at 262144, giving 524288; the next
// step is 626688.
int64_t MemIO::GrownCapacity(int64_t current, int64_t needed) {
  int64_t grown = current > 0 ? current : kInitialCapacity;
  while (grown < needed) grown = grown <= kLastDoubledCapacity ? grown * 2 : grown + kGrowthStep;
  return grown > INT32_MAX ? -1 : grown;
}

int32_t MemIO::Append(Allocator* allocator, const void* src, int32_t n) {
  if (n < 0) return 0;
  int64_t needed = int64_t(size) + n;
  if (needed > capacity) {
    int64_t grown = GrownCapacity(capacity, needed);
    if (grown < 0) return 0;
    auto* larger = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(grown)));
    if (!larger) return 0;
    if (size > 0) std::memcpy(larger, buffer, size_t(size));
    AllocatorFree(buffer);
    buffer = larger;
    capacity = int32_t(grown);
  }
  if (n > 0) std::memcpy(buffer + size, src, size_t(n));
  size += n;
  return n;
}
