// The engine's growable arrays: PtrArray of pointers with reusable empty slots, and
// StructArray of fixed-size records.
#ifndef VIREO_FOUNDATION_PTRARRAY_H
#define VIREO_FOUNDATION_PTRARRAY_H

#include <cstddef>
#include <cstdint>

class Allocator;

// A null slot below top is empty and may be reused by InsertPtr; every slot below the
// first-empty mark is known to be taken. Growing allocates 16 slots, then 2n + 4.
class PtrArray {
 public:
  explicit PtrArray(Allocator* allocator) : allocator_(allocator) {}
  ~PtrArray() { Clear(); }

  // False when the array had to grow and could not.
  bool AppendPtr(void* p);
  // Fills the lowest empty slot below top, or appends.
  bool InsertPtr(void* p);
  // Ignored for an index outside 0..top-1.
  void SetPtr(int index, void* p);
  void* GetPtr(int index) const { return (index >= 0 && index < top_) ? items_[index] : nullptr; }
  // First index holding p, -1 when absent.
  int Find(const void* p) const;
  // False when p is absent (null is never removed).
  bool RemovePtr(const void* p);
  // First index at or after from that is empty, or top when there is none.
  int FindNextEmptySlot(int from) const;
  // Frees the slots and empties the array; the allocator stays, so the array can be used again.
  void Clear();

  int top() const { return top_; }
  int capacity() const { return capacity_; }
  int firstEmpty() const { return firstEmpty_; }

 private:
  bool Grow();

  Allocator* allocator_;
  void** items_ = nullptr;
  int capacity_ = 0;
  int top_ = 0;
  int firstEmpty_ = 0;

  PtrArray(const PtrArray&) = delete;
  PtrArray& operator=(const PtrArray&) = delete;
};

// Records of one size (rounded up to a multiple of 4) in one block, grown like PtrArray.
class StructArray {
 public:
  // Allocates the initial capacity at once when one is asked for; capacity 0 when that fails.
  StructArray(Allocator* allocator, size_t elementSize, int initialCapacity = 0);
  ~StructArray() { Clear(); }

  // The address of a new zeroed record at the end, null when the array could not grow.
  void* Append();
  // Appends a copy of the record (the size given at construction; it may be one of this array's own).
  void* Append(const void* record);
  void* Get(int index) const {
    return (index >= 0 && index < count_) ? static_cast<char*>(data_) + size_t(index) * elementSize_ : nullptr;
  }
  // Frees the records; the array can be used again.
  void Clear();

  size_t elementSize() const { return elementSize_; }
  int capacity() const { return capacity_; }
  int count() const { return count_; }

 private:
  bool Reserve(int capacity);

  Allocator* allocator_;
  void* data_ = nullptr;
  size_t elementSize_;
  int capacity_ = 0;
  int count_ = 0;
  size_t recordSize_;  // the size asked for, before rounding: what Append(record) copies

  StructArray(const StructArray&) = delete;
  StructArray& operator=(const StructArray&) = delete;
};

#endif
