// A growable stack on the player's allocator: the XML tree walks keep their place here
// instead of on the native stack, so a deeply nested document cannot overflow it.
#ifndef VIREO_CORE_NATIVES_XMLWORKLIST_H
#define VIREO_CORE_NATIVES_XMLWORKLIST_H

#include "foundation/Allocator.h"

#include <cstdint>
#include <cstring>

template <typename T>
class XMLWorkList {
 public:
  explicit XMLWorkList(Allocator* allocator) : allocator_(allocator) {}
  ~XMLWorkList() {
    if (items_) allocator_->Free(items_);
  }
  // False when the list could not grow.
  bool Push(const T& item) {
    if (count_ == capacity_ && !Grow()) return false;
    items_[count_++] = item;
    return true;
  }
  T Pop() { return items_[--count_]; }
  T& Top() { return items_[count_ - 1]; }
  bool Empty() const { return count_ == 0; }

 private:
  bool Grow() {
    const int32_t capacity = capacity_ ? capacity_ * 2 : 64;
    auto* items = static_cast<T*>(allocator_->Alloc(sizeof(T) * size_t(capacity)));
    if (!items) return false;
    if (items_) {
      std::memcpy(static_cast<void*>(items), items_, sizeof(T) * size_t(count_));
      allocator_->Free(items_);
    }
    items_ = items;
    capacity_ = capacity;
    return true;
  }

  Allocator* allocator_;
  T* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;

  XMLWorkList(const XMLWorkList&) = delete;
  XMLWorkList& operator=(const XMLWorkList&) = delete;
};

#endif
