// GrowableArray: the engine's typed array that grows in memory from an Allocator. Growing may
// be refused at any time; an operation that needs more room then answers false and leaves the
// array exactly as it was. Elements are moved as bytes, so only trivially copyable types fit.
#ifndef VIREO_FOUNDATION_GROWABLEARRAY_H
#define VIREO_FOUNDATION_GROWABLEARRAY_H

#include "foundation/Allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "GrowableArray moves its elements as bytes");

 public:
  static constexpr int32_t kFirstCapacity = 4;

  explicit GrowableArray(Allocator* allocator, int32_t firstCapacity = kFirstCapacity)
      : allocator_(allocator), firstCapacity_(firstCapacity > 0 ? firstCapacity : 1) {}
  ~GrowableArray() { Free(); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  T& operator[](int32_t index) { return items_[index]; }
  const T& operator[](int32_t index) const { return items_[index]; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

  // Room for at least capacity elements; growing takes exactly that many.
  bool Reserve(int32_t capacity) {
    if (capacity <= capacity_) return true;
    if (uint64_t(capacity) > SIZE_MAX / sizeof(T)) return false;
    T* larger = static_cast<T*>(AllocatorAlloc(allocator_, size_t(capacity) * sizeof(T)));
    if (!larger) return false;
    if (count_) std::memcpy(static_cast<void*>(larger), items_, size_t(count_) * sizeof(T));
    if (items_) allocator_->Free(items_);
    items_ = larger;
    capacity_ = capacity;
    return true;
  }
  // Room for more elements after the ones held: the first growth takes the first capacity,
  // each later one at least doubles the room.
  bool MakeRoomFor(int32_t more) {
    if (more < 0 || more > INT32_MAX - count_) return false;
    const int32_t needed = count_ + more;
    if (needed <= capacity_) return true;
    int64_t grown = capacity_ ? int64_t(capacity_) * 2 : firstCapacity_;
    if (grown < needed) grown = needed;
    if (grown > INT32_MAX) grown = needed;
    return Reserve(int32_t(grown));
  }

  bool Append(const T& item) { return Insert(count_, &item, 1); }
  bool Append(const T* items, int32_t n) { return Insert(count_, items, n); }
  bool Insert(int32_t at, const T& item) { return Insert(at, &item, 1); }
  // n elements at index at (0..count); false for a position outside the array. The elements
  // must not come from this array, whose room may move.
  bool Insert(int32_t at, const T* items, int32_t n) {
    if (at < 0 || at > count_ || n < 0) return false;
    if (n == 0) return true;
    if (!MakeRoomFor(n)) return false;
    std::memmove(static_cast<void*>(items_ + at + n), items_ + at, size_t(count_ - at) * sizeof(T));
    std::memcpy(static_cast<void*>(items_ + at), items, size_t(n) * sizeof(T));
    count_ += n;
    return true;
  }

  // Removes n elements from index at on, as far as the array reaches.
  void Remove(int32_t at, int32_t n = 1) {
    if (at < 0 || at >= count_ || n <= 0) return;
    if (n > count_ - at) n = count_ - at;
    std::memmove(static_cast<void*>(items_ + at), items_ + at + n, size_t(count_ - at - n) * sizeof(T));
    count_ -= n;
  }

  // Forgets the elements; the room stays for the next ones.
  void Clear() { count_ = 0; }
  // Gives the room back to the allocator.
  void Free() {
    if (items_) allocator_->Free(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Hands the room over to the caller, who frees it through the allocator; the array is empty.
  T* Release() {
    T* items = items_;
    items_ = nullptr;
    count_ = capacity_ = 0;
    return items;
  }

 private:
  Allocator* allocator_;
  T* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t firstCapacity_;
};

#endif
