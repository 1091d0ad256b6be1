// Growth, slot reuse and record storage of the engine's growable arrays.
#include "foundation/PtrArray.h"

#include "foundation/Allocator.h"

#include <climits>
#include <cstring>

namespace {

// 16 when empty, else 2n + 4; 0 when the next capacity would not fit an int.
int NextCapacity(int capacity) {
  if (capacity == 0) return 16;
  if (capacity > (INT_MAX - 4) / 2) return 0;
  return 2 * capacity + 4;
}

// A zeroed block of count elements holding the first keep elements of old; null on failure.
void* GrowBlock(Allocator* allocator, const void* old, size_t elementSize, int keep, int count) {
  if (!allocator || count <= 0 || elementSize == 0 || size_t(count) > SIZE_MAX / elementSize) return nullptr;
  size_t bytes = size_t(count) * elementSize;
  void* block = AllocatorAlloc(allocator, bytes);
  if (!block) return nullptr;
  size_t kept = size_t(keep) * elementSize;
  if (kept) std::memcpy(block, old, kept);
  std::memset(static_cast<char*>(block) + kept, 0, bytes - kept);
  return block;
}

}  // namespace

bool PtrArray::Grow() {
  int capacity = NextCapacity(capacity_);
  void* block = GrowBlock(allocator_, items_, sizeof(void*), top_, capacity);
  if (!block) return false;
  // Freed through the array's own allocator: a small-block allocator's items carry no header.
  if (items_) allocator_->Free(items_);
  items_ = static_cast<void**>(block);
  capacity_ = capacity;
  return true;
}

bool PtrArray::AppendPtr(void* p) {
  if (top_ >= capacity_ && !Grow()) return false;
  items_[top_] = p;
  if (firstEmpty_ == top_) ++firstEmpty_;
  ++top_;
  return true;
}

bool PtrArray::InsertPtr(void* p) {
  if (firstEmpty_ >= top_) return AppendPtr(p);
  items_[firstEmpty_] = p;
  firstEmpty_ = FindNextEmptySlot(firstEmpty_);
  return true;
}

void PtrArray::SetPtr(int index, void* p) {
  if (index < 0 || index >= top_) return;
  items_[index] = p;
  if (index == firstEmpty_) firstEmpty_ = FindNextEmptySlot(index);
}

int PtrArray::Find(const void* p) const {
  for (int i = 0; i < top_; ++i) {
    if (items_[i] == p) return i;
  }
  return -1;
}

bool PtrArray::RemovePtr(const void* p) {
  int index = p ? Find(p) : -1;
  if (index < 0) return false;
  items_[index] = nullptr;
  if (index == top_ - 1) --top_;
  if (index < firstEmpty_) firstEmpty_ = index;
  return true;
}

int PtrArray::FindNextEmptySlot(int from) const {
  int i = from < 0 ? 0 : from;
  while (i < top_ && items_[i]) ++i;
  return i < top_ ? i : top_;
}

void PtrArray::Clear() {
  if (items_) allocator_->Free(items_);
  items_ = nullptr;
  capacity_ = 0;
  top_ = 0;
  firstEmpty_ = 0;
}

StructArray::StructArray(Allocator* allocator, size_t elementSize, int initialCapacity)
    : allocator_(allocator),
      elementSize_(elementSize > SIZE_MAX - 3 ? 0 : (elementSize + 3) & ~size_t(3)),
      recordSize_(elementSize_ ? elementSize : 0) {
  if (initialCapacity > 0) Reserve(initialCapacity);
}

bool StructArray::Reserve(int capacity) {
  void* block = GrowBlock(allocator_, data_, elementSize_, count_, capacity);
  if (!block) return false;
  if (data_) allocator_->Free(data_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

void* StructArray::Append() {
  if (count_ >= capacity_) {
    int capacity = NextCapacity(capacity_);
    if (capacity == 0 || !Reserve(capacity)) return nullptr;
  }
  void* record = static_cast<char*>(data_) + size_t(count_) * elementSize_;
  std::memset(record, 0, elementSize_);
  ++count_;
  return record;
}

void* StructArray::Append(const void* record) {
  if (!record) return nullptr;
  // A record of this very array moves when the array grows: find it again by its index.
  const char* at = static_cast<const char*>(record);
  const char* data = static_cast<const char*>(data_);
  bool inside = data && at >= data && at < data + size_t(count_) * elementSize_;
  size_t offset = inside ? size_t(at - data) : 0;
  void* copy = Append();
  if (!copy) return nullptr;
  if (inside) at = static_cast<const char*>(data_) + offset;
  // Only the record's own bytes are read; the padding of the rounded size stays zero.
  std::memcpy(copy, at, recordSize_);
  return copy;
}

void StructArray::Clear() {
  if (data_) allocator_->Free(data_);
  data_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}
