// The buffer ring of streamed loads: one slot more than buffers, so a full ring and an
// empty one are told apart by the indexes alone.
#include "core/stream/TeleStreamHttpBufferInfo.h"

// Keeps a fixed set of equal buffers and a circular list of the free ones. Configure allocates
// both and lists every buffer as free, Take removes one at the read index, and Give puts one back
// at the write index, so buffers are reused in the order they return.
TeleStreamHttpBufferInfo::~TeleStreamHttpBufferInfo() { Release(); }

void TeleStreamHttpBufferInfo::Release() {
  AllocatorFree(ring);
  ring = nullptr;
  if (buffers) {
    // The loop needs the old count, so count is zeroed only afterwards.
    for (int32_t i = 0; i < count - 1; ++i) AllocatorFree(buffers[i]);
  }
  AllocatorFree(buffers);
  buffers = nullptr;
  count = 0;
  bufferSize = 0;
  readIndex = 0;
  writeIndex = 0;
  firstBuffer = nullptr;
  pendingRequest = nullptr;
}

bool TeleStreamHttpBufferInfo::Configure(Allocator* allocator, int32_t size, int32_t slots) {
  Release();
  if (!allocator || size <= 0 || slots < 2) return false;
  ring = static_cast<uint8_t**>(AllocatorAlloc(allocator, sizeof(uint8_t*) * size_t(slots)));
  buffers = static_cast<uint8_t**>(AllocatorAlloc(allocator, sizeof(uint8_t*) * size_t(slots - 1)));
  count = slots;
  bufferSize = size;
  if (!ring || !buffers) {
    if (buffers) {
      for (int32_t i = 0; i < slots - 1; ++i) buffers[i] = nullptr;
    }
    Release();
    return false;
  }
  for (int32_t i = 0; i < slots; ++i) ring[i] = nullptr;
  for (int32_t i = 0; i < slots - 1; ++i) buffers[i] = nullptr;
  for (int32_t i = 0; i < slots - 1; ++i) {
    buffers[i] = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(size)));
    if (!buffers[i]) {
      Release();
      return false;
    }
    ring[i] = buffers[i];
  }
  readIndex = 0;
  // With 4 slots, buffers fill slots 0 to 2 and the write index is 3; a Give now would move it to
  // 0, the read index, and is refused.
  writeIndex = slots - 1;
  return true;
}

uint8_t* TeleStreamHttpBufferInfo::Take() {
  if (!ring || Empty()) return nullptr;
  uint8_t* buffer = ring[readIndex];
  ring[readIndex] = nullptr;
  readIndex = (readIndex + 1) % count;
  return buffer;
}

bool TeleStreamHttpBufferInfo::Owns(const uint8_t* buffer) const {
  if (!buffer || !buffers) return false;
  for (int32_t i = 0; i < count - 1; ++i) {
    if (buffers[i] == buffer) return true;
  }
  return false;
}

bool TeleStreamHttpBufferInfo::Give(uint8_t* buffer) {
  if (!ring || !Owns(buffer) || (writeIndex + 1) % count == readIndex) return false;
  // Walks the free slots, wrapping at the end. A buffer listed twice would be handed out twice by
  // Take.
  for (int32_t i = readIndex; i != writeIndex; i = (i + 1) % count) {
    if (ring[i] == buffer) return false;  // already free
  }
  ring[writeIndex] = buffer;
  writeIndex = (writeIndex + 1) % count;
  return true;
}
