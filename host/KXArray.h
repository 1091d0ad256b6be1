// The framework's growable array of plain elements, kept in the tagged heap and moved with the
// kernel's memory copy.
#ifndef VIREO_HOST_KXARRAY_H
#define VIREO_HOST_KXARRAY_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "KXMemory.h"
#include "kx/core/IKXKernel.h"

namespace glint {

template <typename T>
class KXArray {
  static_assert(std::is_trivially_copyable<T>::value, "KXArray moves its elements as raw bytes");

 public:
  static const uint32_t kDefaultCapacity = 8;

  KXArray() {}
  // Reserves the capacity; the array stays usable (with no capacity) when that fails.
  explicit KXArray(uint32_t capacity) { Reserve(capacity); }
  ~KXArray() { KXMemFree(m_elements); }
  KXArray(const KXArray&) = delete;
  KXArray& operator=(const KXArray&) = delete;

  uint32_t GetLength() const { return m_length; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool IsRawCopy() const { return m_rawCopy; }
  T* GetData() { return m_elements; }
  const T* GetData() const { return m_elements; }
  // The index must be below the length.
  T& operator[](uint32_t index) { return m_elements[index]; }
  const T& operator[](uint32_t index) const { return m_elements[index]; }

  bool Reserve(uint32_t capacity) {
    if (capacity <= m_capacity) return true;
    return Reallocate(capacity);
  }

  // Growing zero-fills the new elements; shrinking keeps the capacity. False when out of memory.
  bool SetSize(uint32_t length) {
    if (length > m_capacity && !Reallocate(GrownCapacity(length))) return false;
    if (length > m_length) Kernel()->MemSet(m_elements + m_length, 0, (length - m_length) * sizeof(T));
    m_length = length;
    return true;
  }

  // At or past the end the array grows to index + 1 (elements between are zero).
  bool InsertAt(uint32_t index, const T& element) {
    if (index >= m_length) {
      if (index == UINT32_MAX || !SetSize(index + 1)) return false;
      m_elements[index] = element;
      return true;
    }
    if (!SetSize(m_length + 1)) return false;
    Kernel()->MemMove(m_elements + index + 1, m_elements + index, (m_length - 1 - index) * sizeof(T));
    m_elements[index] = element;
    return true;
  }

  bool Append(const T& element) { return InsertAt(m_length, element); }

  // Indexes past the end are ignored.
  void RemoveAt(uint32_t index) {
    if (index >= m_length) return;
    Kernel()->MemMove(m_elements + index, m_elements + index + 1, (m_length - 1 - index) * sizeof(T));
    Kernel()->MemSet(m_elements + m_length - 1, 0, sizeof(T));
    --m_length;
  }

  void RemoveAll() { m_length = 0; }

  void Swap(KXArray& other) {
    T* elements = m_elements;
    uint32_t length = m_length;
    uint32_t capacity = m_capacity;
    m_elements = other.m_elements;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_elements = elements;
    other.m_length = length;
    other.m_capacity = capacity;
  }

 private:
  static kx::core::IKXKernel* Kernel() { return kx::core::IKXKernel::GetKernel(); }

  // Twice the old capacity times the number of doublings needed, so repeated growth stays linear.
  uint32_t GrownCapacity(uint32_t length) const {
    if (m_capacity == 0) return length;
    uint64_t twice = 2 * uint64_t(m_capacity);
    uint64_t grown = twice * (length / twice + 1);
    return grown > UINT32_MAX ? length : uint32_t(grown);
  }

  bool Reallocate(uint32_t capacity) {
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    T* grown = static_cast<T*>(KX_MALLOC(size_t(capacity) * sizeof(T)));
    if (grown == nullptr) return false;
    Kernel()->MemSet(grown, 0, size_t(capacity) * sizeof(T));
    if (m_length != 0) Kernel()->MemCpy(grown, m_elements, size_t(m_length) * sizeof(T));
    KXMemFree(m_elements);
    m_elements = grown;
    m_capacity = capacity;
    return true;
  }

  T* m_elements = nullptr;
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;
  bool m_rawCopy = true;
};

}  // namespace glint

#endif
