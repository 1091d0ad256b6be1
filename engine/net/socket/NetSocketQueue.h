// The bytes a socket still has to write: a ring buffer that grows instead of refusing, so
// content can queue while the connection is being made or the host is busy.
#ifndef VIREO_NET_NETSOCKETQUEUE_H
#define VIREO_NET_NETSOCKETQUEUE_H

#include <cstdint>

class Allocator;

class NetSocketQueue {
 public:
  static constexpr uint32_t kInitialCapacity = 2048;

  // Without an allocator or memory the queue has no buffer and refuses every insert.
  explicit NetSocketQueue(Allocator* allocator, uint32_t capacity = kInitialCapacity);
  ~NetSocketQueue();
  NetSocketQueue(const NetSocketQueue&) = delete;
  NetSocketQueue& operator=(const NetSocketQueue&) = delete;

  // Appends n bytes, growing first when they would fill the ring; false without memory
  // (nothing is queued then).
  bool Insert(const uint8_t* bytes, uint32_t n);
  // The queued bytes as one or two pieces in order; the second is empty (null, 0) when the
  // bytes do not wrap. Both are empty for an empty queue.
  void GetPtrs(const uint8_t** first, uint32_t* firstLength, const uint8_t** second, uint32_t* secondLength) const;
  // Drops the first n bytes; false when fewer are queued.
  bool Remove(uint32_t n);

  uint32_t Count() const { return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_; }
  bool Empty() const { return read_ == write_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  bool Expand(uint32_t n);

  Allocator* allocator_;
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

#endif
