// The socket's outgoing ring buffer.
#include "net/socket/NetSocketQueue.h"

#include "foundation/Allocator.h"

#include <cstring>

// Keeps outgoing bytes in a ring between a read and a write index, which Insert advances and
// Remove follows. Equal indexes mean empty, so at least one byte stays unused. GetPtrs shows the
// bytes without consuming them; a caller sends them and then calls Remove.
NetSocketQueue::NetSocketQueue(Allocator* allocator, uint32_t capacity) : allocator_(allocator) {
  if (!allocator_ || capacity == 0) return;
  buffer_ = static_cast<uint8_t*>(AllocatorAlloc(allocator_, capacity));
  if (buffer_) capacity_ = capacity;
}

NetSocketQueue::~NetSocketQueue() { AllocatorFree(buffer_); }

bool NetSocketQueue::Expand(uint32_t n) {
  const uint32_t queued = Count();
  // Sizes are checked before they are added: a queue may not pass 4 GB.
  if (n > UINT32_MAX - capacity_) return false;
  uint32_t capacity = capacity_ + n;
  // At least doubles while that fits in 32 bits: 100 bytes onto 2000 in a 2048 ring gives 4096,
  // not 2148.
  if (capacity_ <= UINT32_MAX / 2 && capacity < capacity_ * 2) capacity = capacity_ * 2;
  auto* buffer = static_cast<uint8_t*>(AllocatorAlloc(allocator_, capacity));
  if (!buffer) return false;
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
  uint32_t firstLength = 0;
  uint32_t secondLength = 0;
  GetPtrs(&first, &firstLength, &second, &secondLength);
  if (firstLength) std::memcpy(buffer, first, firstLength);
  if (secondLength) std::memcpy(buffer + firstLength, second, secondLength);
  AllocatorFree(buffer_);
  buffer_ = buffer;
  capacity_ = capacity;
  // The copy above joined both pieces at the start of the new buffer, so the old indexes no longer
  // apply.
  read_ = 0;
  write_ = queued;
  return true;
}

bool NetSocketQueue::Insert(const uint8_t* bytes, uint32_t n) {
  if (!buffer_) return false;
  if (n == 0) return true;
  if (!bytes) return false;
  // The ring is never let fill completely: a full ring would look empty.
  if (uint64_t(Count()) + n >= capacity_ && !Expand(n)) return false;
  const uint32_t toEnd = capacity_ - write_;
  const uint32_t head = n < toEnd ? n : toEnd;
  std::memcpy(buffer_ + write_, bytes, head);
  if (n > head) std::memcpy(buffer_, bytes + head, n - head);
  // With capacity 8, write index 6 and 3 bytes, two go to the end, one to the start, and the index
  // becomes 1.
  write_ = n > head ? n - head : write_ + head;
  if (write_ == capacity_) write_ = 0;
  return true;
}

void NetSocketQueue::GetPtrs(const uint8_t** first, uint32_t* firstLength, const uint8_t** second,
                             uint32_t* secondLength) const {
  *first = nullptr;
  *second = nullptr;
  *firstLength = 0;
  *secondLength = 0;
  if (Empty()) return;
  *first = buffer_ + read_;
  if (write_ > read_) {
    *firstLength = write_ - read_;
    return;
  }
  *firstLength = capacity_ - read_;
  // The bytes end exactly at the buffer's end, so the second piece stays null and FlushOutput
  // sends without joining.
  if (write_ == 0) return;
  *second = buffer_;
  *secondLength = write_;
}

bool NetSocketQueue::Remove(uint32_t n) {
  const uint32_t queued = Count();
  if (n > queued) return false;
  // Starting over at 0 keeps later bytes in one piece. It also returns before the modulo below
  // when there is no buffer and the capacity is 0.
  if (n == queued) {
    read_ = 0;
    write_ = 0;
    return true;
  }
  read_ = uint32_t((uint64_t(read_) + n) % capacity_);
  return true;
}
